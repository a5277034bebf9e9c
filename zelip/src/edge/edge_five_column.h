// The five-column edge engine of the edge-function handles: a 3-line,
// 5-column kernel that weighs the pixel's own line most, with its own
// weights at the first and last two columns and on the first and last
// lines; every kernel sums to 0. Two series of five levels.
#pragma once

#include <cstdint>

#include "zelip/src/edge/edge_func.h"

// Weights of the 3 x 5 neighbourhood (line above, own, below; columns x - 2
// .. x + 2) of column x of an n-pixel line (n >= 4); `line` 0 the first
// line, 1 a middle line, 2 the last line. Positions outside are 0.
struct FiveColumnKernel {
  int w[3][5];
};
FiveColumnKernel FiveColumnWeights(int line, int64_t x, int64_t n);

// The level curve: 0 up to the threshold, then clamp(i x num / den,
// -255, 255); odd.
struct FiveColumnLevel {
  int threshold, numerator, denominator;
  int Level(int i) const;
};

class CEdgeFuncMS : public CEdgeFuncOn {
 public:
  explicit CEdgeFuncMS(FiveColumnLevel level) : m_curve(level) {}

 protected:
  int MakeLevelTable() override;
  int LineStart2(uint8_t* out, const uint8_t* in, long width) override;
  int LineCont(uint8_t* out, const uint8_t* in, long width) override;
  int LineFinish(uint8_t* out, const uint8_t* in, long width) override;

 private:
  void Write(uint8_t* out, const uint8_t* above, const uint8_t* own, const uint8_t* below, long width, int line) const;
  FiveColumnLevel m_curve;
};

// Level codes 0x401 .. 0x405 (1 .. 5 here) and 0xC01 .. 0xC05.
template <int kLevel>
class CEdgeFuncMSn : public CEdgeFuncMS {
 public:
  CEdgeFuncMSn();
};
template <int kLevel>
class CEdgeFuncMSforGrayn : public CEdgeFuncMS {
 public:
  CEdgeFuncMSforGrayn();
};

// The object of a five-column level code, or null.
CEdgeFunc* NewFiveColumnEdgeFunc(uint32_t level);
