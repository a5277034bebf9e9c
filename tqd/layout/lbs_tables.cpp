// Table detection: the straight-edged holes of a large component that sit
// next to each other with small regular gaps are joined into tables, tables
// that overlap are merged, and only tables passing the geometric tests are
// kept, with the column and row boundaries of their grid.
#include "tqd/layout/lbs_tables.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_edges.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_table_grid.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Set on both holes by lbs_tc_join_cells and cleared again when their table is removed.
constexpr uint32_t kInTable = 0x10;
constexpr uint32_t kPlaced = 0x20;
// rect_flags caches the rectangle test of a hole: the first bit says the test has run, the second
// holds its answer, so the core routine runs once per hole.
constexpr uint16_t kRectTested = 0x1, kRectangular = 0x2;

// During the search a hole and its cell point at each other through scratch. Once a hole hangs on
// an LBS_TableCell record, the same field links it to the next hole of that record, so cell_of no
// longer applies to it.
LBS_Component* hole_of(LBS_Region* cell) { return lbs_as_cc(cell->scratch); }
LBS_Region* cell_of(LBS_Region* hole) { return hole->scratch; }
// Null both for a hole without a cell and for a cell not yet inserted, whose parent is still zero
// from new_cell_group.
LBS_Table* table_of(LBS_Region* hole) {
  LBS_Region* cell = cell_of(hole);
  return cell ? static_cast<LBS_Table*>(cell->parent) : nullptr;
}

// Box corners are inclusive, hence the + 1: x 10..19 is 10 wide.
uint32_t box_area(const LBS_Region* r) {
  return static_cast<uint32_t>(r->x1 - r->x0 + 1) * static_cast<uint32_t>(r->y1 - r->y0 + 1);
}

// Thin and at least ten times as long as it is thick. With s = 15, a hole 4 high and 40 wide is a
// sliver, one 39 wide is not.
bool sliver(const LBS_Region* h, uint32_t s) {
  return (h->height <= s && 10u * h->height <= h->width) ||
         (h->width <= s && h->height >= 10u * h->width);
}

// The (y1, x1, x0, y0) order of the holes of two cells.
bool key_less(const LBS_Region* a, const LBS_Region* b) {
  if (a->y1 != b->y1) return a->y1 < b->y1;
  if (a->x1 != b->x1) return a->x1 < b->x1;
  if (a->x0 != b->x0) return a->x0 < b->x0;
  return a->y0 < b->y0;
}

LBS_Table* first_table(const LBS_CcExtra* extra) { return static_cast<LBS_Table*>(extra->tables); }
LBS_Table* next_table(const LBS_Table* t) { return static_cast<LBS_Table*>(t->next); }

void unite_table(LBS_Table* t, const LBS_Region* r) {
  lbs_pa_unite_box(t, r);
  lbs_pa_set_size(t);
}

// A null `after` inserts at the front. Only the links are changed here; the caller updates the
// box, child_count and sq_sum_across of the table.
void insert_cell_after(LBS_Table* t, LBS_Region* after, LBS_Region* cell) {
  cell->parent = t;
  cell->prev = after;
  cell->next = after ? after->next : t->first_child;
  if (cell->next)
    cell->next->prev = cell;
  else
    t->last_child = cell;
  if (after)
    after->next = cell;
  else
    t->first_child = cell;
}

// Bin 0 stands for gap -100 and bin 100 for gap 0. Gaps beyond 100 either way are dropped, which
// keeps the index in range.
void count_gap(LBS_GapHistogram* hist, int32_t gap) {
  if (std::abs(gap) < 101) ++hist->bins[gap + 100];
}

// `record` holds the two ends of the measured side as x, y, x, y. `length` runs along the side and
// `across` is its drift at right angles to that.
bool side_straight(LBS_Context* ctx, LBS_Component* cc, uint16_t measured, uint16_t found,
                   uint16_t* record, LBS_EdgeCore core, bool vertical_side) {
  if (!cc->extra) return false;
  if (!lbs_ec_side_found(ctx, cc, measured, found, record, core)) return false;
  const int32_t length = vertical_side ? record[3] - record[1] : record[2] - record[0];
  const int32_t across = vertical_side ? record[0] - record[2] : record[3] - record[1];
  if (length == 0) return false;
  // On a short side one pixel of drift already looks steep: 1 over 10 gives 1000 and would fail
  // the slope test below, so a single pixel is accepted here.
  if (length < 15 && across >= -1 && across <= 1) return true;
  // Slope in ten-thousandths. Over a length of 200, a drift of 13 gives 650 and passes, while 14
  // gives 700 and fails.
  const auto slope = static_cast<int16_t>(across * 10000 / length);
  return std::abs(static_cast<int32_t>(slope)) < 699;
}

}  // namespace

// The four side tests differ in record, core routine and direction. The record argument is
// evaluated before side_straight can test extra, so the null check is needed here too.
int32_t lbs_tc_left_edge_straight(LBS_Context* ctx, LBS_Component* cc) {
  return side_straight(ctx, cc, EDGE_LEFT_MEASURED, EDGE_LEFT_FOUND,
                       cc->extra ? cc->extra->edge_left : nullptr,
                       lbs_ec_left_edge_straightness_core, true);
}
int32_t lbs_tc_right_edge_straight(LBS_Context* ctx, LBS_Component* cc) {
  return side_straight(ctx, cc, EDGE_RIGHT_MEASURED, EDGE_RIGHT_FOUND,
                       cc->extra ? cc->extra->edge_right : nullptr,
                       lbs_ec_right_edge_straightness_core, true);
}
int32_t lbs_tc_top_edge_straight(LBS_Context* ctx, LBS_Component* cc) {
  return side_straight(ctx, cc, EDGE_TOP_MEASURED, EDGE_TOP_FOUND,
                       cc->extra ? cc->extra->edge_top : nullptr,
                       lbs_ec_top_edge_straightness_core, false);
}
int32_t lbs_tc_bottom_edge_straight(LBS_Context* ctx, LBS_Component* cc) {
  return side_straight(ctx, cc, EDGE_BOTTOM_MEASURED, EDGE_BOTTOM_FOUND,
                       cc->extra ? cc->extra->edge_bottom : nullptr,
                       lbs_ec_bottom_edge_straightness_core, false);
}

namespace {

// Gives the hole a cell unless it has one, so repeated calls are harmless. It relies on scratch
// being null for a hole without a cell; a leftover pointer would be taken for a cell.
bool new_cell_group(LBS_Context* ctx, LBS_Component* hole) {
  if (cell_of(hole)) return true;
  void* node = lbs_mem_node_get(ctx, reinterpret_cast<void**>(&ctx->fl_group), sizeof(LBS_Group));
  if (!node) return false;
  // Nodes come from a free list that lbs_tc_remove_free_table_from_list refills, so old links must
  // be wiped. A zero parent is what makes table_of return null until the cell is inserted.
  std::memset(node, 0, sizeof(LBS_Group));
  auto* cell = static_cast<LBS_Group*>(node);
  cell->kind = KIND_GROUP;
  cell->region_class = hole->region_class;
  cell->x0 = hole->x0;
  cell->y0 = hole->y0;
  cell->x1 = hole->x1;
  cell->y1 = hole->y1;
  lbs_pa_set_size(cell);
  cell->flags = ctx->default_region_flags;
  cell->scratch = hole;
  hole->scratch = cell;
  return true;
}

// The new table has the box of `like` but no cells and is on no list yet; the caller inserts the
// cells, sets the sums and appends it.
LBS_Table* new_table(LBS_Context* ctx, const LBS_Region* like) {
  void* node = lbs_mem_alloc(ctx, sizeof(LBS_Table));
  if (!node) return nullptr;
  std::memset(node, 0, sizeof(LBS_Table));
  auto* t = static_cast<LBS_Table*>(node);
  t->kind = KIND_TABLE;
  t->region_class = like->region_class;
  t->flags = ctx->default_region_flags;
  t->x0 = like->x0;
  t->y0 = like->y0;
  t->x1 = like->x1;
  t->y1 = like->y1;
  lbs_pa_set_size(t);
  return t;
}

void append_table(LBS_CcExtra* list, LBS_Table* t) {
  auto* tail = static_cast<LBS_Table*>(list->tables_last);
  t->next = nullptr;
  t->prev = tail;
  if (tail)
    tail->next = t;
  else
    list->tables = t;
  list->tables_last = t;
}

void unlink_table(LBS_CcExtra* list, LBS_Table* t) {
  if (t->prev)
    t->prev->next = t->next;
  else
    list->tables = t->next;
  if (t->next)
    t->next->prev = t->prev;
  else
    list->tables_last = t->prev;
  // The links are cleared, so a loop that removes tables has to fetch the next one beforehand, as
  // find_tables does.
  t->next = t->prev = nullptr;
}

// Links H with its earlier neighbours and builds the tables.
int32_t search_one(LBS_Context* ctx, LBS_CcExtra* extra, LBS_Region** holes, size_t index) {
  // Lengths scale with the smallest character size t: search radius d and minimum side s. For t =
  // 10 they are 60 and 15; for t = 20 the radius is capped at 99, so d + 1 stays within the range
  // of the gap histograms.
  const int32_t t = static_cast<int32_t>(ctx->min_char_size);
  const int32_t d = std::min(6 * t, 99);
  const uint32_t s = static_cast<uint32_t>(3 * t / 2);
  LBS_Component* h = lbs_as_cc(holes[index]);
  // d + 1 means no neighbour yet, being one more than the search radius.
  h->nbr_dist_left = h->nbr_dist_right = h->nbr_dist_below = static_cast<int16_t>(d + 1);
  if (!lbs_cc_ensure_extra(ctx, h)) return LBS_ERR_NO_MEMORY;
  const uint32_t area = static_cast<uint32_t>(h->width) * h->height;
  // Such a hole starts no search of its own: it is a sliver, small in both directions, has fewer
  // than two straight edges, or has an area_total above 90 percent of its box with a pixel_count
  // of at most 9 percent.
  if (sliver(h, s) || (h->width < s && h->height < s) || lbs_ec_straight_edge_count(ctx, h) < 2 ||
      (area && h->area_total * 100 / area > 90 && h->pixel_count * 100 / area <= 9))
    return LBS_OK;
  const bool h_left = lbs_tc_left_edge_straight(ctx, h);
  const bool h_right = lbs_tc_right_edge_straight(ctx, h);
  const bool h_top = lbs_tc_top_edge_straight(ctx, h);
  // Lower limit for a gap. Negative gaps are overlaps, tolerated below a quarter of the shorter
  // side: a hole of 40 by 80 gives -10, so a gap of -9 can pass and -10 cannot.
  int32_t m = std::max(-(std::min<int32_t>(h->width, h->height) / 4), -100);
  int32_t best = d + 1, best_ov = 0;
  LBS_Region* above = nullptr;
  // Walks back over the earlier holes. A pair is therefore examined once, from its later hole, and
  // both directions of the link are settled in that visit.
  for (size_t j = index; j-- > 0;) {
    LBS_Component* p = lbs_as_cc(holes[j]);
    // Stopping here needs the holes sorted by ascending y1: every hole further back then ends at
    // least as high up and is too far away as well.
    if (h->y0 - p->y1 > d) break;
    if (h->x0 - p->x1 > d || p->x0 - h->x1 > d || sliver(p, s) || !p->extra ||
        lbs_ec_straight_edge_count(ctx, p) < 2)
      continue;
    m = std::max(m, -(std::min<int32_t>(p->width, p->height) / 4));
    const bool rows_meet = h->y0 <= p->y1 && p->y0 <= h->y1;
    // Side-by-side neighbours must share rows. `ov` counts the shared rows, and the two gaps are
    // measured for p on the left and for p on the right of h.
    if (h->height >= s && p->height >= s && rows_meet) {
      const int32_t ov = std::min(h->y1, p->y1) - std::max(h->y0, p->y0) + 1;
      const int32_t g_left = h->x0 - p->x1;
      const int32_t g_right = p->x0 - h->x1;
      if (g_left > m && (h_left || lbs_tc_right_edge_straight(ctx, p))) {
        // A candidate may be up to t further away than the current neighbour, but its gap minus
        // overlap must be smaller. With t = 10, gap 12 and overlap 30 replace gap 8 and overlap
        // 20, as 12 < 18 and 20 + 12 < 8 + 30.
        if (g_left < h->nbr_dist_left + t && h->nbr_dist2_left + g_left < h->nbr_dist_left + ov) {
          h->nbr_left = p;
          h->nbr_dist_left = static_cast<int16_t>(g_left);
          h->nbr_dist2_left = static_cast<int16_t>(ov);
        }
        // The same rule from p's side. Here the join follows at once, and it stays in force even
        // if a later hole replaces h as p's neighbour.
        if (g_left < t + p->nbr_dist_right &&
            g_left + p->nbr_dist2_right < p->nbr_dist_right + ov) {
          p->nbr_right = h;
          p->nbr_dist_right = static_cast<int16_t>(g_left);
          p->nbr_dist2_right = static_cast<int16_t>(ov);
          const int32_t code = lbs_tc_join_cells(ctx, extra, h, p);
          if (code != LBS_OK) return code;
          // The table is looked up after the join, because joining two tables frees the one p
          // belonged to.
          count_gap(&table_of(p)->hgap_hist, g_left);
        }
      } else if (g_right > m && (h_right || lbs_tc_left_edge_straight(ctx, p))) {
        if (g_right < h->nbr_dist_right + t &&
            h->nbr_dist2_right + g_right < h->nbr_dist_right + ov) {
          h->nbr_right = p;
          h->nbr_dist_right = static_cast<int16_t>(g_right);
          h->nbr_dist2_right = static_cast<int16_t>(ov);
        }
        if (g_right < t + p->nbr_dist_left && g_right + p->nbr_dist2_left < p->nbr_dist_left + ov) {
          p->nbr_left = h;
          p->nbr_dist_left = static_cast<int16_t>(g_right);
          p->nbr_dist2_left = static_cast<int16_t>(ov);
          const int32_t code = lbs_tc_join_cells(ctx, extra, h, p);
          if (code != LBS_OK) return code;
          count_gap(&table_of(p)->hgap_hist, g_right);
        }
      }
    }
    // Stacked neighbours are judged like those side by side, with shared columns as the overlap.
    // The best hole above h is kept in locals until the loop ends.
    const int32_t v = h->y0 - p->y1;
    const bool columns_meet = h->x0 <= p->x1 && p->x0 <= h->x1;
    if (v > m && h->width >= s && p->width >= s && columns_meet &&
        (h_top || lbs_tc_bottom_edge_straight(ctx, p))) {
      const int32_t ov = std::min(h->x1, p->x1) - std::max(h->x0, p->x0) + 1;
      if (best + t > v && best_ov + v < best + ov) {
        above = p;
        best = v;
        best_ov = ov;
      }
      if (t + p->nbr_dist_below > v && v + p->nbr_dist2_below < p->nbr_dist_below + ov) {
        p->nbr_below = h;
        p->nbr_dist_below = static_cast<int16_t>(v);
        p->nbr_dist2_below = static_cast<int16_t>(ov);
        const int32_t code = lbs_tc_join_cells(ctx, extra, h, p);
        if (code != LBS_OK) return code;
        count_gap(&table_of(p)->vgap_hist, v);
      }
    }
  }
  h->nbr_above = above;
  // The neighbours h ended up with are joined only now, as a better candidate could still have
  // replaced them during the loop. A pair that chose each other is already in one table, so the
  // join does nothing, but its gap is counted a second time.
  struct Final {
    LBS_Region* neighbour;
    int32_t gap;
    bool vertical;
  };
  for (const Final& f : {Final{h->nbr_left, h->nbr_dist_left, false},
                         Final{h->nbr_right, h->nbr_dist_right, false}, Final{above, best, true}}) {
    if (!f.neighbour) continue;
    const int32_t code = lbs_tc_join_cells(ctx, extra, h, lbs_as_cc(f.neighbour));
    if (code != LBS_OK) return code;
    LBS_Table* table = table_of(h);
    count_gap(f.vertical ? &table->vgap_hist : &table->hgap_hist, f.gap);
  }
  // Left untouched when nothing lies above, so nbr_dist_above may be read only if nbr_above is
  // set.
  if (above) h->nbr_dist_above = static_cast<int16_t>(best);
  return LBS_OK;
}

}  // namespace

// Puts two holes into one table: by merging their tables, adding the loose hole to the other's
// table, or starting a new table. `a` is expected to be the later hole in key order, as search_one
// passes it. After a merge the table of b is gone and pointers to it are dead.
int32_t lbs_tc_join_cells(LBS_Context* ctx, LBS_CcExtra* tables, LBS_Component* a,
                          LBS_Component* b) {
  if (!new_cell_group(ctx, a) || !new_cell_group(ctx, b)) return LBS_ERR_NO_MEMORY;
  a->cc_flags |= kInTable;
  b->cc_flags |= kInTable;
  LBS_CcExtra* list = tables;
  LBS_Table* ta = table_of(a);
  LBS_Table* tb = table_of(b);
  LBS_Region* ca = cell_of(a);
  LBS_Region* cb = cell_of(b);
  if (ta && ta == tb) return LBS_OK;
  if (ta && tb) {
    // first_child has to stay the cell with the lowest key, since later joins and find_tables
    // compare tables by it. If b's table starts lower, its first cell goes to the front; the
    // remaining cells are appended without sorting.
    LBS_Region* b_first = tb->first_child;
    if (b_first && key_less(hole_of(b_first), hole_of(ta->first_child))) {
      lbs_group_unlink_member(tb, b_first);
      insert_cell_after(ta, nullptr, b_first);
    }
    while (LBS_Region* cell = tb->first_child) {
      lbs_group_unlink_member(tb, cell);
      insert_cell_after(ta, ta->last_child, cell);
    }
    unite_table(ta, tb);
    ta->child_count += tb->child_count;
    // Despite its name, sq_sum_across holds the sum of the hole box areas here; lbs_tc_is_ok_table
    // compares it with the table's area.
    ta->sq_sum_across += tb->sq_sum_across;
    // Adding the bins keeps the gaps already counted in both tables, so the statistics describe
    // the merged table.
    for (int32_t i = 0; i < LBS_GAP_BINS; ++i) {
      ta->hgap_hist.bins[i] += tb->hgap_hist.bins[i];
      ta->vgap_hist.bins[i] += tb->vgap_hist.bins[i];
    }
    unlink_table(list, tb);
    lbs_mem_free(ctx, tb, sizeof(LBS_Table));
    return LBS_OK;
  }
  if (ta || tb) {
    LBS_Table* t = ta ? ta : tb;
    LBS_Component* joining = ta ? b : a;
    LBS_Region* cell = ta ? cb : ca;
    if (ta) {
      // A joining hole with a lower or equal key becomes the new first cell; otherwise it goes
      // second, leaving the first in place.
      if (!key_less(hole_of(t->first_child), joining))
        insert_cell_after(t, nullptr, cell);
      else
        insert_cell_after(t, t->first_child, cell);
    } else {
      // Here the joining hole is a, the later one, so appending it cannot displace the lowest key
      // from the front.
      insert_cell_after(t, t->last_child, cell);
    }
    unite_table(t, joining);
    ++t->child_count;
    t->sq_sum_across += box_area(joining);
    return LBS_OK;
  }
  LBS_Table* t = new_table(ctx, b);
  if (!t) return LBS_ERR_NO_MEMORY;
  // b precedes a in key order, so its cell comes first.
  insert_cell_after(t, nullptr, cb);
  insert_cell_after(t, cb, ca);
  unite_table(t, a);
  t->child_count = 2;
  t->sq_sum_across = box_area(a) + box_area(b);
  append_table(list, t);
  return LBS_OK;
}

// `holes` ends with a null pointer and must be in key order for search_one to stop early
// correctly.
int32_t lbs_tc_nearest_neighbour_search(LBS_Context* ctx, LBS_CcExtra* tables,
                                        LBS_Region** holes) {
  for (size_t i = 0; holes[i]; ++i) {
    const int32_t code = search_one(ctx, tables, holes, i);
    if (code != LBS_OK) return code;
  }
  // With OPT_PARAGRAPH_FORM set and no table found, the largest hole becomes a table of one cell.
  // Among equal areas the earliest hole wins.
  if (!(ctx->option_flags & OPT_PARAGRAPH_FORM) || tables->tables) return LBS_OK;
  LBS_Component* largest = nullptr;
  for (size_t i = 0; holes[i]; ++i)
    if (!largest || box_area(holes[i]) > box_area(largest)) largest = lbs_as_cc(holes[i]);
  if (!largest) return LBS_OK;
  if (!new_cell_group(ctx, largest)) return LBS_ERR_NO_MEMORY;
  LBS_Table* t = new_table(ctx, largest);
  if (!t) return LBS_ERR_NO_MEMORY;
  insert_cell_after(t, nullptr, cell_of(largest));
  t->child_count = 1;
  t->sq_sum_across = box_area(largest);
  // One entry at gap 0 in both directions, which gives mode, mean and variance of zero and so
  // passes the gap limits.
  ++t->hgap_hist.bins[100];
  ++t->vgap_hist.bins[100];
  largest->cc_flags |= kInTable;
  append_table(tables, t);
  return LBS_OK;
}

// Derives total, peak, mode, mean and variance from the bins. Gaps 4, 4 and 6 give mode 4, mean 14
// / 3 = 4 and variance (68 - 65) / 3 = 1. An empty histogram gives zeros.
void lbs_tc_gap_stats(LBS_GapHistogram* hist) {
  uint64_t n = 0;
  int64_t sum = 0;
  uint64_t squares = 0;
  hist->peak = 0;
  hist->mode = 0;
  for (int32_t i = 0; i < LBS_GAP_BINS; ++i) {
    const uint32_t c = hist->bins[i];
    const int64_t g = i - 100;
    // The strict comparison lets the smallest gap win when several bins are equally full.
    if (c > hist->peak) {
      hist->peak = c;
      hist->mode = static_cast<int16_t>(g);
    }
    n += c;
    sum += g * c;
    squares += static_cast<uint64_t>(g * g) * c;
  }
  hist->total = static_cast<uint32_t>(n);
  if (n == 0) {
    hist->mean = 0;
    hist->var = 0;
    return;
  }
  // n is cast because an unsigned division would turn a negative sum into a huge number.
  hist->mean = static_cast<int16_t>(sum / static_cast<int64_t>(n));
  const uint64_t sum_sq = static_cast<uint64_t>(sum * sum) / n;
  hist->var = static_cast<uint32_t>((squares - sum_sq) / n);
}

// Returns 1 as soon as a row of the box is not covered from side to side by the outermost runs, 0
// otherwise. With min_size 12 and margin 0, m is 6, so a box from x 100 to 200 needs a first run
// starting by 106 and a last one ending at 194 or later. Boxes under about 2m rows have no row to
// test and give 0.
int32_t lbs_tc_box_not_enclosed(uint32_t min_size, const uint16_t box[4], uint16_t cc_y0,
                                uint16_t cc_y1, const LBS_RowRuns* runs, uint32_t margin) {
  if (!runs) return 0;
  const int32_t m = static_cast<int32_t>(std::max(min_size / 2, margin));
  const int32_t first = box[1] + m;
  const int32_t last = std::min<int32_t>(box[3], cc_y1) - m;
  // runs[0] belongs to row cc_y0, so starting above it would index before the array.
  for (int32_t y = std::max<int32_t>(first, cc_y0); y <= last; ++y) {
    const LBS_RowRuns& row = runs[y - cc_y0];
    if (!row.runs || row.last < 0) return 1;
    if (row.runs[0].x0 > box[0] + m || row.runs[row.last].x1 < box[2] - m) return 1;
  }
  return 0;
}

// Shrinks each cluster of marks to one entry at its weighted centre, whose value is the cluster's
// width. Counts 1, 2, 1 at positions 4 to 6 become the value 3 at position 5. lbs_tc_make_bounds
// depends on this form.
void lbs_tc_cluster_separators(LBS_Context* ctx, uint16_t* proj, uint32_t length,
                               uint32_t* count) {
  const uint32_t allowed = std::max<uint32_t>(ctx->min_char_size / 3, 1);
  *count = 0;
  uint32_t i = 0;
  while (i < length) {
    if (proj[i] == 0) {
      ++i;
      continue;
    }
    const uint32_t first = i;
    uint32_t last = i;
    uint64_t marks = 0, weighted = 0;
    for (uint32_t j = i; j < length; ++j) {
      if (proj[j] != 0) {
        last = j;
        marks += proj[j];
        // Up to `allowed` empty positions are bridged; one more ends the cluster.
        weighted += static_cast<uint64_t>(j) * proj[j];
      } else if (j - last > allowed) {
        break;
      }
    }
    // The cluster is wiped before the centre is written, otherwise its old counts would remain as
    // further separators.
    for (uint32_t j = first; j <= last; ++j) proj[j] = 0;
    // Rounded to nearest: (2 * 20 + 4) / (2 * 4) = 5 for the example above. marks is at least 1
    // because proj[first] is not zero.
    const auto centre = static_cast<uint32_t>((2 * weighted + marks) / (2 * marks));
    proj[centre] = static_cast<uint16_t>(last - first + 1);
    ++*count;
    i = last + 1;
  }
}

// `count` is the number of columns or rows, so `bounds` needs count + 1 entries: the two outer
// edges and count - 1 separators taken from the clustered projection. With start 100, a value of 5
// at index 40 becomes position 140 with half width 3.
void lbs_tc_make_bounds(LBS_TableBound* bounds, uint32_t count, const uint16_t* proj,
                        uint16_t start, uint16_t end, uint16_t first_margin,
                        uint16_t last_margin) {
  bounds[0] = {start, first_margin};
  uint32_t k = 1;
  for (uint32_t i = 0; i + start <= end && k < count; ++i)
    if (proj[i] != 0)
      bounds[k++] = {static_cast<uint16_t>(start + i), static_cast<uint16_t>((proj[i] + 1) / 2)};
  bounds[count] = {end, last_margin};
  if (count >= 1) {
    // An outer margin may reach at most to the middle of its own column or row.
    const uint16_t first_limit = static_cast<uint16_t>((bounds[1].pos - bounds[0].pos) / 2);
    if (bounds[0].half > first_limit) bounds[0].half = first_limit;
    const uint16_t last_limit =
        static_cast<uint16_t>((bounds[count].pos - bounds[count - 1].pos) / 2);
    if (bounds[count].half > last_limit) bounds[count].half = last_limit;
  }
}

namespace {

struct Side {
  LBS_Region* neighbour;
  int32_t gap;
  int32_t from, to;  // gap positions in table coordinates
  bool elongated;    // the hole is long across this separator
  bool faces_straight;
};

// Marks one separator range when its gap is regular enough.
void mark_side(uint16_t* proj, int32_t length, const Side& side, int32_t mode_limit) {
  // Gaps of 1 or less give reversed ends. With x0 = 50 on the left side, gap 6 covers 45..49,
  // while gap 1 yields 50 and 49, which are swapped to mark both.
  int32_t lo = std::min(side.from, side.to), hi = std::max(side.from, side.to);
  if (lo < 0 || hi >= length || side.gap > mode_limit) return;
  // A hole neither elongated nor facing a straight edge starts no separator; it only strengthens
  // one already marked in its range. The outcome thus depends on the order of the cells.
  bool marked = side.elongated || side.faces_straight;
  for (int32_t i = lo; !marked && i <= hi; ++i) marked = proj[i] != 0;
  if (!marked) return;
  for (int32_t i = lo; i <= hi; ++i) ++proj[i];
}

// Extra test for tables of two cells: both must be at least 2t in each direction and agree in size
// and position across the direction in which a has a neighbour.
bool two_cells_ok(const LBS_Context* ctx, const LBS_Component* a, const LBS_Component* b) {
  const int32_t t = static_cast<int32_t>(ctx->min_char_size);
  const bool option = ctx->option_flags & OPT_PARAGRAPH_FORM;
  if (a->width < 2 * t || a->height < 2 * t || b->width < 2 * t || b->height < 2 * t) return false;
  auto pair_ok = [&](int32_t sa, int32_t sb, int32_t ov) {
    // Sizes must agree within 90 percent, with a 90 percent overlap. The option measures the
    // overlap against the mean size and also accepts a difference of up to t: for t = 10, sizes 50
    // and 42 pass if at least 42 is shared.
    const int32_t hi = std::max(sa, sb), lo = std::min(sa, sb);
    if (lo * 100 >= hi * 90) return option ? ov * 200 >= (sa + sb) * 90 : ov * 100 >= hi * 90;
    return option && lo + t >= hi && ov * 200 >= (sa + sb) * 90;
  };
  if (a->nbr_left || a->nbr_right) {
    const int32_t ov = std::max(0, std::min(a->y1, b->y1) - std::max(a->y0, b->y0) + 1);
    if (!pair_ok(a->height, b->height, ov)) return false;
  }
  if (a->nbr_above || a->nbr_below) {
    const int32_t ov = std::max(0, std::min(a->x1, b->x1) - std::max(a->x0, b->x0) + 1);
    if (!pair_ok(a->width, b->width, ov)) return false;
  }
  return true;
}

}  // namespace

// result[0] tells whether the table is kept; a rejected table still returns LBS_OK, and an error
// code means memory ran out. The caller must have set the back-of-arena mark, since the
// projections are taken from there.
int32_t lbs_tc_is_ok_table(LBS_Context* ctx, LBS_Component* cc, LBS_Table* table,
                           uint32_t* result) {
  result[0] = 0;
  const int32_t t = static_cast<int32_t>(ctx->min_char_size);
  const bool option = ctx->option_flags & OPT_PARAGRAPH_FORM;
  const int32_t h = table->y1 - table->y0;
  const int32_t w = table->x1 - table->x0;
  if (h < 3 * t || w < 3 * t) return LBS_OK;
  const uint32_t cells = table->child_count;
  const uint64_t hole_area = table->sq_sum_across;
  // With nine cells or fewer the holes must fill at least half of the table. h and w are one less
  // than the inclusive size, hence the + 1.
  if (cells <= 9 && 2 * hole_area < static_cast<uint64_t>(h + 1) * static_cast<uint64_t>(w + 1))
    return LBS_OK;
  if (cells == 2 && !two_cells_ok(ctx, hole_of(table->first_child), hole_of(table->last_child)))
    return LBS_OK;
  LBS_GapHistogram* hg = &table->hgap_hist;
  LBS_GapHistogram* vg = &table->vgap_hist;
  lbs_tc_gap_stats(hg);
  lbs_tc_gap_stats(vg);
  // When the usual gap is as wide as a character, the holes must cover at least a third of the
  // component's box.
  if ((hg->mode >= t || vg->mode >= t) &&
      3 * hole_area < static_cast<uint64_t>(cc->width) * cc->height)
    return LBS_OK;
  if (hg->mean >= 2 * t || vg->mean >= 2 * t) return LBS_OK;
  // The spread of the gaps must stay below 2t, compared as a square: 400 for t = 10.
  const uint32_t var_limit = static_cast<uint32_t>(4 * t * t);
  if (hg->var >= var_limit || vg->var >= var_limit) return LBS_OK;

  uint32_t sparse = 0, irregular = 0;
  for (LBS_Region* cell = table->first_child; cell; cell = cell->next) {
    LBS_Component* hole = hole_of(cell);
    // Without the option, each hole has to be surrounded by the component's own runs.
    if (!option) {
      const uint16_t box[4] = {hole->x0, hole->y0, hole->x1, hole->y1};
      if (cc->kind != KIND_CC ||
          lbs_tc_box_not_enclosed(ctx->min_char_size, box, cc->y0, cc->y1, cc->row_runs, 0))
        return LBS_OK;
    }
    if (!lbs_cc_ensure_extra(ctx, hole)) return LBS_ERR_NO_MEMORY;
    if (option && !(hole->width > ctx->max_char_size && hole->height > ctx->max_char_size) &&
        ctx->classify_cc && ctx->classify_cc(ctx, hole) == 0) {
      LBS_CcExtra* extra = hole->extra;
      if (!(extra->rect_flags & kRectTested)) {
        extra->rect_flags |= kRectTested;
        if (lbs_ec_is_rectangular_core(ctx, hole)) extra->rect_flags |= kRectangular;
      }
      if (!(extra->rect_flags & kRectangular)) ++irregular;
    }
    if (2 * static_cast<uint64_t>(hole->area_total) < box_area(hole)) ++sparse;
  }
  if (2 * sparse > cells) return LBS_OK;
  // Rejects when at most one cell of three or more is regular, when both of two are irregular, or
  // from 90 percent irregular upwards, which also covers a single cell.
  if (option && ((cells > 2 && irregular != 0 && irregular >= cells - 1) ||
                 (cells == 2 && irregular > 1) || 10 * irregular >= 9 * cells))
    return LBS_OK;

  table->col_proj = static_cast<uint16_t*>(lbs_mem_alloc_from_end(ctx, (w + 1) * sizeof(uint16_t)));
  table->row_proj = static_cast<uint16_t*>(lbs_mem_alloc_from_end(ctx, (h + 1) * sizeof(uint16_t)));
  if (!table->col_proj || !table->row_proj) return LBS_ERR_NO_MEMORY;
  std::fill(table->col_proj, table->col_proj + w + 1, uint16_t{0});
  std::fill(table->row_proj, table->row_proj + h + 1, uint16_t{0});
  // Largest inset, below t, of the holes without a neighbour on that side; these become the half
  // widths of the outer bounds.
  int32_t margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
  const int32_t h_limit = hg->mode + std::max(t, 1);
  const int32_t v_limit = vg->mode + std::max(t, 1);
  for (LBS_Region* cell = table->first_child; cell; cell = cell->next) {
    LBS_Component* hole = hole_of(cell);
    const int32_t x0 = hole->x0 - table->x0, x1 = hole->x1 - table->x0;
    const int32_t y0 = hole->y0 - table->y0, y1 = hole->y1 - table->y0;
    const bool tall = hole->height > hole->width;
    const bool wide = hole->width > hole->height;
    // True if the facing sides of both holes are straight. The neighbour's extra is checked first
    // because its edge record lives there.
    auto faces = [&](LBS_Region* n, int32_t (*own)(LBS_Context*, LBS_Component*),
                     int32_t (*theirs)(LBS_Context*, LBS_Component*)) {
      return own(ctx, hole) && lbs_as_cc(n)->extra && theirs(ctx, lbs_as_cc(n));
    };
    if (!hole->nbr_left) {
      if (x0 < t) margin_left = std::max(margin_left, x0);
    } else {
      const int32_t g = hole->nbr_dist_left;
      // The marked range is the space strictly between the two holes. When they are each other's
      // neighbour, the right-hand step of the other hole marks it again.
      mark_side(table->col_proj, w + 1,
                {hole->nbr_left, g, x0 - g + 1, x0 - 1, tall,
                 faces(hole->nbr_left, lbs_tc_left_edge_straight, lbs_tc_right_edge_straight)},
                h_limit);
    }
    if (!hole->nbr_right) {
      if (w - x1 < t) margin_right = std::max(margin_right, w - x1);
    } else {
      const int32_t g = hole->nbr_dist_right;
      mark_side(table->col_proj, w + 1,
                {hole->nbr_right, g, x1 + 1, x1 + g - 1, tall,
                 faces(hole->nbr_right, lbs_tc_right_edge_straight, lbs_tc_left_edge_straight)},
                h_limit);
    }
    if (!hole->nbr_above) {
      if (y0 < t) margin_top = std::max(margin_top, y0);
    } else {
      const int32_t g = hole->nbr_dist_above;
      mark_side(table->row_proj, h + 1,
                {hole->nbr_above, g, y0 - g + 1, y0 - 1, wide,
                 faces(hole->nbr_above, lbs_tc_top_edge_straight, lbs_tc_bottom_edge_straight)},
                v_limit);
    }
    if (!hole->nbr_below) {
      if (h - y1 < t) margin_bottom = std::max(margin_bottom, h - y1);
    } else {
      const int32_t g = hole->nbr_dist_below;
      mark_side(table->row_proj, h + 1,
                {hole->nbr_below, g, y1 + 1, y1 + g - 1, wide,
                 faces(hole->nbr_below, lbs_tc_bottom_edge_straight, lbs_tc_top_edge_straight)},
                v_limit);
    }
  }
  uint32_t vertical = 0, horizontal = 0;
  lbs_tc_cluster_separators(ctx, table->col_proj, static_cast<uint32_t>(w + 1), &vertical);
  lbs_tc_cluster_separators(ctx, table->row_proj, static_cast<uint32_t>(h + 1), &horizontal);
  const uint32_t columns = vertical + 1, rows = horizontal + 1;
  // Checked before the bounds are allocated, so an oversized grid leaves nothing behind but the
  // projections.
  if (columns > 255 || rows > 255) return LBS_OK;
  table->col_bounds =
      static_cast<LBS_TableBound*>(lbs_mem_alloc(ctx, (columns + 1) * sizeof(LBS_TableBound)));
  if (!table->col_bounds) return LBS_ERR_NO_MEMORY;
  // Set straight after its allocation, because the removal routine computes the size to free from
  // this count.
  table->col_count = static_cast<uint16_t>(columns);
  table->row_bounds =
      static_cast<LBS_TableBound*>(lbs_mem_alloc(ctx, (rows + 1) * sizeof(LBS_TableBound)));
  if (!table->row_bounds) return LBS_ERR_NO_MEMORY;
  table->row_count = static_cast<uint16_t>(rows);
  lbs_tc_make_bounds(table->col_bounds, columns, table->col_proj, table->x0, table->x1,
                     static_cast<uint16_t>(margin_left), static_cast<uint16_t>(margin_right));
  lbs_tc_make_bounds(table->row_bounds, rows, table->row_proj, table->y0, table->y1,
                     static_cast<uint16_t>(margin_top), static_cast<uint16_t>(margin_bottom));
  table->col_tol = columns == 1 ? t / 3 : (hg->mode + 1) / 2;
  table->row_tol = rows == 1 ? t / 3 : (vg->mode + 1) / 2;
  uint32_t narrow_columns = 0, narrow_rows = 0;
  for (uint32_t j = 0; j < columns; ++j)
    if (table->col_bounds[j + 1].pos - table->col_bounds[j].pos < 2 * t) ++narrow_columns;
  for (uint32_t j = 0; j < rows; ++j)
    if (table->row_bounds[j + 1].pos - table->row_bounds[j].pos < 2 * t) ++narrow_rows;
  // Rejects grids in which at most one column and at most one row reach 2t. Both directions must
  // fail: for t = 10, columns of 12, 15 and 80 are acceptable if the rows are large enough.
  if (narrow_columns >= 1 && narrow_columns >= columns - 1 && narrow_rows >= 1 &&
      narrow_rows >= rows - 1)
    return LBS_OK;
  result[0] = 1;
  return LBS_OK;
}

// Works for tables still made of cells and for those already holding LBS_TableCell records and a
// grid. The holes survive and are reset so that they can join a table again.
void lbs_tc_remove_free_table_from_list(LBS_Context* ctx, LBS_CcExtra* tables, LBS_Table* table) {
  unlink_table(tables, table);
  while (LBS_Region* cell = table->first_child) {
    table->first_child = cell->next;
    LBS_Component* hole = hole_of(cell);
    if (hole) {
      hole->cc_flags &= ~kInTable;
      // A stale pointer here would make new_cell_group and table_of use a cell that is back on the
      // free list.
      hole->scratch = nullptr;
    }
    lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_group), cell);
  }
  table->last_child = nullptr;
  while (LBS_TableCell* record = table->cells_head) {
    table->cells_head = record->next;
    for (LBS_Region* hole = record->first_hole; hole;) {
      // On a record the holes are chained through scratch, so the link is read before it is
      // cleared.
      LBS_Region* following = hole->scratch;
      lbs_as_cc(hole)->cc_flags &= ~(kInTable | kPlaced);
      hole->scratch = nullptr;
      if (lbs_as_cc(hole)->extra && lbs_as_cc(hole)->extra->cell == record)
        lbs_as_cc(hole)->extra->cell = nullptr;
      hole = following;
    }
    lbs_mem_free(ctx, record, sizeof(LBS_TableCell));
  }
  // The sizes come from col_count and row_count, so these must stay unchanged until grid and
  // bounds are freed.
  if (table->grid)
    lbs_mem_free(ctx, table->grid,
                 uint64_t{table->col_count} * table->row_count * sizeof(LBS_TableSlot));
  if (table->col_bounds)
    lbs_mem_free(ctx, table->col_bounds, (table->col_count + 1u) * sizeof(LBS_TableBound));
  if (table->row_bounds)
    lbs_mem_free(ctx, table->row_bounds, (table->row_count + 1u) * sizeof(LBS_TableBound));
  lbs_mem_free(ctx, table, sizeof(LBS_Table));
}

namespace {

// Merges overlapping tables, drops those that fail validation and lays the
// rest onto their grids.
int32_t find_tables(LBS_Context* ctx, LBS_Component* cc, LBS_Region** inner, uint32_t* count) {
  LBS_CcExtra* extra = cc->extra;
  int32_t code = lbs_tc_nearest_neighbour_search(ctx, extra, inner);
  if (code != LBS_OK) return code;

  // A merge frees a table and enlarges another, so both loop pointers may be stale and overlaps
  // may be new; the scan starts over. It ends because each merge leaves one table fewer.
  for (bool merged = true; merged;) {
    merged = false;
    for (LBS_Table* a = first_table(extra); a && !merged; a = next_table(a)) {
      for (LBS_Table* b = next_table(a); b; b = next_table(b)) {
        if (!lbs_pa_boxes_overlap(a, b)) continue;
        LBS_Component* ha = hole_of(a->first_child);
        LBS_Component* hb = hole_of(b->first_child);
        // The hole with the higher key goes first, the order lbs_tc_join_cells expects; its table
        // is the one that survives.
        code = key_less(ha, hb) ? lbs_tc_join_cells(ctx, extra, hb, ha)
                                : lbs_tc_join_cells(ctx, extra, ha, hb);
        if (code != LBS_OK) return code;
        merged = true;
        break;
      }
    }
  }

  for (LBS_Table* t = first_table(extra); t;) {
    // Read before the check, since a rejected table is freed.
    LBS_Table* following = next_table(t);
    uint32_t keep = 0;
    code = lbs_tc_is_ok_table(ctx, cc, t, &keep);
    if (code != LBS_OK) return code;
    if (!keep) lbs_tc_remove_free_table_from_list(ctx, extra, t);
    t = following;
  }
  return lbs_tc_complete_tables(ctx, cc, inner, count);
}

}  // namespace

int32_t lbs_tc_check_for_tables(LBS_Context* ctx, LBS_Component* cc, LBS_Region** inner,
                                uint32_t* count) {
  *count = 0;
  // The list of tables hangs on cc->extra, so it must exist before the search begins.
  if (!lbs_cc_ensure_extra(ctx, cc)) return LBS_ERR_NO_MEMORY;
  if (!lbs_mem_push_from_end(ctx)) return LBS_ERR_NO_MEMORY;
  // The code is held back rather than returned at once, so that the projections are cleared and
  // the mark is popped after a failure too.
  const int32_t code = find_tables(ctx, cc, inner, count);
  // The separator projections go with the back-of-arena mark.
  for (LBS_Table* t = first_table(cc->extra); t; t = next_table(t))
    t->col_proj = t->row_proj = nullptr;
  lbs_mem_pop_from_end(ctx);
  return code;
}
