// Inverted regions: white shapes on solid black bands are found again with
// the polarity flipped and analysed as a level of their own.
#include "tqd/layout/lbs_inverted.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_components.h"
#include "tqd/layout/lbs_driver.h"
#include "tqd/layout/lbs_level_class.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_runs.h"

#include <algorithm>

namespace {

// Stored rows are indexed from the component's own y0. Rows outside the box, or a component
// without stored runs, give null, which has_runs treats like an empty row.
const LBS_RowRuns* row_of(const LBS_Component* cc, int32_t y) {
  if (!cc->row_runs || y < cc->y0 || y > cc->y1) return nullptr;
  return &cc->row_runs[y - cc->y0];
}

// `last` is the index of the final run, not a count: 0 means one run and a negative value means
// none.
bool has_runs(const LBS_RowRuns* row) { return row && row->last >= 0; }

// Corners are inclusive, so x0 = 3 and x1 = 3 give a width of 1. Call this after moving corners,
// since unite leaves width and height stale.
void resize(LBS_Region* r) {
  r->width = static_cast<uint16_t>(r->x1 - r->x0 + 1);
  r->height = static_cast<uint16_t>(r->y1 - r->y0 + 1);
}

void unite(LBS_Region* into, const LBS_Region* box) {
  into->x0 = std::min(into->x0, box->x0);
  into->y0 = std::min(into->y0, box->y0);
  into->x1 = std::max(into->x1, box->x1);
  into->y1 = std::max(into->y1, box->y1);
}

bool box_inside(const LBS_Region* inner, const LBS_Region* outer) {
  return inner->x0 >= outer->x0 && inner->y0 >= outer->y0 && inner->x1 <= outer->x1 &&
         inner->y1 <= outer->y1;
}

// Appends to the context's reclaim list through link and inner_prev, the same fields an inner list
// uses. The component must therefore be unlinked from its owner first, or the owner's list would
// be cut.
void reclaim(LBS_Context* ctx, LBS_Component* cc) {
  cc->link = nullptr;
  cc->inner_prev = ctx->reclaim_last;
  if (ctx->reclaim_last)
    ctx->reclaim_last->link = cc;
  else
    ctx->reclaim_first = cc;
  ctx->reclaim_last = cc;
}

// Unlinks `cc` from the inner list of `owner` (through link / inner_prev).
void unlink_inner(LBS_Component* owner, LBS_Region* cc) {
  if (cc->inner_prev)
    cc->inner_prev->link = cc->link;
  else
    owner->inner_first = cc->link;
  if (cc->link)
    cc->link->inner_prev = cc->inner_prev;
  else
    owner->inner_last = cc->inner_prev;
  // Clearing both links loses the way onward, which is why the loops in this file save the next
  // entry before they unlink.
  cc->link = cc->inner_prev = nullptr;
  --owner->inner_count;
}

// The runs go back before the node that points to them. The `extra` record is not handled here, so
// release_records has to run first where there is one.
void release_cc(LBS_Context* ctx, LBS_Component* cc) {
  if (cc->row_runs) lbs_pr_free_pixelruns(ctx, cc);
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_cc), cc);
}

void release_records(LBS_Context* ctx, LBS_Component* cc) {
  if (!cc->extra) return;
  // The ground is reached through `extra`, so it must be returned before `extra` itself.
  if (cc->extra->ground) lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_ground), cc->extra->ground);
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_cc_extra), cc->extra);
  cc->extra = nullptr;
}

// If the ground cannot be had, `extra` stays attached with a null ground, a state release_records
// accepts.
int32_t give_records(LBS_Context* ctx, LBS_Component* cc) {
  cc->extra = lbs_ps_new_cc_extra(ctx);
  if (!cc->extra) return LBS_ERR_NO_MEMORY;
  cc->extra->ground = lbs_ps_new_ground(ctx);
  return cc->extra->ground ? LBS_OK : LBS_ERR_NO_MEMORY;
}

// A one-pixel sliver along the edge of the band.
bool is_edge_sliver(const LBS_Component* cc) {
  return (cc->width == 1 && (cc->cc_flags & (CC_LEFT_EDGE | CC_RIGHT_EDGE))) ||
         (cc->height == 1 && (cc->cc_flags & (CC_TOP_ROW | CC_BOTTOM_ROW)));
}

// A band row unless it is only the two side walls of a frame.
bool is_band_row(const LBS_RowRuns& row, uint32_t m, uint32_t big) {
  if (row.last < 0) return false;
  const LBS_StoredRun& first = row.runs[0];
  const LBS_StoredRun& last = row.runs[row.last];
  // The span from first to last run must exceed m + 1. With m = 4, a row from 10 to 15 is refused
  // and one from 10 to 16 passes.
  if (uint32_t{last.x1} - first.x0 <= m + 1) return false;
  // Two runs are read as frame walls when the space between them is wider than `big` and each is
  // at most m + 2 pixels thick, which is 6 for m = 4.
  if (row.last == 1 && uint32_t{last.x0} > first.x1 + big && uint32_t{first.x1} - first.x0 <= m + 1 &&
      uint32_t{last.x1} - last.x0 <= m + 1)
    return false;
  return true;
}

// Context marks held while one band is processed.
class InvertedMarks {
 public:
  // The old flags are copied before they are changed, and the destructor puts them back, so every
  // return from lbs_inv_process_region restores the context, failures included.
  explicit InvertedMarks(LBS_Context* ctx)
      : ctx_(ctx), region_flags_(ctx->default_region_flags), option_flags_(ctx->option_flags) {
    ctx->default_region_flags |= RGN_FLAG_INVERTED;
    ctx->option_flags |= OPT_INVERTED | OPT_DETECTING;
    std::swap(ctx->cell_grid_a, ctx->cell_grid_b);
  }
  // Ends the detecting mark once components are found, while the inverted mark stays on for the
  // analysis of the levels.
  void detection_done() { ctx_->option_flags &= static_cast<uint16_t>(~OPT_DETECTING); }
  ~InvertedMarks() {
    if (!grids_back_) std::swap(ctx_->cell_grid_a, ctx_->cell_grid_b);
    ctx_->default_region_flags = region_flags_;
    ctx_->option_flags = option_flags_;
  }
  // Swaps the grids back ahead of the destructor. The flag keeps the destructor from swapping a
  // second time, which would leave them exchanged.
  void grids_back() {
    if (grids_back_) return;
    std::swap(ctx_->cell_grid_a, ctx_->cell_grid_b);
    grids_back_ = true;
  }

 private:
  LBS_Context* ctx_;
  uint16_t region_flags_;
  uint16_t option_flags_;
  bool grids_back_ = false;
};

// First pass: white shapes touching the band, directly under the root.
void settle_edge_shapes(LBS_Context* ctx, LBS_Component* source, LBS_Component* root) {
  const uint32_t m = ctx->min_char_size;
  for (LBS_Region* at = root->inner_first; at;) {
    LBS_Component* t = lbs_as_cc(at);
    // Saved first because the branches below may unlink or free the shape.
    LBS_Region* following = at->link;
    if (t->colour != 1) {
      at = following;
      continue;
    }
    if (is_edge_sliver(t)) {
      unlink_inner(root, t);
      release_cc(ctx, t);
      at = following;
      continue;
    }
    if (lbs_inv_is_obstruction(source, t)) {
      // The shape stays in the root's list as ignored, but its larger holes may still hold
      // content, so those with contents of their own move up to the root.
      t->region_class = CLASS_IGNORED;
      for (LBS_Region* in = t->inner_first; in;) {
        LBS_Region* next_inner = in->link;
        LBS_Component* u = lbs_as_cc(in);
        // Both sides must exceed m + 1, so with m = 4 a hole needs at least 6 by 6 pixels.
        if (u->inner_first && u->width > m + 1 && u->height > m + 1) {
          unlink_inner(t, u);
          u->enclosing = root;
          // Inserted at the head, behind the current position, so this pass does not visit the
          // hole again; the later walk over the root's black parts does reach it.
          u->link = root->inner_first;
          if (root->inner_first) root->inner_first->inner_prev = u;
          else root->inner_last = u;
          root->inner_first = u;
          ++root->inner_count;
        }
        in = next_inner;
      }
      at = following;
      continue;
    }
    // The neighbours meant here are the entries directly before and after in the root's list, and
    // they count just when they are black (colour 0).
    auto* p = t->inner_prev && lbs_as_cc(t->inner_prev)->colour == 0 ? lbs_as_cc(t->inner_prev)
                                                                      : nullptr;
    auto* n = following && lbs_as_cc(following)->colour == 0 ? lbs_as_cc(following) : nullptr;
    if (!p && !n) {
      at = following;
      continue;
    }
    // The neighbours have been read by now; unlinking clears the shape's own links.
    unlink_inner(root, t);
    if (!p) {
      n->x0 = std::min(n->x0, t->x0);
      n->y0 = std::min(n->y0, t->y0);
      t->enclosing = n;
      lbs_cc_merge_lists(&n->inner_first, &n->inner_last, t, t);
      ++n->inner_count;
    } else if (!n) {
      p->x1 = std::max(p->x1, t->x1);
      p->y1 = std::max(p->y1, t->y1);
      t->enclosing = p;
      lbs_cc_merge_lists(&p->inner_first, &p->inner_last, t, t);
      ++p->inner_count;
    } else {
      // The shape lies between two black parts, so the three become one: the shape and everything
      // in p move into n, and p is recycled.
      t->enclosing = n;
      lbs_cc_merge_lists(&p->inner_first, &p->inner_last, t, t);
      n->x0 = std::min(n->x0, p->x0);
      n->y0 = std::min(n->y0, p->y0);
      // Done before the lists are joined, while the walk still covers just p's shapes and the one
      // added to them.
      for (LBS_Region* in = p->inner_first; in; in = in->link) lbs_as_cc(in)->enclosing = n;
      lbs_cc_merge_lists(&n->inner_first, &n->inner_last, p->inner_first, p->inner_last);
      lbs_cc_merge_speck_lists(&n->speck_first, &n->speck_last, p->speck_first, p->speck_last);
      // The extra 1 is the white shape, which was put in p's list without being counted. With 2
      // shapes in n and 3 in p, n ends with 6.
      n->inner_count += p->inner_count + 1;
      n->speck_count += p->speck_count;
      p->inner_first = p->inner_last = nullptr;
      p->speck_first = p->speck_last = nullptr;
      unlink_inner(root, p);
      reclaim(ctx, p);
    }
    resize(n ? n : p);
    // When n took the shape, the saved entry is n itself, a black part, so the walk steps past it.
    at = n ? n->link : following;
  }
}

// The box of what a black part's level found worth keeping.
void shrink_to_content(LBS_Component* q) {
  bool any = false;
  LBS_Region box = {};
  for (LBS_Region* in = q->inner_first; in; in = in->link) {
    const uint8_t c = in->region_class;
    const auto* extra = lbs_as_cc(in)->extra;
    const uint16_t level = extra ? extra->level_class : 0;
    // A structured shape counts at level 3, 4 or from 6 up. One without an `extra` record reads as
    // level 0 and is left out.
    const bool keep = c == CLASS_TEXT || c == CLASS_TABLE_OR_FRAME ||
                      (c == CLASS_STRUCTURED && level >= 3 && level != 5);
    if (!keep) continue;
    if (!any) {
      box = *in;
      any = true;
    } else {
      unite(&box, in);
    }
  }
  // With nothing worth keeping, the part retains its old box instead of collapsing to an empty
  // one.
  if (!any) return;
  q->x0 = box.x0;
  q->y0 = box.y0;
  q->x1 = box.x1;
  q->y1 = box.y1;
  resize(q);
}

// Second pass over one black part: tidy its shapes and analyse its level.
int32_t analyse_black_part(LBS_Context* ctx, LBS_Component* source, LBS_Component* q) {
  // Records come before the size test, so even a part too small to analyse leaves here with an
  // `extra` and a ground.
  int32_t code = give_records(ctx, q);
  if (code != LBS_OK) return code;
  const uint32_t m = ctx->min_char_size, k = ctx->speck_size;
  if (!q->inner_first || q->width < m || q->height < m) return LBS_OK;
  LBS_Ground* ground = q->extra->ground;
  for (LBS_Region* at = q->inner_first; at;) {
    LBS_Region* following = at->link;
    LBS_Component* u = lbs_as_cc(at);
    u->enclosing = q;
    if (is_edge_sliver(u)) {
      unlink_inner(q, u);
      release_cc(ctx, u);
    } else if (lbs_inv_is_obstruction(source, u)) {
      // An obstruction remains in the list and in inner_count; counting it on the ground lets the
      // tally below take it out again.
      u->region_class = CLASS_IGNORED;
      u->cc_origin = nullptr;
      ++ground->obstruction_count;
    } else if (u->width > k || u->height > k) {
      // Holes touching the band's edge are dropped from the shape and their area is subtracted,
      // limited so that the total cannot pass below zero. Other holes get their owner set.
      for (LBS_Region* in = u->inner_first; in;) {
        LBS_Region* next_inner = in->link;
        LBS_Component* hole = lbs_as_cc(in);
        if (hole->cc_flags & CC_EDGES) {
          unlink_inner(u, hole);
          u->area_total -= std::min(u->area_total, hole->area_total);
          reclaim(ctx, hole);
        } else {
          hole->enclosing = u;
        }
        in = next_inner;
      }
    } else {
      unlink_inner(q, u);
      reclaim(ctx, u);
    }
    at = following;
  }
  // Shapes left after slivers and specks have gone, less the obstructions still in the list.
  const int64_t e = int64_t{q->inner_count} - ground->obstruction_count;
  const int64_t s = q->speck_count;
  if (e == 0) return LBS_OK;
  // With 10 specks, 4 shapes fail the first test (4 < 5), 6 fail the second (6 < 10) and 10 pass.
  // With 5 specks, 3 shapes pass but 4 do not, as the second test starts above 3.
  if (e < s / 2 || (e > 3 && e < s)) {
    // Too many specks for the content: the shapes go.
    while (LBS_Region* in = q->inner_first) {
      unlink_inner(q, in);
      reclaim(ctx, lbs_as_cc(in));
    }
    return LBS_OK;
  }
  // Classes are read by shrink_to_content, so the level has to be processed before the box is
  // reduced.
  code = lbs_ps_process_level(ctx, q);
  if (code != LBS_OK) return code;
  shrink_to_content(q);
  return LBS_OK;
}

void append_list(LBS_Ground* to, LBS_RegionList* into, LBS_RegionList* from) {
  // The next pointer is saved because appending relinks the region, and each region's ground is
  // redirected so that none refers to the ground about to be released.
  for (LBS_Region* r = from->head; r;) {
    LBS_Region* following = r->next;
    lbs_rgn_list_append(into, r);
    r->ground = to;
    r = following;
  }
  *from = {};
}

// Dissolves the black parts that hold real content into the root.
void dissolve_black_parts(LBS_Context* ctx, LBS_Component* root) {
  LBS_Ground* ground = root->extra->ground;
  bool boxed = false;
  for (LBS_Region* at = root->inner_first; at;) {
    LBS_Region* following = at->link;
    LBS_Component* q = lbs_as_cc(at);
    if (q->colour != 0) {
      at = following;
      continue;
    }
    const uint16_t level = q->extra ? q->extra->level_class : 0;
    // Taken off the root whatever its level: a part below level 6 is recycled with its contents, a
    // higher one hands its contents over.
    unlink_inner(root, q);
    if (level < 6) {
      release_records(ctx, q);
      reclaim(ctx, q);
      at = following;
      continue;
    }
    LBS_Ground* qg = q->extra->ground;
    for (LBS_Region* in = q->inner_first; in; in = in->link) lbs_as_cc(in)->enclosing = root;
    lbs_cc_merge_lists(&root->inner_first, &root->inner_last, q->inner_first, q->inner_last);
    root->inner_count += q->inner_count;
    append_list(ground, &ground->text_ccs, &qg->text_ccs);
    append_list(ground, &ground->nontext_ccs, &qg->nontext_ccs);
    append_list(ground, &ground->text_groups, &qg->text_groups);
    append_list(ground, &ground->nontext_rgns, &qg->nontext_rgns);
    append_list(ground, &ground->text_rgns, &qg->text_rgns);
    ground->text_cc_count += qg->text_cc_count;
    ground->obstruction_count += qg->obstruction_count;
    // The first part dissolved replaces the root's box, and later ones widen it. A root spanning 0
    // to 500 with parts at 10 to 100 and 200 to 300 ends as 10 to 300.
    if (!boxed) {
      root->x0 = q->x0;
      root->y0 = q->y0;
      root->x1 = q->x1;
      root->y1 = q->y1;
      boxed = true;
    } else {
      unite(root, q);
    }
    // The shapes belong to the root now, so the list is emptied before the part's node goes back
    // to the pool.
    q->inner_first = q->inner_last = nullptr;
    release_records(ctx, q);
    release_cc(ctx, q);
    at = following;
  }
}

// Threads the region through link and inner_prev, so it must not be in an inner list when it
// arrives here.
void append_out(LBS_RegionList* out, LBS_Component* region) {
  region->link = nullptr;
  region->inner_prev = out->tail;
  if (out->tail)
    out->tail->link = region;
  else
    out->head = region;
  out->tail = region;
}

}  // namespace

// Splits the component into bands of consecutive wide rows and hands the inside of each tall
// enough band to lbs_inv_process_region. The list is emptied first, so a component without stored
// runs yields an empty result.
int32_t lbs_inv_do_inverted_regions(LBS_Context* ctx, LBS_Component* cc, LBS_RegionList* out) {
  *out = {};
  if (!cc->row_runs) return LBS_OK;
  const uint32_t m = ctx->min_char_size, big = ctx->max_char_size;
  int32_t band_start = -1;
  // Runs one row past the bottom: that extra row never counts as a band row, so a band reaching y1
  // is closed and processed too.
  for (int32_t y = cc->y0; y <= cc->y1 + 1; ++y) {
    const bool band = y <= cc->y1 && is_band_row(cc->row_runs[y - cc->y0], m, big);
    if (band) {
      if (band_start < 0) band_start = y;
      continue;
    }
    if (band_start < 0) continue;
    const int32_t band_end = y - 1;
    const uint32_t rows = static_cast<uint32_t>(band_end - band_start + 1);
    band_start = -1;
    // With m = 4 a band needs at least 6 rows. The width must be 3 or more because one column is
    // cut from each side below.
    if (rows <= m + 1 || cc->width < 3) continue;
    LBS_ScanRequest request{};
    request.source = cc->row_runs;
    request.source_y0 = cc->y0;
    request.x0 = cc->x0 + 1u;
    request.x1 = cc->x1 - 1u;
    // band_start has been reset, so the top is worked out from the row count. A band from 100 to
    // 119 has 20 rows and gives y0 = 101 and y1 = 118, one row in from each end.
    request.y0 = static_cast<uint32_t>(band_end - static_cast<int32_t>(rows) + 2);
    request.y1 = static_cast<uint32_t>(band_end - 1);
    request.width = request.x1 - request.x0 + 1;
    request.height = request.y1 - request.y0 + 1;
    request.source_component = cc;
    const int32_t code = lbs_inv_process_region(ctx, cc, &request, out);
    if (code != LBS_OK) return code;
  }
  return LBS_OK;
}

// Detects shapes in the flipped band, settles the whites, analyses each black part as a level,
// then gathers the good parts under one root. That root either joins `out` or is recycled,
// depending on its level class.
int32_t lbs_inv_process_region(LBS_Context* ctx, LBS_Component* cc,
                               const LBS_ScanRequest* request, LBS_RegionList* out) {
  InvertedMarks marks(ctx);
  LBS_Component* root = nullptr;
  // At factor 1 or below the stored runs are flipped directly. Otherwise lbs_inv_pr_from_inv_cc
  // calls the context's reader for the dark spans.
  const lbs_row_source source =
      ctx->reduction_factor <= 1 ? lbs_inv_pr_from_cc_flip_polarity : lbs_inv_pr_from_inv_cc;
  int32_t code = lbs_cc_detect(ctx, request, source, &root);
  marks.detection_done();
  if (code != LBS_OK) return code;
  if ((code = give_records(ctx, root)) != LBS_OK) return code;

  settle_edge_shapes(ctx, cc, root);
  for (LBS_Region* at = root->inner_first; at; at = at->link) {
    LBS_Component* q = lbs_as_cc(at);
    if (q->colour != 0) continue;
    if ((code = analyse_black_part(ctx, cc, q)) != LBS_OK) return code;
  }

  root->colour = 0;
  root->region_class = CLASS_CONTAINER;
  root->enclosing = cc;
  dissolve_black_parts(ctx, root);
  // Dissolving moves the corners without updating the size, and the classification that follows
  // should see both in agreement.
  resize(root);
  lbs_cl_classify_level(ctx, root);
  marks.grids_back();
  // The same threshold as for black parts: level 6 and up is kept, anything lower has its records
  // released before it is recycled.
  if (root->extra->level_class > 5) {
    append_out(out, root);
  } else {
    release_records(ctx, root);
    reclaim(ctx, root);
  }
  return LBS_OK;
}

// Tests a white shape first against cells found in the source, then against the source's pixels
// around the band edges it touches. True means the shape is not properly enclosed or covers
// content of its own.
bool lbs_inv_is_obstruction(const LBS_Component* cc, const LBS_Component* shape) {
  const LBS_Component* t = shape;
  // Content of a cell lying in the shape.
  if (cc->extra && cc->extra->cells_last) {
    // Walks backwards from the last cell and needs a null entry before the first. Stopping at the
    // first cell that ends above the shape relies on earlier cells ending no lower.
    for (auto** at = static_cast<LBS_Region**>(cc->extra->cells_last); *at && (*at)->y1 >= t->y0;
         --at) {
      const LBS_Region* cell = *at;
      if (!box_inside(cell, t)) continue;
      bool in_hole = false;
      // A cell lying within a hole of the shape belongs to the hole, so it does not count against
      // the shape.
      for (const LBS_Region* in = t->inner_first; in && !in_hole; in = in->link)
        in_hole = box_inside(cell, in);
      if (in_hole) continue;
      const uint16_t cell_box[4] = {cell->x0, cell->y0, cell->x1, cell->y1};
      const uint16_t shape_box[4] = {t->x0, t->y0, t->x1, t->y1};
      // Both directions must agree, since two boxes can overlap where the pixels of one of them do
      // not.
      if (lbs_pant_does_box_overlap_nt_pixels(cell_box, t) &&
          lbs_pant_does_box_overlap_nt_pixels(shape_box, cell))
        return true;
    }
  }
  const uint32_t edges = t->cc_flags & CC_EDGES;
  if (!edges) return false;
  const bool left = edges & CC_LEFT_EDGE, right = edges & CC_RIGHT_EDGE;
  const bool top = edges & CC_TOP_ROW, bottom = edges & CC_BOTTOM_ROW;

  // Not closed by the source where the shape meets the band's edge.
  for (const bool at_top : {true, false}) {
    if (at_top ? !top : !bottom) continue;
    // The source row just beyond the shape. Outside the source it is null, and that counts as
    // open.
    const LBS_RowRuns* outside = row_of(cc, at_top ? t->y0 - 1 : t->y1 + 1);
    if (!has_runs(outside)) return true;
    const LBS_StoredRun& first = outside->runs[0];
    const LBS_StoredRun& last = outside->runs[outside->last];
    // For a shape in a corner, the outside row has to reach at least as far as the shape's own
    // side, or the corner is open.
    if (left && first.x0 > t->x0) return true;
    if (right && last.x1 < t->x1) return true;
    const LBS_RowRuns* edge_row = row_of(t, at_top ? t->y0 : t->y1);
    if (has_runs(edge_row)) {
      // One single run must cover the whole contact. For a contact from 20 to 40, a run from 15 to
      // 45 closes it, while runs 10 to 30 and 32 to 50 do not.
      const uint16_t from = edge_row->runs[0].x0, to = edge_row->runs[edge_row->last].x1;
      bool covered = false;
      for (int i = 0; i <= outside->last && !covered; ++i)
        covered = outside->runs[i].x0 <= from && outside->runs[i].x1 >= to;
      if (!covered) return true;
      // Contact too long.
      for (int i = 0; i <= edge_row->last; ++i)
        if (uint32_t{edge_row->runs[i].x1} - edge_row->runs[i].x0 >= 2u * t->height) return true;
    }
  }
  for (const bool at_left : {true, false}) {
    if (at_left ? !left : !right) continue;
    // Rows of the shape that reach the side, and the longest unbroken stretch.
    int32_t first = -1, last = -1;
    uint32_t streak = 0, longest = 0;
    for (int32_t y = t->y0; y <= t->y1; ++y) {
      const LBS_RowRuns* own = row_of(t, y);
      const bool meets = has_runs(own) && (at_left ? own->runs[0].x0 == t->x0
                                                   : own->runs[own->last].x1 == t->x1);
      streak = meets ? streak + 1 : 0;
      longest = std::max(longest, streak);
      if (!meets) continue;
      if (first < 0) first = y;
      last = y;
    }
    // The matching test for the sides: a shape 6 wide may touch the side for at most 11 rows
    // without a break.
    if (longest >= 2u * t->width) return true;
    // Checks each row from first to last contact, including rows between them that do not touch.
    // If no row touched, first is -1 and the loop does not start.
    for (int32_t y = first; first >= 0 && y <= last; ++y) {
      const LBS_RowRuns* outer = row_of(cc, y);
      if (!has_runs(outer)) return true;
      // The source's outermost run must lie on the source's own box edge; a row that stops short
      // leaves a notch the shape could open through.
      if (at_left ? outer->runs[0].x0 != cc->x0 : outer->runs[outer->last].x1 != cc->x1)
        return true;
    }
  }
  return false;
}

// Turns stored dark runs into colour 0 and the space between them into colour 1. For x from 10 to
// 20 and a run at 13 to 15, the result is 10 to 12 white, 13 to 15 black, 16 to 20 white.
int32_t lbs_inv_pr_from_cc_flip_polarity(LBS_Context*, const LBS_ScanRequest* request,
                                         uint32_t row, LBS_Run* runs, int16_t* last) {
  LBS_RunWriter out(runs);
  const LBS_RowRuns& stored = request->source[row - request->source_y0];
  const uint32_t x0 = request->x0, x1 = request->x1;
  uint32_t x = x0;
  for (int i = 0; i <= stored.last; ++i) {
    const LBS_StoredRun& run = stored.runs[i];
    // Runs wholly left of the request are skipped and the first one past its right end stops the
    // loop, which needs the runs in left-to-right order.
    if (run.x1 < x0) continue;
    if (run.x0 > x1) break;
    const uint32_t start = std::max<uint32_t>(run.x0, x0);
    const uint32_t end = std::min<uint32_t>(run.x1, x1);
    // Without this test a run starting exactly at x would produce a white run of negative length.
    if (start > x) out.add(x, start - 1, 1);
    out.add(start, end, 0);
    x = end + 1;
  }
  if (x <= x1) out.add(x, x1, 1);
  return out.finish(last);
}

// Clear stretches of the row are written as foreground without reading the image; the dark spans
// go through the context's inverted reader. The pieces are written one after another into a single
// run array.
int32_t lbs_inv_pr_from_inv_cc(LBS_Context* ctx, const LBS_ScanRequest* request, uint32_t row,
                               LBS_Run* runs, int16_t* last) {
  const LBS_RowRuns& stored = request->source[row - request->source_y0];
  const uint32_t x0 = request->x0, x1 = request->x1, k = ctx->speck_size;
  int count = 0;  // runs written
  // Each piece restarts at the last run written, so that it can carry on from it. With count = 3
  // the writer begins at index 2; if it ends with l = 1, the count becomes 2 + 1 + 1 = 4.
  auto foreground = [&](uint32_t from, uint32_t to) {
    LBS_RunWriter out(runs + (count ? count - 1 : 0), count > 0);
    out.add(from, to, 1);
    int16_t l;
    out.finish(&l);
    count = (count ? count - 1 : 0) + l + 1;
  };
  int i = 0;
  while (i <= stored.last && stored.runs[i].x1 <= x0) ++i;
  // No dark run lies within the request, so the whole row is foreground.
  if (i > stored.last || stored.runs[i].x0 > x1) {
    foreground(x0, x1);
    *last = static_cast<int16_t>(count - 1);
    return LBS_OK;
  }
  uint32_t span_start = x0;
  // A run starting at x0 + 1 is not split off: the span then begins at x0. For x0 = 10 and a run
  // at 12, pixels 10 and 11 are written as foreground first.
  if (stored.runs[i].x0 > x0 + 1) {
    foreground(x0, stored.runs[i].x0 - 1u);
    span_start = stored.runs[i].x0;
  }
  while (i <= stored.last && stored.runs[i].x0 <= x1) {
    uint32_t end = stored.runs[i].x1;
    while (i + 1 <= stored.last && stored.runs[i + 1].x0 <= end + 2 + k) end = stored.runs[++i].x1;
    ++i;
    // Limited after joining close runs, since the last one joined may reach beyond the request.
    end = std::min(end, x1);
    LBS_ScanRequest span = *request;
    span.x0 = span_start;
    span.x1 = end;
    span.width = end - span_start + 1;
    // Tells the reader that a run already stands at the write position, matching the one-run
    // overlap of `at`.
    span.cont = count > 0 ? 1 : 0;
    int16_t l = -1;
    LBS_Run* at = runs + (count ? count - 1 : 0);
    const int32_t code = ctx->reduce_row_inverted(ctx, &span, row, at, &l);
    if (code != LBS_OK) return code;
    count = static_cast<int>(at - runs) + l + 1;
    // The clear stretch ends just before the next dark run, or at x1 when none is left within the
    // request.
    const uint32_t gap_end = i <= stored.last && stored.runs[i].x0 <= x1 ? stored.runs[i].x0 - 1u : x1;
    if (end < gap_end) foreground(end + 1, gap_end);
    if (i <= stored.last) span_start = stored.runs[i].x0;
  }
  *last = static_cast<int16_t>(count - 1);
  return LBS_OK;
}
