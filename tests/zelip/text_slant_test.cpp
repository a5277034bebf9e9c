// The text-slant measure: sheared pages of text lines give the slope step
// they were sheared by, horizontal or vertical, on 1-bit, gray and colour
// pages; blank, oversized and badly described pages answer as documented.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>

#include "support/image_fixture.h"
#include "zelip/src/geometry/text_slant.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr long kInvalid = static_cast<long>(ZELIP_E_INVALID_ARG);

// Ink of unsheared text: lines 12 pixels high every 30, words of strokes
// with gaps between them. Along x when `across`, else the same turned to run
// down the page.
bool TextInk(int64_t along, int64_t across) {
  if (across < 30) return false;
  const int64_t in_line = (across - 30) % 30;
  if (in_line >= 12) return false;
  const uint32_t line = static_cast<uint32_t>((across - 30) / 30);
  // Words of 24 to 55 pixels, 9 to 16 apart, placed by a fixed hash per line.
  int64_t x = 20;
  uint32_t h = line * 2654435761u + 12345u;
  while (x <= along) {
    h ^= h << 13, h ^= h >> 17, h ^= h << 5;
    const int64_t word = 24 + h % 32, gap = 9 + (h >> 8) % 8;
    if (along < x + word) return (along - x) % 5 < 3;
    x += word + gap;
  }
  return false;
}

enum class Kind { kBinary, kGray, kColour };

// A page whose text lines descend one line every `step` pixels (rise for a
// negative step); `vertical` turns the lines to run down the page, leaning
// by the same angle.
std::unique_ptr<TestImage> ShearedPage(int32_t step, bool vertical, Kind kind, int64_t width = 1800,
                                       int64_t height = 1300) {
  const int64_t spp = kind == Kind::kColour ? 3 : 1;
  std::unique_ptr<TestImage> page = kind == Kind::kBinary ? std::make_unique<TestImage>(width, height, 1, 1)
                                                          : std::make_unique<TestImage>(width, height, 8, spp, 0, 0, 220);
  page->info.lXResolution = page->info.lYResolution = 150;
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      bool ink;
      if (!vertical) {
        const int64_t shift = step == 0 ? 0 : (step > 0 ? x / step : -(x / -step));
        ink = TextInk(x, y - shift);
      } else {
        // Turned clockwise like the horizontal lines: a column moves left as it descends.
        const int64_t shift = step == 0 ? 0 : (step > 0 ? y / step : -(y / -step));
        ink = TextInk(y, x + shift);
      }
      if (!ink) continue;
      if (kind == Kind::kBinary) {
        page->set_bit(x, y, true);
      } else {
        for (int64_t k = 0; k < spp; ++k) page->row(y)[x * spp + k] = 30;
      }
    }
  }
  return page;
}

struct Measure {
  tagBINFUNCINFO binarize{};
  tagDETECTTEXTSLANTINFO record{};
  Measure(int64_t dpi_limit = 150) {
    binarize.dwSize = sizeof binarize;
    binarize.dwMode = 0;
    binarize.dwSlice = binarize.dwCurSlice = 128;
    record.dwSize = sizeof record;
    record.pBinarize = &binarize;
    record.lDpiLimit = dpi_limit;
    record.dAngle = 99.0;
  }
  long Run(TestImage& page) { return DetectTextSlant(&page.info, &record); }
};

TEST(TextSlant, sheared_lines_give_their_exact_step) {
  for (int32_t step : {19, 30, 57, 96, 192, 565}) {
    for (int sign : {1, -1}) {
      const int32_t s = sign * step;
      auto page = ShearedPage(s, false, Kind::kBinary);
      ACCURACYINFO best;
      ASSERT_EQ(0, GetMaxAccuracy(page->info, best)) << s;
      EXPECT_EQ(s, best.step);
      Measure m;
      ASSERT_EQ(0, m.Run(*page));
      EXPECT_DOUBLE_EQ(std::atan(1.0 / s), m.record.dAngle) << s;
    }
  }
}

TEST(TextSlant, level_lines_answer_no_slant) {
  auto page = ShearedPage(0, false, Kind::kBinary);
  Measure m;
  ASSERT_EQ(0, m.Run(*page));
  EXPECT_EQ(0.0, m.record.dAngle);
}

// Gray and colour pages are binarised by the caller's record (colour through
// the gray converter first), and the record leaves without a handle.
TEST(TextSlant, gray_and_colour_pages_measure_like_binary_ones) {
  for (Kind kind : {Kind::kGray, Kind::kColour}) {
    auto page = ShearedPage(57, false, kind);
    Measure m;
    ASSERT_EQ(0, m.Run(*page));
    EXPECT_DOUBLE_EQ(std::atan(1.0 / 57), m.record.dAngle) << static_cast<int>(kind);
    EXPECT_EQ(nullptr, m.binarize.hBFunc);
  }
}

// Vertical lines: the page turned a quarter turn is searched with the same
// running best.
TEST(TextSlant, vertical_lines_through_the_quarter_turn) {
  for (int32_t s : {57, -57, 30}) {
    auto page = ShearedPage(s, true, Kind::kBinary, 1300, 1800);
    Measure m;
    ASSERT_EQ(0, m.Run(*page));
    EXPECT_DOUBLE_EQ(std::atan(1.0 / s), m.record.dAngle) << s;
  }
}

// Pages at twice the limit are halved once in both directions before the
// search, which keeps the slope.
TEST(TextSlant, halved_page_measures_the_same_slope) {
  auto page = ShearedPage(114, false, Kind::kBinary, 3000, 2000);
  page->info.lXResolution = page->info.lYResolution = 300;
  Measure m(150);
  ASSERT_EQ(0, m.Run(*page));
  EXPECT_DOUBLE_EQ(std::atan(1.0 / 114), m.record.dAngle);
  Measure unhalved(0);
  ASSERT_EQ(0, unhalved.Run(*page));
  EXPECT_DOUBLE_EQ(std::atan(1.0 / 114), unhalved.record.dAngle);
}

TEST(TextSlant, answers_of_the_edge_cases) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TestImage>()> page;
    std::function<void(Measure&)> change;
    long result;
    double angle;
  };
  const Case cases[] = {
      {"all-white 1-bit page", [] { return std::make_unique<TestImage>(800, 600, 1, 1); }, [](Measure&) {}, 0, 0.0},
      {"1000 mm long at 300 dpi",
       [] {
         auto p = ShearedPage(57, false, Kind::kBinary, 600, 11812);
         p->info.lXResolution = p->info.lYResolution = 300;
         return p;
       },
       [](Measure&) {}, 0, 0.0},
      {"gray page without a binarisation record", [] { return ShearedPage(57, false, Kind::kGray, 600, 400); },
       [](Measure& m) { m.record.pBinarize = nullptr; }, kInvalid, 0.0},
      {"1-bit page without a binarisation record", [] { return ShearedPage(57, false, Kind::kBinary); },
       [](Measure& m) { m.record.pBinarize = nullptr; }, 0, std::atan(1.0 / 57)},
      {"record of 39 bytes", [] { return ShearedPage(57, false, Kind::kBinary, 600, 400); },
       [](Measure& m) { m.record.dwSize = 39; }, kInvalid, 99.0},
      {"binarisation record of a wrong size", [] { return ShearedPage(57, false, Kind::kGray, 600, 400); },
       [](Measure& m) { m.binarize.dwSize = 24; }, -1, 0.0},
  };
  for (const Case& c : cases) {
    auto page = c.page();
    Measure m;
    c.change(m);
    EXPECT_EQ(c.result, m.Run(*page)) << c.name;
    EXPECT_DOUBLE_EQ(c.angle, m.record.dAngle) << c.name;
  }
  Measure m;
  EXPECT_EQ(kInvalid, DetectTextSlant(nullptr, &m.record));
  TestImage page(8, 8, 1, 1);
  EXPECT_EQ(kInvalid, DetectTextSlant(&page.info, nullptr));
}

TEST(TextSlant, blank_page_ends_the_search) {
  TestImage page(800, 600, 1, 1);
  ACCURACYINFO best;
  EXPECT_EQ(1, GetMaxAccuracy(page.info, best));
  EXPECT_EQ(kTextSlantHorizontal, best.step);
}

// A page 8 lines high: the steepest downward and upward steps rise more
// than the page and score 0, so they cannot win.
TEST(TextSlant, steps_steeper_than_the_page_score_zero) {
  auto page = ShearedPage(19, false, Kind::kBinary, 200, 8);
  std::vector<uint32_t> counts(8);
  EXPECT_EQ(0.0, GetAccuracy(page->info, 19, counts.data()));
  EXPECT_EQ(0.0, GetAccuracy(page->info, -19, counts.data()));
  // One scan line (200 / 20 = 10 of 11 lines risen): no change to average;
  // the score is undefined, never 0, and never beats a best.
  auto one = ShearedPage(0, false, Kind::kBinary, 200, 11);
  std::vector<uint32_t> more(11);
  const double score = GetAccuracy(one->info, 20, more.data());
  EXPECT_TRUE(std::isnan(score));
  EXPECT_FALSE(score > 0.0);
}

// Halving keeps the left pixel of each pair of every second line; the last
// partial byte is fully defined.
TEST(TextSlant, halving_takes_the_left_pixel_of_each_pair) {
  TestImage src(13, 4, 1, 1);
  src.info.lXResolution = 300;
  for (int64_t y = 0; y < 4; ++y) {
    for (int64_t x = 0; x < 13; ++x) src.set_bit(x, y, ((x * 7 + y * 3) % 5) < 2);
  }
  TestImage dst(6, 2, 1, 1, 0, 0, 0xFF);
  ASSERT_EQ(0, HalveResolution(dst.info, src.info));
  for (int64_t k = 0; k < 2; ++k) {
    for (int64_t j = 0; j < 6; ++j) EXPECT_EQ(src.bit(2 * j, 2 * k), dst.bit(j, k)) << j << "," << k;
    EXPECT_EQ(0, dst.row(k)[0] & 0x03) << k;  // bits beyond the width
  }
  TestImage gray(6, 2, 8, 1);
  EXPECT_EQ(-1, HalveResolution(gray.info, src.info));
}

}  // namespace
