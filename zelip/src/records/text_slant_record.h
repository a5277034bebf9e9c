// Parameter record of DetectTextSlant (the slant of an upright page's text
// lines). The rotation passes it inside its own record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "zelip/src/records/binarize_record.h"

struct tagDETECTTEXTSLANTINFO {  // 40 bytes
  uint32_t dwSize;               // at least 40
  uint32_t dwReserved;
  tagBINFUNCINFO* pBinalize;     // binarises a page that is not 1-bit; its handle lives within the call
  int64_t lDpiLimit;             // 0: never halve; else halve once at twice this x resolution
  int64_t lReserved;
  double dAngle;                 // out: radians, positive when the lines descend to the right
};

constexpr uint32_t ZELIP_DETECTTEXTSLANTINFO_SIZE = 40;

static_assert(std::is_standard_layout<tagDETECTTEXTSLANTINFO>::value, "crosses the C boundary");
static_assert(sizeof(tagDETECTTEXTSLANTINFO) == 40, "tagDETECTTEXTSLANTINFO is 40 bytes");
static_assert(offsetof(tagDETECTTEXTSLANTINFO, pBinalize) == 8, "binarisation record at 8");
static_assert(offsetof(tagDETECTTEXTSLANTINFO, lDpiLimit) == 16, "dpi limit at 16");
static_assert(offsetof(tagDETECTTEXTSLANTINFO, dAngle) == 32, "angle at 32");
