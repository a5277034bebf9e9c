// Opening a block for line extraction, closing it, and its error code.
#pragma once

#include "tqd/segment/seg_records.h"

// Storage bytes enough for any block of the page in any mode.
TQD_SEG_EXPORT uint64_t OCRSeg_OpenWorkSize(const OCR_ImageInfo* image);
// mode 1: projection mode; any other value: existence mode. 0 or 20 to 24.
TQD_SEG_EXPORT int32_t OCRSeg_OpenBlock(seg_blockdata* block, const OCR_AreaInfo* storage,
                                        uint8_t mode);
TQD_SEG_EXPORT int32_t OCRSeg_CloseBlock(seg_blockdata* block);
TQD_SEG_EXPORT int32_t OCRSeg_GetError(void* record);
TQD_SEG_EXPORT int32_t ocrResetError(void* record);
TQD_SEG_EXPORT int32_t OCRSeg_ResetBlockWork(void* record);

namespace tqd_seg {
constexpr int32_t kBlockNotBlock = 20;
constexpr int32_t kBlockNotInitialised = 21;
constexpr int32_t kBlockAlreadyOpen = 22;
constexpr int32_t kBlockNoStorage = 23;
constexpr int32_t kBlockStorageTooSmall = 24;
constexpr int32_t kBlockNotOpen = 25;

// The block of any record when that block is open, else null; *code gets
// 20 or 25 on failure.
seg_blockdata* open_block_of(void* record, int32_t* code);
}  // namespace tqd_seg
