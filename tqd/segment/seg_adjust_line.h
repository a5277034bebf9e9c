// Line strategies: the pieces of a line are classified against its
// character width, fragments joined, runs of unsettled pieces handed to the
// pitch division, and pairs of small pieces proposed as one character.
#pragma once

#include "tqd/segment/seg_records.h"

// Proportional writing, horizontal and the direction detector's vertical
// mode: 0, or the first nonzero code of a pitch division.
TQD_SEG_EXPORT int32_t ocrhAdjustLine(ocrseg_line* line);
TQD_SEG_EXPORT int32_t ocrvAdjustLine_TQD(ocrseg_line* line);
// Vertical writing mode 1.
TQD_SEG_EXPORT int32_t ocrvAdjustLine(ocrseg_line* line);
// Horizontal fixed pitch (pitch mode 1).
TQD_SEG_EXPORT int32_t ocrhAdjustLineFixedPitch(ocrseg_line* line);
// Divides the run of k pieces first..last spanning s..e of a mode-1
// vertical line: 0, or the code of the division.
TQD_SEG_EXPORT int32_t ocrvDivideRun(int32_t s, int32_t e, int32_t k, ocrseg_char* first,
                                     ocrseg_char* last, ocrseg_line* line);
// Least-squares fit of the grid positions of a fixed-pitch line (first two
// piece slots: grid position, cell number): 0 with pitch and origin, or -1.
TQD_SEG_EXPORT int32_t ocrFitPitch(int32_t pitch, ocrseg_char* first, double* p, double* o);

