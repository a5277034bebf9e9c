// Host-side page building, written here from the page-building and JPEG
// split rules so that the emulator's streams are checked the way the
// driver consumes them.
#pragma once

#include <cstdint>
#include <vector>

#include "support/byte_fields.h"

namespace emu_test {

struct PageGeometry {
  int32_t mud = 1200;
  int32_t xres = 200, yres = 200;
  int32_t autosize_width = 0, autosize_length = 0;  // 1/mud inch, from the page information
  bool duplex = false;
  // width and height of the host's image (duplex: both sides stacked)
  uint16_t width() const { return static_cast<uint16_t>(int64_t{autosize_width} * xres / mud); }
  uint16_t height() const {
    const int64_t length = autosize_length + mud * 8500 / 24500 + (duplex ? 2 : 1) * 472;
    return static_cast<uint16_t>(length * yres / mud * (duplex ? 2 : 1));
  }
  int32_t offset_lines() const { return yres * 8500 / 24500; }
  int32_t margin_lines() const { return 472 * yres / mud; }
};

// SOI, the host's JFIF APP0, the stream without its first two bytes; the
// first frame header patched to the given size.
Bytes join_stream(const Bytes& device_stream, const PageGeometry& g);

// Splits a duplex stream whose restart intervals alternate front and back.
void split_duplex(const Bytes& joined, uint16_t side_height, Bytes& front, Bytes& back);

}  // namespace emu_test
