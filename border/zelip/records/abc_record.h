// Parameter record of ABCFilter (band-wise brightness correction).
#pragma once

#include <cstddef>
#include <cstdint>

struct tagABCINFO {
  uint32_t dwSize;          // at least 88
  uint8_t reserved[12];
  int32_t lMode;            // < 0: analyse after the table; low 4 bits 1 or 2: gain rule
  int32_t lBandHeight;      // rows per band
  int32_t lWeight[3];       // channel weights of the analysis value, in 1/128
  int32_t lClass1Low;       // class 1: low < v <= high
  int32_t lClass1High;
  int32_t lClass2High;      // class 2: low <= v <= high
  int32_t lClass2Low;
  int32_t lClass1Run;       // run lengths
  int32_t lClass2Run;
  int32_t lScaleA;
  int32_t lGain;            // 16384 stands for 1
  int32_t lClass1Step;      // gain steps
  int32_t lClass2Step;
  int32_t lClass1Count;     // run-count thresholds
  int32_t lClass2Count;
  int32_t lScaleB;
};

static_assert(sizeof(tagABCINFO) == 88, "tagABCINFO is 88 bytes");
static_assert(offsetof(tagABCINFO, lMode) == 16, "mode at 16");
static_assert(offsetof(tagABCINFO, lClass1Low) == 36, "class 1 at 36");
static_assert(offsetof(tagABCINFO, lScaleA) == 60, "scale A at 60");
static_assert(offsetof(tagABCINFO, lGain) == 64, "gain at 64");
static_assert(offsetof(tagABCINFO, lScaleB) == 84, "scale B at 84");
