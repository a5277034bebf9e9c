// Parameter record of the text-slant measure (DetectTextSlant), which the
// rotation fills when it straightens text lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "border/zelip/records/binarize_record.h"

struct tagDETECTTEXTSLANTINFO {  // 40 bytes
  uint32_t dwSize;                 // at least 40
  uint32_t dwReserved;             // padding
  tagBINFUNCINFO* pBinarize;       // binarises a page that is not 1-bit
  int64_t lDpiLimit;               // 0: never halve; else halve once at twice this resolution
  uint8_t reserved[8];
  double dAngle;                   // out: radians, positive when text lines descend to the right
};

constexpr uint32_t ZELIP_DETECTTEXTSLANTINFO_SIZE = 40;

static_assert(sizeof(tagDETECTTEXTSLANTINFO) == 40, "tagDETECTTEXTSLANTINFO is 40 bytes");
static_assert(offsetof(tagDETECTTEXTSLANTINFO, pBinarize) == 8, "binarisation record at 8");
static_assert(offsetof(tagDETECTTEXTSLANTINFO, lDpiLimit) == 16, "dpi limit at 16");
static_assert(offsetof(tagDETECTTEXTSLANTINFO, dAngle) == 32, "angle at 32");
