// Parameter record of the active-threshold binariser (Binalize_iThreshold).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "border/zelip/records/image_record.h"

// 120 bytes; records of at least 112 bytes are accepted (the reserved tail
// then reads as zero).
struct tagBINFUNC_ITHRESHOLD_INFO {
  uint64_t dwSize;           // 120 from the driver core; at least 112
  int32_t lSliceLevel;       // fallback slice; global threshold offset (+ level - 128)
  int32_t lContrastLevel;    // edge threshold offset (4 x level - 512)
  int32_t lUpperLimit;       // largest global threshold (above 255 counts as 255)
  int32_t lLowerLimit;       // smallest global threshold (below 0 counts as 0)
  int32_t lContrastLimit;    // smallest edge threshold
  int32_t lContrastRate;     // dark share in 1/256 for the level choice; 0 means 38
  int32_t lBlurLevel;        // Gaussian spread in 1/256 pixel; 0 or less: none
  int32_t lThresholdFactor;  // weight of the mean edge strength in 1/256; 0 means 51
  int32_t lFlag;             // carried, not interpreted
  uint32_t dwPadding;
  Zel::tagPOINT ptCorners[4];  // analysis region: top-left, top-right, bottom-left, bottom-right
  uint8_t reserved[8];
};

constexpr uint64_t ZELIP_ITHRESHOLD_INFO_SIZE = 120;
constexpr uint64_t ZELIP_ITHRESHOLD_INFO_MIN_SIZE = 112;

static_assert(std::is_standard_layout<tagBINFUNC_ITHRESHOLD_INFO>::value, "crosses the C boundary");
static_assert(sizeof(tagBINFUNC_ITHRESHOLD_INFO) == 120, "tagBINFUNC_ITHRESHOLD_INFO is 120 bytes");
static_assert(offsetof(tagBINFUNC_ITHRESHOLD_INFO, lSliceLevel) == 8, "slice level at 8");
static_assert(offsetof(tagBINFUNC_ITHRESHOLD_INFO, lContrastLevel) == 12, "contrast level at 12");
static_assert(offsetof(tagBINFUNC_ITHRESHOLD_INFO, lUpperLimit) == 16, "upper limit at 16");
static_assert(offsetof(tagBINFUNC_ITHRESHOLD_INFO, lBlurLevel) == 32, "blur level at 32");
static_assert(offsetof(tagBINFUNC_ITHRESHOLD_INFO, lFlag) == 40, "flag at 40");
static_assert(offsetof(tagBINFUNC_ITHRESHOLD_INFO, ptCorners) == 48, "corners at 48");
static_assert(offsetof(tagBINFUNC_ITHRESHOLD_INFO, reserved) == 112, "reserved tail at 112");

// Record of EraseDot: removes enclosed specks from a 1-bit image.
struct tagERASEDOTINFO {
  uint32_t dwSize;  // at least 16
  uint32_t dwDot;   // 0: specks of 0 bits; otherwise specks of 1 bits
  void* hHandle;    // dot-removal object during the call; null otherwise
};

constexpr uint32_t ZELIP_ERASEDOTINFO_SIZE = 16;

static_assert(sizeof(tagERASEDOTINFO) == 16, "tagERASEDOTINFO is 16 bytes");
static_assert(offsetof(tagERASEDOTINFO, hHandle) == 8, "handle at 8");
