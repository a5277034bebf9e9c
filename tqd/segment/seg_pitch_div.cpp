/*
 * Walks the pieces of a line one character pitch at a time and decides which of them form one
 * character. The forward and backward walks keep a cursor near the last placed character, grow a
 * group until its far edge lies about one pitch on, and write the group size into its pieces. Wide
 * pieces go to the equal divider of the writing direction, after which the walk resumes on the
 * parts. The fixed-pitch functions form no groups; they store grid centres in the pieces' first
 * slot, which needs a block with piece slots.
 */
#include "tqd/segment/seg_pitch_div.h"

#include <algorithm>
#include <cstdlib>

#include "tqd/segment/seg_list.h"

using namespace tqd_seg;

namespace {

constexpr uint8_t kClassSettled = 0;
constexpr uint8_t kClassWholeChar = 1;
constexpr uint8_t kClassSmall = 3;
constexpr uint8_t kClassMark = 4;
constexpr uint8_t kClassWide = 5;
constexpr uint8_t kClassUnplaced = 7;
// Stored on the piece that follows the wide gap, in both walking directions.
constexpr uint8_t kWideSpace = 2;

using DivEqual = int32_t (*)(int32_t, int32_t, ocrseg_char*, int32_t*, short);

ocrseg_char* prev_piece(const ocrseg_char* c) {
  return c && kind_of(c->prev) == kKindChar ? static_cast<ocrseg_char*>(c->prev) : nullptr;
}

// Settings shared by both walks: pitch p, character width w, gap g, the longest extent accepted as
// one character and the tolerance tol. start and end hide the writing direction.
struct Walk {
  bool vertical;
  DivEqual divide;
  int32_t p, w, g, longest, tol;

  int32_t start(const ocrseg_char* c) const { return vertical ? c->y : c->x; }
  int32_t end(const ocrseg_char* c) const { return vertical ? c->y + c->h : c->x + c->w; }
  // Ten times d / p rounded, plus one.
  int32_t tenths(int32_t d) const { return (20 * d + p) / (2 * p) + 1; }
  // Accepts distances that round to 1.9, 2.0 or 2.1 pitches, and likewise for higher multiples;
  // with p 40 that is 74 to 85 for two parts.
  static bool divisible(int32_t q) { return q >= 20 && q % 10 <= 2; }
  int32_t cut(int32_t from, int32_t length, ocrseg_char* c, int32_t* parts) const {
    return divide(from, length, c, parts, static_cast<short>(w));
  }
};

Walk make_walk(const ocrseg_line* l, bool vertical, DivEqual divide, int32_t g, int32_t longest) {
  Walk k{vertical, divide, l->char_pitch, l->char_width, g, longest, 0};
  // A quarter of the gap, rounded, or half of what the longest character exceeds the pitch by: g 6
  // gives 2, and longest 46 with pitch 40 gives 3.
  k.tol = l->spacing == 1 ? (g + 2) / 4 : (longest - k.p + 1) / 2;
  if (k.tol < 1) k.tol = 1;
  return k;
}

// Group sizes (k, 1) on k pieces from c on, following next pointers.
void group_forward(ocrseg_char* c, int32_t k) {
  for (int32_t i = 0; c && i < k; ++i, c = c->next) {
    c->group_size = static_cast<int16_t>(k);
    c->other_group_size = 1;
  }
}

// The cursor pos is the end of the previous character, so the next one should end near pos + p.
// Without a piece before first there is no such base and nothing is done. Returns 0, or the
// divider's code when that is not 0.
int32_t pitch_front(ocrseg_char* first, ocrseg_char* last, const Walk& k) {
  ocrseg_char* before = prev_piece(first);
  if (!before || !last || k.p <= 0) return 0;
  ocrseg_char* const stop = last->next;
  if (first == stop) return 0;
  const int32_t p = k.p, t = k.tol, g = k.g, w = k.w;
  int32_t pos = k.end(before);
  ocrseg_char* s = first;
  ocrseg_char* e = first;
  int32_t n = 1;
  bool fresh = true;

  // Starts the next group at c; false when the run is over.
  auto next_group = [&](ocrseg_char* c) {
    if (!c || c == stop) return false;
    s = e = c;
    n = 1;
    fresh = true;
    return true;
  };
  // Gives up on the group's first piece only; the others are tried again from the next piece on.
  // False means that the run has no piece left.
  auto unplaced = [&]() {
    if (s->cls != kClassSmall) s->cls = kClassUnplaced;
    if (!s->next || s->next == stop) return false;
    pos = std::max(k.end(s), k.start(s->next) - g);
    return next_group(s->next);
  };

  for (;;) {
    // The piece starts more than a pitch away, so the cursor jumps to one gap before it: with pos
    // 100, p 40, g 6 and a start of 150, it becomes 144.
    if (fresh && k.start(e) > pos + p) {
      e->wide_space = kWideSpace;
      pos = k.start(e) - g;
    }
    fresh = false;
    if (e->cls == kClassMark) {
      // A mark is never joined to others: the pieces gathered before it are closed without it,
      // which does nothing when n is 1.
      group_forward(s, n - 1);
      e->group_size = 1;
      e->other_group_size = 1;
      ocrseg_char* after = e->next;
      if (!after) return 0;
      pos = std::min(k.start(e) - g + p, k.start(after) - g);
      if (!next_group(after)) return 0;
      continue;
    }
    const int32_t end = k.end(e);
    const int32_t span = end - k.start(s);
    if (end >= pos + p - t && end <= pos + p + t) {
      group_forward(s, n);
      pos = end;
      if (!next_group(e->next)) return 0;
      continue;
    }
    if (end < pos + p - t) {
      // The group is still short but cannot grow, because the run is over or the next piece starts
      // beyond this pitch.
      if (!e->next || e->next == stop || k.start(e->next) > pos + p) {
        // End of a character of width w centred on the group. With pos 100, p 40, w 34 and ink
        // from 110 to 124 this is 134, and as the ink is narrower than w, the cursor goes there.
        const int32_t centre = (k.start(s) + end + w) / 2;
        pos = pos + p < centre ? pos + p : span < w ? centre : end;
        group_forward(s, n);
        if (!next_group(e->next)) return 0;
      } else {
        e = e->next;
        ++n;
      }
      continue;
    }
    // Overrun.
    if (span <= p + t && span <= k.longest && (s->cls != kClassSmall || end - pos - p - g <= 2 * t)) {
      group_forward(s, n);
      pos = end;
      if (!next_group(e->next)) return 0;
      continue;
    }
    ocrseg_char* ep = prev_piece(e);
    // Closes the group without its newest piece when that piece starts about where the pitch ends,
    // or when the rest already covers nine tenths of a character width. The piece then opens the
    // next group.
    if (n > 1 && ep && (k.start(e) >= pos + p - t || k.end(ep) - k.start(s) >= 9 * w / 10)) {
      group_forward(s, n - 1);
      pos = k.end(ep);
      next_group(e);
      continue;
    }
    if (e->cls != kClassWide) {
      if (span <= k.longest) {
        group_forward(s, n);
        pos = end;
        if (!next_group(e->next)) return 0;
      } else if (!unplaced()) {
        return 0;
      }
      continue;
    }
    // A wide piece: divide it over one of four stretches.
    bool divided = false;
    // A mark must not become part of a stretch to be divided, so it rules out the two longer
    // attempts.
    ocrseg_char* after = e->next && e->next->cls != kClassMark ? e->next : nullptr;
    const int32_t end2 = after ? k.end(after) : 0;
    for (int attempt = 0; attempt < 4 && !divided; ++attempt) {
      if (attempt >= 2 && !after) break;
      // Attempts 0 and 1 end at this piece, 2 and 3 at the one after it; even attempts measure
      // from the cursor, odd ones from the start of the group.
      const int32_t reach = attempt < 2 ? end : end2;
      const bool from_cursor = attempt % 2 == 0;
      const int32_t d = from_cursor ? reach - pos : reach - k.start(s);
      const int32_t q = k.tenths(d);
      if (!Walk::divisible(q)) continue;
      int32_t parts = q / 10;
      int32_t from = from_cursor ? pos : k.start(s);
      int32_t length = d;
      // The stretch is about a tenth of a pitch too long, so its start moves. With p 40, cursor
      // 100 and reach 184, ink from 106 gives 104 and length 80, while ink from 102 exceeds 80 and
      // is used as it is.
      if (from_cursor && q % 10 == 2) {
        if (reach - k.start(s) > parts * p) {
          from = k.start(s);
          length = reach - from;
        } else {
          from = reach - parts * p;
          length = parts * p;
        }
        pos = from;
      }
      const int32_t code = k.cut(from, length, e, &parts);
      if (code != 0) return code;
      // parts is at least 2 before the call, so a lower value here comes from the divider and
      // counts as no division.
      divided = parts > 1;
    }
    if (divided) {
      // The walk starts over at the group's first piece to group the new parts.
      e = s;
      n = 1;
      fresh = true;
      continue;
    }
    if (n == 1) {
      // An undivided wide piece gets no group size here. An extent near a multiple of the pitch
      // moves the cursor to its end, otherwise it advances by whole pitches: 60 at p 40 gives 16,
      // so one pitch.
      const int32_t q = k.tenths(end - pos);
      pos = q % 10 > 2 ? pos + (q / 10) * p : end;
      if (!next_group(e->next)) return 0;
      continue;
    }
    if (!unplaced()) return 0;
  }
}

// Group sizes (k, 1) on k pieces from c back, following previous pointers.
void group_backward(ocrseg_char* c, int32_t k) {
  for (int32_t i = 0; c && i < k; ++i, c = prev_piece(c)) {
    c->group_size = static_cast<int16_t>(k);
    c->other_group_size = 1;
  }
}

// right_base: the cursor sits on the right edge of the current character's
// ink instead of the start of the next character.
int32_t pitch_rear(ocrseg_char* first, ocrseg_char* last, const Walk& k, bool right_base) {
  // Without right_base the cursor is the start of the piece after last, so that piece must exist.
  if (!first || !last || (!right_base && !last->next) || k.p <= 0) return 0;
  // Null when first opens its line; past treats that and the stop piece alike.
  ocrseg_char* const stop = prev_piece(first);
  const int32_t p = k.p, t = k.tol, g = k.g, w = k.w;
  int32_t pos = right_base ? k.end(last) : k.start(last->next);
  // The group grows leftwards, so s is its rightmost piece and e its leftmost.
  ocrseg_char* s = last;
  ocrseg_char* e = last;
  int32_t n = 1;
  bool fresh = true;

  auto past = [&](ocrseg_char* c) { return !c || c == stop; };
  auto next_group = [&](ocrseg_char* c) {
    if (past(c)) return false;
    s = e = c;
    n = 1;
    fresh = true;
    return true;
  };
  auto unplaced = [&]() {
    if (s->cls != kClassSmall) s->cls = kClassUnplaced;
    ocrseg_char* sp = prev_piece(s);
    if (past(sp)) return false;
    pos = std::min(k.start(s), k.end(sp) + g);
    return next_group(sp);
  };
  // The cursor after accepting the group e..s as one character.
  auto accepted = [&]() {
    ocrseg_char* ep = prev_piece(e);
    // The character's own start is the next base, except in right_base mode, where it is the ink
    // edge of the piece to the left.
    if (!right_base) return k.start(e);
    return ep ? k.end(ep) : k.start(e);
  };
  // From an ink edge the character starts about p - g back, so the window shifts by the gap. With
  // pos 200, p 40, g 6 and t 2 it is 158 to 162 normally and 163 to 168 with right_base.
  const int32_t fit_low = right_base ? g / 2 : -t;
  const int32_t fit_high = right_base ? t + g : t;

  for (;;) {
    if (fresh && k.end(e) < pos - p) {
      if (e->next) e->next->wide_space = kWideSpace;
      pos = right_base ? k.end(e) : k.end(e) + g;
    }
    fresh = false;
    const int32_t sx = k.end(s);
    if (e->cls == kClassMark) {
      group_backward(s, n - 1);
      e->group_size = 1;
      e->other_group_size = 1;
      ocrseg_char* ep = prev_piece(e);
      if (!ep) return 0;
      pos = right_base ? k.end(ep) : k.start(e);
      if (!next_group(ep)) return 0;
      continue;
    }
    const int32_t begin = k.start(e);
    const int32_t span = sx - begin;
    if (begin >= pos - p + fit_low && begin <= pos - p + fit_high) {
      group_backward(s, n);
      pos = accepted();
      if (!next_group(prev_piece(e))) return 0;
      continue;
    }
    if (begin > pos - p + fit_high) {
      ocrseg_char* ep = prev_piece(e);
      const int32_t closing = right_base ? pos - p + g / 2 : pos - p;
      if (past(ep) || k.end(ep) < closing) {
        if (right_base) {
          pos = accepted();
        } else {
          // Start of a character of width w centred on the group, the counterpart of the forward
          // walk's centred end.
          const int32_t centre = (begin + sx - w) / 2;
          pos = pos - p > centre ? pos - p : span < w ? centre : begin;
        }
        group_backward(s, n);
        if (!next_group(ep)) return 0;
      } else {
        e = ep;
        ++n;
      }
      continue;
    }
    // Overrun.
    const int32_t small_excess = right_base ? pos - begin - p + 2 * g : pos - begin - p + g;
    if (span <= p + t && span <= k.longest && (s->cls != kClassSmall || small_excess <= 2 * t)) {
      group_backward(s, n);
      pos = accepted();
      if (!next_group(prev_piece(e))) return 0;
      continue;
    }
    const int32_t far_limit = right_base ? pos - p + g + t : pos - p + t;
    // The piece to the right of e is the one gathered before it, so the second test measures the
    // group without e.
    if (n > 1 && e->next && (k.end(e) <= far_limit || sx - k.start(e->next) >= 9 * w / 10)) {
      group_backward(s, n - 1);
      pos = right_base ? k.end(e) : k.start(e->next);
      next_group(e);
      continue;
    }
    if (e->cls != kClassWide) {
      if (span <= k.longest) {
        group_backward(s, n);
        pos = accepted();
        if (!next_group(prev_piece(e))) return 0;
      } else if (!unplaced()) {
        return 0;
      }
      continue;
    }
    bool divided = false;
    ocrseg_char* before = prev_piece(e);
    if (before && before->cls == kClassMark) before = nullptr;
    for (int attempt = 0; attempt < 4 && !divided; ++attempt) {
      if (attempt >= 2 && !before) break;
      const int32_t from0 = attempt < 2 ? begin : k.start(before);
      const bool to_cursor = attempt % 2 == 0;
      int32_t d = to_cursor ? pos - from0 : sx - from0;
      int32_t from = from0;
      // Takes in one gap to the left of the ink, so the stretch spans whole pitches and still ends
      // at the cursor.
      if (right_base && to_cursor) {
        d = pos + g - from0;
        from = from0 - g;
      }
      const int32_t q = k.tenths(d);
      if (!Walk::divisible(q)) continue;
      int32_t parts = q / 10;
      int32_t length = d;
      // Trims a stretch that is a tenth of a pitch too long. In the plain case with p 40, cursor
      // 284, ink start 200 and ink end 278, the length becomes 80 and the cursor 280.
      if (to_cursor && q % 10 == 2) {
        if (sx - from0 > parts * p) {
          from = from0;
          length = sx - from0;
          pos = sx;
        } else if (right_base) {
          from = pos - parts * p;
          length = parts * p;
        } else {
          from = from0;
          length = parts * p;
          pos = from0 + parts * p;
        }
      }
      const int32_t code = k.cut(from, length, e, &parts);
      if (code != 0) return code;
      divided = parts > 1;
      // Cutting the piece next to the cursor puts its parts between it and
      // the cursor: the last part is the one next to the cursor now.
      if (divided && e == s)
        for (int32_t i = 1; i < parts && s->next; ++i) s = s->next;
    }
    if (divided) {
      e = s;
      n = 1;
      fresh = true;
      continue;
    }
    if (n == 1) {
      // Mirrors the forward fallback: back by whole pitches, or to the piece's start when the
      // extent is near a multiple.
      const int32_t q = k.tenths(pos - begin);
      pos = q % 10 > 2 ? pos - (q / 10) * p : begin;
      if (!next_group(prev_piece(e))) return 0;
      continue;
    }
    if (!unplaced()) return 0;
  }
}

// Null when the block has no piece slots, since slots_a then has no storage behind it.
int16_t* grid_slot(ocrseg_char* c) {
  const seg_blockdata* b = ocrSetBlockInfo(c);
  return b && b->param.piece_slots > 0 ? c->slots_a : nullptr;
}
int32_t centre(const ocrseg_char* c) { return c->x + c->w / 2; }

}  // namespace

// This and the four wrappers below choose the axis, the divider and the cursor mode; a null line
// counts as nothing to do and gives 0.
int32_t ocrhPitchFromFront(ocrseg_line* l, ocrseg_char* first, ocrseg_char* last, int32_t g,
                           int32_t longest) {
  if (!l) return 0;
  return pitch_front(first, last, make_walk(l, false, ocrhDivEqual, g, longest));
}
int32_t ocrhPitchFromRear(ocrseg_line* l, ocrseg_char* first, ocrseg_char* last, int32_t g,
                          int32_t longest) {
  if (!l) return 0;
  return pitch_rear(first, last, make_walk(l, false, ocrhDivEqual, g, longest), false);
}
int32_t ocrhPitchFromRearRightBase(ocrseg_line* l, ocrseg_char* first, ocrseg_char* last,
                                   int32_t g, int32_t longest) {
  if (!l) return 0;
  return pitch_rear(first, last, make_walk(l, false, ocrhDivEqual, g, longest), true);
}
int32_t ocrvPitchFromFront_TQD(ocrseg_line* l, ocrseg_char* first, ocrseg_char* last, int32_t g,
                               int32_t longest) {
  if (!l) return 0;
  return pitch_front(first, last, make_walk(l, true, ocrvDivEqual_TQD, g, longest));
}
int32_t ocrvPitchFromRear_TQD(ocrseg_line* l, ocrseg_char* first, ocrseg_char* last, int32_t g,
                              int32_t longest) {
  if (!l) return 0;
  return pitch_rear(first, last, make_walk(l, true, ocrvDivEqual_TQD, g, longest), false);
}

int32_t ocrhPitchFromRearFixedPitch(ocrseg_line* l, ocrseg_char* anchor, ocrseg_char*, int32_t,
                                    int32_t) {
  int16_t* slot = anchor ? grid_slot(anchor) : nullptr;
  if (!l || !slot || l->char_pitch <= 0) return 0;
  const int32_t p = l->char_pitch, w = l->char_width;
  int32_t grid = centre(anchor);
  *slot = static_cast<int16_t>(grid);
  // Ends at the next settled piece, which holds its own position, or at one already placed on its
  // own centre.
  for (ocrseg_char* c = prev_piece(anchor); c && c->cls != kClassSettled; c = prev_piece(c)) {
    int16_t* cs = c->slots_a;
    if (*cs == centre(c)) break;
    // The largest grid - i * p below the piece's end.
    const int32_t steps = std::max(1, (grid - (c->x + c->w) + p) / p);
    // With grid 200, p 40 and a piece from 110 to 130, two steps lead to 120. A piece ending
    // exactly at 120 would take three, as the position must lie below the end.
    const int32_t pos = grid - steps * p;
    // No grid position falls inside the piece, so its slot and the grid stay as they are.
    if (pos < c->x) continue;
    int32_t value;
    // A piece within a tenth of the character width of the grid, or one marked as a whole
    // character, uses its own centre. Others take the grid position, averaged with a value already
    // in the slot: 124 and 118 give 121.
    if (std::abs(centre(c) - pos) <= w / 10 || c->cls == kClassWholeChar)
      value = centre(c);
    else
      value = *cs ? (*cs + pos) / 2 : pos;
    *cs = static_cast<int16_t>(value);
    // The next step counts from the value just stored, so the grid follows the pieces instead of
    // adding up pitch errors.
    grid = value;
  }
  return 0;
}

int32_t ocrhPitchFromFrontFixedPitch(ocrseg_line* l, ocrseg_char* anchor, ocrseg_char* last,
                                     int32_t g, int32_t longest) {
  // Each round covers one anchor: first leftwards, then rightwards to the next settled piece,
  // which becomes the new anchor. Its leftward pass then averages with the values stored by the
  // rightward pass before it.
  while (anchor) {
    int16_t* slot = grid_slot(anchor);
    if (!l || !slot || l->char_pitch <= 0) return 0;
    ocrhPitchFromRearFixedPitch(l, anchor, last, g, longest);
    const int32_t p = l->char_pitch, w = l->char_width;
    int32_t grid = centre(anchor);
    *slot = static_cast<int16_t>(grid);
    ocrseg_char* restart = nullptr;
    for (ocrseg_char* c = anchor->next; c; c = c->next) {
      if (c->cls == kClassSettled) {
        restart = c;
        break;
      }
      // The smallest grid + i * p at or after the piece's start.
      const int32_t steps = std::max(1, (c->x - grid + p - 1) / p);
      // With grid 100, p 40 and a piece starting at 150, two steps lead to 180.
      const int32_t pos = grid + steps * p;
      if (pos >= c->x + c->w) {
        // Zero marks the slot as unset, so a later leftward pass stores its own position without
        // averaging.
        c->slots_a[0] = 0;
        continue;
      }
      const int32_t value =
          std::abs(centre(c) - pos) <= w / 10 || c->cls == kClassWholeChar ? centre(c) : pos;
      c->slots_a[0] = static_cast<int16_t>(value);
      grid = value;
    }
    anchor = restart;
  }
  return 0;
}
