// Binarisation modes 11 to 13: an 8-bit band becomes a 1-bit band of twice
// its width and height; each source pixel gives a 2 x 2 group whose new
// pixels are repeated (11), interpolated linearly (12) or cubically (13).
// A value is black below the slice, fractions compared exactly.
#pragma once

#include <cstdint>

#include "zelip/src/binarize/bfunc.h"

class CBFuncDouble : public CBFunc {
 public:
  using CBFunc::Rect;
  using CBFunc::Start;
  // Gray source, 1-bit destination at least 2W x 2H; else refused.
  bool Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info) override;
  void Line() override;  // mode 11: one source line, two destination lines
  int64_t OutputScale() const override { return 2; }
};

class CBFuncDouble_Linear : public CBFuncDouble {
 public:
  void Line() override {}
  void Rect() override;
};

class CBFuncDouble_Cubic : public CBFuncDouble {
 public:
  void Line() override {}
  void Rect() override;
};

namespace BinFunc_Cubic_Function {
// Half-pixel values between p[x] and p[x + 1] of one row, mode 13.
void ChargeOneLine(const uint8_t* src, int16_t* dst, int64_t width);
}  // namespace BinFunc_Cubic_Function
