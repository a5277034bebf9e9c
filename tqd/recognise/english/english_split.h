// Splitting of long English pieces: the connected components of a stocked
// piece's box are labelled, small fragments are attached to a neighbour and
// each remaining component is recognised from the label raster.
#pragma once

#include <cstdint>

#include "tqd/recognise/english/english_recogniser.h"

extern "C" {
// 1 when the block quota has been exceeded, else 0.
int32_t rdEM_rec_bulk(_rdem_obj* obj, CHR_STOCK_ENTRY* piece, alldata* context);
// Components of the page box (>= 1), or -1 when the raster would exceed
// 80,000 bytes, -2 when a 63rd label arises, -3 when h < 1 or no ink.
int32_t rdEM_lab_mklabel(_rdem_obj* obj, int x, int y, int w, int h, alldata* context);
// 1 with the next component, 0 when none is left.
int32_t rdEM_lab_getseg(const uint8_t** raster, int* stride, int* x, int* y, int* w, int* h,
                        const uint8_t** label_map, alldata* context);
// 0, or -2 for a size below 1.
int32_t Mocr_get_feat_lzbuf(const uint8_t* raster, int stride, int x, int y, int w, int h,
                            const uint8_t* label_map, int16_t* feature, alldata* context);
}
