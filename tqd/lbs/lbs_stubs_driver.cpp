// Stand-ins for the steps of the families not yet in the analyser. Each is
// weak, so the real step replaces it; a step run in sequence goes on (1) and
// changes nothing, anything else answers "not available".
#include "tqd/lbs/lbs_records.h"

// Lets the whole chain of analysis steps link and run from end to end while these steps do
// nothing. The steps that report a status return LBS_OK, so a driver that stops on errors passes
// straight through them, while the void ones simply return. The geometry and overlap queries at
// the end are different: they return zero or leave their outputs alone, and a caller has to treat
// that as no information. The macro marks each definition weak, so a strong one with the same
// symbol is chosen by the linker.
#define LBS_STUB __attribute__((weak))

// Success here does not mean that a class was assigned: the component still holds what it held
// before the call.
LBS_STUB int32_t lbs_nt_classify(LBS_Context*, LBS_Component*) { return LBS_OK; }
LBS_STUB void lbs_ls_lineart_subclassify(LBS_Context*, LBS_Region*, LBS_Component*) {}
LBS_STUB int32_t lbs_lineart_sub_classify(LBS_Context*, LBS_Component*) { return LBS_OK; }
LBS_STUB int32_t lbs_merge_non_text_post(LBS_Context*, LBS_Ground*, LBS_Component*) {
  return LBS_OK;
}
// The ground's lists and counts stay as the previous step left them, so the next step sees the
// same input.
LBS_STUB int32_t lbs_group_nontext(LBS_Context*, LBS_Ground*) { return LBS_OK; }
LBS_STUB int32_t lbs_group_large_text(LBS_Context*, LBS_Ground*) { return LBS_OK; }
LBS_STUB int32_t lbs_group_large_text_post(LBS_Context*, LBS_Ground*, LBS_Region*) {
  return LBS_OK;
}
LBS_STUB int32_t lbs_fix_ntline_on_text_line(LBS_Context*, LBS_Ground*) { return LBS_OK; }
LBS_STUB int32_t lbs_pa_fix_remove_shonky_paragraphs(LBS_Context*, LBS_Ground*) { return LBS_OK; }
LBS_STUB int32_t lbs_fix_noise_remove_overlapping_ccs(LBS_Context*, LBS_Ground*) { return LBS_OK; }
LBS_STUB int32_t lbs_pa_decompose_small_paragraphs(LBS_Context*, LBS_Ground*) { return LBS_OK; }
LBS_STUB int32_t lbs_fix_noisy_text_groups(LBS_Context*, LBS_Ground*) { return LBS_OK; }
LBS_STUB int32_t lbs_pa_fix_remove_thin_line_paragraphs(LBS_Context*, LBS_Ground*) {
  return LBS_OK;
}
LBS_STUB int32_t lbs_fix_dotted_lines(LBS_Context*, LBS_Ground*, LBS_Component*) { return LBS_OK; }
LBS_STUB int32_t lbs_fix_noise_remove_bad_text(LBS_Context*, LBS_Component*) { return LBS_OK; }
LBS_STUB int32_t lbs_fix_tnt_overlap(LBS_Context*, LBS_Ground*, LBS_Component*) { return LBS_OK; }
LBS_STUB int32_t lbs_adjust_table_cell_orient(LBS_Context*, LBS_Ground*, LBS_Component*) {
  return LBS_OK;
}
LBS_STUB int32_t lbs_pant_fix_ntline_on_para(LBS_Context*, LBS_Ground*) { return LBS_OK; }
LBS_STUB int32_t lbs_pant_fix_nt_on_para(LBS_Context*, LBS_Ground*) { return LBS_OK; }
LBS_STUB int32_t lbs_merge_surrounded_rgns(LBS_Context*, LBS_Ground*, LBS_Component*) {
  return LBS_OK;
}
LBS_STUB int32_t lbs_pant_grandparent_fix(LBS_Context*, LBS_Ground*, LBS_Component*) {
  return LBS_OK;
}
LBS_STUB int32_t lbs_ol_consolidate_nontext(LBS_Context*, LBS_Ground*) { return LBS_OK; }
LBS_STUB int32_t lbs_ol_absorb_small_picture(LBS_Context*, LBS_Ground*, LBS_Component*) {
  return LBS_OK;
}
// The number is not read, so calls that differ only in it have the same result.
LBS_STUB int32_t lbs_pa_tlgrp_overlap(LBS_Context*, LBS_Ground*, uint32_t) { return LBS_OK; }
LBS_STUB int32_t lbs_pa_para_overlap(LBS_Context*, LBS_Ground*, uint32_t) { return LBS_OK; }
LBS_STUB int32_t lbs_pa_consolidate_paragraphs(LBS_Context*, LBS_Ground*) { return LBS_OK; }
LBS_STUB int32_t lbs_para_merge_segments(LBS_Context*, LBS_Ground*, LBS_Component*, uint32_t) {
  return LBS_OK;
}
LBS_STUB int32_t lbs_group_upgrade_to_para(LBS_Context*, LBS_Ground*) { return LBS_OK; }
LBS_STUB int32_t lbs_para_upgrade_to_group(LBS_Context*, LBS_Ground*) { return LBS_OK; }
// The untyped last argument is not examined; null and a real pointer give the same answer.
LBS_STUB int32_t lbs_pa_form_paragraphs(LBS_Context*, LBS_Ground*, void*) {
  return LBS_OK;
}

// Zero reads as no overlap, so a test on this result does not hold anything back.
LBS_STUB int32_t lbs_pant_does_box_overlap_nt_pixels(const uint16_t*, const LBS_Region*) {
  return 0;
}

// Line geometry is not a step: without it the outputs are left as given.
LBS_STUB void lbs_ln_get_end1(const LBS_Component*, uint16_t*, uint16_t*) {}
// Both coordinates must be initialised by the caller, or it will read indeterminate values after
// the call.
LBS_STUB void lbs_ln_get_end2(const LBS_Component*, uint16_t*, uint16_t*) {}
// The thickness comes back as 0 while the output pointer stays unwritten, so the two need not
// agree.
LBS_STUB uint16_t lbs_ln_get_thickness(const LBS_Component*, uint16_t*) { return 0; }
LBS_STUB void lbs_ln_get_end1_grp(const LBS_Region*, uint16_t*, uint16_t*) {}
LBS_STUB void lbs_ln_get_end2_grp(const LBS_Region*, uint16_t*, uint16_t*) {}
// Same contract as the component version: a returned 0 and an untouched output.
LBS_STUB uint16_t lbs_ln_get_thickness_grp(const LBS_Region*, uint16_t*) { return 0; }
