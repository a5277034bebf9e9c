// Component splitting: a component is detected again over its own stored
// runs inside a band or a rectangle, so that a ruled line, or a frame wall,
// comes apart from the characters glued to it.
#include "tqd/layout/lbs_cc_split.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_components.h"
#include "tqd/layout/lbs_edges.h"
#include "tqd/layout/lbs_lines.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_runs.h"

#include <cstring>

namespace {

// (y1, x1, x0, y0), the order of inner lists.
bool sorts_after(const LBS_Region* a, const LBS_Region* b) {
  if (a->y1 != b->y1) return a->y1 > b->y1;
  if (a->x1 != b->x1) return a->x1 > b->x1;
  if (a->x0 != b->x0) return a->x0 > b->x0;
  // Equal boxes answer false, so an insertion that steps back over entries sorting after the
  // newcomer puts it behind its equals.
  return a->y0 > b->y0;
}

// A list through link / inner_prev.
struct InnerList {
  // Both point at the owner's head and tail pointers, so a copy of this struct passed by value
  // still edits the caller's list. Entry counts are left to the caller.
  LBS_Region** first;
  LBS_Region** last;

  // Inserts `r` after the nearest entry, searching back from `from` (the
  // tail when null), that does not sort after it.
  void insert(LBS_Region* r, LBS_Region* from) {
    // Entries behind `from` are not looked at, so `from` must be in this list and whatever follows
    // it must belong after `r`.
    LBS_Region* at = from ? from : *last;
    while (at && sorts_after(at, r)) at = at->inner_prev;
    r->inner_prev = at;
    r->link = at ? at->link : *first;
    if (r->link)
      r->link->inner_prev = r;
    else
      *last = r;
    if (at)
      at->link = r;
    else
      *first = r;
  }
  void append(LBS_Region* r) {
    r->link = nullptr;
    r->inner_prev = *last;
    if (*last)
      (*last)->link = r;
    else
      *first = r;
    *last = r;
  }
  void unlink(LBS_Region* r) {
    if (r->inner_prev)
      r->inner_prev->link = r->link;
    else
      *first = r->link;
    if (r->link)
      r->link->inner_prev = r->inner_prev;
    else
      *last = r->inner_prev;
    // With the links cleared here, a loop over the list must have read the next entry before it
    // unlinks this one.
    r->link = r->inner_prev = nullptr;
  }
};

// Inserts into a ground list through next / prev, searching back from the tail.
void insert_sorted(LBS_RegionList* list, LBS_Region* r) {
  // next / prev are separate from the link / inner_prev pair, so a component can stand in an inner
  // list and a ground list at once, as the single piece in lbs_ccs_create_line_cc does.
  LBS_Region* at = list->tail;
  while (at && sorts_after(at, r)) at = at->prev;
  r->prev = at;
  r->next = at ? at->next : list->head;
  if (r->next)
    r->next->prev = r;
  else
    list->tail = r;
  if (at)
    at->next = r;
  else
    list->head = r;
}

void discard(LBS_Context* ctx, LBS_Component* cc) {
  if (cc->row_runs) lbs_pr_free_pixelruns(ctx, cc);
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_cc), cc);
}

void reclaim_later(LBS_Context* ctx, LBS_Region* r) {
  // The reclaim list runs through `link` as well, so a region must be off its inner list, or have
  // its successor saved, before it comes here.
  r->link = nullptr;
  if (ctx->reclaim_last)
    ctx->reclaim_last->link = r;
  else
    ctx->reclaim_first = r;
  ctx->reclaim_last = r;
}

// Detects again with the stamp of the splitting; flags and stamps are put
// back whatever the result.
int32_t redetect(LBS_Context* ctx, const LBS_Component* source, const LBS_ScanRequest* request,
                 uint16_t stamp, bool keep_bg_flag, LBS_Component** root) {
  const uint16_t saved = ctx->option_flags;
  ctx->cc_stamp |= stamp;
  ctx->cc_stamp_ptr = source->cc_origin;
  // With keep_bg_flag, a context that already has OPT_NO_BG_CANDIDATE_RUNS is scanned with its
  // flags as they are. In the other cases OPT_NO_BG_RUNS is added for this one detection.
  if (!(keep_bg_flag && (saved & OPT_NO_BG_CANDIDATE_RUNS))) ctx->option_flags |= OPT_NO_BG_RUNS;
  const int32_t code = lbs_cc_detect(ctx, request, lbs_pr_runs_from_skewed_rect, root);
  ctx->cc_stamp = static_cast<uint16_t>(ctx->cc_stamp & ~CC_CREATED_BY_SPLIT);
  ctx->cc_stamp_ptr = nullptr;
  ctx->option_flags = saved;
  return code;
}

// The pieces under a re-detection root, in (y1, x1, x0, y0) order for the
// holes' contents and foreground pieces after them; background records go.
uint32_t collect_pieces(LBS_Context* ctx, LBS_Component* root, InnerList pieces) {
  uint32_t count = 0;
  for (LBS_Region* at = root->inner_first; at;) {
    LBS_Component* cc = lbs_as_cc(at);
    // Step on before the record is appended elsewhere or returned to the pool, since either makes
    // its link unusable here.
    at = at->link;
    if (cc->colour == 0) {
      for (LBS_Region* d = cc->inner_first; d;) {
        LBS_Region* following = d->link;
        lbs_ccs_remove_edge_touching_cont_ccs(ctx, lbs_as_cc(d));
        pieces.insert(d, nullptr);
        // The background record that held this piece is about to be discarded, so the piece must
        // point at the root instead.
        lbs_as_cc(d)->enclosing = root;
        ++count;
        d = following;
      }
      discard(ctx, cc);
    } else {
      lbs_ccs_remove_edge_touching_cont_ccs(ctx, cc);
      pieces.append(cc);
      ++count;
    }
  }
  // The root gives up its pieces here; they now hang in the caller's list alone, and the root can
  // be discarded without them.
  root->inner_first = root->inner_last = nullptr;
  root->inner_count = 0;
  return count;
}

void set_size(LBS_Region* r) {
  // Sides are inclusive, hence the 1: x0 = 10 and x1 = 19 make a width of 10.
  r->width = static_cast<uint16_t>(r->x1 - r->x0 + 1);
  r->height = static_cast<uint16_t>(r->y1 - r->y0 + 1);
}

// Puts a piece into `owner`'s inner list, searching back from `from`.
void adopt(LBS_Component* owner, LBS_Component* piece, LBS_Region* from) {
  InnerList inner{&owner->inner_first, &owner->inner_last};
  inner.insert(piece, from);
  piece->enclosing = owner;
  if (piece->inner_first) lbs_cc_set_enclosing_CC(lbs_as_cc(piece->inner_first), piece);
  ++owner->inner_count;
}

}  // namespace

int32_t lbs_ccs_piece_is_line(LBS_Context* ctx, LBS_Component* piece, uint16_t source_width,
                              uint16_t source_height, uint8_t line_class, uint32_t* found) {
  *found = 0;
  void* node =
      lbs_mem_node_get(ctx, reinterpret_cast<void**>(&ctx->fl_cc_extra), sizeof(LBS_CcExtra));
  if (!node) return LBS_ERR_NO_MEMORY;
  std::memset(node, 0, sizeof(LBS_CcExtra));
  // The record is lent for this test and goes back to the pool below. The pointer is overwritten
  // and later nulled, so the piece must come without a record of its own.
  piece->extra = static_cast<LBS_CcExtra*>(node);
  // The piece must exceed four fifths of the source's length along the line. With a source 100
  // wide, a horizontal piece of 81 passes (405 > 400) and one of 80 does not.
  const bool long_enough = line_class == CLASS_HRULE
                               ? 5 * uint32_t{piece->width} > 4 * uint32_t{source_width}
                               : 5 * uint32_t{piece->height} > 4 * uint32_t{source_height};
  if (long_enough && lbs_ln_is_line(ctx, piece)) *found = 1;
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_cc_extra), piece->extra);
  piece->extra = nullptr;
  return LBS_OK;
}

// Detects the source again inside the request and files the pieces as a rule when at least one
// passes as a line. A single piece joins the ground's nontext_ccs, several become one group in
// nontext_rgns. Finding no line is not an error: the code is LBS_OK and `found` stays 0, so a
// caller has to look at both. The source stays in its own lists.
int32_t lbs_ccs_create_line_cc(LBS_Context* ctx, LBS_Component* source, LBS_ScanRequest* request,
                               uint32_t* found) {
  *found = 0;
  LBS_Component* e = source->enclosing;
  LBS_Ground* g = e && e->extra ? e->extra->ground : nullptr;
  LBS_Component* root = nullptr;
  int32_t code = redetect(ctx, source, request, CC_SPLIT_PIECE, true, &root);
  if (code != LBS_OK) return code;
  // The shape of the detection root, not of a piece, picks the direction; a square root counts as
  // vertical.
  const uint8_t k = root->width > root->height ? CLASS_HRULE : CLASS_VRULE;
  LBS_Region* first = nullptr;
  LBS_Region* last = nullptr;
  const uint32_t count = collect_pieces(ctx, root, {&first, &last});
  bool any = false;
  for (LBS_Region* p = first; p; p = p->link) {
    uint32_t line = 0;
    code = lbs_ccs_piece_is_line(ctx, lbs_as_cc(p), source->width, source->height, k, &line);
    if (code != LBS_OK) return code;
    any = any || line;
  }
  // One passing piece is enough to keep them all. Failing that, or without a ground to file them
  // in, the pieces are hung back under the root, so that the release below receives the detection
  // as a list of one.
  if (count == 0 || !any || !g) {
    root->inner_first = first;
    root->inner_last = last;
    LBS_Region* discard_first = root;
    LBS_Region* discard_last = root;
    root->link = nullptr;
    lbs_mem_reclaimable_cc_free(ctx, &discard_first, &discard_last);
    return LBS_OK;
  }

  if (count == 1) {
    LBS_Component* p = lbs_as_cc(first);
    void* node =
        lbs_mem_node_get(ctx, reinterpret_cast<void**>(&ctx->fl_cc_extra), sizeof(LBS_CcExtra));
    if (!node) return LBS_ERR_NO_MEMORY;
    std::memset(node, 0, sizeof(LBS_CcExtra));
    p->extra = static_cast<LBS_CcExtra*>(node);
    p->region_class = k;
    lbs_ec_straight_edge_count(ctx, p);  // tests and caches the four edges
    p->link = p->inner_prev = nullptr;
    // The search starts at the source, which must therefore still be in the enclosing component's
    // inner list.
    adopt(e, p, source);
    p->ground = g;
    insert_sorted(&g->nontext_ccs, p);
    p->colour = source->colour;
    discard(ctx, root);
    *found = 1;
    return LBS_OK;
  }

  void* node = lbs_mem_node_get(ctx, reinterpret_cast<void**>(&ctx->fl_group), sizeof(LBS_Group));
  if (!node) return LBS_ERR_NO_MEMORY;
  std::memset(node, 0, sizeof(LBS_Group));
  LBS_Group* h = static_cast<LBS_Group*>(node);
  LBS_Region* from = source;
  // Pieces are taken from last to first, and each search starts at the piece placed just before,
  // which saves going back from the source every time.
  for (LBS_Region* at = last; at;) {
    LBS_Region* before = at->inner_prev;
    LBS_Component* p = lbs_as_cc(at);
    p->link = p->inner_prev = nullptr;
    p->region_class = k;
    adopt(e, p, from);
    from = p;
    // The first piece taken gives the group its box, class and flags; the others widen the box.
    // Pieces from 10 to 40 and 50 to 90 make a group from 10 to 90, 81 wide, while sum_width is 31
    // + 41 = 72.
    if (h->child_count == 0) {
      h->x0 = p->x0;
      h->y0 = p->y0;
      h->x1 = p->x1;
      h->y1 = p->y1;
      h->kind = KIND_GROUP;
      h->region_class = k;
      h->flags = ctx->default_region_flags;
      h->first_child = h->last_child = p;
      p->next = p->prev = nullptr;
    } else {
      p->prev = h->last_child;
      p->next = nullptr;
      h->last_child->next = p;
      h->last_child = p;
      if (p->x0 < h->x0) h->x0 = p->x0;
      if (p->y0 < h->y0) h->y0 = p->y0;
      if (p->x1 > h->x1) h->x1 = p->x1;
      if (p->y1 > h->y1) h->y1 = p->y1;
    }
    ++h->child_count;
    h->sum_width += p->width;
    h->sum_height += p->height;
    p->parent = h;
    at = before;
  }
  set_size(h);
  h->ground = g;
  lbs_rgn_list_append(&g->nontext_rgns, h);
  discard(ctx, root);
  *found = 1;
  return LBS_OK;
}

// Detects the source again inside the request and decides whether the result is worth a cut. A cut
// needs pieces left after the specks are gone, text among them, no single piece that still looks
// like the rule, and a limited total thickness. `split` gives the decision; the return code
// reports failures only.
int32_t lbs_ccs_split_line_and_text(LBS_Context* ctx, LBS_Region* out[2], LBS_Component* source,
                                    LBS_ScanRequest* request, uint32_t vertical,
                                    uint32_t* split) {
  *split = 0;
  LBS_RegionList list_ends{nullptr, nullptr};
  LBS_RegionList* pieces = &list_ends;
  out[0] = out[1] = nullptr;
  LBS_Component* root = nullptr;
  const int32_t code = redetect(ctx, source, request, CC_SPLIT_PIECE, false, &root);
  if (code != LBS_OK) return code;
  InnerList list{&pieces->head, &pieces->tail};
  uint32_t n = collect_pieces(ctx, root, list);

  const uint32_t m = ctx->min_char_size, big = ctx->max_char_size;
  uint32_t sum_w = 0, sum_h = 0, text = 0;
  for (LBS_Region* at = pieces->head; at;) {
    LBS_Component* p = lbs_as_cc(at);
    at = at->link;
    const uint32_t w = p->width, h = p->height;
    // A speck is a sliver lying across the line's direction. With max_char_size 96 the limit is 3:
    // for a horizontal line a piece 3 wide and 10 high goes (10 > 9), and one 3 wide and 9 high
    // stays.
    const bool speck = vertical ? (h <= big / 32 && w > 3 * h) : (w <= big / 32 && h > 3 * w);
    if (speck) {
      list.unlink(p);
      --n;
      reclaim_later(ctx, p);
      continue;
    }
    sum_w += w;
    sum_h += h;
    // A piece is put to the classifier if one of its sides reaches the smallest character size.
    // With no classifier in the context the count stays 0 and the cut is refused below.
    if ((w >= m || h >= m) && ctx->classify_cc && ctx->classify_cc(ctx, p) == 0) ++text;
  }

  bool cut = false;
  if (n == 1) {
    const LBS_Region* p = pieces->head;
    // A lone piece that still lies on a side of the source and is long and thin is the rule
    // itself, so nothing came apart. With min_char_size 10, a vertical piece 50 high and 16 wide
    // qualifies: 50 > 40 and 50 > 48.
    const bool rule_like =
        vertical ? ((p->x0 == source->x0 || p->x1 == source->x1) && p->height > 4 * m &&
                    uint32_t{p->height} > 3u * p->width)
                 : ((p->y0 == source->y0 || p->y1 == source->y1) && p->width > 4 * m &&
                    uint32_t{p->width} > 3u * p->height);
    cut = !rule_like;
  } else {
    // Two or more remaining pieces speak for a cut; none at all means there is nothing to cut.
    cut = n > 0;
  }
  if (cut && text == 0) cut = false;
  // Sizes across the line may add up to four fifths of the source at most. For a vertical source
  // 100 wide, pieces of 30 and 50 still allow the cut, while 31 and 50 refuse it.
  if (cut)
    cut = vertical ? sum_w * 100 <= 80u * source->width : sum_h * 100 <= 80u * source->height;

  if (cut) {
    discard(ctx, root);
    // The cut takes the source out of its neighbours' touching lists but does not release it. The
    // pieces pass to the caller through `out`, still chained by link / inner_prev.
    if (source->touching_count > 0) lbs_ccs_remove_from_touching(source);
    *split = 1;
    out[0] = pieces->head;
    out[1] = pieces->tail;
    return LBS_OK;
  }
  // Without a cut the remaining pieces return under the root, which is queued for reclaiming. The
  // specks are in that queue already, hence the reduced count.
  root->inner_first = pieces->head;
  root->inner_last = pieces->tail;
  root->inner_count = n;
  reclaim_later(ctx, root);
  pieces->head = pieces->tail = nullptr;
  return LBS_OK;
}

// Looks for ink inside a cell that is still joined to the enclosing wall, by scanning the wall's
// runs within the cell's box, and moves what it finds into the cell's inner list.
int32_t lbs_ccs_split_text_from_walls(LBS_Context* ctx, LBS_Component* cell) {
  LBS_Component* wall = cell->enclosing;
  // The rectangle is drawn in from the cell's box by a sixth of the smallest character size, and
  // by 1 at least: size 20 gives 3, size 5 gives 1. This keeps the strip along the box's edges out
  // of the scan.
  const uint32_t d = ctx->min_char_size / 6 > 0 ? ctx->min_char_size / 6 : 1;
  const int32_t x0 = int32_t{cell->x0} + static_cast<int32_t>(d);
  const int32_t y0 = int32_t{cell->y0} + static_cast<int32_t>(d);
  const int32_t x1 = int32_t{cell->x1} - static_cast<int32_t>(d);
  const int32_t y1 = int32_t{cell->y1} - static_cast<int32_t>(d);
  // A cell too small for the inset, or a wall without stored runs, ends here without the
  // CC_SPLIT_PIECE mark that a completed scan leaves.
  if (x0 > x1 || y0 > y1 || !wall || !wall->row_runs) return LBS_OK;

  LBS_SkewBounds bounds{};
  // Bounds are in 1/256 units, so x0 = 12 is stored as 3072. Both points of a side share one x,
  // which makes the sides upright.
  bounds.left1.x = bounds.left2.x = x0 * 256;
  bounds.right1.x = bounds.right2.x = x1 * 256;
  LBS_ScanRequest request{};
  request.source = wall->row_runs;
  // The rows belong to the wall, so they start at the wall's top and not at that of the rectangle.
  request.source_y0 = wall->y0;
  request.x0 = static_cast<uint32_t>(x0);
  request.y0 = static_cast<uint32_t>(y0);
  request.x1 = static_cast<uint32_t>(x1);
  request.y1 = static_cast<uint32_t>(y1);
  request.width = static_cast<uint32_t>(x1 - x0 + 1);
  request.height = static_cast<uint32_t>(y1 - y0 + 1);
  request.source_component = wall;
  request.bounds = &bounds;

  LBS_Component* root = nullptr;
  const int32_t code = redetect(ctx, wall, &request, CC_CREATED_BY_SPLIT, true, &root);
  if (code != LBS_OK) return code;
  // Pieces are the ink inside the rectangle; none leaves the cell as it was.
  LBS_Region* first = nullptr;
  LBS_Region* last = nullptr;
  if (collect_pieces(ctx, root, {&first, &last}) == 0) {
    discard(ctx, root);
    cell->cc_flags |= CC_SPLIT_PIECE;
    return LBS_OK;
  }
  const uint16_t rect[4] = {static_cast<uint16_t>(x0), static_cast<uint16_t>(y0),
                            static_cast<uint16_t>(x1), static_cast<uint16_t>(y1)};
  for (LBS_Region* p = first; p; p = p->link) {
    // lbs_ccs_test_for_obstruction measures a piece against its enclosing component, so the root
    // has to be set before the call. The cell takes its place in the next loop.
    lbs_as_cc(p)->enclosing = root;
    lbs_ccs_test_for_obstruction(ctx, lbs_as_cc(p), rect);
  }
  // Starting at the tail and going through the pieces from last to first lets each search continue
  // from the piece placed before it. In an empty cell this is null, which also means the tail.
  LBS_Region* from = cell->inner_last;
  for (LBS_Region* at = last; at;) {
    LBS_Region* before = at->inner_prev;
    LBS_Component* p = lbs_as_cc(at);
    p->link = p->inner_prev = nullptr;
    adopt(cell, p, from);
    from = p;
    at = before;
  }
  discard(ctx, root);
  cell->cc_flags |= CC_SPLIT_PIECE;
  return LBS_OK;
}

// Drops the inner components that carry an edge flag in CC_EDGES. Count and area_total are reduced
// along with the list, so the three stay in step.
void lbs_ccs_remove_edge_touching_cont_ccs(LBS_Context* ctx, LBS_Component* cc) {
  InnerList inner{&cc->inner_first, &cc->inner_last};
  for (LBS_Region* at = cc->inner_first; at;) {
    LBS_Component* d = lbs_as_cc(at);
    at = at->link;
    if (!(d->cc_flags & CC_EDGES)) continue;
    inner.unlink(d);
    --cc->inner_count;
    cc->area_total -= d->area_total;
    discard(ctx, d);
  }
}

// Marks a piece as ignored when it sits in a corner of the rectangle, is under an eighth of the
// enclosing size both ways, and is thinner than a character in one direction. With an enclosing
// height of 400, a height of 49 is small enough (392 < 400) and 50 is not. The piece stays in its
// list; its class alone changes.
void lbs_ccs_test_for_obstruction(LBS_Context* ctx, LBS_Component* piece, const uint16_t rect[4]) {
  const LBS_Component* e = piece->enclosing;
  if (!e) return;
  const bool corner = (piece->x0 == rect[0] || piece->x1 == rect[2]) &&
                      (piece->y0 == rect[1] || piece->y1 == rect[3]);
  const bool small = 8 * uint32_t{piece->height} < e->height && 8 * uint32_t{piece->width} < e->width;
  const bool thin = piece->height < ctx->min_char_size || piece->width < ctx->min_char_size;
  if (corner && small && thin) piece->region_class = CLASS_IGNORED;
}

// Clears this component from its neighbours' tables. Their slots are nulled and their counts left
// alone, so a loop over `touching` must expect null entries, as the one here does.
void lbs_ccs_remove_from_touching(LBS_Component* cc) {
  for (uint32_t i = 0; i < cc->touching_count; ++i) {
    LBS_Component* t = cc->touching[i];
    if (!t) continue;
    for (uint32_t j = 0; j < t->touching_count; ++j)
      if (t->touching[j] == cc) t->touching[j] = nullptr;
  }
  cc->touching_count = 0;
}
