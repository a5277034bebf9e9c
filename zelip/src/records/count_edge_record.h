// Parameter record of the edge count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct tagCOUNT_EDGE_INFO {
  uint32_t dwSize;         // at least 56; up to 64 bytes are read
  uint32_t dwBinMode;      // binarisation mode for gray and colour pages
  uint32_t dwSlice;        // its slice
  uint32_t dwSecondSlice;  // its record's current-slice field
  int64_t lLeft;           // counted rectangle: first column
  int64_t lTop;            // first line
  int64_t lRight;          // column after the last
  int64_t lBottom;         // line after the last
  uint32_t dwCountX;       // out: transitions between horizontal neighbours
  uint32_t dwCountY;       // out: transitions between vertical neighbours
  uint8_t bFlags;          // bit 0: colour counts are the largest plane's, else the mean
  uint8_t bReserved[7];
};

constexpr uint32_t ZELIP_COUNT_EDGE_INFO_MIN_SIZE = 56;
constexpr uint8_t ZELIP_COUNT_EDGE_MAX_PLANE = 0x01;

static_assert(std::is_standard_layout<tagCOUNT_EDGE_INFO>::value, "crosses the C boundary");
static_assert(sizeof(tagCOUNT_EDGE_INFO) == 64, "tagCOUNT_EDGE_INFO is 64 bytes");
static_assert(offsetof(tagCOUNT_EDGE_INFO, lLeft) == 16, "left at 16");
static_assert(offsetof(tagCOUNT_EDGE_INFO, lBottom) == 40, "bottom at 40");
static_assert(offsetof(tagCOUNT_EDGE_INFO, dwCountX) == 48, "horizontal count at 48");
static_assert(offsetof(tagCOUNT_EDGE_INFO, dwCountY) == 52, "vertical count at 52");
static_assert(offsetof(tagCOUNT_EDGE_INFO, bFlags) == 56, "flags at 56");
