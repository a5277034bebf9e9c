// Parameter record of RemoveShadow. The driver core fills it by offset
// (size 32, the threshold, the side and the edge row).
#pragma once

#include <cstddef>
#include <cstdint>

struct tagREMOVE_SHADOW_INFO {
  uint32_t dwSize;        // at least 8; the tolerance at 28 is read from size 32 on
  uint32_t dwReserved;
  int32_t lShadowWidth;   // longest shadow band, micrometres; 0 or less: 850
  int32_t lGapWidth;      // largest gap between band and paper, micrometres; 0 or less: 500
  int32_t lEdgeThreshold; // grey levels per channel; 0 or less: 15
  uint32_t dwShadowTop;   // non-zero: the shadow lies toward row 0
  int32_t lEdgeRow;       // the document edge row the device reported
  int32_t lTolerance;     // edge-row check tolerance, micrometres; 0: 2000
};

static_assert(sizeof(tagREMOVE_SHADOW_INFO) == 32, "tagREMOVE_SHADOW_INFO is 32 bytes");
static_assert(offsetof(tagREMOVE_SHADOW_INFO, lEdgeThreshold) == 16, "threshold at 16");
static_assert(offsetof(tagREMOVE_SHADOW_INFO, dwShadowTop) == 20, "side at 20");
static_assert(offsetof(tagREMOVE_SHADOW_INFO, lEdgeRow) == 24, "edge row at 24");
static_assert(offsetof(tagREMOVE_SHADOW_INFO, lTolerance) == 28, "tolerance at 28");
