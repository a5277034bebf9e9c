// Binarisation mode 8 (adaptive region) and its building blocks, shared
// with mode 10 (edge extraction). An 8-bit band is cut into 8 x 8 blocks
// stepped by 4 pixels; each block is classed, the classes are cleaned up,
// each class gets its threshold and pixel source, and the thresholds are
// interpolated between blocks.
#pragma once

#include <cstdint>

#include "zelip/src/binarize/bfunc.h"
#include "zelip/src/binarize/block_grid.h"

namespace AdaptRegionBin {

// The method's parameters, worked out from the record's two levels.
struct Params {
  int32_t edge;           // contrast above 8 x: strong edge
  int32_t weak_edge;      // contrast above 8 x: weak edge
  int32_t textured_edge;  // contrast above 8 x: textured edge, else textured
  int32_t variation;      // variation above 8 x: textured
  int32_t flat_level;     // threshold of flat blocks
  int32_t texture_level;  // threshold of textured blocks
};
Params ParamsFromLevels(uint32_t first_level, uint32_t second_level);

// Statistics of the 8 x 8 block whose top-left pixel is at p.
struct BlockInfo {
  uint32_t contrast;   // |top - bottom| + |right - left| half sums
  uint32_t variation;  // sum of the 112 neighbour differences
  uint8_t mid_range;   // (max + min) >> 1
};
BlockInfo GetBlockInfo(const uint8_t* p, int64_t sync);
uint8_t BlockMidRange(const uint8_t* p, int64_t sync);  // GetBlockInfo's mid_range alone
uint8_t ClassifyBlock(const BlockInfo& block, const Params& params);
// Blocks mode 10 marks: those classed strong edge or textured edge.
bool IsEdgeBlock(const BlockInfo& block, const Params& params);

// Block grid size of a band: (W - 4) / 4 by (H - 4) / 4.
inline int64_t GridCount(int64_t pixels) { return (pixels - 4) / 4; }

// Lines up to and including the last with a pixel below `level`.
int64_t GetProcessHeight(const uint8_t* src, int64_t width, int64_t sync, int64_t height, int level);
bool IsAllUpper(const uint8_t* line, int64_t width, int level);

// 3 x 3 binomial smoothing in place, borders repeated.
void FilterFunc(uint8_t* pixels, int64_t width, int64_t height, int64_t sync);

// A full-width threshold row from one row of n block thresholds.
void Hokan(uint8_t* row, int64_t width, const uint8_t* slices, int64_t n);

// One destination line: 1 (black) where the pixel is below its threshold,
// interpolated between rows prev and next by phase 0..3; bits and bytes
// after the width up to dst_bytes become 1.
void Binalise(uint8_t* dst, int64_t dst_bytes, const uint8_t* pixels, const uint8_t* prev,
              const uint8_t* next, int64_t width, int phase);

// Fixed level for bands under 8 pixels: black where the pixel is at most 128.
void SimpleBin(uint8_t* dst, int64_t dst_sync, const uint8_t* src, int64_t src_sync, int64_t width,
               int64_t height);

// The whole method on an 8-bit band into a 1-bit band; throws on failure.
void Binarise(uint8_t* dst, int64_t dst_sync, const uint8_t* src, int64_t src_sync, int64_t width,
              int64_t height, const Params& params);

}  // namespace AdaptRegionBin

// Mode 8: the whole band in Rect(); Line() produces nothing.
class CBFuncAdaptRegion : public CBFunc {
 public:
  using CBFunc::Rect;
  using CBFunc::Start;
  bool Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info) override;
  void Line() override {}
  void Rect() override;

 protected:
  bool m_bGraySource = false;  // 8 bits, 1 sample
};

namespace ExtractEdge {
// Mode 10's marking block by block (GetBlockInfo at every block): the plain
// twin of AdaptRegionBin::DetectEdgeCellsFromCells.
void IpDetectEdgeInfo(uint8_t* dst, int64_t dst_sync, const uint8_t* src, int64_t src_sync, int64_t width,
                      int64_t height, const AdaptRegionBin::Params& params);
}  // namespace ExtractEdge

// Mode 10: sets the 4 x 4 cells of strong and textured edge blocks black and
// leaves every other destination pixel as it was.
class CBFuncExtractEdge : public CBFuncAdaptRegion {
 public:
  void Rect() override;
};
