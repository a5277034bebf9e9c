// The analysis driver: prepares the analysis buffers, walks the top of the
// component tree and runs the fixed sequence of steps on every level.
#include "tqd/layout/lbs_driver.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_classifier.h"
#include "tqd/layout/lbs_group_overlap.h"
#include "tqd/layout/lbs_large_text.h"
#include "tqd/layout/lbs_level_class.h"
#include "tqd/layout/lbs_lineart.h"
#include "tqd/layout/lbs_merge_nontext.h"
#include "tqd/layout/lbs_noise_fixes.h"
#include "tqd/layout/lbs_nontext.h"
#include "tqd/layout/lbs_nontext_groups.h"
#include "tqd/layout/lbs_nt_consolidate.h"
#include "tqd/layout/lbs_para_forming.h"
#include "tqd/layout/lbs_para_nontext.h"
#include "tqd/layout/lbs_para_overlap.h"
#include "tqd/layout/lbs_para_upgrades.h"
#include "tqd/layout/lbs_paragraph_fixes.h"
#include "tqd/layout/lbs_picture_overlap.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_rows_columns.h"
#include "tqd/layout/lbs_rule_fixes.h"
#include "tqd/layout/lbs_segment_merge.h"
#include "tqd/layout/lbs_small_pictures.h"
#include "tqd/layout/lbs_surrounded.h"
#include "tqd/layout/lbs_text_attrs.h"
#include "tqd/layout/lbs_text_lines.h"
#include "tqd/layout/lbs_text_stats.h"

#include <cstring>

namespace {

using LevelStep = int32_t (*)(LBS_Context*, LBS_Ground*, LBS_Component*);

// An entry holds exactly one of these values. step_runs compares them with a switch rather than
// testing bits, so two of them or-ed together would reach its default case and the step would run
// unconditionally.
enum : uint8_t {
  STEP_ALWAYS = 0,
  STEP_NONTEXT_FIX = 1,  // left out with OPT_PARAGRAPH_FORM (no non-text fixes)
  STEP_LOW_DPI = 2,      // only below 250 working dpi
  STEP_GROUPING = 4,     // left out with OPT_NO_NONTEXT_GROUPING
};

// Pairs a step with the condition it runs under. The lambdas in the table capture nothing, so they
// convert to plain function pointers and bring step functions with different parameters to one
// signature. Any result other than LBS_OK ends the level.
struct StepEntry {
  uint8_t when;
  LevelStep run;
};

// The layout steps of a level, in their order; entry i is step i + 1.
const StepEntry kLevelSteps[] = {
    {STEP_ALWAYS, [](LBS_Context* c, LBS_Ground* g, LBS_Component*) {
       return lbs_fix_ntline_on_text_line(c, g);
     }},
    {STEP_ALWAYS, [](LBS_Context* c, LBS_Ground* g, LBS_Component* l) {
       return lbs_pa_form_paragraphs(c, g, l);
     }},
    {STEP_ALWAYS, [](LBS_Context* c, LBS_Ground* g, LBS_Component*) {
       return lbs_pa_fix_remove_shonky_paragraphs(c, g);
     }},
    {STEP_ALWAYS, [](LBS_Context* c, LBS_Ground* g, LBS_Component*) {
       return lbs_co_check_for_rows_and_columns(c, g);
     }},
    {STEP_NONTEXT_FIX, [](LBS_Context* c, LBS_Ground* g, LBS_Component*) {
       return lbs_fix_noise_remove_overlapping_ccs(c, g);
     }},
    {STEP_ALWAYS, [](LBS_Context* c, LBS_Ground* g, LBS_Component*) {
       return lbs_pa_tlgrp_overlap(c, g, 1);
     }},
    {STEP_ALWAYS, [](LBS_Context* c, LBS_Ground* g, LBS_Component*) {
       return lbs_pa_para_overlap(c, g, 1);
     }},
    {STEP_ALWAYS, [](LBS_Context* c, LBS_Ground* g, LBS_Component*) {
       return lbs_pant_fix_ntline_on_para(c, g);
     }},
    {STEP_NONTEXT_FIX, [](LBS_Context* c, LBS_Ground* g, LBS_Component*) {
       return lbs_pant_fix_nt_on_para(c, g);
     }},
    {STEP_ALWAYS, [](LBS_Context* c, LBS_Ground* g, LBS_Component*) {
       return lbs_pa_decompose_small_paragraphs(c, g);
     }},
    {STEP_ALWAYS, [](LBS_Context* c, LBS_Ground* g, LBS_Component*) {
       return lbs_pa_consolidate_paragraphs(c, g);
     }},
    {STEP_ALWAYS, [](LBS_Context* c, LBS_Ground* g, LBS_Component* l) {
       // This merge is entered three times, as steps 12, 20 and 23, because the steps in between
       // change the paragraphs and groups. The first two calls pass 1 as the last argument and the
       // third passes 0.
       return lbs_para_merge_segments(c, g, l, 1);
     }},
    {STEP_ALWAYS, [](LBS_Context* c, LBS_Ground* g, LBS_Component* l) {
       return lbs_group_large_text_post(c, g, l);
     }},
    {STEP_NONTEXT_FIX, [](LBS_Context* c, LBS_Ground* g, LBS_Component* l) {
       return lbs_merge_non_text_post(c, g, l);
     }},
    {STEP_NONTEXT_FIX, [](LBS_Context* c, LBS_Ground* g, LBS_Component* l) {
       return lbs_merge_surrounded_rgns(c, g, l);
     }},
    {STEP_ALWAYS, [](LBS_Context* c, LBS_Ground* g, LBS_Component*) {
       return lbs_fix_noisy_text_groups(c, g);
     }},
    {STEP_ALWAYS, [](LBS_Context* c, LBS_Ground* g, LBS_Component*) {
       return lbs_pa_fix_remove_thin_line_paragraphs(c, g);
     }},
    {STEP_NONTEXT_FIX, [](LBS_Context* c, LBS_Ground* g, LBS_Component* l) {
       return lbs_pant_grandparent_fix(c, g, l);
     }},
    {STEP_ALWAYS, [](LBS_Context* c, LBS_Ground* g, LBS_Component*) {
       return lbs_group_upgrade_to_para(c, g);
     }},
    {STEP_ALWAYS, [](LBS_Context* c, LBS_Ground* g, LBS_Component* l) {
       return lbs_para_merge_segments(c, g, l, 1);
     }},
    {STEP_ALWAYS, [](LBS_Context* c, LBS_Ground* g, LBS_Component*) {
       return lbs_co_check_for_columns(c, g);
     }},
    {STEP_ALWAYS, [](LBS_Context* c, LBS_Ground* g, LBS_Component*) {
       return lbs_para_upgrade_to_group(c, g);
     }},
    {STEP_ALWAYS, [](LBS_Context* c, LBS_Ground* g, LBS_Component* l) {
       return lbs_para_merge_segments(c, g, l, 0);
     }},
    {STEP_LOW_DPI, [](LBS_Context* c, LBS_Ground* g, LBS_Component* l) {
       return lbs_fix_dotted_lines(c, g, l);
     }},
    {STEP_NONTEXT_FIX, [](LBS_Context* c, LBS_Ground*, LBS_Component* l) {
       return lbs_fix_noise_remove_bad_text(c, l);
     }},
    {STEP_NONTEXT_FIX, [](LBS_Context* c, LBS_Ground* g, LBS_Component* l) {
       return lbs_fix_tnt_overlap(c, g, l);
     }},
    {STEP_ALWAYS, [](LBS_Context* c, LBS_Ground* g, LBS_Component* l) {
       return lbs_adjust_table_cell_orient(c, g, l);
     }},
    {STEP_GROUPING, [](LBS_Context* c, LBS_Ground* g, LBS_Component*) {
       // The three grouping entries must stay together at the end of the table:
       // lbs_ps_analyse_level leaves its loop at the first of them when grouping is switched off,
       // so an entry placed after them would be lost as well.
       return lbs_group_nontext(c, g);
     }},
    {STEP_GROUPING, [](LBS_Context* c, LBS_Ground* g, LBS_Component*) {
       return lbs_ol_consolidate_nontext(c, g);
     }},
    {STEP_GROUPING, [](LBS_Context* c, LBS_Ground* g, LBS_Component* l) {
       return lbs_ol_absorb_small_picture(c, g, l);
     }},
};

constexpr uint32_t kStepCount = sizeof(kLevelSteps) / sizeof(kLevelSteps[0]);
// Adding or removing an entry shifts the step numbers that lbs_ps_level_plan hands out, and
// callers size their array for thirty of them, so the count is pinned here.
static_assert(kStepCount == 30, "a level has thirty layout steps");

// Shared by the low-resolution step and the choice of component classifier, so both switch at the
// same point: 249 dpi counts as low, 250 as high.
constexpr uint32_t kHighDpi = 250;

// The non-text condition comes in as an argument because the caller works it out once for the
// whole table, while the resolution and the grouping bit are read from the context on each call.
bool step_runs(const LBS_Context* ctx, const StepEntry& step, bool no_nontext_fixes) {
  switch (step.when) {
    case STEP_NONTEXT_FIX: return !no_nontext_fixes;
    case STEP_LOW_DPI: return ctx->work_image.xdpi < kHighDpi;
    case STEP_GROUPING: return !(ctx->option_flags & OPT_NO_NONTEXT_GROUPING);
    default: return true;
  }
}

// Null both when the component has no extra record and when that record has no ground. The level
// functions answer LBS_ERR_NO_MEMORY in either case.
LBS_Ground* ground_of(LBS_Component* cc) { return cc->extra ? cc->extra->ground : nullptr; }

}  // namespace

LBS_CcExtra* lbs_ps_new_cc_extra(LBS_Context* ctx) {
  auto* extra = static_cast<LBS_CcExtra*>(
      lbs_mem_node_get(ctx, reinterpret_cast<void**>(&ctx->fl_cc_extra), sizeof(LBS_CcExtra)));
  // The node is cleared here, so callers need not reset fields themselves. A null result is passed
  // on, and the callers turn it into LBS_ERR_NO_MEMORY.
  if (extra) *extra = {};
  return extra;
}

LBS_Ground* lbs_ps_new_ground(LBS_Context* ctx) {
  auto* ground = static_cast<LBS_Ground*>(
      lbs_mem_node_get(ctx, reinterpret_cast<void**>(&ctx->fl_ground), sizeof(LBS_Ground)));
  if (ground) *ground = {};
  return ground;
}

// Checks the call order, allocates the two projection buffers and picks a classifier. It must
// succeed before the tree is walked.
int32_t lbs_api_prepare_for_analysis(LBS_Context* ctx) {
  if (!ctx) return LBS_ERR_ARGUMENT;
  // Only an input that was taken in full (components detected) is analysed.
  if (ctx->api_state != (STATE_INITIALISED | STATE_INPUT) || !ctx->input_ready) {
    // The state test above is an exact comparison, so once this bit is set, further calls are
    // refused for as long as it stays set.
    ctx->api_state |= STATE_ANALYSED;
    return LBS_ERR_ORDER;
  }
  // Set before the allocations, so a call that then runs out of memory still counts as the
  // analysis, and repeating it gives LBS_ERR_ORDER.
  ctx->api_state = STATE_INITIALISED | STATE_INPUT | STATE_ANALYSED;
  // The far corner is inclusive, hence the + 1, and the longer axis sets the length so that either
  // buffer can span rows or columns. With rroi_x1 = 1699 and rroi_y1 = 2199 the length is 2200
  // entries, or 4400 bytes.
  const int32_t x = ctx->rroi_x1 + 1, y = ctx->rroi_y1 + 1;
  ctx->proj_len = static_cast<uint32_t>(x > y ? x : y);
  // Widened before multiplying so that the byte count cannot wrap in 32 bits.
  const uint64_t bytes = uint64_t{ctx->proj_len} * sizeof(uint16_t);
  ctx->proj_a = static_cast<uint16_t*>(lbs_mem_alloc(ctx, bytes));
  if (!ctx->proj_a) return LBS_ERR_NO_MEMORY;
  ctx->proj_b = static_cast<uint16_t*>(lbs_mem_alloc(ctx, bytes));
  if (!ctx->proj_b) return LBS_ERR_NO_MEMORY;
  // A classifier that is already set is kept; the resolution decides only when there is none.
  if (!ctx->classify_cc)
    ctx->classify_cc =
        ctx->work_image.xdpi >= kHighDpi ? lbs_svm_classify_cc_300dpi : lbs_svm_classify_cc_75dpi;
  return LBS_OK;
}

// Gives the root its own extra record and ground, then handles its direct children: those of
// colour 1 are classified as they are, the others are analysed as levels if they contain anything.
// Afterwards all the children are filed in the root's ground. The root must not be null.
int32_t lbs_ps_process_tree(LBS_Context* ctx, LBS_Component* root) {
  root->extra = lbs_ps_new_cc_extra(ctx);
  if (!root->extra) return LBS_ERR_NO_MEMORY;
  root->extra->ground = lbs_ps_new_ground(ctx);
  if (!root->extra->ground) return LBS_ERR_NO_MEMORY;
  root->region_class = CLASS_CONTAINER;
  if (!root->inner_first) return LBS_OK;

  for (LBS_Region* at = root->inner_first; at; at = at->link) {
    LBS_Component* cc = lbs_as_cc(at);
    // An extra record left on the child is cleared and reused instead of taking another from the
    // pool.
    if (cc->extra) {
      *cc->extra = {};
    } else if (!(cc->extra = lbs_ps_new_cc_extra(ctx))) {
      return LBS_ERR_NO_MEMORY;
    }
    int32_t code = LBS_OK;
    if (cc->colour == 1) {
      // Ink touching the border of the analysed area.
      code = lbs_nt_classify(ctx, cc);
      if (code != LBS_OK) return code;
      lbs_ls_lineart_subclassify(ctx, cc, root);
    } else if (cc->inner_first) {
      code = lbs_ps_process_level(ctx, cc);
      if (code != LBS_OK) return code;
    }
    // Exhaustion can be recorded in the flags while the calls above still report success, so it is
    // checked after every child, before the next one is started.
    if (ctx->failure_flags & (FAIL_EXHAUSTED | FAIL_EXHAUSTED_IN_DETECTION))
      return LBS_ERR_NO_MEMORY;
  }

  LBS_Ground* ground = root->extra->ground;
  // A second pass, because appending relinks the regions and would break the walk above. For the
  // same reason the successor is read before the region is moved.
  for (LBS_Region* at = root->inner_first; at;) {
    LBS_Region* following = at->link;
    lbs_rgn_list_append(&ground->nontext_ccs, at);
    at = following;
  }
  return LBS_OK;
}

// Takes one level from classification to final labels. The order is fixed: text thresholds follow
// the classification, the line lists exist before lines are grouped, and lbs_ps_finish_level takes
// those lists down again after the layout steps.
int32_t lbs_ps_process_level(LBS_Context* ctx, LBS_Component* level) {
  if (!level->extra && !(level->extra = lbs_ps_new_cc_extra(ctx))) return LBS_ERR_NO_MEMORY;
  if (!level->extra->ground && !(level->extra->ground = lbs_ps_new_ground(ctx)))
    return LBS_ERR_NO_MEMORY;
  LBS_Ground* ground = level->extra->ground;
  level->region_class = CLASS_CONTAINER;

  int32_t code = lbs_cl_classify(ctx, level);
  // Reported as success so that one level nested too deeply does not stop its siblings. It keeps
  // its ground and container class, but no later step sees it.
  if (code == LBS_ERR_TOO_DEEP) return LBS_OK;  // left unanalysed
  if (code != LBS_OK) return code;
  if ((code = lbs_tx_determine_text_thresholds(ctx, level)) != LBS_OK) return code;
  lbs_rgn_make_line_lists(ctx, ground);
  if ((code = lbs_group_text_lines(ctx, ground, level)) != LBS_OK) return code;
  if ((code = lbs_group_large_text(ctx, ground)) != LBS_OK) return code;
  if ((code = lbs_ps_analyse_level(ctx, level)) != LBS_OK) return code;
  return lbs_ps_finish_level(ctx, level);
}

// The array must have room for all thirty numbers. At 300 dpi with no options set, step 24 drops
// out and 29 remain; OPT_PARAGRAPH_FORM removes seven more, leaving 22.
uint32_t lbs_ps_level_plan(const LBS_Context* ctx, uint8_t* steps) {
  const bool no_nontext_fixes = ctx->option_flags & OPT_PARAGRAPH_FORM;
  uint32_t count = 0;
  for (uint32_t i = 0; i < kStepCount; ++i)
    if (step_runs(ctx, kLevelSteps[i], no_nontext_fixes)) steps[count++] = static_cast<uint8_t>(i + 1);
  return count;
}

int32_t lbs_ps_analyse_level(LBS_Context* ctx, LBS_Component* level) {
  LBS_Ground* ground = ground_of(level);
  if (!ground) return LBS_ERR_NO_MEMORY;
  uint8_t steps[kStepCount];
  const uint32_t count = lbs_ps_level_plan(ctx, steps);
  int32_t code = LBS_OK;
  for (uint32_t i = 0; i < count; ++i) {
    // Plan numbers start at 1, table indices at 0.
    const StepEntry& step = kLevelSteps[steps[i] - 1];
    // The grouping bit is read again once the steps before it have run.
    if (step.when == STEP_GROUPING && (ctx->option_flags & OPT_NO_NONTEXT_GROUPING)) break;
    code = step.run(ctx, ground, level);
    // The first failing step ends the level, and the changes made by the steps before it stay in
    // place.
    if (code != LBS_OK) return code;
  }
  return code;
}

int32_t lbs_ps_finish_level(LBS_Context* ctx, LBS_Component* level) {
  LBS_Ground* ground = ground_of(level);
  if (!ground) return LBS_ERR_NO_MEMORY;
  // The counterpart of lbs_rgn_make_line_lists in lbs_ps_process_level. It runs before the level
  // is classified and labelled.
  lbs_rgn_unmake_line_lists(ground);
  lbs_cl_classify_level(ctx, level);
  // The labels are best effort: a region the labeller cannot decide keeps
  // the bits it has.
  (void)lbs_tx_add_daof_text_props(ctx, level, ground);
  const int32_t code = lbs_lineart_sub_classify(ctx, level);
  if (code != LBS_OK) return code;
  // Released last, after the labeller and the line-art pass have finished with the level.
  lbs_tx_release_clfy_info(ctx, ground);
  return LBS_OK;
}

LBS_EXPORT int32_t LBS_analyse(LBS_Context* ctx) {
  // Must come first: it rejects a null context before ctx->root is read. A missing root is noticed
  // only afterwards, when the context is already marked as analysed.
  int32_t code = lbs_api_prepare_for_analysis(ctx);
  if (code != LBS_OK) return code;
  if (!ctx->root) return LBS_ERR_NO_LAYOUT;
  return lbs_ps_process_tree(ctx, ctx->root);
}
