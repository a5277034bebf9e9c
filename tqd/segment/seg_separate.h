// Re-cutting one piece into the runs of ink its box holds along the line.
#pragma once

#include "tqd/segment/seg_records.h"

// direction 0 horizontal, else vertical. The parts follow the piece, which
// stays in the line; *count gets their number. 0, 701 no room for the
// projection work, 705 no room for a piece (line as before).
TQD_SEG_EXPORT int32_t OCRSeg_SeparatePiece(ocrseg_char* piece, int32_t* count, uint8_t direction);

namespace tqd_seg {
constexpr int32_t kSeparateNoWork = 701;
constexpr int32_t kSeparateNoRecord = 705;
}  // namespace tqd_seg
