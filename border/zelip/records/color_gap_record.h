// Parameter records of ColorGapCorrect and ColorSaturation.
#pragma once

#include <cstddef>
#include <cstdint>

struct tagGAPPARAM {
  uint32_t dwSize;  // 56
  uint32_t dwParam[13];
};

struct COLORGAPINFO {
  uint32_t dwSize;      // more than 23; the core sends 160
  uint8_t bPageMode;    // 1: the whole page at once
  uint8_t reserved1[3];
  int64_t lDelayLines;  // out
  void* pObject;        // the correction object, null on the first call
  tagGAPPARAM* pParam;  // null: the library's defaults
  const uint8_t* pClassTable;  // 32768 classes, used only without pParam
  uint32_t dwClassTableSize;   // 32768, else no table
  uint32_t reserved2;
  const uint8_t* pJudgeTable;  // 1024 judgements
  uint32_t dwJudgeTableSize;   // 1024, else no table
  uint32_t dwChannelOrder;     // read when dwSize > 152: 0 RGB, 1 BGR, 2 GRB, 3 BRG, 4 RBG, 5 GBR
  uint8_t reserved3[96];
};

struct tagCOLOR_SATURATION_INFO {
  uint32_t dwSize;       // at least 100; the core sends 104
  uint32_t dwOperation;  // 4: detect the background and paint it
  void* pObject;
  int32_t lRange;
  int32_t lEdge;
  int64_t corners[4][2];  // top left, top right, bottom left, bottom right (x, y)
  uint32_t dwPaintMode;  // 0 found colour, 1 white or black, 2 the given colour
  uint32_t dwColor;
  uint32_t dwReserved;   // out: the paper colour found, 0xFFFFFFFF for none
  int32_t lThird;        // colour margin (0 or -1: 8); read when dwSize >= 104
};

static_assert(sizeof(tagGAPPARAM) == 56, "tagGAPPARAM is 56 bytes");
static_assert(sizeof(COLORGAPINFO) == 160, "COLORGAPINFO is 160 bytes");
static_assert(offsetof(COLORGAPINFO, lDelayLines) == 8, "delay lines at 8");
static_assert(offsetof(COLORGAPINFO, pParam) == 24, "parameters at 24");
static_assert(offsetof(COLORGAPINFO, pClassTable) == 32, "class table at 32");
static_assert(offsetof(COLORGAPINFO, dwClassTableSize) == 40, "class table size at 40");
static_assert(offsetof(COLORGAPINFO, pJudgeTable) == 48, "judge table at 48");
static_assert(offsetof(COLORGAPINFO, dwJudgeTableSize) == 56, "judge table size at 56");
static_assert(offsetof(COLORGAPINFO, dwChannelOrder) == 60, "channel order at 60");
static_assert(sizeof(tagCOLOR_SATURATION_INFO) == 104, "tagCOLOR_SATURATION_INFO is 104 bytes");
static_assert(offsetof(tagCOLOR_SATURATION_INFO, lRange) == 16, "range at 16");
static_assert(offsetof(tagCOLOR_SATURATION_INFO, corners) == 24, "corners at 24");
static_assert(offsetof(tagCOLOR_SATURATION_INFO, dwPaintMode) == 88, "paint mode at 88");
static_assert(offsetof(tagCOLOR_SATURATION_INFO, lThird) == 100, "third parameter at 100");
