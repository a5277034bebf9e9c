// Table grids: the holes of a kept table are laid onto its columns and rows
// as cell records, holes sharing slots are gathered, cells claimed by two
// tables are settled; also the frame test and the table properties.
#include "tqd/layout/lbs_table_grid.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_cc_split.h"
#include "tqd/layout/lbs_components.h"
#include "tqd/layout/lbs_edges.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_runs.h"
#include "tqd/layout/lbs_tables.h"

#include <algorithm>
#include <cstring>

namespace {

// These bits live in cc_flags of a hole. kInTable, kSplitPiece and kWallPiece are only read here.
// place_holes sets kPlaced and the shape bits, and kCrossed is added later, once the holes of each
// table have been placed.
constexpr uint32_t kInTable = 0x10;
constexpr uint32_t kPlaced = 0x20;
constexpr uint32_t kSplitPiece = 0x40;
constexpr uint32_t kWallsCleaned = 0x80;
constexpr uint32_t kCrossed = 0x100;
constexpr uint32_t kRect = 0x200;
constexpr uint32_t kFits = 0x400;
constexpr uint32_t kSingle = 0x800;
constexpr uint32_t kPending = 0x1000;
constexpr uint32_t kWallPiece = 0x80000000u;
// Bits of rect_flags, in pairs: one records that the test was run, the other its result.
constexpr uint16_t kRectTested = 0x1, kRectangular = 0x2;
constexpr uint16_t kThreeTested = 0x4, kThreeSided = 0x8;

struct Box {
  int32_t x0, y0, x1, y1;
};

Box box_of(const LBS_Region* r) { return {r->x0, r->y0, r->x1, r->y1}; }

// Edges are inclusive, so boxes that share a single row or column count as meeting: 0..10 and
// 10..20 share column 10.
bool meet(const Box& a, const Box& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

bool inside(const LBS_Region* r, const LBS_Region* outer) {
  return r->x0 >= outer->x0 && r->x1 <= outer->x1 && r->y0 >= outer->y0 && r->y1 <= outer->y1;
}

// Computed in 64 bits, because the product of two 16-bit sides of full length does not fit in 32.
uint64_t area(const LBS_Region* r) {
  return static_cast<uint64_t>(r->x1 - r->x0 + 1) * static_cast<uint64_t>(r->y1 - r->y0 + 1);
}

// The rectangularity test, cached in rect_flags (the extra record must exist).
bool rectangular(LBS_Context* ctx, LBS_Component* cc) {
  LBS_CcExtra* extra = cc->extra;
  // The tested bit is set whatever the outcome, so a negative answer is remembered too and the
  // costly edge test runs once.
  if (!(extra->rect_flags & kRectTested)) {
    extra->rect_flags |= kRectTested;
    if (lbs_ec_is_rectangular_core(ctx, cc)) extra->rect_flags |= kRectangular;
  }
  return extra->rect_flags & kRectangular;
}

// Works like the rectangularity test with its own pair of bits, and also needs the extra record to
// exist.
bool three_sided(LBS_Context* ctx, LBS_Component* cc) {
  LBS_CcExtra* extra = cc->extra;
  if (!(extra->rect_flags & kThreeTested)) {
    extra->rect_flags |= kThreeTested;
    if (lbs_ec_is_three_side_rectangular_core(ctx, cc)) extra->rect_flags |= kThreeSided;
  }
  return extra->rect_flags & kThreeSided;
}

// The grid is stored row by row: with 4 columns, column 1 of row 2 is entry 9. The indices are not
// checked here.
LBS_TableSlot* slot(LBS_Table* t, uint32_t col, uint32_t row) {
  return &t->grid[static_cast<size_t>(row) * t->col_count + col];
}

// Reaches from the wall before the first slot to the wall after the last, so the bound arrays need
// one entry more than there are columns or rows.
Box span_box(const LBS_Table* t, const LBS_TableCell* r) {
  return {t->col_bounds[r->col0].pos, t->row_bounds[r->row0].pos, t->col_bounds[r->col1 + 1].pos,
          t->row_bounds[r->row1 + 1].pos};
}

// Each slot of the span points to the slot at its lower right corner, and that slot alone holds
// the record. The corner is worked out from the record's current span, so a span must be uncovered
// before col1 or row1 changes, or the old anchor would keep the record.
void cover_span(LBS_Table* t, LBS_TableCell* r, bool cover) {
  LBS_TableSlot* anchor = slot(t, r->col1, r->row1);
  for (uint32_t row = r->row0; row <= r->row1; ++row)
    for (uint32_t col = r->col0; col <= r->col1; ++col)
      slot(t, col, row)->cover = cover ? anchor : nullptr;
  anchor->anchored = cover ? r : nullptr;
}

// Goes from the slot to its anchor and on to the record. other_than lets a record search its own
// span without finding itself.
LBS_TableCell* covering(LBS_Table* t, uint32_t col, uint32_t row, const LBS_TableCell* other_than) {
  const LBS_TableSlot* s = slot(t, col, row);
  if (!s->cover || !s->cover->anchored || s->cover->anchored == other_than) return nullptr;
  return s->cover->anchored;
}

LBS_TableCell* find_in_span(LBS_Table* t, uint16_t c0, uint16_t r0, uint16_t c1, uint16_t r1,
                            const LBS_TableCell* other_than) {
  for (uint32_t row = r0; row <= r1; ++row)
    for (uint32_t col = c0; col <= c1; ++col)
      if (LBS_TableCell* found = covering(t, col, row, other_than)) return found;
  return nullptr;
}

// Changes only the record. The grid has to be uncovered before and covered again afterwards by the
// caller.
void widen(LBS_TableCell* r, uint16_t c0, uint16_t r0, uint16_t c1, uint16_t r1) {
  r->col0 = std::min(r->col0, c0);
  r->row0 = std::min(r->row0, r0);
  r->col1 = std::max(r->col1, c1);
  r->row1 = std::max(r->row1, r1);
}

// Takes the record out of the table's list only. Its grid slots and its memory are left to the
// caller.
void unlink_record(LBS_Table* t, LBS_TableCell* r) {
  if (r->prev)
    r->prev->next = r->next;
  else
    t->cells_head = r->next;
  if (r->next)
    r->next->prev = r->prev;
  else
    t->cells_tail = r->prev;
}

void point_at(LBS_Region* hole, LBS_TableCell* r) {
  LBS_CcExtra* extra = lbs_as_cc(hole)->extra;
  if (extra) extra->cell = r;
}

LBS_Region* inner_of(LBS_Region* r) {
  return r->kind == KIND_CC ? lbs_as_cc(r)->inner_first : nullptr;
}

// Whether some inner component of m overlaps the box.
bool inner_meets(LBS_Region* m, const Box& b) {
  for (LBS_Region* at = inner_of(m); at; at = at->link)
    if (meet(box_of(at), b)) return true;
  return false;
}

// The hole takes over the inner components of `from` and the union box.
void absorb_hole(LBS_Context* ctx, LBS_Component* into, LBS_Component* from) {
  if (from->inner_first) {
    // The contents are told of their new enclosing hole before the lists are joined, and `from` is
    // emptied afterwards so that no component hangs on two lists.
    for (LBS_Region* at = from->inner_first; at; at = at->link)
      if (at->kind == KIND_CC) lbs_as_cc(at)->enclosing = into;
    lbs_cc_merge_lists(&into->inner_first, &into->inner_last, from->inner_first, from->inner_last);
    into->inner_count += from->inner_count;
    from->inner_first = from->inner_last = nullptr;
    from->inner_count = 0;
  }
  lbs_pa_unite_box(into, from);
  lbs_pa_set_size(into);
  // The stored runs describe the hole before it grew and would no longer agree with the united
  // box.
  lbs_pr_free_pixelruns(ctx, into);
}

LBS_Table* first_table(const LBS_Component* cc) {
  return static_cast<LBS_Table*>(cc->extra->tables);
}
LBS_Table* next_table(const LBS_Table* t) { return static_cast<LBS_Table*>(t->next); }

// A region that is missing from the array, or null, gives the index of the closing null. Callers
// detect that by looking at the entry.
size_t index_in(LBS_Region** inner, const LBS_Region* r) {
  size_t i = 0;
  while (inner[i] && inner[i] != r) ++i;
  return i;
}

// Steps 2 and 3: widening the box and placing every hole inside it.
int32_t place_holes(LBS_Context* ctx, LBS_Table* t, LBS_Region** inner) {
  // Half a smallest character, but at least one pixel, is how far a hole may cross a wall without
  // counting as part of the next slot.
  const int32_t tol = std::max<int32_t>(static_cast<int32_t>(ctx->min_char_size) / 2, 1);
  // On entry, scratch ties each table cell to its hole and the hole back to the cell. Further down
  // that tie is dissolved, and from then on scratch chains the holes of one record.
  LBS_Region* first_hole = t->first_child ? t->first_child->scratch : nullptr;
  LBS_Region* last_hole = t->last_child ? t->last_child->scratch : nullptr;
  if (!first_hole) return LBS_OK;
  size_t lo = index_in(inner, first_hole), hi = index_in(inner, last_hole);
  if (!inner[lo] || !inner[hi]) return LBS_OK;
  // The old rows are kept because the box grows during the walks. Comparing with the growing box
  // would let the walks run further than the original table.
  const uint16_t old_y0 = t->y0, old_y1 = t->y1;
  auto mostly_inside = [&](const LBS_Region* r) {
    const int32_t ix0 = std::max(r->x0, t->x0), ix1 = std::min(r->x1, t->x1);
    const int32_t iy0 = std::max(r->y0, t->y0), iy1 = std::min(r->y1, t->y1);
    if (ix0 > ix1 || iy0 > iy1) return false;
    const uint64_t common =
        static_cast<uint64_t>(ix1 - ix0 + 1) * static_cast<uint64_t>(iy1 - iy0 + 1);
    // The share is a whole percentage and must exceed 80, so 81 of 100 pixels pass and 80 do not.
    return common * 100 / area(r) > 80;
  };
  size_t forward_last = hi, backward_last = lo;
  // Walks on from the last linked hole. It relies on the array being in order of y1, since it
  // stops at the first hole that ends below the table. For that reason y1 of the table needs no
  // update here.
  for (size_t i = hi; inner[i] && inner[i]->y1 <= old_y1; ++i) {
    LBS_Region* r = inner[i];
    if (!mostly_inside(r)) continue;
    t->x0 = std::min(t->x0, r->x0);
    t->x1 = std::max(t->x1, r->x1);
    t->y0 = std::min(t->y0, r->y0);
    forward_last = i;
  }
  // The index is tested before it is decremented, so entry 0 is still visited although size_t
  // cannot go below zero.
  for (size_t i = lo + 1; i-- > 0 && inner[i]->y1 >= old_y0;) {
    LBS_Region* r = inner[i];
    if (!mostly_inside(r)) continue;
    lbs_pa_unite_box(t, r);
    backward_last = i;
  }
  lbs_pa_set_size(t);
  // Only the outer walls follow the widened box; the inner bounds keep their positions.
  t->col_bounds[0].pos = t->x0;
  t->col_bounds[t->col_count].pos = t->x1;
  t->row_bounds[0].pos = t->y0;
  t->row_bounds[t->row_count].pos = t->y1;

  int32_t row_search = t->row_count - 1, col_search = t->col_count - 1;
  int32_t previous_y1 = -1;
  const size_t from = std::max(forward_last, backward_last);
  const size_t to = std::min(forward_last, backward_last);
  // Runs from the highest index down, so y1 falls and, among holes with equal y1, x1 falls. The
  // row search can therefore continue where it stopped, and the column search restarts only when
  // y1 changes.
  for (size_t i = from + 1; i-- > to;) {
    LBS_Component* h = lbs_as_cc(inner[i]);
    if (!inside(h, t) || (h->cc_flags & kPlaced)) continue;
    // A hole tied to a cell of another table is left for that table to place.
    if ((h->cc_flags & kInTable) && h->scratch && h->scratch->parent != t) continue;
    h->cc_flags &= ~(kRect | kFits | kSingle | kPending);
    h->cc_flags |= kPlaced;
    if (!lbs_cc_ensure_extra(ctx, h)) return LBS_ERR_NO_MEMORY;
    while (row_search > 0 && t->row_bounds[row_search].pos > h->y1) --row_search;
    const LBS_TableBound& rb = t->row_bounds[row_search];
    // The search found the last row whose upper wall is not below the hole's bottom edge. The hole
    // counts as in that row only if it passes the wall by half its thickness plus tol, or starts
    // at or after it. With a wall at 100, half 2 and tol 5, a hole from 60 to 104 stays in the row
    // before, while one reaching 107 extends into this row.
    int32_t row1 =
        (h->y1 >= rb.pos + rb.half + tol || h->y0 >= rb.pos) ? row_search : row_search - 1;
    if (h->y1 != previous_y1) col_search = t->col_count - 1;
    previous_y1 = h->y1;
    while (col_search > 0 && t->col_bounds[col_search].pos > h->x1) --col_search;
    const LBS_TableBound& cb = t->col_bounds[col_search];
    int32_t col1 =
        (h->x1 >= cb.pos + cb.half + tol || h->x0 >= cb.pos) ? col_search : col_search - 1;
    row1 = std::max(row1, 0);
    col1 = std::max(col1, 0);
    int32_t col0 = col1;
    // Moves left until a wall, less its half thickness and the tolerance, lies before the hole's
    // left edge. With a wall at 100, half 2 and tol 5 the limit is 93: x0 = 94 stops here and x0 =
    // 93 takes in one more column.
    while (col0 > 0 && !(t->col_bounds[col0].pos - (t->col_bounds[col0].half + tol) < h->x0))
      --col0;
    int32_t row0 = row1;
    while (row0 > 0 && !(t->row_bounds[row0].pos - (t->row_bounds[row0].half + tol) < h->y0))
      --row0;
    LBS_TablePlacement placement{};
    placement.hole = h;
    placement.col0 = static_cast<uint16_t>(col0);
    placement.col1 = static_cast<uint16_t>(col1);
    placement.row0 = static_cast<uint16_t>(row0);
    placement.row1 = static_cast<uint16_t>(row1);
    placement.rectangular = rectangular(ctx, h);
    const LBS_TableBound& c0b = t->col_bounds[col0];
    const LBS_TableBound& c1b = t->col_bounds[col1 + 1];
    const LBS_TableBound& r0b = t->row_bounds[row0];
    const LBS_TableBound& r1b = t->row_bounds[row1 + 1];
    // Asks that the hole reaches close to all four walls of its span. With a wall at 100, half 2
    // and a tolerance of 3, a left edge up to 107 passes. A hole that overshoots the wall passes
    // as well, since only falling short is tested.
    placement.fits = h->x0 <= c0b.pos + c0b.half + t->col_tol + 2 &&
                     h->x1 >= c1b.pos - 2 - t->col_tol - c1b.half &&
                     h->y0 <= r0b.pos + r0b.half + t->row_tol + 2 &&
                     h->y1 >= r1b.pos - 2 - t->row_tol - r1b.half;
    placement.single_slot = col0 == col1 && row0 == row1;
    placement.rect_fits = placement.rectangular && placement.fits;
    if (placement.rectangular) h->cc_flags |= kRect;
    if (placement.fits) h->cc_flags |= kFits;
    if (placement.single_slot) h->cc_flags |= kSingle;
    // The cell region has served its purpose: it leaves the table's child list and its node goes
    // back to the pool. Scratch must be cleared here because it becomes the link between holes.
    if (LBS_Region* cell = h->scratch) {
      if (cell->prev)
        cell->prev->next = cell->next;
      else
        t->first_child = cell->next;
      if (cell->next)
        cell->next->prev = cell->prev;
      else
        t->last_child = cell->prev;
      --t->child_count;
      lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_group), cell);
      h->scratch = nullptr;
    }
    // Linked holes that fill one slot make their records at once. Wider holes and holes without a
    // cell wait, so that they meet records that already exist.
    if (placement.single_slot && (h->cc_flags & kInTable)) {
      const int32_t code = lbs_tc_set_cell(ctx, t, h, &placement);
      if (code != LBS_OK) return code;
      continue;
    }
    void* node = lbs_mem_alloc(ctx, sizeof(LBS_TablePlacement));
    if (!node) return LBS_ERR_NO_MEMORY;
    auto* entry = static_cast<LBS_TablePlacement*>(node);
    *entry = placement;
    LBS_PlacementList* list = (h->cc_flags & kInTable) ? &t->pending_linked : &t->pending_other;
    entry->prev = nullptr;
    // Entries are pushed at the front while the holes are visited backwards, which leaves the list
    // in the order of the array.
    entry->next = list->head;
    if (list->head)
      list->head->prev = entry;
    else
      list->tail = entry;
    list->head = entry;
    h->cc_flags |= kPending;
  }
  return LBS_OK;
}

// The holes of a record, the representative first.
template <typename Visit>
void for_each_hole(LBS_TableCell* r, Visit visit) {
  if (r->representative) visit(lbs_as_cc(r->representative));
  for (LBS_Region* h = r->first_hole; h; h = h->scratch)
    if (h != r->representative) visit(lbs_as_cc(h));
}

bool clean_ok_neighbours(LBS_Table* t, LBS_TableCell* r, LBS_Component* h, const Box& span) {
  // A hole within the walls of its own span cannot disturb a neighbour. Otherwise one slot on each
  // side is looked up, left and right in the first row, above and below in the first column. The
  // answer is false if a hole of the record found there meets this one.
  if (h->x0 >= span.x0 && h->x1 <= span.x1 && h->y0 >= span.y0 && h->y1 <= span.y1) return true;
  struct At {
    int32_t col, row;
  };
  // The coordinates are signed, so that stepping off the grid at column or row 0 gives -1 and is
  // skipped.
  for (const At& at : {At{r->col0 - 1, r->row0}, At{r->col1 + 1, r->row0}, At{r->col0, r->row0 - 1},
                       At{r->col0, r->row1 + 1}}) {
    if (at.col < 0 || at.row < 0 || at.col >= t->col_count || at.row >= t->row_count) continue;
    LBS_TableCell* n = covering(t, static_cast<uint32_t>(at.col), static_cast<uint32_t>(at.row), r);
    if (!n) continue;
    bool hit = false;
    for_each_hole(n, [&](LBS_Component* other) { hit = hit || meet(box_of(other), box_of(h)); });
    if (hit) return false;
  }
  return true;
}

// The largest hole of a cell record becomes its interior and takes in the
// contents of the others.
void settle_interior(LBS_Context* ctx, LBS_TableCell* r) {
  LBS_Component* big = nullptr;
  // On equal areas the hole that comes first in the chain wins. The absorbed holes stay in the
  // chain; only their contents move.
  for (LBS_Region* h = r->first_hole; h; h = h->scratch)
    if (!big || area(h) > area(big)) big = lbs_as_cc(h);
  if (!big) return;
  big->region_class = CLASS_CELL_INTERIOR;
  for (LBS_Region* h = r->first_hole; h; h = h->scratch)
    if (h != big) absorb_hole(ctx, big, lbs_as_cc(h));
}

// Step 7 for one cell record.
void clean_cell(LBS_Context* ctx, LBS_Component* cc, LBS_Region** inner, LBS_Table* t,
                LBS_TableCell* r) {
  const uint32_t s = 3 * ctx->min_char_size / 2;
  const Box span = span_box(t, r);
  bool refused = false;
  // One hole is enough to refuse cleaning for the whole cell: contents of an unplaced component
  // cross it, it is already a fitting rectangle that needs no cleaning, or it runs into a
  // neighbour's hole.
  for_each_hole(r, [&](LBS_Component* h) {
    if ((h->cc_flags & kCrossed) || ((h->cc_flags & kRect) && (h->cc_flags & kFits)) ||
        !clean_ok_neighbours(t, r, h, span))
      refused = true;
  });
  bool marked = false;
  if (!refused) {
    LBS_Component* pick = nullptr;
    uint32_t fitting = 0;
    uint64_t largest = 0;
    for_each_hole(r, [&](LBS_Component* h) {
      largest = std::max(largest, area(h));
      if (h->cc_flags & kFits) ++fitting;
    });
    // First choice is a hole that is the only fitting one, is also the largest, is not rectangular
    // and measures at least one and a half smallest characters each way. The other holes are not
    // absorbed in this case.
    for_each_hole(r, [&](LBS_Component* h) {
      if (!pick && (h->cc_flags & kFits) && !(h->cc_flags & kRect) && h->width >= s &&
          h->height >= s && area(h) == largest && fitting == 1)
        pick = h;
    });
    if (pick) {
      r->representative = pick;
      marked = true;
    } else {
      // Second choice is to treat the holes as fragments of one slot. They must each lie in a
      // single slot and together cover about half of their united box. That box must be large
      // enough and be enclosed by the component's own pixels.
      bool all_single = true;
      // Starts inside out, so that the first hole sets all four sides.
      Box u{65535, 65535, 0, 0};
      uint64_t sum = 0;
      LBS_Component* big = nullptr;
      for_each_hole(r, [&](LBS_Component* h) {
        all_single = all_single && (h->cc_flags & kSingle);
        u = {std::min<int32_t>(u.x0, h->x0), std::min<int32_t>(u.y0, h->y0),
             std::max<int32_t>(u.x1, h->x1), std::max<int32_t>(u.y1, h->y1)};
        sum += area(h);
        if (!big || area(h) > area(big)) big = h;
      });
      const uint64_t half_union =
          static_cast<uint64_t>(u.x1 - u.x0) * static_cast<uint64_t>(u.y1 - u.y0) / 2;
      bool ok = all_single && big && sum >= half_union &&
                static_cast<uint32_t>(u.x1 - u.x0 + 1) >= s &&
                static_cast<uint32_t>(u.y1 - u.y0 + 1) >= s;
      if (ok) {
        const uint16_t ub[4] = {static_cast<uint16_t>(u.x0), static_cast<uint16_t>(u.y0),
                                static_cast<uint16_t>(u.x1), static_cast<uint16_t>(u.y1)};
        ok = !lbs_tc_box_not_enclosed(ctx->min_char_size, ub, cc->y0, cc->y1, cc->row_runs, 0);
      }
      // The crossing mark on the record says only that boxes met. Here the contents of each
      // unplaced component are compared with the united box, which can be larger than the single
      // holes tested before.
      if (ok && (r->flags & CELL_CROSSED)) {
        for (size_t i = 0; ok && inner[i]; ++i) {
          LBS_Region* m = inner[i];
          if ((lbs_as_cc(m)->cc_flags & kPlaced) || !inner_of(m)) continue;
          if (meet(box_of(m), u) && inner_meets(m, u)) ok = false;
        }
      }
      if (ok) {
        for_each_hole(r, [&](LBS_Component* h) {
          if (h != big) absorb_hole(ctx, big, h);
        });
        r->representative = big;
        marked = true;
      }
    }
  }
  if (marked) {
    r->flags |= CELL_CLEAN_WALLS;
    r->representative->region_class = CLASS_CELL_INTERIOR;
    return;
  }
  // Without cleaning, a hole that already represents the cell becomes its interior unchanged. Only
  // cells without one fall back on gathering everything into the largest hole.
  if (r->representative && (r->flags & CELL_REPRESENTED)) {
    r->representative->region_class = CLASS_CELL_INTERIOR;
    return;
  }
  settle_interior(ctx, r);
}

bool fits_not_rect(const LBS_Region* h) {
  return h && (lbs_as_cc(const_cast<LBS_Region*>(h))->cc_flags & kFits) &&
         !(lbs_as_cc(const_cast<LBS_Region*>(h))->cc_flags & kRect);
}
bool fits(const LBS_Region* h) {
  return h && (lbs_as_cc(const_cast<LBS_Region*>(h))->cc_flags & kFits);
}

// Step 8: cells claimed by two tables, then the walls of the marked cells.
int32_t settle_and_split(LBS_Context* ctx, LBS_Table* t) {
  const uint32_t big = 5 * ctx->min_char_size / 2;
  // Compares with later tables only. The caller goes through the tables in list order, so each
  // pair is settled once, and before the walls of either table are cut.
  for (auto* b = static_cast<LBS_Table*>(t->next); b; b = static_cast<LBS_Table*>(b->next)) {
    if (!lbs_pa_boxes_overlap(t, b)) continue;
    for (LBS_TableCell* ra = t->cells_head; ra; ra = ra->next) {
      if (!(ra->flags & CELL_CLEAN_WALLS)) continue;
      const Box sa = span_box(t, ra);
      for (LBS_TableCell* rb = b->cells_head; rb; rb = rb->next) {
        if (!(rb->flags & CELL_CLEAN_WALLS) || !meet(sa, span_box(b, rb))) continue;
        // The claim goes to the cell whose representative fits its walls without being
        // rectangular, provided the other's does not fit. In the remaining cases both lose the
        // mark, so that the same walls are not cut for two cells.
        if (fits_not_rect(ra->representative) && !fits(rb->representative)) {
          rb->flags &= ~CELL_CLEAN_WALLS;
        } else if (fits_not_rect(rb->representative) && !fits(ra->representative)) {
          ra->flags &= ~CELL_CLEAN_WALLS;
        } else {
          ra->flags &= ~CELL_CLEAN_WALLS;
          rb->flags &= ~CELL_CLEAN_WALLS;
        }
      }
    }
  }
  for (LBS_TableCell* r = t->cells_head; r; r = r->next) {
    if (!(r->flags & CELL_CLEAN_WALLS) || !r->representative) continue;
    LBS_Component* rep = lbs_as_cc(r->representative);
    const int32_t code = lbs_ccs_split_text_from_walls(ctx, rep);
    if (code != LBS_OK) return code;
    rep->cc_flags |= kWallsCleaned;
    // The split can put wall pieces among the representative's contents. Those that meet another
    // sizeable hole of the same cell with contents of its own are ignored, so they do not mix with
    // what that hole holds.
    for (LBS_Region* piece = rep->inner_first; piece; piece = piece->link) {
      if (piece->kind != KIND_CC || !(lbs_as_cc(piece)->cc_flags & kWallPiece)) continue;
      for (LBS_Region* h = r->first_hole; h; h = h->scratch) {
        if (h == rep || !lbs_as_cc(h)->inner_first || (h->width < big && h->height < big)) continue;
        if (meet(box_of(piece), box_of(h))) piece->region_class = CLASS_IGNORED;
      }
    }
  }
  // Other steps use scratch for their own links, so the chains are taken apart here. From now on a
  // record reaches only its first hole.
  for (LBS_TableCell* r = t->cells_head; r; r = r->next)
    for (LBS_Region* h = r->first_hole; h;) {
      LBS_Region* following = h->scratch;
      h->scratch = nullptr;
      h = following;
    }
  return LBS_OK;
}

}  // namespace

int32_t lbs_tc_set_cell(LBS_Context* ctx, LBS_Table* table, LBS_Component* hole,
                        const LBS_TablePlacement* placement) {
  const LBS_TablePlacement& p = *placement;
  // One record found in the wanted span is enough to start with; the loop further down gathers the
  // others.
  LBS_TableCell* c = find_in_span(table, p.col0, p.row0, p.col1, p.row1, nullptr);
  if (!c) {
    void* node = lbs_mem_alloc(ctx, sizeof(LBS_TableCell));
    if (!node) return LBS_ERR_NO_MEMORY;
    std::memset(node, 0, sizeof(LBS_TableCell));
    auto* r = static_cast<LBS_TableCell*>(node);
    r->next = table->cells_head;
    if (table->cells_head)
      table->cells_head->prev = r;
    else
      table->cells_tail = r;
    table->cells_head = r;
    r->first_hole = r->last_hole = hole;
    r->hole_count = 1;
    r->col0 = p.col0;
    r->row0 = p.row0;
    r->col1 = p.col1;
    r->row1 = p.row1;
    hole->scratch = nullptr;
    point_at(hole, r);
    // A hole in a single slot represents its cell only if it is a fitting rectangle. A hole across
    // several slots does so at once, because its extent is what defines the merged cell.
    if (p.single_slot) {
      if (p.rect_fits) {
        r->representative = hole;
        r->flags |= CELL_REPRESENTED;
      }
      // The short form of cover_span for one slot, which is its own anchor.
      LBS_TableSlot* anchor = slot(table, p.col1, p.row1);
      anchor->anchored = r;
      anchor->cover = anchor;
    } else {
      r->representative = hole;
      r->flags |= CELL_REPRESENTED;
      cover_span(table, r, true);
    }
    return LBS_OK;
  }
  // With a second hole in the cell, no single one stands for it any more, so the representative is
  // dropped until the cell is cleaned.
  hole->scratch = c->first_hole;
  c->first_hole = hole;
  if (!c->last_hole) c->last_hole = hole;
  point_at(hole, c);
  c->representative = nullptr;
  c->flags &= ~CELL_REPRESENTED;
  ++c->hole_count;
  // Must come before the span grows, because the anchor is found from the old lower right corner.
  cover_span(table, c, false);
  widen(c, p.col0, p.row0, p.col1, p.row1);
  // Repeated because each widening can reach further records. A span of columns 0..1 in row 0 that
  // swallows one at columns 1..2 and rows 0..1 becomes 0..2 by 0..1, and now also covers column 0
  // of row 1.
  while (LBS_TableCell* d = find_in_span(table, c->col0, c->row0, c->col1, c->row1, c)) {
    c->last_hole->scratch = d->first_hole;
    c->last_hole = d->last_hole;
    // The holes have to be turned to the surviving record before d is freed, or their extra
    // records would point at released memory.
    for (LBS_Region* h = d->first_hole; h; h = h->scratch) point_at(h, c);
    c->hole_count += d->hole_count;
    cover_span(table, d, false);
    widen(c, d->col0, d->row0, d->col1, d->row1);
    unlink_record(table, d);
    lbs_mem_free(ctx, d, sizeof(LBS_TableCell));
  }
  cover_span(table, c, true);
  return LBS_OK;
}

int32_t lbs_tc_create_cells_second_pass(LBS_Context* ctx, LBS_Table* table,
                                        LBS_PlacementList* pending) {
  while (LBS_TablePlacement* entry = pending->head) {
    // The entry leaves the list before it is used and is freed whether or not the record could be
    // made. After a failure the list holds just the entries not yet tried.
    pending->head = entry->next;
    if (!pending->head) pending->tail = nullptr;
    entry->hole->cc_flags &= ~kPending;
    const int32_t code = lbs_tc_set_cell(ctx, table, entry->hole, entry);
    lbs_mem_free(ctx, entry, sizeof(LBS_TablePlacement));
    if (code != LBS_OK) return code;
  }
  return LBS_OK;
}

int32_t lbs_tc_complete_tables(LBS_Context* ctx, LBS_Component* cc, LBS_Region** inner,
                               uint32_t* count) {
  for (LBS_Table* t = first_table(cc); t; t = next_table(t)) {
    // Adds to the caller's count without resetting it.
    ++*count;
    const uint64_t slots = static_cast<uint64_t>(t->col_count) * t->row_count;
    t->grid = static_cast<LBS_TableSlot*>(lbs_mem_alloc(ctx, slots * sizeof(LBS_TableSlot)));
    if (!t->grid) return LBS_ERR_NO_MEMORY;
    std::memset(t->grid, 0, slots * sizeof(LBS_TableSlot));
    t->pending_linked = t->pending_other = {};
    int32_t code = place_holes(ctx, t, inner);
    // Linked holes that span several slots go in directly after the single ones of the same table.
    // Holes without a cell follow in a separate loop, so they join records which the linked holes
    // have formed.
    if (code == LBS_OK) code = lbs_tc_create_cells_second_pass(ctx, t, &t->pending_linked);
    if (code != LBS_OK) return code;
  }
  for (LBS_Table* t = first_table(cc); t; t = next_table(t)) {
    const int32_t code = lbs_tc_create_cells_second_pass(ctx, t, &t->pending_other);
    if (code != LBS_OK) return code;
  }
  if (ctx->option_flags & OPT_PARAGRAPH_FORM) {
    // No wall cleaning in this form, but every cell still gets an interior,
    // so that its contents are analysed as a level (its ground holds the
    // cell's text) instead of being dropped with the placed holes.
    for (LBS_Table* t = first_table(cc); t; t = next_table(t))
      for (LBS_TableCell* r = t->cells_head; r; r = r->next)
        if (!(r->flags & CELL_SKIP)) settle_interior(ctx, r);
    return LBS_OK;
  }
  // Crossing can be judged only now, when each table has placed its holes: a component without
  // kPlaced belongs to none of them. The record is marked when the boxes meet, a hole only when
  // contents of the component reach into it.
  for (LBS_Table* t = first_table(cc); t; t = next_table(t)) {
    const Box tb = box_of(t);
    for (size_t i = 0; inner[i]; ++i) {
      LBS_Component* m = lbs_as_cc(inner[i]);
      if ((m->cc_flags & kPlaced) || !m->inner_first || !meet(box_of(m), tb)) continue;
      for (LBS_TableCell* r = t->cells_head; r; r = r->next) {
        if (!meet(span_box(t, r), box_of(m))) continue;
        r->flags |= CELL_CROSSED;
        for (LBS_Region* h = r->first_hole; h; h = h->scratch)
          if (meet(box_of(h), box_of(m)) && inner_meets(m, box_of(h)))
            lbs_as_cc(h)->cc_flags |= kCrossed;
      }
    }
    for (LBS_TableCell* r = t->cells_head; r; r = r->next)
      if (!(r->flags & CELL_SKIP)) clean_cell(ctx, cc, inner, t, r);
  }
  // A separate loop, because settling compares the clean-walls marks of two tables and needs
  // clean_cell to have finished for both.
  for (LBS_Table* t = first_table(cc); t; t = next_table(t)) {
    const int32_t code = settle_and_split(ctx, t);
    if (code != LBS_OK) return code;
  }
  return LBS_OK;
}

int32_t lbs_tc_is_frame(LBS_Context* ctx, LBS_Component* cc, LBS_Region** inner, uint32_t* flag) {
  *flag = 0;
  const uint32_t t = ctx->min_char_size;
  const uint32_t s = 3 * t / 2;
  if (cc->height < s || cc->width < s || !inner || !inner[0]) return LBS_OK;
  LBS_Component* h = nullptr;
  for (size_t i = 0; inner[i]; ++i) {
    LBS_Component* c = lbs_as_cc(inner[i]);
    if (!h || (area(c) > area(h) && !(c->cc_flags & kPlaced))) h = c;
  }
  // A hole already placed belongs to a table cell and cannot also be the inside of a frame.
  if ((h->cc_flags & kPlaced) || h->width < s || h->height < s) return LBS_OK;
  // The widths of the border on the four sides. Unsigned subtraction turns a hole that sticks out
  // into a huge margin, which sorts to the end.
  uint32_t margins[4] = {
      static_cast<uint32_t>(h->y0 - cc->y0), static_cast<uint32_t>(cc->y1 - h->y1),
      static_cast<uint32_t>(h->x0 - cc->x0), static_cast<uint32_t>(cc->x1 - h->x1)};
  std::sort(margins, margins + 4);
  // After sorting, the third value decides, so one side may be wide. With t = 10, borders of 4, 5,
  // 18 and 60 pass, while 4, 5, 25 and 60 fail. A zero means the hole touches the edge of the
  // component's box.
  if (margins[0] == 0 || margins[2] > 2 * t) return LBS_OK;
  if (!lbs_cc_ensure_extra(ctx, cc)) return LBS_ERR_NO_MEMORY;
  if (!rectangular(ctx, cc) && !three_sided(ctx, cc)) return LBS_OK;
  if (!lbs_cc_ensure_extra(ctx, h)) return LBS_ERR_NO_MEMORY;
  if (lbs_ec_straight_edge_count(ctx, h) < 2) return LBS_OK;
  // The component must fill its box up to a shortfall of width plus height: for 200 by 100,
  // area_total has to be at least 19700 of 20000. Only then is a ragged inside freed of its walls.
  if (static_cast<uint64_t>(cc->area_total) + cc->width + cc->height >=
          static_cast<uint64_t>(cc->width) * cc->height &&
      !rectangular(ctx, h)) {
    const int32_t code = lbs_ccs_split_text_from_walls(ctx, h);
    if (code != LBS_OK) return code;
    // Wall pieces that overlap a table of this component are set to be ignored, as the table
    // accounts for that area itself.
    for (auto* table = static_cast<LBS_Table*>(cc->extra->tables); table;
         table = static_cast<LBS_Table*>(table->next)) {
      if (!lbs_pa_boxes_overlap(table, h)) continue;
      for (LBS_Region* piece = h->inner_first; piece; piece = piece->link)
        if (piece->kind == KIND_CC && (lbs_as_cc(piece)->cc_flags & kWallPiece) &&
            lbs_pa_boxes_overlap(piece, table))
          piece->region_class = CLASS_IGNORED;
    }
    // Likewise for split pieces that reach into another hole with contents of its own.
    for (size_t i = 0; inner[i]; ++i) {
      LBS_Region* x = inner[i];
      if (x == h || !inner_of(x) || !lbs_pa_boxes_overlap(x, h)) continue;
      for (LBS_Region* piece = h->inner_first; piece; piece = piece->link)
        if (piece->kind == KIND_CC && (lbs_as_cc(piece)->cc_flags & kSplitPiece) &&
            lbs_pa_boxes_overlap(piece, x))
          piece->region_class = CLASS_IGNORED;
    }
  }
  // Marks the hole as taken, so that later steps which look for unplaced holes pass it over.
  h->cc_flags |= kPlaced;
  h->region_class = CLASS_CELL_INTERIOR;
  *flag = 1;
  return LBS_OK;
}

void lbs_tc_add_props(LBS_Context* ctx, LBS_Component* cc, LBS_Table* table) {
  const uint32_t t = ctx->min_char_size;
  uint32_t props = TABLE_PROP_TABLE;
  const uint16_t box[4] = {table->x0, table->y0, table->x1, table->y1};
  // A sixteenth of the longer side is allowed as margin: 50 pixels for a table of 800 by 300.
  const uint32_t margin = std::max<uint32_t>(table->width, table->height) / 16;
  if (!lbs_tc_box_not_enclosed(t, box, cc->y0, cc->y1, cc->row_runs, margin))
    props |= TABLE_PROP_ENCLOSED;
  bool picture = false;
  // Looks through the grounds analysed inside the component. A structured region counts at
  // whatever size, a picture only if one side exceeds two smallest characters. Without an extra
  // record there is nothing to search and the table counts as free of pictures.
  if (cc->extra) {
    for (LBS_Region* g = cc->extra->inner_grounds.head; g && !picture; g = g->next) {
      if (g->kind != KIND_CC || !lbs_as_cc(g)->extra || !lbs_as_cc(g)->extra->ground) continue;
      const LBS_Ground* ground = lbs_as_cc(g)->extra->ground;
      for (const LBS_RegionList* list : {&ground->nontext_ccs, &ground->nontext_rgns})
        for (const LBS_Region* r = list->head; r && !picture; r = r->next)
          picture = r->region_class == CLASS_STRUCTURED ||
                    (r->region_class == CLASS_PICTURE && (r->width > 2 * t || r->height > 2 * t));
    }
  }
  if (!picture) props |= TABLE_PROP_NO_PICTURE;
  // Regular means that no cell record spans more than one slot. A table without records keeps the
  // initial true.
  bool regular = true;
  for (const LBS_TableCell* r = table->cells_head; r; r = r->next)
    regular = regular && r->col0 == r->col1 && r->row0 == r->row1;
  if (regular) props |= TABLE_PROP_REGULAR;
  // Replaces the earlier value as a whole, so bits set before this call are lost.
  table->props = props;
}
