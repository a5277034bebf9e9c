// Text-line consolidation inside paragraphs, and the moves between the
// group and paragraph layers: groups that are really paragraphs become
// paragraphs, one-fragment paragraphs go back to groups.
#include "tqd/layout/lbs_para_upgrades.h"
#include "tqd/layout/lbs_paragraph_fixes.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_merge_geometry.h"

using namespace lbs_merge;

namespace {

// Repairs a ground's text layers in place, steered by the character size limits in the context.
// Consolidation tests pairs of lines with belongs_to and folds one into the other with join_lines,
// which keeps the paragraph's sums in step. The upgrade takes a group off text_groups and hands it
// to lbs_pa_group_to_para, which makes one line per member and puts the paragraph on text_rgns.
// The way back goes through lbs_fix_move_pa_to_grp. Both walks read the next pointer before a
// move, since the region at hand changes list or is given back.
bool meets_across(const LBS_TextLine* a, const LBS_TextLine* b) {
  return a->across0 <= b->across1 && b->across0 <= a->across1;
}

// Whether M continues L along the line (or one lies inside the other).
bool belongs_to(const LBS_TextLine* L, const LBS_TextLine* M) {
  if (!meets_across(L, M)) return false;
  if (inside(L, M) || inside(M, L)) return true;
  // The gap is measured from whichever line ends first and turns negative when the two overlap
  // along the line, so overlapping lines pass the distance test below.
  const int16_t d = L->along0 <= M->along1 ? static_cast<int16_t>(M->along0 - L->along1)
                                           : static_cast<int16_t>(L->along0 - M->along1);
  int32_t ov, thick;
  if (L->orient == ORIENT_HORIZONTAL) {
    ov = int32_t{std::min(L->y1, M->y1)} - std::max(L->y0, M->y0) + 1;
    thick = std::max(L->height, M->height);
  } else {
    ov = int32_t{std::min(L->x1, M->x1)} - std::max(L->x0, M->x0) + 1;
    thick = std::max(L->width, M->width);
  }
  // The shared height or width must reach 70% of the thicker line: with a thickness of 20 an
  // overlap of 14 passes and 13 fails, and the gap may then be at most 60.
  if (70 * thick > 100 * ov) return false;
  return d <= 3 * thick;
}

// Folds M into L and gives M's node back, so the caller must already hold any next pointer it
// needs from M.
void join_lines(LBS_Context* ctx, LBS_Paragraph* p, LBS_TextLine* L, LBS_TextLine* M) {
  const bool horizontal = is_horizontal(p);
  lbs_group_unlink_member(p, M);
  M->parent = nullptr;
  --p->child_count;
  // Both old sizes leave the sums while L still has them; the size of the joined L goes back in at
  // the end. Changing L first would leave the paragraph's totals wrong.
  p->sum_width -= uint32_t{L->width} + M->width;
  p->sum_height -= uint32_t{L->height} + M->height;
  p->sum_line_thickness -= uint32_t{L->line_thickness} + M->line_thickness;
  for (LBS_Region* g = M->first_child; g;) {
    LBS_Region* following = g->next;
    lbs_group_append_member(L, g);
    unite(L, g);
    ++L->child_count;
    L->sum_width += g->width;
    L->sum_height += g->height;
    g = following;
  }
  // The reading box has to follow the grown x/y box before thickness and centre are taken from it:
  // across 100..119 gives thickness 20 and centre 109.
  set_reading_box(L, horizontal);
  move_line_forward(p, L);
  set_size(L);
  L->line_thickness = static_cast<uint16_t>(L->across1 - L->across0 + 1);
  L->line_centre = static_cast<uint16_t>((uint32_t{L->across0} + L->across1) / 2);
  p->sum_width += L->width;
  p->sum_height += L->height;
  p->sum_line_thickness += L->line_thickness;
  release_line(ctx, M);
}

uint8_t other_orient(uint8_t orient) {
  return orient == ORIENT_HORIZONTAL ? ORIENT_VERTICAL : ORIENT_HORIZONTAL;
}

// Every member has the shape of a character of the other reading direction.
bool members_read_across(const LBS_Context* ctx, const LBS_Group* g) {
  const uint32_t m = ctx->min_char_size;
  for (const LBS_Region* c = g->first_child; c; c = c->next) {
    const uint64_t box = uint64_t{c->width} * c->height;
    // A member filled to more than 95% is a bar or block rather than a character, and one such
    // member rules out the whole group.
    if (uint64_t{lbs_rgn_self_pixel_count(c)} * 100 > 95 * box) return false;
    const uint32_t rc = uint32_t{c->width} * 100 / c->height;
    const bool tall = rc <= 35 && c->width > m;
    const bool wide = rc > 279 && c->height > m;
    // A horizontal group needs all members tall, a vertical one all wide; with another orientation
    // each member may be either. A 12 by 40 member has rc 30 and is tall if m is below 12.
    if (g->orient == ORIENT_HORIZONTAL ? !tall : g->orient == ORIENT_VERTICAL ? !wide
                                                                             : !(tall || wide))
      return false;
  }
  return true;
}

}  // namespace

void lbs_para_consolidate_paralines(LBS_Context* ctx, LBS_Region* p_region) {
  auto* p = as_para(p_region);
  for (LBS_Region* at = p->first_child; at;) {
    auto* L = as_line(at);
    LBS_Region* after = at->next;
    bool absorbed = false;
    for (LBS_Region* other = p->first_child; other;) {
      LBS_Region* following = other->next;
      if (other != at && belongs_to(L, as_line(other))) {
        if (after == other) after = following;
        join_lines(ctx, p, L, as_line(other));
        absorbed = true;
      }
      other = following;
    }
    // After a join L is larger and may now reach lines it missed before, so the same L is scanned
    // again. Each join removes a line, so this ends.
    if (!absorbed) at = after;
  }
}

int32_t lbs_pa_consolidate_paragraphs(LBS_Context* ctx, LBS_Ground* ground) {
  for (LBS_Region* p = ground->text_rgns.head; p; p = p->next)
    lbs_para_consolidate_paralines(ctx, as_para(p));
  return LBS_OK;
}

// The first member stays in g, which becomes the first line's group; each further member gets a
// line of its own. An empty group yields no paragraph and still returns LBS_OK; -6 means a line or
// paragraph could not be created.
int32_t lbs_pa_group_to_para(LBS_Context* ctx, LBS_Ground* ground, LBS_Group* g, uint8_t orient) {
  LBS_Region* first = g->first_child;
  if (!first) return LBS_OK;
  LBS_Region* rest = first->next;
  first->orient = orient;
  g->orient = orient;
  g->last_child = first;
  first->next = nullptr;
  // Box, count and sums must describe the first member alone before a line is built from g, as the
  // others have just been cut off.
  g->x0 = first->x0;
  g->y0 = first->y0;
  g->x1 = first->x1;
  g->y1 = first->y1;
  set_size(g);
  g->child_count = 1;
  g->sum_width = first->width;
  g->sum_height = first->height;
  LBS_TextLine* line = lbs_pa_create_singlegroup_paraline(ctx, g);
  if (!line) return -6;
  LBS_Paragraph* para = lbs_pa_create_singleparaline_paragraph(ctx, line);
  if (!para) return -6;
  for (LBS_Region* c = rest; c;) {
    LBS_Region* following = c->next;
    c->next = c->prev = nullptr;
    c->parent = nullptr;
    LBS_TextLine* single = lbs_pa_create_singlecc_paraline(ctx, c, orient);
    if (!single) return -6;
    lbs_pa_add_paraline_to_paragraph(para, single);
    c = following;
  }
  lbs_rgn_list_append(&ground->text_rgns, para);
  lbs_rgn_set_ground(para, ground);
  return LBS_OK;
}

int32_t lbs_group_upgrade_to_para(LBS_Context* ctx, LBS_Ground* ground) {
  const uint32_t m = ctx->min_char_size, lt = ctx->large_text_size;
  const uint32_t large_side = (lt + ctx->max_char_size) / 2;
  for (LBS_Region* at = ground->text_groups.head; at;) {
    LBS_Region* following = at->next;
    auto* g = as_group(at);
    if (g->child_count < 2) {
      at = following;
      continue;
    }
    bool upgrade = false;
    uint8_t orient = ORIENT_NONE;
    const uint16_t box[4] = {g->x0, g->y0, g->x1, g->y1};
    // A big block with many members and little noise becomes a paragraph in its own direction,
    // whatever its members look like.
    if (g->child_count >= lt && g->height > large_side && g->width > large_side &&
        lbs_rgn_noise_in_area(ctx, box) < m) {
      upgrade = true;
      orient = static_cast<uint8_t>(g->orient & (ORIENT_HORIZONTAL | ORIENT_VERTICAL));
    } else {
      // A group clearly longer along its own direction stays. A horizontal group 40 wide and 160
      // high has r 25, so it turns vertical if its members are tall too.
      const uint32_t r = uint32_t{g->width} * 100 / g->height;
      const bool stays = (g->orient == ORIENT_HORIZONTAL && r >= 300) ||
                         (g->orient == ORIENT_VERTICAL && r <= 33);
      if (!stays && members_read_across(ctx, g)) {
        upgrade = true;
        orient = g->orient == ORIENT_HORIZONTAL ? ORIENT_VERTICAL : ORIENT_HORIZONTAL;
      }
    }
    if (upgrade) {
      lbs_rgn_list_unlink(&ground->text_groups, at);
      at->next = at->prev = nullptr;
      const int32_t code = lbs_pa_group_to_para(ctx, ground, g, orient);
      if (code != LBS_OK) return code;
    }
    at = following;
  }
  return LBS_OK;
}

int32_t lbs_para_upgrade_to_group(LBS_Context* ctx, LBS_Ground* ground) {
  const uint32_t m = ctx->min_char_size, mc = ctx->max_char_size, lt = ctx->large_text_size;
  const bool high_dpi = ctx->work_image.xdpi >= 250;
  for (LBS_Region* at = ground->text_rgns.head; at;) {
    LBS_Region* following = at->next;
    auto* p = as_para(at);
    const uint32_t a = uint32_t{p->along1} - p->along0 + 1;
    // A lone line with one member, or one shorter than four minimum characters, is too little for
    // a paragraph.
    if (p->child_count == 1 && p->first_child &&
        (as_group(p->first_child)->child_count == 1 || a < 4 * m)) {
      lbs_fix_move_pa_to_grp(ctx, ground, p, CLASS_TEXT);
      at = following;
      continue;
    }
    if (!high_dpi || (p->height >= mc && p->width >= mc)) {
      at = following;
      continue;
    }
    const uint32_t c = uint32_t{p->across1} - p->across0 + 1;
    const uint32_t r = c * 100 / a;
    if (r < 150) {
      at = following;
      continue;
    }
    const uint8_t o = other_orient(p->orient);
    const uint32_t n = lbs_rgn_cc_count(p), k = p->child_count;
    // Turns when each line holds one component, or when components outnumber lines by at most one:
    // with n 10, k 9 passes and k 8 does not.
    bool turn = k == n || (n > m && k + 2 > n);
    if (!turn) {
      uint16_t lines = 0, thickness = 0;
      const bool stays = r < 700 || k < m || a > 11 * lt / 10 || c < lt;
      if (!stays) {
        // As a last test, the lines are counted in the other direction; exactly one means the
        // paragraph is really a single line read that way.
        lbs_rgn_avg_line_gap(ctx, p, nullptr, o, &lines, &thickness);
        turn = lines == 1;
      }
    }
    if (turn) {
      const int32_t code = lbs_rgn_set_orientation(ctx, ground, p, o);
      if (code != LBS_OK) return code;
      lbs_fix_move_pa_to_grp(ctx, ground, p, CLASS_TEXT);
    }
    at = following;
  }
  lbs_ground_free_needed_freed_regions(ctx, ground, 0);
  return LBS_OK;
}
