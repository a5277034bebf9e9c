// Parameter records of RotateImage (the page quadrilateral turned upright).
#pragma once

#include <cstddef>
#include <cstdint>

struct tagBINARIZE_SLICE_INFO {  // 32 bytes
  uint32_t dwSize;
  uint32_t dwValue;
  uint32_t dwThreshold;
  uint8_t reserved[20];
};

// Lines up with tagDETECTTEXTSLANTINFO, also 40 bytes, with a pointer at 8 and a 64-bit value at
// 16. The reserved tail covers the offsets where that record keeps lReserved and dAngle, so keep
// both layouts in step.
struct tagTEXTSLANT_INFO {  // 40 bytes
  uint32_t dwSize;
  uint32_t dwReserved;
  tagBINARIZE_SLICE_INFO* pBinarize;
  // Shares its offset with lDpiLimit of tagDETECTTEXTSLANTINFO; read as that limit, 150 means one
  // halving at 300 dpi.
  int64_t lValue;  // 150
  uint8_t reserved[16];
};

// The corners run down the left side first, then down the right. tagCOLOR_SATURATION_INFO goes top
// left, top right instead, so its corner block cannot be copied here unchanged.
struct tagROTATEINFO {  // 296 bytes
  uint64_t cbSize;
  int64_t leftTop[2];
  int64_t leftBottom[2];
  int64_t rightTop[2];
  int64_t rightBottom[2];
  // Derived from two corners above, so it has to follow when either moves: left-top (10, 20) and
  // right-top (110, 25) give (100, 5).
  int64_t topEdge[2];  // right-top minus left-top
  uint32_t dwBitsPerPixel;
  uint32_t dwSourceWidth;
  uint32_t dwOutputWidth;
  uint32_t dwOutputHeight;
  uint8_t bNoAnchor;
  uint8_t bOne;
  uint8_t reserved0[30];
  void* pHandle;  // 0: no rotation handle
  uint8_t bOne2;
  uint8_t reserved1[7];
  uint64_t lFillMode;   // 1
  uint64_t dwFillColor;
  uint32_t dwFlags;     // bit 0: detect the text slant first
  uint8_t reserved2[84];
  tagTEXTSLANT_INFO* pTextSlant;
  uint8_t reserved3[32];
};

static_assert(sizeof(tagBINARIZE_SLICE_INFO) == 32, "tagBINARIZE_SLICE_INFO is 32 bytes");
static_assert(sizeof(tagTEXTSLANT_INFO) == 40, "tagTEXTSLANT_INFO is 40 bytes");
static_assert(offsetof(tagTEXTSLANT_INFO, lValue) == 16, "value at 16");
static_assert(sizeof(tagROTATEINFO) == 296, "tagROTATEINFO is 296 bytes");
static_assert(offsetof(tagROTATEINFO, leftBottom) == 24, "left-bottom at 24");
static_assert(offsetof(tagROTATEINFO, rightTop) == 40, "right-top at 40");
static_assert(offsetof(tagROTATEINFO, topEdge) == 72, "top edge at 72");
static_assert(offsetof(tagROTATEINFO, dwBitsPerPixel) == 88, "bits per pixel at 88");
static_assert(offsetof(tagROTATEINFO, bNoAnchor) == 104, "anchor at 104");
static_assert(offsetof(tagROTATEINFO, pHandle) == 136, "handle at 136");
static_assert(offsetof(tagROTATEINFO, bOne2) == 144, "flag byte at 144");
static_assert(offsetof(tagROTATEINFO, lFillMode) == 152, "fill mode at 152");
static_assert(offsetof(tagROTATEINFO, dwFlags) == 168, "flags at 168");
static_assert(offsetof(tagROTATEINFO, pTextSlant) == 256, "text slant at 256");
