// Parameter record of CustomColorGamma (the three-dimensional colour table).
#pragma once

#include <cstddef>
#include <cstdint>

struct tagCUSTOMCOLORGAMMAINFO {
  uint32_t dwSize;  // 72
  uint32_t dwReserved;
  int64_t lWidth;   // plane width (1)
  int64_t lLength;  // plane length (4096: a 16 x 16 x 16 lattice)
  const unsigned char* pRed;
  const unsigned char* pGreen;
  const unsigned char* pBlue;
  const unsigned char* pTable;  // a whole table file, used with flag bit 0
  uint64_t tTableSize;
  uint64_t dwFlags;
};

static_assert(sizeof(tagCUSTOMCOLORGAMMAINFO) == 72, "tagCUSTOMCOLORGAMMAINFO is 72 bytes");
static_assert(offsetof(tagCUSTOMCOLORGAMMAINFO, pRed) == 24, "planes at 24");
static_assert(offsetof(tagCUSTOMCOLORGAMMAINFO, pTable) == 48, "table at 48");
static_assert(offsetof(tagCUSTOMCOLORGAMMAINFO, dwFlags) == 64, "flags at 64");
