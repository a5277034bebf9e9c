// Pitch division of a run of unsettled pieces between settled ones: the
// pieces that together form one character are grouped, wide pieces cut
// into equal parts, and pieces that fit nowhere marked unplaced.
#pragma once

#include "tqd/segment/seg_records.h"

// (line, first and last piece of the run, expected gap, longest character)
// -> 0, or 710 when an equal division found no room for a piece.
TQD_SEG_EXPORT int32_t ocrhPitchFromFront(ocrseg_line* line, ocrseg_char* first, ocrseg_char* last,
                                          int32_t gap, int32_t longest);
TQD_SEG_EXPORT int32_t ocrhPitchFromRear(ocrseg_line* line, ocrseg_char* first, ocrseg_char* last,
                                         int32_t gap, int32_t longest);
// The rear walk with the cursor on the right edge of a character's ink.
TQD_SEG_EXPORT int32_t ocrhPitchFromRearRightBase(ocrseg_line* line, ocrseg_char* first,
                                                  ocrseg_char* last, int32_t gap, int32_t longest);
TQD_SEG_EXPORT int32_t ocrvPitchFromFront_TQD(ocrseg_line* line, ocrseg_char* first,
                                              ocrseg_char* last, int32_t gap, int32_t longest);
TQD_SEG_EXPORT int32_t ocrvPitchFromRear_TQD(ocrseg_line* line, ocrseg_char* first,
                                             ocrseg_char* last, int32_t gap, int32_t longest);
// Grid passes of fixed pitch: grid positions kept in each piece's first slot.
TQD_SEG_EXPORT int32_t ocrhPitchFromRearFixedPitch(ocrseg_line* line, ocrseg_char* anchor,
                                                   ocrseg_char* last, int32_t gap,
                                                   int32_t longest);
TQD_SEG_EXPORT int32_t ocrhPitchFromFrontFixedPitch(ocrseg_line* line, ocrseg_char* anchor,
                                                    ocrseg_char* last, int32_t gap,
                                                    int32_t longest);

// Cuts c into *n equal parts over from .. from + length: 0 or 710; *n
// becomes the number of pieces c turned into.
TQD_SEG_EXPORT int32_t ocrhDivEqual(int32_t from, int32_t length, ocrseg_char* c, int32_t* n,
                                    short ref);
TQD_SEG_EXPORT int32_t ocrvDivEqual_TQD(int32_t from, int32_t length, ocrseg_char* c, int32_t* n,
                                        short ref);
TQD_SEG_EXPORT int32_t ocrvDivEqual(int32_t from, int32_t length, ocrseg_char* c, int32_t* n,
                                    short ref);

namespace tqd_seg {
constexpr int32_t kDivNoRoom = 710;
constexpr int32_t kNoCut = 30601;
// Writing mode 1: cuts c at row pos when parameter byte 2 is 1 (0, 710, or
// 30601 for no cut), and fits c to its black columns (false: no ink).
int32_t vertical_cut(ocrseg_char* c, int32_t pos);
bool vertical_tighten(ocrseg_char* c);
}  // namespace tqd_seg
