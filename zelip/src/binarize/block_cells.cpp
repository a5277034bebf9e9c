/*
 * Reduces a gray band to statistics of 4 x 4 pixel cells and builds the figures of overlapping 8 x
 * 8 blocks from them. ComputeCellRow picks a kernel for one cell row, CellRowPair keeps two
 * finished rows in turn, and EdgeMarks combines them into one nibble per block.
 * DetectEdgeCellsFromCells drives that path down the band and ORs the marks into the destination.
 * The vector loops take whole groups of columns and leave the remainder to scalar code, so a
 * change to a formula has to be made in the scalar and vector forms alike, or results will depend
 * on the processor and on the width.
 */
#include "zelip/src/binarize/block_cells.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>

#include "zelip/src/core/cpu_features.h"

namespace AdaptRegionBin {

namespace {

int Diff(int a, int b) { return std::abs(a - b); }

// Columns [from, a.count) the plain way.
void CellColumnsPlain(CellRow& row, const CellRowArgs& a, int64_t from) {
  // Starts at 0 for a whole row, or at the column where a vector loop stopped. Entries are
  // assigned, not appended, so the row must already hold a.count of them.
  for (int64_t j = from; j < a.count; ++j) {
    const uint8_t* q = a.p + 4 * j;
    int32_t sum = 0, inner = 0, right = 0, down = 0;
    int lo = 255, hi = 0;
    for (int r = 0; r < 4; ++r) {
      const uint8_t* line = q + r * a.sync;
      for (int c = 0; c < 4; ++c) {
        sum += line[c];
        lo = std::min(lo, static_cast<int>(line[c]));
        hi = std::max(hi, static_cast<int>(line[c]));
        if (c < 3) inner += Diff(line[c + 1], line[c]);
        if (r < 3) inner += Diff(line[c + a.sync], line[c]);
      }
      // line[4] is the first pixel of the next cell. The last column skips it, since a line may
      // end at pixel 4 x count - 1, and its right is stored as 0.
      if (j + 1 < a.count) right += Diff(line[4], line[3]);
    }
    if (a.with_down) {
      for (int c = 0; c < 4; ++c) down += Diff(q[4 * a.sync + c], q[3 * a.sync + c]);
    }
    // down is written even without with_down, as 0, so a reused row keeps no stale differences. lo
    // and hi do keep their old values when extremes are not asked for.
    row.sum[j] = sum;
    row.inner[j] = inner;
    row.right[j] = right;
    row.down[j] = down;
    if (a.with_extremes) {
      row.lo[j] = lo;
      row.hi[j] = hi;
    }
  }
}

__attribute__((target("ssse3"))) inline __m128i AbsDiff(__m128i a, __m128i b) {
  // Saturating subtraction gives 0 in the direction that would go negative, so the OR of both
  // directions is |a - b|: for 10 and 13 it is 0 | 3 = 3.
  return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

// 8 pair sums (int16) folded into the sums of the 4 cells (int32).
__attribute__((target("ssse3"))) inline __m128i GroupSums(__m128i pair_sums) {
  return _mm_madd_epi16(pair_sums, _mm_set1_epi16(1));
}

// The lowest byte of each 32-bit lane after folding the lane's 4 bytes.
template <bool Max>
__attribute__((target("ssse3"))) inline __m128i FoldGroups(__m128i v) {
  // The shifts bring zeros in from the top, but these never reach the lowest byte. For the minimum
  // of 9, 4, 7, 6 (lowest first), the first step leaves 4, 4, 6, 0 and the second takes min(4, 6)
  // = 4 in the lowest byte; the mask drops the rest.
  __m128i f = Max ? _mm_max_epu8(v, _mm_srli_epi32(v, 8)) : _mm_min_epu8(v, _mm_srli_epi32(v, 8));
  f = Max ? _mm_max_epu8(f, _mm_srli_epi32(f, 16)) : _mm_min_epu8(f, _mm_srli_epi32(f, 16));
  return _mm_and_si128(f, _mm_set1_epi32(0xFF));
}

}  // namespace

void CellRow::resize(int64_t count) {
  const size_t n = static_cast<size_t>(count);
  sum.resize(n);
  inner.resize(n);
  right.resize(n);
  down.resize(n);
  lo.resize(n);
  hi.resize(n);
}

void CellRowPlain(CellRow& row, const CellRowArgs& a) { CellColumnsPlain(row, a, 0); }

__attribute__((target("ssse3"))) void CellRowVector(CellRow& row, const CellRowArgs& a) {
  const __m128i ones = _mm_set1_epi8(1);
  // Byte k of a shifted difference is |pixel k + 1 - pixel k|. In each group of four the first
  // three lie inside the cell and the fourth crosses into the next one, so these two weights split
  // one register into inner and right.
  const __m128i inner_w = _mm_setr_epi8(1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0);
  const __m128i border_w = _mm_setr_epi8(0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1);
  // The shifted load takes bytes 1 to 16 from q, so pixel 4j + 16 must exist. With width 32 and
  // count 8, j = 0 passes (16 < 32) but j = 4 does not (32 < 32), and columns 4 to 7 go the plain
  // way.
  int64_t j = 0;
  // Four cells a step; the step reads one pixel past them (the right border).
  for (; j + 4 <= a.count && 4 * j + 16 < a.width; j += 4) {
    const uint8_t* q = a.p + 4 * j;
    __m128i rows[5], shifted[4];
    for (int r = 0; r < 4; ++r) {
      rows[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + r * a.sync));
      shifted[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + r * a.sync + 1));
    }
    __m128i sum = _mm_setzero_si128(), inner = _mm_setzero_si128(), right = _mm_setzero_si128();
    for (int r = 0; r < 4; ++r) {
      // maddubs reads its first operand as unsigned and its second as signed bytes, so the pixels
      // must come first. Swapped, a pixel of 200 would count as -56.
      sum = _mm_add_epi16(sum, _mm_maddubs_epi16(rows[r], ones));
      const __m128i h = AbsDiff(shifted[r], rows[r]);
      inner = _mm_add_epi16(inner, _mm_maddubs_epi16(h, inner_w));
      right = _mm_add_epi16(right, _mm_maddubs_epi16(h, border_w));
      // 16-bit lanes are wide enough: a pair gathers at most 4 x 510 from horizontal and 3 x 510
      // from vertical differences, 3570 in all, before GroupSums widens it to 32 bits.
      if (r < 3) inner = _mm_add_epi16(inner, _mm_maddubs_epi16(AbsDiff(rows[r + 1], rows[r]), ones));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&row.sum[j]), GroupSums(sum));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&row.inner[j]), GroupSums(inner));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&row.right[j]), GroupSums(right));
    if (a.with_down) {
      rows[4] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4 * a.sync));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&row.down[j]),
                       GroupSums(_mm_maddubs_epi16(AbsDiff(rows[4], rows[3]), ones)));
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&row.down[j]), _mm_setzero_si128());
    }
    if (a.with_extremes) {
      const __m128i lo = _mm_min_epu8(_mm_min_epu8(rows[0], rows[1]), _mm_min_epu8(rows[2], rows[3]));
      const __m128i hi = _mm_max_epu8(_mm_max_epu8(rows[0], rows[1]), _mm_max_epu8(rows[2], rows[3]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&row.lo[j]), FoldGroups<false>(lo));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&row.hi[j]), FoldGroups<true>(hi));
    }
  }
  // The last column has no right border.
  if (j == a.count && j > 0) row.right[j - 1] = 0;
  // Does nothing when the loop reached a.count. Otherwise it finishes the remaining columns and
  // gives the last one its right of 0.
  CellColumnsPlain(row, a, j);
}

namespace {

__attribute__((target("avx2"))) inline __m256i AbsDiff256(__m256i a, __m256i b) {
  return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}

template <bool Max>
__attribute__((target("avx2"))) inline __m256i FoldGroups256(__m256i v) {
  __m256i f = Max ? _mm256_max_epu8(v, _mm256_srli_epi32(v, 8)) : _mm256_min_epu8(v, _mm256_srli_epi32(v, 8));
  f = Max ? _mm256_max_epu8(f, _mm256_srli_epi32(f, 16)) : _mm256_min_epu8(f, _mm256_srli_epi32(f, 16));
  return _mm256_and_si256(f, _mm256_set1_epi32(0xFF));
}

__attribute__((target("avx2"))) inline __m256i Load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline void Store8(std::vector<int32_t>& v, int64_t j, __m256i x) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(&v[static_cast<size_t>(j)]), x);
}

bool Avx2Available() {
  // The processor is asked on the first call only; later calls read the stored answer.
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

}  // namespace

__attribute__((target("avx2"))) void CellRowAvx2(CellRow& row, const CellRowArgs& a) {
  const __m256i ones = _mm256_set1_epi8(1), pair_ones = _mm256_set1_epi16(1);
  // In little-endian order 0x00010101 is the bytes 1, 1, 1, 0 and 0x01000000 is 0, 0, 0, 1, the
  // same weights as in CellRowVector.
  const __m256i inner_w = _mm256_set1_epi32(0x00010101), border_w = _mm256_set1_epi32(0x01000000);
  int64_t j = 0;
  // Eight cells a step (every operation stays inside its 4-byte group, so
  // the two 128-bit halves need no exchange); one pixel past them is read.
  for (; j + 8 <= a.count && 4 * j + 32 < a.width; j += 8) {
    const uint8_t* q = a.p + 4 * j;
    __m256i rows[5];
    for (int r = 0; r < 4; ++r) rows[r] = Load32(q + r * a.sync);
    __m256i sum = _mm256_setzero_si256(), inner = _mm256_setzero_si256(), right = _mm256_setzero_si256();
    for (int r = 0; r < 4; ++r) {
      sum = _mm256_add_epi16(sum, _mm256_maddubs_epi16(rows[r], ones));
      const __m256i h = AbsDiff256(Load32(q + r * a.sync + 1), rows[r]);
      inner = _mm256_add_epi16(inner, _mm256_maddubs_epi16(h, inner_w));
      right = _mm256_add_epi16(right, _mm256_maddubs_epi16(h, border_w));
      if (r < 3) inner = _mm256_add_epi16(inner, _mm256_maddubs_epi16(AbsDiff256(rows[r + 1], rows[r]), ones));
    }
    Store8(row.sum, j, _mm256_madd_epi16(sum, pair_ones));
    Store8(row.inner, j, _mm256_madd_epi16(inner, pair_ones));
    Store8(row.right, j, _mm256_madd_epi16(right, pair_ones));
    if (a.with_down) {
      rows[4] = Load32(q + 4 * a.sync);
      Store8(row.down, j, _mm256_madd_epi16(_mm256_maddubs_epi16(AbsDiff256(rows[4], rows[3]), ones), pair_ones));
    } else {
      Store8(row.down, j, _mm256_setzero_si256());
    }
    if (a.with_extremes) {
      const __m256i lo = _mm256_min_epu8(_mm256_min_epu8(rows[0], rows[1]), _mm256_min_epu8(rows[2], rows[3]));
      const __m256i hi = _mm256_max_epu8(_mm256_max_epu8(rows[0], rows[1]), _mm256_max_epu8(rows[2], rows[3]));
      Store8(row.lo, j, FoldGroups256<false>(lo));
      Store8(row.hi, j, FoldGroups256<true>(hi));
    }
  }
  // With count 8 and width 33 the loop covers all columns and right[7] holds differences to pixel
  // 32, which is no cell of this row. The reset brings it back to the 0 that the plain form
  // stores.
  if (j == a.count && j > 0) row.right[j - 1] = 0;
  CellColumnsPlain(row, a, j);
}

void ComputeCellRow(CellRow& row, const CellRowArgs& a) {
  // The AVX2 form needs a processor check of its own, because UseVectorKernels alone leads to the
  // SSSE3 form. The row is not resized on any path.
  if (UseVectorKernels() && Avx2Available()) {
    CellRowAvx2(row, a);
  } else if (UseVectorKernels()) {
    CellRowVector(row, a);
  } else {
    CellRowPlain(row, a);
  }
}

// Block j uses cells j and j + 1, so there is one cell column more than blocks. Both rows get
// their size here and are reused for the whole band.
CellRowPair::CellRowPair(int64_t width, int64_t grid_rows, bool with_extremes)
    : m_width(width), m_columns(GridCount(width) + 1), m_grid_rows(grid_rows), m_with_extremes(with_extremes) {
  for (CellRow& row : m_rows) row.resize(m_columns);
}

void CellRowPair::take(const uint8_t* p, int64_t sync, int64_t i) {
  // The low bit of i picks the slot, so taking cell row i + 1 overwrites row i - 1 and keeps row
  // i. With 2 block rows the cell rows are 0, 1 and 2; row 2 is taken without down, which
  // CombineCells never reads from its bottom row.
  ComputeCellRow(m_rows[i & 1], {p, sync, m_width, m_columns, i < m_grid_rows, m_with_extremes});
}

BlockInfo CombineCells(const CellRow& top, const CellRow& bottom, int64_t j, bool with_extremes) {
  const int64_t upper = top.sum[j] + top.sum[j + 1], lower = bottom.sum[j] + bottom.sum[j + 1];
  const int64_t left = top.sum[j] + bottom.sum[j], right = top.sum[j + 1] + bottom.sum[j + 1];
  BlockInfo info{};
  // With cell sums 1600 and 800 in both rows, upper and lower are 2400 each, left is 3200 and
  // right is 1600, so contrast is 0 + 1600.
  info.contrast = static_cast<uint32_t>(std::llabs(upper - lower) + std::llabs(right - left));
  // An 8 x 8 block has 2 x 7 x 8 = 112 neighbour differences: 4 x 24 inside the cells, 8 across
  // the middle column border and 8 across the middle row border. top.right[j + 1] and the bottom
  // row's down cross the block's outer edge and must stay out.
  info.variation = static_cast<uint32_t>(top.inner[j] + top.inner[j + 1] + bottom.inner[j] + bottom.inner[j + 1] +
                                         top.right[j] + bottom.right[j] + top.down[j] + top.down[j + 1]);
  if (with_extremes) {
    const int lo = std::min(std::min(top.lo[j], top.lo[j + 1]), std::min(bottom.lo[j], bottom.lo[j + 1]));
    const int hi = std::max(std::max(top.hi[j], top.hi[j + 1]), std::max(bottom.hi[j], bottom.hi[j + 1]));
    // Without extremes this stays 0 from the initialisation, and the cells' lo and hi are not
    // read, as they may not have been filled.
    info.mid_range = static_cast<uint8_t>((hi + lo) >> 1);
  }
  return info;
}

bool EdgeMarksPlain(uint8_t* marks, const CellRow& top, const CellRow& bottom, int64_t bw, const Params& params) {
  std::fill(marks, marks + (bw + 1) / 2, 0);
  bool any = false;
  for (int64_t j = 0; j < bw; ++j) {
    if (!IsEdgeBlock(CombineCells(top, bottom, j, false), params)) continue;
    // Even blocks take the high nibble. With bw = 5 there are three bytes; block 4 can set the
    // high nibble of byte 2, whose low nibble stays 0.
    marks[j / 2] |= (j & 1) ? 0x0F : 0xF0;
    any = true;
  }
  return any;
}

namespace {

// 8 x threshold as the strict unsigned test reads it, for signed 32-bit
// lanes: block values stay far below 2^31, so a limit at or above it is
// never exceeded.
int32_t LaneLimit(int32_t threshold) {
  // The product is formed in 64 bits so that it cannot overflow as a signed value. A threshold of
  // 20 gives 160; -1 gives 0xFFFFFFF8 as unsigned, which becomes 0x7FFFFFFF, a limit no block
  // exceeds.
  const uint32_t limit = static_cast<uint32_t>(static_cast<int64_t>(threshold) * 8);
  return limit > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(limit);
}

__attribute__((target("ssse3"))) inline __m128i Load4(const std::vector<int32_t>& v, int64_t j) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&v[static_cast<size_t>(j)]));
}

}  // namespace

__attribute__((target("ssse3"))) bool EdgeMarksVector(uint8_t* marks, const CellRow& top, const CellRow& bottom,
                                                       int64_t bw, const Params& params) {
  std::fill(marks, marks + (bw + 1) / 2, 0);
  const __m128i edge = _mm_set1_epi32(LaneLimit(params.edge)), textured = _mm_set1_epi32(LaneLimit(params.textured_edge)),
                variation_limit = _mm_set1_epi32(LaneLimit(params.variation));
  bool any = false;
  int64_t j = 0;
  // Four blocks a step; block j + 3 reads cell j + 4, the last one (bw).
  for (; j + 4 <= bw; j += 4) {
    const __m128i ts = Load4(top.sum, j), ts1 = Load4(top.sum, j + 1), bs = Load4(bottom.sum, j),
                  bs1 = Load4(bottom.sum, j + 1);
    const __m128i upper = _mm_add_epi32(ts, ts1), lower = _mm_add_epi32(bs, bs1), left = _mm_add_epi32(ts, bs),
                  right = _mm_add_epi32(ts1, bs1);
    const __m128i contrast =
        _mm_add_epi32(_mm_abs_epi32(_mm_sub_epi32(upper, lower)), _mm_abs_epi32(_mm_sub_epi32(right, left)));
    __m128i variation = _mm_add_epi32(_mm_add_epi32(Load4(top.inner, j), Load4(top.inner, j + 1)),
                                      _mm_add_epi32(Load4(bottom.inner, j), Load4(bottom.inner, j + 1)));
    variation = _mm_add_epi32(variation, _mm_add_epi32(Load4(top.right, j), Load4(bottom.right, j)));
    variation = _mm_add_epi32(variation, _mm_add_epi32(Load4(top.down, j), Load4(top.down, j + 1)));
    // Contrast above edge is enough by itself; contrast above textured counts only together with
    // variation above its limit. The comparisons are strict, so a value equal to its limit does
    // not pass.
    const __m128i is_edge =
        _mm_or_si128(_mm_cmpgt_epi32(contrast, edge),
                     _mm_and_si128(_mm_cmpgt_epi32(variation, variation_limit), _mm_cmpgt_epi32(contrast, textured)));
    // Bit k stands for block j + k. At j = 4, bits 0b0110 mean blocks 5 and 6, giving marks[2] =
    // 0x0F and marks[3] = 0xF0. Plain assignment is enough below, since both bytes belong to this
    // group alone.
    const int bits = _mm_movemask_ps(_mm_castsi128_ps(is_edge));
    // The bytes were cleared at the start, so a group without edges needs no store.
    if (bits == 0) continue;
    any = true;
    // j is a multiple of 4: blocks j .. j + 3 fill marks j / 2 and j / 2 + 1.
    marks[j / 2] = static_cast<uint8_t>(((bits & 1) ? 0xF0 : 0) | ((bits & 2) ? 0x0F : 0));
    marks[j / 2 + 1] = static_cast<uint8_t>(((bits & 4) ? 0xF0 : 0) | ((bits & 8) ? 0x0F : 0));
  }
  // At most three blocks remain. They share no byte with the groups above, because j is even here.
  for (; j < bw; ++j) {
    if (!IsEdgeBlock(CombineCells(top, bottom, j, false), params)) continue;
    marks[j / 2] |= (j & 1) ? 0x0F : 0xF0;
    any = true;
  }
  return any;
}

bool EdgeMarks(uint8_t* marks, const CellRow& top, const CellRow& bottom, int64_t bw, const Params& params) {
  return UseVectorKernels() ? EdgeMarksVector(marks, top, bottom, bw, params)
                            : EdgeMarksPlain(marks, top, bottom, bw, params);
}

void OrEdgeMarks(uint8_t* dst, int64_t dst_sync, int64_t block_row, const std::vector<uint8_t>& marks) {
  for (int r = 0; r < 4; ++r) {
    uint8_t* line = dst + (4 * block_row + r) * dst_sync;
    // OR keeps whatever is already set in the destination, so each of the four lines must hold
    // valid data and be at least marks.size() bytes long.
    for (size_t k = 0; k < marks.size(); ++k) line[k] |= marks[k];
  }
}

void DetectEdgeCellsFromCells(uint8_t* dst, int64_t dst_sync, const uint8_t* src, int64_t src_sync, int64_t width,
                              int64_t height, const Params& params) {
  const int64_t bw = GridCount(width), bh = GridCount(height);
  if (bw <= 0 || bh <= 0) return;
  CellRowPair cells(width, bh, false);
  cells.take(src, src_sync, 0);
  std::vector<uint8_t> marks(static_cast<size_t>((bw + 1) / 2));
  for (int64_t i = 0; i < bh; ++i) {
    // Block row i needs cell row i + 1 first. The last turn takes cell row bh, so the source must
    // hold 4 x (bh + 1) lines.
    cells.take(src + 4 * (i + 1) * src_sync, src_sync, i + 1);
    if (EdgeMarks(marks.data(), cells.upper(i), cells.lower(i), bw, params)) OrEdgeMarks(dst, dst_sync, i, marks);
  }
}

}  // namespace AdaptRegionBin
