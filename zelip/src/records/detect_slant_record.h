// Parameter records of DetectSlantAndSizeEx (paper edge, corner and size
// detection, variant 13).
#pragma once

#include <cstddef>
#include <cstdint>

struct tagDETECT_BACKING_INFO {  // 64 bytes
  uint32_t dwSize;
  uint32_t dwReserved;
  int64_t lValue[4];  // -1 one side; two sides: search window from the front
  int64_t lZero;
  uint8_t bBlackBacking;  // 1 black backing, 0 white
  uint8_t reserved[15];
};

struct tagDETECT_SIDES_INFO {  // 216 bytes
  uint32_t dwSize;
  uint32_t dwShadowTop;  // two sides: the front shadow is at the top
  int64_t lZero;
  int64_t lSearchHeight;
  int64_t lTopSkip;
  int64_t lBottomSkip;
  uint8_t reserved0[16];
  uint8_t bTwoSides;  // 1: the back image is given
  uint8_t reserved1[7];
  void* pBack;        // the back's tagZELIMAGEINFO
  uint8_t reserved2[24];
  int64_t backRect[4];     // out: left, top, width, height
  int64_t backCorners[8];  // out: four (x, y)
  uint8_t reserved3[16];
  uint8_t bCarrierSheet;
  uint8_t reserved4[7];
};

struct tagCARRIERSHEET_ENTRY {  // 88 bytes
  uint32_t dwSize;
  uint32_t dwKind;  // 3
  uint32_t dwBlack[2];
  int64_t lValue1;  // 9700
  int64_t lValue2;  // 1000
  uint32_t dwRate;
  uint32_t dwReserved;
  int64_t lWidth;   // micrometres
  int64_t lLength;  // micrometres
  int64_t lBlock[4];
};

struct tagDETECT_OPTIONS_INFO {  // 200 bytes
  uint32_t dwSize;
  uint32_t dwReserved0;
  int64_t lMode;
  int64_t lThreshold[2];
  int64_t lShadowEdge[2];
  int64_t lShadowBrightness[2];
  int64_t lRevise[4];  // top, left, right, bottom (pixels)
  int64_t lRevise2[4];
  uint8_t bFlag[2];
  uint8_t reserved1[2];
  uint32_t dwFlags;
  uint32_t dwWormSize;
  uint8_t reserved2[12];
  int64_t lCarrierEdge[2];
  int64_t lCarrierBrightness[2];
  tagCARRIERSHEET_ENTRY* pCarrier;
  int64_t lCarrierCount;
};

struct tagDETECTSLANTSIZE_INFO {  // 160 bytes
  uint32_t dwSize;
  uint32_t dwVariant;  // 13
  void* pHandle;       // kept by the library between the phases
  uint32_t dwPhase;    // 5 whole page, 6 results, 4 release
  uint32_t dwFlags;    // 31
  int64_t rect[4];     // out: front left, top, width, height
  int64_t corners[8];  // out: front four (x, y)
  uint8_t reserved[16];
  tagDETECT_BACKING_INFO* pBacking;
  tagDETECT_SIDES_INFO* pSides;
  tagDETECT_OPTIONS_INFO* pOptions;
};

static_assert(sizeof(tagDETECT_BACKING_INFO) == 64, "tagDETECT_BACKING_INFO is 64 bytes");
static_assert(offsetof(tagDETECT_BACKING_INFO, bBlackBacking) == 48, "backing at 48");
static_assert(sizeof(tagDETECT_SIDES_INFO) == 216, "tagDETECT_SIDES_INFO is 216 bytes");
static_assert(offsetof(tagDETECT_SIDES_INFO, bTwoSides) == 56, "two sides at 56");
static_assert(offsetof(tagDETECT_SIDES_INFO, pBack) == 64, "back image at 64");
static_assert(offsetof(tagDETECT_SIDES_INFO, backRect) == 96, "back rectangle at 96");
static_assert(offsetof(tagDETECT_SIDES_INFO, backCorners) == 128, "back corners at 128");
static_assert(offsetof(tagDETECT_SIDES_INFO, bCarrierSheet) == 208, "carrier sheet at 208");
static_assert(sizeof(tagCARRIERSHEET_ENTRY) == 88, "tagCARRIERSHEET_ENTRY is 88 bytes");
static_assert(offsetof(tagCARRIERSHEET_ENTRY, dwRate) == 32, "rate at 32");
static_assert(offsetof(tagCARRIERSHEET_ENTRY, lBlock) == 56, "block at 56");
static_assert(sizeof(tagDETECT_OPTIONS_INFO) == 200, "tagDETECT_OPTIONS_INFO is 200 bytes");
static_assert(offsetof(tagDETECT_OPTIONS_INFO, lRevise) == 64, "revise at 64");
static_assert(offsetof(tagDETECT_OPTIONS_INFO, bFlag) == 128, "flags bytes at 128");
static_assert(offsetof(tagDETECT_OPTIONS_INFO, dwFlags) == 132, "flags at 132");
static_assert(offsetof(tagDETECT_OPTIONS_INFO, dwWormSize) == 136, "worm size at 136");
static_assert(offsetof(tagDETECT_OPTIONS_INFO, lCarrierEdge) == 152, "carrier edge at 152");
static_assert(offsetof(tagDETECT_OPTIONS_INFO, pCarrier) == 184, "carrier entries at 184");
static_assert(sizeof(tagDETECTSLANTSIZE_INFO) == 160, "tagDETECTSLANTSIZE_INFO is 160 bytes");
static_assert(offsetof(tagDETECTSLANTSIZE_INFO, dwPhase) == 16, "phase at 16");
static_assert(offsetof(tagDETECTSLANTSIZE_INFO, rect) == 24, "rectangle at 24");
static_assert(offsetof(tagDETECTSLANTSIZE_INFO, corners) == 56, "corners at 56");
static_assert(offsetof(tagDETECTSLANTSIZE_INFO, pBacking) == 136, "records at 136");
