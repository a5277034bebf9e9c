// Pitch division of vertical lines in writing mode 1: the older grouping
// rules with a second tolerance for long groups, single cuts of wide pieces
// and fixed classes for the parts of a cut piece.
#pragma once

#include "tqd/segment/seg_records.h"

// (line, first and last piece of the run, expected gap) -> 0, or the code of
// a failed cut or equal division (710).
TQD_SEG_EXPORT int32_t ocrvPitchFromFront(ocrseg_line* line, ocrseg_char* first, ocrseg_char* last,
                                          int32_t gap);
TQD_SEG_EXPORT int32_t ocrvPitchFromRear(ocrseg_line* line, ocrseg_char* first, ocrseg_char* last,
                                         int32_t gap);
