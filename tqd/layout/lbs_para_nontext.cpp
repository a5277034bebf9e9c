// Paragraphs and character groups against the rules, pictures and other
// non-text regions that lie across them: a rule inside a text line joins
// the line, anything else cuts the paragraph or group.
#include <algorithm>

#include "tqd/layout/lbs_para_nontext.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_nt_consolidate.h"
#include "tqd/layout/lbs_para_split.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_rule_fixes.h"
#include "tqd/layout/lbs_split.h"

namespace {

// Settles text against the rules and non-text regions that cross it, in two passes of the same
// shape: pick one region per paragraph or group, cut there through the split front ends, then
// release the uncut original. Rules and non-text regions each sit in two lists, which are joined
// for the pass and separated again afterwards. A rule inside a text line is absorbed into that
// line instead of cutting it, and a group too small to cut becomes a picture. Boxes are x0, y0,
// x1, y1 with inclusive ends, and an overlap box must be tested for emptiness before its size is
// used.
bool boxes_overlap(const LBS_Region* a, const LBS_Region* b) {
  return a->x0 <= b->x1 && b->x0 <= a->x1 && a->y0 <= b->y1 && b->y0 <= a->y1;
}
bool inside(const LBS_Region* r, const LBS_Region* outer) {
  return r->x0 >= outer->x0 && r->x1 <= outer->x1 && r->y0 >= outer->y0 && r->y1 <= outer->y1;
}
void box_of(const LBS_Region* r, uint16_t box[4]) {
  box[0] = r->x0;
  box[1] = r->y0;
  box[2] = r->x1;
  box[3] = r->y1;
}
void set_empty(uint16_t box[4]) {
  // Minimums start at the top of the range and maximums at zero, so the box is inverted until real
  // coordinates replace them.
  box[0] = box[1] = 65535;
  box[2] = box[3] = 0;
}
// Testing x alone is enough for a box still as set_empty left it, where 65535 > 0.
bool is_empty(const uint16_t box[4]) { return box[0] > box[2]; }

// The overlap of r with target: r's box when r lies inside, else the box of
// r's ink inside target's box (empty when there is none).
void overlap_of(const LBS_Region* target, const LBS_Region* r, uint16_t box[4]) {
  if (inside(r, target)) {
    box_of(r, box);
    return;
  }
  uint16_t t[4];
  box_of(target, t);
  // The box is emptied before the call so that finding no ink leaves it recognisably empty.
  set_empty(box);
  lbs_pant_determine_overlap(t, r, box);
}

// A box in the frame of a paragraph: along first for horizontal text.
void in_frame(const LBS_Region* p, const uint16_t box[4], uint16_t out[4]) {
  // Vertical text swaps the axes: box 10, 20, 30, 40 becomes 20, 10, 40, 30. Any direction other
  // than horizontal is treated as vertical.
  const bool plain = p->orient == ORIENT_HORIZONTAL;
  out[0] = plain ? box[0] : box[1];
  out[1] = plain ? box[1] : box[0];
  out[2] = plain ? box[2] : box[3];
  out[3] = plain ? box[3] : box[2];
}

void release(LBS_RegionList* list, LBS_Region* r, LBS_Region** free_list) {
  // Unlinking needs the region's own links, so it comes before the node is handed to the free
  // list. Callers must read r->next before calling this.
  lbs_rgn_list_unlink(list, r);
  lbs_mem_node_put(reinterpret_cast<void**>(free_list), r);
}

// hrules and vrules walked as one list, horizontal rules first.
struct JoinedRules {
  LBS_RegionList* h;
  LBS_RegionList* v;
  LBS_RegionList all{};

  JoinedRules(LBS_RegionList* hrules, LBS_RegionList* vrules) : h(hrules), v(vrules) {
    // The ends are taken before the join, while h and v still describe separate lists. Until the
    // destructor runs, removals must go through all, whose ends are then written back to h and v.
    all.head = h->head ? h->head : v->head;
    all.tail = v->tail ? v->tail : h->tail;
    lbs_ol_join_lists(h, v);
  }
  // Split again at the first vertical rule.
  ~JoinedRules() {
    // This relies on no vertical rule standing before a horizontal one, and on rules that change
    // class having left the list first.
    LBS_Region* first_v = all.head;
    while (first_v && first_v->region_class != CLASS_VRULE) first_v = first_v->next;
    // With no vertical rule left, which includes an empty list, everything goes back to h.
    if (!first_v) {
      *h = all;
      *v = {};
    } else {
      // If the first vertical rule is also the head, no horizontal rules remain and h becomes
      // empty.
      h->head = first_v == all.head ? nullptr : all.head;
      h->tail = first_v == all.head ? nullptr : first_v->prev;
      if (h->tail) h->tail->next = nullptr;
      first_v->prev = nullptr;
      v->head = first_v;
      v->tail = all.tail;
    }
  }
};

void unite(LBS_TextLine* line, const LBS_Region* r) {
  line->x0 = std::min(line->x0, r->x0);
  line->y0 = std::min(line->y0, r->y0);
  line->x1 = std::max(line->x1, r->x1);
  line->y1 = std::max(line->y1, r->y1);
  line->width = static_cast<uint16_t>(line->x1 - line->x0 + 1);
  line->height = static_cast<uint16_t>(line->y1 - line->y0 + 1);
  const bool vertical = line->orient == ORIENT_VERTICAL;
  // The frame coordinates repeat the box in reading order, so they must be refreshed whenever the
  // box changes.
  line->along0 = vertical ? line->y0 : line->x0;
  line->along1 = vertical ? line->y1 : line->x1;
  line->across0 = vertical ? line->x0 : line->y0;
  line->across1 = vertical ? line->x1 : line->y1;
}

// The rule to cut paragraph p at, or null; may take rules into its lines.
int32_t choose_rule(LBS_Context* ctx, LBS_Region* p, LBS_RegionList* rules, LBS_Region** chosen) {
  *chosen = nullptr;
  int32_t best = -1;
  for (LBS_Region* r = rules->head, *following; r; r = following) {
    // Read early, because a merge takes r out of this list and may relink it.
    following = r->next;
    if (!boxes_overlap(r, p)) continue;
    uint16_t ov[4];
    if (inside(r, p)) {
      // A rule wholly inside the paragraph is offered to its lines first; once absorbed it is text
      // and can no longer cut.
      uint16_t merged = 0;
      const int32_t code = lbs_pant_check_merge_para_ntline(ctx, p, r, rules, &merged);
      if (code != LBS_OK) return code;
      if (merged) continue;
      box_of(r, ov);
    } else {
      uint16_t pb[4];
      box_of(p, pb);
      set_empty(ov);
      lbs_pant_determine_overlap(pb, r, ov);
      if (is_empty(ov)) continue;
    }
    const bool horizontal = r->region_class == CLASS_HRULE;
    // The extent is measured along the rule: the overlap's width for a horizontal rule, its height
    // for a vertical one.
    const int32_t extent = horizontal ? ov[2] - ov[0] + 1 : ov[3] - ov[1] + 1;
    // A rule crossing the whole paragraph wins at once, even over a longer partial overlap. In a
    // paragraph 400 wide and 300 high, a vertical rule covering 300 beats a horizontal one
    // covering 350.
    if (extent == (horizontal ? p->width : p->height)) {
      *chosen = r;
      return LBS_OK;
    }
    // Otherwise the longest overlap wins, and the strict comparison keeps the earlier rule on a
    // tie.
    if (extent > best) {
      best = extent;
      *chosen = r;
    }
  }
  return LBS_OK;
}

int32_t cut_groups_at_rules(LBS_Context* ctx, LBS_Ground* g, LBS_RegionList* rules) {
  for (LBS_Region* grp = g->text_groups.head, *following; grp; grp = following) {
    following = grp->next;
    for (LBS_Region* r = rules->head, *next_rule; r; r = next_rule) {
      next_rule = r->next;
      if (!boxes_overlap(r, grp)) continue;
      if (inside(r, grp)) {
        // The group absorbs the rule and stays whole, so the remaining rules are still tried
        // against it.
        lbs_fix_move_line_to_text(ctx, rules, lbs_as_group(grp), r);
        continue;
      }
      uint16_t gb[4], ov[4];
      box_of(grp, gb);
      set_empty(ov);
      lbs_pant_determine_overlap(gb, r, ov);
      if (is_empty(ov)) continue;
      const int32_t code = lbs_split_group_frontend(ctx, g, &g->text_groups, lbs_as_group(grp), ov, r);
      if (code != LBS_OK) return code;
      // The link is read again because the split works on this same list, and it must be read
      // before the group is released.
      following = grp->next;
      release(&g->text_groups, grp, &ctx->fl_group);
      // The group no longer exists, so no further rule may be tested against it.
      break;
    }
  }
  return LBS_OK;
}

}  // namespace

int32_t lbs_pant_check_merge_para_ntline(LBS_Context* ctx, LBS_Region* p, LBS_Region* r,
                                         LBS_RegionList* rules, uint16_t* merged) {
  *merged = 0;
  LBS_Region* line = nullptr;
  // The search stops at the first line whose box holds the whole rule; a rule lying between lines
  // or across two is left for cutting.
  for (LBS_Region* t = lbs_as_group(p)->first_child; t && !line; t = t->next)
    if (t->kind == KIND_LINE && inside(r, t)) line = t;
  if (!line) return LBS_OK;
  // The rule leaves the list before its class changes, since JoinedRules finds the boundary
  // between its lists by class.
  lbs_rgn_list_unlink(rules, r);
  r->orient = line->orient;
  lbs_rgn_reclassify(ctx, r, CLASS_TEXT);
  LBS_Region* grp = r;
  if (r->kind != KIND_GROUP) {
    // A line's children are groups, so a bare component is wrapped in one; a rule that is already
    // a group only has its members turned to the line's direction.
    grp = lbs_pa_create_singlecc_group(ctx, r, line->orient);
    if (!grp) return -6;
  } else {
    for (LBS_Region* c = lbs_as_group(r)->first_child; c; c = c->next) c->orient = line->orient;
  }
  auto* t = static_cast<LBS_TextLine*>(line);
  lbs_group_append_member(t, grp);
  unite(t, grp);
  // The line's count and sums cover its groups, so they grow by the group's size rather than by
  // that of its members.
  ++t->child_count;
  t->sum_width += grp->width;
  t->sum_height += grp->height;
  *merged = 1;
  return LBS_OK;
}

int32_t lbs_pant_fix_ntline_on_para(LBS_Context* ctx, LBS_Ground* g) {
  if (!g->clfy || (!g->clfy->hrules.head && !g->clfy->vrules.head)) return LBS_OK;
  // The lists are separated again when this object goes out of scope, which covers the error
  // returns as well as the final one.
  JoinedRules rules(&g->clfy->hrules, &g->clfy->vrules);
  for (LBS_Region* p = g->text_rgns.head, *following; p; p = following) {
    following = p->next;
    LBS_Region* r = nullptr;
    int32_t code = choose_rule(ctx, p, &rules.all, &r);
    if (code != LBS_OK) return code;
    if (!r) continue;
    uint16_t rb[4], frame[4];
    // The rule's full box is passed on here, not just its overlap with the paragraph.
    box_of(r, rb);
    in_frame(p, rb, frame);
    code = lbs_pa_split_frontend(ctx, g, &g->text_rgns, p, frame, r);
    if (code != LBS_OK) return code;
    // The successor may have changed during the split, so the earlier value is replaced before p
    // goes to the free list.
    following = p->next;
    release(&g->text_rgns, p, &ctx->fl_para);
  }
  return cut_groups_at_rules(ctx, g, &rules.all);
}

LBS_Region* lbs_pant_find_largest_overlap(LBS_Region* t, LBS_Region* first, uint16_t box[4]) {
  LBS_Region* best = nullptr;
  uint32_t best_area = 0;
  for (LBS_Region* r = first; r; r = r->next) {
    if (!boxes_overlap(r, t)) continue;
    uint16_t ov[4];
    overlap_of(t, r, ov);
    if (is_empty(ov)) continue;
    // Both ends count: an overlap from 10, 5 to 19, 9 measures 10 by 5, or 50.
    const uint32_t a = static_cast<uint32_t>(ov[2] - ov[0] + 1) * (ov[3] - ov[1] + 1);
    // The first overlap found is taken whatever its area, and ties keep the earlier region. The
    // caller's box is written only here, so it holds nothing new when null is returned.
    if (!best || a > best_area) {
      best = r;
      best_area = a;
      std::copy(ov, ov + 4, box);
    }
  }
  return best;
}

int32_t lbs_pant_split_by_nontext(LBS_Context* ctx, LBS_Ground* g, LBS_Region* head,
                                  LBS_Region*) {
  for (LBS_Region* p = g->text_rgns.head, *following; p; p = following) {
    following = p->next;
    uint16_t ov[4], frame[4];
    // One cut is made per paragraph, at the region covering most of it; the search follows next
    // from head, so the caller decides which regions take part by how they are chained.
    LBS_Region* r = lbs_pant_find_largest_overlap(p, head, ov);
    if (!r) continue;
    in_frame(p, ov, frame);
    const int32_t code = lbs_pa_split_frontend(ctx, g, &g->text_rgns, p, frame, r);
    if (code != LBS_OK) return code;
    following = p->next;
    release(&g->text_rgns, p, &ctx->fl_para);
  }
  for (LBS_Region* grp = g->text_groups.head, *following; grp; grp = following) {
    following = grp->next;
    uint16_t ov[4];
    LBS_Region* r = lbs_pant_find_largest_overlap(grp, head, ov);
    if (!r) continue;
    LBS_Group* group = lbs_as_group(grp);
    // A group with fewer than two members cannot be divided between pieces, so it changes sides
    // and becomes non-text as a whole.
    if (group->child_count < 2) {
      lbs_rgn_list_unlink(&g->text_groups, grp);
      lbs_rgn_reclassify(ctx, grp, CLASS_PICTURE);
      if (group->first_child && group->first_child->kind == KIND_CC)
        lbs_as_cc(group->first_child)->cc_flags |= CC_NO_INNER_GROUND;
      // It goes in front of the list, so searches starting from the head passed in do not meet it
      // when that head belongs to this list.
      grp->prev = nullptr;
      grp->next = g->nontext_rgns.head;
      if (g->nontext_rgns.head)
        g->nontext_rgns.head->prev = grp;
      else
        g->nontext_rgns.tail = grp;
      g->nontext_rgns.head = grp;
      continue;
    }
    const int32_t code = lbs_split_group_frontend(ctx, g, &g->text_groups, lbs_as_group(grp), ov, r);
    if (code != LBS_OK) return code;
    following = grp->next;
    release(&g->text_groups, grp, &ctx->fl_group);
  }
  return LBS_OK;
}

int32_t lbs_pant_fix_nt_on_para(LBS_Context* ctx, LBS_Ground* g) {
  LBS_RegionList* rl = &g->nontext_rgns;
  LBS_RegionList* cl = &g->nontext_ccs;
  // Both ends are noted before the join, and either list may be empty: the head falls back to the
  // components, the tail to the regions.
  LBS_Region* head = rl->head ? rl->head : cl->head;
  if (!head) return LBS_OK;
  LBS_Region* tail = cl->tail ? cl->tail : rl->tail;
  lbs_ol_join_lists(rl, cl);
  // The result is held back so that the lists are separated after a failure too.
  const int32_t code = lbs_pant_split_by_nontext(ctx, g, head, tail);
  lbs_ol_separate_lists(rl, cl);
  return code;
}

int32_t lbs_pant_grandparent_fix(LBS_Context* ctx, LBS_Ground* g, LBS_Component* c) {
  if ((!g->text_rgns.head && !g->text_groups.head) || (c->cc_flags & CC_SPLIT_PIECE) ||
      !c->enclosing)
    return LBS_OK;
  LBS_Component* e = c->enclosing;
  if (e->enclosing) {
    LBS_Region* next = e->next;
    LBS_Region* prev = e->prev;
    // Cutting the links makes e a chain of one, so its siblings cannot split any text; they are
    // put back before returning, whatever the result.
    e->next = e->prev = nullptr;
    const int32_t code = lbs_pant_split_by_nontext(ctx, g, e, e);
    e->next = next;
    e->prev = prev;
    return code;
  }
  if (ctx->option_flags & OPT_PARAGRAPH_FORM) return LBS_OK;
  // Two pointers are kept for each inner region, as the chain below reuses their next and prev
  // fields. The minimum of one avoids a request for zero bytes.
  auto* saved = static_cast<LBS_Region**>(
      lbs_mem_alloc_from_end(ctx, 2 * sizeof(LBS_Region*) * std::max<uint32_t>(e->inner_count, 1)));
  if (!saved) return -6;
  // The count stops at inner_count even if the link chain runs on, which keeps the writes within
  // the allocation.
  uint32_t n = 0;
  for (LBS_Region* r = e->inner_first; r && n < e->inner_count; r = r->link, ++n) {
    saved[2 * n] = r->next;
    saved[2 * n + 1] = r->prev;
  }
  LBS_RegionList chain{};
  uint32_t i = 0;
  for (LBS_Region* r = e->inner_first; r && i < n; r = r->link, ++i)
    if (r->kind == KIND_CC && lbs_as_cc(r)->colour == 1 && boxes_overlap(r, c))
      lbs_rgn_list_append(&chain, r);
  int32_t code = LBS_OK;
  // Only components of colour 1 whose boxes meet c are in the chain; with none, no text needs
  // cutting and the result stays LBS_OK.
  if (chain.head) code = lbs_pant_split_by_nontext(ctx, g, chain.head, chain.tail);
  i = 0;
  // The same walk over link matches each region with its saved pair, region i using slots 2i and
  // 2i + 1, so link must stay unchanged in between.
  for (LBS_Region* r = e->inner_first; r && i < n; r = r->link, ++i) {
    r->next = saved[2 * i];
    r->prev = saved[2 * i + 1];
  }
  // The scratch block is given back on success and failure alike, and only after the links have
  // been restored from it.
  lbs_mem_free_from_end(ctx);
  return code;
}
