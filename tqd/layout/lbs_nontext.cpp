// Non-text classification of one component: ruled line, sparse drawing,
// picture, frame, table or container. Holes that hold content are analysed
// as levels of their own, which makes the analysis recursive.
#include "tqd/layout/lbs_nontext.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_components.h"
#include "tqd/layout/lbs_driver.h"
#include "tqd/layout/lbs_edges.h"
#include "tqd/layout/lbs_inverted.h"
#include "tqd/layout/lbs_lines.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_runs.h"
#include "tqd/layout/lbs_table_grid.h"
#include "tqd/layout/lbs_tables.h"

#include <algorithm>
#include <cstring>

namespace {

// The frame test in lbs_nt_classify_frame_table() treats this class like CLASS_CONTAINER: text in
// the hole's ground counts as content even when its level class is 0.
constexpr uint8_t kClassEmptyHole = 11;

// Puts back the record alone and nothing it points to. A ground hanging from it has to be returned
// first, as dissolve() does, or the last pointer to it is lost.
void release_extra(LBS_Context* ctx, LBS_Component* cc) {
  if (!cc->extra) return;
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_cc_extra), cc->extra);
  cc->extra = nullptr;
}

// 0 stands for "no grade": it is the answer for regions that are not components and for components
// without an extra record, so passing it to raise_level_class() changes nothing.
uint16_t level_class_of(const LBS_Region* region) {
  if (region->kind != KIND_CC) return 0;
  const LBS_CcExtra* extra = static_cast<const LBS_Component*>(region)->extra;
  return extra ? extra->level_class : 0;
}

void raise_level_class(LBS_CcExtra* extra, uint16_t grade) {
  extra->level_class = std::max(extra->level_class, grade);
}

// Boxes have inclusive corners, so sharing a single pixel column or row is an overlap. On each
// axis the two differences have the same sign only when the spans are apart. With a at 10..20 and
// b at 20..30 the product is 0 * -20 = 0, an overlap; with b at 21..30 it is -1 * -20 = 20, which
// is disjoint.
bool overlaps(const LBS_Region* a, const LBS_Region* b) {
  return (int32_t{a->x1} - b->x0) * (int32_t{a->x0} - b->x1) <= 0 &&
         (int32_t{a->y1} - b->y0) * (int32_t{a->y0} - b->y1) <= 0;
}

// Borders are inclusive, so a box lies inside an identical one.
bool inside(const LBS_Region* inner, const LBS_Region* outer) {
  return inner->x0 >= outer->x0 && inner->y0 >= outer->y0 && inner->x1 <= outer->x1 &&
         inner->y1 <= outer->y1;
}

// The corners belong to the box, hence the + 1: x 10..19 and y 5..9 give 10 * 5 = 50.
uint32_t box_area(const LBS_Region* r) {
  return (uint32_t{r->x1} - r->x0 + 1) * (uint32_t{r->y1} - r->y0 + 1);
}

bool is_cell(const LBS_Component* cc) { return cc->cc_flags & CC_CELL_MARK; }

LBS_Ground* ground_of(const LBS_Region* region) {
  if (region->kind != KIND_CC) return nullptr;
  const LBS_CcExtra* extra = static_cast<const LBS_Component*>(region)->extra;
  return extra ? extra->ground : nullptr;
}

bool has_text(const LBS_Ground* g) {
  return g && (g->text_ccs.head || g->text_groups.head || g->text_rgns.head);
}

enum class Relation { kOverlaps, kContains };

// The argument order matters for kContains: it is `region` that must contain `target`, not the
// reverse.
bool related(const LBS_Region* region, const LBS_Region* target, Relation relation) {
  return relation == Relation::kOverlaps ? overlaps(region, target) : inside(target, region);
}

bool structured_or_table(uint8_t region_class) {
  return region_class == CLASS_STRUCTURED || region_class == CLASS_TABLE_OR_FRAME;
}

// Whether an inverted region's ground holds text that overlaps (contains)
// `target`, looking into structured pictures for text nested in them.
bool ground_holds(const LBS_Ground* g, const LBS_Region* target, Relation relation) {
  if (!g) return false;
  for (const LBS_RegionList* list : {&g->text_rgns, &g->text_groups})
    for (const LBS_Region* r = list->head; r; r = r->next)
      if (related(r, target, relation)) return true;
  // For non-text regions the relation only selects which ones to descend into. The nested search
  // itself wants `target` wholly inside a text component, even when the caller asked for
  // kOverlaps.
  for (const LBS_Region* r = g->nontext_ccs.head; r; r = r->next)
    if (structured_or_table(r->region_class) && related(r, target, relation) &&
        lbs_nt_box_in_nested_text(r, target))
      return true;
  for (const LBS_Region* r = g->nontext_rgns.head; r; r = r->next) {
    // Groups are judged by their members; the group's own box is not compared with the target.
    if (!lbs_is_group_kind(r->kind)) continue;
    for (const LBS_Region* m = static_cast<const LBS_Group*>(r)->first_child; m; m = m->next)
      if (structured_or_table(m->region_class) && related(m, target, relation) &&
          lbs_nt_box_in_nested_text(m, target))
        return true;
  }
  return false;
}

// A null-terminated list in a block of pointers.
struct PointerList {
  LBS_Component** first;
  uint32_t count;
  // There is no bounds check: whoever hands over the block must leave room for the pushed entries
  // and for the null that close() writes behind them.
  void push(LBS_Component* cc) { first[count++] = cc; }
  void close() { first[count] = nullptr; }
};

// Drops inner components of splitting pieces that repeat the text of an
// inverted region, and components that lie wholly in one.
void remove_inverted_duplicates(LBS_Context* ctx, LBS_Component** k_list,
                                const LBS_RegionList& inverted) {
  for (LBS_Component** at = k_list; *at; ++at) {
    LBS_Component* c = *at;
    for (LBS_Region* v = inverted.head; v; v = v->link) {
      const LBS_Ground* vg = ground_of(v);
      // A splitting piece is kept itself. Only its inner splitting pieces that touch text of the
      // inverted region are set to CLASS_IGNORED, and the remaining inverted regions are still
      // tried, since another one may cover other inner pieces.
      if (c->cc_flags & CC_SPLIT_PIECE) {
        if (!overlaps(c, v)) continue;
        for (LBS_Region* d = c->inner_first; d; d = d->link)
          if ((lbs_as_cc(d)->cc_flags & CC_SPLIT_PIECE) && overlaps(d, v) &&
              ground_holds(vg, d, Relation::kOverlaps))
            d->region_class = CLASS_IGNORED;
        continue;
      }
      // Cells stay, because the table they belong to still needs them.
      if (is_cell(c)) break;
      if (inside(c, v) && ground_holds(vg, c, Relation::kContains)) {
        release_extra(ctx, c);
        // This flag is what makes the inner-level loop of lbs_nt_classify() skip the component and
        // take it off the grounds list, so the duplicates have to be removed before that loop
        // runs.
        c->cc_flags |= CC_NO_INNER_GROUND;
        break;
      }
    }
  }
}

// Sums bounding boxes, not pixels, and boxes that overlap count more than once, so the result is
// an estimate that can exceed the area of the region. Text regions contribute through their
// members, groups and single components through their own boxes.
uint32_t inverted_text_area(const LBS_CcExtra* extra) {
  uint32_t area = 0;
  for (const LBS_Region* g = extra->inner_grounds.head; g; g = g->next) {
    if (!(g->flags & RGN_FLAG_INVERTED)) continue;
    const LBS_Ground* ground = ground_of(g);
    if (!ground) continue;
    for (const LBS_Region* r = ground->text_rgns.head; r; r = r->next) {
      if (!lbs_is_group_kind(r->kind)) continue;
      for (const LBS_Region* m = static_cast<const LBS_Group*>(r)->first_child; m; m = m->next)
        area += box_area(m);
    }
    for (const LBS_Region* r = ground->text_groups.head; r; r = r->next) area += box_area(r);
    for (const LBS_Region* r = ground->text_ccs.head; r; r = r->next) area += box_area(r);
  }
  return area;
}

// Undoes the status of a hole as a level: it leaves the grounds list, loses its ground and extra
// record and ends as CLASS_NONE, which lbs_nt_box_in_nested_text() passes over. The ground goes
// first because its only handle here is inside the extra record.
void dissolve(LBS_Context* ctx, LBS_RegionList* grounds, LBS_Component* c) {
  lbs_rgn_list_unlink(grounds, c);
  c->next = c->prev = nullptr;
  if (c->extra && c->extra->ground) {
    lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_ground), c->extra->ground);
    c->extra->ground = nullptr;
  }
  release_extra(ctx, c);
  c->region_class = CLASS_NONE;
}

// The final class and level class once inner levels and tables are known.
void settle_class(LBS_Context* ctx, LBS_Component* r, uint32_t tables, uint32_t is_frame) {
  // Classes other than structured and picture pass through untouched, so a table or frame keeps
  // the level class 9 or 8 it got from lbs_nt_classify_frame_table().
  LBS_CcExtra* extra = r->extra;
  const uint16_t g = extra->level_class;
  if (r->region_class == CLASS_STRUCTURED) {
    // A frame counts here only if it has inner grounds; an empty one is graded like a region
    // without tables. In that case 4 and 6 upwards become 7, while 0, 2 and 5 become 2. Grade 3
    // becomes 7 with at least two straight edges and 2 otherwise, and grade 1 turns the region
    // into a picture.
    if (tables == 0 && !(is_frame && extra->inner_grounds.head)) {
      if (g > 5 || g == 4)
        extra->level_class = 7;
      else if (g == 5 || g == 2 || g == 0)
        extra->level_class = 2;
      else if (g == 3)
        extra->level_class = lbs_ec_straight_edge_count(ctx, r) > 1 ? 7 : 2;
      else
        r->region_class = CLASS_PICTURE;  // g = 1 stays
    } else {
      extra->level_class = 7;
    }
  } else if (r->region_class == CLASS_PICTURE) {
    // Grades raised from inner levels can lift a picture out of its class: 6 or more makes it
    // structured with 7, exactly 5 makes it structured with 2, and anything lower leaves a picture
    // with 1.
    if (g > 5) {
      extra->level_class = 7;
      r->region_class = CLASS_STRUCTURED;
    } else if (g == 5) {
      extra->level_class = 2;
      r->region_class = CLASS_STRUCTURED;
    } else {
      extra->level_class = 1;
    }
  }
}

}  // namespace

// Sorts the holes into those to analyse, cells and the rest, searches for inverted regions,
// analyses the inner levels, and only then settles the class, because the frame and table decision
// reads the inner results. On LBS_OK the outcome is in the region's class, its attr bits and its
// extra record.
int32_t lbs_nt_classify(LBS_Context* ctx, LBS_Component* r) {
  if (!lbs_cc_ensure_extra(ctx, r)) return LBS_ERR_NO_MEMORY;
  if (lbs_nt_initial_noncontainer_check(ctx, r)) return LBS_OK;

  // Must match the size that lbs_nt_initial_frametable_check() allocates for the candidate list,
  // since release_work() frees the list with this value.
  const uint64_t list_bytes = (uint64_t{r->inner_count} + 2) * sizeof(LBS_Component*);
  LBS_Region** candidates = nullptr;
  uint32_t n = 0, tables = 0, is_frame = 0;
  int32_t code = lbs_nt_initial_frametable_check(ctx, r, &candidates, &n, &tables, &is_frame);
  if (code != LBS_OK) return code;

  const uint32_t p = ctx->min_char_size, big = ctx->max_char_size;
  // One block serves three lists of n + 2 slots. For n = 4, levels starts at slot 0, with_inner at
  // 6 and cells at 13, behind the null in slot 12; four cells and their terminator then end at
  // slot 17, the last of 18.
  const uint64_t block_bytes = 3 * (uint64_t{n} + 2) * sizeof(LBS_Component*);
  auto** block = static_cast<LBS_Component**>(lbs_mem_alloc(ctx, block_bytes));
  if (!block) return LBS_ERR_NO_MEMORY;
  auto release_work = [&] {
    lbs_mem_free(ctx, block, block_bytes);
    lbs_mem_free(ctx, candidates, list_bytes);
    // cells_last points into the block being freed, so it must not outlive it.
    r->extra->cells_last = nullptr;
  };
  PointerList levels{block, 0};
  PointerList with_inner{block + (n + 2), 0};
  block[2 * (n + 2)] = nullptr;  // the entry before the first cell
  PointerList cells{block + 2 * (n + 2) + 1, 0};
  LBS_RegionList grounds{nullptr, nullptr};
  const bool no_search = ctx->option_flags & OPT_NO_INVERTED_SEARCH;
  const bool no_large_sum = ctx->option_flags & (OPT_NO_INVERTED_SEARCH | OPT_INVERTED);
  uint64_t covered = 0;

  for (uint32_t i = 0; i < n; ++i) {
    LBS_Component* c = lbs_as_cc(candidates[i]);
    // Both sides must exceed the minimum character size by at least two pixels; with p = 8 a hole
    // needs 10 by 10 to be analysed as a level.
    const bool sized = c->width > p + 1 && c->height > p + 1;
    if (!is_cell(c)) {
      if (c->inner_count > 0 && sized) {
        levels.push(c);
        lbs_rgn_list_append(&grounds, c);
      } else {
        release_extra(ctx, c);
      }
      if (!no_large_sum) {
        // Only large holes count as covered: one side above the maximum character size, the other
        // above a third of it. With big = 90, a 100 by 31 hole counts and a 100 by 30 one does
        // not.
        if ((c->width > big && c->height > big / 3) || (c->height > big && c->width > big / 3))
          covered += c->area_total;
        if (c->inner_count > 0) with_inner.push(c);
      }
      continue;
    }
    if (c->region_class != CLASS_CELL_INTERIOR) {
      release_extra(ctx, c);
    } else if (c->inner_count > 0) {
      cells.push(c);
      with_inner.push(c);
      if (sized) {
        levels.push(c);
        lbs_rgn_list_append(&grounds, c);
      }
    }
    // A cell interior that is empty or too small is not analysed, yet it must still appear among
    // the inner grounds, so it gets an empty ground and becomes a container directly.
    if (c->region_class == CLASS_CELL_INTERIOR && (c->inner_count == 0 || !sized)) {
      if (!lbs_cc_ensure_extra(ctx, c)) {
        release_work();
        return LBS_ERR_NO_MEMORY;
      }
      auto* ground = static_cast<LBS_Ground*>(
          lbs_mem_node_get(ctx, reinterpret_cast<void**>(&ctx->fl_ground), sizeof(LBS_Ground)));
      if (!ground) {
        release_work();
        return LBS_ERR_NO_MEMORY;
      }
      // Zeroing makes the ground's lists read as empty, which is what has_text() and
      // ground_holds() test.
      std::memset(ground, 0, sizeof(LBS_Ground));
      c->extra->ground = ground;
      lbs_rgn_list_append(&grounds, c);
      c->region_class = CLASS_CONTAINER;
    }
    if (!no_search)
      covered += (c->cc_flags & CC_CREATED_BY_SPLIT) == CC_CREATED_BY_SPLIT
                     ? uint64_t{c->width} * c->height
                     : c->area_total;
  }
  levels.close();
  with_inner.close();
  cells.close();
  // Together with the null in front of the first cell this allows a backward walk that ends at
  // null. Without cells it points at that null itself.
  r->extra->cells_last = cells.first + cells.count - 1;

  // Has to precede the inner-level loop, which dissolves more holes when the region is a picture,
  // and settle_class(), which handles only assigned classes.
  if (r->region_class == CLASS_NONE) r->region_class = CLASS_PICTURE;

  // Inverted regions.
  const bool searched =
      !(ctx->option_flags & (OPT_NO_INVERTED_SEARCH | OPT_INVERTED)) &&
      !(r->area_total > 0 && covered * 100 / r->area_total > 94) && r->width > p + 1 &&
      r->height > p + 1 &&
      !(ctx->reduction_factor == 1 && r->inner_count == 0 && r->speck_count == 0);
  // The search is skipped when holes already cover 95 percent or more. The division truncates: of
  // an area of 1000, 949 covered gives 94 and is searched, 950 gives 95 and is not. A zero area
  // bypasses the division.
  if (searched) {
    // Applies when the longer side is below three quarters of the large text size and under 30
    // percent of the box is ink. With a large text size of 40 the longer side may be at most 29.
    const bool small_and_sparse =
        3 * ctx->large_text_size / 4 > std::max(r->width, r->height) &&
        lbs_rgn_self_pixel_density_100(r) < 30;
    if (!small_and_sparse) {
      LBS_RegionList inverted{nullptr, nullptr};
      code = lbs_inv_do_inverted_regions(ctx, r, &inverted);
      if (code != LBS_OK) {
        release_work();
        return code;
      }
      remove_inverted_duplicates(ctx, with_inner.first, inverted);
      for (LBS_Region* v = inverted.head; v;) {
        // Read before the append, so the walk does not depend on what filing v in another list
        // does to it.
        LBS_Region* following = v->link;
        raise_level_class(r->extra, level_class_of(v));
        lbs_rgn_list_append(&r->extra->inner_grounds, v);
        v = following;
      }
    }
    // Take total = 10000, own = 6000, p = 10 and covered = 2000. Text of 4500 gives 10500, over
    // the total by itself, and sets 0x42. Text of 3000 gives only 9000, but 11000 with the covered
    // area, and sets 0x02. That weaker case also requires the text to exceed p * p = 100.
    const uint32_t own = r->pixel_count, total = r->area_total;
    const uint32_t text = inverted_text_area(r->extra);
    if (own + text > total)
      r->attr |= 0x42;
    else if (text > p * p && own + text + covered > total)
      r->attr |= 0x02;
  }

  // Inner levels.
  for (LBS_Component** at = levels.first; *at; ++at) {
    LBS_Component* c = *at;
    // Set by remove_inverted_duplicates(), among others: the content is already represented
    // elsewhere or not wanted as a level, so the hole leaves the list unanalysed.
    if (c->cc_flags & CC_NO_INNER_GROUND) {
      c->region_class = CLASS_NONE;
      lbs_rgn_list_unlink(&grounds, c);
      c->next = c->prev = nullptr;
      continue;
    }
    if (!lbs_cc_ensure_extra(ctx, c)) {
      release_work();
      return LBS_ERR_NO_MEMORY;
    }
    code = lbs_ps_process_level(ctx, c);
    if (code != LBS_OK) {
      release_work();
      return code;
    }
    const uint16_t g = c->extra ? c->extra->level_class : 0;
    // Raised before the hole may be dissolved, so the grade survives it. A grade 5 hole in a
    // picture is dissolved below, but the 5 kept here makes settle_class() turn the picture into a
    // structured region.
    raise_level_class(r->extra, g);
    // Cells stay in the grounds list whatever their grade.
    if (is_cell(c)) continue;
    // Grades 0 to 2 are always dissolved, and 3 to 5 when the region is a picture. Elsewhere grade
    // 3 goes only if neither the hole nor the region has more than one straight edge. Grades from
    // 6 upwards stay.
    if (g <= 2 || (g >= 3 && g <= 5 && r->region_class == CLASS_PICTURE) ||
        (g == 3 && lbs_ec_straight_edge_count(ctx, c) <= 1 &&
         lbs_ec_straight_edge_count(ctx, r) <= 1))
      dissolve(ctx, &grounds, c);
  }

  // The inverted regions follow the inner levels.
  LBS_RegionList& inner = r->extra->inner_grounds;
  // Until here inner_grounds held the inverted regions, which inverted_text_area() relied on. They
  // are spliced behind the levels through the tails, and the joined list then replaces it.
  if (inner.head) {
    if (grounds.tail) {
      grounds.tail->next = inner.head;
      inner.head->prev = grounds.tail;
    } else {
      grounds.head = inner.head;
    }
    grounds.tail = inner.tail;
  }
  inner = grounds;

  // Runs after the splice because it looks for inverted regions with text and for overlaps in the
  // joined list. settle_class() follows, since it depends on the class chosen here.
  lbs_nt_classify_frame_table(ctx, r, candidates, is_frame, tables);
  settle_class(ctx, r, tables, is_frame);
  if (r->extra->level_class == 1 || r->extra->level_class == 2) r->cc_flags |= CC_NO_INNER_GROUND;
  release_work();
  return LBS_OK;
}

// True means the region is finished and needs no look at its holes. The extra record must exist
// already, as the grade is written to it.
bool lbs_nt_initial_noncontainer_check(LBS_Context* ctx, LBS_Component* r) {
  if (lbs_ln_is_line(ctx, r)) return true;
  // The line test has just said no, so a rule class left from before cannot stand.
  if (r->region_class == CLASS_HRULE || r->region_class == CLASS_VRULE)
    r->region_class = CLASS_STRUCTURED;
  r->extra->level_class = 0;
  // Regions with little area for their outline end here as structured with grade 2. For 100 by 60
  // and a minimum character size of 10 the limit is 200: an area of 200 stops, 201 goes on. Cells
  // always go on.
  if (int64_t{r->area_total} > int64_t{r->width} + r->height + 4 * int64_t{ctx->min_char_size} ||
      is_cell(r))
    return false;
  r->cc_flags |= CC_NO_INNER_GROUND;
  r->extra->level_class = 2;
  r->region_class = CLASS_STRUCTURED;
  return true;
}

// Hands the caller a null-terminated list of the holes worth examining, to be freed by the caller,
// and then runs the table and frame tests on it. Both results stay 0 for cells and when no hole is
// large enough.
int32_t lbs_nt_initial_frametable_check(LBS_Context* ctx, LBS_Component* r,
                                        LBS_Region*** list, uint32_t* count, uint32_t* tables,
                                        uint32_t* is_frame) {
  auto** candidates = static_cast<LBS_Region**>(
      lbs_mem_alloc(ctx, (uint64_t{r->inner_count} + 2) * sizeof(LBS_Component*)));
  *list = candidates;
  *count = 0;
  if (!candidates) return LBS_ERR_NO_MEMORY;
  // A hole is dropped only if both sides are below two and a half minimum character sizes. With a
  // size of 10 the limit is 25: 24 by 24 is dropped, 24 by 25 is kept.
  const uint32_t t = 5 * ctx->min_char_size / 2;
  uint32_t n = 0;
  for (LBS_Region* at = r->inner_first; at; at = at->link) {
    LBS_Component* c = lbs_as_cc(at);
    // Set before the size filter, so the small holes learn their enclosing region too.
    c->enclosing = r;
    if (c->height < t && c->width < t) continue;
    candidates[n++] = c;
  }
  candidates[n] = nullptr;
  *count = n;
  if (n > 0 && !(ctx->option_flags & OPT_NO_BG_CANDIDATE_RUNS)) {
    const int32_t code = lbs_nt_create_bg_pixelruns(ctx, r);
    if (code != LBS_OK) return code;
  }
  *tables = 0;
  *is_frame = 0;
  if (n == 0 || is_cell(r)) return LBS_OK;
  const int32_t code = lbs_tc_check_for_tables(ctx, r, candidates, tables);
  if (code != LBS_OK) return code;
  return lbs_tc_is_frame(ctx, r, candidates, is_frame);
}

// Gives the existing holes their background runs: the region is detected again from its own stored
// runs, the holes found are paired with the known ones, and the runs change owner. The freshly
// detected components are then discarded.
int32_t lbs_nt_create_bg_pixelruns(LBS_Context* ctx, LBS_Component* r) {
  // Without stored runs of its own there is nothing to re-detect from.
  if (!r->row_runs) return LBS_OK;
  LBS_ScanRequest request{};
  request.source = r->row_runs;
  request.source_y0 = r->y0;
  request.x0 = r->x0;
  request.y0 = r->y0;
  request.x1 = r->x1;
  request.y1 = r->y1;
  request.width = r->width;
  request.height = r->height;
  request.source_component = r;

  const uint16_t saved = ctx->option_flags;
  ctx->option_flags = static_cast<uint16_t>((saved & ~OPT_NO_BG_RUNS) | OPT_NO_FG_RUNS);
  if (r->cc_flags & CC_SPLIT_PIECE) ctx->cc_stamp |= CC_SPLIT_PIECE;
  if ((r->cc_flags & CC_CREATED_BY_SPLIT) == CC_CREATED_BY_SPLIT)
    ctx->cc_stamp |= CC_CREATED_BY_SPLIT;
  LBS_Component* found = nullptr;
  const int32_t code = lbs_cc_detect_bg_only(ctx, &request, &found);
  // Restored before the error test, so a failed detection does not leave the changed options
  // behind.
  ctx->option_flags = saved;
  ctx->cc_stamp = static_cast<uint16_t>(ctx->cc_stamp & ~CC_CREATED_BY_SPLIT);
  if (code != LBS_OK) return code;

  LBS_Region* current = r->inner_first;
  // The pairing relies on both lists having the same order. A detected hole whose edge flags
  // differ from the current known hole is skipped, and the known hole waits for the next one.
  for (LBS_Region* d = found->inner_first; d && current; d = d->link) {
    LBS_Component* detected = lbs_as_cc(d);
    LBS_Component* hole = lbs_as_cc(current);
    if ((detected->cc_flags & CC_EDGES) != (hole->cc_flags & CC_EDGES)) continue;
    hole->row_runs = detected->row_runs;
    hole->run_blocks = detected->run_blocks;
    hole->run_count = detected->run_count;
    // The hole owns the runs now; clearing them here keeps the clean-up loop from freeing them.
    detected->row_runs = nullptr;
    detected->run_blocks = nullptr;
    detected->run_count = 0;
    current = current->link;
  }
  for (LBS_Region* d = found->inner_first; d;) {
    LBS_Component* detected = lbs_as_cc(d);
    // Advanced before the node goes back to the free list, because its link must not be read
    // afterwards.
    d = d->link;
    if (detected->row_runs) lbs_pr_free_pixelruns(ctx, detected);
    lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_cc), detected);
  }
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_cc), found);
  return LBS_OK;
}

// Tables are tried first, then the frame test over the large holes, and last the attr bits for
// regions that became neither. Expects the inner grounds to be complete, levels and inverted
// regions alike.
void lbs_nt_classify_frame_table(LBS_Context* ctx, LBS_Component* r, LBS_Region** list,
                                 uint32_t is_frame, uint32_t tables) {
  const uint32_t p = ctx->min_char_size, big = ctx->max_char_size;
  const uint32_t large_text = ctx->large_text_size;
  LBS_CcExtra* extra = r->extra;
  uint64_t area = 0;
  uint32_t members = 0;
  bool large = false;
  bool frame = false;
  bool go_to_attr = false;  // straight to the framed-picture test

  if (tables) {
    for (auto* t = static_cast<LBS_Group*>(extra->tables); t; t = static_cast<LBS_Group*>(t->next)) {
      area += box_area(t);
      const uint32_t w = uint32_t{t->x1} - t->x0 + 1, h = uint32_t{t->y1} - t->y0 + 1;
      // Small means below the maximum character size on one axis and at most half the region on
      // that axis. With big = 90, a table 80 wide is small in a region 400 wide, but not in one
      // 120 wide, since 160 > 120.
      const bool small = (w < big && 2 * w <= r->width) || (h < big && 2 * h <= r->height);
      if (!small && t->child_count > 0) large = true;
      // The table must reach to within two minimum character sizes of each side of the region. The
      // differences are signed, so a table that sticks out passes as well.
      if (int32_t{t->y0} - r->y0 <= int32_t(2 * p) && int32_t{r->y1} - t->y1 <= int32_t(2 * p) &&
          int32_t{t->x0} - r->x0 <= int32_t(2 * p) && int32_t{r->x1} - t->x1 <= int32_t(2 * p)) {
        r->region_class = CLASS_TABLE_OR_FRAME;
        extra->level_class = 9;
        // Properties are added only when this table is the sole one in the list.
        if (extra->tables == t && extra->tables_last == t)
          lbs_tc_add_props(ctx, r, reinterpret_cast<LBS_Table*>(t));
        break;
      }
      members += t->child_count;
    }
    // Inverted text overrides the table class just assigned. The level class 9 does not survive
    // either: settle_class() sets 7 for a structured region that has tables.
    for (const LBS_Region* g = extra->inner_grounds.head; g; g = g->next)
      if ((g->flags & RGN_FLAG_INVERTED) && has_text(ground_of(g))) {
        r->region_class = CLASS_STRUCTURED;
        frame = false;
        go_to_attr = true;
        break;
      }
  }
  if (!go_to_attr) {
    if (r->region_class == CLASS_TABLE_OR_FRAME) {
      if (large) r->attr |= 0x80;
      return;
    }
    if (is_frame) {
      for (LBS_Region** at = list; *at; ++at) {
        const LBS_Component* c = lbs_as_cc(*at);
        // Only holes that nearly fill the region matter: with p = 10 each side may fall short by
        // at most 15 pixels.
        if (c->width + 3 * p / 2 < r->width || c->height + 3 * p / 2 < r->height) continue;
        bool content;
        if (c->region_class == kClassEmptyHole || c->region_class == CLASS_CONTAINER)
          content = level_class_of(c) != 0 || has_text(ground_of(c));
        else
          content = level_class_of(c) != 0;
        // A dissolved hole has no extra record and grade 0, so it counts as empty: it marks a
        // frame around nothing, and the search continues for a hole with content.
        if (!content) {
          frame = true;
          continue;
        }
        // Inner grounds that overlap one another rule out the frame class, and no further hole is
        // tried.
        bool crossing = false;
        for (const LBS_Region* a = extra->inner_grounds.head; a && !crossing; a = a->next)
          for (const LBS_Region* b = a->next; b; b = b->next)
            if (overlaps(a, b)) {
              crossing = true;
              break;
            }
        if (!crossing) {
          r->region_class = CLASS_TABLE_OR_FRAME;
          extra->level_class = 8;
          if (large) {
            r->attr |= 0x80;
            return;
          }
          if (frame && (r->height > large_text || r->width > large_text)) r->attr |= 0x100;
          return;
        }
        break;
      }
      // The frame test succeeded but gave no class, so size alone decides whether the region still
      // counts as framed.
      if (r->width > big || r->height > big) frame = true;
    }
  }
  if (large) {
    r->attr |= 0x80;
    return;
  }
  const uint64_t own_area = uint64_t{r->width} * r->height;
  // For a 100 by 80 region the tables must cover more than 6000 of 8000. Otherwise more than half
  // of area_total is enough, provided the tables have more than p members between them.
  if (4 * area > 3 * own_area || (2 * area > r->area_total && members > p)) {
    r->attr |= 0x80;
    return;
  }
  if (frame && (r->height > large_text || r->width > large_text)) r->attr |= 0x100;
}

// Each call goes down two steps, through the holes of x to the components inside them, and
// recurses into structured or table components there. It succeeds only if d lies wholly inside one
// text component.
bool lbs_nt_box_in_nested_text(const LBS_Region* x, const LBS_Region* d) {
  if (x->kind != KIND_CC) return false;
  const LBS_Component* cc = static_cast<const LBS_Component*>(x);
  if (!cc->extra || (cc->cc_flags & CC_NO_INNER_GROUND)) return false;
  const uint16_t g = cc->extra->level_class;
  // Of the grades the classification ends with, 7, 8 and 9 pass, while 1 and 2 stop the search.
  if (g <= 2 || g == 5) return false;
  for (const LBS_Region* y = cc->inner_first; y; y = y->link) {
    if (y->region_class == CLASS_NONE) continue;
    for (const LBS_Region* z = static_cast<const LBS_Component*>(y)->inner_first; z; z = z->link) {
      if (structured_or_table(z->region_class) && lbs_nt_box_in_nested_text(z, d)) return true;
      if (z->region_class == CLASS_TEXT && inside(d, z)) return true;
    }
  }
  return false;
}
