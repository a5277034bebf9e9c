/*
 * Splits a run of pieces in a vertical line into groups of about one pitch, walking down from the
 * piece before the run or up from the piece after it. Both walks keep pos, the edge where the
 * current cell begins, and a group of k pieces from s to e, and compare the group's far edge with
 * the point one pitch from pos. A group is closed, extended or given up on its first piece, while
 * a wide piece may be divided or cut and its parts looked at again. The line's char_width and
 * char_pitch must be set beforehand.
 */
#include "tqd/segment/seg_vpitch_mode1.h"

#include <algorithm>

#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_pitch_div.h"

using namespace tqd_seg;

namespace {

constexpr uint8_t kClassPart = 2;
constexpr uint8_t kClassMark = 4;
constexpr uint8_t kClassWide = 5;
constexpr uint8_t kClassUnplaced = 7;
constexpr int32_t kGoOn = -1;

// The prev link can lead to something that is not a piece, so the kind is checked before the cast
// and a walk back ends there.
ocrseg_char* prev_piece(const ocrseg_char* c) {
  return c && kind_of(c->prev) == kKindChar ? static_cast<ocrseg_char*>(c->prev) : nullptr;
}
int32_t start(const ocrseg_char* c) { return c->y; }
int32_t end(const ocrseg_char* c) { return c->y + c->h; }

void set_group(ocrseg_char* c, int32_t k) {
  c->group_size = static_cast<int16_t>(k);
  c->other_group_size = 1;
}
void group_forward(ocrseg_char* c, int32_t k) {
  for (int32_t i = 0; c && i < k; ++i, c = c->next) set_group(c, k);
}
void group_backward(ocrseg_char* c, int32_t k) {
  for (int32_t i = 0; c && i < k; ++i, c = prev_piece(c)) set_group(c, k);
}

struct Rules {
  // For p = 40, q(80) is 21, which parts turns into 2, while q(100) is 26 and gives 0. The added
  // one makes stretches from 1.85 to just under 2.15 pitches read as 20 to 22.
  int32_t w, p, g, t, t2;
  // Ten times d / p rounded, plus one; likewise in widths.
  int32_t q(int32_t d) const { return (20 * d + p) / (2 * p) + 1; }
  int32_t qw(int32_t d) const { return (20 * d + w) / (2 * w) + 1; }
  // The number of parts q allows, 0 for none.
  static int32_t parts(int32_t q) { return q >= 20 && q % 10 <= 2 ? q / 10 : 0; }
  bool even_parts(const ocrseg_char* e, int32_t j) const {
    const int32_t each = e->h / j;
    return each >= 9 * w / 10 && each <= 11 * w / 10;
  }
  // Parts of a group stretch d for one cut, 0 when no count is found.
  int32_t group_parts(int32_t d) const {
    const int32_t qd = q(d);
    if ((qd >= 20 && qd <= 22) || (qd > 22 && qd % 10 <= 2)) return qd / 10;
    if (qd > 22) return parts(qw(d));
    return 0;
  }
  uint8_t part_class(const ocrseg_char* c) const {
    // A part still over 1.2 widths stays wide, since the walks divide or cut no other class.
    return c->h > 12 * w / 10 ? kClassWide : kClassPart;
  }
};

bool make_rules(const ocrseg_line* l, int32_t g, Rules* r) {
  if (!l || l->char_pitch <= 0 || l->char_width <= 0) return false;
  r->w = l->char_width;
  r->p = l->char_pitch;
  r->g = g;
  // With g = 10 the tolerance t is 3 and the looser t2 is 5; with g = 0 both are 1.
  r->t = std::max((g + 2) / 4, 1);
  r->t2 = g == 0 ? 1 : g > 3 ? g >> 1 : 2;
  return true;
}

// Divides e into j parts: kGoOn, *made pieces, unless the division failed.
int32_t divide(const Rules& r, ocrseg_char* e, int32_t from, int32_t length, int32_t j,
               int32_t* made) {
  *made = j;
  const int32_t code = ocrvDivEqual(from, length, e, made, static_cast<short>(r.w));
  return code != 0 ? code : kGoOn;
}

int32_t front(ocrseg_line* l, ocrseg_char* first, ocrseg_char* last, int32_t g) {
  Rules r{};
  ocrseg_char* before = prev_piece(first);
  if (!before || !last || !make_rules(l, g, &r)) return 0;
  // The piece after last bounds the walk, so parts split off last are still visited.
  ocrseg_char* const stop = last->next;
  if (first == stop) return 0;
  const int32_t p = r.p, w = r.w, t = r.t;
  int32_t pos = end(before);
  ocrseg_char* s = first;
  ocrseg_char* e = first;
  int32_t k = 1;
  ocrseg_char* retaken = nullptr;

  auto next_group = [&](ocrseg_char* c) {
    if (!c || c == stop) return false;
    s = e = c;
    k = 1;
    return true;
  };
  auto unplaced = [&]() {
    // Just the first piece is given up; the others are walked again from the second. If s ends at
    // 100 and the next starts at 130 with g = 10, pos becomes 120.
    s->cls = kClassUnplaced;
    ocrseg_char* n = s->next;
    if (!n || n == stop) return false;
    pos = std::max(end(s), start(n) - g);
    return next_group(n);
  };
  // One cut of e: the upper part closes the group, the lower starts the next.
  auto cut_once = [&](int32_t at) -> int32_t {
    const int32_t code = vertical_cut(e, at);
    if (code == kNoCut) return unplaced() ? kGoOn : 0;
    if (code != 0) return code;
    ocrseg_char* lower = e->next;
    if (vertical_tighten(lower))
      lower->cls = r.part_class(lower);
    else
      OCRSeg_DeleteData(lower);
    e->cls = kClassPart;
    group_forward(s, k);
    pos = end(e);
    return next_group(e->next) ? kGoOn : 0;
  };
  auto cut_at = [&](int32_t d) {
    const int32_t j = r.group_parts(d);
    return j ? start(s) + d / j : pos + p;
  };

  for (;;) {
    if (e->cls == kClassMark) {
      ocrseg_char* n = e->next;
      if (!n || n == stop) {
        group_forward(s, k - 1);
        set_group(e, 1);
        return 0;
      }
      // A mark whose follower starts at least one width further on stands alone; otherwise it goes
      // through the tests below like an ordinary piece.
      if (start(n) >= start(e) + w) {
        group_forward(s, k - 1);
        set_group(e, 1);
        pos = start(n) - g;
        next_group(n);
        continue;
      }
    }
    const int32_t en = end(e);
    // With pos = 100, p = 40 and t = 3, an end from 137 to 143 closes the group. Taking the real
    // end as pos keeps deviations from adding up.
    if (en >= pos + p - t && en <= pos + p + t) {
      group_forward(s, k);
      pos = en;
      if (!next_group(e->next)) return 0;
      continue;
    }
    if (en < pos + p - t) {
      ocrseg_char* n = e->next;
      if (!n || n == stop || pos + p + t < start(n)) {
        group_forward(s, k);
        // The next piece lies beyond this cell, so pos moves by a whole pitch rather than to the
        // early end.
        pos += p;
        if (!next_group(n)) return 0;
      } else {
        e = n;
        ++k;
      }
      continue;
    }
    const int32_t span = en - start(s);
    // The end is too far from pos, but the group itself is short enough: it merely began late.
    if (span <= w + r.t2 || span <= p) {
      group_forward(s, k);
      pos = en;
      if (!next_group(e->next)) return 0;
      continue;
    }
    if (e->cls != kClassWide) {
      if (!unplaced()) return 0;
      continue;
    }
    if (k > 1) {
      // The wide piece begins about where the next cell does, so the pieces before it form a group
      // and it is examined alone.
      if (start(e) >= pos + p - w / 10) {
        group_forward(s, k - 1);
        pos = std::min(start(e), pos + p);
        next_group(e);
        continue;
      }
      // e is itself a whole number of pitches, so it is not cut here; giving up s lets e come to
      // stand alone, where it can be divided equally.
      if (Rules::parts(r.q(e->h))) {
        if (!unplaced()) return 0;
        continue;
      }
      const int32_t rc = cut_once(cut_at(span));
      if (rc != kGoOn) return rc;
      continue;
    }
    // A wide piece alone.
    const int32_t qc = r.q(en - pos);
    if (int32_t j = Rules::parts(qc)) {
      int32_t from = pos;
      // A last digit of 2 means a little over j pitches, so the start moves down: with p = 40, pos
      // = 100, an end of 184 and e 70 high, from becomes 104.
      if (qc % 10 == 2) {
        from = e->h > j * p ? start(e) : en - j * p;
        pos = from;
      }
      int32_t made = 0;
      const int32_t rc = r.even_parts(e, j) ? divide(r, e, start(e), e->h, j, &made)
                                            : divide(r, e, from, en - from, j, &made);
      if (rc != kGoOn) return rc;
      if (made > 1) {
        next_group(e);
        continue;
      }
    }
    if (int32_t j = Rules::parts(r.q(e->h))) {
      int32_t made = 0;
      const int32_t rc = divide(r, e, start(e), e->h, j, &made);
      if (rc != kGoOn) return rc;
      if (made > 1) {
        next_group(e);
        continue;
      }
    }
    // retaken stops the same piece from being moved to its own start twice in a row, which could
    // repeat the round without end.
    if (retaken != e && start(e) >= pos + p - w / 10) {
      retaken = e;
      pos = start(e);
      next_group(e);
      continue;
    }
    if (Rules::parts(r.q(e->h))) {
      if (!unplaced()) return 0;
      continue;
    }
    int32_t at = pos + p;
    // Whole pitches are ruled out by now, so a count found here comes from widths: a height of 100
    // with p = 40 and w = 34 gives 3 parts and a cut 33 below the start.
    if (int32_t j = r.group_parts(e->h)) {
      at = start(e) + e->h / j;
    } else if (ocrseg_char* n = e->next) {
      const int32_t d = end(n) - start(e);
      const int32_t jn = Rules::parts(r.q(d));
      if (jn) at = start(e) + d / jn;
    }
    const int32_t rc = cut_once(at);
    if (rc != kGoOn) return rc;
  }
}

// Mirrors front: s is the lowest piece of the group, e the highest, and pos the lower edge of the
// cell being filled.
int32_t rear(ocrseg_line* l, ocrseg_char* first, ocrseg_char* last, int32_t g) {
  Rules r{};
  if (!first || !last || !last->next || !make_rules(l, g, &r)) return 0;
  ocrseg_char* const stop = prev_piece(first);
  const int32_t p = r.p, w = r.w, t = r.t;
  int32_t pos = start(last->next);
  ocrseg_char* s = last;
  ocrseg_char* e = last;
  int32_t k = 1;
  ocrseg_char* retaken = nullptr;

  auto past = [&](const ocrseg_char* c) { return !c || c == stop; };
  auto next_group = [&](ocrseg_char* c) {
    if (past(c)) return false;
    s = e = c;
    k = 1;
    return true;
  };
  auto unplaced = [&]() {
    s->cls = kClassUnplaced;
    ocrseg_char* n = prev_piece(s);
    if (past(n)) return false;
    pos = std::min(start(s), end(n) + g);
    return next_group(n);
  };
  // One cut of e: the lower part closes the group, the upper starts the next.
  auto cut_once = [&](int32_t at) -> int32_t {
    const int32_t code = vertical_cut(e, at);
    if (code == kNoCut) return unplaced() ? kGoOn : 0;
    if (code != 0) return code;
    ocrseg_char* lower = e->next;
    const bool kept = vertical_tighten(lower);
    if (kept)
      lower->cls = kClassPart;
    else
      OCRSeg_DeleteData(lower);
    e->cls = r.part_class(e);
    // With k at 1 the group was e itself, now the upper part, so the lower part is grouped alone.
    // Otherwise the lower part takes e's place as the k-th piece back from s, or drops out if it
    // was deleted.
    if (k == 1) {
      if (kept) set_group(lower, 1);
    } else {
      group_backward(s, kept ? k : k - 1);
    }
    pos = at;
    next_group(e);
    return kGoOn;
  };
  auto cut_at = [&](int32_t d) {
    const int32_t j = r.group_parts(d);
    return j ? end(s) - d / j : pos - p;
  };
  // The parts follow e in list order, and the rear walk has to resume at the lowest of them.
  auto last_part = [](ocrseg_char* c, int32_t made) {
    for (int32_t i = 1; i < made && c->next; ++i) c = c->next;
    return c;
  };

  for (;;) {
    if (e->cls == kClassMark && !(e->next && start(e->next) < start(e) + w)) {
      ocrseg_char* n = prev_piece(e);
      group_backward(s, k - 1);
      set_group(e, 1);
      if (past(n)) return 0;
      pos = end(n) + g;
      next_group(n);
      continue;
    }
    const int32_t b = start(e);
    const int32_t sx = end(s);
    if (b >= pos - p - t && b <= pos - p + t) {
      group_backward(s, k);
      pos = b;
      if (!next_group(prev_piece(e))) return 0;
      continue;
    }
    if (b > pos - p + t) {
      ocrseg_char* n = prev_piece(e);
      if (past(n) || pos - p - t > end(n)) {
        group_backward(s, k);
        pos -= p;
        if (!next_group(n)) return 0;
      } else {
        e = n;
        ++k;
      }
      continue;
    }
    const int32_t span = sx - b;
    if (span <= w + r.t2 || span <= p) {
      group_backward(s, k);
      pos = b;
      if (!next_group(prev_piece(e))) return 0;
      continue;
    }
    if (e->cls != kClassWide) {
      if (!unplaced()) return 0;
      continue;
    }
    if (k > 1) {
      if (end(e) <= pos - p + w / 10) {
        group_backward(s, k - 1);
        pos = std::max(end(e) - 1, pos - p);
        next_group(e);
        continue;
      }
      if (Rules::parts(r.q(e->h))) {
        if (!unplaced()) return 0;
        continue;
      }
      const int32_t rc = cut_once(cut_at(span));
      if (rc != kGoOn) return rc;
      continue;
    }
    const int32_t qc = r.q(pos - b);
    if (int32_t j = Rules::parts(qc)) {
      if (qc % 10 == 2) pos = e->h > j * p ? end(e) : b + j * p;
      int32_t made = 0;
      const int32_t rc = r.even_parts(e, j) ? divide(r, e, b, e->h, j, &made)
                                            : divide(r, e, b, pos - b, j, &made);
      if (rc != kGoOn) return rc;
      if (made > 1) {
        next_group(last_part(e, made));
        continue;
      }
    }
    if (int32_t j = Rules::parts(r.q(e->h))) {
      int32_t made = 0;
      const int32_t rc = divide(r, e, b, e->h, j, &made);
      if (rc != kGoOn) return rc;
      if (made > 1) {
        next_group(last_part(e, made));
        continue;
      }
    }
    if (retaken != e && end(e) <= pos - p + w / 10) {
      retaken = e;
      pos = end(e) - 1;
      next_group(e);
      continue;
    }
    if (Rules::parts(r.q(e->h))) {
      if (!unplaced()) return 0;
      continue;
    }
    // k is 1 here, so s is e and a counted cut is measured up from e's own end.
    const int32_t rc = cut_once(cut_at(e->h));
    if (rc != kGoOn) return rc;
  }
}

}  // namespace

int32_t ocrvPitchFromFront(ocrseg_line* l, ocrseg_char* first, ocrseg_char* last, int32_t g) {
  return front(l, first, last, g);
}
int32_t ocrvPitchFromRear(ocrseg_line* l, ocrseg_char* first, ocrseg_char* last, int32_t g) {
  return rear(l, first, last, g);
}
