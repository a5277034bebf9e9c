// Division rounds over a line's long pieces and the line box recomputed
// from its pieces.
#include <algorithm>

#include "tqd/segment/seg_divide.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_width_stats.h"

using namespace tqd_seg;

int32_t tqd_seg::divide_long_pieces(ocrseg_line* l, PieceDivider divide) {
  if (!l) return 0;
  const int32_t limit = 13 * l->char_width / 10;
  bool divided = false;
  for (ocrseg_char* c = l->first_char; c;) {
    if (c->length <= limit) {
      c = c->next;
      continue;
    }
    void* before = c->prev;
    const int16_t length = c->length;
    const int32_t code = divide(l, c);
    if (code == kDivided) {
      divided = true;
      // A divided piece may have gone with a frame side: carry on from the
      // piece now in its place. One that did not get shorter is not tried
      // again, so a round always ends.
      if (c->kind != kKindChar) {
        c = kind_of(before) == kKindChar ? static_cast<ocrseg_char*>(before)->next
                                         : l->first_char;
        continue;
      }
      if (c->length < length) continue;
      c = c->next;
      continue;
    }
    if (code != 0) return code;
    c = c->next;
  }
  return divided ? kDivided : 0;
}

int32_t ocrhDivideRound(ocrseg_line* l) { return divide_long_pieces(l, ocrhSegDivide); }
int32_t ocrvDivideRound(ocrseg_line* l) { return divide_long_pieces(l, ocrvSegDivide); }

void ocrhSetLineBox(ocrseg_line* l) {
  if (!l) return;
  if (!l->first_char) {
    l->position = 32767;
    l->thickness = -32767;
    l->char_size = 0;
    return;
  }
  int32_t top = 32767, bottom = -32768, size = 0;
  for (ocrseg_char* c = l->first_char; c; c = c->next) {
    top = std::min<int32_t>(top, c->y);
    bottom = std::max<int32_t>(bottom, c->y + c->h);
    size = std::max<int32_t>(size, c->h);
  }
  l->position = static_cast<int16_t>(top);
  l->thickness = static_cast<int16_t>(bottom - top);
  l->char_size = static_cast<int16_t>(size);
}

int32_t ocrvSetLineBox(ocrseg_line* l) {
  if (!l) return -1;
  if (!l->first_char) {
    l->position = -1;
    l->thickness = -32767;
    l->char_size = 0;
    return l->position;
  }
  int32_t left = 32767, right = -32768, size = 0;
  for (ocrseg_char* c = l->first_char; c; c = c->next) {
    left = std::min<int32_t>(left, c->x);
    right = std::max<int32_t>(right, c->x + c->w);
    size = std::max<int32_t>(size, c->w);
  }
  l->position = static_cast<int16_t>(right - 1);
  l->thickness = static_cast<int16_t>(right - left);
  l->char_size = static_cast<int16_t>(size);
  return l->position;
}
