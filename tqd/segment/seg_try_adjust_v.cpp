// Joined-piece candidates of vertical writing mode 1: a mark that leads or
// trails a two-piece character is paired with it through a joined piece
// with two readings; other groups are merged into one piece.
#include <algorithm>

#include "tqd/segment/seg_char_data.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_try_adjust.h"

using namespace tqd_seg;

namespace {

// A new piece is linked behind the place given. For the line's first piece prev is not a piece, a
// case that merge tells apart by kind.
void* place_before(ocrseg_char* c) { return c->prev; }

class VerticalTryAdjust {
 public:
  explicit VerticalTryAdjust(ocrseg_line* line) : line_(line) {}

  int32_t run() {
    ocrseg_char* c = OCRSetTopChar(line_);
    while (c) {
      if (c->other_group_size != 1) {
        c = c->next;
        continue;
      }
      const int32_t k = c->group_size;
      if (k < 2) {
        // A piece without partners is settled as it stands.
        c->cls = kFixed;
        c = c->next;
        continue;
      }
      ocrseg_char* after = nullptr;
      // after receives the first piece behind the group, so the pieces made here are not grouped
      // again.
      if (int32_t code = group(c, k, &after)) return code;
      c = after;
    }
    return 0;
  }

 private:
  // A mark leads when the space behind it exceeds its own length, when it opens the line, or when
  // it is at least as long as the space before it. A mark of length 12 followed by a space of 15
  // leads.
  bool mark_leads(const ocrseg_char* c) const {
    if (c->cls == kUnplaced) return true;
    if (c->cls != kMark) return false;
    return (c->next && c->next->space > c->length) || c == line_->first_char ||
           c->length >= c->space;
  }
  // The same tests as for leading, with the end of the line in place of its start.
  static bool mark_trails(const ocrseg_char* last) {
    if (last->cls == kUnplaced) return true;
    if (last->cls != kMark) return false;
    return !last->next || last->next->space > last->length || last->length >= last->space;
  }

  // A joined piece J before f over f and s, read as J alone or f and s.
  int32_t pair_join(ocrseg_char* f, ocrseg_char* s, int side, ocrseg_char** after) {
    ocrseg_char* j = ocrAddChar(place_before(f));
    if (!j) return kTryAdjustNoRecord;
    const int32_t x = std::min(f->x, s->x);
    const int32_t w = std::max(f->x + f->w, s->x + s->w) - x;
    // Relies on f lying above s, as the height runs from the top of f to the bottom of s.
    const int32_t h = s->y + s->h - f->y;
    ocrvSetCharData(j, static_cast<short>(x), f->y, static_cast<short>(w), static_cast<short>(h));
    j->length = static_cast<int16_t>(h);
    j->space = f->space;
    // Moves the distance from the centre of f to the centre of j: 40 with f 10 high and j 50 high
    // gives 40 - 5 + 25 = 60. Zero stays zero.
    j->centre_distance =
        f->centre_distance != 0 ? static_cast<int16_t>(f->centre_distance - f->h / 2 + h / 2) : 0;
    j->wide_space = f->wide_space;
    j->gap = f->gap;
    j->cls = kFixed;
    j->group_size = j->other_group_size = 1;
    j->join_pattern = join_pattern(1, 2);
    f->group_size = 1;
    s->group_size = 1;
    // side is positive when the upper piece f is the mark and negative when s is.
    f->cls = side > 0 ? kMark : kShort;
    s->cls = side > 0 ? kShort : kMark;
    *after = s->next;
    return 0;
  }

  // A new piece at place covering the m pieces from first on, which leave
  // the line as a chain hanging from it.
  ocrseg_char* merge(void* place, ocrseg_char* first, int32_t m) {
    ocrseg_char* last = first;
    int32_t x0 = first->x, x1 = first->x + first->w;
    for (int32_t i = 1; i < m && last->next; ++i) {
      last = last->next;
      x0 = std::min<int32_t>(x0, last->x);
      x1 = std::max<int32_t>(x1, last->x + last->w);
    }
    const int32_t y = first->y, h = last->y + last->h - first->y;
    // Added before anything is unlinked, so a failure here leaves the line as it was. It also puts
    // merged in front of first, and first->prev is read only after that.
    ocrseg_char* merged = ocrAddChar(place);
    if (!merged) return nullptr;
    ocrvSetCharData(merged, static_cast<short>(x0), static_cast<short>(y),
                    static_cast<short>(x1 - x0), static_cast<short>(h));
    merged->void_list = first;
    // Unlink first..last; merged stays next to them.
    void* before = first->prev;
    ocrseg_char* rest = last->next;
    if (kind_of(before) == kKindChar)
      static_cast<ocrseg_char*>(before)->next = rest;
    else
      line_->first_char = rest;
    if (rest) rest->prev = before;
    // Ends the chain, so that the loop below stops at last and does not run on through the rest of
    // the line.
    last->next = nullptr;
    int32_t count = 0;
    for (ocrseg_char* c = first; c; c = c->next) {
      c->group_size = c->other_group_size = 0;
      c->join_pattern = 0;
      ++count;
    }
    // Subtracts the pieces actually moved, since the line may end before m is reached.
    line_->piece_count = static_cast<int16_t>(line_->piece_count - count);
    return merged;
  }

  int32_t group(ocrseg_char* c, int32_t k, ocrseg_char** after) {
    if (mark_leads(c) && c->next) {
      if (k == 2) return pair_join(c, c->next, +1, after);
      // The number to merge comes from the next piece's own group size and not from k: a size of 3
      // merges 2 pieces, and at least one is taken.
      const int32_t m = c->next->group_size - 1;
      ocrseg_char* merged = merge(c, c->next, std::max(m, 1));
      if (!merged) return kTryAdjustNoRecord;
      merged->group_size = c->group_size = 2;
      merged->other_group_size = c->other_group_size = 1;
      return pair_join(c, merged, +1, after);
    }
    ocrseg_char* last = c;
    for (int32_t i = 1; i < k && last->next; ++i) last = last->next;
    if (last != c && mark_trails(last)) {
      if (k == 2) return pair_join(c, c->next, -1, after);
      // The pieces before the mark become one, so that a group of 3 also ends as a pair.
      ocrseg_char* merged = merge(place_before(c), c, k - 1);
      if (!merged) return kTryAdjustNoRecord;
      merged->group_size = last->group_size = 2;
      merged->other_group_size = last->other_group_size = 1;
      return pair_join(merged, last, -1, after);
    }
    // With no mark at either end the whole group becomes one piece with a single reading; its
    // parts stay reachable through void_list.
    ocrseg_char* merged = merge(place_before(c), c, k);
    if (!merged) return kTryAdjustNoRecord;
    merged->cls = kFixed;
    merged->group_size = merged->other_group_size = 1;
    *after = merged->next;
    return 0;
  }

  ocrseg_line* line_;
};

}  // namespace

int32_t ocrvTryAdjust(ocrseg_line* line) {
  // Anything but a line answers 0, the same as success.
  if (kind_of(line) != kKindLine) return 0;
  return VerticalTryAdjust(line).run();
}
