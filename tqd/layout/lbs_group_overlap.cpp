// Character-group overlap resolution: overlapping groups that do not belong
// together are cut apart at an invisible line (or merged when no cut
// exists), groups that do are merged, groups lying on a paragraph are merged
// into it or cut from it, and loose components on a group are absorbed.
#include "tqd/layout/lbs_group_overlap.h"
#include "tqd/layout/lbs_para_merges.h"
#include "tqd/layout/lbs_para_split.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_profiles.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_split.h"
#include "tqd/layout/lbs_merge_geometry.h"

using namespace lbs_merge;

namespace {

// Runs passes over the ground's text groups until one changes nothing or the pass limit is
// reached. Each pass first settles conflicts, where incompatible groups and groups that do not fit
// the paragraph under them are cut or merged, then absorbs loose components, compatible groups and
// fitting paragraphs' groups. Both walks edit the list they stand on, so they carry a saved
// successor that is refreshed whenever a group leaves it. Pieces from a cut stay on a private list
// until those touching the cutter are merged; the rest then join the ground.
constexpr uint32_t kMaxPasses = 500;
constexpr uint8_t kOrientMask = ORIENT_HORIZONTAL | ORIENT_VERTICAL;

// Looks at member boxes, not g's own box, since g's box can cover an area where it has no member.
bool any_member_overlaps(const LBS_Group* g, const LBS_Region* box) {
  for (const LBS_Region* c = g->first_child; c; c = c->next)
    if (overlaps(c, box)) return true;
  return false;
}

void box_of(const LBS_Region* r, uint16_t box[4]) {
  box[0] = r->x0;
  box[1] = r->y0;
  box[2] = r->x1;
  box[3] = r->y1;
}

// The successor is read first because appending hands the fragment's links to the new list. The
// source list is emptied at the end so that no node seems to be on two lists.
void append_to_ground(LBS_Ground* ground, LBS_RegionList* list, LBS_RegionList* fragments) {
  for (LBS_Region* fragment = fragments->head; fragment;) {
    LBS_Region* following = fragment->next;
    lbs_rgn_list_append(list, fragment);
    lbs_rgn_set_ground(fragment, ground);
    fragment = following;
  }
  *fragments = {};
}

// Merges into `host` every fragment overlapping it, rescanning from the first
// fragment after each merge; true when a merged fragment reached outside the box
// the host had at that moment.
template <typename Merge>
bool absorb_overlapping_fragments(LBS_RegionList* fragments, LBS_Region* host, Merge merge,
                               int32_t* code) {
  bool outside = false;
  *code = LBS_OK;
  for (LBS_Region* fragment = fragments->head; fragment;) {
    if (!overlaps(fragment, host)) {
      fragment = fragment->next;
      continue;
    }
    lbs_rgn_list_unlink(fragments, fragment);
    fragment->next = fragment->prev = nullptr;
    if (!inside(fragment, host)) outside = true;
    *code = merge(fragment);
    if (*code != LBS_OK) return outside;
    // The merge may have grown the host, so a fragment passed over earlier can overlap it now.
    fragment = fragments->head;
  }
  return outside;
}

// Null when no paragraph overlaps; among equal areas the first on the list wins.
LBS_Paragraph* smallest_overlapping_para(LBS_Ground* ground, const LBS_Region* g) {
  LBS_Paragraph* best = nullptr;
  for (LBS_Region* p = ground->text_rgns.head; p; p = p->next)
    if (overlaps(p, g) && (!best || area(p) < area(best))) best = as_para(p);
  return best;
}

// The strict test adds refusals in front of the plain one, so a nonzero forcing lets more groups
// into paragraphs.
bool fits(LBS_Context* ctx, const LBS_Paragraph* p, const LBS_Group* g, uint32_t forcing) {
  return forcing ? lbs_pa_group_fits_para(ctx, p, g) : lbs_pa_group_fits_para_strict(ctx, p, g);
}

// A square box counts as horizontal.
uint8_t orient_by_shape(const LBS_Region* r) {
  return r->width < r->height ? ORIENT_VERTICAL : ORIENT_HORIZONTAL;
}

// The same object serves all passes; only changed_ is reset for each one.
class OverlapPass {
 public:
  OverlapPass(LBS_Context* ctx, LBS_Ground* ground, uint32_t forcing)
      : ctx_(ctx), ground_(ground), forcing_(forcing) {}

  // 1 or an error; `changed` tells whether anything moved.
  int32_t run(bool* changed) {
    changed_ = false;
    // Conflicts go first, and absorption is skipped when they fail; the changed flag is reported
    // in either case.
    int32_t code = conflicts();
    if (code == LBS_OK) code = absorption();
    *changed = changed_;
    return code;
  }

 private:
  LBS_RegionList& groups() { return ground_->text_groups; }

  // Takes a group off text_groups, keeping the walk's saved successor valid.
  void take_off(LBS_Region* g, LBS_Region** following) {
    // This must precede the unlinking, because g's links are cleared below and the walk would stop
    // early.
    if (*following == g) *following = g->next;
    lbs_rgn_list_unlink(&groups(), g);
    g->next = g->prev = nullptr;
  }

  // Phase 1 for one group G. Answers 1 or an error; *gone when G left the list.
  int32_t conflicts_of(LBS_Group* G, LBS_Region** following, bool* gone) {
    // Another round is needed when G has grown beyond its former box, as groups already passed may
    // overlap it now.
    for (;;) {
      bool again = false;
      for (LBS_Region* at = groups().head; at;) {
        LBS_Region* h_next = at->next;
        auto* H = as_group(at);
        if (at == G || !overlaps(G, H) || lbs_pa_groups_compatible(G, H)) {
          at = h_next;
          continue;
        }
        // cG says that a member of G reaches into H's box, cH the reverse.
        const bool cG = any_member_overlaps(G, H);
        const bool cH = any_member_overlaps(H, G);
        LBS_Group* victim;
        LBS_Group* cutter;
        // A one-member group is used as the cutter and the other is cut. Both cannot have one
        // member here, because such pairs count as compatible.
        if (G->child_count == 1) {
          victim = H, cutter = G;
        } else if (H->child_count == 1) {
          victim = G, cutter = H;
        } else if (cG == cH) {
          // With members on both sides or on neither, the larger area is cut; on a tie H is.
          victim = area(G) > area(H) ? G : H;
          cutter = victim == G ? H : G;
        } else if (cH) {
          // H's members reach into G's box but no member of G touches H's, so G is empty there and
          // can be parted around H.
          victim = G, cutter = H;
        } else {
          victim = H, cutter = G;
        }
        LBS_RegionList fragments{};
        uint32_t cuts = 0;
        uint16_t box[4];
        box_of(cutter, box);
        if (lbs_split_group_invisible_line(ctx_, &fragments, victim, box, nullptr, &cuts) != LBS_OK)
          return -6;
        if (!fragments.head && G->child_count >= 2 && H->child_count >= 2) {
          // The first choice had no cut, so the roles are exchanged; this is tried only when both
          // groups have two or more members.
          std::swap(victim, cutter);
          box_of(cutter, box);
          if (lbs_split_group_invisible_line(ctx_, &fragments, victim, box, nullptr, &cuts) !=
              LBS_OK)
            return -6;
        }
        changed_ = true;
        if (fragments.head) {
          int32_t code;
          const bool outside = absorb_overlapping_fragments(
              &fragments, cutter,
              [&](LBS_Region* fragment) {
                lbs_pa_merge_groups(ctx_, cutter, as_group(fragment));
                return LBS_OK;
              },
              &code);
          append_to_ground(ground_, &groups(), &fragments);
          if (h_next == victim) h_next = victim->next;
          // Read after the pieces were appended: if G was the last group, its successor is now the
          // first piece, and the outer walk goes on to it.
          if (victim == G) *following = G->next;
          take_off(victim, following);
          release_group(ctx_, victim);
          if (victim == G) {
            *gone = true;
            return LBS_OK;
          }
          // Here the cutter is G, so a piece reaching outside means that G itself has grown.
          if (outside) again = true;
        } else {
          // No cut exists either way, so H goes into G whole. The test comes before the merge,
          // which changes G's box and releases H.
          const bool outside = !inside(H, G);
          if (h_next == H) h_next = H->next;
          take_off(H, following);
          lbs_pa_merge_groups(ctx_, G, H);
          if (outside) again = true;
        }
        at = h_next;
      }

      if (LBS_Paragraph* P = smallest_overlapping_para(ground_, G)) {
        // A group that does fit is left alone here; absorption merges it into the paragraph later
        // in the pass.
        if (!fits(ctx_, P, G, forcing_)) {
          LBS_Region* next_group = *following;
          const int32_t answer = lbs_pa_resolve_para_group_overlap(ctx_, ground_, P, G, nullptr,
                                                                   &next_group, forcing_);
          switch (answer) {
            case -1:
              return -6;
            // In these three cases G was merged or cut up and is off the list, so the walk takes
            // the successor handed back.
            case 2:
            case 8:
            case 24:
              changed_ = true;
              *following = next_group;
              *gone = true;
              return LBS_OK;
            case 4:
              // Only the paragraph was split; G keeps its place and the saved successor stays
              // good.
              changed_ = true;
              break;
            default:
              return LBS_OK;  // 0: nothing changed, go on with the successor
          }
        }
      }
      if (!again) return LBS_OK;
    }
  }

  int32_t conflicts() {
    for (LBS_Region* at = groups().head; at;) {
      LBS_Region* following = at->next;
      bool gone = false;
      const int32_t code = conflicts_of(as_group(at), &following, &gone);
      if (code != LBS_OK) return code;
      at = following;
    }
    return LBS_OK;
  }

  // Loose components overlapping G become its members; true when any did.
  int32_t absorb_components(LBS_Group* G, bool* absorbed, bool* outside) {
    LBS_RegionList& ccs = ground_->text_ccs;
    bool took = false;
    for (LBS_Region* c = ccs.tail; c;) {
      // Stopping at the first component that ends above G relies on the list order: no component
      // nearer the head may reach lower.
      if (c->y1 < G->y0) break;
      LBS_Region* before = c->prev;
      if (overlaps(c, G)) {
        lbs_rgn_list_unlink(&ccs, c);
        if (ground_->text_cc_count) --ground_->text_cc_count;
        c->region_class = G->region_class;
        c->orient = G->orient;
        // Tested before G's box is widened, or the answer would always be no.
        if (!inside(c, G)) *outside = true;
        lbs_group_append_member(G, c);
        unite(G, c);
        ++G->child_count;
        G->sum_width += c->width;
        G->sum_height += c->height;
        // Width and height come from the box, so this follows the widening.
        set_size(G);
        took = true;
      }
      c = before;
    }
    if (took) {
      *absorbed = true;
      // A group still without a direction takes it from its shape, judged on the box with the new
      // members in it.
      if ((G->orient & kOrientMask) == 0) {
        const int32_t code = lbs_rgn_set_orientation(ctx_, ground_, G, orient_by_shape(G));
        if (code != LBS_OK) return code;
      }
    }
    return LBS_OK;
  }

  int32_t absorption() {
    for (LBS_Region* at = groups().head; at;) {
      LBS_Region* following = at->next;
      auto* G = as_group(at);
      // Repeats as long as something absorbed stretched G, since a larger box can reach further
      // components and groups.
      for (;;) {
        bool absorbed = false, outside = false;
        int32_t code = absorb_components(G, &absorbed, &outside);
        if (code != LBS_OK) return code;
        for (LBS_Region* h = groups().head; h;) {
          LBS_Region* h_next = h->next;
          if (h != G && overlaps(G, h) && lbs_pa_groups_compatible(G, as_group(h))) {
            if (!inside(h, G)) outside = true;
            take_off(h, &following);
            lbs_pa_merge_groups(ctx_, G, as_group(h));
            absorbed = true;
          }
          h = h_next;
        }
        if (absorbed) changed_ = true;
        LBS_Paragraph* P = smallest_overlapping_para(ground_, G);
        if (P && fits(ctx_, P, G, forcing_)) {
          // G ends inside the paragraph, so it leaves the list first and the walk goes on from the
          // saved successor.
          take_off(G, &following);
          code = lbs_pa_merge_para_group(ctx_, ground_, P, G, 1);
          if (code != LBS_OK) return code;
          changed_ = true;
          break;
        }
        // If G did not grow, another round would find nothing new.
        if (!absorbed || !outside) break;
        const int32_t w = G->width, h = G->height;
        const int32_t limit = 4 * static_cast<int32_t>(ctx_->min_char_size);
        uint8_t turn = ORIENT_NONE;
        // A group whose shape contradicts its direction is turned. With min_char_size 10 the limit
        // is 40: a horizontal group 50 wide and 210 high gives 210 * 100 / 50 = 420, above 400,
        // and 50 is above 40, so it becomes vertical.
        if (G->orient == ORIENT_HORIZONTAL && h * 100 / w > 400 && w > limit)
          turn = ORIENT_VERTICAL;
        else if (G->orient == ORIENT_VERTICAL && w * 100 / h > 400 && h > limit)
          turn = ORIENT_HORIZONTAL;
        if (turn != ORIENT_NONE) {
          code = lbs_rgn_set_orientation(ctx_, ground_, G, turn);
          if (code != LBS_OK) return code;
          // Further absorption waits for the next pass, which is certain because changed_ is
          // already set.
          break;
        }
      }
      at = following;
    }
    return LBS_OK;
  }

  LBS_Context* ctx_;
  LBS_Ground* ground_;
  uint32_t forcing_;
  bool changed_ = false;
};

}  // namespace

// One box inside the other is always compatible. Otherwise union plus intersection may be at most
// one and a half times the summed areas: for areas 100 and 100, a union of 270 with intersection
// 10 gives 560 against 600 and passes, while 324 with 4 gives 656 and fails.
bool lbs_pa_groups_compatible(const LBS_Group* a, const LBS_Group* b) {
  if (inside(b, a) || inside(a, b)) return true;
  if (a->child_count == 1 && b->child_count == 1) return true;
  const uint64_t u = union_area(a, b), i = intersection_area(a, b);
  return 2 * (u + i) <= 3 * (area(a) + area(b));
}

void lbs_pa_merge_groups(LBS_Context* ctx, LBS_Group* a, LBS_Group* b) {
  // The larger group decides the direction, yet a survives whichever is larger. Areas are compared
  // before the members move.
  LBS_Group* larger = area(b) > area(a) ? b : a;
  LBS_Group* smaller = larger == a ? b : a;
  // Without a direction of its own, the larger group borrows the smaller one's, and only if that
  // has none either does its shape decide.
  if ((larger->orient & kOrientMask) == 0) {
    larger->orient = (smaller->orient & kOrientMask) ? static_cast<uint8_t>(smaller->orient & kOrientMask)
                                                     : orient_by_shape(larger);
    if (larger->first_child) larger->first_child->orient = larger->orient;
  }
  smaller->orient = larger->orient;
  for (LBS_Region* c = smaller->first_child; c; c = c->next) {
    c->orient = larger->orient;
    // A member with parts of its own needs them brought in line with its new direction too.
    if (c->kind & KIND_HAS_CHILDREN) lbs_pa_orient_character(c);
  }
  absorb_members(a, b);
  release_group(ctx, b);
}

// The tests run from clear cases to costly ones. A paragraph properly inside the group, or a group
// touching one of its lines, fits at once; a group over three times the paragraph's area does not.
// The rest must pass the overlap shares and then the thickness check.
bool lbs_pa_group_fits_para(LBS_Context* ctx, const LBS_Region* p_region, const LBS_Group* g) {
  const auto* p = as_para(p_region);
  if (inside(p, g) && !same_box(p, g)) return true;
  if (3 * area(p) < area(g)) return false;
  for (const LBS_Region* line = p->first_child; line; line = line->next)
    if (overlaps(line, g)) return true;
  if (!(p->y0 <= g->y1 && g->y0 <= p->y1)) return false;
  const uint64_t i = intersection_area(p, g), u = union_area(p, g);
  // At least 40 percent of the group must lie on the paragraph; the zero test also guards the
  // division.
  if (area(g) == 0 || i * 100 / area(g) < 40) return false;
  if (4 * (u + i) > 5 * (area(p) + area(g))) return false;
  const uint32_t m = mean_line_thickness(p);
  // The group may be 5/3 of a mean line thick when inside the paragraph, otherwise 4/3: for a mean
  // of 30 that is 50 or 40.
  const uint32_t t = (inside(g, p) ? 5 * m : 4 * m) / 3;
  const bool horizontal = (p->orient & ORIENT_HORIZONTAL) != 0;
  const uint32_t extent = horizontal ? g->height : g->width;
  if (extent <= t) return true;
  // Without a mean thickness the division below is impossible, so the group is refused.
  if (m == 0) return false;
  uint32_t k = extent / m;
  // A group too thick for one line must show at least two: mean 30 and extent 45 outside the
  // paragraph exceed 40, but 45 / 30 gives 1.
  if (k == 1) k = 2;
  return lbs_profile_find_lines(ctx, g, horizontal ? ORIENT_HORIZONTAL : ORIENT_VERTICAL, k) != 0;
}

bool lbs_pa_group_fits_para_strict(LBS_Context* ctx, const LBS_Region* p_region,
                                   const LBS_Group* g) {
  const auto* p = as_para(p_region);
  const int32_t p_along = int32_t{p->along1} - p->along0 + 1;
  // The extra refusals apply only to paragraphs longer than one largest character; shorter ones go
  // straight to the plain test.
  if (p_along > static_cast<int32_t>(ctx->max_char_size)) {
    const Frame gf = frame_of(g, is_horizontal(p));
    // More than one and a half times the paragraph's length is too long: for 200, a group of 300
    // passes and 301 fails.
    if (2 * gf.along_extent() > 3 * p_along) return false;
    uint16_t lines = 0, thickness = 0;
    lbs_rgn_avg_line_gap(ctx, p, nullptr, p->orient, &lines, &thickness);
    const int32_t p_across = int32_t{p->across1} - p->across0 + 1;
    if (lines >= 2 && p_across < gf.across_extent()) {
      uint16_t box[4];
      box_of(p, box);
      if (!lbs_pant_does_box_overlap_nt_pixels(box, g)) return false;
    }
  }
  return lbs_pa_group_fits_para(ctx, p, g);
}

// Tries to cut the paragraph around the group first, then the group around the paragraph, and
// merges the two whole only when neither gives pieces and forcing is set.
int32_t lbs_pa_resolve_para_group_overlap(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* p_region,
                                          LBS_Group* g, LBS_Region** next_para,
                                          LBS_Region** next_group, uint32_t forcing) {
  auto* p = as_para(p_region);
  LBS_RegionList fragments{};
  uint32_t splits = 0;
  const Frame gf = frame_of(g, is_horizontal(p));
  // The paragraph cut takes its box in along/across order of the paragraph's direction, unlike the
  // group cut below, which takes x and y.
  const uint16_t cut[4] = {gf.along0, gf.across0, gf.along1, gf.across1};
  if (lbs_pa_split_invisible_line(ctx, &fragments, p, cut, nullptr, &splits) != LBS_OK) return -1;

  auto take_group_off = [&] {
    // The successor must be handed out while g is still linked.
    if (next_group) *next_group = g->next;
    lbs_rgn_list_unlink(&ground->text_groups, g);
    g->next = g->prev = nullptr;
  };

  if (!fragments.head) {
    LBS_RegionList group_fragments{};
    uint32_t cuts = 0;
    uint16_t box[4];
    box_of(p, box);
    if (lbs_split_group_invisible_line(ctx, &group_fragments, g, box, nullptr, &cuts) != LBS_OK)
      return -1;
    if (!group_fragments.head) {
      if (!forcing) return 0;
      // Noted before the merge, which can widen p.
      const bool within = inside(g, p);
      take_group_off();
      if (lbs_pa_merge_para_group(ctx, ground, p, g, 1) != LBS_OK) return -1;
      if (next_para) *next_para = p->next;
      return within ? 8 : 24;
    }
    int32_t code;
    const bool outside = absorb_overlapping_fragments(
        &group_fragments, p,
        [&](LBS_Region* fragment) { return lbs_pa_merge_para_group(ctx, ground, p, as_group(fragment), 1); },
        &code);
    if (code != LBS_OK) return -1;
    // Appended before g leaves, so that a g at the end of the list hands its first remaining piece
    // to the caller as successor.
    append_to_ground(ground, &ground->text_groups, &group_fragments);
    take_group_off();
    release_group(ctx, g);
    if (next_para) *next_para = p->next;
    return outside ? 24 : 8;
  }

  if (next_para) *next_para = p->next;
  LBS_Region* q = nullptr;
  // The first piece touching g receives it; if none does, g stays on its list and the answer is 4.
  for (LBS_Region* fragment = fragments.head; fragment && !q; fragment = fragment->next)
    if (overlaps(fragment, g)) q = fragment;
  int32_t answer = 4;
  if (q) {
    take_group_off();
    if (lbs_pa_merge_para_group(ctx, ground, as_para(q), g, 1) != LBS_OK) return -1;
    // Taking in g may have made q overlap other pieces, so these are merged into q, starting again
    // from the first after each merge.
    for (LBS_Region* fragment = fragments.head; fragment;) {
      if (fragment == q || !overlaps(fragment, q)) {
        fragment = fragment->next;
        continue;
      }
      if (lbs_pa_merge_paragraphs(ctx, as_para(q), as_para(fragment)) != LBS_OK) return -1;
      lbs_rgn_list_unlink(&fragments, fragment);
      release_para(ctx, fragment);
      fragment = fragments.head;
    }
    answer = 2;
  }
  append_to_ground(ground, &ground->text_rgns, &fragments);
  // The pieces replace p, so the old paragraph can go.
  lbs_rgn_list_unlink(&ground->text_rgns, p);
  release_para(ctx, p);
  return answer;
}

int32_t lbs_pa_tlgrp_overlap(LBS_Context* ctx, LBS_Ground* ground, uint32_t forcing) {
  if (!ground->text_groups.head) return LBS_OK;
  OverlapPass pass(ctx, ground, forcing);
  // The limit stops lists that keep changing; reaching it still counts as success.
  for (uint32_t n = 0; n < kMaxPasses; ++n) {
    bool changed = false;
    const int32_t code = pass.run(&changed);
    if (code != LBS_OK) return code;
    if (!changed) break;
  }
  return LBS_OK;
}
