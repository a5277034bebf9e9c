// Paragraph overlap resolution: overlapping paragraphs that do not belong
// together are pulled apart (the lines of an interleaved strip regrouped, or
// one paragraph cut at an invisible line through the other, or merged when
// no cut exists); paragraphs that belong together are merged, and groups and
// loose components lying on a paragraph are taken in.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "tqd/layout/lbs_para_overlap.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_group_overlap.h"
#include "tqd/layout/lbs_para_merges.h"
#include "tqd/layout/lbs_para_split.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_merge_geometry.h"

using namespace lbs_merge;

namespace {

// Repeats passes over the paragraphs of a ground until a pass changes nothing. A pass first
// settles overlapping pairs that do not belong together, taking the larger paragraph as P and a
// smaller or equal one as Q, and tests P against the text groups; then it lets a paragraph take in
// what belongs to it. The predicates lbs_pa_paras_compatible and lbs_pa_paras_mergeable decide
// which of the two happens, and forcing chooses between them. Lines move between paragraphs as
// next/prev chains, so boxes and sums must be brought up to date before the next overlap test.
constexpr uint32_t kMaxPasses = 500;

bool any_line_overlaps(const LBS_Paragraph* p, const LBS_Region* box) {
  for (const LBS_Region* line = p->first_child; line; line = line->next)
    if (overlaps(line, box)) return true;
  return false;
}

uint64_t squared_thickness_sum(const LBS_Paragraph* p) {
  uint64_t sum = 0;
  for (const LBS_Region* line = p->first_child; line; line = line->next) {
    const uint64_t t = static_cast<const LBS_TextLine*>(line)->line_thickness;
    sum += t * t;
  }
  return sum;
}

// True when the mean square of the thicknesses is at least twice the square of their mean.
// Thicknesses 10, 10, 10 give 300 * 3 = 900 against 1800, not mixed; 5, 5, 5, 45 give 2100 * 4 =
// 8400 against 7200, mixed. The stored sum must match the line list. A paragraph without lines
// answers true, because 0 >= 0.
bool mixes_thicknesses(const LBS_Paragraph* p) {
  const uint64_t s = p->sum_line_thickness;
  return squared_thickness_sum(p) * p->child_count >= 2 * s * s;
}

// Box, size and reading box of a paragraph from its remaining lines.
void reset_from_lines(LBS_Paragraph* p) {
  set_empty_box(p);
  for (const LBS_Region* line = p->first_child; line; line = line->next) unite(p, line);
  set_size(p);
  set_reading_box(p, is_horizontal(p));
}

void refresh_shape(LBS_Paragraph* p) {
  set_size(p);
  set_reading_box(p, is_horizontal(p));
}

// A list of lines taken out of a paragraph, linked through next/prev.
struct LineList {
  LBS_Region* head = nullptr;
  LBS_Region* tail = nullptr;
};

// Corrects the sums and the count but leaves the paragraph's box as it was, so a caller that keeps
// the line out must run reset_from_lines. The list grows at its tail and keeps the line order that
// put_back relies on.
void take_line(LBS_Paragraph* p, LBS_Region* line, LineList* list) {
  lbs_group_unlink_member(p, line);
  p->sum_width -= line->width;
  p->sum_height -= line->height;
  --p->child_count;
  p->sum_line_thickness -= as_line(line)->line_thickness;
  line->prev = list->tail;
  line->next = nullptr;
  if (list->tail)
    list->tail->next = line;
  else
    list->head = line;
  list->tail = line;
}

void take_lines_in_zone(LBS_Paragraph* p, const LBS_Region* zone, LineList* list) {
  for (LBS_Region* line = p->first_child; line;) {
    LBS_Region* following = line->next;
    if (overlaps(line, zone)) take_line(p, line, list);
    line = following;
  }
}

// Hands the chain over from its tail, since the insertion walks prev. The insertion also unites
// boxes, so this undoes an earlier reset_from_lines.
void put_back(LBS_Paragraph* p, LineList* list) {
  if (list->tail) lbs_pa_insert_paraline_chain(p, as_line(list->tail));
  *list = {};
}

// Every group of every line goes into p one component at a time; the emptied
// groups and lines are released.
int32_t add_lines_across(LBS_Context* ctx, LBS_Paragraph* p, LineList* list) {
  for (LBS_Region* line = list->head; line;) {
    LBS_Region* next_line = line->next;
    for (LBS_Region* group = as_group(line)->first_child; group;) {
      LBS_Region* next_group = group->next;
      if (lbs_pa_add_contra_oriented_group_to_para(ctx, p, as_group(group)) != LBS_OK) return -6;
      release_group(ctx, group);
      group = next_group;
    }
    release_line(ctx, line);
    line = next_line;
  }
  *list = {};
  return LBS_OK;
}

// Lines of the same orientation move over whole. Otherwise they do not fit the reading direction
// of the target, and their groups are redistributed one by one.
int32_t move_lines(LBS_Context* ctx, LBS_Paragraph* into, uint8_t from_orient, LineList* list) {
  if (into->orient != from_orient) return add_lines_across(ctx, into, list);
  for (LBS_Region* line = list->head; line;) {
    LBS_Region* following = line->next;
    line->next = line->prev = nullptr;
    lbs_pa_add_paraline_to_paragraph(into, as_line(line));
    line = following;
  }
  *list = {};
  return LBS_OK;
}

void append_line(LBS_Paragraph* n, LBS_Region* line) {
  lbs_group_append_member(n, line);
  unite(n, line);
  n->sum_width += line->width;
  n->sum_height += line->height;
  ++n->child_count;
  n->sum_line_thickness += as_line(line)->line_thickness;
}

LBS_Paragraph* new_paragraph(LBS_Context* ctx, uint8_t orient) {
  void* node = lbs_mem_node_get(ctx, reinterpret_cast<void**>(&ctx->fl_para), sizeof(LBS_Paragraph));
  if (!node) return nullptr;
  std::memset(node, 0, sizeof(LBS_Paragraph));
  auto* n = static_cast<LBS_Paragraph*>(node);
  n->region_class = CLASS_TEXT;
  n->kind = KIND_PARAGRAPH;
  set_empty_box(n);
  n->orient = orient;
  n->flags = ctx->default_region_flags;
  return n;
}

class ParaOverlapPass {
 public:
  ParaOverlapPass(LBS_Context* ctx, LBS_Ground* ground, uint32_t forcing)
      : ctx_(ctx), ground_(ground), forcing_(forcing) {}

  int32_t run(bool* changed) {
    changed_ = false;
    int32_t code = conflicts();
    if (code == LBS_OK) code = absorption();
    *changed = changed_;
    return code;
  }

 private:
  LBS_RegionList& paras() { return ground_->text_rgns; }

  // An answer of -1 from lbs_pa_paras_mergeable is neither a conflict here nor belonging in
  // belong(), so without forcing such a pair is left as it is. With forcing the two tests are
  // exact opposites for the same argument order.
  bool in_conflict(LBS_Paragraph* P, LBS_Paragraph* Q) {
    if (forcing_) return !lbs_pa_paras_compatible(P, Q);
    return lbs_pa_paras_mergeable(ctx_, P, Q) == 0;
  }

  bool belong(LBS_Paragraph* P, LBS_Paragraph* Q) {
    if (forcing_) return lbs_pa_paras_compatible(P, Q);
    return lbs_pa_paras_mergeable(ctx_, P, Q) == 1;
  }

  bool fits(const LBS_Paragraph* p, const LBS_Group* g) {
    return forcing_ ? lbs_pa_group_fits_para(ctx_, p, g) : lbs_pa_group_fits_para_strict(ctx_, p, g);
  }

  // Outcome of working one pair.
  enum class Pair { kNext, kPGone };

  // Cuts `victim` at an invisible line through `cutter` (roles exchanged
  // once when nothing was cut).
  int32_t cut(LBS_Paragraph* P, LBS_Paragraph* Q, LBS_Paragraph* victim, LBS_Paragraph* cutter,
              bool* mark_p, LBS_Region** p_next, Pair* outcome) {
    *outcome = Pair::kNext;
    LBS_RegionList fragments{};
    uint32_t splits = 0;
    for (int attempt = 0; attempt < 2 && !fragments.head; ++attempt) {
      if (attempt == 1) std::swap(victim, cutter);
      // The cutter's box is expressed in the victim's reading frame, in which the splitter
      // compares it with lines. It is computed again after the swap, as the orientations may
      // differ.
      const Frame f = frame_of(cutter, is_horizontal(victim));
      const uint16_t box[4] = {f.along0, f.across0, f.along1, f.across1};
      if (lbs_pa_split_invisible_line(ctx_, &fragments, victim, box, nullptr, &splits) != LBS_OK)
        return -6;
    }
    if (!fragments.head) {
      // With no cut in either direction the pair stays overlapping, unless forcing asks for a
      // result; then Q goes into P whatever the roles were.
      if (!forcing_) return LBS_OK;
      // Tested before the merge, because afterwards P covers Q in either case. P needs another
      // cycle when it grew.
      const bool within = inside(Q, P);
      lbs_rgn_list_unlink(&paras(), Q);
      if (lbs_pa_merge_paragraphs(ctx_, P, Q) != LBS_OK) return -6;
      release_para(ctx_, Q);
      refresh_shape(P);
      changed_ = true;
      if (!within) *mark_p = true;
      return LBS_OK;
    }
    bool outside = false;
    for (LBS_Region* fragment = fragments.head; fragment;) {
      // Without forcing, the area test also keeps the larger paragraph as the first argument of
      // the compatibility test, which is not symmetric.
      const bool takes = overlaps(fragment, cutter) &&
                         (forcing_ || (area(fragment) <= area(cutter) &&
                                       lbs_pa_paras_compatible(cutter, as_para(fragment))));
      if (!takes) {
        fragment = fragment->next;
        continue;
      }
      if (!inside(fragment, cutter)) outside = true;
      lbs_rgn_list_unlink(&fragments, fragment);
      if (lbs_pa_merge_paragraphs(ctx_, cutter, as_para(fragment)) != LBS_OK) return -6;
      refresh_shape(cutter);
      release_para(ctx_, fragment);
      // The cutter may have grown, so fragments passed over earlier are tested again from the
      // head. The walk ends because a restart has removed a fragment.
      fragment = fragments.head;
    }
    for (LBS_Region* fragment = fragments.head; fragment;) {
      LBS_Region* following = fragment->next;
      lbs_rgn_list_append(&paras(), fragment);
      lbs_rgn_set_ground(fragment, ground_);
      fragment = following;
    }
    changed_ = true;
    // Read after the fragments were appended: if P was the last paragraph, its successor is now
    // the first of them.
    if (victim == P) *p_next = P->next;
    lbs_rgn_list_unlink(&paras(), victim);
    release_para(ctx_, victim);
    if (victim == P) {
      *outcome = Pair::kPGone;
    } else if (outside) {
      *mark_p = true;
    }
    return LBS_OK;
  }

  // The lines of both paragraphs reach into each other: regroups the lines
  // of the strip they share.
  int32_t exchange(LBS_Paragraph* P, LBS_Paragraph* Q, bool* mark_p, LBS_Region** p_next,
                   Pair* outcome) {
    *outcome = Pair::kNext;
    // The strip is the overlap of the two boxes across P's lines and their combined extent along
    // them. For horizontal P at y 100..300 and Q at y 250..400 it is y 250..300 over both widths.
    LBS_Region zone{};
    if (is_horizontal(P)) {
      zone.y0 = std::max(P->y0, Q->y0), zone.y1 = std::min(P->y1, Q->y1);
      zone.x0 = std::min(P->x0, Q->x0), zone.x1 = std::max(P->x1, Q->x1);
    } else {
      zone.x0 = std::max(P->x0, Q->x0), zone.x1 = std::min(P->x1, Q->x1);
      zone.y0 = std::min(P->y0, Q->y0), zone.y1 = std::max(P->y1, Q->y1);
    }
    LineList a, b;
    take_lines_in_zone(P, &zone, &a);
    take_lines_in_zone(Q, &zone, &b);
    changed_ = true;
    auto restore = [&] {
      put_back(P, &a);
      put_back(Q, &b);
      refresh_shape(P);
      refresh_shape(Q);
    };
    // A paragraph lying wholly in the strip would be left empty, so the lines go back and a cut is
    // tried with Q as the victim.
    if (!P->first_child || !Q->first_child) {
      restore();
      return cut(P, Q, Q, P, mark_p, p_next, outcome);
    }
    // The boxes must shrink to the remaining lines first; with the old ones the strip would still
    // touch the paragraphs its lines came from.
    reset_from_lines(P);
    reset_from_lines(Q);
    LBS_Region u{};
    set_empty_box(&u);
    for (const LineList* list : {&a, &b})
      for (LBS_Region* line = list->head; line; line = line->next) unite(&u, line);
    const bool on_p = overlaps(&u, P), on_q = overlaps(&u, Q);
    if (on_p && !on_q) {
      put_back(P, &a);
      if (move_lines(ctx_, P, Q->orient, &b) != LBS_OK) return -6;
      refresh_shape(P);
      refresh_shape(Q);
      *mark_p = true;
      return LBS_OK;
    }
    if (on_q && !on_p) {
      put_back(Q, &b);
      if (move_lines(ctx_, Q, P->orient, &a) != LBS_OK) return -6;
      refresh_shape(Q);
      refresh_shape(P);
      // Q grew, and the outer walk may have passed it already; at the tail it is visited again in
      // this pass.
      lbs_rgn_list_unlink(&paras(), Q);
      lbs_rgn_list_append(&paras(), Q);
      return LBS_OK;
    }
    if (on_p && on_q) {
      restore();
      return cut(P, Q, Q, P, mark_p, p_next, outcome);
    }
    LBS_Paragraph* n = new_paragraph(ctx_, P->orient);
    if (!n) return -6;
    if (P->orient == Q->orient) {
      LBS_Region* from_a = a.head;
      LBS_Region* from_b = b.head;
      while (from_a || from_b) {
        // Merges the two chains by across1, with Q's line first on a tie: 50, 90 from P and 50, 70
        // from Q come out as Q 50, P 50, Q 70, P 90.
        const bool take_b =
            !from_a || (from_b && as_line(from_b)->across1 <= as_line(from_a)->across1);
        LBS_Region*& from = take_b ? from_b : from_a;
        LBS_Region* line = from;
        from = from->next;
        append_line(n, line);
      }
    } else {
      for (LBS_Region* line = a.head; line;) {
        LBS_Region* following = line->next;
        append_line(n, line);
        line = following;
      }
      refresh_shape(n);
      if (add_lines_across(ctx_, n, &b) != LBS_OK) return -6;
    }
    refresh_shape(n);
    lbs_rgn_list_append(&paras(), n);
    lbs_rgn_set_ground(n, ground_);
    refresh_shape(P);
    refresh_shape(Q);
    return LBS_OK;
  }

  // One cycle of phase 1 for P; *gone and *p_next when P was released.
  int32_t conflict_cycle(LBS_Paragraph* P, bool* mark_p, bool* gone, LBS_Region** p_next) {
    for (LBS_Region* at = paras().head; at;) {
      LBS_Region* q_next = at->next;
      auto* Q = as_para(at);
      if (at == P || !overlaps(P, Q) || area(Q) > area(P) || !in_conflict(P, Q)) {
        at = q_next;
        continue;
      }
      // cQ says that lines of Q reach into P's box, cP the reverse. Both together mean interleaved
      // lines and lead to an exchange. With one of them, the paragraph whose own lines stay clear
      // of the other's box is cut first. With neither, just blank parts of the boxes overlap and
      // the pair is left alone.
      const bool cQ = any_line_overlaps(Q, P);
      const bool cP = any_line_overlaps(P, Q);
      Pair outcome = Pair::kNext;
      int32_t code = LBS_OK;
      if (cQ && cP)
        code = exchange(P, Q, mark_p, p_next, &outcome);
      else if (cQ)
        code = cut(P, Q, P, Q, mark_p, p_next, &outcome);
      else if (cP)
        code = cut(P, Q, Q, P, mark_p, p_next, &outcome);
      if (code != LBS_OK) return code;
      if (outcome == Pair::kPGone) {
        *gone = true;
        return LBS_OK;
      }
      at = q_next;
    }

    for (LBS_Region* at = ground_->text_groups.head; at;) {
      LBS_Region* g_next = at->next;
      auto* g = as_group(at);
      if (!overlaps(at, P) || fits(P, g)) {
        at = g_next;
        continue;
      }
      LBS_Region* after_p = P->next;
      const int32_t answer =
          lbs_pa_resolve_para_group_overlap(ctx_, ground_, P, g, &after_p, nullptr, forcing_);
      // Answers 2 and 4 are handled as P being gone, with after_p as the place where the outer
      // walk goes on. Answer 8 counts as a change and no more, while 24 also asks for another
      // cycle of P.
      switch (answer) {
        case -1:
          return -6;
        case 2:
        case 4:
          changed_ = true;
          *p_next = after_p;
          *gone = true;
          return LBS_OK;
        case 8:
          changed_ = true;
          break;
        case 24:
          changed_ = true;
          *mark_p = true;
          break;
        default:
          break;
      }
      at = g_next;
    }
    refresh_shape(P);
    return LBS_OK;
  }

  int32_t conflicts() {
    for (LBS_Region* at = paras().head; at;) {
      auto* P = as_para(at);
      bool gone = false;
      LBS_Region* p_next = nullptr;
      for (;;) {
        bool mark_p = false;
        const int32_t code = conflict_cycle(P, &mark_p, &gone, &p_next);
        if (code != LBS_OK) return code;
        // Another cycle follows when P may have grown, since a larger box can meet paragraphs
        // already passed over.
        if (gone || !mark_p) break;
      }
      at = gone ? p_next : P->next;
    }
    return LBS_OK;
  }

  int32_t absorb_component(LBS_Paragraph* Q, LBS_Region* c) {
    c->region_class = Q->region_class;
    c->orient = Q->orient;
    LBS_Region* line = Q->first_child;
    while (line && !overlaps(line, c)) line = line->next;
    if (!line) {
      LBS_TextLine* single = lbs_pa_create_singlecc_paraline(ctx_, c, Q->orient);
      if (!single) return -6;
      lbs_pa_add_paraline_to_paragraph(Q, single);
      return LBS_OK;
    }
    for (LBS_Region* h = as_group(line)->first_child; h; h = h->next) {
      if (!inside(c, h)) continue;
      auto* host = as_group(h);
      lbs_group_append_member(host, c);
      host->sum_width += c->width;
      host->sum_height += c->height;
      ++host->child_count;
      return LBS_OK;
    }
    LBS_Group* single = lbs_pa_create_singlecc_group(ctx_, c, Q->orient);
    if (!single) return -6;
    join_line(Q, as_line(line), single);
    return LBS_OK;
  }

  // Sets *outside when something taken in reached beyond Q's box, since the larger box may meet
  // entries already passed. Each setting goes with the removal of an entry from a ground list, so
  // the repeats in absorption() come to an end.
  int32_t absorb_cycle(LBS_Paragraph* Q, bool* outside) {
    bool absorbed = false;
    for (LBS_Region* at = paras().head; at;) {
      LBS_Region* r_next = at->next;
      auto* R = as_para(at);
      if (at != Q && overlaps(Q, R) && area(R) <= area(Q) && belong(Q, R)) {
        if (!inside(R, Q)) *outside = true;
        lbs_rgn_list_unlink(&paras(), R);
        const int32_t code = lbs_pa_merge_paragraphs(ctx_, Q, R);
        if (code != LBS_OK) return code;
        release_para(ctx_, R);
        refresh_shape(Q);
        absorbed = true;
      }
      at = r_next;
    }
    for (LBS_Region* at = ground_->text_groups.head; at;) {
      LBS_Region* g_next = at->next;
      if (overlaps(at, Q) && fits(Q, as_group(at))) {
        if (!inside(at, Q)) *outside = true;
        lbs_rgn_list_unlink(&ground_->text_groups, at);
        at->next = at->prev = nullptr;
        const int32_t code = lbs_pa_merge_para_group(ctx_, ground_, Q, as_group(at), 1);
        if (code != LBS_OK) return code;
        absorbed = true;
      }
      at = g_next;
    }
    LBS_RegionList& ccs = ground_->text_ccs;
    for (LBS_Region* c = ccs.tail; c;) {
      // Walking from the tail and stopping here needs text_ccs in ascending order of y1; in
      // another order, components beyond the stop would be missed.
      if (c->y1 < Q->y0) break;
      LBS_Region* before = c->prev;
      if (overlaps(c, Q)) {
        if (!inside(c, Q)) *outside = true;
        lbs_rgn_list_unlink(&ccs, c);
        c->next = c->prev = nullptr;
        if (ground_->text_cc_count) --ground_->text_cc_count;
        const int32_t code = absorb_component(Q, c);
        if (code != LBS_OK) return code;
        absorbed = true;
      }
      c = before;
    }
    if (absorbed) changed_ = true;
    set_size(Q);
    return LBS_OK;
  }

  int32_t absorption() {
    for (LBS_Region* at = paras().head; at; at = at->next) {
      for (;;) {
        bool outside = false;
        const int32_t code = absorb_cycle(as_para(at), &outside);
        if (code != LBS_OK) return code;
        if (!outside) break;
      }
    }
    return LBS_OK;
  }

  LBS_Context* ctx_;
  LBS_Ground* ground_;
  // Non-zero replaces the graded merge test by plain compatibility and makes cut() merge a pair
  // that it cannot separate.
  uint32_t forcing_;
  bool changed_ = false;
};

}  // namespace

// Not symmetric: a is the larger paragraph. Lines that meet settle the matter at once, before area
// and thickness are looked at.
bool lbs_pa_paras_compatible(const LBS_Region* a_region, const LBS_Region* b_region) {
  const auto* a = as_para(a_region);
  const auto* b = as_para(b_region);
  for (const LBS_Region* la = a->first_child; la; la = la->next) {
    if (!overlaps(la, b)) continue;
    for (const LBS_Region* lb = b->first_child; lb; lb = lb->next)
      if (overlaps(la, lb)) return true;
  }
  if (2 * (union_area(a, b) + intersection_area(a, b)) > 3 * (area(a) + area(b))) return false;
  if (mixes_thicknesses(b) || mixes_thicknesses(a)) return false;
  const int64_t mA = mean_line_thickness(a);
  if (a->orient == b->orient) {
    const int64_t mB = mean_line_thickness(b);
    // The limit binds b's thickness from above and leaves thinner lines free. With mA = 20, a b
    // inside a may have a mean up to 41 (41 / 2 = 20), and otherwise up to 27 (81 / 4 = 20).
    if (inside(b, a)) return mB / 2 <= mA;
    return 3 * mB / 4 <= mA;
  }
  if (area(a) > 10 * area(b) && b->child_count <= 2) return true;
  // With crossed orientations b's length along its lines is limited instead: mA = 20 accepts at
  // most 59.
  return 3 * mA > int64_t{b->along1} - b->along0 + 1;
}

// Merges a chain in ascending across1 order into p's lines, from the back. The search for a place
// starts at the line just inserted, which is right only while the chain ascends. Chain 30, 40 put
// into 10, 30, 50 gives 10, 30, 30, 40, 50, the returning 30 standing before the resident one.
void lbs_pa_insert_paraline_chain(LBS_Region* p_region, LBS_Region* last_region) {
  auto* p = as_para(p_region);
  auto* last = as_line(last_region);
  LBS_Region* from = p->last_child;
  for (LBS_Region* line = last; line;) {
    LBS_Region* earlier = line->prev;
    const uint16_t across1 = as_line(line)->across1;
    LBS_Region* after = from;
    while (after && as_line(after)->across1 >= across1) after = after->prev;
    line->parent = p;
    line->prev = after;
    line->next = after ? after->next : p->first_child;
    if (line->next)
      line->next->prev = line;
    else
      p->last_child = line;
    if (after)
      after->next = line;
    else
      p->first_child = line;
    unite(p, line);
    ++p->child_count;
    p->sum_width += line->width;
    p->sum_height += line->height;
    p->sum_line_thickness += as_line(line)->line_thickness;
    from = line;
    line = earlier;
  }
}

namespace {

uint64_t axis_gap_sq(uint16_t a0, uint16_t a1, uint16_t b0, uint16_t b1) {
  int64_t d = 0;
  if (a1 < b0)
    d = int64_t{b0} - a1;
  else if (b1 < a0)
    d = int64_t{a0} - b1;
  return static_cast<uint64_t>(d * d);
}

// Counts neighbours that share at least half the first one's thickness. For a line at 10..29 with
// thickness 20, a next line starting at 19 shares 29 - 19 = 10 and counts; one starting at 20
// shares 9 and does not.
uint32_t overlapping_line_pairs(const LBS_Paragraph* p) {
  uint32_t s = 0;
  for (const LBS_Region* at = p->first_child; at && at->next; at = at->next) {
    const auto* l = static_cast<const LBS_TextLine*>(at);
    const auto* n = static_cast<const LBS_TextLine*>(at->next);
    if (!(l->across0 <= n->across1 && n->across0 <= l->across1)) continue;
    const int32_t shared = int32_t{std::min(l->across1, n->across1)} - std::max(l->across0, n->across0);
    if (shared >= l->line_thickness / 2) ++s;
  }
  return s;
}

uint32_t line_thickness_mean(const LBS_Paragraph* p) {
  uint32_t sum = 0;
  for (const LBS_Region* at = p->first_child; at; at = at->next)
    sum += static_cast<const LBS_TextLine*>(at)->line_thickness;
  return p->child_count ? sum / p->child_count : 0;
}

// A difference up to minc fails only when the ratio and the smaller mean are both low. With minc =
// 8, 20 and 27 are close, but 10 and 14 are not, since 12 >= 10 and 40 <= 42. Beyond minc the
// ratio decides: 40 and 50 are close because 160 > 150.
bool means_close(int32_t mA, int32_t mB, int32_t minc) {
  const int32_t lo = std::min(mA, mB), hi = std::max(mA, mB);
  const bool three_quarters = 4 * lo <= 3 * hi;
  if (hi - lo <= minc) return !(3 * minc / 2 >= lo && three_quarters);
  return !three_quarters;
}

}  // namespace

int32_t lbs_pa_paras_mergeable(LBS_Context* ctx, const LBS_Region* a_region, const LBS_Region* b_region) {
  const auto* a = as_para(a_region);
  const auto* b = as_para(b_region);
  const int32_t minc = static_cast<int32_t>(ctx->min_char_size);
  const int32_t maxc = static_cast<int32_t>(ctx->max_char_size);
  uint64_t d2 = UINT32_MAX;
  if (a->first_child && b->first_child) {
    for (const LBS_Region* la = a->first_child; la && d2; la = la->next)
      for (const LBS_Region* lb = b->first_child; lb && d2; lb = lb->next)
        d2 = std::min(d2, axis_gap_sq(la->y0, la->y1, lb->y0, lb->y1) +
                              axis_gap_sq(la->x0, la->x1, lb->x0, lb->x1));
  }
  const int32_t mA = static_cast<int32_t>(line_thickness_mean(a));
  const int32_t mB = static_cast<int32_t>(line_thickness_mean(b));
  const int32_t a_small = std::min(a->width, a->height);
  // This path answers 1 ahead of the compatibility test, and so skips its limits on area and mixed
  // thickness. In return it demands touching lines, a minimum size and close means.
  if (a->child_count >= 6 && overlapping_line_pairs(a) == 0 && overlapping_line_pairs(b) == 0 &&
      d2 == 0 && a_small > maxc / 2 && a->width + a->height > 3 * maxc && mA >= minc &&
      mB >= minc) {
    const uint16_t a_box[4] = {a->x0, a->y0, a->x1, a->y1};
    const uint16_t b_box[4] = {b->x0, b->y0, b->x1, b->y1};
    if (lbs_pant_does_box_overlap_nt_pixels(a_box, b) &&
        lbs_pant_does_box_overlap_nt_pixels(b_box, a) && means_close(mA, mB, minc))
      return 1;
  }
  if (!lbs_pa_paras_compatible(a, b)) return 0;
  // The gap allowed is one and a half times the two means together: 20 and 30 allow 75, compared
  // squared as 5625 with d2.
  const uint64_t reach = static_cast<uint64_t>((mA + mB) * 3 / 2);
  if (reach * reach < d2) return -1;
  // With more than 15 lines, a is taken as scattered when over half of them are shorter than a
  // third of its length and together they cover under a third of its box. The answer -1 then
  // blocks both merging and conflict handling.
  if (a->child_count > 15) {
    const int32_t a_along = int32_t{a->along1} - a->along0 + 1;
    uint32_t short_lines = 0;
    uint64_t line_area = 0;
    for (const LBS_Region* at = a->first_child; at; at = at->next) {
      const auto* l = static_cast<const LBS_TextLine*>(at);
      if (3 * (int32_t{l->along1} - l->along0 + 1) < a_along) ++short_lines;
      line_area += area(at);
    }
    if (2 * short_lines > a->child_count && 3 * line_area < area(a)) return -1;
  }
  uint16_t n_a = 0, t_a = 0, n_b = 0, t_b = 0, n_ab = 0, t_ab = 0;
  lbs_rgn_avg_line_gap(ctx, a, nullptr, a->orient, &n_a, &t_a);
  if (n_a < 3) return 1;
  if (t_a > maxc || t_a < minc) return 0;
  lbs_rgn_avg_line_gap(ctx, b, nullptr, a->orient, &n_b, &t_b);
  if (3 * n_a / 2 < n_b || t_b < minc) return 0;
  if (b->orient != a->orient) {
    uint16_t own = 0, own_t = 0;
    lbs_rgn_avg_line_gap(ctx, b, nullptr, b->orient, &own, &own_t);
    if (own > 0 && n_b == 0) return 0;
  }
  const uint16_t g = lbs_rgn_avg_line_gap(ctx, a, b, a->orient, &n_ab, &t_ab);
  if (g == 0) return 0;
  // With b inside a, measuring both together may cost at most two of a's count; a greater loss
  // means that b disturbs the line pattern.
  if (n_a > n_ab + 2 && inside(b, a)) return 0;
  if (t_ab < minc || t_a < minc) return 0;
  const int32_t ta = t_a, tab = t_ab;
  // Similar values pass at once, if they are not too small. Otherwise the ratio must stay near 3/4
  // or better both ways: ta = 40 accepts tab from 31 to 53.
  if (std::abs(tab - ta) <= minc && std::min(tab, ta) > 3 * minc / 2) return 1;
  if (tab <= 3 * ta / 4) return 0;
  return ta > 3 * tab / 4 ? 1 : 0;
}

int32_t lbs_pa_para_overlap(LBS_Context* ctx, LBS_Ground* ground, uint32_t forcing) {
  ParaOverlapPass pass(ctx, ground, forcing);
  // Growing boxes can create new overlaps, hence the repetition. When the limit is reached, the
  // state so far is kept and LBS_OK returned.
  for (uint32_t n = 0; n < kMaxPasses; ++n) {
    bool changed = false;
    const int32_t code = pass.run(&changed);
    if (code != LBS_OK) return code;
    if (!changed) break;
  }
  return LBS_OK;
}
