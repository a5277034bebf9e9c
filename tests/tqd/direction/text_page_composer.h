// Printed-looking text pages at 300 dpi set from the generated glyph
// samples: a title line and a paragraph of lines of 20 to 40 characters,
// with margins, on a page whose sides are multiples of 32 pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/tqd/recognise/recog_test_page.h"

namespace text_page {

#include "tests/tqd/recognise/recog_glyph_samples.inc"

enum class Script { japanese, english };

// Small deterministic generator, so every run sets the same text.
struct Lcg {
  uint32_t state;
  uint32_t next(uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  }
};

inline void stamp(TestPage& page, const GlyphSample& g, int left, int top) {
  const TestPage glyph = page_of(g);
  for (int j = 0; j < g.h; ++j)
    for (int i = 0; i < g.w; ++i)
      if (glyph.ink(i, j) && left + i >= 0 && left + i < page.width && top + j >= 0 && top + j < page.height)
        page.set(left + i, top + j);
}

inline const GlyphSample* find_glyph(const GlyphSample* begin, const GlyphSample* end, uint16_t code) {
  for (const GlyphSample* g = begin; g != end; ++g)
    if (g->code == code) return g;
  return nullptr;
}

// Kana and kanji in 32-pixel cells, each glyph centred in its cell, a comma
// now and then at the cell's lower left; lines 48 pixels apart.
inline void set_japanese(TestPage& page, int left, int top, const std::vector<int>& line_lengths) {
  std::vector<const GlyphSample*> glyphs;
  for (const GlyphSample& g : kJapaneseGlyphs)
    if (g.code >= 0x2421 && g.w >= 12 && g.h >= 12) glyphs.push_back(&g);
  const GlyphSample* comma = find_glyph(std::begin(kJapaneseGlyphs), std::end(kJapaneseGlyphs), 0x2122);
  Lcg rng{7};
  const int cell = 32, line_pitch = 48;
  for (size_t line = 0; line < line_lengths.size(); ++line) {
    const int y = top + static_cast<int>(line) * line_pitch;
    for (int k = 0; k < line_lengths[line]; ++k) {
      const int x = left + k * cell;
      if (comma && k > 3 && rng.next(11) == 0) {
        stamp(page, *comma, x + 3, y + cell - 3 - comma->h);
        continue;
      }
      const GlyphSample& g = *glyphs[rng.next(static_cast<uint32_t>(glyphs.size()))];
      stamp(page, g, x + (cell - g.w) / 2, y + (cell - g.h) / 2);
    }
  }
}

// Letters and digits in words of 2 to 7, 3 pixels between letters and 12
// between words, bottoms on the baseline (the one descender hangs below);
// baselines 45 pixels apart.
inline void set_english(TestPage& page, int left, int top, const std::vector<int>& line_lengths) {
  std::vector<const GlyphSample*> letters;
  for (const GlyphSample& g : kEnglishGlyphs)
    if ((g.code >= 0x2330 && g.code <= 0x2339) || (g.code >= 0x2341 && g.code <= 0x235A) ||
        (g.code >= 0x2361 && g.code <= 0x237A))
      letters.push_back(&g);
  const GlyphSample* x_letter = find_glyph(std::begin(kEnglishGlyphs), std::end(kEnglishGlyphs), 0x236E);
  const int x_height = x_letter ? x_letter->h : 16;
  Lcg rng{11};
  const int line_pitch = 45;
  for (size_t line = 0; line < line_lengths.size(); ++line) {
    const int baseline = top + 24 + static_cast<int>(line) * line_pitch;
    int x = left, word_left = 0;
    for (int k = 0; k < line_lengths[line]; ++k) {
      if (word_left == 0) {
        if (k > 0) {
          x += 12;  // the space counts as a character
          word_left = 2 + static_cast<int>(rng.next(6));
          continue;
        }
        word_left = 2 + static_cast<int>(rng.next(6));
      }
      const GlyphSample& g = *letters[rng.next(static_cast<uint32_t>(letters.size()))];
      const bool descender = g.code == 0x2367 || g.code == 0x236A || g.code == 0x2370 ||
                             g.code == 0x2371 || g.code == 0x2379;
      const int top_row = descender ? baseline - x_height : baseline - g.h;
      stamp(page, g, x, top_row);
      x += g.w + 3;
      --word_left;
    }
  }
}

// Line lengths of a paragraph: n lines of 20 to 40 characters, the last one short.
inline std::vector<int> paragraph_lengths(int n, uint32_t seed) {
  Lcg rng{seed};
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(i + 1 == n ? 20 : 32 + static_cast<int>(rng.next(9)));
  return out;
}

// An upright page: a short title line, then a paragraph below it.
inline TestPage compose(Script script, int width, int height, int lines = 12) {
  TestPage page(width, height);
  const int left = 150, top = 180;
  if (script == Script::japanese) {
    set_japanese(page, left, top, {20});
    set_japanese(page, left, top + 96, paragraph_lengths(lines, 3));
  } else {
    set_english(page, left, top, {20});
    set_english(page, left, top + 90, paragraph_lengths(lines, 5));
  }
  return page;
}

}  // namespace text_page
