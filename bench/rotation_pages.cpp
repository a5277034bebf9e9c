// Writes the page set of the automatic-rotation measurement
// (bench/rotation_auto_set.sh): 300 dpi gray sheets of Japanese and English
// text set with FreeType in the installed faces at 10 to 12 pt, ink and
// paper 40 to 120 levels apart, sharp or soft (blurred, with noise), some
// with a photo-like picture, each sheet in its four quarter turns (the text
// turned clockwise), and the page size each sheet is scanned on (A5 and B5
// sheets also on A4, the backing around them).
//
//   rotation_pages OUT_DIR [VARIANT]
//
// A variant other than 0 (a held-out set) sets other text, photos and noise
// and moves the contrasts and paper levels to other rows of the table.
// Writes OUT_DIR/NNN.pgm and OUT_DIR/pages.txt, one line a page:
//   file turn script face pt paper ink soft sheet page_size picture
// (turn "none" and pt 0 for the sheets without text: blank paper, a photo).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kDpi = 300;

struct Face {
  const char* name;
  const char* file;
  bool japanese;
};

const Face kFaces[] = {
    {"ipagothic", "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", true},
    {"ipamincho", "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf", true},
    {"dejavusans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false},
    {"dejavuserif", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", false},
    {"liberationsans", "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", false},
    {"liberationserif", "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf", false},
    {"freesans", "/usr/share/fonts/truetype/freefont/FreeSans.ttf", false},
    {"freeserif", "/usr/share/fonts/truetype/freefont/FreeSerif.ttf", false},
    {"notosans", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", false},
    {"notoserif", "/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf", false},
};

// Common kanji (by use in ordinary prose), then the kana drawn among them.
const char kKanji[] =
    "日一国会人年大十二本中長出三同時政事自行社見月分議後前民生連五発間対上部東者党地合市業内相方四定今回新場金"
    "員九入選立開手米力学問高代明実円関決子動京全目表戦経通外最言氏現理調体化田当八六約主題下首意法不来作性的要"
    "用制治度務強気小七成期公持野協取都和統以機平総加山思家話世受区領多県続進正安設保改数記院女初北午指権心界支"
    "第産結百派点教報済書府活原先共得解名交資予川向際査勝面委告軍文反元重近千考判認画海参売利組知案道信策集在件"
    "団別物側任引使求所次水半品昨論計死官増係感特情投示変打男基私各始島直両朝革価式確村提運終挙果西勢減台広容必"
    "応演電歳住争談能無再位置企真流格有疑口過局少放税検藤町常校料沢裁状工建語球営空職証土与急止送援供可役構木割";
const char kKana[] =
    "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをんがぎぐげござじず"
    "ぜぞだぢづでどばびぶべぼぱぴぷぺぽっゃゅょアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメ"
    "モヤユヨラリルレロワンガギグゲゴザジズゼゾダデドバビブベボパピプペポッャュョー";

const char* const kWords[] = {
    "the",      "of",       "and",     "to",        "in",       "is",       "that",     "for",     "it",
    "as",       "was",      "with",    "be",        "by",       "on",       "not",      "he",      "this",
    "are",      "or",       "his",     "from",      "at",       "which",    "but",      "have",    "an",
    "had",      "they",     "you",     "were",      "their",    "one",      "all",      "we",      "can",
    "her",      "has",      "there",   "been",      "if",       "more",     "when",     "will",    "would",
    "who",      "so",       "no",      "report",    "machine",  "paper",    "quarterly", "results", "between",
    "however",  "system",   "number",  "during",    "public",   "market",   "general",  "company", "should",
    "service",  "through",  "before",  "business",  "development", "information", "meeting", "policy",
    "program",  "research", "customer", "delivery", "invoice",  "account",  "payment",  "schedule", "office",
    "2024",     "17",       "3.5%",    "No.",       "Ltd.",     "June",     "Monday",   "page",    "table",
};

std::vector<uint32_t> utf8_points(const char* s) {
  std::vector<uint32_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    uint32_t c = *p++;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
    while (extra-- > 0 && *p) c = c << 6 | (*p++ & 0x3F);
    out.push_back(c);
  }
  return out;
}

struct Lcg {
  uint32_t state;
  uint32_t next(uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  }
  double unit() { return next(1u << 20) / double(1u << 20); }
};

// Ink coverage 0..1 of one sheet.
struct Sheet {
  int width, height;
  std::vector<float> cover;
  std::vector<float> picture;  // < 0: no picture; else its level 0..255
  Sheet(int w, int h) : width(w), height(h), cover(size_t(w) * h, 0.f), picture(size_t(w) * h, -1.f) {}
};

int draw_glyph(Sheet& s, FT_Face face, uint32_t point, int x, int baseline) {
  if (FT_Load_Char(face, point, FT_LOAD_RENDER)) return 0;
  const FT_GlyphSlot g = face->glyph;
  const FT_Bitmap& b = g->bitmap;
  for (unsigned j = 0; j < b.rows; ++j)
    for (unsigned i = 0; i < b.width; ++i) {
      const int px = x + g->bitmap_left + int(i), py = baseline - g->bitmap_top + int(j);
      if (px < 0 || py < 0 || px >= s.width || py >= s.height) continue;
      float& c = s.cover[size_t(py) * s.width + px];
      c = std::max(c, b.buffer[j * b.pitch + i] / 255.f);
    }
  return int(g->advance.x >> 6);
}

// A photo-like picture: smooth shading, a few soft discs and fine texture.
void draw_picture(Sheet& s, int left, int top, int w, int h, Lcg& rng) {
  const double a = rng.unit() * 6.28, f1 = 0.004 + rng.unit() * 0.01, f2 = 0.02 + rng.unit() * 0.05;
  struct Disc {
    double x, y, r, level;
  };
  std::vector<Disc> discs;
  for (int k = 0; k < 6; ++k)
    discs.push_back({left + rng.unit() * w, top + rng.unit() * h, 40 + rng.unit() * w / 4, rng.unit() * 200});
  for (int y = top; y < top + h && y < s.height; ++y)
    for (int x = left; x < left + w && x < s.width; ++x) {
      double v = 60 + 120 * (0.5 + 0.5 * std::sin(f1 * (x * std::cos(a) + y * std::sin(a))));
      v += 12 * std::sin(f2 * x) * std::sin(f2 * 1.3 * y);
      for (const Disc& d : discs) {
        const double r = std::hypot(x - d.x, y - d.y);
        if (r < d.r) v = v * 0.4 + d.level * 0.6 * (1 - r / d.r) + v * 0.6 * (r / d.r);
      }
      s.picture[size_t(y) * s.width + x] = float(std::clamp(v, 0.0, 255.0));
    }
}

struct Spec {
  bool japanese;
  int face;  // index into kFaces
  int pt;
  int paper, ink;
  bool soft;
  const char* sheet;  // A4, A5 or B5
  const char* page_size;
  bool picture;
};

void sheet_size(const char* sheet, int& w, int& h) {
  const std::string s = sheet;
  if (s == "A5") w = 1748, h = 2480;
  else if (s == "B5") w = 2150, h = 3035;
  else w = 2480, h = 3508;
}

// The sheet's text as it reads (landscape when turned a quarter turn).
Sheet compose(const Spec& spec, int width, int height, FT_Library lib, uint32_t seed) {
  Sheet s(width, height);
  FT_Face face = nullptr, latin = nullptr;
  FT_New_Face(lib, kFaces[spec.face].file, 0, &face);
  FT_New_Face(lib, kFaces[2 + seed % 8].file, 0, &latin);
  const int px = int(std::lround((spec.pt ? spec.pt : 11) * kDpi / 72.0));
  FT_Set_Pixel_Sizes(face, 0, px);
  FT_Set_Pixel_Sizes(latin, 0, px);
  Lcg rng{seed};
  const int margin = kDpi * 2 / 3, pitch = px * 3 / 2;
  int pic_left = 0, pic_top = 0, pic_w = 0, pic_h = 0;
  if (spec.picture) {
    pic_w = (width - 2 * margin) * (spec.pt ? 45 + rng.next(20) : 100) / 100;
    pic_h = spec.pt ? std::min(height / 3, pic_w * 3 / 4) : height / 2;
    pic_left = rng.next(2) ? margin : width - margin - pic_w;
    pic_top = margin + pitch * 2 + rng.next(std::max(1, height / 3));
    draw_picture(s, pic_left, pic_top, pic_w, pic_h, rng);
  }
  const std::vector<uint32_t> kanji = utf8_points(kKanji), kana = utf8_points(kKana);
  const uint32_t comma = 0x3001, stop = 0x3002;
  const int lines = spec.pt == 0 ? 0 : (height - 2 * margin) / pitch;
  for (int line = 0; line < lines; ++line) {
    const int baseline = margin + line * pitch + px;
    if (line % 12 == 11) continue;  // paragraph gap
    const bool title = line == 0;
    int x = margin + (line % 12 == 0 && !title ? px : 0);
    const int right = title ? margin + (width - 2 * margin) / 2 : width - margin;
    const bool beside = spec.picture && baseline > pic_top - pitch / 2 && baseline - px < pic_top + pic_h + pitch / 2;
    auto blocked = [&](int x0, int x1) { return beside && x1 > pic_left - px / 2 && x0 < pic_left + pic_w + px / 2; };
    while (x < right - px) {
      if (spec.japanese) {
        uint32_t c;
        if (rng.next(40) == 0) {
          // a number or a Latin word now and then, in a proportional face
          const char* word = kWords[rng.next(sizeof kWords / sizeof *kWords)];
          int wx = x;
          for (uint32_t p : utf8_points(word))
            if (FT_Load_Char(latin, p, FT_LOAD_DEFAULT) == 0) wx += int(latin->glyph->advance.x >> 6);
          if (wx > right) break;
          if (blocked(x, wx)) { x += px; continue; }
          for (uint32_t p : utf8_points(word)) x += draw_glyph(s, latin, p, x, baseline);
          continue;
        }
        const uint32_t r = rng.next(100);
        c = r < 6 ? (rng.next(2) ? comma : stop) : r < 45 ? kanji[rng.next(uint32_t(kanji.size()))]
                                                          : kana[rng.next(uint32_t(kana.size()))];
        if (!blocked(x, x + px)) draw_glyph(s, face, c, x, baseline);
        x += px;
      } else {
        const char* word = kWords[rng.next(sizeof kWords / sizeof *kWords)];
        const std::vector<uint32_t> points = utf8_points(word);
        int w = 0;
        for (uint32_t p : points) {
          if (FT_Load_Char(face, p, FT_LOAD_DEFAULT) == 0) w += int(face->glyph->advance.x >> 6);
        }
        if (x + w > right) break;
        if (!blocked(x, x + w)) {
          bool cap = rng.next(9) == 0;
          for (uint32_t p : points) {
            x += draw_glyph(s, face, cap && p >= 'a' && p <= 'z' ? p - 32 : p, x, baseline);
            cap = false;
          }
          if (rng.next(10) == 0) x += draw_glyph(s, face, rng.next(3) ? ',' : '.', x, baseline);
        } else {
          x += w;
        }
        x += px / 3;
      }
    }
  }
  FT_Done_Face(face);
  FT_Done_Face(latin);
  return s;
}

// Gray levels of a sheet: paper and ink mixed by coverage, the picture
// scaled into the paper's range; soft sheets blurred (5 x 5 box twice) and
// given noise.
std::vector<uint8_t> levels(const Sheet& s, const Spec& spec, Lcg& rng) {
  std::vector<float> v(s.cover.size());
  for (size_t i = 0; i < v.size(); ++i) {
    float base = float(spec.paper);
    if (s.picture[i] >= 0) base = s.picture[i] * spec.paper / 255.f;
    v[i] = base - s.cover[i] * (base - float(std::min(spec.ink, int(base))));
  }
  if (spec.soft) {
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<float> t(v.size());
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
          float sum = 0;
          int n = 0;
          for (int dx = -1; dx <= 1; ++dx) {
            const int xx = x + dx;
            if (xx < 0 || xx >= s.width) continue;
            sum += v[size_t(y) * s.width + xx];
            ++n;
          }
          t[size_t(y) * s.width + x] = sum / n;
        }
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
          float sum = 0;
          int n = 0;
          for (int dy = -1; dy <= 1; ++dy) {
            const int yy = y + dy;
            if (yy < 0 || yy >= s.height) continue;
            sum += t[size_t(yy) * s.width + x];
            ++n;
          }
          v[size_t(y) * s.width + x] = sum / n;
        }
    }
  }
  std::vector<uint8_t> out(v.size());
  const int noise = spec.soft ? 6 : 2;
  for (size_t i = 0; i < v.size(); ++i)
    out[i] = uint8_t(std::clamp(std::lround(v[i] + int(rng.next(2 * noise + 1)) - noise), 0L, 255L));
  return out;
}

// The pixels turned clockwise by turns quarter turns.
std::vector<uint8_t> turned(const std::vector<uint8_t>& p, int w, int h, int turns, int& tw, int& th) {
  std::vector<uint8_t> out(p.size());
  tw = turns % 2 ? h : w;
  th = turns % 2 ? w : h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int nx = x, ny = y;
      switch (turns) {
        case 1: nx = h - 1 - y, ny = x; break;
        case 2: nx = w - 1 - x, ny = h - 1 - y; break;
        case 3: nx = y, ny = w - 1 - x; break;
        default: break;
      }
      out[size_t(ny) * tw + nx] = p[size_t(y) * w + x];
    }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: rotation_pages OUT_DIR [VARIANT]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const uint32_t variant = argc == 3 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 0;
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return 1;
  // Each sheet a different mix; contrasts spread over 40..120 levels.
  struct Row {
    bool japanese;
    int face, pt, paper, contrast;
    bool soft;
    const char *sheet, *page;
    bool picture;
  };
  const Row rows[] = {
      {true, 0, 10, 237, 72, false, "A5", "A4", false},    {true, 1, 11, 236, 120, false, "A4", "A4", false},
      {true, 0, 12, 234, 91, true, "A4", "A4", false},     {true, 1, 10, 238, 55, true, "A5", "A4", false},
      {true, 0, 11, 240, 110, false, "B5", "A4", true},    {true, 1, 12, 230, 40, false, "A5", "A5", false},
      {true, 0, 10, 235, 100, true, "A4", "A4", true},     {true, 1, 11, 242, 64, true, "B5", "B5", false},
      {true, 0, 12, 232, 48, true, "A5", "A4", true},      {true, 1, 10, 239, 85, false, "A4", "A4", true},
      {false, 2, 10, 236, 120, false, "A5", "A4", true},   {false, 3, 11, 238, 80, true, "A4", "A4", false},
      {false, 4, 12, 234, 60, false, "A4", "A4", false},   {false, 5, 10, 240, 95, true, "A5", "A4", false},
      {false, 6, 11, 235, 45, true, "B5", "A4", false},    {false, 7, 12, 231, 105, false, "A5", "A5", true},
      {false, 8, 10, 237, 70, false, "A4", "A4", true},    {false, 9, 11, 241, 52, true, "A5", "A4", true},
      {false, 2, 12, 233, 88, true, "B5", "B5", false},    {false, 5, 10, 238, 40, false, "A4", "A4", false},
      {false, 7, 11, 236, 115, true, "A4", "A4", false},   {false, 4, 10, 239, 66, true, "A5", "A4", true},
      {true, 0, 11, 236, 58, false, "A4", "A4", true},     {true, 1, 12, 238, 76, true, "A5", "A4", false},
      // No text (point size 0): blank paper, a photo alone.
      {false, 2, 0, 236, 0, true, "A4", "A4", false},      {false, 2, 0, 238, 0, false, "A5", "A4", true},
      {true, 0, 0, 232, 0, true, "B5", "A4", true},
  };
  std::ofstream list(dir + "/pages.txt");
  int n = 0;
  const size_t text_rows = 24, count = sizeof rows / sizeof *rows;
  for (size_t r = 0; r < count; ++r) {
    const Row& row = rows[r];
    const Row& levels_row = r < text_rows ? rows[(r + 5 * variant) % text_rows] : row;
    const Row& paper_row = r < text_rows ? rows[(r + 11 * variant) % text_rows] : row;
    const Spec spec{row.japanese, row.face, row.pt, paper_row.paper, paper_row.paper - levels_row.contrast,
                    row.soft, row.sheet, row.page, row.picture};
    int w, h;
    sheet_size(spec.sheet, w, h);
    for (int turns = 0; turns < 4; ++turns) {
      // The text reads on a landscape sheet when the sheet is fed turned.
      const int cw = turns % 2 ? h : w, ch = turns % 2 ? w : h;
      const Sheet sheet = compose(spec, cw, ch, lib, uint32_t(r * 4 + turns + 1 + 1000 * variant));
      Lcg rng{uint32_t(r * 7 + turns + 3 + 1000 * variant)};
      const std::vector<uint8_t> upright = levels(sheet, spec, rng);
      int tw, th;
      const std::vector<uint8_t> fed = turned(upright, cw, ch, turns, tw, th);
      char name[32];
      std::snprintf(name, sizeof name, "%03d.pgm", n++);
      std::ofstream out(dir + "/" + name, std::ios::binary);
      out << "P5\n" << tw << " " << th << "\n255\n";
      out.write(reinterpret_cast<const char*>(fed.data()), std::streamsize(fed.size()));
      list << name << ' ' << (spec.pt ? std::to_string(turns * 90) : std::string("none")) << ' ' << (spec.japanese ? "japanese" : "english") << ' '
           << kFaces[spec.face].name << ' ' << spec.pt << ' ' << spec.paper << ' ' << spec.ink << ' '
           << (spec.soft ? "soft" : "sharp") << ' ' << spec.sheet << ' ' << spec.page_size << ' '
           << (spec.picture ? "picture" : "text") << '\n';
    }
  }
  FT_Done_FreeType(lib);
  return 0;
}
