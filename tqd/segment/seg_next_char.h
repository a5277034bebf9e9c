// Neighbouring pieces: distances of the piece after a given one, and the
// joining of pieces into their predecessor.
#pragma once

#include "tqd/segment/seg_records.h"

TQD_SEG_EXPORT void ocrhSetNextCharData(ocrseg_char* piece);
TQD_SEG_EXPORT void ocrvSetNextCharData(ocrseg_char* piece);

// Joins the piece after this one into it (box of both, the next deleted).
TQD_SEG_EXPORT void ocrhJoinNextChar(ocrseg_char* piece);
TQD_SEG_EXPORT void ocrvJoinNextChar(ocrseg_char* piece);
// Joins first..last into first while the joined extent stays within twice
// the line's character width: first, or last when joining stopped.
TQD_SEG_EXPORT ocrseg_char* ocrhJoinblock(ocrseg_line* line, ocrseg_char* first,
                                          ocrseg_char* last);
