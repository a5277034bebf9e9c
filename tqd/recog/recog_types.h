// Types shared by the two character recognisers of the direction library.
#pragma once

#include <cstdint>

#define TQD_RECOG_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef TQD_OCR_IMAGEINFO_DEFINED
#define TQD_OCR_IMAGEINFO_DEFINED
// The 1-bit page: one bit per pixel, most significant bit leftmost, 1 = ink.
struct OCR_ImageInfo {
  unsigned char* im_buf;
  int32_t im_w;    // stride in bytes
  int32_t rim_w;   // width in pixels
  int32_t im_h;    // height in rows
  int32_t im_dpi;  // resolution
};
#endif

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
