// Projection primitives on the 1-bit page: existence tests, row and column
// projections into bit vectors, the run list of a vector, and the column
// cache that makes column work byte-wise.
#pragma once

#include "tqd/segment/seg_records.h"

TQD_SEG_EXPORT const unsigned char ocrBitmask[8];
TQD_SEG_EXPORT const unsigned char ocrBits[256];

TQD_SEG_EXPORT int32_t ocrXExist(const unsigned char* image, int32_t stride, int32_t x0,
                                 int32_t x1, int32_t y);
TQD_SEG_EXPORT int32_t ocrYExist(const unsigned char* image, int32_t stride, int32_t y0,
                                 int32_t y1, int32_t x, OCRSeg_V_STAT* cache);
TQD_SEG_EXPORT int32_t ocrXProject(const unsigned char* image, int32_t stride, int32_t x0,
                                   int32_t x1, int32_t y, unsigned char* vector);
TQD_SEG_EXPORT int32_t ocrYProject(const unsigned char* image, int32_t stride, int32_t y0,
                                   int32_t y1, int32_t x, unsigned char* vector,
                                   OCRSeg_V_STAT* cache);
TQD_SEG_EXPORT void ocrXAreaProject(const unsigned char* image, int32_t stride, int32_t x0,
                                    int32_t x1, int32_t y0, int32_t rows, unsigned char* vector);
TQD_SEG_EXPORT void ocrYAreaProject(const unsigned char* image, int32_t stride, int32_t y0,
                                    int32_t y1, int32_t x0, int32_t columns,
                                    unsigned char* vector, OCRSeg_V_STAT* cache);
TQD_SEG_EXPORT int32_t ocrGetPosList(const unsigned char* vector, int32_t* position,
                                     const int32_t* last, int32_t base, chopped_blk* list,
                                     int32_t maximum);
// 1 when the box is content, 0 when it is a ruled separator.
TQD_SEG_EXPORT int32_t ocrNotSeparator(const unsigned char* image, int32_t stride, int32_t x,
                                       int32_t y, int32_t w, int32_t h, int32_t thickness);
