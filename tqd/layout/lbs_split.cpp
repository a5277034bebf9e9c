// Splitting character groups where something that is not text crosses
// them: cuts along empty rows or columns around the obstacle's box, and the
// removal of the components that hold the obstacle's pixels.
#include "tqd/layout/lbs_split.h"
#include "tqd/layout/lbs_group_ops.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_large_text.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_sort.h"

#include <algorithm>

namespace {

using namespace lbs_ops;

bool boxes_overlap(const uint16_t a[4], const uint16_t b[4]) {
  // The product is positive only when both differences have the same sign, that is when the ranges
  // are apart. For 10..20 and 15..30 it is 5 * -20 = -100, for 10..20 and 25..30 it is -5 * -20 =
  // 100. Touching edges give zero and count as overlap. The products can exceed 32 bits, hence
  // int64_t.
  const int64_t x = int64_t{int32_t{a[2]} - b[0]} * (int32_t{a[0]} - b[2]);
  const int64_t y = int64_t{int32_t{a[3]} - b[1]} * (int32_t{a[1]} - b[3]);
  return x <= 0 && y <= 0;
}

void box_of(const LBS_Region* r, uint16_t out[4]) {
  out[0] = r->x0;
  out[1] = r->y0;
  out[2] = r->x1;
  out[3] = r->y1;
}

bool regions_overlap(const LBS_Region* a, const LBS_Region* b) {
  uint16_t ba[4], bb[4];
  box_of(a, ba);
  box_of(b, bb);
  return boxes_overlap(ba, bb);
}

// Box overlap and, for `r`, at least one of its black pixels in a's box.
bool covers_pixels_of(const LBS_Region* a, const LBS_Region* r) {
  uint16_t ba[4], br[4];
  box_of(a, ba);
  box_of(r, br);
  return boxes_overlap(ba, br) && lbs_pant_does_box_overlap_nt_pixels(ba, r) == 1;
}

void list_append(LBS_RegionList* list, LBS_Region* r) { lbs_rgn_list_append(list, r); }

// One member list of a split with its bounding box.
struct Portion {
  LBS_RegionList members{};
  // The box starts inverted, so the first member sets all four edges.
  uint16_t box[4] = {0xFFFF, 0xFFFF, 0, 0};
  uint32_t count = 0, sum_w = 0, sum_h = 0;
  void add(LBS_Region* m) {
    list_append(&members, m);
    box[0] = std::min(box[0], m->x0);
    box[1] = std::min(box[1], m->y0);
    box[2] = std::max(box[2], m->x1);
    box[3] = std::max(box[3], m->y1);
    ++count;
    sum_w += m->width;
    sum_h += m->height;
  }
};

// Occupied rows and columns of a group, through the context's projection
// buffers when they cover it, else from the back of the arena.
class Occupancy {
 public:
  Occupancy(LBS_Context* ctx, const LBS_Group* g) : ctx_(ctx), g_(g) {
    // The buffers are indexed by absolute coordinate, and the last slot used is y1 or x1 itself,
    // hence the extra one.
    const uint32_t need = std::max<uint32_t>(g->x1, g->y1) + 1u;
    if (ctx->proj_a && ctx->proj_b && need <= ctx->proj_len) {
      rows_ = ctx->proj_a + g->y0;
      cols_ = ctx->proj_b + g->x0;
    } else if (lbs_mem_push_from_end(ctx) == 1) {
      // Set even if the allocation below fails, so that the destructor undoes the push in either
      // case.
      pushed_ = true;
      auto* area = static_cast<uint16_t*>(
          lbs_mem_alloc_from_end(ctx, (uint64_t{g->height} + g->width) * sizeof(uint16_t)));
      if (area) {
        rows_ = area;
        cols_ = area + g->height;
      }
    }
    // rows_ stays null when no buffer was found. The owner must ask ok() before row_empty or
    // col_empty.
    if (!rows_) return;
    std::fill(rows_, rows_ + g->height, uint16_t{0});
    std::fill(cols_, cols_ + g->width, uint16_t{0});
    for (const LBS_Region* m = g->first_child; m; m = m->next) {
      // A member's last row is left unmarked. With members at rows 10..20 and 21..30, row 20
      // therefore counts as empty and a cut between the two touching members can be found.
      for (int32_t y = std::max<int32_t>(m->y0, g->y0); y < m->y1 && y <= g->y1; ++y) rows_[y - g->y0] = 1;
      for (int32_t x = std::max<int32_t>(m->x0, g->x0); x < m->x1 && x <= g->x1; ++x) cols_[x - g->x0] = 1;
    }
  }
  ~Occupancy() {
    if (pushed_) lbs_mem_pop_from_end(ctx_);
  }
  bool ok() const { return rows_ != nullptr; }
  // Lines outside the group answer false, so no cut is placed beyond its edges.
  bool row_empty(int32_t y) const { return y >= g_->y0 && y <= g_->y1 && !rows_[y - g_->y0]; }
  bool col_empty(int32_t x) const { return x >= g_->x0 && x <= g_->x1 && !cols_[x - g_->x0]; }

 private:
  LBS_Context* ctx_;
  const LBS_Group* g_;
  bool pushed_ = false;
  uint16_t* rows_ = nullptr;
  uint16_t* cols_ = nullptr;
};

// Searches [from, to] in the given step for an empty line.
template <typename Empty>
bool first_empty(int32_t from, int32_t to, int32_t step, Empty empty, int32_t* found) {
  // The sign of the step decides which end bounds the search. If nothing is empty, *found keeps
  // its value.
  for (int32_t v = from; step > 0 ? v <= to : v >= to; v += step)
    if (empty(v)) {
      *found = v;
      return true;
    }
  return false;
}

// The part must hold at least one member, as the class comes from the first one. Orientation and
// ground are inherited from the group being split, and the members are given their new parent
// here.
LBS_Group* group_from_part(LBS_Context* ctx, Portion& part, const LBS_Group* source) {
  void* node = lbs_mem_node_get(ctx, reinterpret_cast<void**>(&ctx->fl_group), sizeof(LBS_Group));
  if (!node) return nullptr;
  auto* g = static_cast<LBS_Group*>(node);
  *g = LBS_Group{};
  g->x0 = part.box[0];
  g->y0 = part.box[1];
  g->x1 = part.box[2];
  g->y1 = part.box[3];
  g->kind = KIND_GROUP;
  g->region_class = part.members.head->region_class;
  g->flags = ctx->default_region_flags;
  g->orient = source->orient;
  g->ground = source->ground;
  g->first_child = part.members.head;
  g->last_child = part.members.tail;
  for (LBS_Region* m = g->first_child; m; m = m->next) m->parent = g;
  g->child_count = part.count;
  g->sum_width = part.sum_w;
  g->sum_height = part.sum_h;
  set_size(g);
  return g;
}

void remove_member(LBS_Group* g, LBS_Region* m) {
  lbs_group_unlink_member(g, m);
  m->parent = nullptr;
  if (g->child_count) --g->child_count;
}

void mark_removed(LBS_Region* r) {
  r->region_class = CLASS_PICTURE;
  r->parent = nullptr;
  if (r->kind == KIND_CC) lbs_as_cc(r)->cc_flags |= CC_NO_INNER_GROUND;
}

// Reaches components at any depth and changes only their flag, while the groups in between stay as
// they are.
void mark_members_removed(LBS_Region* r) {
  if (r->kind == KIND_CC) {
    lbs_as_cc(r)->cc_flags |= CC_NO_INNER_GROUND;
    return;
  }
  if (!lbs_is_group_kind(r->kind)) return;
  for (LBS_Region* m = lbs_as_group(r)->first_child; m; m = m->next) mark_members_removed(m);
}

// Takes `m` out of G onto the removed list; a member with members of its
// own hands those over and its node is freed.
void take_out(LBS_Context* ctx, LBS_Group* g, LBS_Region* m, LBS_RegionList* removed) {
  remove_member(g, m);
  if (m->kind & KIND_HAS_CHILDREN) {
    LBS_Group* inner = lbs_as_group(m);
    for (LBS_Region* c = inner->first_child; c;) {
      LBS_Region* following = c->next;
      c->next = c->prev = nullptr;
      mark_removed(c);
      list_append(removed, c);
      c = following;
    }
    // m itself is gone after this, so callers read m->next before calling take_out.
    release_group(ctx, inner);
    return;
  }
  mark_removed(m);
  list_append(removed, m);
}

// m must already be out of its old list, since the member chain uses the same links. The box has
// to grow with every addition because the overlap tests on clusters rely on it.
void add_to_cluster(LBS_Group* c, LBS_Region* m) {
  lbs_group_append_member(c, m);
  grow_box(c, m);
  ++c->child_count;
  c->sum_width += m->width;
  c->sum_height += m->height;
}

LBS_Group* single_group(LBS_Context* ctx, LBS_Region* m) {
  return lbs_pa_create_singlecc_group(ctx, m, static_cast<uint32_t>(m->orient & 6));
}

}  // namespace

// The order of the boxes matters once a region is given: its ink is looked for in box_a only,
// while box_b serves just the quick box test. Without a region, overlapping boxes are enough.
int32_t lbs_split_does_overlap(const uint16_t box_a[4], const uint16_t box_b[4],
                               const LBS_Region* region) {
  if (!boxes_overlap(box_a, box_b)) return 0;
  if (!region) return 1;
  return lbs_pant_does_box_overlap_nt_pixels(box_a, region) == 1 ? 1 : 0;
}

// Sorts the members into before, inside and behind the band and makes a group of each part that is
// not empty. The old group is left without members, but its node still belongs to the caller.
int32_t lbs_split_by_band(LBS_Context* ctx, LBS_RegionList* pieces, LBS_Group* group,
                          const uint16_t band[2], uint8_t orientation) {
  Portion parts[3];
  const bool rows = orientation == ORIENT_HORIZONTAL;
  for (LBS_Region* m = group->first_child; m;) {
    LBS_Region* following = m->next;
    m->parent = nullptr;
    m->next = m->prev = nullptr;
    const uint16_t start = rows ? m->y0 : m->x0, end = rows ? m->y1 : m->x1;
    // With band 21..40, a member at 10..20 goes before, one at 41..50 behind, and one at 15..25
    // that straddles the edge stays in the middle.
    parts[end < band[0] ? 0 : start > band[1] ? 2 : 1].add(m);
    m = following;
  }
  group->first_child = group->last_child = nullptr;
  group->child_count = 0;
  for (Portion& part : parts) {
    if (!part.members.head) continue;
    LBS_Group* g = group_from_part(ctx, part, group);
    if (!g) return LBS_ERR_NO_MEMORY;
    list_append(pieces, g);
  }
  return LBS_OK;
}

// Looks for empty lines between the box and the nearest members on each side, rows first and
// columns only if no row will do. LBS_OK is returned with or without a cut: only a raised *cuts
// tells that the group was split and emptied.
int32_t lbs_split_find_cut(LBS_Context* ctx, LBS_RegionList* pieces, LBS_Group* group,
                           const uint16_t box[4], uint32_t* cuts) {
  const int32_t bx0 = box[0], by0 = box[1], bx1 = box[2], by1 = box[3];
  // The limits start one step outside the group, which stands for no member on that side.
  int32_t above = group->y0 - 1, below = group->y1 + 1;
  int32_t left = group->x0 - 1, right = group->x1 + 1;
  for (const LBS_Region* m = group->first_child; m; m = m->next) {
    // True when the member shares rows with the box, so it can limit the box to the left or right.
    // The second test does the same for columns, above and below.
    if (int64_t{m->y1 - by0} * (m->y0 - by1) < 1) {
      if (m->x1 < bx0) left = std::max<int32_t>(left, m->x1);
      if (m->x0 > bx1) right = std::min<int32_t>(right, m->x0);
      // A member that runs across the whole box leaves no room for a column cut. With the limits
      // on the box's own edges, the side tests further down fail, and later members cannot move
      // them back.
      if (m->x0 < bx0 && m->x1 > bx1) left = bx0, right = bx1;
    }
    if (int64_t{m->x1 - bx0} * (m->x0 - bx1) < 1) {
      if (m->y1 < by0) above = std::max<int32_t>(above, m->y1);
      if (m->y0 > by1) below = std::min<int32_t>(below, m->y0);
      if (m->y0 < by0 && m->y1 > by1) above = by0, below = by1;
    }
  }
  Occupancy occ(ctx, group);
  if (!occ.ok()) return LBS_ERR_NO_MEMORY;
  auto row_empty = [&](int32_t y) { return occ.row_empty(y); };
  auto col_empty = [&](int32_t x) { return occ.col_empty(x); };
  int32_t r1 = 0, r2 = 0;
  bool found = false;
  uint16_t band[2] = {0, 0};
  const bool member_above = above < by0 && above >= group->y0;
  const bool member_below = below > by1 && below <= group->y1;
  // For a box at rows 50..60, the nearest member above ending at 40 and the nearest below starting
  // at 70, the searches begin at 40 going down and 69 going up. If both rows are empty the band is
  // 41..69, and the member ending at 40 falls before it.
  if (member_above && first_empty(above, by0 - 1, 1, row_empty, &r1)) {
    band[0] = static_cast<uint16_t>(r1 + 1);
    band[1] = group->y1;
    if (member_below && first_empty(below - 1, by1, -1, row_empty, &r2)) band[1] = static_cast<uint16_t>(r2);
    found = true;
  } else if (member_below && first_empty(below - 1, by1, -1, row_empty, &r2)) {
    band[0] = group->y0;
    band[1] = static_cast<uint16_t>(r2);
    found = true;
  }
  if (found) {
    // Counts one per split, even when lines were found on both sides.
    ++*cuts;
    return lbs_split_by_band(ctx, pieces, group, band, ORIENT_HORIZONTAL);
  }
  const bool member_left = left < bx0 && left > group->x0;
  const bool member_right = right > bx1 && right < group->x1;
  if (member_left && first_empty(left, bx0 - 1, 1, col_empty, &r1)) {
    band[0] = static_cast<uint16_t>(r1 + 1);
    band[1] = group->x1;
    if (member_right && first_empty(right - 1, bx1, -1, col_empty, &r2)) band[1] = static_cast<uint16_t>(r2);
    found = true;
  } else if (member_right && first_empty(right - 1, bx1, -1, col_empty, &r2)) {
    band[0] = group->x0;
    band[1] = static_cast<uint16_t>(r2);
    found = true;
  }
  if (!found) return LBS_OK;
  ++*cuts;
  return lbs_split_by_band(ctx, pieces, group, band, ORIENT_VERTICAL);
}

// Cuts again and again around the obstacle, each time in the first piece it still meets, until
// that piece cannot be cut. If the first attempt finds nothing, group and pieces are unchanged and
// *cuts tells the caller so.
int32_t lbs_split_group_invisible_line(LBS_Context* ctx, LBS_RegionList* pieces, LBS_Group* group,
                                       const uint16_t box[4], LBS_Region* region, uint32_t* cuts) {
  if (group->child_count < 2) return LBS_OK;
  LBS_RegionList work{};
  const uint32_t before = *cuts;
  int32_t code = lbs_split_find_cut(ctx, &work, group, box, cuts);
  if (code != LBS_OK) return code;
  if (*cuts == before || !work.head) return LBS_OK;
  for (uint32_t rounds = 0; rounds < 65536; ++rounds) {
    LBS_Region* p = work.head;
    uint16_t o[4] = {0xFFFF, 0xFFFF, 0, 0};
    for (; p; p = p->next) {
      uint16_t pb[4];
      box_of(p, pb);
      if (!boxes_overlap(pb, box)) continue;
      // With no region to measure, the full box serves as the obstacle for the next cut.
      if (!region) {
        std::copy(box, box + 4, o);
        break;
      }
      o[0] = o[1] = 0xFFFF;
      o[2] = o[3] = 0;
      // Narrows the obstacle to what the region has inside this piece, which can open a cut that
      // the full box would block. A box that stays inverted means nothing was found, and the next
      // piece is tried.
      lbs_pant_determine_overlap(pb, region, o);
      if (o[0] <= o[2] || o[1] <= o[3]) break;
    }
    if (!p) break;
    lbs_rgn_list_unlink(&work, p);
    p->next = p->prev = nullptr;
    // The other pieces are passed on without further cutting, even if the obstacle meets them too.
    // lbs_split_group_frontend tests every piece again for that reason.
    lbs_rgn_list_splice(pieces, &work);
    LBS_Group* piece = lbs_as_group(p);
    const uint32_t at = *cuts;
    if (piece->child_count > 1) {
      code = lbs_split_find_cut(ctx, &work, piece, o, cuts);
      if (code != LBS_OK) return code;
    }
    if (*cuts == at) {
      list_append(pieces, p);
      return LBS_OK;
    }
    // The cut moved its members into new groups on the work list, so only the empty node is left
    // to free.
    release_group(ctx, piece);
  }
  lbs_rgn_list_splice(pieces, &work);
  return LBS_OK;
}

// Takes the obstacle's members out, regroups what remains into clusters of overlapping members,
// and hands the clusters the obstacle does not touch to out. The group ends up empty, and freeing
// its node is left to the caller.
int32_t lbs_split_remove_overlapping(LBS_Context* ctx, LBS_Ground* ground, LBS_RegionList* out,
                                     LBS_Group* group, const uint16_t box[4], LBS_Region* region) {
  LBS_RegionList removed{};
  for (LBS_Region* m = group->first_child; m;) {
    LBS_Region* following = m->next;
    uint16_t mb[4];
    box_of(m, mb);
    if (lbs_split_does_overlap(mb, box, region)) take_out(ctx, group, m, &removed);
    m = following;
  }
  // take_out appends to the list being walked, so members that hold ink of a removed one are
  // removed in turn, and the effect spreads until nothing new is hit.
  for (LBS_Region* r = removed.head; r; r = r->next)
    for (LBS_Region* m = group->first_child; m;) {
      LBS_Region* following = m->next;
      if (m != r && covers_pixels_of(m, r)) take_out(ctx, group, m, &removed);
      m = following;
    }

  LBS_RegionList clusters{};
  if (group->first_child) {
    LBS_RegionList members{group->first_child, group->last_child};
    // Sorting by bottom edge is what allows the backward search below to stop early.
    if (group->child_count < 100)
      lbs_region_insert_sort_b(ctx, &members);
    else
      lbs_region_radix_sort_b(ctx, &members, LBS_NEXT_LINK);
    group->first_child = members.head;
    group->last_child = members.tail;
    for (LBS_Region* m = group->first_child; m;) {
      LBS_Region* following = m->next;
      // Once a bottom edge lies above m's top, all earlier ones do too. For m at rows 30..45 and
      // earlier bottoms 44, 33 and 28, the search ends at 28.
      for (LBS_Region* q = m->prev; q && m->y0 <= q->y1; q = q->prev) {
        if (!regions_overlap(m, q)) continue;
        if (following == q) following = q->next;
        // Both must leave the group before they enter the cluster, because the links are shared.
        remove_member(group, m);
        remove_member(group, q);
        LBS_Group* c = single_group(ctx, m);
        if (!c) return LBS_ERR_NO_MEMORY;
        add_to_cluster(c, q);
        list_append(&clusters, c);
        break;
      }
      m = following;
    }
    for (LBS_Region* at = clusters.head; at; at = at->next) {
      LBS_Group* c = lbs_as_group(at);
      // Every addition enlarges the box, which may then reach clusters or members that were clear
      // before, so the scan repeats until a round adds nothing.
      for (bool grew = true; grew;) {
        grew = false;
        for (LBS_Region* o = clusters.head; o;) {
          // Read first, because o may be released below.
          LBS_Region* following = o->next;
          if (o != at && regions_overlap(o, at)) {
            lbs_rgn_list_unlink(&clusters, o);
            absorb(c, lbs_as_group(o));
            release_group(ctx, lbs_as_group(o));
            grew = true;
          }
          o = following;
        }
        for (LBS_Region* m = group->first_child; m;) {
          LBS_Region* following = m->next;
          if (regions_overlap(m, at)) {
            remove_member(group, m);
            add_to_cluster(c, m);
            grew = true;
          }
          m = following;
        }
      }
    }
    // Members that overlap nothing become groups of their own, so out receives only groups.
    for (LBS_Region* m = group->first_child; m;) {
      LBS_Region* following = m->next;
      remove_member(group, m);
      LBS_Group* c = single_group(ctx, m);
      if (!c) return LBS_ERR_NO_MEMORY;
      list_append(&clusters, c);
      m = following;
    }
  }

  for (LBS_Region* at = clusters.head; at;) {
    LBS_Region* following = at->next;
    bool hit = false;
    // A cluster whose box holds ink of a removed member, or still meets the obstacle, becomes a
    // picture as a whole instead of going to out.
    for (const LBS_Region* r = removed.head; r && !hit; r = r->next) hit = covers_pixels_of(at, r);
    uint16_t cb[4];
    box_of(at, cb);
    if (hit || lbs_split_does_overlap(cb, box, region)) {
      lbs_rgn_list_unlink(&clusters, at);
      lbs_grp_resolve_nested_groups(ctx, lbs_as_group(at));
      lbs_rgn_reclassify(ctx, at, CLASS_PICTURE);
      mark_members_removed(at);
      at->ground = ground;
      at->prev = nullptr;
      // Put at the front of nontext_rgns, so the tail changes only if the list was empty.
      at->next = ground->nontext_rgns.head;
      if (at->next)
        at->next->prev = at;
      else
        ground->nontext_rgns.tail = at;
      ground->nontext_rgns.head = at;
    }
    at = following;
  }
  lbs_rgn_list_splice(out, &clusters);
  for (LBS_Region* r = removed.head; r; r = r->next) r->ground = ground;
  // Read after the clusters went in, since they may have set the tail. The removed regions go to
  // nontext_ccs if nontext_rgns is empty or ends in a plain group, otherwise behind that last
  // region.
  const LBS_Region* last = ground->nontext_rgns.tail;
  lbs_rgn_list_splice(
      !last || last->kind == KIND_GROUP ? &ground->nontext_ccs : &ground->nontext_rgns, &removed);
  return LBS_OK;
}

// Tries clean cuts first and removes members only in pieces the obstacle still meets, or in the
// whole group if no cut was found. Results are gathered locally, so out is extended only on
// success. The group is then empty, and its node stays with the caller.
int32_t lbs_split_group_frontend(LBS_Context* ctx, LBS_Ground* ground, LBS_RegionList* out,
                                 LBS_Group* group, const uint16_t box[4], LBS_Region* region) {
  LBS_RegionList pieces{}, result{};
  uint32_t cuts = 0;
  int32_t code = lbs_split_group_invisible_line(ctx, &pieces, group, box, region, &cuts);
  if (code != LBS_OK) return code;
  if (cuts) {
    for (LBS_Region* p = pieces.head; p;) {
      LBS_Region* following = p->next;
      p->next = p->prev = nullptr;
      uint16_t pb[4];
      box_of(p, pb);
      if (!lbs_split_does_overlap(pb, box, region)) {
        list_append(&result, p);
      } else {
        code = lbs_split_remove_overlapping(ctx, ground, &result, lbs_as_group(p), box, region);
        if (code != LBS_OK) return code;
        // All members have moved to clusters or to the ground by now, so only the node remains.
        release_group(ctx, lbs_as_group(p));
      }
      p = following;
    }
  } else {
    code = lbs_split_remove_overlapping(ctx, ground, &result, group, box, region);
    if (code != LBS_OK) return code;
  }
  lbs_rgn_list_splice(out, &result);
  return LBS_OK;
}
