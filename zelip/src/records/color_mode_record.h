// Parameter records of DetectColorMode.
#pragma once

#include <cstddef>
#include <cstdint>

// Each mode is a separate single bit, so several fit into one value: colour and gray together are
// 0x800080.
constexpr uint32_t ZELIP_MODE_COLOR = 0x800000;
constexpr uint32_t ZELIP_MODE_GRAY = 0x80;
constexpr uint32_t ZELIP_MODE_BW = 0x01;

// The reserved runs put the fields at the offsets asserted below. A new field has to take its
// bytes from such a run; inserting it would shift everything behind it.
struct tagDETECT_COLOR_INFO {
  uint32_t dwSize;  // 424
  uint8_t reserved0[20];
  int64_t lOperation;  // 5: whole page
  int64_t lWidth;
  int64_t lHeight;
  int64_t lXResolution;
  int64_t lYResolution;
  int64_t lThree;      // 3
  uint8_t reserved1[12];
  // One entry per value of an 8-bit gray level. The table starts at 84 and ends at 340, so
  // reserved2 is needed to bring the 64-bit lSaturation to 344.
  uint8_t threshold[256];  // by gray level
  uint8_t reserved2[4];
  int64_t lSaturation;  // 1..7
  int64_t lProportion;  // 1..7
  uint32_t dwSensor;    // bit 0 one-line sensor; 0x10000004 added below 300 dpi
  uint8_t reserved3[16];
  uint32_t dwZero;
  uint8_t reserved4[40];
};

struct tagDETECT_GRAY_INFO {
  uint32_t dwSize;  // 120
  uint8_t reserved0[20];
  int64_t lWidth;
  int64_t lHeight;
  int64_t lXResolution;
  int64_t lYResolution;
  uint8_t bThreshold;
  uint8_t reserved1[7];
  int64_t lProportion;  // 1..7
  uint8_t bWhite;
  uint8_t bLower;
  uint8_t bUpper;
  // The odd length follows from the three single bytes before it: 75 + 21 = 96, the 8-byte
  // boundary where the margins start.
  uint8_t reserved2[21];
  int64_t lMarginTopBottom;
  int64_t lMarginSide1;
  int64_t lMarginSide2;
};

// Ties the two tests together by pointer. Its 32 bytes are four 32-bit fields plus two 8-byte
// pointers, so a build with 4-byte pointers stops at the size assertion.
struct tagDETECTCOLORMODEINFO {
  uint32_t dwSize;       // at least 32
  uint32_t dwRequested;  // ZELIP_MODE_* flags
  uint32_t dwDecided;    // out
  uint32_t dwReserved;
  tagDETECT_COLOR_INFO* pColor;
  tagDETECT_GRAY_INFO* pGray;  // or null
};

static_assert(sizeof(tagDETECT_COLOR_INFO) == 424, "tagDETECT_COLOR_INFO is 424 bytes");
static_assert(offsetof(tagDETECT_COLOR_INFO, lOperation) == 24, "operation at 24");
static_assert(offsetof(tagDETECT_COLOR_INFO, lThree) == 64, "3 at 64");
static_assert(offsetof(tagDETECT_COLOR_INFO, threshold) == 84, "threshold table at 84");
static_assert(offsetof(tagDETECT_COLOR_INFO, lSaturation) == 344, "saturation at 344");
static_assert(offsetof(tagDETECT_COLOR_INFO, dwSensor) == 360, "sensor flags at 360");
static_assert(offsetof(tagDETECT_COLOR_INFO, dwZero) == 380, "zero at 380");
static_assert(sizeof(tagDETECT_GRAY_INFO) == 120, "tagDETECT_GRAY_INFO is 120 bytes");
static_assert(offsetof(tagDETECT_GRAY_INFO, lWidth) == 24, "width at 24");
static_assert(offsetof(tagDETECT_GRAY_INFO, bThreshold) == 56, "threshold at 56");
static_assert(offsetof(tagDETECT_GRAY_INFO, lProportion) == 64, "proportion at 64");
static_assert(offsetof(tagDETECT_GRAY_INFO, bWhite) == 72, "white point at 72");
static_assert(offsetof(tagDETECT_GRAY_INFO, lMarginTopBottom) == 96, "margins at 96");
static_assert(sizeof(tagDETECTCOLORMODEINFO) == 32, "tagDETECTCOLORMODEINFO is 32 bytes");
static_assert(offsetof(tagDETECTCOLORMODEINFO, pColor) == 16, "colour test at 16");
