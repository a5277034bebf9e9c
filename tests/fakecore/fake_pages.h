// Canned page content of the fake core, shared with the tests that check
// the bytes a frontend receives.
#pragma once

#include <cstddef>

namespace fakecore {

// Byte at (row, offset within the row) of page number `page` (0-based,
// counted over the whole batch, both sides included).
inline unsigned char page_byte(long page, long row, long offset) {
  return static_cast<unsigned char>((offset * 7 + row * 13 + page * 31) & 0xFF);
}

struct PageGeometry {
  long width, height, bytes_per_line, bits_per_sample, samples_per_pixel, dpi;
};

// Geometry for a resolution, a scan area in 1/1200 inch and a mode.
inline PageGeometry page_geometry(long dpi, long width_1200, long length_1200, long spp, long bps) {
  PageGeometry g;
  g.dpi = dpi;
  g.width = width_1200 * dpi / 1200;
  g.height = length_1200 * dpi / 1200;
  g.samples_per_pixel = spp;
  g.bits_per_sample = bps;
  g.bytes_per_line = bps == 1 ? (g.width + 7) / 8 : g.width * spp;
  return g;
}

}  // namespace fakecore
