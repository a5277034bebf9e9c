/*
 * Maintains the two distances a piece stores about its predecessor and merges neighbouring pieces.
 * A join enlarges the first piece's box, deletes the second from the list and then refreshes the
 * distances of the piece that has moved up behind the first.
 */
#include "tqd/segment/seg_next_char.h"

#include <algorithm>

#include "tqd/segment/seg_char_data.h"
#include "tqd/segment/seg_list.h"

void ocrhSetNextCharData(ocrseg_char* p) {
  ocrseg_char* q = p ? p->next : nullptr;
  if (!q) return;
  // Overlapping pieces give a negative space. For p at x 10 with w 20 and q at x 35 with w 11, the
  // space is 5 and the centre distance 5 + 35 - 10 - 10 = 20.
  q->space = static_cast<int16_t>(q->x - p->x - p->w);
  q->centre_distance = static_cast<int16_t>(q->w / 2 + q->x - p->x - p->w / 2);
}

void ocrvSetNextCharData(ocrseg_char* p) {
  ocrseg_char* q = p ? p->next : nullptr;
  if (!q) return;
  q->space = static_cast<int16_t>(q->y - p->y - p->h);
  q->centre_distance = static_cast<int16_t>(q->h / 2 + q->y - p->y - p->h / 2);
}

void ocrhJoinNextChar(ocrseg_char* p) {
  ocrseg_char* q = p ? p->next : nullptr;
  if (!q) return;
  const int32_t y = std::min(p->y, q->y);
  const int32_t bottom = std::max(p->y + p->h, q->y + q->h);
  ocrhSetCharData(p, p->x, static_cast<short>(y), static_cast<short>(q->x + q->w - p->x),
                  static_cast<short>(bottom - y));
  // Must come before the next call, which reads p->next and has to find the successor of q there.
  OCRSeg_DeleteData(q);
  ocrhSetNextCharData(p);
}

void ocrvJoinNextChar(ocrseg_char* p) {
  ocrseg_char* q = p ? p->next : nullptr;
  if (!q) return;
  const int32_t x = std::min(p->x, q->x);
  const int32_t right = std::max(p->x + p->w, q->x + q->w);
  ocrvSetCharData(p, static_cast<short>(x), p->y, static_cast<short>(right - x),
                  static_cast<short>(q->y + q->h - p->y));
  OCRSeg_DeleteData(q);
  ocrvSetNextCharData(p);
}

ocrseg_char* ocrhJoinblock(ocrseg_line* line, ocrseg_char* first, ocrseg_char* last) {
  if (!line || !first || !last || first == last) return last;
  // Taken before any join, because joining the whole run deletes last itself.
  ocrseg_char* const stop = last->next;
  while (first->next && first->next != stop) {
    const ocrseg_char* q = first->next;
    const int32_t extent = std::max(q->x + q->w, first->x + first->w) - std::min(q->x, first->x);
    // With a char_width of 20, an extent of 40 is still joined and 41 stops. Joins already made
    // stay, and last is still linked then.
    if (extent > 2 * line->char_width) return last;
    ocrhJoinNextChar(first);
  }
  return first;
}
