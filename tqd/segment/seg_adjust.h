// Line adjustment: a cut line is settled for recognition. Its character
// width and pitch are estimated, ruby is split off, the pieces are
// classified and grouped by the pitch, frames are cut away and joinable
// pieces are proposed. The steps are chosen per call by the block's writing
// and pitch mode and kept in module statics (one adjustment at a time).
#pragma once

#include "tqd/segment/seg_records.h"

// 0 adjusted; 41 not a line; 42 the line's block is not open; 43 the line
// has no pieces; otherwise the first nonzero code of a step. The result is
// also left as the block's error code. The storage is not used.
TQD_SEG_EXPORT int32_t OCRSeg_Adjust(void* line, OCR_AreaInfo* storage);
// Line strategy, frame reduction (when proportional) and try-adjust for
// the line and the body line ruby removal split off it.
TQD_SEG_EXPORT int32_t ocrAverageAdjust(ocrseg_line* line, int32_t proportional);
TQD_SEG_EXPORT int32_t ocrAverageAdjust_TQD(ocrseg_line* line, int32_t proportional);
// 0 when the line carries no ruby or it was split off; else the code of
// the ruby removal.
TQD_SEG_EXPORT int32_t ocrhRemoveRuby(ocrseg_line* line);
TQD_SEG_EXPORT int32_t ocrvRemoveRuby(ocrseg_line* line);
TQD_SEG_EXPORT int32_t ocrvRemoveRuby_TQD(ocrseg_line* line);

namespace tqd_seg {

constexpr int32_t kAdjustNotLine = 41;
constexpr int32_t kAdjustNotOpen = 42;
constexpr int32_t kAdjustNoPieces = 43;

using LineStep = int32_t (*)(ocrseg_line*);
using PitchWalk = int32_t (*)(ocrseg_line*, ocrseg_char*, ocrseg_char*, int32_t, int32_t);

// The pitch walks installed by the last OCRSeg_Adjust call.
PitchWalk pitch_from_front();
PitchWalk pitch_from_rear();

}  // namespace tqd_seg
