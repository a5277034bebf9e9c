// Quarter turns of whole pages into a separate destination.
#pragma once

#include <cstdint>

#include "zelip/src/core/image_info.h"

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

// The held image turned a quarter clockwise (Rotate90R) or anticlockwise
// (Rotate90L) into a new image of the same depth that replaces it. The new
// height is the old width, for 8 and 24 bits rounded up to a multiple of 8
// (the extra lines 0). False, keeping the image, for other than 1, 8 or 24
// bits per pixel or without memory.
bool Rotate90R(CImageInfoPtr& image);
bool Rotate90L(CImageInfoPtr& image);
