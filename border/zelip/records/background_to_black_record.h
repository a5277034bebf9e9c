// Parameter record of BackGroundToBlack (duplex pages).
#pragma once

#include <cstddef>
#include <cstdint>

struct tagBACKGROUND_TO_BLACK_INFO {
  uint64_t cbSize;            // 32 or more; below 40 the shrink distances default
  int32_t lHorzThreshold;     // outer minus inner value
  uint32_t dwHorzRun;
  uint32_t dwHorzDistance;    // look-ahead in pixels, also the border margin
  int32_t lVertThreshold;
  uint32_t dwVertRun;
  uint32_t dwVertDistance;
  int32_t lShrink1;           // micrometres; negative: 5000
  int32_t lShrink2;           // micrometres; negative: 1000
};

static_assert(sizeof(tagBACKGROUND_TO_BLACK_INFO) == 40, "tagBACKGROUND_TO_BLACK_INFO is 40 bytes");
static_assert(offsetof(tagBACKGROUND_TO_BLACK_INFO, lVertThreshold) == 20, "vertical settings at 20");
static_assert(offsetof(tagBACKGROUND_TO_BLACK_INFO, lShrink1) == 32, "shrink distances at 32");
