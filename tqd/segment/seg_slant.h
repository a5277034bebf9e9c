// Slant division: how many divisions a block is cut into across the writing
// direction, and how strongly its lines drift.
#pragma once

#include "tqd/segment/seg_records.h"

TQD_SEG_EXPORT int32_t ocrKeishaWorkSize(int32_t dpi);
TQD_SEG_EXPORT void ocrKeishaDivision(const OCR_ImageInfo* image, const OCR_RectInfo* rect,
                                      char writing_mode, char* divisions, int64_t* slant,
                                      const OCR_AreaInfo* scratch);
