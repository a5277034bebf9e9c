// Stand-ins for steps of other families that the grouping steps call; each
// answers "not available" and changes nothing until the real step is linked.
#include "tqd/lbs/lbs_records.h"

__attribute__((weak)) int32_t lbs_pa_merge_para_rgn(LBS_Context*, LBS_Ground*, LBS_Region*,
                                                    LBS_Region*) {
  return LBS_ERR_NOT_AVAILABLE;
}

__attribute__((weak)) int32_t lbs_merge_non_text(LBS_Context*, LBS_Ground*) {
  return LBS_ERR_NOT_AVAILABLE;
}

// Blocked: no merge is made while the overlap check is missing.
__attribute__((weak)) int32_t lbs_pa_check_merge_overlap_others(LBS_Context*, LBS_Ground*,
                                                                LBS_Region*, LBS_Region*,
                                                                LBS_Region*, uint32_t* flag) {
  if (flag) *flag = 0;
  return 1;
}

__attribute__((weak)) LBS_Region* lbs_fix_move_pa_to_grp(LBS_Context*, LBS_Ground*, LBS_Region*,
                                                         uint8_t) {
  return nullptr;
}

__attribute__((weak)) int32_t lbs_pant_does_box_overlap_nt_pixels(const uint16_t*, const LBS_Region*) {
  return 0;
}

__attribute__((weak)) void lbs_pant_determine_overlap(const uint16_t*, const LBS_Region*, uint16_t*) {}

__attribute__((weak)) LBS_Group* lbs_pa_create_singlecc_group(LBS_Context*, LBS_Region*, uint32_t) {
  return nullptr;
}
