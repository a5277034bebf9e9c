// The gray value of the colour drop-out filters: 306/601/117 in 1/1024.
#pragma once

#include <cstdint>

inline uint8_t DropOutGray(int r, int g, int b) { return static_cast<uint8_t>((306 * r + 601 * g + 117 * b) >> 10); }

// The same of a packed colour (red in bits 0..7, green 8..15, blue 16..23).
inline uint8_t DropOutGray(uint32_t rgb) {
  return DropOutGray(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                     static_cast<int>((rgb >> 16) & 0xFF));
}
