// A 1-bit page for the recogniser tests, drawn pixel by pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tqd/recognise/recog_types.h"

struct TestPage {
  int width;
  int height;
  int stride;
  std::vector<unsigned char> bits;

  TestPage(int w, int h) : width(w), height(h), stride((w + 7) / 8), bits(stride * h, 0) {}

  void set(int x, int y) { bits[y * stride + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8)); }
  bool ink(int x, int y) const { return bits[y * stride + x / 8] & (0x80 >> (x % 8)); }

  void fill(int x, int y, int w, int h) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) set(i, j);
  }

  OCR_ImageInfo image() { return {bits.data(), stride, width, height, 300}; }

  // The page turned 90 degrees clockwise, quarter_turns times.
  TestPage turned_clockwise(int quarter_turns) const {
    TestPage page = *this;
    for (int t = 0; t < quarter_turns % 4; ++t) {
      TestPage next(page.height, page.width);
      for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
          if (page.ink(x, y)) next.set(page.height - 1 - y, x);
      page = next;
    }
    return page;
  }
};

// A glyph of the generated sample set: rows of (w + 7) / 8 bytes in hex.
struct GlyphSample {
  uint16_t code;
  int w;
  int h;
  const char* hex;
};

inline TestPage page_of(const GlyphSample& glyph) {
  TestPage page(glyph.w, glyph.h);
  const std::string hex = glyph.hex;
  for (size_t i = 0; i + 1 < hex.size() && i / 2 < page.bits.size(); i += 2)
    page.bits[i / 2] = static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return page;
}
