// Edge count: black-and-white transitions inside a rectangle of a page,
// between horizontal and between vertical neighbours. Gray and colour pages
// are binarised first. No state between calls.
#pragma once

#include <cstdint>

struct EdgeCounts {
  uint32_t horizontal = 0;
  uint32_t vertical = 0;
};

// Transitions of a 1-bit image (1 black) inside [left, right) x [top, bottom),
// already limited to the image: pixel x against x + 1 (the last pixel
// against itself or a set padding bit after it) and line y against y + 1
// (the last line against nothing).
EdgeCounts CountTransitions(const uint8_t* bits, int64_t stride, int64_t width, int64_t height,
                            int64_t left, int64_t top, int64_t right, int64_t bottom);
