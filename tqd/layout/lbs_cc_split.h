// Component splitting: what lbs_cc_split.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

// Component splitting at ruled lines and walls.
int32_t lbs_ccs_create_line_cc(LBS_Context* ctx, LBS_Component* source, LBS_ScanRequest* request,
                               uint32_t* found);
// pieces: first and last of the pieces taken off (linked through link).
int32_t lbs_ccs_split_line_and_text(LBS_Context* ctx, LBS_Region* pieces[2],
                                    LBS_Component* source, LBS_ScanRequest* request,
                                    uint32_t vertical, uint32_t* split);
int32_t lbs_ccs_split_text_from_walls(LBS_Context* ctx, LBS_Component* cell);
int32_t lbs_ccs_piece_is_line(LBS_Context* ctx, LBS_Component* piece, uint16_t source_width,
                              uint16_t source_height, uint8_t line_class, uint32_t* found);
void lbs_ccs_remove_edge_touching_cont_ccs(LBS_Context* ctx, LBS_Component* cc);
void lbs_ccs_test_for_obstruction(LBS_Context* ctx, LBS_Component* piece, const uint16_t rect[4]);
void lbs_ccs_remove_from_touching(LBS_Component* cc);
