// Moire reduction: a short symmetric FIR mask applied horizontally and
// vertically while the page is decimated by spread-count tables.
#pragma once

#include <cstdint>
#include <vector>

namespace MOIRE {

struct Mask {
  std::vector<int16_t> taps;
  int64_t gain = 0;
};

// Row of the built-in masks for a (scan, target) resolution pair, or -1.
int getIndex(int64_t scan_dpi, int64_t target_dpi);
Mask BuiltInMask(int index);

// g x sum(t[k] x x[k]) / 0x4000, truncating, clamped to 0..255; `samples`
// points at the first of the taps' samples, `step` bytes apart.
uint8_t MaskValue(const Mask& mask, const uint8_t* samples, int64_t step);

// The moire file's spread-count table (16-bit entries): empty when the
// source count is not positive.
std::vector<int16_t> MakeSpreadCountTable(int64_t dst_count, int64_t src_count);

}  // namespace MOIRE
