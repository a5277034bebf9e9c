// Character piece extraction: cutting a text line of an open block into
// the pieces that follow one another along it.
#pragma once

#include "tqd/segment/seg_records.h"

// Appends the line's pieces; mode 1 keeps every piece as found, any other
// mode checks each against the block's size limits and drops ruled-line
// fragments. Answers the line's first piece, or null (reason in the block's
// error code: 253 no room, 255 no piece, 256 every piece dropped).
TQD_SEG_EXPORT ocrseg_char* OCRGetAllCharPiece(ocrseg_line* line, uint8_t mode);
// 1 when a or b exceeds the minimum piece size and len does not exceed the
// largest character size.
TQD_SEG_EXPORT int32_t ocrValidBlock(const OCRSeg_THRESH* t, short a, short b, short len);

// The next piece of a line at or after the scan position, found in the
// image division by division: 0 with the box, or 255.
TQD_SEG_EXPORT int32_t ocrhGetOneCharBlock(const unsigned char* pixels, int32_t stride,
                                           OCRSeg_CONDITION* divisions, int32_t last_index,
                                           int32_t scan, OCR_RectInfo* box, OCRSeg_V_STAT* cache);
TQD_SEG_EXPORT int32_t ocrvGetOneCharBlock(const unsigned char* pixels, int32_t stride,
                                           OCRSeg_CONDITION* divisions, int32_t last_index,
                                           int32_t scan, OCR_RectInfo* box);

namespace tqd_seg {
constexpr int32_t kPieceNoRoom = 253;
constexpr int32_t kPieceNone = 255;
constexpr int32_t kPieceAllDropped = 256;
}  // namespace tqd_seg
