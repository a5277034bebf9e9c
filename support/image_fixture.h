// Small images over owned buffers, described by tagZELIMAGEINFO.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "border/zelip/records/image_record.h"

// Each instance owns its pixels, and info points into them, so info is valid only while the object
// lives and pixels is not resized.
struct TestImage {
  std::vector<uint8_t> pixels;
  tagZELIMAGEINFO info{};

  // sync 0: the minimal row ((width x bits + 7) / 8, all planes in pixel order).
  TestImage(int64_t width, int64_t height, int64_t bps, int64_t spp, int64_t sync = 0,
            uint32_t order = 0, uint8_t fill = 0) {
    const int64_t line_bits = width * bps * (order == 1 ? 1 : spp);
    // The row is rounded up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes.
    if (sync == 0) sync = (line_bits + 7) / 8;
    // Order 1 gives each channel its own line of sync bytes within a row, so a 5 x 4 image of
    // three 8-bit channels takes 5 * 3 * 4 = 60 bytes.
    const int64_t planes = order == 1 ? spp : 1;
    pixels.assign(static_cast<size_t>(sync * planes * height), fill);
    info.cbSize = sizeof(tagZELIMAGEINFO);
    // An image without bytes still gets a non-null lpImage; tImageSize is then 0, and nothing may
    // be read through the pointer.
    info.lpImage = pixels.empty() ? reinterpret_cast<uint8_t*>(this) : pixels.data();
    info.lWidth = width;
    info.lHeight = height;
    info.lSync = sync;
    info.tImageSize = pixels.size();
    info.lBps = bps;
    info.lSpp = spp;
    info.dwRGBOrder = order;
    info.lXResolution = 300;
    info.lYResolution = 300;
  }
  TestImage(const TestImage&) = delete;
  TestImage& operator=(const TestImage&) = delete;

  // Points at the first channel's line; in order 1, channel k starts k * lSync bytes further on.
  uint8_t* row(int64_t y) { return pixels.data() + y * info.lSync * (info.dwRGBOrder == 1 ? info.lSpp : 1); }
  const uint8_t* row(int64_t y) const {
    return pixels.data() + y * info.lSync * (info.dwRGBOrder == 1 ? info.lSpp : 1);
  }
  void set_row(int64_t y, std::initializer_list<int> bytes) {
    int64_t i = 0;
    for (int b : bytes) row(y)[i++] = static_cast<uint8_t>(b);
  }
  bool bit(int64_t x, int64_t y) const { return (row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
  void set_bit(int64_t x, int64_t y, bool on) {
    // The leftmost pixel is the high bit: x = 10 selects byte 1 and mask 0x80 >> 2 = 0x20.
    uint8_t& b = row(y)[x >> 3];
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
    b = on ? (b | mask) : (b & static_cast<uint8_t>(~mask));
  }
};

// Deterministic pseudo-random bytes.
inline void FillPattern(std::vector<uint8_t>& bytes, uint32_t seed) {
  // The + 1 makes seed 0 start from 1, because the shifts and xors below would never leave 0.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 7);
  }
}
