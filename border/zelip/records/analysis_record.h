// Records of the page-analysis exports: clip, histogram, blank-page test,
// patch codes, frame and width detection, outline and mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "border/zelip/records/image_record.h"

// ClipView: 56 bytes; width and height are clamped in place.
struct tagCLIPVIEWINFO {
  int64_t lSize;  // not used
  int64_t lDstX;
  int64_t lDstY;
  int64_t lSrcX;
  int64_t lSrcY;
  int64_t lWidth;
  int64_t lHeight;
};

// GetHistogram: [0] size (not used), [1] total out, [2..257] bins (accumulated).
struct tagHISTOGRAMINFO {
  uint32_t dwSize;
  uint32_t dwTotal;
  uint32_t dwBins[256];
};

struct tagLONGRAT {
  int64_t num;
  int64_t den;
};

struct tagSHORTRAT {
  int16_t num;
  int16_t den;
};

// IsBlankPageEx2: 116 bytes (a size of 128 is rewritten to 116).
struct tagISBLANKINFO {
  uint32_t dwSize;
  uint32_t dwReserved0;
  int64_t lNumerator;    // in/out, accumulated
  int64_t lDenominator;  // in/out, accumulated
  uint32_t dwLevel;
  uint32_t dwReserved1;
  uint8_t bValue[8];      // out: int64 percentage or tagSHORTRAT
  uint8_t bThreshold[8];  // u64 <= 100: percent, else tagSHORTRAT
  uint32_t dwInverted;
  uint32_t dwReserved2;
  int64_t lAreaX;         // size > 87
  int64_t lAreaY;
  int64_t lAreaThird;     // width, or right for the edge measure
  int64_t lAreaFourth;    // height, or bottom for the edge measure
  uint32_t dwAutoArea;
  uint32_t dwMinRun1;
  uint32_t dwMinRun2;
  uint32_t dwWidthThreshold;  // size > 103
  uint32_t dwMode;            // size > 107: low byte 1 edges, second byte 1 margins
  uint32_t dwLineEdges;       // size > 115, out
  uint32_t dwColumnEdges;     // size > 115, out
};
typedef tagISBLANKINFO* LPISBLANKINFO;

constexpr uint32_t ZELIP_ISBLANKINFO_SIZE = 116;
constexpr uint32_t ZELIP_ISBLANKINFO_LARGE_SIZE = 128;

// DetectPatchCode: the size is not read.
struct tagDETECTPATCHINFO {
  uint32_t dwSize;
  uint32_t dwLevel;      // 8-bit pages: below it is black
  int64_t lLeft;
  int64_t lTop;
  int64_t lRight;
  int64_t lBottom;
  uint32_t dwOrientation;  // 0..3
  uint32_t dwEnabled;      // bit k-1 enables type k
  uint32_t dwType;         // out: 1..6 or 0
  uint32_t dwReserved;
};

// DetectWaku, DetectWidth, DetectLineWidth, DetectLinesWidth.
struct tagDETWAKUINFO {
  uint32_t dwSize;
  uint32_t dwReserved0;
  int64_t lLeft;
  int64_t lTop;
  int64_t lWidth;   // DetectLineWidth: last column
  int64_t lHeight;
  int64_t lReserved;
  uint32_t dwErase1;     // size >= 56, micrometres, 0: 2000
  uint32_t dwErase2;     // size >= 56
  uint32_t dwThreshold;  // size >= 60, 1..255
  uint32_t dwReserved1;
};

// DetectOutline, DetectOutlineBin, ReleaseOutline, ImageMask: 64 bytes.
struct tagDETOUTLINEINFO {
  uint32_t dwSize;
  uint32_t dwErase1;  // micrometres, 0: 2
  uint32_t dwErase2;
  uint32_t dwPresent;
  Zel::tagPOINT* pLeft;
  int64_t lLeftCount;
  Zel::tagPOINT* pRight;
  int64_t lRightCount;
  uint32_t dwThreshold;
  int32_t lMaskMargin;  // negative: margin in micrometres inside the outline
  uint32_t dwFlags;     // bit 0: median smoothing
  uint32_t dwTolerance;
};

static_assert(sizeof(tagCLIPVIEWINFO) == 56, "tagCLIPVIEWINFO is 56 bytes");
static_assert(sizeof(tagHISTOGRAMINFO) == 1032, "tagHISTOGRAMINFO is 1032 bytes");
static_assert(sizeof(tagLONGRAT) == 16 && sizeof(tagSHORTRAT) == 4, "rational sizes");
static_assert(std::is_standard_layout<tagISBLANKINFO>::value, "crosses the C boundary");
static_assert(offsetof(tagISBLANKINFO, lNumerator) == 8, "numerator at 8");
static_assert(offsetof(tagISBLANKINFO, dwLevel) == 24, "level at 24");
static_assert(offsetof(tagISBLANKINFO, bValue) == 32, "value at 32");
static_assert(offsetof(tagISBLANKINFO, bThreshold) == 40, "threshold at 40");
static_assert(offsetof(tagISBLANKINFO, dwInverted) == 48, "inverted at 48");
static_assert(offsetof(tagISBLANKINFO, lAreaX) == 56, "area at 56");
static_assert(offsetof(tagISBLANKINFO, dwAutoArea) == 88, "automatic area at 88");
static_assert(offsetof(tagISBLANKINFO, dwWidthThreshold) == 100, "width threshold at 100");
static_assert(offsetof(tagISBLANKINFO, dwMode) == 104, "mode at 104");
static_assert(offsetof(tagISBLANKINFO, dwColumnEdges) == 112, "column edges at 112");
static_assert(sizeof(tagISBLANKINFO) == 120, "116 bytes of fields, padded to 8");
static_assert(offsetof(tagDETECTPATCHINFO, lLeft) == 8, "rectangle at 8");
static_assert(offsetof(tagDETECTPATCHINFO, dwOrientation) == 40, "orientation at 40");
static_assert(offsetof(tagDETECTPATCHINFO, dwType) == 48, "type at 48");
static_assert(sizeof(tagDETWAKUINFO) == 64, "tagDETWAKUINFO is 64 bytes");
static_assert(offsetof(tagDETWAKUINFO, dwErase1) == 48, "erase limits at 48");
static_assert(offsetof(tagDETWAKUINFO, dwThreshold) == 56, "threshold at 56");
static_assert(sizeof(tagDETOUTLINEINFO) == 64, "tagDETOUTLINEINFO is 64 bytes");
static_assert(offsetof(tagDETOUTLINEINFO, pLeft) == 16, "left points at 16");
static_assert(offsetof(tagDETOUTLINEINFO, dwThreshold) == 48, "threshold at 48");
static_assert(offsetof(tagDETOUTLINEINFO, dwTolerance) == 60, "tolerance at 60");
