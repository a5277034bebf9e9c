// Types shared by the two character recognisers of the direction library.
#pragma once

#include <cstdint>

#include "tqd/segment/seg_records.h"  // OCR_ImageInfo, the page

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

// One selected text block: flags hold the grade and context bits (bit 0 set
// for vertical lines), the box is in page pixels.
struct _text_rect {
  uint32_t flags;
  uint16_t x;
  uint16_t y;
  uint16_t w;
  uint16_t h;
  uint16_t attribute;
  uint16_t count;
  uint16_t mean;
};
static_assert(sizeof(_text_rect) == 20, "text block records lie 20 bytes apart");
