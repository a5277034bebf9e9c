// Background colour detection and repaint: the paper colour from the
// histograms, the outline, the keep mask and the paint modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/color/color_saturation.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr long kInvalid = static_cast<long>(ZELIP_E_INVALID_ARG);

tagCOLOR_SATURATION_INFO Record(uint32_t operation, uint32_t mode = 0) {
  tagCOLOR_SATURATION_INFO info;
  std::memset(&info, 0, sizeof info);
  info.dwSize = sizeof info;
  info.dwOperation = operation;
  info.lRange = -1;
  info.lEdge = -1;
  info.dwPaintMode = mode;
  return info;
}

void SetCorners(tagCOLOR_SATURATION_INFO& info, std::initializer_list<std::pair<int64_t, int64_t>> corners) {
  int i = 0;
  for (auto [x, y] : corners) {
    info.corners[i][0] = x;
    info.corners[i][1] = y;
    ++i;
  }
}

void Fill(TestImage& page, uint8_t value) { std::fill(page.pixels.begin(), page.pixels.end(), value); }

void SetPixel(TestImage& page, int64_t x, int64_t y, uint8_t value) {
  std::memset(page.row(y) + x * page.info.lSpp, value, static_cast<size_t>(page.info.lSpp));
}

uint8_t PixelAt(const TestImage& page, int64_t x, int64_t y) { return page.row(y)[x * page.info.lSpp]; }

TEST(ColorSaturationHistogram, paper_peak_and_bounds_of_known_histograms) {
  std::vector<uint64_t> triangle(256, 0);
  for (int d = 0; d < 10; ++d) triangle[200 - d] = triangle[200 + d] = 100 - 10 * d;
  std::vector<uint64_t> with_text = triangle;
  for (int k = 48; k <= 52; ++k) with_text[k] = 20;
  std::vector<uint64_t> spike(256, 0);
  spike[90] = 5000;
  const struct {
    const char* name;
    const std::vector<uint64_t>* histogram;
    uint32_t peak, low, high;
  } cases[] = {
      // No valley on either side: the bounds stay at the ends.
      {"triangle", &triangle, 200, 0, 255},
      {"spike", &spike, 90, 0, 255},
      // The low bound falls on the text cluster and moves in to the
      // narrowed window of 32 bins below the paper's upper flank.
      {"paper and text", &with_text, 200, 175, 255},
  };
  for (const auto& c : cases) {
    uint32_t peak = 1, low = 1, high = 1;
    ASSERT_EQ(0u, CColorSaturation::DetectBrightnessHistgram(c.histogram->data(), &peak, &low, &high)) << c.name;
    EXPECT_EQ(c.peak, peak) << c.name;
    EXPECT_EQ(c.low, low) << c.name;
    EXPECT_EQ(c.high, high) << c.name;
  }
  const std::vector<uint64_t> empty(256, 0);
  uint32_t peak = 0, low = 0, high = 0;
  EXPECT_EQ(CColorSaturation::kNoBackground,
            CColorSaturation::DetectBrightnessHistgram(empty.data(), &peak, &low, &high));
  EXPECT_EQ(static_cast<uint32_t>(ZELIP_E_INVALID_ARG),
            CColorSaturation::DetectBrightnessHistgram(empty.data(), nullptr, &low, &high));
}

TEST(ColorSaturationMask, isolated_points_are_erased_and_pairs_kept) {
  // Rows of 24 pixels: bits in the first and last byte are not judged
  // along the row.
  auto rows = [](std::vector<std::string> text) {
    std::vector<uint8_t> mask;
    for (const std::string& row : text)
      for (size_t byte = 0; byte < 3; ++byte) {
        uint8_t b = 0;
        for (size_t bit = 0; bit < 8; ++bit) b = static_cast<uint8_t>(b << 1 | (row[byte * 8 + bit] == '1'));
        mask.push_back(b);
      }
    return mask;
  };
  const struct {
    std::vector<std::string> in, out;
  } cases[] = {
      // A lone bit goes; a vertical pair of lone bits goes in the row pass.
      {{"000000000000000000000000", "000000000001000000000000", "000000000000000000000000"},
       {"000000000000000000000000", "000000000000000000000000", "000000000000000000000000"}},
      // A horizontal pair across a byte border survives only with a
      // neighbour above or below.
      {{"000000000000000000000000", "000000011000000000000000", "000000000000000000000000"},
       {"000000000000000000000000", "000000000000000000000000", "000000000000000000000000"}},
      {{"000000000000000000000000", "000000011000000000000000", "000000011000000000000000"},
       {"000000000000000000000000", "000000011000000000000000", "000000011000000000000000"}},
      {{"000000000000000000000000", "000000001100000000000000", "000000001100000000000000",
        "000000001100000000000000"},
       {"000000000000000000000000", "000000001100000000000000", "000000001100000000000000",
        "000000001100000000000000"}},
      // The first and last byte keep their lone bits in the row pass; the
      // first and last row keep theirs in the column pass.
      {{"100000000000000000000001", "000000000000000000000000", "000000000000000000000000"},
       {"100000000000000000000001", "000000000000000000000000", "000000000000000000000000"}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> mask = rows(c.in);
    COLOR_SATURATION_FUNC::EraseIsolatedPoint(mask.data(), 3, static_cast<int64_t>(c.in.size()));
    EXPECT_EQ(rows(c.out), mask) << c.in[1];
  }
}

TEST(ColorSaturationMask, edges_set_both_pixels_of_a_strong_step) {
  TestImage page(16, 4, 8, 3);
  Fill(page, 100);
  SetPixel(page, 5, 1, 113);  // 3 x 13 > 3 x 12 with every neighbour
  SetPixel(page, 9, 1, 112);  // 3 x 12: not above the threshold
  const std::vector<uint8_t> mask = COLOR_SATURATION_FUNC::GetEdgeImage(page.info, 12);
  auto bit = [&](int64_t x, int64_t y) { return (mask[y * 2 + (x >> 3)] >> (7 - (x & 7))) & 1; };
  for (int64_t y = 0; y < 4; ++y)
    for (int64_t x = 0; x < 16; ++x) {
      const bool expected = (x == 5 && y >= 0 && y <= 2) || (y == 1 && x >= 4 && x <= 6);
      EXPECT_EQ(expected, bit(x, y) == 1) << x << "," << y;
    }
}

// Paper of 200 with a dark block; a lone pixel of 150 is not paper.
struct PaperPage {
  TestImage page{24, 16, 8, 3};
  PaperPage() {
    Fill(page, 200);
    for (int64_t y = 2; y < 8; ++y)
      for (int64_t x = 2; x < 8; ++x) SetPixel(page, x, y, 40);
    SetPixel(page, 16, 11, 150);
    SetPixel(page, 12, 13, 203);  // paper within the margin
  }
};

TEST(ColorSaturation, detects_the_paper_and_paints_it_over_paper_noise) {
  PaperPage paper;
  tagCOLOR_SATURATION_INFO info = Record(4, 2);
  info.dwColor = 0x050505;
  ASSERT_EQ(0, ColorSaturation(&paper.page.info, &info));
  EXPECT_EQ(0xC8C8C8u, info.dwReserved);
  EXPECT_EQ(nullptr, info.pObject);
  EXPECT_EQ(40, PixelAt(paper.page, 4, 4));     // inside the block
  EXPECT_EQ(200, PixelAt(paper.page, 1, 4));    // beside the block: on its edge
  EXPECT_EQ(5, PixelAt(paper.page, 20, 4));     // paper
  EXPECT_EQ(5, PixelAt(paper.page, 12, 13));    // paper noise
  EXPECT_EQ(150, PixelAt(paper.page, 16, 11));  // on a strong edge: kept
}

TEST(ColorSaturation, an_isolated_pixel_off_an_edge_is_repainted) {
  PaperPage paper;
  tagCOLOR_SATURATION_INFO info = Record(4, 0);
  info.lEdge = 100;  // 3 x 50 per pixel stays below 3 x 100
  ASSERT_EQ(0, ColorSaturation(&paper.page.info, &info));
  EXPECT_EQ(200, PixelAt(paper.page, 16, 11));
  EXPECT_EQ(40, PixelAt(paper.page, 4, 4));
}

TEST(ColorSaturation, mode_one_paints_white_or_black_by_the_paper_brightness) {
  const struct {
    uint8_t paper;
    uint8_t painted;
  } cases[] = {{200, 255}, {161, 255}, {160, 0}, {90, 0}};
  for (const auto& c : cases) {
    TestImage page(16, 8, 8, 3);
    Fill(page, c.paper);
    tagCOLOR_SATURATION_INFO info = Record(4, 1);
    ASSERT_EQ(0, ColorSaturation(&page.info, &info));
    EXPECT_EQ(c.painted, PixelAt(page, 7, 3)) << int{c.paper};
  }
}

TEST(ColorSaturation, gray_pages_repeat_their_channel_and_paint_one_byte) {
  TestImage page(16, 8, 8, 1, 20);
  Fill(page, 180);
  page.row(3)[7] = 185;
  page.row(3)[16] = 77;  // padding beyond the width
  tagCOLOR_SATURATION_INFO info = Record(4, 0);
  ASSERT_EQ(0, ColorSaturation(&page.info, &info));
  EXPECT_EQ(0xB4B4B4u, info.dwReserved);
  EXPECT_EQ(180, page.row(3)[7]);
  EXPECT_EQ(77, page.row(3)[16]);
}

TEST(ColorSaturation, only_the_outline_inside_the_corners_is_painted) {
  TestImage page(16, 16, 8, 1);
  Fill(page, 200);
  tagCOLOR_SATURATION_INFO info = Record(4, 2);
  info.dwColor = 9;
  SetCorners(info, {{4, 0}, {12, 2}, {0, 10}, {8, 12}});
  ASSERT_EQ(0, ColorSaturation(&page.info, &info));
  // Left limits step from 4 to 0 and back to 4; right ones from 4 over 12
  // down to 9; the bottom vertex's row is not painted.
  const struct {
    int64_t left, right;
  } spans[16] = {{0, 0},  {4, 8},  {4, 12}, {3, 12}, {3, 12}, {2, 11}, {2, 11}, {2, 10},
                 {1, 10}, {1, 10}, {0, 9},  {4, 9},  {0, 0},  {0, 0},  {0, 0},  {0, 0}};
  for (int64_t y = 0; y < 16; ++y)
    for (int64_t x = 0; x < 16; ++x)
      EXPECT_EQ(x >= spans[y].left && x < spans[y].right ? 9 : 200, page.row(y)[x]) << x << "," << y;
}

TEST(ColorSaturation, equal_top_corners_take_the_right_top_corner_as_the_top_vertex) {
  // From the right-top corner the right side runs to the right-bottom corner
  // and on to the left-bottom one: it must end where the bottom vertex (the
  // left-bottom corner) does.
  const struct {
    int64_t left_bottom_y, right_bottom_y;
    long result;
  } cases[] = {{12, 10, 0}, {12, 12, 0}, {10, 12, kInvalid}};
  for (const auto& c : cases) {
    TestImage page(16, 16, 8, 1);
    Fill(page, 200);
    tagCOLOR_SATURATION_INFO info = Record(4, 2);
    info.dwColor = 9;
    SetCorners(info, {{2, 3}, {12, 3}, {2, c.left_bottom_y}, {12, c.right_bottom_y}});
    EXPECT_EQ(c.result, ColorSaturation(&page.info, &info)) << c.left_bottom_y << "," << c.right_bottom_y;
    if (c.result == 0) {
      EXPECT_EQ(9, page.row(3)[2]);
      EXPECT_EQ(200, page.row(2)[2]);
      EXPECT_EQ(200, page.row(3)[12]);
    }
  }
}

TEST(ColorSaturation, an_outline_without_pixels_finds_no_background) {
  TestImage page(16, 16, 8, 3);
  Fill(page, 200);
  const std::vector<uint8_t> before = page.pixels;
  tagCOLOR_SATURATION_INFO info = Record(4, 2);
  SetCorners(info, {{5, 0}, {5, 0}, {5, 10}, {5, 10}});
  ASSERT_EQ(0, ColorSaturation(&page.info, &info));
  EXPECT_EQ(0xFFFFFFFFu, info.dwReserved);
  EXPECT_EQ(before, page.pixels);
}

TEST(ColorSaturation, handle_operations_run_in_order) {
  PaperPage paper;
  tagCOLOR_SATURATION_INFO info = Record(2);
  EXPECT_EQ(kInvalid, ColorSaturation(&paper.page.info, &info));  // paint without a handle
  info.dwOperation = 1;
  EXPECT_EQ(kInvalid, ColorSaturation(&paper.page.info, &info));  // detect without a handle
  info.dwOperation = 0;
  ASSERT_EQ(0, ColorSaturation(&paper.page.info, &info));
  ASSERT_NE(nullptr, info.pObject);
  EXPECT_EQ(kInvalid, ColorSaturation(&paper.page.info, &info));  // a second create
  info.dwOperation = 4;
  EXPECT_EQ(kInvalid, ColorSaturation(&paper.page.info, &info));  // one-call form beside a handle
  info.dwOperation = 1;
  ASSERT_EQ(0, ColorSaturation(&paper.page.info, &info));
  EXPECT_EQ(0xC8C8C8u, info.dwReserved);
  EXPECT_EQ(kInvalid, ColorSaturation(&paper.page.info, &info));  // a second detection
  info.dwOperation = 2;
  info.dwPaintMode = 7;  // unknown modes paint 0
  ASSERT_EQ(0, ColorSaturation(&paper.page.info, &info));
  EXPECT_EQ(0, PixelAt(paper.page, 20, 4));
  EXPECT_EQ(40, PixelAt(paper.page, 4, 4));
  info.dwOperation = 3;
  ASSERT_EQ(0, ColorSaturation(&paper.page.info, &info));
  EXPECT_EQ(nullptr, info.pObject);
  ASSERT_EQ(0, ColorSaturation(&paper.page.info, &info));  // releasing nothing
  info.dwOperation = 5;
  EXPECT_EQ(0, ColorSaturation(&paper.page.info, &info));
}

TEST(ColorSaturation, refuses_records_and_images_it_cannot_serve) {
  enum Fault { kNullRecord, kShortRecord, kNullImage, kSixteenBits, kOneBit, kLeftBeyondRight };
  for (Fault fault : {kNullRecord, kShortRecord, kNullImage, kSixteenBits, kOneBit, kLeftBeyondRight}) {
    TestImage page(16, 8, fault == kSixteenBits ? 16 : fault == kOneBit ? 1 : 8, fault == kOneBit ? 1 : 3);
    Fill(page, 200);
    const std::vector<uint8_t> before = page.pixels;
    tagCOLOR_SATURATION_INFO info = Record(4, 2);
    tagCOLOR_SATURATION_INFO* record = &info;
    tagZELIMAGEINFO* image = &page.info;
    if (fault == kNullRecord) record = nullptr;
    if (fault == kShortRecord) info.dwSize = 99;
    if (fault == kNullImage) image = nullptr;
    if (fault == kLeftBeyondRight) SetCorners(info, {{10, 0}, {2, 0}, {10, 6}, {2, 6}});
    EXPECT_EQ(kInvalid, ColorSaturation(image, record)) << fault;
    EXPECT_EQ(before, page.pixels) << fault;
  }
}

}  // namespace
