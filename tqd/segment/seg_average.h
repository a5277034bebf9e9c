// A line's character width and pitch: estimated from its pieces, taken over
// from the previous line where its own pieces do not decide, and refined
// while over-long pieces are divided.
#pragma once

#include "tqd/segment/seg_records.h"

// 0, or a code of the line division passed on.
TQD_SEG_EXPORT int32_t ocrSetAverage(ocrseg_line* line);
TQD_SEG_EXPORT int32_t ocrSetAverage_TQD(ocrseg_line* line);
TQD_SEG_EXPORT int32_t ocrEvalAverage(ocrseg_line* line);
TQD_SEG_EXPORT int32_t ocrEvalAverage_TQD(ocrseg_line* line);
// 0, or 501 for anything but a line.
TQD_SEG_EXPORT int32_t OCRSeg_FindCharWidth(void* line);
TQD_SEG_EXPORT int32_t OCRSeg_FindCharWidth_TQD(void* line);
// 0, or 502 for anything but a line.
TQD_SEG_EXPORT int32_t OCRSeg_FindCharPitch(void* line);
TQD_SEG_EXPORT int32_t OCRSeg_FindCharPitch_TQD(void* line);

namespace tqd_seg {
constexpr int32_t kWidthBadLine = 501;
constexpr int32_t kPitchBadLine = 502;
}  // namespace tqd_seg
