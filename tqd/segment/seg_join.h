// Piece attributes, join patterns (two readings of a stretch of a line held
// side by side) and the joining of a line with the line after it.
#pragma once

#include "tqd/segment/seg_records.h"

// Class tests: 1 or 0 (also for anything but a piece).
TQD_SEG_EXPORT int32_t OCRSeg_IsMARK(const void* piece);
TQD_SEG_EXPORT int32_t OCRSeg_IsSMALL(const void* piece);
TQD_SEG_EXPORT int32_t OCRSeg_IsALPHABET(const void* piece);
TQD_SEG_EXPORT int32_t OCRSeg_IsITALIC(const void* piece);
TQD_SEG_EXPORT int32_t OCRSeg_IsHinV(const void* piece);
// 0, or 1 for anything but a piece.
TQD_SEG_EXPORT int32_t OCRSeg_SetALPHABET(void* piece);
TQD_SEG_EXPORT int32_t OCRSeg_SetITALIC(void* piece);
TQD_SEG_EXPORT int32_t OCRSeg_SetHinV(void* piece);
TQD_SEG_EXPORT int32_t OCRSeg_GetItalicShift(const void* piece);
TQD_SEG_EXPORT int32_t OCRSeg_SetItalicShift(void* piece, int32_t shift);
// The space as an unsigned 16-bit value; -32767 for anything but a piece.
TQD_SEG_EXPORT int32_t OCRSeg_GetCharSpace(const void* piece);
TQD_SEG_EXPORT ocrseg_char* OCRSeg_GetVoidChar(void* piece);
// Group sizes; -1 for anything but a piece.
TQD_SEG_EXPORT int32_t OCRSeg_GetNumFrom(const void* piece);
TQD_SEG_EXPORT int32_t OCRSeg_GetNumTo(const void* piece);
// 1 for an open block (second byte 2), else 0.
TQD_SEG_EXPORT int32_t OCRSeg_IsBlank(const void* record);

// F * 65536 + T when both lie in 1..32767, else 0.
TQD_SEG_EXPORT int32_t setJoinPattern_withCheck(int32_t from, int32_t to);
// 0, or 1 for a null pointer or anything but a piece.
TQD_SEG_EXPORT int32_t OCRSeg_GetJoinPattern(const void* piece, int32_t* from, int32_t* to);
TQD_SEG_EXPORT int32_t OCRSeg_CreateJoinPattern(void* piece, int32_t from, int32_t to);
TQD_SEG_EXPORT int32_t OCRSeg_SelectPrimaryPattern(void* anchor);
TQD_SEG_EXPORT int32_t OCRSeg_SelectSecondaryPattern(void* anchor);
// 0 (removed, or kept where it may not go); 1 for anything but a piece.
TQD_SEG_EXPORT int32_t OCRSeg_RemoveCharData(void* piece);

// The line joined with the line after it, or null (not a line, no next line).
TQD_SEG_EXPORT ocrseg_line* OCRSeg_JoinLine(void* line);
