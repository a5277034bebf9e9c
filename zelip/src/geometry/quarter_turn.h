// Quarter turns of whole pages into a separate destination.
#pragma once

#include <cstdint>

// 1-bit transpose: destination row c holds source column c (or column
// W - 1 - c with reverse_columns), bit r of it source row r (or H - 1 - r
// with reverse_rows). Bits after H in the last byte of a row are 0.
void TransposeImage_Binary(uint8_t* dst, int64_t dst_sync, const uint8_t* src, int64_t src_sync,
                           int64_t width, int64_t height, bool reverse_rows, bool reverse_columns);

// One 1-bit row of `width` pixels in reverse order, starting at the first
// bit; the bits after the width in its last byte become 0.
void ReverseRow_Binary(uint8_t* dst, const uint8_t* src, int64_t width);

// Pixel turns of 1- or 3-byte pixels: `turns` clockwise quarter turns of a
// width x height source.
void RotatePixels(uint8_t* dst, int64_t dst_sync, const uint8_t* src, int64_t src_sync,
                  int64_t width, int64_t height, int bytes_per_pixel, int turns);
