// Level classification: sorting the components inside a level component
// into text and non-text on its ground lists, and grading what a finished
// level holds.
#include "tqd/layout/lbs_level_class.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_line_plus_text.h"
#include "tqd/layout/lbs_nontext.h"
#include "tqd/layout/lbs_profiles.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

#include <algorithm>

namespace {

// Sorts the components inside a level component onto the text and non-text lists of its ground,
// then condenses a finished level into one grade from 0 to 9. lbs_cl_classify does the sorting
// under a depth guard kept in the context. lbs_cl_classify_level does the grading and asks
// lbs_tx_assess_text about the text only when no table, frame or other rich content decides first.
// The sorting here appends only to the component lists, so the text regions and groups that
// grading reads must be in place before it runs.
constexpr uint16_t kMaxDepth = 20;

// Clearing the pointer after the node goes back to the context's list makes a second call harmless
// and lets level_class_of answer 0 for the component.
void release_extra(LBS_Context* ctx, LBS_Component* cc) {
  if (!cc->extra) return;
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_cc_extra), cc->extra);
  cc->extra = nullptr;
}

// The list must belong to the ground passed in, since the region's back pointer is set to that
// ground.
void append(LBS_Ground* ground, LBS_RegionList* list, LBS_Region* region) {
  lbs_rgn_list_append(list, region);
  region->ground = ground;
}

// Sorts the inner components of `level` onto `ground`.
int32_t classify_inner(LBS_Context* ctx, LBS_Component* level, LBS_Ground* ground) {
  const uint32_t mc = ctx->min_char_size, m = ctx->max_char_size;
  for (LBS_Region* at = level->inner_first; at;) {
    LBS_Component* cc = lbs_as_cc(at);
    // The successor is taken first because cc may be cut up, and so be gone, before this pass
    // ends.
    at = at->link;
    cc->enclosing = level;
    if (cc->region_class == CLASS_IGNORED) {
      append(ground, &ground->nontext_ccs, cc);
      continue;
    }
    // A cell-marked component skips every text test below, so it ends on the non-text list unless
    // it is split.
    const bool cell = cc->cc_flags & CC_CELL_MARK;
    const uint32_t w = cc->width, h = cc->height;
    bool text = false;
    if (w < mc && h < mc) {
      if (!cell) {
        cc->region_class = CLASS_TOO_SMALL;
        text = true;
      }
    } else if (w <= 3 * mc && h <= 3 * mc) {
      // With a min_char_size of 10, an 8 by 8 component is too small yet still filed as text, 30
      // by 12 is text outright, and 31 by 12 goes to the callback.
      if (!cell) {
        cc->region_class = CLASS_TEXT;
        text = true;
      }
    } else if (!cell) {
      if (!ctx->classify_cc) return LBS_ERR_NOT_AVAILABLE;
      switch (ctx->classify_cc(ctx, cc)) {
        case 0:
          // A large text candidate may be a rule with the text touching it;
          // a cut one is gone, its pieces already filed.
          if (w > m || h > m) {
            uint32_t split = 0;
            const int32_t code = lbs_lpt_is_line_plus_text(ctx, cc, &split);
            if (code != LBS_OK) return code;
            if (split) continue;
          }
          cc->region_class = CLASS_TEXT;
          text = true;
          break;
        case 1: cc->region_class = CLASS_PICTURE; break;
        case 2: cc->region_class = CLASS_STRUCTURED; break;
        case 3: cc->region_class = CLASS_HRULE; break;
        // Any other answer leaves the class as it was and the component takes the non-text path.
        default: break;
      }
    }
    if (!text) {
      uint32_t split = 0;
      const int32_t code = lbs_lpt_is_line_plus_text(ctx, cc, &split);
      if (code != LBS_OK) return code;
      if (split) continue;
      if (ctx->reduction_factor >= 2 && !cell && lbs_profile_check_is_text(ctx, cc) == 1) {
        cc->region_class = CLASS_TEXT;
      } else {
        // A piece of an earlier split is set aside as ignored instead of being classified; it
        // still goes on the non-text list, but without its extra.
        if ((cc->cc_flags & CC_SPLIT_PIECE) && !cell) {
          cc->region_class = CLASS_IGNORED;
          release_extra(ctx, cc);
        } else {
          const int32_t classified = lbs_nt_classify(ctx, cc);
          if (classified != LBS_OK) return classified;
        }
        append(ground, &ground->nontext_ccs, cc);
        continue;
      }
    }
    release_extra(ctx, cc);
    append(ground, &ground->text_ccs, cc);
    ++ground->text_cc_count;
  }
  return LBS_OK;
}

uint16_t level_class_of(const LBS_Region* region) {
  if (region->kind != KIND_CC) return 0;
  const LBS_CcExtra* extra = static_cast<const LBS_Component*>(region)->extra;
  return extra ? extra->level_class : 0;
}

// Tells a missing extra from one whose grade is 0, which level_class_of cannot do.
bool has_extra(const LBS_Region* region) {
  return region->kind == KIND_CC && static_cast<const LBS_Component*>(region)->extra;
}

bool is_rule(uint8_t region_class) {
  return region_class == CLASS_HRULE || region_class == CLASS_VRULE ||
         region_class == CLASS_SLANTED_RULE;
}

struct ReadingBox {
  uint32_t along0, across0, along1, across1;
};

// Text lines and paragraphs keep it; other members are read from the box.
ReadingBox reading_box(const LBS_Region* region, uint8_t orient) {
  if (region->kind == KIND_LINE) {
    const auto* line = static_cast<const LBS_TextLine*>(region);
    return {line->along0, line->across0, line->along1, line->across1};
  }
  if (region->kind == KIND_PARAGRAPH) {
    const auto* paragraph = static_cast<const LBS_Paragraph*>(region);
    return {paragraph->along0, paragraph->across0, paragraph->along1, paragraph->across1};
  }
  if (orient == ORIENT_HORIZONTAL) return {region->x0, region->y0, region->x1, region->y1};
  return {region->y0, region->x0, region->y1, region->x1};
}

// Either the group is large both ways, or its average line is more than three times as long as it
// is thick: 4 members in a box 300 along and 200 across give 4 * 100 * 300 / 200 = 600, above 300.
// More than half the members must also form separate bands, so members side by side in one line do
// not pass.
bool is_strong(const LBS_Context* ctx, const LBS_Group* region) {
  const uint32_t n = region->child_count;
  if (n < 2 || !region->last_child) return false;
  const uint32_t large = ctx->large_text_size, mc = ctx->min_char_size;
  const ReadingBox box = reading_box(region, region->orient);
  const bool big = region->width > large && region->height > large;
  const bool long_lines = n * 100 * (box.along1 - box.along0 + 1) / (box.across1 - box.across0 + 1) >
                              300 &&
                          region->width > 4 * mc && region->height > 4 * mc;
  return (big || long_lines) && lbs_tx_count_line_bands(region) > n / 2;
}

}  // namespace

// Members of `group` from the last backwards, each joining the band above
// it when they touch across the lines.
uint32_t lbs_tx_count_line_bands(const LBS_Group* group) {
  uint32_t bands = 0;
  uint32_t band_across0 = 0;
  for (const LBS_Region* line = group->last_child; line; line = line->prev) {
    const ReadingBox box = reading_box(line, group->orient);
    // Ends are inclusive, hence the 1: a band starting at 40 takes in a member ending at 39, but
    // one ending at 38 opens a new band. A member lying further on than the band also joins, so
    // the count relies on members being in order across the lines.
    if (bands > 0 && band_across0 <= box.across1 + 1) {
      band_across0 = std::min(band_across0, box.across0);
      continue;
    }
    ++bands;
    band_across0 = box.across0;
  }
  return bands;
}

// The depth is restored on failure too, and components sorted before an error stay on their lists.
// A level with inner components must already have its extra and ground.
int32_t lbs_cl_classify(LBS_Context* ctx, LBS_Component* level) {
  if (ctx->classify_depth + 1 > kMaxDepth) return LBS_ERR_TOO_DEEP;
  ++ctx->classify_depth;
  int32_t code = LBS_OK;
  if (level->inner_first) code = classify_inner(ctx, level, level->extra->ground);
  --ctx->classify_depth;
  return code;
}

// Answers 6, 4, 3 or 0, strongest text first; a single strong group gives 6 whatever else is
// there.
uint32_t lbs_tx_assess_text(LBS_Context* ctx, LBS_Component* level) {
  const LBS_Ground* ground = level->extra->ground;
  const uint32_t mc = ctx->min_char_size;
  uint32_t h = 0, v = 0, strong = 0, groups = 0, long_groups = 0;
  for (const LBS_Region* r = ground->text_rgns.head; r; r = r->next) {
    if (lbs_is_group_kind(r->kind) && is_strong(ctx, static_cast<const LBS_Group*>(r)))
      ++strong;
    else if (r->orient == ORIENT_HORIZONTAL)
      ++h;
    else
      ++v;
  }
  for (const LBS_Region* g = ground->text_groups.head; g; g = g->next) {
    ++groups;
    const bool horizontal = (g->orient & 6) == ORIENT_HORIZONTAL;
    const uint32_t e = horizontal ? uint32_t{g->width} * 100 / g->height
                                  : uint32_t{g->height} * 100 / g->width;
    if (g->width >= 3 * mc / 2 && g->height >= 3 * mc / 2 && e > 200) {
      ++long_groups;
      ++(horizontal ? h : v);
    }
  }
  if (strong > 0) return 6;
  // Signed, because obstructions may outnumber the inner components.
  const int64_t m = int64_t{level->inner_count} - ground->obstruction_count;
  const int64_t k = level->speck_count;
  const uint32_t s = h + v;
  if (s >= 2) {
    if (s <= groups / 2) return 4;
    // One direction must hold at least 75 percent: 3 horizontal and 1 vertical give 75 and so 6,
    // while 2 and 1 give 66 and so 4.
    return std::max(h, v) * 100 / s > 74 ? 6 : 4;
  }
  if (s == 1) {
    if (m < k / 2 || (m < k && m > 3)) return 0;
    return groups < 4 ? 6 : 4;
  }
  // Long groups were counted in h or v, so none exist here and any group at all gives 3.
  if (m >= k / 2 && (m < 4 || m >= k)) return groups > long_groups ? 3 : 0;
  return 0;
}

// Reads the grades of nested components, so inner levels have to be graded before the one that
// holds them.
void lbs_cl_classify_level(LBS_Context* ctx, LBS_Component* level) {
  LBS_CcExtra* extra = level->extra;
  const LBS_Ground* ground = extra->ground;
  uint32_t tables = 0, frames = 0, boxes5 = 0, content = 0, lines = 0, pictures = 0;
  for (const LBS_Region* c = ground->nontext_ccs.head; c; c = c->next) {
    const uint16_t grade = level_class_of(c);
    switch (c->region_class) {
      case CLASS_PICTURE:
      case CLASS_STRUCTURED:
      case CLASS_CONTAINER:
        if (!has_extra(c) || grade < 2)
          ++pictures;
        else if (grade == 2)
          ++lines;
        else
          ++content;
        break;
      case CLASS_TABLE_OR_FRAME:
        if (grade == 8) ++frames;
        if (grade == 9) ++tables;
        if (grade == 5) ++boxes5;
        break;
      default:
        if (is_rule(c->region_class)) ++lines;
        break;
    }
  }
  for (const LBS_Region* r = ground->nontext_rgns.head; r; r = r->next) {
    if (r->region_class == CLASS_PICTURE) {
      ++pictures;
    } else if (r->region_class == CLASS_STRUCTURED && lbs_is_group_kind(r->kind)) {
      for (const LBS_Region* d = static_cast<const LBS_Group*>(r)->first_child; d; d = d->next) {
        // Unlike the loop above, a member without an extra counts as a line here, and one with an
        // extra counts as content unless its grade is 2.
        if (!has_extra(d) || level_class_of(d) == 2)
          ++lines;
        else
          ++content;
      }
    } else if (is_rule(r->region_class)) {
      ++lines;
    }
  }
  uint16_t grade = 0;
  if (tables) {
    grade = 9;
  } else if (frames) {
    grade = 8;
  } else if (content) {
    grade = 7;
  } else {
    const uint32_t t = lbs_tx_assess_text(ctx, level);
    // Strong text outranks a nested grade 5 box, which in turn outranks weaker text; lines and
    // pictures count only when the text gives 0.
    grade = t == 6 ? 6 : boxes5 ? 5 : t == 4 ? 4 : t == 3 ? 3 : lines ? 2 : pictures ? 1 : 0;
  }
  // The grade only ever rises, so grading again cannot lower an earlier result.
  if (grade > extra->level_class) extra->level_class = grade;
}
