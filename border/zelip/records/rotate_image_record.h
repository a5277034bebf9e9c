// Parameter record of RotateImage: the page quadrilateral of a source image
// drawn upright into a destination. Positions are source pixels, x to the
// right, y downwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "border/zelip/records/text_slant_record.h"

struct tagROTATEINFO {  // 296 bytes
  uint64_t cbSize;           // 296
  int64_t leftTop[2];        // page corners in the source (x, y)
  int64_t leftBottom[2];
  int64_t rightTop[2];
  int64_t rightBottom[2];
  int64_t topEdge[2];        // right-top minus left-top; kept by callers, not read
  int32_t lBitsPerPixel;     // 8 or 24
  int32_t lSourceWidth;      // source pixels per line
  int32_t lDestWidth;        // upright page width (GetRotateImagePaperSize writes it)
  int32_t lDestHeight;       // upright page height
  uint8_t bRightAligned;     // non-zero: anchored at the right corners
  uint8_t bInterpolate;      // non-zero: bilinear; 0: nearest pixel
  uint8_t reserved0[6];
  int64_t lWindowLines;      // out: source lines the rotation keeps at most
  int64_t lLinesWritten;     // out: destination rows completed by the last call
  int64_t lLinesConsumed;    // out: source lines taken from the strip by the last call
  void* pHandle;             // strip-mode rotation object; null: whole page
  uint8_t bWholePage;        // non-zero: the source holds the whole page
  uint8_t reserved1[7];
  int64_t lFillMode;         // 0 none, 1 measure the background then fill, else fill
  uint64_t dwFillColor;      // 0x00BBGGRR (byte 0 first); threshold of fill mode 1
  uint32_t dwTextFlags;      // bit 0 measure and straighten text, bit 1 use the measured angle
  uint8_t reserved2[4];
  int64_t dstCorners[4][2];  // out: corners in the destination (lt, lb, rt, rb)
  int64_t lSine;             // out: trunc(1024 sin(-a)), a the text angle applied
  int64_t lCosine;           // out: trunc(1024 cos(-a))
  tagDETECTTEXTSLANTINFO* pTextSlant;
  uint8_t reserved3[32];
};

constexpr uint64_t ZELIP_ROTATEINFO_SIZE = 296;
constexpr uint32_t ZELIP_ROTATE_TEXT_DETECT = 1u;
constexpr uint32_t ZELIP_ROTATE_TEXT_APPLY = 2u;

static_assert(sizeof(tagROTATEINFO) == 296, "tagROTATEINFO is 296 bytes");
static_assert(offsetof(tagROTATEINFO, leftBottom) == 24, "left-bottom at 24");
static_assert(offsetof(tagROTATEINFO, rightTop) == 40, "right-top at 40");
static_assert(offsetof(tagROTATEINFO, rightBottom) == 56, "right-bottom at 56");
static_assert(offsetof(tagROTATEINFO, topEdge) == 72, "top edge at 72");
static_assert(offsetof(tagROTATEINFO, lBitsPerPixel) == 88, "bits per pixel at 88");
static_assert(offsetof(tagROTATEINFO, lSourceWidth) == 92, "source width at 92");
static_assert(offsetof(tagROTATEINFO, lDestWidth) == 96, "destination width at 96");
static_assert(offsetof(tagROTATEINFO, lDestHeight) == 100, "destination height at 100");
static_assert(offsetof(tagROTATEINFO, bRightAligned) == 104, "right-aligned at 104");
static_assert(offsetof(tagROTATEINFO, bInterpolate) == 105, "interpolate at 105");
static_assert(offsetof(tagROTATEINFO, lWindowLines) == 112, "window lines at 112");
static_assert(offsetof(tagROTATEINFO, lLinesWritten) == 120, "lines written at 120");
static_assert(offsetof(tagROTATEINFO, lLinesConsumed) == 128, "lines consumed at 128");
static_assert(offsetof(tagROTATEINFO, pHandle) == 136, "handle at 136");
static_assert(offsetof(tagROTATEINFO, bWholePage) == 144, "whole page at 144");
static_assert(offsetof(tagROTATEINFO, lFillMode) == 152, "fill mode at 152");
static_assert(offsetof(tagROTATEINFO, dwFillColor) == 160, "fill colour at 160");
static_assert(offsetof(tagROTATEINFO, dwTextFlags) == 168, "text flags at 168");
static_assert(offsetof(tagROTATEINFO, dstCorners) == 176, "destination corners at 176");
static_assert(offsetof(tagROTATEINFO, lSine) == 240, "sine at 240");
static_assert(offsetof(tagROTATEINFO, lCosine) == 248, "cosine at 248");
static_assert(offsetof(tagROTATEINFO, pTextSlant) == 256, "text-slant record at 256");
