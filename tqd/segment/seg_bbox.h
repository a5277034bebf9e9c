// Bounding-box search on the 1-bit page: the first non-blank row or column
// from one side of a rectangle, and how far a run of non-blank rows or
// columns reaches. Every function answers a row or column, or -1.
#pragma once

#include "tqd/segment/seg_records.h"

TQD_SEG_EXPORT int32_t ocr_findtop(const OCR_ImageInfo* image, int32_t x0, int32_t x1, int32_t y0,
                                   int32_t y1);
TQD_SEG_EXPORT int32_t ocr_findbottom(const OCR_ImageInfo* image, int32_t x0, int32_t x1,
                                      int32_t y_from, int32_t y_to);
TQD_SEG_EXPORT int32_t ocr_findleft(const OCR_ImageInfo* image, int32_t y0, int32_t y1, int32_t x0,
                                    int32_t x1);
TQD_SEG_EXPORT int32_t ocr_findright(const OCR_ImageInfo* image, int32_t y0, int32_t y1,
                                     int32_t x_from, int32_t x_to);
TQD_SEG_EXPORT int32_t ocr_findtop_expand(const OCR_ImageInfo* image, int32_t x0, int32_t x1,
                                          int32_t y_from, int32_t y_limit);
TQD_SEG_EXPORT int32_t ocr_findbottom_expand(const OCR_ImageInfo* image, int32_t x0, int32_t x1,
                                             int32_t y_from, int32_t y_limit);
TQD_SEG_EXPORT int32_t ocr_findleft_expand(const OCR_ImageInfo* image, int32_t y0, int32_t y1,
                                           int32_t x_from, int32_t x_limit);
TQD_SEG_EXPORT int32_t ocr_findright_expand(const OCR_ImageInfo* image, int32_t y0, int32_t y1,
                                            int32_t x_from, int32_t x_limit);
