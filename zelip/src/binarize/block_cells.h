// Block statistics of the adaptive-region methods from their grid cells.
// The 8 x 8 blocks step by 4 pixels, so block (i, j) is made of the four
// 4 x 4 cells (i, j), (i, j + 1), (i + 1, j) and (i + 1, j + 1). Each cell's
// sum, inner differences, differences across its right and lower borders
// and extremes are taken once, and a block's contrast, variation and
// mid-range are combined from its four cells: the same values as
// AdaptRegionBin::GetBlockInfo, with a quarter of the pixel work.
#pragma once

#include <cstdint>
#include <vector>

#include "zelip/src/binarize/adapt_region.h"

namespace AdaptRegionBin {

// One row of cells (4 lines), columns 0 .. count - 1.
struct CellRow {
  std::vector<int32_t> sum;    // the 16 pixels
  std::vector<int32_t> inner;  // the 12 horizontal and 12 vertical differences inside the cell
  std::vector<int32_t> right;  // the 4 differences to the cell on the right
  std::vector<int32_t> down;   // the 4 differences to the cell below
  std::vector<int32_t> lo, hi;
  void resize(int64_t count);
};

// The cells of the 4 lines from `p` (count columns, lines of `width` >=
// 4 x count pixels). `right` is taken for columns 0 .. count - 2, `down`
// only with `with_down` (line 4 must exist), extremes only with
// `with_extremes`. The plain form, the SSSE3 form and the AVX2 form (each
// used when the processor has it) give identical rows.
struct CellRowArgs {
  const uint8_t* p;
  int64_t sync;
  int64_t width;
  int64_t count;
  bool with_down;
  bool with_extremes;
};
void CellRowPlain(CellRow& row, const CellRowArgs& a);
void CellRowVector(CellRow& row, const CellRowArgs& a);
void CellRowAvx2(CellRow& row, const CellRowArgs& a);
void ComputeCellRow(CellRow& row, const CellRowArgs& a);

// The two cell rows block row i is made of, taken down a band one cell row
// at a time: take(0), then take(i + 1) before block row i is read.
class CellRowPair {
 public:
  // A band `width` pixels wide with `grid_rows` block rows.
  CellRowPair(int64_t width, int64_t grid_rows, bool with_extremes);
  // Cell row i from its lines at p (and the line after them, but for the
  // last cell row).
  void take(const uint8_t* p, int64_t sync, int64_t i);
  const CellRow& upper(int64_t block_row) const { return m_rows[block_row & 1]; }
  const CellRow& lower(int64_t block_row) const { return m_rows[(block_row + 1) & 1]; }
  int64_t columns() const { return m_columns; }

 private:
  CellRow m_rows[2];
  int64_t m_width, m_columns, m_grid_rows;
  bool m_with_extremes;
};

// Block (row, j) from cell rows `top` (row i) and `bottom` (row i + 1).
BlockInfo CombineCells(const CellRow& top, const CellRow& bottom, int64_t j, bool with_extremes);

// Mode 10's marks of one block row: nibble j of `marks` ((bw + 1) / 2
// bytes, high nibble first) is 0xF when block j, made of cells j and j + 1
// of `top` and `bottom`, is an edge block. Answers whether any is. The
// plain form and the SSSE3 form give identical marks.
bool EdgeMarksPlain(uint8_t* marks, const CellRow& top, const CellRow& bottom, int64_t bw, const Params& params);
bool EdgeMarksVector(uint8_t* marks, const CellRow& top, const CellRow& bottom, int64_t bw, const Params& params);
bool EdgeMarks(uint8_t* marks, const CellRow& top, const CellRow& bottom, int64_t bw, const Params& params);

// ORs the marks of block row i into the 4 destination lines of its cells.
void OrEdgeMarks(uint8_t* dst, int64_t dst_sync, int64_t block_row, const std::vector<uint8_t>& marks);

// Mode 10's marking from the cells: the same destination as the marking
// from GetBlockInfo.
void DetectEdgeCellsFromCells(uint8_t* dst, int64_t dst_sync, const uint8_t* src, int64_t src_sync, int64_t width,
                              int64_t height, const Params& params);

}  // namespace AdaptRegionBin
