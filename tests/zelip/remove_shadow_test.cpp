// Shadow removal at the document edge on small drawn pages: backing, a
// shadow darkening toward the paper, then the paper.
#include <gtest/gtest.h>

#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/filters/remove_shadow.h"
#include "border/zelip/zelip_exports.h"

namespace {

using namespace RemoveShadowSpace;

constexpr int kPaper = 235;
constexpr int kShadow = 60;
constexpr int64_t kShadowFirst = 46;  // first darkened row on the leading side
constexpr int64_t kPaperFirst = 53;   // first paper row on the leading side

// Backing level of column x: flat, or two levels in alternate columns.
int Backing(int64_t x, bool textured) { return textured ? (x % 2 ? 210 : 190) : 200; }

// The leading-side level of row y in column x: backing, a shadow darkening
// over five rows, two dark rows, the paper (with a little text).
int LeadingLevel(int64_t x, int64_t y, bool textured) {
  const int backing = Backing(x, textured);
  if (y < kShadowFirst) return backing;
  if (y < kShadowFirst + 5) return backing - static_cast<int>(y - kShadowFirst + 1) * (backing - kShadow) / 5;
  if (y < kPaperFirst) return kShadow;
  if (y > 120 && y < 124 && x % 9 < 5) return 20;
  return kPaper;
}

struct ShadowPage {
  TestImage image;
  bool front;
  ShadowPage(int64_t width, int64_t height, int64_t spp, bool front_side, bool textured = false)
      : image(width, height, 8, spp), front(front_side) {
    for (int64_t y = 0; y < height; ++y) {
      // The trailing side is the leading one upside down.
      const int64_t from = front ? y : height - 1 - y;
      for (int64_t x = 0; x < width; ++x)
        for (int64_t c = 0; c < spp; ++c)
          image.row(y)[x * spp + c] = static_cast<uint8_t>(LeadingLevel(x, from, textured));
    }
  }
  // Row of the page as counted from the side the shadow is on.
  int64_t row(int64_t from_edge) const { return front ? from_edge : image.info.lHeight - 1 - from_edge; }
  uint8_t at(int64_t x, int64_t from_edge, int64_t c = 0) const {
    return image.row(row(from_edge))[x * image.info.lSpp + c];
  }
};

tagREMOVE_SHADOW_INFO Record(const ShadowPage& page, int64_t edge_from_side) {
  tagREMOVE_SHADOW_INFO info{};
  info.dwSize = sizeof info;
  info.dwShadowTop = page.front ? 1 : 0;
  info.lEdgeRow = static_cast<int32_t>(page.row(edge_from_side));
  return info;
}

struct SideCase {
  bool front;
  int64_t spp;
  int64_t width;
};

void PrintTo(const SideCase& c, std::ostream* out) {
  *out << (c.front ? "leading" : "trailing") << " side, " << c.spp << " samples, " << c.width << " columns";
}

class RemoveShadowSides : public ::testing::TestWithParam<SideCase> {};

TEST_P(RemoveShadowSides, the_shadow_is_repainted_with_the_backing_and_the_paper_stays) {
  const SideCase c = GetParam();
  ShadowPage page(c.width, 300, c.spp, c.front);
  const std::vector<uint8_t> before = page.image.pixels;
  tagREMOVE_SHADOW_INFO info = Record(page, 50);
  ASSERT_EQ(RemoveShadow(&page.image.info, &info), 0);
  for (int64_t x = 0; x < c.width; ++x) {
    for (int64_t y = 0; y < kPaperFirst; ++y)
      for (int64_t ch = 0; ch < c.spp; ++ch) ASSERT_EQ(page.at(x, y, ch), 200) << "column " << x << " row " << y;
  }
  // At 300 dpi the repaint ends at the paper line, row 49 + 4 + 2 = 55; the
  // page beyond keeps its pixels.
  TestImage untouched(c.width, 300, 8, c.spp);
  untouched.pixels = before;
  for (int64_t y = 56; y < 300; ++y) {
    for (int64_t x = 0; x < c.width * c.spp; ++x)
      ASSERT_EQ(page.image.row(page.row(y))[x], untouched.row(page.row(y))[x]) << "row " << y;
  }
}

// Narrower than 64 columns the lines are only median-filtered, and still
// repainted.
INSTANTIATE_TEST_SUITE_P(Table, RemoveShadowSides,
                         ::testing::Values(SideCase{true, 1, 200}, SideCase{false, 1, 200}, SideCase{true, 3, 160},
                                           SideCase{false, 3, 160}, SideCase{true, 1, 40},
                                           SideCase{false, 3, 40}));

TEST(RemoveShadow, the_band_takes_the_backing_above_it_or_the_flat_colour_without_a_resolution) {
  for (int64_t yres : {300, 0}) {
    ShadowPage page(120, 300, 1, true, /*textured=*/true);
    page.image.info.lYResolution = yres;
    tagREMOVE_SHADOW_INFO info = Record(page, 50);
    ASSERT_EQ(RemoveShadow(&page.image.info, &info), 0) << yres;
    for (int64_t x = 0; x < 120; ++x) {
      // With a resolution the rows above the shadow are copied down, so the
      // backing keeps its texture; without one every row is the mean.
      const int expected = yres != 0 ? Backing(x, true) : 200;
      for (int64_t y = kShadowFirst; y < kPaperFirst; ++y)
        ASSERT_EQ(page.at(x, y), expected) << "yres " << yres << " column " << x << " row " << y;
    }
  }
}

TEST(RemoveShadow, pages_it_leaves_as_they_were) {
  struct Case {
    const char* what;
    int64_t edge_row;  // from the shadow's side
    bool draw_shadow;
    long answer;
  };
  const Case cases[] = {
      {"edge row within 500 micrometres of the first row", 3, true, 0},
      {"edge row within 500 micrometres of the last row", 297, true, 0},
      {"no shadow on the page", 50, false, static_cast<long>(ZELIP_E_NOT_AVAILABLE)},
      {"edge row far from the band found", 200, true, static_cast<long>(ZELIP_E_NOT_AVAILABLE)},
  };
  for (const Case& c : cases) {
    for (bool front : {true, false}) {
      ShadowPage page(100, 300, 3, front);
      if (!c.draw_shadow) std::fill(page.image.pixels.begin(), page.image.pixels.end(), kPaper);
      const std::vector<uint8_t> before = page.image.pixels;
      tagREMOVE_SHADOW_INFO info = Record(page, c.edge_row);
      EXPECT_EQ(RemoveShadow(&page.image.info, &info), c.answer) << c.what;
      EXPECT_EQ(page.image.pixels, before) << c.what;
    }
  }
}

TEST(RemoveShadow, refused_records_and_images) {
  ShadowPage page(100, 300, 3, true);
  const std::vector<uint8_t> before = page.image.pixels;
  tagREMOVE_SHADOW_INFO info = Record(page, 50);
  EXPECT_EQ(RemoveShadow(&page.image.info, nullptr), static_cast<long>(ZELIP_E_INVALID_ARG));
  EXPECT_EQ(RemoveShadow(nullptr, &info), static_cast<long>(ZELIP_E_INVALID_ARG));
  info.dwSize = 7;
  EXPECT_EQ(RemoveShadow(&page.image.info, &info), static_cast<long>(ZELIP_E_INVALID_ARG));
  info.dwSize = sizeof info;
  page.image.info.tImageSize -= 1;
  EXPECT_EQ(RemoveShadow(&page.image.info, &info), static_cast<long>(ZELIP_E_INVALID_ARG)) << "short buffer";
  page.image.info.tImageSize += 1;
  page.image.info.dwRGBOrder = 1;
  EXPECT_EQ(RemoveShadow(&page.image.info, &info), static_cast<long>(ZELIP_E_INVALID_ARG)) << "line order";
  EXPECT_EQ(page.image.pixels, before);

  // A record of 24 bytes holds no edge row: read as 0, nothing is done.
  page.image.info.dwRGBOrder = 0;
  info.dwSize = 24;
  EXPECT_EQ(RemoveShadow(&page.image.info, &info), 0);
  EXPECT_EQ(page.image.pixels, before);
}

// A gray page whose rows hold 100 + row, so a repainted row shows where it
// was copied from.
struct RowPage {
  TestImage image;
  REMOVE_SHADOW_PROCESS_INFO p;
  RowPage(bool front, std::vector<int64_t> start, std::vector<int64_t> band, std::vector<int64_t> paper)
      : image(static_cast<int64_t>(start.size()), 60, 8, 1) {
    for (int64_t y = 0; y < 60; ++y)
      for (int64_t x = 0; x < image.info.lWidth; ++x) image.row(y)[x] = static_cast<uint8_t>(100 + y);
    p.front = front;
    p.image = &image.info;
    p.shadow_start = std::move(start);
    p.band_end = std::move(band);
    p.paper = std::move(paper);
  }
  int at(int64_t x, int64_t y) const { return image.row(y)[x]; }
};

TEST(RemoveShadowPaint, the_repaint_stays_inside_the_page_near_its_edges) {
  // 300 dpi: the backing is taken P = 23 rows outside the shadow.
  RowPage page(true, {10, 30, 50, 40}, {20, 40, 55, 45}, {22, 42, 57, -1});
  PaintShadow(page.p, 7, true);
  for (int64_t y = 0; y < 60; ++y) {
    SCOPED_TRACE("row " + std::to_string(y));
    // Closer than P to row 0: h = h' = 0, the flat colour through the paper line.
    EXPECT_EQ(page.at(0, y), y <= 22 ? 7 : 100 + y);
    // Closer than 2 P: the strip above h = 7 repeats downward, shifted by 7.
    EXPECT_EQ(page.at(1, y), y <= 42 ? 100 + y % 7 : 100 + y);
    // Far from the edge: shifted by P, the source running on past the band end.
    EXPECT_EQ(page.at(2, y), y < 27 ? 100 + y : y <= 57 ? 104 + (y - 27) % 23 : 100 + y);
    // No paper line: the band alone.
    EXPECT_EQ(page.at(3, y), y >= 17 && y < 45 ? 100 + y % 17 : 100 + y);
  }
  RowPage back(false, {50, 30}, {40, 20}, {38, 18});
  PaintShadow(back.p, 7, true);
  for (int64_t y = 0; y < 60; ++y) {
    SCOPED_TRACE("trailing row " + std::to_string(y));
    // Closer than P to the last row: the flat colour, never below it.
    EXPECT_EQ(back.at(0, y), y >= 38 ? 7 : 100 + y);
    // h = 53, h' = 59: rows 53 down to 18 from 59, 58, ..., repeating.
    EXPECT_EQ(back.at(1, y), y >= 18 && y <= 53 ? 159 - (53 - y) % 6 : 100 + y);
  }
  RowPage flat(true, {30}, {40}, {42});
  PaintShadow(flat.p, 7, false);
  for (int64_t y = 0; y < 60; ++y) EXPECT_EQ(flat.at(0, y), y >= 7 && y <= 42 ? 7 : 100 + y) << y;
}

TEST(RemoveShadowLines, the_top_point_passes_over_the_first_entries_and_keeps_the_leftmost_tie) {
  // Leading side: smallest row; the first valid entry and one column after
  // it are passed over.
  const std::vector<int64_t> front = {10, 5, 30, 40, 30, -1, 50, 60};
  int64_t value = 0, index = 0;
  ASSERT_TRUE(GetLineTop(front, true, 100, 1, &value, &index));
  EXPECT_EQ(value, 30);
  EXPECT_EQ(index, 2);
  const std::vector<int64_t> back = {-2, 90, 10, 70, 20, 70, 30, 95};
  ASSERT_TRUE(GetLineTop(back, false, 100, 1, &value, &index));
  EXPECT_EQ(value, 95);
  EXPECT_EQ(index, 7);
  EXPECT_FALSE(GetLineTop({-1, -2, 7, -1}, true, 100, 1, &value, &index));
  EXPECT_FALSE(GetLineTop({-1, -1}, false, 100, 0, &value, &index));
}

TEST(RemoveShadowLines, tracing_cuts_the_line_where_it_leaves_the_seed_run) {
  struct Case {
    std::vector<int64_t> in;
    int64_t seed;
    int64_t tol;
    std::vector<int64_t> out;
  };
  const Case cases[] = {
      // Steps within tol keep the line; a jump run above 4 x tol cuts it.
      {{20, 21, 20, 22, 21, 20}, 2, 2, {20, 21, 20, 22, 21, 20}},
      {{20, 21, 20, 30, 40, 41}, 0, 2, {20, 21, 20, -1, -1, -1}},
      {{60, 50, 20, 21, 20, 22}, 3, 2, {-1, -1, 20, 21, 20, 22}},
      // Steps of 3 add up: cut once their sum passes 8.
      {{11, 14, 17, 20, 21}, 4, 2, {-1, 14, 17, 20, 21}},
      // A negative entry cuts the line there.
      {{20, 21, -2, 21, 20, 20}, 0, 2, {20, 21, -1, -1, -1, -1}},
      {{-1, 20, 21}, 0, 2, {-1, -1, -1}},
  };
  for (const Case& c : cases) {
    std::vector<int64_t> line = c.in;
    DecideLine(line, c.seed, c.tol, Walk::kBoth);
    EXPECT_EQ(line, c.out);
  }
}

TEST(RemoveShadowLines, correction_bridges_gaps_and_pulls_steps_within_tol) {
  const std::vector<int64_t> start(8, 10);
  // A gap (-3) bridged by a straight line, bounded by start + dist.
  std::vector<int64_t> gap = {20, 20, -3, -3, 26, 26, 26, 26};
  ASSERT_TRUE(CorrectLine(gap, start, 0, 7, 0, 8, 100, true));
  EXPECT_EQ(gap, (std::vector<int64_t>{20, 20, 22, 24, 26, 26, 26, 26}));
  std::vector<int64_t> bounded = {20, 20, -3, -3, 26, 26, 26, 26};
  ASSERT_TRUE(CorrectLine(bounded, start, 0, 7, 0, 8, 13, true));
  EXPECT_EQ(bounded, (std::vector<int64_t>{20, 20, 22, 23, 23, 26, 26, 26}));
  // A step larger than tol is pulled to previous + tol; after a -1 the
  // rest of the walk is erased; an unclosed gap stays.
  std::vector<int64_t> steps = {20, 20, 30, 30, -1, 20, 20, -3};
  ASSERT_TRUE(CorrectLine(steps, start, 0, 7, 1, 1, 100, true));
  EXPECT_EQ(steps, (std::vector<int64_t>{20, 20, 21, 22, -1, -1, -1, -1}));
  std::vector<int64_t> open = {20, 20, 20, -3, -3};
  ASSERT_TRUE(CorrectLine(open, start, 0, 4, 0, 1, 100, true));
  EXPECT_EQ(open, (std::vector<int64_t>{20, 20, 20, -3, -3}));
  std::vector<int64_t> negative_seed = {20, -3, 20};
  EXPECT_FALSE(CorrectLine(negative_seed, start, 0, 2, 1, 1, 100, true));
}

}  // namespace
