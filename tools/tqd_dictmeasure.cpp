// Measures the Japanese recogniser (the one the driver core binds) on fonts
// the dictionary generator does not train on: kanji, kana, Latin letters and
// digits at 20 to 40 pixels, upright and in the three other quarter turns.
// Prints, per class and turn, the share read as the character itself in the
// orientation it stands in, the share read as itself or as a character drawn
// alike (a letter of the other case that differs only in size, such as o and
// O, a Greek or Cyrillic letter drawn as the Latin one, or I, l and the
// vertical line, one stroke in sans-serif faces; the recogniser
// normalises the size and cannot tell these apart), and the share whose
// nearest orientation is the one it stands in.
//
//   tqd_dictmeasure
//
// Fonts (held out): fonts-urw-base35, fonts-lato (Latin letters, digits);
// fonts-vlgothic, fonts-sawarabi-gothic, fonts-sawarabi-mincho,
// fonts-motoya-l-cedar (kanji, kana). Build and run through
// tools/tqd_dictmeasure.sh.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tools/tqd_jis.h"
#include "tqd/recognise/japanese/japanese_recogniser.h"

namespace {

const char* const kLatinFonts[] = {
    "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
    "/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf",
    "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf",
    "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Bold.otf",
    "/usr/share/fonts/opentype/urw-base35/C059-Roman.otf",
    "/usr/share/fonts/opentype/urw-base35/P052-Bold.otf",
    "/usr/share/fonts/opentype/urw-base35/URWBookman-Light.otf",
    "/usr/share/fonts/opentype/urw-base35/URWGothic-Book.otf",
    "/usr/share/fonts/truetype/lato/Lato-Regular.ttf",
    "/usr/share/fonts/truetype/lato/Lato-Bold.ttf",
};
const char* const kJapaneseFonts[] = {
    "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf",
    "/usr/share/fonts/truetype/sawarabi-gothic/sawarabi-gothic-medium.ttf",
    "/usr/share/fonts/truetype/sawarabi-mincho/sawarabi-mincho-medium.ttf",
    "/usr/share/fonts/truetype/motoya-l-cedar/MTLc3m.ttf",
};
const int kSizes[] = {20, 24, 28, 32, 36, 40};

struct Glyph {
  int w = 0, h = 0, stride = 0;
  std::vector<unsigned char> bits;
  bool ink(int x, int y) const { return bits[y * stride + x / 8] & (0x80 >> (x % 8)); }
  void set(int x, int y) { bits[y * stride + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8)); }
};

Glyph blank(int w, int h) {
  Glyph g;
  g.w = w;
  g.h = h;
  g.stride = (w + 7) / 8 + 8;  // room to stay inside the page
  g.bits.assign(static_cast<size_t>(g.stride * h), 0);
  return g;
}

Glyph render(FT_Face face, uint32_t cp, int px) {
  FT_Set_Pixel_Sizes(face, 0, px);
  if (!FT_Get_Char_Index(face, cp) || FT_Load_Char(face, cp, FT_LOAD_RENDER)) return {};
  const FT_Bitmap& bm = face->glyph->bitmap;
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
  for (int y = 0; y < static_cast<int>(bm.rows); ++y)
    for (int x = 0; x < static_cast<int>(bm.width); ++x)
      if (bm.buffer[y * bm.pitch + x] >= 128) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  if (x1 < 0) return {};
  Glyph g = blank(x1 - x0 + 1, y1 - y0 + 1);
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x)
      if (bm.buffer[(y + y0) * bm.pitch + x + x0] >= 128) g.set(x, y);
  return g;
}

// The glyph turned clockwise by one quarter turn.
Glyph turned(const Glyph& g) {
  Glyph t = blank(g.h, g.w);
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x)
      if (g.ink(x, y)) t.set(g.h - 1 - y, x);
  return t;
}


// Characters drawn alike, by Unicode code point (full-width forms count as
// their ASCII letters).
const char32_t* const kDrawnAlike[] = {
    U"AΑА", U"BΒВ", U"CcСс", U"EΕЕ", U"HΗН", U"IΙl|", U"KΚК", U"MΜМ", U"NΝ", U"OoΟοОо",
    U"PΡРpр", U"SsЅѕ", U"TΤТ", U"UuЦ", U"VvνѴ", U"WwШ", U"XxΧχХх", U"YΥУу", U"ZzΖ",
    U"aа", U"eе", U"3З"};

uint32_t folded(uint32_t cp) { return cp >= 0xFF01 && cp <= 0xFF5E ? cp - 0xFEE0 : cp; }

bool drawn_alike(uint32_t a, uint32_t b) {
  a = folded(a);
  b = folded(b);
  if (a == b) return true;
  for (const char32_t* group : kDrawnAlike) {
    bool has_a = false, has_b = false;
    for (const char32_t* p = group; *p; ++p) {
      has_a |= *p == a;
      has_b |= *p == b;
    }
    if (has_a && has_b) return true;
  }
  return false;
}

struct Tally {
  long samples[4] = {}, read[4] = {}, alike[4] = {}, oriented[4] = {};
};

void measure(const std::vector<uint16_t>& codes, const std::vector<FT_Face>& faces, iconv_t cd,
             bool ascii, tqd_orrec* tables, Tally& tally) {
  for (uint16_t code : codes) {
    uint32_t cp = unicode_of_jis(cd, code);
    if (ascii && cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;
    for (FT_Face face : faces)
      for (int px : kSizes) {
        Glyph g = render(face, cp, px);
        if (g.w == 0 || (g.w < 5 && g.h < 5)) continue;
        for (int k = 0; k < 4; ++k, g = turned(g)) {
          OCR_ImageInfo image{g.bits.data(), g.stride, g.w, g.h, 300};
          const ocr_segchar box{0, 0, static_cast<int16_t>(g.w), static_cast<int16_t>(g.h)};
          TQD_RecogData results[4];
          if (tqd_one_recog(&image, &box, 0, 7, results, tables) != 0) continue;
          int nearest = 0;
          for (int o = 1; o < 4; ++o)
            if (results[o].distance < results[nearest].distance) nearest = o;
          ++tally.samples[k];
          tally.read[k] += results[k].jiscode == code;
          tally.alike[k] += drawn_alike(unicode_of_jis(cd, static_cast<uint16_t>(results[k].jiscode)),
                                        unicode_of_jis(cd, code));
          tally.oriented[k] += nearest == k;
        }
      }
  }
}

void print(const char* name, const Tally& t) {
  std::printf("%-8s %6ld per turn\n", name, t.samples[0]);
  for (int k = 0; k < 4; ++k) {
    const double n = static_cast<double>(std::max(1L, t.samples[k]));
    std::printf("   %3d: read %5.1f%%  read or alike %5.1f%%  orientation first %5.1f%%\n", k * 90,
                100.0 * t.read[k] / n, 100.0 * t.alike[k] / n, 100.0 * t.oriented[k] / n);
  }
}

}  // namespace

int main() {
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return 1;
  auto open = [&](const char* file) {
    FT_Face f = nullptr;
    if (FT_New_Face(lib, file, 0, &f)) {
      std::fprintf(stderr, "cannot open %s\n", file);
      std::exit(1);
    }
    return f;
  };
  std::vector<FT_Face> latin, japanese;
  for (const char* f : kLatinFonts) latin.push_back(open(f));
  for (const char* f : kJapaneseFonts) japanese.push_back(open(f));
  iconv_t cd = iconv_open("UTF-32LE", "EUC-JP");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 1;

  std::vector<uint16_t> kanji1, kanji2, kana, letters, digits;
  for (uint32_t i = 1; i <= ocr_dic_num_base(); ++i) {
    const uint16_t c = static_cast<uint16_t>(ocr_dic_code_base(static_cast<int32_t>(i)));
    if (c >= 0x3021 && c < 0x5021 && i % 7 == 0) kanji1.push_back(c);
    if (c >= 0x5021 && i % 3 == 0) kanji2.push_back(c);
    if ((c >= 0x2421 && c <= 0x2473) || (c >= 0x2521 && c <= 0x2576)) kana.push_back(c);
    if ((c >= 0x2341 && c <= 0x235A) || (c >= 0x2361 && c <= 0x237A)) letters.push_back(c);
    if (c >= 0x2330 && c <= 0x2339) digits.push_back(c);
  }
  auto tables = std::make_unique<tqd_orrec>();
  Tally t_kanji1, t_kanji2, t_kana, t_letters, t_digits;
  measure(kanji1, japanese, cd, false, tables.get(), t_kanji1);
  measure(kanji2, japanese, cd, false, tables.get(), t_kanji2);
  measure(kana, japanese, cd, false, tables.get(), t_kana);
  measure(letters, latin, cd, true, tables.get(), t_letters);
  measure(digits, latin, cd, true, tables.get(), t_digits);
  std::printf("held-out fonts, %d sizes 20-40 px; read = recognised as itself in its orientation,\n"
              "per turn (degrees clockwise); kanji 1: every 7th level-1 kanji, kanji 2: every 3rd\n"
              "level-2 kanji of the dictionary:\n",
              static_cast<int>(sizeof kSizes / sizeof kSizes[0]));
  print("kanji 1", t_kanji1);
  print("kanji 2", t_kanji2);
  print("kana", t_kana);
  print("latin", t_letters);
  print("digits", t_digits);
  return 0;
}
