// Records of the older slant and size exports DetectSlantAndSize,
// DetectSlantAndSize2 and DetectSlantAndSize3. Callers fill them by offset,
// so their layout is binding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "border/zelip/records/image_record.h"

// dwOperation of the banded exports.
constexpr uint32_t ZELIP_SLANTSIZE_OP_CREATE = 0;
constexpr uint32_t ZELIP_SLANTSIZE_OP_FIRST = 1;
constexpr uint32_t ZELIP_SLANTSIZE_OP_MID = 2;
constexpr uint32_t ZELIP_SLANTSIZE_OP_LAST = 3;
constexpr uint32_t ZELIP_SLANTSIZE_OP_RELEASE = 4;
constexpr uint32_t ZELIP_SLANTSIZE_OP_RESULT = 5;

// DetectSlantAndSize: 216 bytes.
struct SLANTSIZEINFO {
  uint32_t cbSize;  // 216
  uint32_t dwReserved0;
  void* pHandle;    // the engine, from operation 0 to operation 4
  uint32_t dwOperation;
  uint32_t dwReserved1;
  Zel::tagPOINT ptCorner[4];  // out
  int64_t lLeft;              // out: the rectangle
  int64_t lTop;
  int64_t lRight;
  int64_t lBottom;
  Zel::tagPOINT ptSlant;   // out: (1, 0) no skew
  Zel::tagPOINT ptCheck1;  // column, line on the expected leading edge
  Zel::tagPOINT ptCheck2;
  int64_t lReserved168;
  int64_t lPageLength;  // lines; 0: not given
  int64_t lTopMargin;   // lines
  int64_t lReserved192;
  int64_t lLeftMargin;   // columns
  int64_t lRightMargin;  // columns
};
typedef SLANTSIZEINFO* LPSLANTSIZEINFO;

// DetectSlantAndSize2 and DetectSlantAndSize3: 280 bytes.
struct tagSLANTSIZEINFO2 {
  uint32_t cbSize;  // 280
  uint32_t dwReserved0;
  void* pHandle;
  uint32_t dwOperation;
  uint32_t dwReserved1;
  Zel::tagPOINT ptCorner[4];
  int64_t lLeft;
  int64_t lTop;
  int64_t lRight;
  int64_t lBottom;
  Zel::tagPOINT ptSlant;
  Zel::tagPOINT ptCheck1;
  Zel::tagPOINT ptCheck2;
  int64_t lReserved168;
  int64_t lPageLength;
  int64_t lReserved184;
  int64_t lTopMargin;
  int64_t lLeftMargin;
  int64_t lRightMargin;
  int64_t lThreshold0;     // negative: default
  int64_t lThreshold1;     // negative: default
  int64_t lCornerMargin;   // negative: 1 mm
  int64_t lLineGap;        // <= 0: 1 mm
  int64_t lUniformBands;   // non-zero: also search bands whose first line is uniform
  uint8_t reserved[24];
};

static_assert(sizeof(SLANTSIZEINFO) == 216, "SLANTSIZEINFO is 216 bytes");
static_assert(offsetof(SLANTSIZEINFO, ptCorner) == 24, "corners at 24");
static_assert(offsetof(SLANTSIZEINFO, lLeft) == 88, "rectangle at 88");
static_assert(offsetof(SLANTSIZEINFO, ptSlant) == 120, "slant at 120");
static_assert(offsetof(SLANTSIZEINFO, ptCheck1) == 136, "check points at 136");
static_assert(offsetof(SLANTSIZEINFO, lTopMargin) == 184, "top margin at 184");
static_assert(offsetof(SLANTSIZEINFO, lRightMargin) == 208, "right margin at 208");
static_assert(sizeof(tagSLANTSIZEINFO2) == 280, "tagSLANTSIZEINFO2 is 280 bytes");
static_assert(offsetof(tagSLANTSIZEINFO2, lTopMargin) == 192, "top margin at 192");
static_assert(offsetof(tagSLANTSIZEINFO2, lThreshold0) == 216, "thresholds at 216");
static_assert(offsetof(tagSLANTSIZEINFO2, lUniformBands) == 248, "uniform bands at 248");
