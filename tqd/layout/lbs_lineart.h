// Line-art subclassification: what lbs_lineart.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Line-art subclassification: sub-class bits in `attr` of pictures.
int32_t lbs_lineart_sub_classify(LBS_Context* ctx, LBS_Component* level);
void lbs_ls_lineart_subclassify(LBS_Context* ctx, LBS_Region* region, LBS_Component* level);
void lbs_ls_classify_cc(LBS_Context* ctx, LBS_Component* cc);
bool lbs_ls_picture_relation(uint32_t min_char, uint32_t large_text, LBS_Region* r, LBS_Region* q,
                             bool* inside, bool* contains, bool* r_box_hits_q, bool* q_box_hits_r);
bool lbs_ls_container_relations(LBS_Context* ctx, LBS_Region* r, LBS_Region* first, bool* inside,
                                bool* contains, bool* r_box_hits_q, bool* q_box_hits_r);
bool lbs_ls_has_dense_area(LBS_Context* ctx, LBS_Region* region);
// Mode 1 counts along rows, mode 0 along columns; min and max (both or
// neither) receive the extent of the counted ink.
uint32_t lbs_ls_pixel_count(LBS_Context* ctx, const LBS_Region* region, const uint16_t box[4],
                            uint32_t mode, uint16_t* min, uint16_t* max);
