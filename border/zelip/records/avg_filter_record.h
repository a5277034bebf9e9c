// Parameter record of AvgFilter and its band calls.
#pragma once

#include <cstddef>
#include <cstdint>

struct tagAVGFILTERINFO {
  uint32_t dwSize;         // at least 24
  uint8_t reserved[12];
  void* hHandle;           // the filter object between band calls
};

static_assert(sizeof(tagAVGFILTERINFO) == 24, "tagAVGFILTERINFO is 24 bytes");
static_assert(offsetof(tagAVGFILTERINFO, hHandle) == 16, "handle at 16");
