// Paragraph records: character groups, text lines and paragraphs made
// around one member, lines added in order, sub-paragraphs from chains of
// lines, merging a region into a paragraph, the average line height and the
// pixel tests of a box against a region.
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_para_merges.h"
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

#include <algorithm>
#include <cstring>

namespace {

// Stands for a pitch that has not been measured. Both pitches of a new line start with it, and
// adding the line to a paragraph does not fill them in.
constexpr uint16_t kNoPitch = 65535;

LBS_Group* as_group(LBS_Region* r) { return static_cast<LBS_Group*>(r); }
LBS_TextLine* as_line(LBS_Region* r) { return static_cast<LBS_TextLine*>(r); }
LBS_Paragraph* as_para(LBS_Region* r) { return static_cast<LBS_Paragraph*>(r); }

// A node may come from the free list with old contents, so it is zeroed before use. The builders
// below lean on this and leave out fields that should start as zero or null. Null means that no
// node could be had.
template <typename Record>
Record* new_record(LBS_Context* ctx, LBS_Region** free_list) {
  void* node = lbs_mem_node_get(ctx, reinterpret_cast<void**>(free_list), sizeof(Record));
  if (!node) return nullptr;
  std::memset(node, 0, sizeof(Record));
  return static_cast<Record*>(node);
}

// Hands back the record alone: its members and list links are not looked at, so the caller
// detaches them first.
void release(LBS_Region** free_list, LBS_Region* r) {
  lbs_mem_node_put(reinterpret_cast<void**>(free_list), r);
}

// Flags of a single-member container: bit 0x04 from the member.
uint32_t single_member_flags(const LBS_Context* ctx, const LBS_Region* member) {
  // The default's inverted bit is masked out before the member's is put in, or an inverted default
  // would mark the container of a normal member.
  return (ctx->default_region_flags & ~uint32_t{RGN_FLAG_INVERTED}) |
         (member->flags & RGN_FLAG_INVERTED);
}

void copy_box(LBS_Region* to, const LBS_Region* from) {
  to->x0 = from->x0;
  to->y0 = from->y0;
  to->x1 = from->x1;
  to->y1 = from->y1;
  lbs_pa_set_size(to);
}

// Overwrites the member's parent and both sibling links, so the member must already be off its
// former list; otherwise the old neighbours would still point at it.
void only_member(LBS_Group* container, LBS_Region* member) {
  container->first_child = container->last_child = member;
  member->parent = container;
  member->next = member->prev = nullptr;
  container->child_count = 1;
  container->sum_width = member->width;
  container->sum_height = member->height;
}

// Takes the first member off a container, keeping its ends right.
LBS_Region* pop_first(LBS_Group* container) {
  LBS_Region* member = container->first_child;
  if (!member) return nullptr;
  container->first_child = member->next;
  if (member->next)
    member->next->prev = nullptr;
  else
    container->last_child = nullptr;
  // The member's parent and the container's count and sums stay as they were; a caller that goes
  // on using the container corrects them itself.
  member->next = member->prev = nullptr;
  return member;
}

// Both ends are inclusive: spans 10..20 and 20..30 share column 20 and count as overlapping.
bool overlaps(const uint16_t box[4], const LBS_Region* r) {
  return box[0] <= r->x1 && r->x0 <= box[2] && box[1] <= r->y1 && r->y0 <= box[3];
}

// Widens what out already holds. To get just the new box, the caller starts out inverted, with
// large minimums and zero maximums.
void unite_out(uint16_t out[4], uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
  out[0] = std::min(out[0], x0);
  out[1] = std::min(out[1], y0);
  out[2] = std::max(out[2], x1);
  out[3] = std::max(out[3], y1);
}

// The part of region m's ink inside the box, united into out.
void overlap_of(const uint16_t box[4], const LBS_Region* m, uint16_t out[4]) {
  if (!overlaps(box, m)) return;
  const uint16_t wx0 = std::max(box[0], m->x0), wx1 = std::min(box[2], m->x1);
  const uint16_t ry0 = std::max(box[1], m->y0), ry1 = std::min(box[3], m->y1);
  // Members without stored runs, and kinds other than components, give the whole shared window as
  // their ink.
  const LBS_RowRuns* rows =
      m->kind == KIND_CC ? static_cast<const LBS_Component*>(m)->row_runs : nullptr;
  if (!rows) {
    unite_out(out, wx0, ry0, wx1, ry1);
    return;
  }
  // The inverted start values double as a mark: if no run falls in the window, first stays above
  // last and out is left alone.
  uint16_t lo = 65535, hi = 0, first = 65535, last = 0;
  for (uint32_t y = ry0; y <= ry1; ++y) {
    const LBS_RowRuns& row = rows[y - m->y0];
    if (!row.runs) continue;
    // row.last is the index of the last run, not a count, hence the <=. The break relies on runs
    // lying from left to right.
    for (int32_t j = 0; j <= row.last; ++j) {
      const LBS_StoredRun& run = row.runs[j];
      if (run.x0 > wx1) break;
      if (run.x1 < wx0) continue;
      lo = std::min(lo, run.x0);
      hi = std::max(hi, run.x1);
      first = std::min<uint16_t>(first, static_cast<uint16_t>(y));
      last = static_cast<uint16_t>(y);
    }
  }
  if (first > last) return;
  // Runs may stick out of the window, so the result is cut back to it: a run 5..30 in the window
  // 10..20 gives lo 5 and hi 30, and 10..20 is united.
  unite_out(out, std::max(wx0, lo), first, std::min(wx1, hi), last);
}

}  // namespace

// Changes the region as well as making the group: it takes the orientation, the new parent and
// empty sibling links. If no record can be had, null comes back before the region is touched.
LBS_Group* lbs_pa_create_singlecc_group(LBS_Context* ctx, LBS_Region* region, uint32_t orient) {
  LBS_Group* g = new_record<LBS_Group>(ctx, &ctx->fl_group);
  if (!g) return nullptr;
  copy_box(g, region);
  g->width = region->width;
  g->height = region->height;
  g->region_class = region->region_class;
  g->kind = KIND_GROUP;
  g->flags = single_member_flags(ctx, region);
  g->orient = region->orient = static_cast<uint8_t>(orient);
  only_member(g, region);
  // A member that is itself a container passes the orientation on to its own members, so that both
  // levels agree.
  if (region->kind & KIND_HAS_CHILDREN) lbs_pa_orient_character(region);
  return g;
}

// Goes down one level; members of members keep their orientation.
void lbs_pa_orient_character(LBS_Region* region) {
  for (LBS_Region* m = as_group(region)->first_child; m; m = m->next) m->orient = region->orient;
}

LBS_TextLine* lbs_pa_create_singlegroup_paraline(LBS_Context* ctx, LBS_Group* group) {
  LBS_TextLine* line = new_record<LBS_TextLine>(ctx, &ctx->fl_line);
  if (!line) return nullptr;
  copy_box(line, group);
  line->region_class = group->region_class;
  line->kind = KIND_LINE;
  line->flags = single_member_flags(ctx, group);
  // Just the two direction bits are kept, because the reading box below chooses its axes by
  // comparing this value.
  line->orient = static_cast<uint8_t>(group->orient & (ORIENT_HORIZONTAL | ORIENT_VERTICAL));
  lbs_pa_set_reading_box(line);
  // Both values are read off the reading box, which must be set first. A line across 100..119 gets
  // centre 109, rounded down, and thickness 20.
  line->line_centre = static_cast<uint16_t>((line->across0 + line->across1) / 2);
  line->line_thickness = static_cast<uint16_t>(line->across1 - line->across0 + 1);
  line->pitch_above = line->pitch_below = kNoPitch;
  only_member(line, group);
  return line;
}

LBS_TextLine* lbs_pa_create_singlecc_paraline(LBS_Context* ctx, LBS_Region* region,
                                              uint32_t orient) {
  LBS_Group* group = lbs_pa_create_singlecc_group(ctx, region, orient & 0xFF);
  if (!group) return nullptr;
  LBS_TextLine* line = lbs_pa_create_singlegroup_paraline(ctx, group);
  if (!line) {
    // The region is not left under a group that is back on the free list.
    region->parent = nullptr;
    release(&ctx->fl_group, group);
  }
  return line;
}

// The member must be a real text line, since its thickness is read through a cast. Pitch and
// sub-level stay zero from the fresh record.
LBS_Paragraph* lbs_pa_create_singleparaline_paragraph(LBS_Context* ctx, LBS_Region* line) {
  LBS_Paragraph* p = new_record<LBS_Paragraph>(ctx, &ctx->fl_para);
  if (!p) return nullptr;
  copy_box(p, line);
  p->region_class = line->region_class;
  p->kind = KIND_PARAGRAPH;
  p->flags = single_member_flags(ctx, line);
  p->orient = line->orient;
  lbs_pa_set_reading_box(p);
  p->sum_line_thickness = as_line(line)->line_thickness;
  only_member(p, line);
  return p;
}

void lbs_pa_add_paraline_to_paragraph(LBS_Region* paragraph, LBS_Region* line) {
  LBS_Paragraph* p = as_para(paragraph);
  LBS_TextLine* l = as_line(line);
  // Lines are kept in rising order of across1. The walk goes back from the end, so a line that
  // belongs last is placed at once, and one that ties goes after those already there: with ends at
  // 40 and 80, a new line ending at 60 lands between them.
  LBS_Region* after = p->last_child;
  while (after && l->across1 < as_line(after)->across1) after = after->prev;
  l->prev = after;
  l->next = after ? after->next : p->first_child;
  if (l->next)
    l->next->prev = l;
  else
    p->last_child = l;
  if (after)
    after->next = l;
  else
    p->first_child = l;
  p->sum_width += l->width;
  p->sum_height += l->height;
  p->sum_line_thickness += l->line_thickness;
  ++p->child_count;
  // Size and reading box are both derived from the united box, so the box has to grow first.
  lbs_pa_unite_box(p, l);
  lbs_pa_set_size(p);
  lbs_pa_set_reading_box(p);
  l->parent = p;
}

uint32_t lbs_pa_avg_line_height(LBS_Context* ctx, LBS_Region* paragraph) {
  const LBS_Paragraph* p = as_para(paragraph);
  const uint32_t t = ctx->min_char_size;
  const uint32_t n = p->child_count;
  if (n == 0) return 0;
  // Line height is measured across the reading direction, which for vertical text is the width.
  // The mean is rounded up: 41 over two lines gives 21.
  const uint32_t s = p->orient == ORIENT_VERTICAL ? p->sum_width : p->sum_height;
  const uint32_t mean = (s + n - 1) / n;
  // The check for one dominating line is made just for small character sizes, 4 to 7, with at
  // least two lines but fewer than that size, and a paragraph more than three sizes wide and high.
  if (t < 4 || t > 7 || n >= t || n < 2 || p->width <= 3 * t || p->height <= 3 * t) return mean;
  const LBS_TextLine* thickest = nullptr;
  for (LBS_Region* at = p->first_child; at; at = at->next)
    if (!thickest || as_line(at)->line_thickness > thickest->line_thickness) thickest = as_line(at);
  if (!thickest) return mean;
  const uint32_t line_along = thickest->along1 - thickest->along0 + 1u;
  const uint32_t para_across = p->across1 - p->across0 + 1u;
  const uint32_t para_along = p->along1 - p->along0 + 1u;
  // A sparse line nearly as thick and as long as the whole paragraph speaks for it better than the
  // mean. With size 6, thicknesses 60, 10 and 10 and a paragraph 62 across, the mean would be 27;
  // 60 + 6 exceeds 62, so 60 is answered if the length and density tests hold too.
  if (thickest->line_thickness + t > para_across && t + line_along > para_along &&
      lbs_rgn_self_pixel_density_100(thickest) < 30)
    return thickest->line_thickness;
  return mean;
}

// Works on the topmost regions of a and b. The top of a must be a paragraph, as it is cast
// unchecked; the kind of b's top decides how its contents are taken over. Kinds without a case are
// left alone and answer LBS_OK.
int32_t lbs_pa_merge_para_rgn(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* a,
                              LBS_Region* b) {
  LBS_Region* top_p = lbs_rgn_top(a);
  LBS_Region* top_r = lbs_rgn_top(b);
  LBS_Paragraph* p = as_para(top_p);
  switch (top_r->kind) {
    case KIND_GROUP: {
      LBS_Group* r = as_group(top_r);
      const uint32_t s = p->orient == ORIENT_HORIZONTAL ? r->height : r->width;
      const uint32_t l = lbs_pa_avg_line_height(ctx, p);
      // The group is turned to the paragraph's direction when it is at most one and a half line
      // heights across, or has no direction but several members. With line height 20, a group of
      // 30 is turned and one of 31 is not by this first test.
      if (2 * s <= 3 * l || (r->orient == ORIENT_NONE && r->child_count >= 2)) {
        const int32_t code = lbs_rgn_set_orientation(ctx, ground, r, p->orient);
        if (code != LBS_OK) return code;
      }
      lbs_ground_remove_rgn(ground, r);
      if (r->region_class != CLASS_TEXT) lbs_rgn_reclassify(ctx, r, CLASS_TEXT);
      // An ordinary group is merged whole. A holder is emptied instead: member groups are merged
      // one by one, and other members become text lines of their own.
      if (!(r->flags & HOLDER)) return lbs_pa_merge_para_group(ctx, ground, p, r, 0);
      while (LBS_Region* member = pop_first(r)) {
        --r->child_count;
        member->parent = nullptr;
        if (member->kind == KIND_GROUP) {
          const int32_t code = lbs_pa_merge_para_group(ctx, ground, p, member, 0);
          if (code != LBS_OK) return code;
          continue;
        }
        lbs_rgn_reclassify(ctx, member, CLASS_TEXT);
        member->region_class = CLASS_TEXT;
        LBS_TextLine* line = lbs_pa_create_singlecc_paraline(ctx, member, p->orient);
        if (!line) return LBS_ERR_NO_MEMORY;
        lbs_pa_add_paraline_to_paragraph(p, line);
      }
      // The emptied holder is not released here. It goes back to the ground marked FREE_PENDING,
      // with the paragraph that took its members as parent.
      r->parent = nullptr;
      lbs_ground_add_rgn(ground, r);
      r->flags |= FREE_PENDING;
      r->parent = p;
      r->orient = p->orient;
      return LBS_OK;
    }
    case KIND_PARAGRAPH: {
      LBS_Paragraph* r = as_para(top_r);
      int32_t code = LBS_OK;
      // With equal directions the lines can move as they are, each insertion finding its place by
      // across1. Otherwise lines mean nothing in the new direction, so they are taken apart and
      // their groups are added singly.
      if (r->orient == p->orient) {
        while (LBS_Region* line = pop_first(r)) lbs_pa_add_paraline_to_paragraph(p, line);
      } else {
        while (code == LBS_OK && r->first_child) {
          LBS_Group* line = as_group(pop_first(r));
          while (LBS_Region* group = pop_first(line)) {
            code = lbs_pa_add_contra_oriented_group_to_para(ctx, p, group);
            group->parent = nullptr;
            lbs_ground_add_rgn(ground, group);
            group->flags |= FREE_PENDING;
            group->parent = p;
            group->orient = p->orient;
            if (code != LBS_OK) break;
          }
          // An emptied line record is released at once; a line that still holds groups after a
          // failure is put back at the front of its paragraph.
          if (!line->first_child) {
            release(&ctx->fl_line, line);
            continue;
          }
          // The walk stopped inside this line: it keeps its other groups.
          line->next = r->first_child;
          if (r->first_child)
            r->first_child->prev = line;
          else
            r->last_child = line;
          r->first_child = line;
        }
      }
      // The source paragraph is marked for later release here, not unlinked from the ground.
      r->parent = p;
      r->flags |= FREE_PENDING;
      return code;
    }
    case KIND_CC: {
      lbs_ground_remove_rgn(ground, top_r);
      if (top_r->region_class != CLASS_TEXT) lbs_rgn_reclassify(ctx, top_r, CLASS_TEXT);
      top_r->region_class = CLASS_TEXT;
      LBS_TextLine* line = lbs_pa_create_singlecc_paraline(ctx, top_r, p->orient);
      if (!line) return LBS_ERR_NO_MEMORY;
      lbs_pa_add_paraline_to_paragraph(p, line);
      return LBS_OK;
    }
    default:
      return LBS_OK;
  }
}

int32_t lbs_pa_form_sub_paragraphs(LBS_Context* ctx, LBS_RegionList* out, LBS_Region* paragraph,
                                   const LBS_SplitDescriptor* descriptors, int32_t count) {
  const LBS_Paragraph* parent = as_para(paragraph);
  for (int32_t i = 0; i < count; ++i) {
    const LBS_SplitDescriptor& d = descriptors[i];
    // A descriptor without lines makes no paragraph, so out may grow by fewer than count entries.
    // On a memory failure the pieces already appended stay in out.
    if (d.count == 0) continue;
    LBS_Paragraph* q = new_record<LBS_Paragraph>(ctx, &ctx->fl_para);
    if (!q) return LBS_ERR_NO_MEMORY;
    q->region_class = CLASS_TEXT;
    q->kind = KIND_PARAGRAPH;
    // With x1 and y1 zero from the fresh record this is an inverted box, which takes on the first
    // line's box when united.
    q->x0 = q->y0 = 65535;
    q->orient = parent->orient;
    q->flags = ctx->default_region_flags;
    q->ground = parent->ground;
    uint32_t pitch_sum = 0;
    for (LBS_Region* at = d.first; at;) {
      LBS_TextLine* line = as_line(at);
      // The successor is read before the line is appended to its new paragraph, which relinks it.
      LBS_Region* following = line->next;
      lbs_group_append_member(q, line);
      lbs_pa_unite_box(q, line);
      ++q->child_count;
      q->sum_width += line->width;
      q->sum_height += line->height;
      q->sum_line_thickness += line->line_thickness;
      if (following) {
        const int32_t step = as_line(following)->line_centre - line->line_centre;
        if (step > 0) pitch_sum += static_cast<uint32_t>(step);
      }
      at = following;
    }
    lbs_pa_set_reading_box(q);
    lbs_pa_set_size(q);
    q->sub_level = static_cast<uint16_t>(parent->sub_level + 1);
    // Mean step between line centres: centres 100, 130 and 164 give (30 + 34) / 2 = 32. Backward
    // steps add nothing to the sum but still count in the divisor, so count must match the chain's
    // length. A single line keeps pitch 0.
    if (d.count > 1) q->line_pitch = static_cast<uint16_t>(pitch_sum / (d.count - 1));
    lbs_rgn_list_append(out, q);
  }
  return LBS_OK;
}

// Folds the groups of every line into the line's first group, keeping member order, so that a
// non-empty line ends with exactly one group. Lines without groups are passed over.
void lbs_pa_rationalise_para_groups(LBS_Context* ctx, LBS_Region* paragraph) {
  for (LBS_Region* at = as_group(paragraph)->first_child; at; at = at->next) {
    LBS_Group* line = as_group(at);
    LBS_Group* keep = as_group(line->first_child);
    if (!keep) continue;
    for (LBS_Region* other = keep->next; other;) {
      LBS_Group* g = as_group(other);
      other = other->next;
      while (LBS_Region* member = pop_first(g)) {
        member->parent = keep;
        member->prev = keep->last_child;
        if (keep->last_child)
          keep->last_child->next = member;
        else
          keep->first_child = member;
        keep->last_child = member;
      }
      // Box and sums come from the emptied group's own record, so it can be released only after
      // this. The size of the kept group is worked out once, when all boxes are in.
      lbs_pa_unite_box(keep, g);
      keep->sq_sum_along += g->sq_sum_along;
      keep->sq_sum_across += g->sq_sum_across;
      keep->sum_width += g->sum_width;
      keep->sum_height += g->sum_height;
      keep->child_count += g->child_count;
      release(&ctx->fl_group, g);
    }
    lbs_pa_set_size(keep);
    keep->next = keep->prev = nullptr;
    line->first_child = line->last_child = keep;
    line->child_count = 1;
    line->sum_width = keep->width;
    line->sum_height = keep->height;
  }
}

int32_t lbs_pant_does_box_overlap_nt_pixels(const uint16_t box[4], const LBS_Region* region) {
  if (region->kind & KIND_HAS_CHILDREN) {
    const auto* container = static_cast<const LBS_Group*>(region);
    // A container without members counts as a hit, whatever the box.
    if (container->child_count == 0) return 1;
    for (const LBS_Region* m = container->first_child; m; m = m->next)
      if (lbs_pant_does_box_overlap_nt_pixels(box, m)) return 1;
    return 0;
  }
  if (!overlaps(box, region)) return 0;
  // A speck keeps no runs; its box stands for its ink.
  if (region->kind != KIND_CC) return 1;
  const auto* cc = static_cast<const LBS_Component*>(region);
  if (!cc->row_runs) return 1;
  const uint16_t wx0 = std::max(box[0], cc->x0), wx1 = std::min(box[2], cc->x1);
  const uint16_t ry0 = std::max(box[1], cc->y0), ry1 = std::min(box[3], cc->y1);
  // Boxes that overlap are not enough; a run must reach the window. Runs 5..8 and 20..25 with the
  // window 10..18 miss it on both sides, so that row gives no hit.
  for (uint32_t y = ry0; y <= ry1; ++y) {
    const LBS_RowRuns& row = cc->row_runs[y - cc->y0];
    if (!row.runs) continue;
    for (int32_t j = 0; j <= row.last && row.runs[j].x0 <= wx1; ++j)
      if (row.runs[j].x1 >= wx0) return 1;
  }
  return 0;
}

void lbs_pant_determine_overlap(const uint16_t box[4], const LBS_Region* region,
                                uint16_t out[4]) {
  if (region->kind == KIND_GROUP) {
    const auto* group = static_cast<const LBS_Group*>(region);
    // An empty group overwrites out with its full box, neither cut to the given box nor united
    // with earlier contents.
    if (!group->first_child) {
      out[0] = region->x0;
      out[1] = region->y0;
      out[2] = region->x1;
      out[3] = region->y1;
      return;
    }
    for (const LBS_Region* m = group->first_child; m; m = m->next) overlap_of(box, m, out);
    return;
  }
  // Groups are opened one level deep above; any other container kind arrives here and counts by
  // its box.
  overlap_of(box, region, out);
}
