/*
 * Turns a gray band into 1-bit lines, set bits dark, with a threshold that follows the local
 * content. Start records whether the source is 8-bit gray and has to run before Rect, which cuts
 * white lines off the bottom and passes the rest to Binarise. There 8 x 8 blocks, 4 pixels apart,
 * are classed by contrast and variation; the class picks the threshold and whether original or
 * smoothed pixels are compared. Hokan spreads the thresholds across a line and Binalise blends two
 * such rows downwards.
 */
#include "zelip/src/binarize/adapt_region.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "zelip/src/binarize/bfunc_registry.h"
#include "zelip/src/binarize/block_cells.h"
#include "zelip/src/binarize/edge_correction.h"
#include "zelip/src/core/bit_order.h"
#include "zelip/src/core/result.h"

namespace AdaptRegionBin {

namespace {

// The two formulas of a parameter: above and at most 128.
int32_t Scaled(int32_t v, int32_t hi_mul, int32_t hi_sub, int32_t lo_mul) {
  // The two formulas nearly meet at the switch: for the edge values v = 128 gives 119 + 1 = 120
  // and v = 129 gives 233 - 111 = 122.
  return v > 128 ? v * hi_mul / 127 - hi_sub : v * lo_mul / 127 + 1;
}

constexpr int kWhiteLevel = 250;  // lines with no pixel below it are white

// contrast (or variation) > 8 x threshold, unsigned and strict.
bool Above(uint32_t value, int32_t threshold) {
  return value > static_cast<uint32_t>(static_cast<int64_t>(threshold) * 8);
}

}  // namespace

Params ParamsFromLevels(uint32_t first_level, uint32_t second_level) {
  const int32_t x = 255 - static_cast<int32_t>(second_level);
  const int32_t y = 255 - static_cast<int32_t>(first_level);
  Params p{};
  p.edge = Scaled(x, 230, 111, 119);
  p.weak_edge = Scaled(x, 245, 191, 54);
  p.textured_edge = Scaled(x, 240, 181, 59);
  // Above compares with 8 x 100 = 800, an average step of about 7 over the 112 neighbour
  // differences of a block.
  p.variation = 100;
  // For levels 0 to 255 this and the texture level lie between 1 and 255, so they fit the byte
  // Binarise stores them in.
  p.flat_level = Scaled(y, 175, 96, 79);
  p.texture_level = Scaled(y, 195, 136, 59);
  return p;
}

// With a left half of 200 and a right half of 100, contrast is |3200 - 6400| = 3200, variation 8 x
// 100 = 800 and mid_range 150.
BlockInfo GetBlockInfo(const uint8_t* p, int64_t sync) {
  uint32_t row_sum[8] = {}, col_sum[8] = {};
  uint32_t variation = 0;
  int lo = 255, hi = 0;
  for (int r = 0; r < 8; ++r) {
    const uint8_t* line = p + r * sync;
    for (int c = 0; c < 8; ++c) {
      const int v = line[c];
      row_sum[r] += static_cast<uint32_t>(v);
      col_sum[c] += static_cast<uint32_t>(v);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      if (c < 7) variation += static_cast<uint32_t>(std::abs(line[c + 1] - v));
      if (r < 7) variation += static_cast<uint32_t>(std::abs(line[c + sync] - v));
    }
  }
  const int64_t top = row_sum[0] + row_sum[1] + row_sum[2] + row_sum[3];
  const int64_t bottom = row_sum[4] + row_sum[5] + row_sum[6] + row_sum[7];
  const int64_t left = col_sum[0] + col_sum[1] + col_sum[2] + col_sum[3];
  const int64_t right = col_sum[4] + col_sum[5] + col_sum[6] + col_sum[7];
  BlockInfo info{};
  info.contrast = static_cast<uint32_t>(std::llabs(top - bottom) + std::llabs(right - left));
  info.variation = variation;
  info.mid_range = static_cast<uint8_t>((hi + lo) >> 1);
  return info;
}

uint8_t BlockMidRange(const uint8_t* p, int64_t sync) {
  int lo = 255, hi = 0;
  for (int r = 0; r < 8; ++r) {
    const uint8_t* line = p + r * sync;
    for (int c = 0; c < 8; ++c) {
      lo = std::min(lo, static_cast<int>(line[c]));
      hi = std::max(hi, static_cast<int>(line[c]));
    }
  }
  return static_cast<uint8_t>((hi + lo) >> 1);
}

// Strong contrast decides first, then variation separates textured blocks from plain ones, which
// can still be weak edges. With second_level 128 the contrast limits are 960 for strong, 480 for
// textured and 440 for weak edges.
uint8_t ClassifyBlock(const BlockInfo& block, const Params& params) {
  if (Above(block.contrast, params.edge)) return kBlockStrongEdge;
  if (Above(block.variation, params.variation)) {
    return Above(block.contrast, params.textured_edge) ? kBlockTexturedEdge : kBlockTextured;
  }
  if (Above(block.contrast, params.weak_edge)) return kBlockWeakEdge;
  return kBlockFlat;
}

// True for exactly the blocks that ClassifyBlock calls strong or textured edges, so the two must
// change together.
bool IsEdgeBlock(const BlockInfo& block, const Params& params) {
  return Above(block.contrast, params.edge) ||
         (Above(block.variation, params.variation) && Above(block.contrast, params.textured_edge));
}

bool IsAllUpper(const uint8_t* line, int64_t width, int level) {
  for (int64_t x = 0; x < width; ++x) {
    if (line[x] < level) return false;
  }
  return true;
}

// Only white lines at the bottom are cut off; one further up stays. Answers 0 when the whole band
// is white.
int64_t GetProcessHeight(const uint8_t* src, int64_t width, int64_t sync, int64_t height, int level) {
  for (int64_t y = height - 1; y >= 0; --y) {
    if (!IsAllUpper(src + y * sync, width, level)) return y + 1;
  }
  return 0;
}

// Smooths in place with weights 1, 2, 1 in both directions, 16 in total; border pixels and lines
// are repeated outwards. A single 160 surrounded by zeros becomes 40.
void FilterFunc(uint8_t* pixels, int64_t width, int64_t height, int64_t sync) {
  if (width <= 0 || height <= 0) return;
  const size_t w = static_cast<size_t>(width);
  std::vector<uint16_t> rows(3 * w);
  uint16_t* prev = rows.data();
  uint16_t* cur = prev + w;
  uint16_t* next = cur + w;
  auto horizontal = [&](uint16_t* h, const uint8_t* p) {
    if (width == 1) {
      h[0] = static_cast<uint16_t>(4 * p[0]);
      return;
    }
    h[0] = static_cast<uint16_t>(3 * p[0] + p[1]);
    for (int64_t x = 1; x < width - 1; ++x) h[x] = static_cast<uint16_t>(p[x - 1] + 2 * p[x] + p[x + 1]);
    h[width - 1] = static_cast<uint16_t>(p[width - 2] + 3 * p[width - 1]);
  };
  horizontal(cur, pixels);
  std::memcpy(prev, cur, w * sizeof(uint16_t));
  for (int64_t y = 0; y < height; ++y) {
    // Row y + 1 is taken before row y is overwritten.
    if (y + 1 < height) {
      horizontal(next, pixels + (y + 1) * sync);
    } else {
      std::memcpy(next, cur, w * sizeof(uint16_t));
    }
    uint8_t* out = pixels + y * sync;
    for (int64_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>((prev[x] + 2 * cur[x] + next[x]) >> 4);
    std::swap(prev, cur);
    std::swap(cur, next);
  }
}

// Pixel 4 + 4k is the centre of block k and takes its slice unmixed. Slices 90 and 120 give 90,
// 100, 110, 120 over four pixels; outside the first and last centres the outer slice is repeated.
void Hokan(uint8_t* row, int64_t width, const uint8_t* slices, int64_t n) {
  if (n <= 0) return;
  for (int64_t x = 0; x < std::min<int64_t>(4, width); ++x) row[x] = slices[0];
  for (int64_t k = 0; k + 1 < n; ++k) {
    for (int t = 0; t < 4; ++t) {
      const int64_t x = 4 + 4 * k + t;
      if (x < width) row[x] = static_cast<uint8_t>(((3 - t) * slices[k] + t * slices[k + 1]) / 3);
    }
  }
  for (int64_t x = 4 * n; x < width; ++x) row[x] = slices[n - 1];
}

void Binalise(uint8_t* dst, int64_t dst_bytes, const uint8_t* pixels, const uint8_t* prev,
              const uint8_t* next, int64_t width, int phase) {
  auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
  // All bits start dark and light pixels clear theirs, so the unused bits after the last pixel
  // stay set.
  std::memset(dst, 0xFF, static_cast<size_t>(dst_bytes));
  for (int64_t x = 0; x < width; ++x) {
    const int p = prev[x], n = next[x];
    int threshold = p;
    // The averages give next a share of about 1/4, 1/2 and 3/4: with 100 and 140 the thresholds
    // are 110, 120 and 130.
    switch (phase) {
      case 1: threshold = avg(p, avg(p, n)); break;
      case 2: threshold = avg(p, n); break;
      case 3: threshold = avg(n, avg(n, p)); break;
      default: break;
    }
    if (pixels[x] >= threshold) dst[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7)));
  }
}

void SimpleBin(uint8_t* dst, int64_t dst_sync, const uint8_t* src, int64_t src_sync, int64_t width,
               int64_t height) {
  for (int64_t y = 0; y < height; ++y) {
    CBFunc::SliceLinePlain(dst + y * dst_sync, src + y * src_sync, width, 129);
  }
}

void Binarise(uint8_t* dst, int64_t dst_sync, const uint8_t* src, int64_t src_sync, int64_t width,
              int64_t height, const Params& params) {
  // Without one whole 8 x 8 block there is nothing to class, so a fixed level serves the band.
  if (width < 8 || height < 8) {
    SimpleBin(dst, dst_sync, src, src_sync, width, height);
    return;
  }
  const int64_t bw = GridCount(width), bh = GridCount(height);

  // Block classes and raw mid-ranges, from the grid cells.
  BlockGrid edge(bw, bh), edge_slice(bw, bh);
  CellRowPair cells(width, bh, true);
  // Block row i joins cell rows i and i + 1, so the first is taken ahead and each pass adds one.
  cells.take(src, src_sync, 0);
  for (int64_t i = 0; i < bh; ++i) {
    cells.take(src + 4 * (i + 1) * src_sync, src_sync, i + 1);
    for (int64_t j = 0; j < bw; ++j) {
      const BlockInfo block = CombineCells(cells.upper(i), cells.lower(i), j, true);
      edge.at(i, j) = ClassifyBlock(block, params);
      edge_slice.at(i, j) = block.mid_range;
    }
  }
  IpEdgeCorrection(edge);

  // Smoothed band and its block mid-ranges.
  const size_t w = static_cast<size_t>(width);
  std::vector<uint8_t> ave_mix(w * static_cast<size_t>(height));
  // A copy, because FilterFunc overwrites its input and restore_cell needs the original pixels
  // again.
  for (int64_t y = 0; y < height; ++y) std::memcpy(&ave_mix[y * w], src + y * src_sync, w);
  FilterFunc(ave_mix.data(), width, height, width);
  BlockGrid ave_slice(bw, bh);
  for (int64_t i = 0; i < bh; ++i) {
    for (int64_t j = 0; j < bw; ++j) {
      ave_slice.at(i, j) = BlockMidRange(&ave_mix[4 * i * w + 4 * j], width);
    }
  }
  // Has to run before the mixture below, which replaces entries of ave_slice.
  ComplementEdge::CompEdgeInfo(edge, edge_slice, ave_slice);

  // Mixture: each class's threshold and pixel source.
  auto restore_cell = [&](int64_t i, int64_t j) {
    for (int r = 0; r < 4; ++r) {
      std::memcpy(&ave_mix[(4 * i + r) * w + 4 * j], src + (4 * i + r) * src_sync + 4 * j, 4);
    }
  };
  for (int64_t i = 0; i < bh; ++i) {
    for (int64_t j = 0; j < bw; ++j) {
      // Flat blocks compare original pixels with a fixed level, textured ones smoothed pixels with
      // another. Edge classes use the raw mid-range with original pixels, except
      // kBlockTexturedEdge, which falls to the default and keeps the smoothed mid-range and
      // pixels.
      switch (edge.at(i, j)) {
        case kBlockFlat:
          ave_slice.at(i, j) = static_cast<uint8_t>(params.flat_level);
          restore_cell(i, j);
          break;
        case kBlockTextured:
          ave_slice.at(i, j) = static_cast<uint8_t>(params.texture_level);
          break;
        case kBlockWeakEdge:
        case kBlockFlatByEdge:
        case kBlockStrongEdge:
          ave_slice.at(i, j) = edge_slice.at(i, j);
          restore_cell(i, j);
          break;
        default:
          break;
      }
    }
  }

  // Lines: thresholds interpolated across and down the block rows.
  std::vector<uint8_t> rows(2 * w);
  uint8_t* prev = rows.data();
  uint8_t* next = prev + w;
  auto threshold_row = [&](uint8_t* row, int64_t k) {
    Hokan(row, width, &ave_slice.at(std::min(k, bh - 1), 0), bw);
  };
  const int64_t dst_bytes = dst_sync;
  threshold_row(prev, 0);
  for (int64_t y = 0; y < std::min<int64_t>(4, height); ++y) {
    Binalise(dst + y * dst_sync, dst_bytes, &ave_mix[y * w], prev, prev, width, 0);
  }
  threshold_row(next, 1);
  for (int64_t y = 4; y < height; ++y) {
    const int64_t group = (y - 4) / 4;
    if (y > 4 && (y - 4) % 4 == 0) {
      std::swap(prev, next);
      threshold_row(next, group + 1);
    }
    Binalise(dst + y * dst_sync, dst_bytes, &ave_mix[y * w], prev, next, width, static_cast<int>(y % 4));
  }
}

}  // namespace AdaptRegionBin

bool CBFuncAdaptRegion::Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info) {
  m_bGraySource = src->lBps == 8 && src->lSpp == 1;
  return CBFunc::Start(dst, src, info);
}

void CBFuncAdaptRegion::Rect() {
  // Failures are reported in the last result code; the call still answers 0.
  try {
    const AdaptRegionBin::Params params = AdaptRegionBin::ParamsFromLevels(m_dwSlice, m_dwSecondLevel);
    if (!m_bGraySource) {
      StoreLastError(static_cast<int32_t>(ZELIP_E_OUT_OF_MEMORY));
      return;
    }
    const int64_t band = m_lLinesLeft;
    const int64_t lines = AdaptRegionBin::GetProcessHeight(m_pSrc, m_lWidth, m_lSrcSync, band,
                                                           AdaptRegionBin::kWhiteLevel);
    // Clears the whole band first, since Binarise writes just the first lines; 0 bits are light.
    if (lines < band) std::memset(m_pDst, 0, static_cast<size_t>(band * m_lDstSync));
    if (lines > 0) {
      AdaptRegionBin::Binarise(m_pDst, m_lDstSync, m_pSrc, m_lSrcSync, m_lWidth, lines, params);
    }
  } catch (...) {
    StoreLastError(static_cast<int32_t>(ZELIP_E_OUT_OF_MEMORY));
  }
}

// Answers null instead of throwing when there is no memory.
CBFunc* CreateBFuncAdaptRegion() { return new (std::nothrow) CBFuncAdaptRegion(); }
