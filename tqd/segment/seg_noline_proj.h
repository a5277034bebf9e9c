// Projection of a ruled piece onto the line direction along slanted lines
// parallel to its rules, leaving the rules' own pixels out.
#pragma once

#include "tqd/segment/seg_records.h"

// Horizontal writing: columns x0..x1, rows y..y+h-1, lower rule a rows,
// upper rule b rows, slant one row per |r| columns (r > 0 runs down to the
// right). ORs into the caller-cleared X vector.
TQD_SEG_EXPORT void ocrhGetNoLineProject(const unsigned char* pixels, int32_t stride, int32_t x0,
                                         int32_t x1, int32_t y, int32_t h, int32_t a, int32_t b,
                                         int32_t r, unsigned char* vector);
// Vertical writing: rows y0..y1, columns x..x+w-1, right rule a columns,
// left rule b columns, slant one column per |r| rows (r > 0 runs left
// going down). Sets bits in the caller-cleared Y vector.
TQD_SEG_EXPORT void ocrvGetNoLineProject(const unsigned char* pixels, int32_t stride, int32_t y0,
                                         int32_t y1, int32_t x, int32_t w, int32_t a, int32_t b,
                                         int32_t r, unsigned char* vector);
