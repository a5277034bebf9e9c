// Deskew quality on synthetic pages: a page with a grid of lines over a
// smooth background, turned and laid on a white or black backing, then
// turned upright by RotateImage from its rounded corners as the page
// detection reports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "border/zelip/zelip_exports.h"
#include "support/image_fixture.h"

namespace {

constexpr double kGridStep = 40;
constexpr int64_t kPageWidth = 640, kPageHeight = 480;

// Page brightness at page position (u, v): smooth shading with dark grid
// lines (Gaussian profile, sigma 1.2 pixels).
double PageLevel(double u, double v) {
  auto line = [](double t) {
    const double d = t - kGridStep * std::round(t / kGridStep);
    return std::exp(-d * d / (2 * 1.2 * 1.2));
  };
  const double base = 205 + 25 * std::sin(u / 37.0) * std::cos(v / 53.0);
  return std::clamp(base - 150 * std::max(line(u), line(v)), 0.0, 255.0);
}

struct TurnedPage {
  std::unique_ptr<TestImage> source;
  tagROTATEINFO rec;
  double s, c;
  double origin[2];  // the page's left-top corner in the source, exact
};

// The page turned by `degrees` about its left-top corner, on a backing with
// a little noise around `backing`.
// `border` pixels of backing around the page go into the corners, and the
// backing reaches `top` lines above the page and `bottom` lines below it.
TurnedPage Lay(double degrees, uint8_t backing, uint64_t fill, int64_t border = 0, double top = 30,
               double bottom = 30) {
  const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  const double w = kPageWidth, h = kPageHeight, margin = 30;
  const int64_t width = static_cast<int64_t>(w * c + h * std::fabs(s) + 2 * margin);
  const int64_t height = static_cast<int64_t>(w * std::fabs(s) + h * c + top + bottom);
  const double ox = std::round(margin + (s > 0 ? h * s : 0)), oy = std::round(top + (s < 0 ? -w * s : 0));
  TurnedPage out{std::make_unique<TestImage>(width, height, 8, 1), {}, s, c, {ox, oy}};
  TestImage& img = *out.source;
  uint32_t noise = 1;
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      const double dx = x - ox, dy = y - oy;
      const double u = c * dx + s * dy, v = -s * dx + c * dy;
      noise = noise * 1103515245u + 12345u;
      const int jitter = static_cast<int>((noise >> 16) % 3) - 1;
      img.row(y)[x] = (u >= 0 && u <= w && v >= 0 && v <= h) ? static_cast<uint8_t>(std::lround(PageLevel(u, v)))
                                                             : static_cast<uint8_t>(backing + jitter);
    }
  }
  // Corners of the page (plus a border of backing), rounded.
  auto r = [](double t) { return static_cast<int64_t>(std::lround(t)); };
  const double b = static_cast<double>(border);
  const double lt[2] = {ox - b * c + b * s, oy - b * s - b * c};
  const double W = w + 2 * b, H = h + 2 * b;
  tagROTATEINFO& rec = out.rec;
  std::memset(&rec, 0, sizeof rec);
  rec.cbSize = sizeof rec;
  rec.leftTop[0] = r(lt[0]), rec.leftTop[1] = r(lt[1]);
  rec.rightTop[0] = r(lt[0] + W * c), rec.rightTop[1] = r(lt[1] + W * s);
  rec.leftBottom[0] = r(lt[0] - H * s), rec.leftBottom[1] = r(lt[1] + H * c);
  rec.rightBottom[0] = r(lt[0] + W * c - H * s), rec.rightBottom[1] = r(lt[1] + W * s + H * c);
  rec.topEdge[0] = rec.rightTop[0] - rec.leftTop[0];
  rec.topEdge[1] = rec.rightTop[1] - rec.leftTop[1];
  rec.lBitsPerPixel = 8;
  rec.lSourceWidth = static_cast<int32_t>(width);
  rec.lDestWidth = static_cast<int32_t>(W);
  rec.lDestHeight = static_cast<int32_t>(H);
  rec.bInterpolate = 1;
  rec.bWholePage = 1;
  rec.lFillMode = 1;
  rec.dwFillColor = fill;
  return out;
}

// Least-squares line through the points; the largest distance from it.
double LargestResidual(const std::vector<std::pair<double, double>>& points) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [x, y] : points) {
    n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx), offset = (sy - slope * sx) / n;
  double worst = 0;
  for (const auto& [x, y] : points) worst = std::max(worst, std::fabs(y - (slope * x + offset)));
  return worst;
}

// Centre of the dark line near `expected` along the other axis, from the
// darkness above the local background.
double LineCentre(const TestImage& img, int64_t fixed, double expected, bool horizontal) {
  double weight = 0, moment = 0;
  const int64_t from = static_cast<int64_t>(std::floor(expected)) - 5;
  auto level = [&](int64_t t) {
    return horizontal ? img.row(t)[fixed] : img.row(fixed)[t];
  };
  const double background = std::max(level(from), level(from + 11));
  for (int64_t t = from; t <= from + 11; ++t) {
    const double dark = std::max(0.0, background - level(t));
    weight += dark;
    moment += dark * static_cast<double>(t);
  }
  return weight > 0 ? moment / weight : expected;
}

}  // namespace

class DeskewQuality : public ::testing::TestWithParam<double> {};

TEST_P(DeskewQuality, grid_lines_come_out_straight_and_the_page_close_to_the_original) {
  const double degrees = GetParam();
  TurnedPage page = Lay(degrees, 235, 0x909090);
  TestImage upright(kPageWidth, kPageHeight, 8, 1);
  ASSERT_EQ(0, RotateImage(&page.source->info, &upright.info, &page.rec));

  // Destination (i, j) shows the source position left-top + i u + j v one
  // line up (the rows sample the line above the corners), u the drawing's
  // step along the rounded top edge (1/4096 pixels over the truncated edge
  // length, so up to one pixel long over the page) and v its normal;
  // compared with the page there.
  const int64_t dx = page.rec.rightTop[0] - page.rec.leftTop[0], dy = page.rec.rightTop[1] - page.rec.leftTop[1];
  const int64_t length = static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
  const double ux = static_cast<double>(dx * 4096 / length) / 4096, uy = static_cast<double>(dy * 4096 / length) / 4096;
  auto page_position = [&](double i, double j, double* u, double* v) {
    const double x = page.rec.leftTop[0] + i * ux - j * uy - page.origin[0];
    const double y = page.rec.leftTop[1] + i * uy + j * ux - 1 - page.origin[1];
    *u = page.c * x + page.s * y;
    *v = -page.s * x + page.c * y;
  };
  double error = 0;
  int64_t count = 0;
  for (int64_t j = 12; j < kPageHeight - 12; ++j) {
    for (int64_t i = 12; i < kPageWidth - 12; ++i) {
      double u = 0, v = 0;
      page_position(static_cast<double>(i), static_cast<double>(j), &u, &v);
      const double d = upright.row(j)[i] - PageLevel(u, v);
      error += d * d;
      ++count;
    }
  }
  const double psnr = 10 * std::log10(255.0 * 255.0 / (error / static_cast<double>(count)));
  EXPECT_GT(psnr, 30.0) << degrees;

  for (double v = kGridStep; v < kPageHeight - 10; v += kGridStep) {
    std::vector<std::pair<double, double>> centres;
    for (int64_t i = 10; i < kPageWidth - 10; ++i) {
      const double near = std::fabs(std::remainder(static_cast<double>(i), kGridStep));
      if (near < 6) continue;  // a crossing line
      centres.emplace_back(static_cast<double>(i), LineCentre(upright, i, v + page.c, true));
    }
    EXPECT_LE(LargestResidual(centres), 0.5) << degrees << " row line " << v;
  }
  for (double u = kGridStep; u < kPageWidth - 10; u += kGridStep) {
    std::vector<std::pair<double, double>> centres;
    for (int64_t j = 10; j < kPageHeight - 10; ++j) {
      const double near = std::fabs(std::remainder(static_cast<double>(j), kGridStep));
      if (near < 6) continue;
      centres.emplace_back(static_cast<double>(j), LineCentre(upright, j, u - page.s, false));
    }
    EXPECT_LE(LargestResidual(centres), 0.5) << degrees << " column line " << u;
  }
}

INSTANTIATE_TEST_SUITE_P(Angles, DeskewQuality,
                         ::testing::Values(0.5, -0.5, 1.0, -2.0, 3.0, -3.0, 5.0, -7.0, 10.0, -10.0));

// The destination reaches past the source's edges: what lies outside is
// painted with the backing level measured around the page.
TEST(DeskewBackground, outside_the_source_is_the_backing_level) {
  struct Case {
    uint8_t backing;
    uint64_t threshold;
  };
  for (const Case& k : {Case{235, 0x909090}, Case{30, 0x707070}}) {
    for (double degrees : {4.0, -6.0}) {
      TurnedPage page = Lay(degrees, k.backing, k.threshold, 20, 8, 80);
      const int64_t w = page.rec.lDestWidth, h = page.rec.lDestHeight;
      TestImage upright(w, h, 8, 1, 0, 0, 128);
      ASSERT_EQ(0, RotateImage(&page.source->info, &upright.info, &page.rec));
      // The left-top corner of the destination lies beyond the source's top
      // or left edge, and so does the right-top or left-bottom one.
      int64_t outside = 0;
      for (int64_t j = 0; j < h; ++j) {
        for (int64_t i = 0; i < w; ++i) {
          const double x = page.rec.leftTop[0] + i * page.c - j * page.s;
          const double y = page.rec.leftTop[1] + i * page.s + j * page.c - 1;
          const bool beyond = x < -2 || y < -2 || x > page.source->info.lWidth + 1 ||
                              y > page.source->info.lHeight + 1;
          if (!beyond) continue;
          ++outside;
          ASSERT_NEAR(k.backing, upright.row(j)[i], 1) << int(k.backing) << " " << degrees << " at " << i << "," << j;
        }
      }
      EXPECT_GT(outside, 100) << degrees;
    }
  }
}
