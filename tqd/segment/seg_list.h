// Lines and pieces of a block: walking, creating, linking, deleting and
// swapping records of the work area's pool. Every function takes records as
// untyped pointers and treats a record of an unsuitable kind as null.
#pragma once

#include "tqd/segment/seg_records.h"

TQD_SEG_EXPORT seg_blockdata* ocrSetBlockInfo(void* record);
TQD_SEG_EXPORT ocrseg_line* ocrSetLineInfo(void* record);
TQD_SEG_EXPORT ocrseg_line* OCRSetTopLine(void* record);
TQD_SEG_EXPORT ocrseg_line* OCRSetLastLine(void* record);
TQD_SEG_EXPORT ocrseg_line* OCRSetNextLine(void* record);
TQD_SEG_EXPORT ocrseg_line* OCRSetPrevLine(void* record);
TQD_SEG_EXPORT ocrseg_char* OCRSetTopChar(void* record);
TQD_SEG_EXPORT ocrseg_char* OCRSetLastChar(void* record);
TQD_SEG_EXPORT ocrseg_char* OCRSetNextChar(void* record);
TQD_SEG_EXPORT ocrseg_char* OCRSetPrevChar(void* record);

TQD_SEG_EXPORT ocrseg_line* OCRSeg_GetNewLineArea(void* record);
TQD_SEG_EXPORT ocrseg_char* OCRSeg_GetNewCharArea(void* record);
// 0, or 51 for a bad pair.
TQD_SEG_EXPORT int32_t OCRSeg_InsertLineArea(void* line, void* place);
TQD_SEG_EXPORT int32_t OCRSeg_InsertCharArea(void* piece, void* place);
TQD_SEG_EXPORT ocrseg_line* ocrAddLastLine(void* record);
TQD_SEG_EXPORT ocrseg_line* ocrAddLine(void* place);
TQD_SEG_EXPORT ocrseg_char* ocrAddLastChar(void* place);
TQD_SEG_EXPORT ocrseg_char* ocrAddChar(void* place);
TQD_SEG_EXPORT ocrseg_char* OCRSeg_AddChar(void* place, int32_t x, int32_t y, int32_t w,
                                           int32_t h);
// 0, or 30 for anything but a line or a piece.
TQD_SEG_EXPORT int32_t OCRSeg_DeleteData(void* record);
TQD_SEG_EXPORT void ocrSwapLineInfo(void* a, void* b);
