// Binarisation mode 10: marks the blocks of a gray band that carry edges.
#include <new>

#include "zelip/src/binarize/adapt_region.h"
#include "zelip/src/binarize/block_cells.h"
#include "zelip/src/binarize/bfunc_registry.h"
#include "zelip/src/core/result.h"

namespace ExtractEdge {

// ORs the four bits of every edge block's 4 x 4 cell into its four rows;
// nothing is cleared, so the caller passes a cleared destination. The plain
// twin of AdaptRegionBin::DetectEdgeCellsFromCells, block by block.
void IpDetectEdgeInfo(uint8_t* dst, int64_t dst_sync, const uint8_t* src, int64_t src_sync,
                      int64_t width, int64_t height, const AdaptRegionBin::Params& params) {
  const int64_t bw = AdaptRegionBin::GridCount(width), bh = AdaptRegionBin::GridCount(height);
  for (int64_t i = 0; i < bh; ++i) {
    for (int64_t j = 0; j < bw; ++j) {
      const AdaptRegionBin::BlockInfo block =
          AdaptRegionBin::GetBlockInfo(src + 4 * i * src_sync + 4 * j, src_sync);
      if (!AdaptRegionBin::IsEdgeBlock(block, params)) continue;
      const uint8_t nibble = (j & 1) ? 0x0F : 0xF0;
      for (int r = 0; r < 4; ++r) dst[(4 * i + r) * dst_sync + j / 2] |= nibble;
    }
  }
}

}  // namespace ExtractEdge

void CBFuncExtractEdge::Rect() {
  try {
    if (!m_bGraySource) {
      StoreLastError(static_cast<int32_t>(ZELIP_E_OUT_OF_MEMORY));
      return;
    }
    const AdaptRegionBin::Params params = AdaptRegionBin::ParamsFromLevels(m_dwSlice, m_dwSecondLevel);
    if (m_lWidth < 8 || m_lLinesLeft < 8) {
      AdaptRegionBin::SimpleBin(m_pDst, m_lDstSync, m_pSrc, m_lSrcSync, m_lWidth, m_lLinesLeft);
      return;
    }
    AdaptRegionBin::DetectEdgeCellsFromCells(m_pDst, m_lDstSync, m_pSrc, m_lSrcSync, m_lWidth, m_lLinesLeft, params);
  } catch (...) {
    StoreLastError(static_cast<int32_t>(ZELIP_E_OUT_OF_MEMORY));
  }
}

CBFunc* CreateBFuncExtractEdge() { return new (std::nothrow) CBFuncExtractEdge(); }
