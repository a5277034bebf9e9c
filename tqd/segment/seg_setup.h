// The direction detector's use of the segmenter: one work area for a page
// carved from its work buffer, and each text block opened in projection mode.
#pragma once

#include <cstddef>

#include "tqd/segment/seg_records.h"

// 0, or -1 when the buffer is too small or the block area cannot be built.
// Advances *work and shrinks *work_size past what it took.
TQD_SEG_EXPORT int32_t tqd_oseg_init(const OCR_ImageInfo* image, unsigned char** work,
                                     size_t* work_size, OCR_AreaInfo* storage,
                                     OCR_AreaInfo* work_area, void** block_area);
// 1 when the block is open, 0 otherwise.
TQD_SEG_EXPORT int32_t tqd_oseg_openblock(const OCR_ImageInfo* image, OCR_AreaInfo* storage,
                                          void* block_area, const OCR_RectInfo* rect,
                                          int32_t vertical);
// 1 when the block was closed, else 0.
TQD_SEG_EXPORT int32_t tqd_oseg_closeblock(void* block_area);
// Twins of the two above; the open one takes `vertical` itself (1 for
// vertical) as the writing mode.
TQD_SEG_EXPORT int32_t rdEM_oseg_openblock(const OCR_ImageInfo* image, OCR_AreaInfo* storage,
                                           void* block_area, const OCR_RectInfo* rect,
                                           int32_t vertical);
TQD_SEG_EXPORT int32_t rdEM_oseg_closeblock(void* block_area);
