// DetectSlantAndSize3: the corners of a page brighter than its backing from
// four straight edge lines, and the line arithmetic beneath it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "support/image_fixture.h"
#include "zelip/src/detect/paper_lines.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr long kNotAvailable = static_cast<long>(ZELIP_E_NOT_AVAILABLE);
constexpr long kOutOfMemory = static_cast<long>(ZELIP_E_OUT_OF_MEMORY);

struct BrightSheet {
  std::unique_ptr<TestImage> image;
  double corners[4][2];  // left top, right top, left bottom, right bottom
};

// A bright rectangle turned by `degrees` about the page centre, on black.
BrightSheet DrawBright(int64_t width, int64_t height, double w, double h, double degrees, int64_t spp = 1,
                       uint32_t order = 0) {
  BrightSheet out;
  out.image = std::make_unique<TestImage>(width, height, 8, spp, 0, order, 0);
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  const double cx = width / 2.0, cy = height / 2.0;
  const double uv[4][2] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {-w / 2, h / 2}, {w / 2, h / 2}};
  for (int i = 0; i < 4; ++i) {
    out.corners[i][0] = cx + uv[i][0] * c - uv[i][1] * s;
    out.corners[i][1] = cy + uv[i][0] * s + uv[i][1] * c;
  }
  TestImage& img = *out.image;
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const double u = dx * c + dy * s, v = -dx * s + dy * c;
      if (std::fabs(u) > w / 2 || std::fabs(v) > h / 2) continue;
      for (int64_t k = 0; k < spp; ++k) {
        if (order == 1) img.row(y)[k * img.info.lSync + x] = 230;
        else img.row(y)[x * spp + k] = 230;
      }
    }
  }
  return out;
}

tagSLANTSIZEINFO2 Record() {
  tagSLANTSIZEINFO2 rec{};
  rec.cbSize = sizeof(rec);
  return rec;
}

TEST(DetectSlantAndSize3, finds_the_corners_of_a_bright_turned_rectangle) {
  struct Case {
    const char* name;
    double degrees;
    int64_t spp;
    uint32_t order;
  } cases[] = {
      {"upright gray", 0, 1, 0},          {"turned right gray", 4, 1, 0},
      {"turned left gray", -7.5, 1, 0},   {"turned colour", 3.5, 3, 0},
      {"turned line-order colour", -2.5, 3, 1},
  };
  for (const auto& c : cases) {
    BrightSheet sheet = DrawBright(640, 480, 420, 300, c.degrees, c.spp, c.order);
    tagSLANTSIZEINFO2 rec = Record();
    rec.lLeft = 77;
    rec.pHandle = &rec;
    ASSERT_EQ(0, DetectSlantAndSize3(&sheet.image->info, &rec)) << c.name;
    // Drawn corners are in pixel-edge coordinates, found ones index the
    // pixels on the paper's border.
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(sheet.corners[i][0] - 0.5, static_cast<double>(rec.ptCorner[i].x), 2.0) << c.name << " corner " << i;
      EXPECT_NEAR(sheet.corners[i][1] - 0.5, static_cast<double>(rec.ptCorner[i].y), 2.0) << c.name << " corner " << i;
    }
    // Only the corners are written.
    EXPECT_EQ(77, rec.lLeft) << c.name;
    EXPECT_EQ(&rec, rec.pHandle) << c.name;
  }
}

TEST(DetectSlantAndSize3, corners_stay_close_at_every_small_angle) {
  // Each line runs through two points a quarter of the page apart, so half
  // a pixel of sampling at a point can grow to about two and a half at a
  // corner; the corners are truncated besides.
  for (double degrees = -10; degrees <= 10; degrees += 0.5) {
    BrightSheet sheet = DrawBright(640, 480, 420, 300, degrees);
    tagSLANTSIZEINFO2 rec = Record();
    ASSERT_EQ(0, DetectSlantAndSize3(&sheet.image->info, &rec)) << degrees;
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(sheet.corners[i][0] - 0.5, static_cast<double>(rec.ptCorner[i].x), 3.0) << degrees << " " << i;
      EXPECT_NEAR(sheet.corners[i][1] - 0.5, static_cast<double>(rec.ptCorner[i].y), 3.0) << degrees << " " << i;
    }
  }
}

TEST(DetectSlantAndSize3, pages_and_records_it_cannot_use) {
  TestImage binary(64, 64, 1, 1, 0, 0, 0xFF);
  TestImage gray(64, 64, 8, 1, 0, 0, 0);
  // Bright only outside the middle quarter of the columns: the top and
  // bottom sample columns never reach the paper.
  TestImage split(64, 64, 8, 1, 0, 0, 0);
  for (int64_t y = 0; y < 64; ++y) {
    for (int64_t x = 0; x < 64; ++x) split.row(y)[x] = (x < 12 || x >= 52) ? 230 : 0;
  }
  tagSLANTSIZEINFO2 small = Record();
  small.cbSize = 216;
  tagSLANTSIZEINFO2 rec = Record();
  struct Case {
    const char* name;
    tagZELIMAGEINFO* image;
    tagSLANTSIZEINFO2* rec;
    long expected;
  } cases[] = {
      {"no record", &gray.info, nullptr, kNotAvailable},
      {"216-byte record", &gray.info, &small, kNotAvailable},
      {"no image", nullptr, &rec, kOutOfMemory},
      {"1-bit page", &binary.info, &rec, kOutOfMemory},
      {"all black", &gray.info, &rec, kPaperEdgeNotFound},
      {"paper beside the sample columns", &split.info, &rec, kPaperEdgeNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, DetectSlantAndSize3(c.image, c.rec)) << c.name;
}

TEST(DetectSlantAndSize3, a_later_offset_finds_an_edge_the_first_columns_miss) {
  // Columns 24 and 40 (offset 0) are black above line 50; from offset 3
  // (columns 21 and 43) the paper starts at line 10.
  TestImage page(64, 64, 8, 1, 0, 0, 230);
  for (int64_t x = 22; x <= 42; ++x) {
    for (int64_t y = 0; y < 50; ++y) page.row(y)[x] = 0;
  }
  for (int64_t y = 0; y < 10; ++y) {
    for (int64_t x = 0; x < 64; ++x) page.row(y)[x] = 0;
  }
  CImg::tagIMGSET view;
  Convert_ZELIMAGEINFOtoIMGSET(&page.info, view);
  std::unique_ptr<CImg> img(CImg::Set(view));
  tagSTRAIGHT line;
  ASSERT_EQ(0, GetPaperLine(*img, PaperEdge::kTop, 0, line));
  EXPECT_EQ(tagSTRAIGHT::kHorizontal, line.kind);
  EXPECT_EQ(50.0, line.horizontal_y);
  ASSERT_EQ(0, GetPaperLine(*img, PaperEdge::kTop, 3, line));
  EXPECT_EQ(10.0, line.horizontal_y);
}

tagSTRAIGHT Vertical(double x) {
  tagSTRAIGHT l;
  l.kind = tagSTRAIGHT::kVertical;
  l.vertical_x = x;
  return l;
}

tagSTRAIGHT Horizontal(double y) {
  tagSTRAIGHT l;
  l.kind = tagSTRAIGHT::kHorizontal;
  l.horizontal_y = y;
  return l;
}

tagSTRAIGHT Sloped(double slope, double intercept) {
  tagSTRAIGHT l;
  l.slope = slope;
  l.intercept = intercept;
  return l;
}

TEST(PaperLines, meeting_points_of_two_lines) {
  struct Case {
    const char* name;
    tagSTRAIGHT a, b;
    long expected;
    Zel::tagPOINT point;
  } cases[] = {
      {"vertical with horizontal", Vertical(0), Horizontal(7), 0, {0, 7}},
      {"horizontal with vertical", Horizontal(0), Vertical(9), 0, {9, 0}},
      {"vertical with sloped", Vertical(10), Sloped(0.5, 3), 0, {10, 8}},
      {"sloped with horizontal", Sloped(2, 1), Horizontal(9), 0, {4, 9}},
      {"two sloped lines", Sloped(1, 0), Sloped(-1, 10), 0, {5, 5}},
      {"truncated toward zero", Sloped(1, -0.5), Horizontal(-3.7), 0, {-3, -3}},
      {"two vertical lines", Vertical(1), Vertical(2), kPaperLinesParallel, {0, 0}},
      {"two horizontal lines", Horizontal(1), Horizontal(2), kPaperLinesParallel, {0, 0}},
      {"equal slopes", Sloped(0.25, 1), Sloped(0.25, 9), kPaperSlopesEqual, {0, 0}},
  };
  for (const auto& c : cases) {
    Zel::tagPOINT p{0, 0};
    EXPECT_EQ(c.expected, CalcPointFrom2Straights(c.a, c.b, p)) << c.name;
    EXPECT_EQ(c.point.x, p.x) << c.name;
    EXPECT_EQ(c.point.y, p.y) << c.name;
  }
}

TEST(PaperLines, the_line_through_two_points) {
  tagSTRAIGHT l;
  EXPECT_EQ(kPaperPointsEqual, CalcStraight({3, 4}, {3, 4}, l));
  ASSERT_EQ(0, CalcStraight({0, 2}, {0, 9}, l));
  EXPECT_EQ(tagSTRAIGHT::kVertical, l.kind);  // a vertical line at x = 0 stays vertical
  EXPECT_EQ(0.0, l.vertical_x);
  ASSERT_EQ(0, CalcStraight({2, 0}, {8, 0}, l));
  EXPECT_EQ(tagSTRAIGHT::kHorizontal, l.kind);
  ASSERT_EQ(0, CalcStraight({2, 5}, {6, 13}, l));
  EXPECT_EQ(tagSTRAIGHT::kSloped, l.kind);
  EXPECT_DOUBLE_EQ(2.0, l.slope);
  EXPECT_DOUBLE_EQ(1.0, l.intercept);
}

TEST(PaperLines, the_first_failing_corner_stops_the_others) {
  // Left and bottom meet; left and top are both vertical.
  Zel::tagPOINT corners[4] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
  EXPECT_EQ(kPaperLinesParallel,
            CalcSlantFrom4Straight(Vertical(5), Horizontal(20), Vertical(1), Vertical(30), corners));
  EXPECT_EQ(1, corners[2].x);
  EXPECT_EQ(20, corners[2].y);
  EXPECT_EQ(-1, corners[3].x);
  EXPECT_EQ(-1, corners[1].x);
}

}  // namespace
