// The edge-preserving smoothing the shadow and highlight filter runs first:
// a 5 x 5 bilateral filter of 24-bit pixels in YCbCr whose range kernel
// follows the luminance, so chroma is smoothed within areas of like
// brightness and not across edges.
#pragma once

#include <cstddef>
#include <cstdint>

#include "border/zelip/records/image_record.h"

struct tagBILATERALFILTERINFO {
  uint32_t dwSize;          // 224
  uint32_t dwReserved;
  uint32_t dwBrightness;    // range of the luminance kernel (gray levels; 0 taken as 1)
  uint32_t dwLumaWeight;    // share of the smoothed luminance, 0..1000
  uint32_t dwColorWeight;   // share of the smoothed chroma, 0..1000
  uint8_t reserved[204];
};

static_assert(sizeof(tagBILATERALFILTERINFO) == 224, "tagBILATERALFILTERINFO is 224 bytes");
static_assert(offsetof(tagBILATERALFILTERINFO, dwColorWeight) == 16, "colour weight at 16");

namespace shadow_highlight {

// Reads `input` and writes the smoothed pixels into `output` (same
// geometry; the two may share their pixels): 0, or -1 for records it
// cannot use (not 24-bit, no pixels, geometries that differ).
int BilateralFilter(const tagZELIMAGEINFO* input, tagZELIMAGEINFO* output, const tagBILATERALFILTERINFO* info);

}  // namespace shadow_highlight
