// Types shared by the two character recognisers of the direction library.
#pragma once

#include <cstdint>

#include "tqd/seg/seg_records.h"  // OCR_ImageInfo, the page

#define TQD_RECOG_EXPORT extern "C" __attribute__((visibility("default")))

// One character piece of the page, in page pixels.
struct ocr_segchar {
  int16_t x;
  int16_t y;
  int16_t w;
  int16_t h;
};

// Result of one orientation of the Japanese recogniser.
struct TQD_RecogData {
  int32_t distance;  // smallest distance to a category, at least 1
  int32_t diffsc;    // 1024 * (second - smallest) / smallest
  uint32_t jiscode;  // code of the nearest category
  uint64_t candnum;  // categories the coarse mask let through
};
