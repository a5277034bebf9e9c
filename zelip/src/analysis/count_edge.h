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
// Its two forms with identical counts: byte by byte, and 64 pixels a step
// with the processor's popcount instruction where it has one (the
// library's bit count otherwise). CountTransitions runs the second.
EdgeCounts CountTransitionsPlain(const uint8_t* bits, int64_t stride, int64_t width, int64_t height,
                                 int64_t left, int64_t top, int64_t right, int64_t bottom);
EdgeCounts CountTransitionsWords(const uint8_t* bits, int64_t stride, int64_t width, int64_t height,
                                 int64_t left, int64_t top, int64_t right, int64_t bottom);

struct tagZELIMAGEINFO;
struct tagCOUNT_EDGE_INFO;
// The two forms of a colour page's counts with identical results: each
// plane extracted whole and binarised through the record's mode, and (mode
// 10 only, pages of at least 8 x 8) all planes in one pass by grid cells.
// The record's rectangle is already limited to the page; both throw the
// failing step's code.
EdgeCounts CountColourByPlanes(const tagZELIMAGEINFO& page, const tagCOUNT_EDGE_INFO& rec);
EdgeCounts CountColourEdgeCells(const tagZELIMAGEINFO& page, const tagCOUNT_EDGE_INFO& rec);
