// Parameter record of ShadowHighlight.
#pragma once

#include <cstddef>
#include <cstdint>

struct tagSHADOWHIGHLIGHTINFO {
  uint32_t dwSize;      // not read
  int32_t lShadow;      // -100..100, 0 unchanged
  int32_t lHighlight;   // -100..100, 0 unchanged
};

static_assert(sizeof(tagSHADOWHIGHLIGHTINFO) == 12, "tagSHADOWHIGHLIGHTINFO is 12 bytes");
static_assert(offsetof(tagSHADOWHIGHLIGHTINFO, lHighlight) == 8, "highlight at 8");
