// Step-by-step cutting: one line from a caller-named rectangle, and one
// piece of a line per call.
#pragma once

#include "tqd/segment/seg_records.h"

// The new line made of the ink inside the rectangle, or null (reason in the
// block's error code: 26 rectangle outside the block, 253 no room, 255 no ink).
TQD_SEG_EXPORT ocrseg_line* OCRSetOneLine(seg_blockdata* block, OCR_RectInfo* rect);
// Cuts the next piece of the line; mode 1 keeps it as found, any other mode
// tightens and checks it. Answers the piece just cut, or null (253 no room,
// 255 no further piece, 256 the next candidate was rejected).
TQD_SEG_EXPORT ocrseg_char* OCRGetCharPiece(ocrseg_line* line, uint8_t mode);

namespace tqd_seg {
constexpr int32_t kStepRectOutside = 26;
}  // namespace tqd_seg
