// Width and pitch of lines whose characters stand in printed frames, where
// the frame lines make pieces look wider than the characters.
#pragma once

#include "tqd/segment/seg_records.h"

// (line, not read, column marks of the frame-line analysis, first column of
// the marks) -> 0, or 501 for a null argument or a record that is no line.
TQD_SEG_EXPORT int32_t OCRSeg_FindCharWidthFrame(void* line, void* unused,
                                                 const unsigned char* marks, int32_t first);
// 0, or 502 for anything but a line.
TQD_SEG_EXPORT int32_t OCRSeg_FindCharPitchIndividualFrame(void* line);
