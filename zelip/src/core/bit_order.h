// Bit helpers of 1-bit lines: the leftmost pixel is the most significant bit.
#pragma once

#include <cstdint>

// The k highest bits of a byte set (k = 0..8).
constexpr uint8_t HighBitsMask(int k) {
  return static_cast<uint8_t>(k >= 8 ? 0xFF : (0xFF00u >> k) & 0xFF);
}

namespace bit_order_detail {
struct ReverseTable {
  uint8_t value[256];
  constexpr ReverseTable() : value() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
      value[i] = static_cast<uint8_t>(r);
    }
  }
};
inline constexpr ReverseTable kReverse{};
}  // namespace bit_order_detail

// A byte with its bit order reversed.
inline uint8_t ReverseBits(uint8_t b) { return bit_order_detail::kReverse.value[b]; }
