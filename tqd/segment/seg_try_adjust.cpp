// Joined-piece candidates. A group starts at a piece whose other-group size
// is 1 and whose group size k is 2..15; the union of its k pieces is added
// before the group (pattern: the union alone, or the k pieces) or, after a
// narrow space, behind it (pattern on the first piece: the k pieces, or the
// union).
#include "tqd/segment/seg_try_adjust.h"

#include <algorithm>

#include "tqd/segment/seg_char_data.h"
#include "tqd/segment/seg_list.h"

using namespace tqd_seg;

namespace {

constexpr uint8_t kClassFixed = 6;

uint8_t merge_class(uint8_t a, uint8_t b) {
  if (a == 1 || b == 1) return 1;
  if (a == 5 || b == 5) return 5;
  if (a == 0 || a == 2 || b == 0 || b == 2) return 2;
  if (a == 3 || b == 3) return 3;
  return a;
}

int32_t try_adjust(ocrseg_line* line, bool vertical) {
  if (kind_of(line) != kKindLine) return 0;
  ocrseg_char* c = OCRSetTopChar(line);
  while (c) {
    const int32_t k = c->group_size;
    if (c->other_group_size != 1 || k < 2 || k > 15) {
      c = c->next;
      continue;
    }
    // The group, stopping at the line's last piece.
    ocrseg_char* last = c;
    int32_t x0 = c->x, y0 = c->y, x1 = c->x + c->w, y1 = c->y + c->h;
    uint8_t cls = c->cls;
    for (int32_t i = 1; i < k && last->next; ++i) {
      last = last->next;
      x0 = std::min<int32_t>(x0, last->x);
      y0 = std::min<int32_t>(y0, last->y);
      x1 = std::max<int32_t>(x1, last->x + last->w);
      y1 = std::max<int32_t>(y1, last->y + last->h);
      if (cls != kClassFixed) cls = merge_class(cls, last->cls);
    }
    const bool after = c->gap == 1;
    void* place = after ? static_cast<void*>(last)
                        : (OCRSetPrevChar(c) ? static_cast<void*>(OCRSetPrevChar(c))
                                             : static_cast<void*>(line));
    ocrseg_char* u = ocrAddChar(place);
    if (!u) return kTryAdjustNoRecord;
    int32_t ux, uy, uw, uh;
    if (vertical) {
      ux = x0, uw = x1 - x0, uy = c->y, uh = last->y + last->h - c->y;
      ocrvSetCharData(u, static_cast<short>(ux), static_cast<short>(uy), static_cast<short>(uw),
                      static_cast<short>(uh));
    } else {
      ux = c->x, uw = last->x + last->w - c->x, uy = y0, uh = y1 - y0;
      ocrhSetCharData(u, static_cast<short>(ux), static_cast<short>(uy), static_cast<short>(uw),
                      static_cast<short>(uh));
    }
    u->space = c->space;
    if (c->centre_distance != 0) {
      const int32_t half_c = vertical ? c->h / 2 : c->w / 2;
      const int32_t half_u = (vertical ? uh : uw) / 2;
      u->centre_distance = static_cast<int16_t>(c->centre_distance - half_c + half_u);
    } else {
      u->centre_distance = 0;
    }
    u->wide_space = c->wide_space;
    u->gap = c->gap;
    u->cls = cls;
    u->group_size = 1;
    u->other_group_size = 1;
    if (after) {
      c->join_pattern = join_pattern(static_cast<uint32_t>(k), 1);
      c = u->next;
    } else {
      u->join_pattern = join_pattern(1, static_cast<uint32_t>(k));
      c = last->next;
    }
  }
  return 0;
}

}  // namespace

int32_t ocrhTryAdjust(ocrseg_line* line) { return try_adjust(line, false); }
int32_t ocrvTryAdjust_TQD(ocrseg_line* line) { return try_adjust(line, true); }
