// Stand-ins for analysis steps built elsewhere; each yields to the real one.
#include "tqd/lbs/lbs_records.h"

// Gives the classification of non-text components a full set of helpers that detect nothing.
// Detectors report success with a zero count or flag, which reads as a definite no, while
// operations that would have to change regions report an error. Unlike the region and context
// arguments, most result pointers here are written without a null test, so callers must pass valid
// ones. All definitions are weak and keep no state.
__attribute__((weak)) int32_t lbs_ps_process_level(LBS_Context*, LBS_Component*) {
  return LBS_ERR_NOT_AVAILABLE;
}

__attribute__((weak)) int32_t lbs_inv_do_inverted_regions(LBS_Context*, LBS_Component*,
                                                          LBS_RegionList* regions) {
  // Both ends are reset together so that a walk over the list stops at once. Regions already
  // chained there are dropped from the list, not released, so pass an empty one.
  regions->head = regions->tail = nullptr;
  return LBS_ERR_NOT_AVAILABLE;
}

__attribute__((weak)) int32_t lbs_ln_is_line(LBS_Context*, LBS_Component*) { return 0; }

__attribute__((weak)) int32_t lbs_group_merge_region(LBS_Context*, LBS_Ground*, LBS_Region*,
                                                     LBS_Region*, uint8_t) {
  return LBS_ERR_NOT_AVAILABLE;
}

__attribute__((weak)) void lbs_group_merge_childrengrp(LBS_Context*, LBS_RegionList*) {}

// The caller must read the split value as well as the status, since LBS_OK alone does not say that
// text was found.
__attribute__((weak)) int32_t lbs_lpt_is_line_plus_text(LBS_Context*, LBS_Component*,
                                                        uint32_t* split) {
  *split = 0;
  return LBS_OK;
}

// The region pointer is left unwritten; a count of 0 tells the caller not to use it.
__attribute__((weak)) int32_t lbs_tc_check_for_tables(LBS_Context*, LBS_Component*,
                                                      LBS_Region**, uint32_t* count) {
  *count = 0;
  return LBS_OK;
}

__attribute__((weak)) int32_t lbs_tc_is_frame(LBS_Context*, LBS_Component*, LBS_Region**,
                                              uint32_t* flag) {
  *flag = 0;
  return LBS_OK;
}

__attribute__((weak)) void lbs_tc_add_props(LBS_Context*, LBS_Component*, LBS_Table*) {}

__attribute__((weak)) int32_t lbs_pant_does_box_overlap_nt_pixels(const uint16_t*,
                                                                  const LBS_Region*) {
  return 0;
}

__attribute__((weak)) uint32_t lbs_ol_noice_cc_count(const LBS_Context*, const LBS_Region*) {
  return 0;
}

// Releases nothing, so whatever the region owns stays attached to it.
__attribute__((weak)) void lbs_ol_free_cc_extra(LBS_Context*, LBS_Region*) {}

__attribute__((weak)) void lbs_find_line_group_neighbours(LBS_Context*, LBS_Region**, uint16_t,
                                                          uint16_t, LBS_RegionList*,
                                                          LBS_RegionList*) {}

__attribute__((weak)) bool lbs_pa_check_merge_overlap_others(LBS_Context*, LBS_Ground*,
                                                             LBS_Region*, LBS_Region*,
                                                             LBS_Component*, uint32_t* inside) {
  // Here the result pointer may be null, unlike the detectors' outputs above.
  if (inside) *inside = 0;
  return true;
}
