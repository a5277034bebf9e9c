// Paragraph merges: a character group joins one of a paragraph's lines (or
// its groups, or becomes a line of its own), text of the other reading
// direction is taken apart into one-component groups, a group is merged
// into a paragraph, and one paragraph's text moves into another.
#include "tqd/layout/lbs_para_merges.h"
#include "tqd/layout/lbs_groups.h"
#include "tqd/layout/lbs_large_text.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_merge_geometry.h"

using namespace lbs_merge;

namespace {

// Moves character groups and lines into a paragraph by relinking them. A group first looks for a
// line to join, then offers its members to groups already in the paragraph, and whatever remains
// becomes a line of its own. Text of the other reading direction takes the same path one component
// at a time, and merging paragraphs of differing direction is built on that. A call can empty the
// group or paragraph passed in, so callers check what is left and retire the shell. Loops read the
// next pointer before any call that may relink the current node.
bool box_contains(const LBS_Region* out, const LBS_Region* in) { return inside(in, out); }

// The line of p that should take g, or null.
LBS_TextLine* choose_line(const LBS_Paragraph* p, const LBS_Group* g) {
  const bool horizontal = is_horizontal(p);
  const Frame gf = frame_of(g, horizontal);
  const int64_t m = mean_line_thickness(p);
  const int64_t g_across = gf.across_extent();
  // The backward walk relies on lines being ordered by across position: once a line ends before
  // the group begins, no earlier line is looked at.
  for (LBS_Region* at = p->last_child; at; at = at->prev) {
    auto* line = as_line(at);
    if (line->across1 < gf.across0) break;
    if (inside(g, line)) return line;
    const int64_t l_across = int64_t{line->across1} - line->across0 + 1;
    const bool meets_across = gf.across0 <= line->across1 && line->across0 <= gf.across1;
    if (!(8 * g_across < 10 * l_across && meets_across)) continue;
    const bool beyond = gf.along1 < line->along0 || gf.along0 > line->along1;
    const int64_t to_start = int64_t{gf.along1} - line->along0;
    const int64_t to_end = int64_t{gf.along0} - line->along1;
    // A group wholly before or after the line is skipped only when it is at least two mean line
    // thicknesses from both ends; squaring drops the sign of the distance. With m = 20, a group
    // ending 39 before the line's start stays a candidate, one ending 40 before it does not.
    if (beyond && to_start * to_start >= 4 * m * m && to_end * to_end >= 4 * m * m) continue;
    // The group may stick out by a quarter of the line's thickness on each side: a line at 100 to
    // 119 takes groups within 95 to 124. The division truncates, so a line under 4 thick allows
    // nothing.
    const int64_t q = l_across / 4;
    if (gf.across0 >= line->across0 - q && gf.across1 <= line->across1 + q) return line;
  }
  return nullptr;
}

// Hands members of g that lie inside an existing group of p to that group;
// true when any moved.
bool spread_members(LBS_Context* ctx, LBS_Paragraph* p, LBS_Group* g) {
  bool moved = false;
  for (LBS_Region* c = g->first_child; c;) {
    LBS_Region* following = c->next;
    if (overlaps(c, p)) {
      LBS_Group* host = nullptr;
      for (LBS_Region* line = p->first_child; line && !host; line = line->next) {
        if (!box_contains(line, c)) continue;
        for (LBS_Region* h = as_group(line)->first_child; h; h = h->next)
          if (box_contains(h, c)) {
            host = as_group(h);
            break;
          }
        break;  // only the first line holding c is searched
      }
      if (host) {
        // The count and sums of g are lowered by hand here but its box is not, so the caller runs
        // lbs_group_rationalise after any move.
        lbs_group_unlink_member(g, c);
        c->parent = nullptr;
        --g->child_count;
        g->sum_width -= c->width;
        g->sum_height -= c->height;
        lbs_group_add(ctx, host, c);
        moved = true;
      }
    }
    c = following;
  }
  return moved;
}

// An emptied group either goes back on its free list or waits on the ground.
void retire_group(LBS_Context* ctx, LBS_Ground* ground, LBS_Paragraph* p, LBS_Region* g,
                  uint32_t release, bool set_orient, uint8_t orient) {
  if (release) {
    release_group(ctx, g);
    return;
  }
  // The group has no parent while the ground takes it; p becomes its parent only afterwards,
  // together with the FREE_PENDING mark.
  g->parent = nullptr;
  lbs_ground_add_rgn(ground, g);
  g->flags |= FREE_PENDING;
  g->parent = p;
  if (set_orient) g->orient = orient;
}

}  // namespace

int32_t lbs_pa_add_group_to_para(LBS_Context* ctx, LBS_Region* p_region, LBS_Region* g_region) {
  auto* p = as_para(p_region);
  auto* g = as_group(g_region);
  // A lone component gives no evidence of a reading direction, so it takes the paragraph's before
  // a line is sought.
  if (g->child_count == 1 && g->orient != p->orient && g->first_child) {
    g->orient = p->orient;
    LBS_Region* member = g->first_child;
    member->orient = p->orient;
    if (member->kind & KIND_HAS_CHILDREN) lbs_pa_orient_character(member);
  }
  if (LBS_TextLine* line = choose_line(p, g)) {
    join_line(p, line, g);
    return LBS_OK;
  }
  if (spread_members(ctx, p, g)) {
    lbs_group_rationalise(ctx, g);
    // Success with g empty means its members went to other groups. The shell still belongs to the
    // caller, which must test first_child to find out.
    if (!g->first_child) return LBS_OK;
  }
  LBS_TextLine* line = lbs_pa_create_singlegroup_paraline(ctx, g);
  if (!line) return -6;
  lbs_pa_add_paraline_to_paragraph(p, line);
  return LBS_OK;
}

int32_t lbs_pa_add_contra_oriented_group_to_para(LBS_Context* ctx, LBS_Region* p_region,
                                                 LBS_Region* g_region) {
  auto* p = as_para(p_region);
  auto* g = as_group(g_region);
  for (LBS_Region* member = g->first_child; member;) {
    LBS_Region* following = member->next;
    // Each member gets its own group in the paragraph's direction, so neighbours in g may end up
    // in different lines.
    LBS_Group* single = lbs_pa_create_singlecc_group(ctx, member, p->orient);
    if (!single) {
      g->first_child = following;
      return -6;
    }
    const int32_t code = lbs_pa_add_group_to_para(ctx, p, single);
    if (code != LBS_OK) {
      g->first_child = following;
      return code;
    }
    // A single whose component was taken over by another group is an empty shell and goes back on
    // the free list; otherwise the paragraph keeps it.
    if (!single->first_child) release_group(ctx, single);
    member = following;
  }
  // The members now hang under p, so g must drop its pointers to them. It is not freed here,
  // because callers differ in how they retire it.
  g->first_child = g->last_child = nullptr;
  g->child_count = 0;
  return LBS_OK;
}

int32_t lbs_pa_merge_para_group(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* p_region,
                                LBS_Region* g_region, uint32_t release) {
  auto* p = as_para(p_region);
  auto* g = as_group(g_region);
  // A tiny paragraph inside a huge group is swallowed by it, the reverse of the usual merge. With
  // a group area of 100000, a paragraph of 999 qualifies and one of 1000 does not.
  if (area(p) * 100 < area(g) && inside(p, g)) {
    if ((g->orient & (ORIENT_HORIZONTAL | ORIENT_VERTICAL)) == 0) {
      // A group with no direction yet takes one from its shape; a square one counts as vertical.
      g->orient = g->width > g->height ? ORIENT_HORIZONTAL : ORIENT_VERTICAL;
      if (g->first_child) g->first_child->orient = g->orient;
    }
    const bool turn = p->orient != g->orient;
    for (LBS_Region* line = p->first_child; line;) {
      LBS_Region* next_line = line->next;
      for (LBS_Region* h = as_group(line)->first_child; h;) {
        LBS_Region* next_group = h->next;
        auto* hg = as_group(h);
        if (turn)
          for (LBS_Region* c = hg->first_child; c; c = c->next) {
            c->orient = g->orient;
            if (c->kind & KIND_HAS_CHILDREN) lbs_pa_orient_character(c);
          }
        absorb_members(g, hg);
        // The members now belong to g, so the count is cleared before the shell is retired.
        hg->child_count = 0;
        if (release) {
          release_group(ctx, h);
        } else {
          // The sibling links are cut before the shell is put on the ground's list; next_group
          // already holds the way on.
          h->next = h->prev = nullptr;
          retire_group(ctx, ground, p, h, 0, true, g->orient);
        }
        h = next_group;
      }
      release_line(ctx, line);
      line = next_line;
    }
    p->first_child = p->last_child = nullptr;
    p->child_count = 0;
    LBS_TextLine* line = lbs_pa_create_singlegroup_paraline(ctx, g);
    if (!line) return -6;
    line->parent = p;
    line->next = line->prev = nullptr;
    // The paragraph now consists of this one line, so its box, direction, frame coordinates and
    // sums must all equal the line's; the old values described the released lines.
    p->x0 = line->x0;
    p->y0 = line->y0;
    p->x1 = line->x1;
    p->y1 = line->y1;
    p->orient = line->orient;
    p->width = line->width;
    p->height = line->height;
    p->along0 = line->along0;
    p->across0 = line->across0;
    p->along1 = line->along1;
    p->across1 = line->across1;
    p->first_child = p->last_child = line;
    p->child_count = 1;
    p->sum_width = p->width;
    p->sum_height = p->height;
    p->sum_line_thickness = line->line_thickness;
    // A single line has no distance to a next one, so the pitch is zero.
    p->line_pitch = 0;
    p->sub_level = 0;
    return LBS_OK;
  }
  if (p->orient == g->orient || g->child_count == 1) {
    const int32_t code = lbs_pa_add_group_to_para(ctx, p, g);
    if (code != LBS_OK) return code;
    // If g still has members it is now in use within the paragraph and must not be retired.
    if (g->first_child) return LBS_OK;
    retire_group(ctx, ground, p, g, release, false, 0);
    return LBS_OK;
  }
  const int32_t code = lbs_pa_add_contra_oriented_group_to_para(ctx, p, g);
  if (code != LBS_OK) return code;
  // On success the call above has always emptied g, so it is retired without a test.
  retire_group(ctx, ground, p, g, release, true, p->orient);
  return LBS_OK;
}

int32_t lbs_pa_merge_paragraphs(LBS_Context* ctx, LBS_Region* a_region, LBS_Region* b_region) {
  auto* a = as_para(a_region);
  auto* b = as_para(b_region);
  if (a->orient == b->orient) {
    for (LBS_Region* line = b->first_child; line;) {
      LBS_Region* following = line->next;
      lbs_pa_add_paraline_to_paragraph(a, as_line(line));
      line = following;
    }
  } else {
    for (LBS_Region* line = b->first_child; line;) {
      LBS_Region* next_line = line->next;
      // The heads of b and of the line advance with the work, so after a failure b no longer
      // points at lines already released or groups already emptied.
      b->first_child = line;
      for (LBS_Region* group = as_group(line)->first_child; group;) {
        LBS_Region* next_group = group->next;
        as_group(line)->first_child = group;
        const int32_t code = lbs_pa_add_contra_oriented_group_to_para(ctx, a, as_group(group));
        if (code != LBS_OK) return code;
        release_group(ctx, group);
        group = next_group;
      }
      release_line(ctx, line);
      line = next_line;
    }
  }
  // Everything has moved to a, so b is left as an empty shell for the caller to dispose of.
  b->first_child = b->last_child = nullptr;
  b->child_count = 0;
  return LBS_OK;
}
