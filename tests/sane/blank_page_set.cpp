#include "tests/sane/blank_page_set.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

namespace blank_pages {

namespace {

constexpr double kPageWidthMm = 210, kPageHeightMm = 297;
constexpr double kMmPerInch = 25.4;

struct Rgb {
  double r, g, b;
};

constexpr Rgb kPaper{246, 245, 241};
constexpr Rgb kBlackInk{28, 28, 32};

struct Canvas {
  int w, h;
  double px_per_mm;
  std::vector<uint8_t> rgb;
  Canvas(int dpi)
      : w(static_cast<int>(kPageWidthMm * dpi / kMmPerInch)),
        h(static_cast<int>(kPageHeightMm * dpi / kMmPerInch)),
        px_per_mm(dpi / kMmPerInch),
        rgb(static_cast<size_t>(w) * h * 3) {}
  double px(double mm) const { return mm * px_per_mm; }
  // Ink laid over what is there: the paper's colour times the ink's, by the
  // share `cover` of the pixel the ink covers.
  void ink(int x, int y, const Rgb& c, double cover) {
    if (x < 0 || y < 0 || x >= w || y >= h || cover <= 0) return;
    uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
    const double k[3] = {c.r / 255, c.g / 255, c.b / 255};
    for (int i = 0; i < 3; ++i) {
      const double v = p[i] * (1 - cover) + p[i] * k[i] * cover;
      p[i] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  }
};

// Paper with per-sample sensor noise of deviation sigma.
void fill_paper(Canvas& c, const Rgb& paper, double sigma, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0, 1);
  std::vector<double> table(1 << 16);
  for (double& v : table) v = normal(rng);
  uint32_t s = seed * 2654435761u + 1;
  const double base[3] = {paper.r, paper.g, paper.b};
  for (size_t i = 0; i < c.rgb.size(); ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    const double v = base[i % 3] + sigma * table[s & 0xFFFF];
    c.rgb[i] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  }
}

// A shape given by an inside test in millimetres, inked with 4 x 4 samples
// a pixel over its bounding box.
template <typename Inside>
void paint(Canvas& c, double x0, double y0, double x1, double y1, const Rgb& ink, double strength, Inside inside) {
  const int px0 = std::max(0, static_cast<int>(std::floor(c.px(x0)))),
            px1 = std::min(c.w - 1, static_cast<int>(std::ceil(c.px(x1)))),
            py0 = std::max(0, static_cast<int>(std::floor(c.px(y0)))),
            py1 = std::min(c.h - 1, static_cast<int>(std::ceil(c.px(y1))));
  for (int y = py0; y <= py1; ++y)
    for (int x = px0; x <= px1; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          hits += inside((x + (sx + 0.5) / 4) / c.px_per_mm, (y + (sy + 0.5) / 4) / c.px_per_mm) ? 1 : 0;
      if (hits) c.ink(x, y, ink, strength * hits / 16.0);
    }
}

void rect(Canvas& c, double x, double y, double w, double h, const Rgb& ink, double strength = 1) {
  paint(c, x, y, x + w, y + h, ink, strength,
        [&](double u, double v) { return u >= x && u < x + w && v >= y && v < y + h; });
}

void disc(Canvas& c, double cx, double cy, double r, const Rgb& ink, double strength = 1) {
  paint(c, cx - r, cy - r, cx + r, cy + r, ink, strength,
        [&](double u, double v) { return (u - cx) * (u - cx) + (v - cy) * (v - cy) <= r * r; });
}

void ring(Canvas& c, double cx, double cy, double r, double width, const Rgb& ink) {
  paint(c, cx - r, cy - r, cx + r, cy + r, ink, 1, [&](double u, double v) {
    const double d2 = (u - cx) * (u - cx) + (v - cy) * (v - cy);
    return d2 <= r * r && d2 >= (r - width) * (r - width);
  });
}

// A stroke from (ax, ay) to (bx, by) of the given width.
void segment(Canvas& c, double ax, double ay, double bx, double by, double width, const Rgb& ink,
             double strength = 1) {
  const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy, half = width / 2;
  paint(c, std::min(ax, bx) - half, std::min(ay, by) - half, std::max(ax, bx) + half, std::max(ay, by) + half, ink,
        strength, [&](double u, double v) {
          const double t = len2 > 0 ? std::clamp(((u - ax) * dx + (v - ay) * dy) / len2, 0.0, 1.0) : 0;
          const double ex = ax + t * dx - u, ey = ay + t * dy - v;
          return ex * ex + ey * ey <= half * half;
        });
}

// Letter-like glyphs of strokes: x-height xh, baseline y, from x; answers
// the glyph's advance.
double glyph(Canvas& c, int shape, double x, double y, double xh, const Rgb& ink) {
  const double s = std::max(0.08, 0.13 * xh), w = 0.55 * xh;
  switch (shape % 7) {
    case 0:  // n
      rect(c, x, y - xh, s, xh, ink);
      rect(c, x + w - s, y - xh, s, xh, ink);
      rect(c, x, y - xh, w, s, ink);
      return w;
    case 1:  // o
      rect(c, x, y - xh, s, xh, ink);
      rect(c, x + w - s, y - xh, s, xh, ink);
      rect(c, x, y - xh, w, s, ink);
      rect(c, x, y - s, w, s, ink);
      return w;
    case 2:  // l
      rect(c, x, y - 1.45 * xh, s, 1.45 * xh, ink);
      return s;
    case 3:  // e
      rect(c, x, y - xh, s, xh, ink);
      rect(c, x, y - xh, w, s, ink);
      rect(c, x, y - xh / 2 - s / 2, w, s, ink);
      rect(c, x, y - s, w, s, ink);
      rect(c, x + w - s, y - xh, s, xh / 2, ink);
      return w;
    case 4:  // i
      rect(c, x, y - xh, s, xh, ink);
      rect(c, x, y - 1.35 * xh, s, s, ink);
      return s;
    case 5:  // m
      rect(c, x, y - xh, s, xh, ink);
      rect(c, x + 0.75 * xh - s / 2, y - xh, s, xh, ink);
      rect(c, x + 1.5 * xh - s, y - xh, s, xh, ink);
      rect(c, x, y - xh, 1.5 * xh, s, ink);
      return 1.5 * xh;
    default:  // p
      rect(c, x, y - xh, s, 1.45 * xh, ink);
      rect(c, x + w - s, y - xh, s, xh, ink);
      rect(c, x, y - xh, w, s, ink);
      rect(c, x, y - s, w, s, ink);
      return w;
  }
}

// Words of 2 to 8 letters up to `length` millimetres from x on baseline y.
void text_line(Canvas& c, std::mt19937& rng, double x, double y, double length, double xh, const Rgb& ink) {
  const double end = x + length;
  while (x < end) {
    const int letters = 2 + static_cast<int>(rng() % 7);
    for (int k = 0; k < letters && x < end; ++k) x += glyph(c, static_cast<int>(rng() % 7), x, y, xh, ink) + 0.2 * xh;
    x += 0.6 * xh;
  }
}

// Mirrored text of a whole page seen through the paper: a pixel is no
// lighter than 255 - (255 - r) x share, r the other side's ink, blurred by
// the paper over about 0.3 mm.
void show_through(Canvas& c, double share, uint32_t seed) {
  Canvas back(static_cast<int>(std::lround(c.px_per_mm * kMmPerInch)));
  std::fill(back.rgb.begin(), back.rgb.end(), 255);
  std::mt19937 rng(seed);
  text_line(back, rng, 25, 30, 150, 4, kBlackInk);  // a heading
  for (double y = 45; y < 270; y += 6.5) text_line(back, rng, 25, y, 160, 1.9, kBlackInk);
  // Ink density of the back, mirrored, box-blurred twice.
  std::vector<double> d(static_cast<size_t>(c.w) * c.h), t(d.size());
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) d[static_cast<size_t>(y) * c.w + x] = 255 - back.rgb[(static_cast<size_t>(y) * c.w + (c.w - 1 - x)) * 3 + 1];
  const int r = std::max(1, static_cast<int>(std::lround(c.px(0.15))));
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < c.h; ++y) {
      double sum = 0;
      for (int x = -r; x <= r; ++x) sum += d[static_cast<size_t>(y) * c.w + std::clamp(x, 0, c.w - 1)];
      for (int x = 0; x < c.w; ++x) {
        t[static_cast<size_t>(y) * c.w + x] = sum / (2 * r + 1);
        sum += d[static_cast<size_t>(y) * c.w + std::min(x + r + 1, c.w - 1)] - d[static_cast<size_t>(y) * c.w + std::max(x - r, 0)];
      }
    }
    for (int x = 0; x < c.w; ++x) {
      double sum = 0;
      for (int y = -r; y <= r; ++y) sum += t[static_cast<size_t>(std::clamp(y, 0, c.h - 1)) * c.w + x];
      for (int y = 0; y < c.h; ++y) {
        d[static_cast<size_t>(y) * c.w + x] = sum / (2 * r + 1);
        sum += t[static_cast<size_t>(std::min(y + r + 1, c.h - 1)) * c.w + x] - t[static_cast<size_t>(std::max(y - r, 0)) * c.w + x];
      }
    }
  }
  for (size_t i = 0; i < d.size(); ++i) {
    const double limit = 255 - d[i] * share;
    for (int k = 0; k < 3; ++k) {
      uint8_t& p = c.rgb[i * 3 + k];
      p = static_cast<uint8_t>(std::min<double>(p, std::lround(limit)));
    }
  }
}

double uniform(std::mt19937& rng, double lo, double hi) {
  return lo + (hi - lo) * (rng() / 4294967296.0);
}

// Specks of radius r_lo..r_hi mm and level lo..hi, anywhere on the page.
void specks(Canvas& c, std::mt19937& rng, int count, double r_lo, double r_hi, double lo, double hi) {
  for (int k = 0; k < count; ++k) {
    const double level = uniform(rng, lo, hi);
    disc(c, uniform(rng, 2, kPageWidthMm - 2), uniform(rng, 2, kPageHeightMm - 2), uniform(rng, r_lo, r_hi),
         {level, level, level * 0.97});
  }
}

}  // namespace

const std::vector<KindInfo>& kinds() {
  static const std::vector<KindInfo> all = {
      {Kind::clean, "clean", false, false},
      {Kind::sensor_noise, "sensor noise", false, false},
      {Kind::specks, "specks", false, false},
      {Kind::dust, "dust", false, false},
      {Kind::recycled, "recycled paper", false, false},
      {Kind::show_through_light, "show-through 8 %", false, false},
      {Kind::show_through_strong, "show-through 16 %", false, false},
      {Kind::streak, "streak", false, false},
      {Kind::one_line, "one line", true, true},
      {Kind::page_number, "page number", true, false},
      {Kind::faint_logo, "faint logo", true, false},
      {Kind::stamp, "stamp", true, false},
      {Kind::low_contrast_words, "low-contrast words", true, true},
  };
  return all;
}

Picture render(Kind kind, int dpi, int variant) {
  Canvas c(dpi);
  const uint32_t seed = static_cast<uint32_t>(kind) * 7919u + 17u + static_cast<uint32_t>(variant) * 104729u;
  const double shift = 40.0 * variant;  // millimetres down the page for the printed kinds
  std::mt19937 rng(seed);
  fill_paper(c, kPaper, kind == Kind::sensor_noise ? 4.5 : 1.2, seed);
  switch (kind) {
    case Kind::clean:
    case Kind::sensor_noise:
      break;
    case Kind::specks:  // a few dark specks of 0.2 to 0.5 mm
      specks(c, rng, 30, 0.1, 0.25, 40, 130);
      break;
    case Kind::dust:  // many small light grey particles and a few hairs
      specks(c, rng, 120, 0.04, 0.12, 150, 215);
      for (int k = 0; k < 3; ++k) {
        const double x = uniform(rng, 10, 200), y = uniform(rng, 10, 287), a = uniform(rng, 0, 3.14159);
        segment(c, x, y, x + 4 * std::cos(a), y + 4 * std::sin(a), 0.05, {170, 170, 168});
      }
      break;
    case Kind::recycled: {  // mottled paper, fibres and flecks
      const int gw = static_cast<int>(kPageWidthMm / 2) + 2, gh = static_cast<int>(kPageHeightMm / 2) + 2;
      std::vector<double> grid(static_cast<size_t>(gw) * gh);
      for (double& g : grid) g = uniform(rng, -4, 4);
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
          const double u = x / c.px_per_mm / 2, v = y / c.px_per_mm / 2;
          const int i = static_cast<int>(u), j = static_cast<int>(v);
          const double fu = u - i, fv = v - j;
          const double m = (grid[j * gw + i] * (1 - fu) + grid[j * gw + i + 1] * fu) * (1 - fv) +
                           (grid[(j + 1) * gw + i] * (1 - fu) + grid[(j + 1) * gw + i + 1] * fu) * fv;
          uint8_t* p = &c.rgb[(static_cast<size_t>(y) * c.w + x) * 3];
          for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::clamp(std::lround(p[k] - 6 + m), 0L, 255L));
        }
      for (int k = 0; k < 200; ++k) {
        const double x = uniform(rng, 2, 208), y = uniform(rng, 2, 295), a = uniform(rng, 0, 3.14159),
                     l = uniform(rng, 0.5, 3), level = uniform(rng, 185, 225);
        segment(c, x, y, x + l * std::cos(a), y + l * std::sin(a), uniform(rng, 0.03, 0.08), {level, level * 0.98, level * 0.94});
      }
      specks(c, rng, 60, 0.05, 0.15, 110, 190);
      break;
    }
    case Kind::show_through_light:
      show_through(c, 0.08, seed);
      break;
    case Kind::show_through_strong:
      show_through(c, 0.16, seed);
      break;
    case Kind::streak:  // one sensor column reads dark along the whole feed
      rect(c, kPageWidthMm * 0.4, 0, 0.1, kPageHeightMm, {200, 200, 200});
      break;
    case Kind::one_line:
      text_line(c, rng, 25, 60 + shift, 120 - 30 * variant, 1.9, kBlackInk);
      break;
    case Kind::page_number:  // centred 12 mm above the bottom edge: "- 12 -", "3", "- 128 -"
      if (variant == 1) {
        glyph(c, 3, 104.5, 285, 2.1, kBlackInk);
        break;
      }
      rect(c, 98, 283.5, 1.2, 0.25, kBlackInk);
      glyph(c, 2, 101.5, 285, 2.1, kBlackInk);
      glyph(c, 3, 102.5, 285, 2.1, kBlackInk);
      if (variant == 2) glyph(c, 1, 104.2, 285, 2.1, kBlackInk);
      rect(c, variant == 2 ? 107 : 105.5, 283.5, 1.2, 0.25, kBlackInk);
      break;
    case Kind::faint_logo: {  // a light blue ring and initials at the top left
      const Rgb blue{185, 205, 238};
      ring(c, 35, 30 + shift / 4, 8, 1.5, blue);
      text_line(c, rng, 47, 33 + shift / 4, 22, 4, blue);
      break;
    }
    case Kind::stamp: {  // a red frame with a word, not quite evenly inked
      const Rgb red{205, 55, 60};
      const double x = 130 - shift, y = 230 - shift, w = 45, h = 20, t = 0.8;
      rect(c, x, y, w, t, red, 0.85);
      rect(c, x, y + h - t, w, t, red, 0.8);
      rect(c, x, y, t, h, red, 0.9);
      rect(c, x + w - t, y, t, h, red, 0.75);
      text_line(c, rng, x + 5, y + 14, 34, 5, red);
      break;
    }
    case Kind::low_contrast_words:  // a pencil note: light grey words
      text_line(c, rng, 30, 100 + shift, 70, 1.8, {195, 195, 198});
      text_line(c, rng, 30, 106 + shift, 50 - 10 * variant, 1.8, {195, 195, 198});
      break;
  }
  Picture p;
  p.width = c.w;
  p.height = c.h;
  p.rgb = std::move(c.rgb);
  return p;
}

void write_ppm(const Picture& picture, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
}

}  // namespace blank_pages
