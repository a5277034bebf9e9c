// Statistics of a line's pieces behind its character width and pitch:
// percentage histograms of lengths, spaces and centre distances, the rounds
// that send over-long pieces to the line division, and the line's box.
// The histograms are process-wide, so estimations run one at a time.
#pragma once

#include "tqd/segment/seg_records.h"

TQD_SEG_EXPORT int32_t ocrhEstimateWidth(ocrseg_line* line, int32_t base);
TQD_SEG_EXPORT int32_t ocrvEstimateWidth(ocrseg_line* line, int32_t base);
TQD_SEG_EXPORT int32_t ocrhEstimateWidthFixedPitch(ocrseg_line* line, int32_t base);
TQD_SEG_EXPORT int32_t ocrhEstimateWidthMerged(ocrseg_line* line, int32_t base);
// Width from the span of the first pieces that repeats best along the line,
// as in a row of boxes: the width (stored) or 0 (nothing stored).
TQD_SEG_EXPORT int32_t ocrEstimatePairWidth(ocrseg_line* line);
TQD_SEG_EXPORT int32_t ocrShortWidthRule(ocrseg_line* line, int32_t base);
TQD_SEG_EXPORT void ocrPeakBand(int32_t* count, int32_t* band);

TQD_SEG_EXPORT int32_t ocrEstimatePitchByCentre(ocrseg_line* line, int32_t fixed_pitch);
TQD_SEG_EXPORT int32_t ocrEstimatePitchBySpace(ocrseg_line* line);
TQD_SEG_EXPORT int32_t ocrEstimatePitchBySpaceHist(ocrseg_line* line);
TQD_SEG_EXPORT int32_t ocrEstimatePitchByStep(ocrseg_line* line);

// 0, 30801 something divided, or another code of the line division.
TQD_SEG_EXPORT int32_t ocrhDivideRound(ocrseg_line* line);
TQD_SEG_EXPORT int32_t ocrvDivideRound(ocrseg_line* line);

TQD_SEG_EXPORT void ocrhSetLineBox(ocrseg_line* line);
TQD_SEG_EXPORT int32_t ocrvSetLineBox(ocrseg_line* line);

namespace tqd_seg {
using PieceDivider = int32_t (*)(ocrseg_line*, ocrseg_char*);
// Hands every piece longer than 13/10 of the line's width to divide; a
// piece divided with 30801 is tested again. 0, 30801, or the first other
// code of the division.
int32_t divide_long_pieces(ocrseg_line* line, PieceDivider divide);
}  // namespace tqd_seg
