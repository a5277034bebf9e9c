// Stand-ins for steps of other families until they are part of the
// analyser; each answers "not available" (or a neutral answer) and changes
// nothing.
#include "tqd/lbs/lbs_records.h"

// Answers the merge, conversion and split requests made while paragraphs are built, so that the
// caller keeps its paragraphs and groups as they are. Requests that would change a region return
// an error or null, and the overlap query returns 0. The definitions are weak and stateless, so
// they can be replaced one at a time.
__attribute__((weak)) int32_t lbs_pa_merge_para_group(LBS_Context*, LBS_Ground*, LBS_Region*,
                                                      LBS_Region*, uint32_t) {
  return LBS_ERR_NOT_AVAILABLE;
}

__attribute__((weak)) int32_t lbs_pa_add_contra_oriented_group_to_para(LBS_Context*, LBS_Region*,
                                                                       LBS_Region*) {
  return LBS_ERR_NOT_AVAILABLE;
}

__attribute__((weak)) int32_t lbs_pa_merge_paragraphs(LBS_Context*, LBS_Region*, LBS_Region*) {
  return LBS_ERR_NOT_AVAILABLE;
}

// Zero counts as no overlap, whatever the two boxes and the region are.
__attribute__((weak)) int32_t lbs_split_does_overlap(const uint16_t*, const uint16_t*,
                                                     const LBS_Region*) {
  return 0;
}

__attribute__((weak)) void lbs_find_line_group_neighbours(LBS_Context*, LBS_Region**, uint16_t,
                                                          uint16_t, LBS_RegionList*,
                                                          LBS_RegionList*) {}

// Null means that no group took over the paragraph, so the caller must go on using the region it
// passed in.
__attribute__((weak)) LBS_Group* lbs_fix_reclassify_para_to_group(LBS_Context*, LBS_Region*,
                                                                  uint8_t) {
  return nullptr;
}

__attribute__((weak)) int32_t lbs_ccs_split_text_from_walls(LBS_Context*, LBS_Component*) {
  return LBS_ERR_NOT_AVAILABLE;
}
