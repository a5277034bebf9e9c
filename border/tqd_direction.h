// Border of the text-direction library tqd.so: the page record its entry
// points read and the type they share.
//
// The core binds one entry point by name and calls it with the page and a
// pointer to the answer: the result is 0 when decided, with *direction 0,
// 90, 180 or 270; any other result is a failure (*direction 999 once the
// page passed the library's checks).
#pragma once

#include <cstddef>
#include <cstdint>

// The 1-bit page (1 = ink, leftmost pixel in the most significant bit),
// never written by the library. Packed to 4 bytes: the segmenter keeps
// copies inside its work-area records, which start on multiples of 4.
#pragma pack(push, 4)
struct OCR_ImageInfo {
  unsigned char* im_buf;  // the first row
  int32_t im_w;           // bytes from one row to the next
  int32_t rim_w;          // width in pixels
  int32_t im_h;           // height in rows
  int32_t im_dpi;         // resolution in dpi, both axes
};
#pragma pack(pop)

static_assert(sizeof(OCR_ImageInfo) == 24, "OCR_ImageInfo is 24 bytes");
static_assert(offsetof(OCR_ImageInfo, im_buf) == 0 && offsetof(OCR_ImageInfo, im_w) == 8 &&
                  offsetof(OCR_ImageInfo, rim_w) == 12 && offsetof(OCR_ImageInfo, im_h) == 16 &&
                  offsetof(OCR_ImageInfo, im_dpi) == 20,
              "OCR_ImageInfo layout");

// Every plain entry point (OcrRecognizeDirection, its _J and _E forms and
// their F_ forwarders).
using OcrRecognizeDirectionFunc = uint32_t (*)(OCR_ImageInfo* page, uint32_t* direction);
