/*
 * Edits the chain of pieces that makes up a line: it reads and sets piece classes, manages
 * alternative groupings, and merges a line with the one after it. An anchor piece carries a join
 * pattern from:to, meaning that from primary pieces starting at the anchor are followed directly
 * in the chain by to secondary pieces covering the alternative. Selecting one side drops the
 * other, or hangs it on the void list when a single piece is kept. OCRSeg_JoinLine resolves the
 * patterns of both lines first, because the merge by position expects a chain without
 * alternatives.
 */
#include "tqd/segment/seg_join.h"

#include <algorithm>

#include "tqd/segment/seg_average.h"
#include "tqd/segment/seg_char_data.h"
#include "tqd/segment/seg_list.h"

using namespace tqd_seg;

namespace {

constexpr uint8_t kClassSmall = 3;
constexpr uint8_t kClassMark = 4;
constexpr uint8_t kClassHinV = 11;
constexpr uint8_t kClassItalic = 12;
constexpr uint8_t kClassAlphabet = 13;
// Keeps both counts within 16 bits and the packed value positive in an int32_t.
constexpr int32_t kMaxGroup = 32767;
constexpr int32_t kSpaceFailure = -32767;

ocrseg_char* as_char(void* r) {
  return kind_of(r) == kKindChar ? static_cast<ocrseg_char*>(r) : nullptr;
}
const ocrseg_char* as_char(const void* r) {
  return kind_of(r) == kKindChar ? static_cast<const ocrseg_char*>(r) : nullptr;
}
ocrseg_line* as_line(void* r) {
  return kind_of(r) == kKindLine ? static_cast<ocrseg_line*>(r) : nullptr;
}

int32_t has_class(const void* piece, uint8_t cls) {
  const ocrseg_char* c = as_char(piece);
  return c && c->cls == cls ? 1 : 0;
}
int32_t set_class(void* piece, uint8_t cls) {
  ocrseg_char* c = as_char(piece);
  if (!c) return 1;
  c->cls = cls;
  return 0;
}

// The high half holds the primary count and the low half the secondary count, so 2:3 is stored as
// 2 * 65536 + 3 = 131075.
int32_t pattern_from(const ocrseg_char* c) { return static_cast<int32_t>(c->join_pattern >> 16); }
int32_t pattern_to(const ocrseg_char* c) { return static_cast<int32_t>(c->join_pattern & 0xFFFF); }
// A count out of range stores 0, which means no pattern.
void set_pattern(ocrseg_char* c, int32_t from, int32_t to) {
  c->join_pattern = static_cast<uint32_t>(setJoinPattern_withCheck(from, to));
}

// The piece n places after c, or null when the line ends first.
ocrseg_char* advance(ocrseg_char* c, int32_t n) {
  for (int32_t i = 0; c && i < n; ++i) c = c->next;
  return c;
}

// Also false when the chain ends before count pieces.
bool group_is(const ocrseg_char* c, int32_t count, int32_t from, int32_t to) {
  for (int32_t i = 0; i < count; ++i, c = c->next)
    if (!c || c->group_size != from || c->other_group_size != to) return false;
  return true;
}
void lower_group(ocrseg_char* c, int32_t count) {
  for (int32_t i = 0; c && i < count; ++i, c = c->next) --c->group_size;
}

// Links the chain first..last in front of place (a piece) or at the end of
// line (place null).
void link_chain_before(ocrseg_line* line, ocrseg_char* place, ocrseg_char* first,
                       ocrseg_char* last) {
  // The first piece of a line points back to the line record itself, so the kind of this record
  // decides whether next or first_char is rewritten. The piece counts are left to the caller.
  void* before;
  if (place) {
    before = place->prev;
  } else {
    ocrseg_char* tail = OCRSetLastChar(line);
    before = tail ? static_cast<void*>(tail) : static_cast<void*>(line);
  }
  if (ocrseg_char* pc = as_char(before))
    pc->next = first;
  else
    line->first_char = first;
  first->prev = before;
  last->next = place;
  if (place) place->prev = last;
}

// Takes first..last out of their line's chain without touching counts.
void unlink_chain(ocrseg_char* first, ocrseg_char* last) {
  void* before = first->prev;
  if (ocrseg_char* pc = as_char(before))
    pc->next = last->next;
  else if (ocrseg_line* pl = as_line(before))
    pl->first_char = last->next;
  if (last->next) last->next->prev = before;
  first->prev = nullptr;
  last->next = nullptr;
}

void delete_void_list(ocrseg_char* c) {
  for (ocrseg_char* v = c->void_list; v;) {
    ocrseg_char* next = v->next;
    OCRSeg_DeleteData(v);
    v = next;
  }
  c->void_list = nullptr;
}

// Drops `dropped` pieces from `drop` on; a single kept piece keeps them on
// its void list instead.
void resolve(ocrseg_char* anchor, int32_t kept, ocrseg_char* drop, int32_t dropped) {
  // Several kept pieces have no single owner for the dropped ones, so those are deleted. With one
  // kept piece, its old void list is deleted and replaced.
  if (kept != 1) {
    for (int32_t i = 0; drop && i < dropped; ++i) {
      ocrseg_char* next = drop->next;
      OCRSeg_DeleteData(drop);
      drop = next;
    }
    return;
  }
  delete_void_list(anchor);
  if (!drop || dropped < 1) return;
  // Looked up while drop is still linked, since unlink_chain clears the link that leads back to
  // the line.
  ocrseg_line* owner = ocrSetLineInfo(drop);
  ocrseg_char* last = drop;
  // Counts the pieces really taken, which may be fewer than dropped when the line ends early, so
  // that piece_count stays right.
  int32_t taken = 1;
  while (taken < dropped && last->next) {
    last = last->next;
    ++taken;
  }
  unlink_chain(drop, last);
  if (owner) owner->piece_count = static_cast<int16_t>(owner->piece_count - taken);
  anchor->void_list = drop;
}

bool valid_pattern(const ocrseg_char* c) { return pattern_from(c) >= 1 && pattern_to(c) >= 1; }

// Hides the writing direction: start, end and extent run along the line, and across is at right
// angles to it. Ends are exclusive, and set_along keeps length equal to the extent.
struct Axes {
  bool vertical;
  int32_t start(const ocrseg_char* c) const { return vertical ? c->y : c->x; }
  int32_t extent(const ocrseg_char* c) const { return vertical ? c->h : c->w; }
  int32_t end(const ocrseg_char* c) const { return start(c) + extent(c); }
  int32_t across(const ocrseg_char* c) const { return vertical ? c->w : c->h; }
  void set_along(ocrseg_char* c, int32_t first, int32_t last_excl) const {
    int16_t& s = vertical ? c->y : c->x;
    int16_t& e = vertical ? c->h : c->w;
    s = static_cast<int16_t>(first);
    e = static_cast<int16_t>(last_excl - first);
    c->length = e;
  }
  // Stretches a's across-range to b's far side (left for vertical, bottom
  // for horizontal writing: the side the next line lies on).
  void stretch_toward_next(ocrseg_char* a, const ocrseg_char* b) const {
    if (vertical) {
      // The right edge is held fixed while x moves left, so the width has to grow with it.
      int32_t right = a->x + a->w;
      int32_t left = std::min<int32_t>(a->x, b->x);
      a->x = static_cast<int16_t>(left);
      a->w = static_cast<int16_t>(right - left);
    } else {
      int32_t bottom = std::max<int32_t>(a->y + a->h, b->y + b->h);
      a->h = static_cast<int16_t>(bottom - a->y);
    }
  }
  void across_union(ocrseg_char* a2, const ocrseg_char* a) const {
    int16_t& s = vertical ? a2->x : a2->y;
    int16_t& e = vertical ? a2->w : a2->h;
    int32_t lo = std::min<int32_t>(s, vertical ? a->x : a->y);
    int32_t hi = std::max<int32_t>(s + e, vertical ? a->x + a->w : a->y + a->h);
    s = static_cast<int16_t>(lo);
    e = static_cast<int16_t>(hi - lo);
  }
};

// Keeps one alternative of every pending pattern: the one with more
// pieces, the secondary on a tie.
void resolve_pending(ocrseg_line* line) {
  ocrseg_char* c = line->first_char;
  while (c) {
    int32_t from = pattern_from(c);
    int32_t to = pattern_to(c);
    if (from < 1) {
      c = c->next;
      continue;
    }
    ocrseg_char* resume;
    int32_t failed;
    if (to < from) {
      failed = OCRSeg_SelectPrimaryPattern(c);
      resume = failed ? c->next : advance(c, from);
    } else {
      // Taken before the selection, which removes c itself. As to is at least from here, this
      // place lies inside the secondary group and survives: for 1:2 it is the second kept piece.
      resume = advance(c, to);
      failed = OCRSeg_SelectSecondaryPattern(c);
      // A failed selection returns before changing anything, so c is still valid.
      if (failed) resume = c->next;
    }
    c = resume;
  }
}

// Moves the start of a back if b begins earlier, but leaves the end alone. The caller extends it
// when b reaches further.
void absorb(const Axes& ax, ocrseg_char* a, const ocrseg_char* b) {
  ax.stretch_toward_next(a, b);
  if (ax.start(b) < ax.start(a)) ax.set_along(a, ax.start(b), ax.end(a));
}

// Step 2 of the join: N's pieces either slot into L between its pieces or
// are absorbed by the piece of L they overlap. Answers N's first unmerged
// piece.
ocrseg_char* merge_pieces(const Axes& ax, ocrseg_line* l, ocrseg_line* n) {
  ocrseg_char* a = l->first_char;
  ocrseg_char* b = n->first_char;
  // Both chains are walked in order along the writing direction. Since ends are exclusive and the
  // comparison is strict, a piece that just touches its neighbour is absorbed rather than
  // inserted.
  while (a && b) {
    if (ax.end(b) < ax.start(a)) {
      // Read first, because unlinking clears b->next.
      ocrseg_char* next_b = b->next;
      unlink_chain(b, b);
      --n->piece_count;
      link_chain_before(l, a, b, b);
      ++l->piece_count;
      b = next_b;
    } else if (ax.end(b) <= ax.end(a)) {
      absorb(ax, a, b);
      b = b->next;
    } else if (ax.end(a) < ax.start(b)) {
      a = a->next;
    } else {
      ocrseg_char* a2 = a->next;
      // The piece b bridges a and the next piece, so a is folded into a2 and b is tried again.
      // With a 0..20, b 15..45 and a2 40..60, a2 becomes 0..60 and absorbs b in the next round.
      if (a2 && ax.start(a2) <= ax.end(b)) {
        ax.set_along(a2, std::min(ax.start(a), ax.start(a2)), ax.end(a2));
        ax.across_union(a2, a);
        OCRSeg_DeleteData(a);
        a = a2;
      } else {
        absorb(ax, a, b);
        ax.set_along(a, ax.start(a), ax.end(b));
        a = a->next;
        b = b->next;
      }
    }
  }
  return b;
}

}  // namespace

int32_t OCRSeg_IsMARK(const void* piece) { return has_class(piece, kClassMark); }
int32_t OCRSeg_IsSMALL(const void* piece) { return has_class(piece, kClassSmall); }
int32_t OCRSeg_IsALPHABET(const void* piece) { return has_class(piece, kClassAlphabet); }
int32_t OCRSeg_IsITALIC(const void* piece) { return has_class(piece, kClassItalic); }
int32_t OCRSeg_IsHinV(const void* piece) { return has_class(piece, kClassHinV); }
int32_t OCRSeg_SetALPHABET(void* piece) { return set_class(piece, kClassAlphabet); }
int32_t OCRSeg_SetITALIC(void* piece) { return set_class(piece, kClassItalic); }
int32_t OCRSeg_SetHinV(void* piece) { return set_class(piece, kClassHinV); }

int32_t OCRSeg_GetItalicShift(const void* piece) {
  const ocrseg_char* c = as_char(piece);
  return c ? c->italic_shift : 0;
}

int32_t OCRSeg_SetItalicShift(void* piece, int32_t shift) {
  ocrseg_char* c = as_char(piece);
  if (!c) return 1;
  c->italic_shift = static_cast<uint16_t>(shift & 0xFFFF);
  return 0;
}

int32_t OCRSeg_GetCharSpace(const void* piece) {
  const ocrseg_char* c = as_char(piece);
  // Read as unsigned, so a real result lies in 0..65535 and the negative failure value cannot be
  // mistaken for a space.
  return c ? static_cast<uint16_t>(c->space) : kSpaceFailure;
}

ocrseg_char* OCRSeg_GetVoidChar(void* piece) {
  ocrseg_char* c = as_char(piece);
  return c ? c->void_list : nullptr;
}

int32_t OCRSeg_GetNumFrom(const void* piece) {
  const ocrseg_char* c = as_char(piece);
  return c ? c->group_size : -1;
}

int32_t OCRSeg_GetNumTo(const void* piece) {
  const ocrseg_char* c = as_char(piece);
  return c ? c->other_group_size : -1;
}

int32_t OCRSeg_IsBlank(const void* record) {
  // Makes no kind test: the state is taken from the second byte, so any record with that layout
  // may be passed.
  return record && static_cast<const uint8_t*>(record)[1] == kStateOpen ? 1 : 0;
}

int32_t setJoinPattern_withCheck(int32_t from, int32_t to) {
  if (from < 1 || from > kMaxGroup || to < 1 || to > kMaxGroup) return 0;
  return from * 65536 + to;
}

// A piece without a pattern also succeeds, with both counts 0.
int32_t OCRSeg_GetJoinPattern(const void* piece, int32_t* from, int32_t* to) {
  const ocrseg_char* c = as_char(piece);
  if (!c || !from || !to) return 1;
  *from = pattern_from(c);
  *to = pattern_to(c);
  return 0;
}

int32_t OCRSeg_CreateJoinPattern(void* piece, int32_t from, int32_t to) {
  ocrseg_char* c = as_char(piece);
  if (!c || from < 1 || to < 1) return 1;
  // The F - 1 further primary pieces and all T secondary pieces must exist.
  if (!advance(c, from)) return 1;
  // For 2:3 the pieces c + 2 and c + 4 must exist, the first and last of the secondary group.
  // Group sizes are not written here.
  if (to > 1 && !advance(c, from + to - 1)) return 1;
  set_pattern(c, from, to);
  return 0;
}

// The primary pieces stay in place and the to pieces after them are dropped. With from 1 they go
// to the anchor's void list.
int32_t OCRSeg_SelectPrimaryPattern(void* anchor) {
  ocrseg_char* p = as_char(anchor);
  if (!p || !valid_pattern(p)) return 1;
  int32_t from = pattern_from(p);
  int32_t to = pattern_to(p);
  ocrseg_char* c = p->next;
  for (int32_t i = 1; c && i < from; ++i, c = c->next) c->other_group_size = 0;
  resolve(p, from, advance(p, from), to);
  p->join_pattern = 0;
  return 0;
}

int32_t OCRSeg_SelectSecondaryPattern(void* anchor) {
  ocrseg_char* p = as_char(anchor);
  if (!p || !valid_pattern(p)) return 1;
  int32_t from = pattern_from(p);
  int32_t to = pattern_to(p);
  ocrseg_char* s = advance(p, from);
  if (!s) return 1;
  // Cleared before resolve, because p is the first dropped piece and may be deleted there.
  p->join_pattern = 0;
  resolve(s, to, p, from);
  ocrseg_char* c = s->next;
  for (int32_t i = 1; c && i < to; ++i, c = c->next) c->other_group_size = 0;
  return 0;
}

int32_t OCRSeg_RemoveCharData(void* piece) {
  ocrseg_char* x = as_char(piece);
  if (!x) return 1;
  if (x->join_pattern != 0) {
    int32_t from = pattern_from(x);
    int32_t to = pattern_to(x);
    // Removing the only primary piece would leave that alternative empty, so nothing is removed,
    // though 0 is still returned.
    if (from <= 1) return 0;
    ocrseg_char* heir = x->next;
    // The next piece becomes the anchor: removing the anchor of 3:2 leaves 2:2 on its heir. The
    // group sizes are lowered only if the whole group agrees with the pattern.
    if (heir) set_pattern(heir, from - 1, to);
    if (x->group_size == from && x->other_group_size == to && group_is(heir, from - 1, from, to))
      lower_group(heir, from - 1);
    OCRSeg_DeleteData(x);
    return 0;
  }
  // k is the distance back to the nearest anchor. Below from, the piece is a further primary one;
  // below from + to, it is a secondary one; beyond that, it belongs to no pattern.
  int32_t k = 1;
  ocrseg_char* p = as_char(x->prev);
  while (p && p->join_pattern == 0) {
    p = as_char(p->prev);
    ++k;
  }
  if (p) {
    int32_t from = pattern_from(p);
    int32_t to = pattern_to(p);
    if (k < from) {
      set_pattern(p, from - 1, to);
      // The piece x is still linked here, so the check covers the full old count.
      if (group_is(p, from, from, to)) lower_group(p, from);
    } else if (k < from + to) {
      // A lone secondary piece is likewise kept, and 0 is returned.
      if (to == 1) return 0;
      set_pattern(p, from, to - 1);
      ocrseg_char* s = advance(p, from);
      // Secondary pieces hold the sizes the other way round, their own count to in group_size and
      // from in other_group_size.
      if (s && s->group_size == to && s->other_group_size == from &&
          group_is(s, to, to, from))
        lower_group(s, to);
    }
  }
  OCRSeg_DeleteData(x);
  return 0;
}

ocrseg_line* OCRSeg_JoinLine(void* line) {
  ocrseg_line* l = as_line(line);
  if (!l || !l->next || l->next->kind != kKindLine) return nullptr;
  ocrseg_line* n = l->next;
  seg_blockdata* block = ocrSetBlockInfo(l);
  const Axes ax{block && vertical_writing(block)};

  resolve_pending(l);
  resolve_pending(n);

  ocrseg_char* rest = merge_pieces(ax, l, n);
  // What is left of N lies past the last piece of L and is moved to its end as one chain.
  if (rest) {
    ocrseg_char* last = rest;
    int32_t moved = 1;
    while (last->next) {
      last = last->next;
      ++moved;
    }
    unlink_chain(rest, last);
    n->piece_count = static_cast<int16_t>(n->piece_count - moved);
    link_chain_before(l, nullptr, rest, last);
    l->piece_count = static_cast<int16_t>(l->piece_count + moved);
  }

  // Distance from L's position to the far side of N, taken before N is deleted. Horizontal lines
  // at 100 and 150 with N 30 thick give 80. In vertical writing the next line lies to the left, so
  // the positions are subtracted the other way.
  l->thickness = static_cast<int16_t>(ax.vertical ? n->thickness + l->position - n->position
                                                  : n->thickness + n->position - l->position);
  OCRSeg_DeleteData(n);

  for (ocrseg_char* c = l->first_char; c; c = c->next) {
    l->char_size = static_cast<int16_t>(std::max<int32_t>(l->char_size, ax.across(c)));
    if (ax.vertical)
      ocrvSetCharData(c, c->x, c->y, c->w, c->h);
    else
      ocrhSetCharData(c, c->x, c->y, c->w, c->h);
    // The patterns were resolved or are given up here, so leftover group sizes must not describe
    // groups that no longer exist.
    c->group_size = 0;
    c->other_group_size = 0;
    c->join_pattern = 0;
  }
  l->ruby = 0;
  // Skipped when the merged line has no pieces.
  if (l->first_char) ocrEvalAverage(l);
  return l;
}
