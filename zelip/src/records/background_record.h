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
  uint32_t dwShare;  // peak share in 1/128; 0: the library's default
};

struct tagERASEBACKPAGEINFO {
  uint32_t dwSize;        // 8, 12 or 44
  uint32_t dwLevel;       // coefficient index 1..7
  uint32_t dwThreshold;
  uint32_t dwBackground;  // non-zero: per-channel method
  uint8_t direct[28];     // direct gains and thresholds (bit 0 of byte 24 enables them)
};

static_assert(sizeof(tagDETECTBACKGROUNDINFO) == 56, "tagDETECTBACKGROUNDINFO is 56 bytes");
static_assert(offsetof(tagDETECTBACKGROUNDINFO, dwStepX) == 40, "steps at 40");
static_assert(offsetof(tagDETECTBACKGROUNDINFO, dwColor) == 48, "colour at 48");
static_assert(sizeof(tagERASEBACKPAGEINFO) == 44, "tagERASEBACKPAGEINFO is 44 bytes");
static_assert(offsetof(tagERASEBACKPAGEINFO, dwBackground) == 12, "background at 12");
