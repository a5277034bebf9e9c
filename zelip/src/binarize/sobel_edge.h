// Binarisation mode 9: a fixed dark slice of 60 in flat areas and, around
// edges found with brightness-weighted Sobel gradients, the local 8 x 8
// mid-range of a background-corrected copy, widened by two pixels.
#pragma once

#include <cstdint>

#include "zelip/src/binarize/bfunc.h"
#include "zelip/src/core/image_info.h"

class CBFuncSobelEdge : public CBFunc {
 public:
  CBFuncSobelEdge();
  ~CBFuncSobelEdge() override = default;

  using CBFunc::Line;
  using CBFunc::Rect;
  // Refuses sources that are not 8 bits x 1 sample (nothing written).
  bool Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info) override;
  void Line() override {}  // whole pages only
  void Rect() override;
};

namespace SobelEdgeBin {
// Binarises src (8-bit) into dst (1-bit) with first level `first` and second
// level `second`; false when a work image cannot be allocated.
bool Bin(CImageInfoPtr& dst, CImageInfoPtr& src, int first, int second, bool smoothing);
// Edge threshold of a second level and brightness shift of a first level.
int EdgeThreshold(int second);
int BrightnessShift(int first);
// The 256 brightness weights of the edge strength.
void BuildWeightTable(int table[256]);
// One spreading pass over `count` values spaced by `step`.
void SpreadLine(uint8_t* line, int64_t count, int64_t step, uint32_t q);
}  // namespace SobelEdgeBin

namespace Filter181 {
void Line181Filter(uint16_t* out, const uint8_t* in, int64_t n);
}  // namespace Filter181
