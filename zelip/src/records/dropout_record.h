// Parameter records of the colour drop-out filters: the hue-sector drop-out
// (CustomColorDropOut2), the lattice drop-out handle and the full colour
// drop to gray.
#pragma once

#include <cstddef>
#include <cstdint>

// Colours packed as red in bits 0..7, green 8..15, blue 16..23.
struct tagDROPOUTINFO2 {
  uint32_t dwSize;           // 36; not examined
  int32_t lSaturation;       // saturation share in 1/256
  int32_t lMinBrightness;    // the largest sample must reach it
  int32_t lStartHue;         // degrees
  int32_t lEndHue;           // degrees
  int32_t lBoundaryFlag1;    // non-zero: pixels on line 1 count as inside
  int32_t lBoundaryFlag2;
  uint32_t dwReplaceColor;
  uint32_t dwReserved;       // not read
};

static_assert(sizeof(tagDROPOUTINFO2) == 36, "tagDROPOUTINFO2 is 36 bytes");
static_assert(offsetof(tagDROPOUTINFO2, lStartHue) == 12, "start hue at 12");
static_assert(offsetof(tagDROPOUTINFO2, lBoundaryFlag1) == 20, "flag 1 at 20");
static_assert(offsetof(tagDROPOUTINFO2, dwReplaceColor) == 28, "replacement at 28");
