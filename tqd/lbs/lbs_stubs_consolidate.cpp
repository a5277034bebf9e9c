// Stand-ins for operations built elsewhere; the real ones override them.
#include "tqd/lbs/lbs_records.h"

// Each body hands its caller a neutral answer: an error code, a false, zero or null result, or an
// argument left as it was. The definitions are weak, so a strong definition of the same symbol
// wins at link time without any registration or run-time switch. They share no state and do not
// look into the context, ground or region they are given, so the order of calls does not matter.
__attribute__((weak)) int32_t lbs_group_merge_region(LBS_Context*, LBS_Ground*, LBS_Region*,
                                                     LBS_Region*, uint8_t) {
  return LBS_ERR_NOT_AVAILABLE;
}
__attribute__((weak)) void lbs_group_merge_childrengrp(LBS_Context*, LBS_RegionList*) {}
// Neither list is written, so a caller that walks them afterwards must have set them up
// beforehand.
__attribute__((weak)) void lbs_find_line_group_neighbours(LBS_Context*, LBS_Region**, uint16_t,
                                                          uint16_t, LBS_RegionList*,
                                                          LBS_RegionList*) {}
__attribute__((weak)) int32_t lbs_split_group_frontend(LBS_Context*, LBS_Ground*, LBS_RegionList*,
                                                       LBS_Region*, const uint16_t*, LBS_Region*) {
  return LBS_ERR_NOT_AVAILABLE;
}
__attribute__((weak)) bool lbs_merge_nt_is_structured(LBS_Context*, LBS_Region*) { return false; }
__attribute__((weak)) void lbs_fix_move_line_to_text(LBS_Context*, LBS_RegionList*, LBS_Region*,
                                                     LBS_Region*) {}
// Blocked: nothing is merged while the admission test is missing.
__attribute__((weak)) int32_t lbs_pa_check_merge_overlap_others(LBS_Context*, LBS_Ground*,
                                                                LBS_Region*, LBS_Region*,
                                                                LBS_Region*, uint16_t* flag) {
  // The flag is optional. It is cleared along with the blocking answer, so a caller that reads it
  // finds a defined value.
  if (flag) *flag = 0;
  return 1;
}
__attribute__((weak)) int32_t lbs_pa_merge_para_rgn(LBS_Context*, LBS_Ground*, LBS_Region*,
                                                    LBS_Region*) {
  return LBS_ERR_NOT_AVAILABLE;
}
// Zero means that no height was measured; test for it before dividing by the result.
__attribute__((weak)) uint32_t lbs_pa_avg_line_height(LBS_Context*, LBS_Region*) { return 0; }
// With a null result there is no new group to link or release.
__attribute__((weak)) LBS_Group* lbs_pa_create_singlecc_group(LBS_Context*, LBS_Region*,
                                                              uint32_t) {
  return nullptr;
}
__attribute__((weak)) int32_t lbs_pa_split_frontend(LBS_Context*, LBS_Ground*, LBS_RegionList*,
                                                    LBS_Region*, const uint16_t*, LBS_Region*) {
  return LBS_ERR_NOT_AVAILABLE;
}
__attribute__((weak)) bool lbs_pant_does_box_overlap_nt_pixels(const uint16_t*, const LBS_Region*) {
  return false;
}
// The last array keeps whatever the caller stored in it.
__attribute__((weak)) void lbs_pant_determine_overlap(const uint16_t*, const LBS_Region*, uint16_t*) {}
