// Synthetic scanned pages with a known ink mask: lines of block letters
// (strokes 3 pixels wide) on a background that drifts across the page,
// with scanner noise.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/image_fixture.h"

struct TextLook {
  int noise = 6;         // scanner noise, +- levels
  int background = 175;  // mean paper level
  int drift = 50;        // paper level swing across the page
  int64_t first_line_top = 30;
};

struct TextPage {
  // text_lines 0 gives a blank page (background and noise only).
  TextPage(int64_t w, int64_t h, int text_lines, uint32_t seed = 1, TextLook look = TextLook())
      : width(w), height(h), gray(w, h, 8, 1), mask(static_cast<size_t>(w * h), 0) {
    const int noise = look.noise;
    uint32_t state = seed * 2654435761u + 7;
    auto next = [&state] {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      return state;
    };
    const int64_t glyph_w = 14, glyph_h = 20, pitch_x = 20, pitch_y = 40, stroke = 3;
    for (int line = 0; line < text_lines; ++line) {
      const int64_t top = look.first_line_top + line * pitch_y;
      if (top + glyph_h >= h) break;
      for (int64_t left = 30; left + glyph_w < w - 30; left += pitch_x) {
        uint32_t strokes = next() % 63 + 1;  // left, middle, right; top, centre, bottom
        for (int k = 0; k < 6; ++k) {
          if (!(strokes & (1u << k))) continue;
          int64_t x0, y0, x1, y1;
          if (k < 3) {
            x0 = left + k * (glyph_w - stroke) / 2;
            x1 = x0 + stroke;
            y0 = top;
            y1 = top + glyph_h;
          } else {
            y0 = top + (k - 3) * (glyph_h - stroke) / 2;
            y1 = y0 + stroke;
            x0 = left;
            x1 = left + glyph_w;
          }
          for (int64_t y = y0; y < y1; ++y) {
            for (int64_t x = x0; x < x1; ++x) mask[static_cast<size_t>(y * w + x)] = 1;
          }
        }
      }
    }
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        // By default the paper drifts from about 110 to 240; ink is about 40.
        const double drift = look.background + look.drift * std::sin(x * 6.2832 / w) + 15 * std::cos(y * 0.01);
        const int base = ink(x, y) ? 40 : static_cast<int>(drift);
        const int jitter = noise > 0 ? static_cast<int>(next() % (2 * noise + 1)) - noise : 0;
        const int v = base + jitter;
        gray.row(y)[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }

  bool ink(int64_t x, int64_t y) const { return mask[static_cast<size_t>(y * width + x)] != 0; }

  int64_t width, height;
  TestImage gray;
  std::vector<uint8_t> mask;
};
