// Line extraction: the line strategies, their two line cores and the
// comparison that chains the slant divisions' runs into one line.
#pragma once

#include "tqd/segment/seg_records.h"

// Callbacks of a line core: clearing a projection part, testing (and in
// projection modes projecting) one row or column of a division, and making
// a division part of the line projection.
using OCRSeg_ClearProj = void (*)(unsigned char* buffer, int32_t bytes);
using OCRSeg_RowTest = int32_t (*)(const unsigned char* pixels, int32_t stride, int32_t first,
                                   int32_t last, int32_t row, unsigned char* target);
using OCRSeg_ColumnTest = int32_t (*)(const unsigned char* pixels, int32_t stride, int32_t first,
                                      int32_t last, int32_t column, unsigned char* target,
                                      OCRSeg_V_STAT* cache);
using OCRSeg_StoreProj = void (*)(const unsigned char* pixels, int32_t stride,
                                  seg_blockdata* block, OCRSeg_CONDITION* divisions,
                                  int32_t index);

// The new line of the block, or null (reason in the block's error code:
// 253 no room, 254 extra projection failed, 255 no further line).
TQD_SEG_EXPORT ocrseg_line* OCRGetLine(seg_blockdata* block);

TQD_SEG_EXPORT int32_t ocrhGetLineExist(seg_blockdata* block);
TQD_SEG_EXPORT int32_t ocrhGetLineProject(seg_blockdata* block);
TQD_SEG_EXPORT int32_t ocrhGetLineAreaProject(seg_blockdata* block);
TQD_SEG_EXPORT int32_t ocrvGetLineExist(seg_blockdata* block);
TQD_SEG_EXPORT int32_t ocrvGetLineProject(seg_blockdata* block);
TQD_SEG_EXPORT int32_t ocrvGetLineAreaProject(seg_blockdata* block);
TQD_SEG_EXPORT int32_t ocrhGetLineCore(seg_blockdata* block, unsigned char* base,
                                       OCRSeg_ClearProj clear, OCRSeg_RowTest test,
                                       OCRSeg_StoreProj store);
TQD_SEG_EXPORT int32_t ocrvGetLineCore(seg_blockdata* block, unsigned char* base,
                                       OCRSeg_ClearProj clear, OCRSeg_ColumnTest test,
                                       OCRSeg_StoreProj store);
// 0 same line, -1 a's run comes first, 1 b's run comes first.
TQD_SEG_EXPORT int32_t ocrhCompareDivLine(seg_blockdata* block, int32_t a, int32_t b);
TQD_SEG_EXPORT int32_t ocrvCompareDivLine(seg_blockdata* block, int32_t a, int32_t b);

TQD_SEG_EXPORT void ocrNoClearProj(unsigned char* buffer, int32_t bytes);
TQD_SEG_EXPORT void ocrClearProj(unsigned char* buffer, int32_t bytes);
TQD_SEG_EXPORT void ocrNoStoreProj(const unsigned char* pixels, int32_t stride,
                                   seg_blockdata* block, OCRSeg_CONDITION* divisions,
                                   int32_t index);
TQD_SEG_EXPORT void ocrhStoreAreaProject(const unsigned char* pixels, int32_t stride,
                                         seg_blockdata* block, OCRSeg_CONDITION* divisions,
                                         int32_t index);
TQD_SEG_EXPORT void ocrvStoreAreaProject(const unsigned char* pixels, int32_t stride,
                                         seg_blockdata* block, OCRSeg_CONDITION* divisions,
                                         int32_t index);
TQD_SEG_EXPORT int32_t ocrXExistCall(const unsigned char* pixels, int32_t stride, int32_t first,
                                     int32_t last, int32_t row, unsigned char* target);
TQD_SEG_EXPORT int32_t ocrYExistCall(const unsigned char* pixels, int32_t stride, int32_t first,
                                     int32_t last, int32_t column, unsigned char* target,
                                     OCRSeg_V_STAT* cache);

// Extra projection of a new line's divisions: 0 while a division is still
// a member, -1 when none is.
TQD_SEG_EXPORT int32_t ocrhMoreProj(seg_blockdata* block, unsigned char* base,
                                    OCRSeg_ClearProj clear, OCRSeg_RowTest test,
                                    OCRSeg_StoreProj store);
TQD_SEG_EXPORT int32_t ocrvMoreProj(seg_blockdata* block, unsigned char* base,
                                    OCRSeg_ClearProj clear, OCRSeg_ColumnTest test,
                                    OCRSeg_StoreProj store);

namespace tqd_seg {
constexpr int32_t kLineNoRoom = 253;
constexpr int32_t kLineMoreProjFailed = 254;
constexpr int32_t kLineNone = 255;
constexpr int32_t kNoRun = 32767;

// Sets up the projection work on the first extraction call of an open block.
void begin_extraction(seg_blockdata* block);

// Horizontal: image bytes of a division's columns; vertical: bytes of its rows.
inline int32_t division_part_bytes(const OCRSeg_CONDITION& c, bool vertical) {
  return vertical ? (c.end - c.start + 7) / 8 : (c.end - 1) / 8 - c.start / 8 + 1;
}
// A pointer into a projection buffer, or null when there is none.
inline unsigned char* projection_part(unsigned char* buffer, int64_t offset) {
  return buffer ? buffer + offset : nullptr;
}
}  // namespace tqd_seg
