// A grid with one byte per 8 x 8 block of the adaptive-region methods:
// block codes, block thresholds or 0/1 flags. Used by one call on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct BlockGrid {
  BlockGrid() = default;
  BlockGrid(int64_t columns, int64_t rows, uint8_t fill = 0)
      : cols(columns), rows(rows), cells(static_cast<size_t>(columns * rows), fill) {}

  uint8_t& at(int64_t row, int64_t col) { return cells[static_cast<size_t>(row * cols + col)]; }
  uint8_t at(int64_t row, int64_t col) const { return cells[static_cast<size_t>(row * cols + col)]; }

  int64_t cols = 0;
  int64_t rows = 0;
  std::vector<uint8_t> cells;
};

// Block codes.
constexpr uint8_t kBlockFlat = 0;
constexpr uint8_t kBlockWeakEdge = 7;
constexpr uint8_t kBlockFlatByEdge = 9;       // flat, threshold from a neighbouring edge
constexpr uint8_t kBlockTexturedByEdge = 11;  // textured, threshold from a neighbour
constexpr uint8_t kBlockTexturedEdge = 12;
constexpr uint8_t kBlockTextured = 14;
constexpr uint8_t kBlockStrongEdge = 15;
