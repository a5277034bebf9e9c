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
  uint8_t tables[128];  // further optional tables (null)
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
  uint32_t dwReserved;
  int32_t lThird;
};

static_assert(sizeof(tagGAPPARAM) == 56, "tagGAPPARAM is 56 bytes");
static_assert(sizeof(COLORGAPINFO) == 160, "COLORGAPINFO is 160 bytes");
static_assert(offsetof(COLORGAPINFO, lDelayLines) == 8, "delay lines at 8");
static_assert(offsetof(COLORGAPINFO, pParam) == 24, "parameters at 24");
static_assert(sizeof(tagCOLOR_SATURATION_INFO) == 104, "tagCOLOR_SATURATION_INFO is 104 bytes");
static_assert(offsetof(tagCOLOR_SATURATION_INFO, lRange) == 16, "range at 16");
static_assert(offsetof(tagCOLOR_SATURATION_INFO, corners) == 24, "corners at 24");
static_assert(offsetof(tagCOLOR_SATURATION_INFO, dwPaintMode) == 88, "paint mode at 88");
static_assert(offsetof(tagCOLOR_SATURATION_INFO, lThird) == 100, "third parameter at 100");
