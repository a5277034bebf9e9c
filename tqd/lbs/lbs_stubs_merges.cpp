// Stand-ins for operations of other families that the merge steps call;
// each is weak so the real one replaces it, and each changes nothing.
#include "tqd/lbs/lbs_records.h"

#define LBS_WEAK __attribute__((weak))

LBS_WEAK LBS_Group* lbs_pa_create_singlecc_group(LBS_Context*, LBS_Region*, uint32_t) {
  return nullptr;
}
LBS_WEAK void lbs_pa_orient_character(LBS_Region*) {}
LBS_WEAK LBS_TextLine* lbs_pa_create_singlegroup_paraline(LBS_Context*, LBS_Group*) {
  return nullptr;
}
LBS_WEAK LBS_TextLine* lbs_pa_create_singlecc_paraline(LBS_Context*, LBS_Region*, uint32_t) {
  return nullptr;
}
LBS_WEAK LBS_Paragraph* lbs_pa_create_singleparaline_paragraph(LBS_Context*, LBS_Region*) {
  return nullptr;
}
LBS_WEAK void lbs_pa_add_paraline_to_paragraph(LBS_Region*, LBS_Region*) {}
LBS_WEAK uint32_t lbs_pa_avg_line_height(LBS_Context*, LBS_Region*) { return 0; }
LBS_WEAK int32_t lbs_pa_merge_para_rgn(LBS_Context*, LBS_Ground*, LBS_Region*, LBS_Region*) {
  return LBS_ERR_NOT_AVAILABLE;
}
LBS_WEAK int32_t lbs_pant_does_box_overlap_nt_pixels(const uint16_t*, const LBS_Region*) {
  return 0;
}
LBS_WEAK int32_t lbs_pa_split_invisible_line(LBS_Context*, LBS_RegionList*, LBS_Region*,
                                             const uint16_t*, LBS_Region*, uint32_t*) {
  return LBS_ERR_NOT_AVAILABLE;
}
LBS_WEAK int32_t lbs_split_group_invisible_line(LBS_Context*, LBS_RegionList*, LBS_Group*,
                                                const uint16_t*, LBS_Region*, uint32_t*) {
  return LBS_ERR_NOT_AVAILABLE;
}
LBS_WEAK int32_t lbs_group_rationalise(LBS_Context*, LBS_Region*) {
  return LBS_ERR_NOT_AVAILABLE;
}
LBS_WEAK void lbs_group_merge_childrengrp(LBS_Context*, LBS_RegionList*) {}
LBS_WEAK void lbs_find_line_group_neighbours(LBS_Context*, LBS_Region**, uint16_t, uint16_t,
                                             LBS_RegionList*, LBS_RegionList*) {}
LBS_WEAK int32_t lbs_group_merge_region(LBS_Context*, LBS_Ground*, LBS_Region*, LBS_Region*,
                                        uint8_t) {
  return LBS_ERR_NOT_AVAILABLE;
}
LBS_WEAK LBS_Group* lbs_fix_move_pa_to_grp(LBS_Context*, LBS_Ground*, LBS_Region*, uint8_t) {
  return nullptr;
}
