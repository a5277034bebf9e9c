// Parameter record of the binarisation exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// 32 bytes; the legacy form is the first 20 bytes (no handle).
struct tagBINFUNCINFO {
  uint32_t dwSize;      // 32, or 20 for the legacy form
  uint32_t dwMode;      // binarisation mode, 0 to 13 (legacy form 0 to 7)
  uint32_t dwSlice;     // threshold; first level of two-level modes
  uint32_t dwCurSlice;  // in/out: second level; the slice the object ended with
  uint32_t dwLines;     // in/out: source lines processed for the page (0 = new page)
  uint32_t dwReserved;  // padding (32-byte form only)
  void* hBFunc;         // mode object, null until the first call creates it
};

constexpr uint32_t ZELIP_BINFUNCINFO_SIZE = 32;
constexpr uint32_t ZELIP_BINFUNCINFO_LEGACY_SIZE = 20;

static_assert(std::is_standard_layout<tagBINFUNCINFO>::value, "crosses the C boundary");
static_assert(sizeof(tagBINFUNCINFO) == 32, "tagBINFUNCINFO is 32 bytes");
static_assert(offsetof(tagBINFUNCINFO, dwMode) == 4, "mode at 4");
static_assert(offsetof(tagBINFUNCINFO, dwSlice) == 8, "slice at 8");
static_assert(offsetof(tagBINFUNCINFO, dwCurSlice) == 12, "current slice at 12");
static_assert(offsetof(tagBINFUNCINFO, dwLines) == 16, "lines done at 16");
static_assert(offsetof(tagBINFUNCINFO, hBFunc) == 24, "handle at 24");
