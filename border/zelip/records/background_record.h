// Parameter records of DetectBackGround and EraseBackPage.
#pragma once

#include <cstddef>
#include <cstdint>

struct tagDETECTBACKGROUNDINFO {
  uint32_t dwSize;   // 56
  uint32_t dwReserved;
  int64_t lLeft;
  int64_t lTop;
  int64_t lRight;
  int64_t lBottom;
  uint32_t dwStepX;  // sampling step - 1
  uint32_t dwStepY;
  uint32_t dwColor;  // out: R | G << 8 | B << 16, 0xFFFFFF undecided
  uint32_t dwShare;  // peak share in 1/128 (signed); 0 or less: the library's default
};

struct tagERASEBACKPAGEINFO {
  uint32_t dwSize;        // 8, 12 or 44
  uint32_t dwLevel;       // coefficient index 1..7
  uint32_t dwThreshold;
  uint32_t dwBackground;  // paper colour R | G << 8 | B << 16; non-zero: per-channel method
  uint32_t dwGain[3];       // direct per-channel gains (with bit 0 of dwFlags)
  uint32_t dwThresholds[3]; // direct per-channel thresholds (with bit 0 of dwFlags)
  uint32_t dwFlags;         // bit 0: use the direct gains and thresholds
};

static_assert(sizeof(tagDETECTBACKGROUNDINFO) == 56, "tagDETECTBACKGROUNDINFO is 56 bytes");
static_assert(offsetof(tagDETECTBACKGROUNDINFO, dwStepX) == 40, "steps at 40");
static_assert(offsetof(tagDETECTBACKGROUNDINFO, dwColor) == 48, "colour at 48");
static_assert(sizeof(tagERASEBACKPAGEINFO) == 44, "tagERASEBACKPAGEINFO is 44 bytes");
static_assert(offsetof(tagERASEBACKPAGEINFO, dwBackground) == 12, "background at 12");
static_assert(offsetof(tagERASEBACKPAGEINFO, dwGain) == 16, "gains at 16");
static_assert(offsetof(tagERASEBACKPAGEINFO, dwThresholds) == 28, "thresholds at 28");
static_assert(offsetof(tagERASEBACKPAGEINFO, dwFlags) == 40, "flags at 40");
static_assert(offsetof(tagDETECTBACKGROUNDINFO, lLeft) == 8, "rectangle at 8");
static_assert(offsetof(tagDETECTBACKGROUNDINFO, dwShare) == 52, "share at 52");
