// Parameter records of the edge-emphasis and smoothing exports: the
// edge-function handle record, the 5x5 kernel record of EdgeFuncEx2 and the
// weight record of BoxFilter. The driver core fills the last two by offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Edge-function handle record (CreateEdgeFuncHandle and the band exports).
struct tagEDGEINFO {
  uint32_t dwSize;       // 12: oldest engine; 24 or more: class API (80 for parameters)
  uint32_t dwLevel;      // level code choosing the class
  uint32_t dwLinesDone;  // 0 when an image starts; the engine's progress
  uint32_t dwReserved;
  uint64_t hEdge;        // in: image type (0, 1 gray, 3 line order, 5 pixel order); out: handle
  uint8_t bUseParam;     // non-zero (size >= 80): build the class from the six values
  uint8_t reserved[7];
  int64_t lThreshold1;
  int64_t lLevel1n;
  int64_t lLevel1d;
  int64_t lThreshold2;
  int64_t lLevel2n;
  int64_t lLevel2d;
};

constexpr uint32_t ZELIP_EDGEINFO_SIZE = 80;

// The first 12 bytes of the record: all the oldest engine reads and writes.
struct tagEDGEINFO12 {
  uint32_t dwSize;  // 12
  uint32_t dwLevel;  // 1 .. 5
  uint32_t dwLinesDone;
};

constexpr uint32_t ZELIP_EDGEINFO12_SIZE = 12;
static_assert(sizeof(tagEDGEINFO12) == 12, "tagEDGEINFO12 is 12 bytes");

static_assert(std::is_standard_layout<tagEDGEINFO>::value, "crosses the C boundary");
static_assert(sizeof(tagEDGEINFO) == 80, "tagEDGEINFO is 80 bytes");
static_assert(offsetof(tagEDGEINFO, dwLevel) == 4, "level at 4");
static_assert(offsetof(tagEDGEINFO, dwLinesDone) == 8, "lines done at 8");
static_assert(offsetof(tagEDGEINFO, hEdge) == 16, "handle at 16");
static_assert(offsetof(tagEDGEINFO, bUseParam) == 24, "use parameters at 24");
static_assert(offsetof(tagEDGEINFO, lThreshold1) == 32, "threshold1 at 32");
static_assert(offsetof(tagEDGEINFO, lLevel1d) == 48, "level1 denominator at 48");
static_assert(offsetof(tagEDGEINFO, lLevel2d) == 72, "level2 denominator at 72");

// EdgeFuncEx2: a 5x5 kernel (row 0 two lines above the output line, column
// 0 two pixels to its left) and two gain stages.
struct tagEDGEINFO2 {
  uint32_t dwSize;  // not examined
  uint8_t reserved[12];
  int64_t lCoef[25];
  int64_t lThreshold1;
  int64_t lLevel1n;
  int64_t lLevel1d;
  int64_t lThreshold2;
  int64_t lLevel2n;
  int64_t lLevel2d;
};

static_assert(std::is_standard_layout<tagEDGEINFO2>::value, "crosses the C boundary");
static_assert(sizeof(tagEDGEINFO2) == 264, "tagEDGEINFO2 is 264 bytes");
static_assert(offsetof(tagEDGEINFO2, lCoef) == 16, "kernel at 16");
static_assert(offsetof(tagEDGEINFO2, lThreshold1) == 216, "threshold1 at 216");
static_assert(offsetof(tagEDGEINFO2, lLevel1n) == 224, "level1 numerator at 224");
static_assert(offsetof(tagEDGEINFO2, lLevel1d) == 232, "level1 denominator at 232");
static_assert(offsetof(tagEDGEINFO2, lThreshold2) == 240, "threshold2 at 240");
static_assert(offsetof(tagEDGEINFO2, lLevel2n) == 248, "level2 numerator at 248");
static_assert(offsetof(tagEDGEINFO2, lLevel2d) == 256, "level2 denominator at 256");

// BoxFilter: type 0 pass-through, 1 a 5x5 weighted sum over 4096; one weight
// set for every channel or one per channel.
struct tagBOXFILTERINFO {
  uint32_t dwSize;  // at least 40
  uint32_t dwReserved;
  uint64_t lType;        // low 32 bits examined
  uint64_t lSetCount;    // 1 or the image's samples per pixel
  uint64_t lCoefCount;   // square of the window height
  int64_t** ppCoef;      // weight sets, row by row
};

constexpr uint32_t ZELIP_BOXFILTERINFO_SIZE = 40;

static_assert(std::is_standard_layout<tagBOXFILTERINFO>::value, "crosses the C boundary");
static_assert(sizeof(tagBOXFILTERINFO) == 40, "tagBOXFILTERINFO is 40 bytes");
static_assert(offsetof(tagBOXFILTERINFO, lType) == 8, "type at 8");
static_assert(offsetof(tagBOXFILTERINFO, lSetCount) == 16, "set count at 16");
static_assert(offsetof(tagBOXFILTERINFO, lCoefCount) == 24, "weight count at 24");
static_assert(offsetof(tagBOXFILTERINFO, ppCoef) == 32, "weight sets at 32");
