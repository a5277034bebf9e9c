// Parameter record of CountEdge (edge counts for blank-page detection).
#pragma once

#include <cstddef>
#include <cstdint>

struct tagCOUNT_EDGE_INFO {
  uint32_t dwSize;    // more than 55 (the core sends 64)
  uint32_t dwMethod;  // binarisation method for gray and colour pages
  uint32_t dwLevel1;
  uint32_t dwLevel2;
  int64_t lLeft;      // counted area, pixels
  int64_t lTop;
  int64_t lRight;
  int64_t lBottom;
  uint32_t dwCountX;  // out
  uint32_t dwCountY;  // out
  uint32_t dwFlags;   // bit 0: colour counts are the planes' maximum, else their average
  uint32_t dwReserved;
};

constexpr uint32_t ZELIP_COUNT_EDGE_MAXIMUM = 0x1;

static_assert(sizeof(tagCOUNT_EDGE_INFO) == 64, "tagCOUNT_EDGE_INFO is 64 bytes");
static_assert(offsetof(tagCOUNT_EDGE_INFO, lLeft) == 16, "area at 16");
static_assert(offsetof(tagCOUNT_EDGE_INFO, dwCountX) == 48, "x count at 48");
static_assert(offsetof(tagCOUNT_EDGE_INFO, dwFlags) == 56, "flags at 56");
