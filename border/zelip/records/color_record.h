// Parameter records of the gray conversions and the colour matrix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// ToGrayFunc: the core sends 24 bytes.
struct tagGRAYFUNCSTRUCT {
  uint64_t cbSize;     // must exceed 17
  uint32_t dwMode;     // 0 weighted sum, 1 minimum of the samples, 2 maximum
  uint16_t wWeight[3]; // weights of samples 0, 1, 2 in 1/256 (mode 0 only)
  uint16_t wReserved;
};

// ToGrayRect.
struct tagTOGRAYFUNCINFO {
  uint32_t dwSize;     // must exceed 15
  uint32_t dwReserved;
  int64_t lLines;      // in/out: running count of converted source lines
};

// ColorGamma3D: the core sends 48 bytes.
struct tagCOLORGAMMA3DINFO {
  uint64_t cbSize;     // not examined
  int32_t lMatrix[3][3];  // row k: coefficients of samples 0..2 for output k, in 1/1024
  uint32_t dwReserved;
};

constexpr uint32_t ZELIP_GRAY_MODE_WEIGHTED = 0;
constexpr uint32_t ZELIP_GRAY_MODE_MINIMUM = 1;
constexpr uint32_t ZELIP_GRAY_MODE_MAXIMUM = 2;

static_assert(std::is_standard_layout<tagGRAYFUNCSTRUCT>::value, "crosses the C boundary");
static_assert(sizeof(tagGRAYFUNCSTRUCT) == 24, "tagGRAYFUNCSTRUCT is 24 bytes");
static_assert(offsetof(tagGRAYFUNCSTRUCT, dwMode) == 8, "mode at 8");
static_assert(offsetof(tagGRAYFUNCSTRUCT, wWeight) == 12, "weights at 12, 14, 16");
static_assert(sizeof(tagTOGRAYFUNCINFO) == 16, "tagTOGRAYFUNCINFO is 16 bytes");
static_assert(offsetof(tagTOGRAYFUNCINFO, lLines) == 8, "line count at 8");
static_assert(sizeof(tagCOLORGAMMA3DINFO) == 48, "tagCOLORGAMMA3DINFO is 48 bytes");
static_assert(offsetof(tagCOLORGAMMA3DINFO, lMatrix) == 8, "matrix at 8");
static_assert(offsetof(tagCOLORGAMMA3DINFO, lMatrix[1][0]) == 20, "row 1 at 20");
static_assert(offsetof(tagCOLORGAMMA3DINFO, lMatrix[2][0]) == 32, "row 2 at 32");
