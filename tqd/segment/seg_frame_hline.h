// Frame analysis of a horizontal line whose characters stand in printed
// boxes: the skew of the frame's horizontal lines, the columns of its
// vertical lines, and the horizontal lines recorded as line records.
#pragma once

#include "tqd/segment/seg_records.h"

// Pixels along the line per one-row step across it (positive descending to
// the right, 2w for a level frame, magnitude at least 8); 2147483647.0 when
// the area cannot be measured. Mode 1 bridges gaps in the strokes.
TQD_SEG_EXPORT void ocrhGetFrameSlant(const unsigned char* pixels, int32_t stride, int32_t x,
                                      int32_t y, int32_t w, int32_t h, double* slant, int32_t mode);
// Sets in out (byte-aligned with the image row) the bits of the columns of
// the frame's vertical lines. profile and marks need 8 entries per image
// byte of the columns rect.x - 4 .. rect.x + rect.w + 3.
TQD_SEG_EXPORT void ocrhGetFrameProject(const OCR_ImageInfo* image, const OCR_RectInfo* rect,
                                        int32_t top, int32_t base, int32_t slant, int32_t flag,
                                        int32_t percent, unsigned char* out, int32_t* profile,
                                        unsigned char* marks, int32_t spacing, int32_t mode);
// 0 two or more lines recorded, -2 one, -1 none or unsuitable area, -3 no
// memory for the profile.
TQD_SEG_EXPORT int32_t ocrhGetFrameLineWidth(seg_blockdata* block, int32_t x, int32_t y, int32_t w,
                                             int32_t h, double slant, int32_t mode);
