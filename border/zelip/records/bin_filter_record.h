// Parameter record of the 1-bit pattern filter exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct tagBINFILTERINFO {
  uint32_t dwSize;    // 32
  uint32_t dwMode;    // mode flags (ZELIP_BINFILTER_*)
  int64_t lLines;     // lines written so far for the page
  void* hFilter;      // the filter, or the second pass of a two-pass mode
  void* hFirstPass;   // the first pass of a two-pass mode
};

constexpr uint32_t ZELIP_BINFILTERINFO_SIZE = 32;

// Mode flags: one level filter (level 1 to 6 in the low three bits, thinning
// with ZELIP_BINFILTER_THIN, thickening without), or pattern groups.
constexpr uint32_t ZELIP_BINFILTER_LEVEL = 0x1000;
constexpr uint32_t ZELIP_BINFILTER_THIN = 0x2000;
constexpr uint32_t ZELIP_BINFILTER_FILL_NOTCH = 0x001;
constexpr uint32_t ZELIP_BINFILTER_REMOVE_SPUR = 0x002;
constexpr uint32_t ZELIP_BINFILTER_FILL_HOLE = 0x004;
constexpr uint32_t ZELIP_BINFILTER_REMOVE_DOT = 0x008;
constexpr uint32_t ZELIP_BINFILTER_CUT_NECK = 0x100;
constexpr uint32_t ZELIP_BINFILTER_BRIDGE_GAP = 0x200;

static_assert(std::is_standard_layout<tagBINFILTERINFO>::value, "crosses the C boundary");
static_assert(sizeof(tagBINFILTERINFO) == 32, "tagBINFILTERINFO is 32 bytes");
static_assert(offsetof(tagBINFILTERINFO, lLines) == 8, "lines written at 8");
static_assert(offsetof(tagBINFILTERINFO, hFilter) == 16, "filter at 16");
static_assert(offsetof(tagBINFILTERINFO, hFirstPass) == 24, "first pass at 24");
