// Stand-ins for steps of other families that the fix steps call; each is
// weak so the real step replaces it, and each leaves everything unchanged.
#include "tqd/lbs/lbs_records.h"

// Supplies the helpers that repair steps call on groups, lines and paragraphs, with answers that
// make each helper look as if it had found nothing to do or could not act. A null result or an
// error code tells the caller to keep its own data, and optional counters are zeroed so that they
// agree with that answer. The definitions are weak, hold no state and depend on no call order.
__attribute__((weak)) LBS_Region* lbs_grp_resolve_nested_groups(LBS_Context*, LBS_Group*) {
  return nullptr;
}

__attribute__((weak)) int32_t lbs_split_group_frontend(LBS_Context*, LBS_Ground*, LBS_RegionList*,
                                                       LBS_Group*, const uint16_t*, LBS_Region*) {
  return LBS_ERR_NOT_AVAILABLE;
}

__attribute__((weak)) void lbs_find_line_group_neighbours(LBS_Context*, LBS_Region**, uint16_t,
                                                          uint16_t, LBS_RegionList*,
                                                          LBS_RegionList*) {}

__attribute__((weak)) int32_t lbs_group_merge_region(LBS_Context*, LBS_Ground*, LBS_Region*,
                                                     LBS_Region*, uint8_t) {
  return LBS_ERR_NOT_AVAILABLE;
}

// Answers success instead of an error, so a merge that ends with this step is still reported as
// complete.
__attribute__((weak)) int32_t lbs_merge_non_text_post(LBS_Context*, LBS_Ground*, LBS_Component*) {
  return LBS_OK;
}

__attribute__((weak)) int32_t lbs_nt_classify(LBS_Context*, LBS_Component*) {
  return LBS_ERR_NOT_AVAILABLE;
}

__attribute__((weak)) int32_t lbs_ccs_create_line_cc(LBS_Context*, LBS_Component*,
                                                     LBS_ScanRequest*, uint32_t* found) {
  // The count is cleared although the call fails, so a caller that looks only at the count sees
  // that no line was made.
  if (found) *found = 0;
  return LBS_ERR_NOT_AVAILABLE;
}

__attribute__((weak)) int32_t lbs_ccs_split_line_and_text(LBS_Context*, LBS_Region**,
                                                          LBS_Component*, LBS_ScanRequest*,
                                                          uint32_t, uint32_t* split) {
  // Cleared for the same reason as the line count above; the region pointer passed by address is
  // not written.
  if (split) *split = 0;
  return LBS_ERR_NOT_AVAILABLE;
}

// Blocked: no merge is made.
__attribute__((weak)) bool lbs_pa_check_merge_overlap_others(LBS_Context*, LBS_Ground*,
                                                             LBS_Region*, LBS_Region*,
                                                             LBS_Component*, uint32_t* flag) {
  // The flag may be null. Zero goes with the blocking answer and adds no further finding to it.
  if (flag) *flag = 0;
  return true;
}

__attribute__((weak)) int32_t lbs_para_merge_segments(LBS_Context*, LBS_Ground*, LBS_Component*,
                                                      uint32_t) {
  return LBS_OK;
}

// On this error the group is still a group and still belongs to whoever held it before the call.
__attribute__((weak)) int32_t lbs_pa_group_to_para(LBS_Context*, LBS_Ground*, LBS_Group*,
                                                   uint8_t) {
  return LBS_ERR_NOT_AVAILABLE;
}

__attribute__((weak)) bool lbs_pant_does_box_overlap_nt_pixels(const uint16_t*,
                                                               const LBS_Region*) {
  return false;
}

// Not a usable height: a threshold scaled from it becomes 0, and a division by it must be guarded.
__attribute__((weak)) uint32_t lbs_pa_avg_line_height(LBS_Context*, LBS_Region*) { return 0; }
