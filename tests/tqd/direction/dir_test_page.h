// A page of Japanese sample glyphs set in horizontal lines, for the tests
// of the direction paths.
#pragma once

#include <algorithm>
#include <vector>

#include "support/recog_test_page.h"

namespace {

#include "support/recog_glyph_samples.inc"

// Kanji and kana of the sample set in horizontal lines.
inline TestPage japanese_page(int* text_w, int* text_h) {
  std::vector<const GlyphSample*> glyphs;
  for (const GlyphSample& g : kJapaneseGlyphs)
    if (g.code >= 0x2421 && g.w >= 12 && g.h >= 12) glyphs.push_back(&g);
  TestPage page(1000, 400);
  const int left = 40, top = 40, right = 960, pitch = 44;
  int x = left, y = top, used_right = left;
  for (int round = 0; round < 2; ++round) {
    for (const GlyphSample* g : glyphs) {
      if (x + 32 > right) {
        x = left;
        y += pitch;
      }
      if (y + 32 > 360) break;
      const TestPage glyph = page_of(*g);
      const int ox = x + (32 - g->w) / 2, oy = y + (32 - g->h) / 2;
      for (int j = 0; j < g->h; ++j)
        for (int i = 0; i < g->w; ++i)
          if (glyph.ink(i, j)) page.set(ox + i, oy + j);
      x += 34;
      used_right = std::max(used_right, x);
    }
  }
  *text_w = used_right - left + 20;
  *text_h = y + 32 - top + 20;
  return page;
}

}  // namespace
