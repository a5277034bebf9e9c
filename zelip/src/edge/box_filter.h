// The weighted 5x5 box filter (BoxFilter): each channel of an 8-bit gray or
// 24-bit pixel-order image through a window of source lines held as a ring
// of edge-padded lines, with its own weight set.
#pragma once

#include <cstdint>

#include "border/zelip/records/edge_record.h"
#include "border/zelip/records/image_record.h"

// Window height of a filter type: 1 (type 0), 5 (type 1), else 0.
int get_linecount_boxfilter(uint32_t type);

// One output line of `width` samples from five padded window rows (each
// starting two samples left of the line): the weighted sum over 4096,
// clamped to 0..255. The plain form sums in 64 bits and truncates toward
// zero; the vector form (SSE2) takes the weights as 16-bit values, sums in
// 32 bits and shifts right by 12.
void BoxFilter_W5_DIV4096_Simple(const uint8_t* const rows[5], int64_t width, uint8_t* out,
                                 const int64_t* weights);
void BoxFilter_W5_DIV4096_Sse2(const uint8_t* const rows[5], int64_t width, uint8_t* out,
                               const int64_t* weights);
