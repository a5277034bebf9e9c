// Paragraphs that are not real text taken back: noisy ones become picture
// groups, small ones text groups, thin ones specks or ruled lines; and the
// two conversions from a paragraph to a group that many steps share.
#include "tqd/layout/lbs_paragraph_fixes.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_large_text.h"
#include "tqd/layout/lbs_overlap_candidates.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

#include <algorithm>

namespace {

// Tests the paragraphs on text_rgns and takes those that fail off the list as groups. The three
// passes over the list differ only in their test; each ends in lbs_fix_move_pa_to_grp, which
// unlinks the paragraph, has lbs_fix_reclassify_para_to_group melt its lines and groups into one
// group, files that group by class and puts the paragraph node on its free list. The passes
// therefore read the next pointer before testing. The thin-line tests build on the pixel runs of
// single components and are shared with callers elsewhere through lbs_fix_is_thin_line_group.
void set_size(LBS_Region* r) {
  r->width = static_cast<uint16_t>(r->x1 - r->x0 + 1);
  r->height = static_cast<uint16_t>(r->y1 - r->y0 + 1);
}

void box_of(const LBS_Region* r, uint16_t box[4]) {
  box[0] = r->x0;
  box[1] = r->y0;
  box[2] = r->x1;
  box[3] = r->y1;
}

// Appends the chain first..last (through next/prev) after the group's last child.
void append_chain(LBS_Group* group, LBS_Region* first, LBS_Region* last) {
  // Only the links change here: parent, count, box and sums are left to the caller. An empty chain
  // leaves the group as it was.
  if (!first) return;
  first->prev = group->last_child;
  if (group->last_child)
    group->last_child->next = first;
  else
    group->first_child = first;
  group->last_child = last;
  last->next = nullptr;
}

// Detaches the first child, or returns null for an empty group. The child keeps its parent
// pointer, and the group's count and sums stay unchanged.
LBS_Region* pop_first(LBS_Group* group) {
  LBS_Region* first = group->first_child;
  if (!first) return nullptr;
  group->first_child = first->next;
  if (group->first_child)
    group->first_child->prev = nullptr;
  else
    group->last_child = nullptr;
  first->next = first->prev = nullptr;
  return first;
}

// A member component added to a group by hand (not through a line or group).
void adopt_component(LBS_Group* group, LBS_Region* cc) {
  // This overwrites the component's next pointer, so a caller walking a chain must save it first.
  append_chain(group, cc, cc);
  cc->parent = group;
  group->x0 = std::min(group->x0, cc->x0);
  group->y0 = std::min(group->y0, cc->y0);
  group->x1 = std::max(group->x1, cc->x1);
  group->y1 = std::max(group->y1, cc->y1);
  set_size(group);
  ++group->child_count;
  group->sum_width += cc->width;
  group->sum_height += cc->height;
}

// Both ends belong to the range, so 10..10 has extent 1; widening first lets 0..65535 give 65536
// instead of wrapping to 0.
uint32_t extent(uint16_t a0, uint16_t a1) { return uint32_t{a1} - a0 + 1; }

// Here last is the index of the final run, so a negative value means an empty row. The x is in the
// same coordinates as the component's box, not relative to its left edge.
bool covers(const LBS_RowRuns& row, uint32_t x) {
  for (int32_t i = 0; i <= row.last; ++i)
    if (row.runs[i].x0 <= x && x <= row.runs[i].x1) return true;
  return false;
}

// True when no column of the component is covered by two separate pieces.
bool columns_unbroken(const LBS_Component* cc) {
  if (!cc->row_runs) return false;
  for (uint32_t x = cc->x0; x <= cc->x1; ++x) {
    uint32_t starts = 0;
    bool covered = false;
    for (uint32_t y = 0; y < cc->height; ++y) {
      const bool now = covers(cc->row_runs[y], x);
      // Each change from uncovered to covered starts a piece. A column covered in rows 0 to 2 and
      // again in row 5 has two starts and fails.
      if (now && !covered && ++starts == 2) return false;
      covered = now;
    }
  }
  return true;
}

// A stroke is at least five times as long as thick, at most 2 pixels thick and unbroken. For a
// horizontal one, run_count no greater than the height stands in for the column scan: 40 by 2 with
// 2 runs passes, with 3 it fails.
bool thin_stroke(const LBS_Component* c, uint8_t orient) {
  if (orient == ORIENT_HORIZONTAL)
    return 100u * c->width / c->height >= 500 && c->run_count <= c->height && c->height <= 2;
  return 100u * c->height / c->width >= 500 && columns_unbroken(c) && c->width <= 2;
}

// Counts the pieces of one row or column for the stroke test. In an end
// line a piece of length 1 is not counted, nor a piece of length 2 or more
// right after one of length 2 or more across a one-pixel gap.
class PieceCounter {
 public:
  explicit PieceCounter(bool end_line) : end_line_(end_line) {}
  // Pieces must arrive in rising order, as the gap is measured from the previous one. In an end
  // line, 0..4 followed by 6..9 gives raw 2 but counted 1. The previous piece is remembered even
  // if it was not counted, so a row of such gaps still counts once.
  void add(uint32_t start, uint32_t end) {
    const uint32_t len = end - start + 1;
    ++raw_;
    bool counted = true;
    if (end_line_) {
      if (len == 1) counted = false;
      else if (prev_len_ >= 2 && start == prev_end_ + 2) counted = false;
    }
    if (counted) ++counted_;
    prev_len_ = len;
    prev_end_ = end;
  }
  uint32_t raw() const { return raw_; }
  uint32_t counted() const { return counted_; }

 private:
  bool end_line_;
  uint32_t raw_ = 0, counted_ = 0, prev_len_ = 0, prev_end_ = 0;
};

// One run per inner row (column) and at most `height` (`width`) pieces in all.
bool stroke_by_runs(const LBS_Component* c, uint8_t orient) {
  if (!c->row_runs) return false;
  const bool rows = orient == ORIENT_HORIZONTAL;
  const uint32_t lines = rows ? c->height : c->width;
  uint32_t total = 0;
  for (uint32_t i = 0; i < lines; ++i) {
    // The first and last lines are often ragged, so they get the lenient count; the inner ones
    // must hold exactly one piece.
    PieceCounter counter(i == 0 || i + 1 == lines);
    if (rows) {
      const LBS_RowRuns& row = c->row_runs[i];
      for (int32_t k = 0; k <= row.last; ++k) counter.add(row.runs[k].x0, row.runs[k].x1);
    } else {
      const uint32_t x = c->x0 + i;
      bool covered = false;
      uint32_t start = 0;
      for (uint32_t y = 0; y < c->height; ++y) {
        const bool now = covers(c->row_runs[y], x);
        if (now && !covered) start = y;
        if (!now && covered) counter.add(start, y - 1);
        covered = now;
      }
      // A piece that reaches the bottom row has no uncovered pixel after it to close it.
      if (covered) counter.add(start, c->height - 1u);
    }
    if (i != 0 && i + 1 != lines && counter.raw() != 1) return false;
    total += counter.counted();
  }
  return total <= lines;
}

// Class a thin paragraph becomes (200 speck, 6 or 7 rule), 0 to keep it.
uint8_t thin_paragraph_class(LBS_Context* ctx, LBS_Paragraph* p) {
  const uint32_t m = ctx->min_char_size;
  const uint8_t rule = p->orient == ORIENT_VERTICAL ? CLASS_VRULE : CLASS_HRULE;
  if (p->width < m || p->height < m) return CLASS_TOO_SMALL;
  if (p->child_count == 1 && p->first_child && lbs_is_group_kind(p->first_child->kind)) {
    const LBS_Group* line = lbs_as_group(p->first_child);
    if (line->child_count == 1 && line->first_child &&
        lbs_fix_is_thin_line_group(ctx, line->first_child))
      return rule;
  }
  if (!p->first_child) return rule;
  for (LBS_Region* l = p->first_child; l; l = l->next) {
    if (l->kind != KIND_LINE || static_cast<LBS_TextLine*>(l)->line_thickness >= m)
      return CLASS_NONE;
    for (LBS_Region* g = lbs_as_group(l)->first_child; g; g = g->next) {
      // Groups filled above 97% count as solid rule pieces, so their components need no look.
      if (!lbs_is_group_kind(g->kind) || lbs_rgn_self_pixel_density_100(g) > 97) continue;
      for (LBS_Region* c = lbs_as_group(g)->first_child; c; c = c->next) {
        if (c->kind != KIND_CC || c->region_class == CLASS_TOO_SMALL) continue;
        const LBS_Component* cc = lbs_as_cc(c);
        if (100u * cc->pixel_count / (uint32_t{cc->width} * cc->height) > 97) continue;
        if (!thin_stroke(cc, p->orient)) return CLASS_NONE;
      }
    }
  }
  return rule;
}

void set_orient_shallow(LBS_Group* group, uint8_t orient) {
  group->orient = orient;
  for (LBS_Region* c = group->first_child; c; c = c->next) c->orient = orient;
}

}  // namespace

// Melts everything under the paragraph into its first group and returns that, or null if it holds
// no group. The paragraph itself is left empty but is neither unlinked nor given back; that is the
// caller's part.
LBS_Group* lbs_fix_reclassify_para_to_group(LBS_Context* ctx, LBS_Region* paragraph,
                                            uint8_t region_class) {
  LBS_Group* queue = lbs_as_group(paragraph);
  LBS_Group* result = nullptr;
  LBS_Region *stray_first = nullptr, *stray_last = nullptr;
  while (LBS_Region* x = pop_first(queue)) {
    if (x->kind == KIND_LINE) {
      LBS_Group* line = lbs_as_group(x);
      // The line's children go to the end of the queue and are popped later by the same loop, so
      // one loop handles both levels and keeps the lines' order.
      append_chain(queue, line->first_child, line->last_child);
      // The children now belong to the queue, so the line must let go of them before its node
      // returns to the free list.
      line->first_child = line->last_child = nullptr;
      line->child_count = 0;
      x->parent = nullptr;
      lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_line), x);
      continue;
    }
    if (!lbs_is_group_kind(x->kind)) {
      // A component straight under the paragraph joins the result later.
      x->prev = stray_last;
      if (stray_last)
        stray_last->next = x;
      else
        stray_first = x;
      stray_last = x;
      continue;
    }
    if (!result) {
      result = lbs_as_group(x);
      continue;
    }
    lbs_fto_merge_group(result, lbs_as_group(x));
    x->parent = nullptr;
    lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_group), x);
  }
  queue->child_count = 0;
  queue->sum_width = queue->sum_height = 0;
  queue->sq_sum_along = queue->sq_sum_across = 0;
  if (!result) return nullptr;
  for (LBS_Region* c = stray_first; c;) {
    // Adopting a component clears its next pointer.
    LBS_Region* following = c->next;
    adopt_component(result, c);
    c = following;
  }
  result->parent = nullptr;
  result->next = result->prev = nullptr;
  lbs_grp_resolve_nested_groups(ctx, result);
  lbs_rgn_reclassify(ctx, result, region_class);
  return result;
}

// The paragraph must be on text_rgns and may not be used after the call, as its node goes to the
// free list even when no group comes back.
LBS_Group* lbs_fix_move_pa_to_grp(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* paragraph,
                                  uint8_t region_class) {
  lbs_rgn_list_unlink(&ground->text_rgns, paragraph);
  LBS_Group* group = lbs_fix_reclassify_para_to_group(ctx, paragraph, region_class);
  if (group) {
    // Rules too land on nontext_rgns when the ground has no clfy.
    LBS_RegionList* list = &ground->nontext_rgns;
    if (region_class == CLASS_TEXT)
      list = &ground->text_groups;
    else if (region_class == CLASS_HRULE && ground->clfy)
      list = &ground->clfy->hrules;
    else if (region_class == CLASS_VRULE && ground->clfy)
      list = &ground->clfy->vrules;
    lbs_rgn_list_append(list, group);
    lbs_rgn_set_ground(group, ground);
  }
  paragraph->parent = nullptr;
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_para), paragraph);
  return group;
}

int32_t lbs_pa_fix_remove_shonky_paragraphs(LBS_Context* ctx, LBS_Ground* ground) {
  for (LBS_Region* at = ground->text_rgns.head; at;) {
    LBS_Region* following = at->next;
    if (at->kind == KIND_PARAGRAPH) {
      auto* p = static_cast<LBS_Paragraph*>(at);
      const uint32_t n = p->child_count;
      // Half the lines, rounded up, must be regular, but at most 4: 5 lines need 3, 20 need 4.
      // With no lines the need is 0, so an empty paragraph is kept.
      const uint32_t needed = n < 8 ? (n + 1) / 2 : 4;
      uint32_t regular = 0;
      if (n > 0) {
        const int32_t a = static_cast<int32_t>(
            (p->orient == ORIENT_HORIZONTAL ? p->sum_height : p->sum_width) / n);
        const uint32_t p_along = extent(p->along0, p->along1);
        for (LBS_Region* c = p->first_child; c && regular < needed; c = c->next) {
          if (c->kind != KIND_LINE) continue;
          const auto* l = static_cast<const LBS_TextLine*>(c);
          const int32_t thick = l->line_thickness;
          const uint32_t along = extent(l->along0, l->along1);
          const uint32_t across = extent(l->across0, l->across1);
          // A regular line is close to the mean thickness and either spans over 75% of the
          // paragraph or is over three times as long as it is thick. With a mean of 20 the
          // thickness may be 15 to 26.
          if (thick >= 3 * a / 4 && thick <= 4 * a / 3 &&
              (100 * along > 75 * p_along || 100 * along > 300 * across))
            ++regular;
        }
      }
      uint16_t box[4];
      box_of(p, box);
      if (regular < needed && lbs_rgn_noise_in_area(ctx, box) > 150)
        lbs_fix_move_pa_to_grp(ctx, ground, p, CLASS_PICTURE);
    }
    at = following;
  }
  return LBS_OK;
}

int32_t lbs_pa_decompose_small_paragraphs(LBS_Context* ctx, LBS_Ground* ground) {
  const uint32_t m = ctx->min_char_size;
  for (LBS_Region* at = ground->text_rgns.head; at;) {
    LBS_Region* following = at->next;
    if (at->kind == KIND_PARAGRAPH) {
      auto* p = static_cast<LBS_Paragraph*>(at);
      const uint32_t r =
          extent(p->along0, p->along1) * (100 * p->child_count) / extent(p->across0, p->across1);
      if (r <= 200 && !(lbs_rgn_cc_count(p) > 1 && p->width > 3 * m && p->height > 3 * m)) {
        uint16_t lines = 0;
        lbs_rgn_avg_line_gap(ctx, p, nullptr, p->orient, &lines, nullptr);
        if (lines < 2) lbs_fix_move_pa_to_grp(ctx, ground, p, CLASS_TEXT);
      }
    }
    at = following;
  }
  return LBS_OK;
}

int32_t lbs_pa_fix_remove_thin_line_paragraphs(LBS_Context* ctx, LBS_Ground* ground) {
  for (LBS_Region* at = ground->text_rgns.head; at;) {
    LBS_Region* following = at->next;
    if (at->kind == KIND_PARAGRAPH) {
      auto* p = static_cast<LBS_Paragraph*>(at);
      const uint8_t target = thin_paragraph_class(ctx, p);
      if (target != CLASS_NONE) lbs_fix_move_pa_to_grp(ctx, ground, p, target);
    }
    at = following;
  }
  return LBS_OK;
}

// Tells whether a group of many small pieces forms one ruled line. A true result can leave the
// group and its direct members turned to the other orientation; a false one sets them back to the
// group's former orientation.
bool lbs_fix_is_thin_line_group(LBS_Context* ctx, LBS_Region* region) {
  if (!lbs_is_group_kind(region->kind)) return false;
  LBS_Group* r = lbs_as_group(region);
  const uint32_t m = ctx->min_char_size, big = ctx->max_char_size, t = ctx->large_text_size;
  if (r->orient == ORIENT_NONE || r->child_count <= 3 * m) return false;
  const uint8_t former = r->orient;
  uint8_t o = (r->orient & ORIENT_HORIZONTAL) ? ORIENT_HORIZONTAL : ORIENT_VERTICAL;
  uint32_t along = o == ORIENT_HORIZONTAL ? r->width : r->height;
  uint32_t across = o == ORIENT_HORIZONTAL ? r->height : r->width;
  bool turned = false;
  // A group over twelve times longer across than along is judged in the other direction.
  if (along * 12 < across) {
    o = o == ORIENT_HORIZONTAL ? ORIENT_VERTICAL : ORIENT_HORIZONTAL;
    set_orient_shallow(r, o);
    std::swap(along, across);
    turned = true;
  }
  const auto no = [&] {
    if (turned) set_orient_shallow(r, former);
    return false;
  };
  const bool h = o == ORIENT_HORIZONTAL;
  // Pieces touching either end of the group may make it look thick, so only the others are
  // measured. With m 8 and a group 30 thick, inner pieces at 100..111 give joint 12 and pass the
  // limit of 16. If there are none, joint is 2.
  if (across >= 2 * m) {
    uint32_t lo = 65535, hi = 0;
    bool any = false;
    for (const LBS_Region* c = r->first_child; c; c = c->next) {
      const bool inner = h ? (c->x0 != r->x0 && c->x1 != r->x1) : (c->y0 != r->y0 && c->y1 != r->y1);
      if (!inner) continue;
      any = true;
      lo = std::min<uint32_t>(lo, h ? c->y0 : c->x0);
      hi = std::max<uint32_t>(hi, h ? c->y1 : c->x1);
    }
    const uint32_t joint = any ? hi - lo + 1 : 2;
    if (joint > 2 * m) return no();
  }
  if (!(along > 3 * big / 2 && along > 12 * across)) return no();
  const uint32_t n = r->child_count;
  uint32_t v = 0, hc = 0, s = 0;
  for (const LBS_Region* c = r->first_child; c; c = c->next) {
    const uint32_t thick = h ? c->height : c->width;
    const uint32_t len = h ? c->width : c->height;
    if (thick <= m / 2) ++v;
    if (thick <= m) ++hc;
    if (c->kind != KIND_CC) continue;
    const LBS_Component* cc = static_cast<const LBS_Component*>(c);
    const uint32_t area = uint32_t{cc->width} * cc->height;
    // Solid means over 90% filled or at most m pixels short: with m 8, a 10 by 5 piece with 43
    // pixels passes by the second test.
    if (10 * cc->pixel_count > 9 * area || cc->pixel_count + m >= area)
      ++s;
    else if (len + cc->pixel_count >= area && stroke_by_runs(cc, o))
      ++s;
  }
  // Over 90% of the pieces are at most m/2 thick, or fewer than m are thicker. As n is above 3 *
  // m, the second case still leaves more than 2 * m thin ones.
  if (10 * v > 9 * n || v + m > n) return true;
  // Pieces up to m thick are enough only with further evidence: a very large number of them, or
  // nearly all of them solid or strokes.
  if ((n > t || 10 * s > 9 * n || s + m >= n) && (10 * hc > 9 * n || hc + m > n)) return true;
  return no();
}
