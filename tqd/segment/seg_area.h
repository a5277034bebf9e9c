// Segmenter work area: sizing, building on the heap or in caller memory,
// initialising for one text block, and freeing.
#pragma once

#include "tqd/segment/seg_records.h"

// Bytes a work area needs for a lines, b pieces, c divisions and d piece
// slots (non-positive counts ask for the direction detector's maxima).
TQD_SEG_EXPORT uint64_t OCRSeg_PrepareSize(int32_t lines, int32_t pieces, int32_t divisions,
                                           int32_t slots);
TQD_SEG_EXPORT seg_blockdata* OCRSeg_PrepareArea(uint64_t size);
TQD_SEG_EXPORT seg_blockdata* OCRSeg_BuildArea(const OCR_AreaInfo* area);
TQD_SEG_EXPORT void OCRSeg_FreeArea(seg_blockdata* block);
// 0, or 8, 10 to 14, 16, 17 (see seg_area.cpp).
TQD_SEG_EXPORT int32_t OCRSeg_InitArea(seg_blockdata* block, const OCR_ImageInfo* image,
                                       const OCR_RectInfo* rect, const OCRSeg_PARAM* param,
                                       const OCRSeg_THRESH* thresh);

namespace tqd_seg {
// Smallest work area: the block record plus the slant division's scratch.
constexpr uint64_t kMinAreaSize = 796;
}  // namespace tqd_seg
