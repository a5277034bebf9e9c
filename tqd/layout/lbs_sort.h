// Region sorting: what lbs_sort.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

#include <cstddef>

// For the radix sorts, link_offset is the byte offset of the forward link to follow, with the
// matching backward link directly behind it. They use the context's bucket tables, so one sort
// must finish before another starts.
void lbs_region_radix_sort_l(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset);
void lbs_region_radix_sort_r(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset);
void lbs_region_radix_sort_t(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset);
void lbs_region_radix_sort_b(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset);
void lbs_region_radix_sort_yx(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset);
void lbs_region_sort_xy(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset);
void lbs_region_radix_sort_ltrb(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset);
// The insertion sorts give the same order without bucket tables and always follow the next links.
// Their cost grows with disorder, so they suit short or nearly sorted lists.
void lbs_region_insert_sort_l(LBS_Context* ctx, LBS_RegionList* list);
void lbs_region_insert_sort_r(LBS_Context* ctx, LBS_RegionList* list);
void lbs_region_insert_sort_t(LBS_Context* ctx, LBS_RegionList* list);
void lbs_region_insert_sort_b(LBS_Context* ctx, LBS_RegionList* list);
// A component list linked through `link` and `inner_prev`.
void lbs_region_insert_sort_yx(LBS_Context* ctx, LBS_Region** head, LBS_Region** tail);
// Arrays are sorted in place and must end in a null entry.
void lbs_region_radix_sort_array_yx(LBS_Context* ctx, LBS_Region** array);
void lbs_region_sort_array_xy(LBS_Context* ctx, LBS_Region** array);
void lbs_region_insert_sort_array_yx(LBS_Context* ctx, LBS_Region** array);
int32_t lbs_region_compar_l(const LBS_Region* a, const LBS_Region* b);
int32_t lbs_region_compar_r(const LBS_Region* a, const LBS_Region* b);
int32_t lbs_region_compar_t(const LBS_Region* a, const LBS_Region* b);
int32_t lbs_region_compar_b(const LBS_Region* a, const LBS_Region* b);
// Pass this as link_offset for lists chained through next.
constexpr size_t LBS_NEXT_LINK = offsetof(LBS_Region, next);
