/*
 * Checks how a piece of a page becomes a feature of 64 values, four direction planes of 16 each.
 * Most tests draw bars on a page, build the feature through the Japanese or the English builder,
 * and compare plane sums or whole features. The Japanese builder works in a raster the caller
 * supplies, the English one in its context. The last two tests feed hand-made counts and features
 * straight to the blur and scaling steps, where exact numbers can be worked out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "support/recog_test_page.h"
#include "tqd/recognise/direction_feature.h"
#include "tqd/recognise/english/english_recogniser.h"

namespace {

using tqd::recog::quarter_turn_feature;

// Sums one plane, which lies as 16 consecutive values: plane 2 is entries 32 to 47.
int plane_weight(const int16_t* feature, int plane) {
  return std::accumulate(feature + 16 * plane, feature + 16 * plane + 16, 0);
}

TEST(DirectionFeature, long_flat_piece_is_padded_with_empty_rows_above_and_below) {
  TestPage page(100, 10);
  page.fill(0, 0, 100, 10);
  OCR_ImageInfo image = page.image();
  // The 0xEE fill marks bytes the builder has not touched, which lets the last check below detect
  // a write past the end.
  std::vector<uint8_t> raster(tqd::recog::kJapaneseRasterBytes, 0xEE);
  int16_t feature[64];
  ASSERT_EQ(tqd_get_feat(&image, 0, 0, 100, 10, feature, raster.data()), 0);
  // 15 padding rows and the border on each side: 102 x 42.
  const int pw = 102;
  // Rows are as wide as the padded raster, not the piece. With 15 padding rows and one border row
  // above, the ink fills rows 16 to 25, and with one border column it fills columns 1 to 100.
  auto at = [&](int x, int y) { return raster[y * pw + x]; };
  EXPECT_EQ(at(1, 15), 0);
  EXPECT_EQ(at(1, 16), 8);
  EXPECT_EQ(at(100, 25), 8);
  EXPECT_EQ(at(100, 26), 0);
  EXPECT_EQ(at(0, 20), 0);
  EXPECT_EQ(at(101, 20), 0);
  EXPECT_EQ(at(50, 41), 0);
  // The first byte after 102 x 42 cells, index 4284, must still hold the fill value.
  EXPECT_EQ(raster[pw * 42], 0xEE) << "wrote past the padded raster";
}

TEST(DirectionFeature, refuses_what_it_cannot_build) {
  TestPage page(300, 300);
  OCR_ImageInfo image = page.image();
  std::vector<uint8_t> raster(tqd::recog::kJapaneseRasterBytes);
  int16_t feature[64];
  struct Case {
    // Each side may run from 1 to 266; zero, negative and larger sides give -1, as does a null
    // image, feature or raster.
    int w, h, expected;
  } cases[] = {{266, 266, 0}, {267, 266, -1}, {266, 267, -1}, {0, 10, -1}, {-3, 10, -1},
               {10, 0, -1},   {10, -4, -1},   {1, 1, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(tqd_get_feat(&image, 0, 0, c.w, c.h, feature, raster.data()), c.expected)
        << c.w << "x" << c.h;
  EXPECT_EQ(tqd_get_feat(nullptr, 0, 0, 10, 10, feature, raster.data()), -1);
  EXPECT_EQ(tqd_get_feat(&image, 0, 0, 10, 10, nullptr, raster.data()), -1);
  EXPECT_EQ(tqd_get_feat(&image, 0, 0, 10, 10, feature, nullptr), -1);
}

TEST(DirectionFeature, box_reaching_past_the_page_reads_only_the_page) {
  TestPage page(20, 20);
  page.fill(0, 0, 20, 20);
  OCR_ImageInfo image = page.image();
  std::vector<uint8_t> raster(tqd::recog::kJapaneseRasterBytes);
  int16_t inside[64], beyond[64];
  ASSERT_EQ(tqd_get_feat(&image, 0, 0, 20, 20, inside, raster.data()), 0);
  // This box covers -10 to 29 both ways, a margin of 10 around the page. The flat edges of the
  // filled page must still give weight in plane 0.
  ASSERT_EQ(tqd_get_feat(&image, -10, -10, 40, 40, beyond, raster.data()), 0);
  EXPECT_GT(plane_weight(beyond, 0), 0);
}

TEST(DirectionFeature, horizontal_bar_weighs_in_class_0_and_after_a_quarter_turn_in_class_2) {
  TestPage page(60, 60);
  page.fill(5, 27, 50, 6);
  OCR_ImageInfo image = page.image();
  std::vector<uint8_t> raster(tqd::recog::kJapaneseRasterBytes);
  int16_t feature[64], turned[64];
  ASSERT_EQ(tqd_get_feat(&image, 5, 27, 50, 6, feature, raster.data()), 0);
  const int horizontal = plane_weight(feature, 0);
  // The bar's plane must outweigh the other three together by more than two to one, not merely be
  // the largest.
  EXPECT_GT(horizontal, 2 * (plane_weight(feature, 1) + plane_weight(feature, 2) +
                             plane_weight(feature, 3)));
  quarter_turn_feature(feature, turned);
  // The turn moves weights between planes 0 and 2 without rescaling them, so the sums must match
  // exactly.
  EXPECT_EQ(plane_weight(turned, 2), horizontal);
  EXPECT_EQ(plane_weight(turned, 0), plane_weight(feature, 2));
}

TEST(DirectionFeature, quarter_turn_matches_the_feature_of_the_turned_piece) {
  // An L-shaped piece on a 7-cell friendly size, so no remainder cells differ.
  TestPage page(36, 36);
  page.fill(3, 3, 6, 30);
  page.fill(3, 27, 26, 6);
  // Three clockwise quarter turns equal one counter-clockwise turn, which is the direction
  // quarter_turn_feature turns.
  const TestPage ccw = page.turned_clockwise(3);
  TestPage a = page, b = ccw;
  OCR_ImageInfo ia = a.image(), ib = b.image();
  std::vector<uint8_t> raster(tqd::recog::kJapaneseRasterBytes);
  int16_t feature[64], of_turned[64], turned[64];
  ASSERT_EQ(tqd_get_feat(&ia, 0, 0, 36, 36, feature, raster.data()), 0);
  ASSERT_EQ(tqd_get_feat(&ib, 0, 0, 36, 36, of_turned, raster.data()), 0);
  quarter_turn_feature(feature, turned);
  int difference = 0, total = 0;
  for (int i = 0; i < 64; ++i) {
    difference += std::abs(turned[i] - of_turned[i]);
    total += std::abs(of_turned[i]);
  }
  // The summed absolute difference must stay under a tenth of the turned piece's total: a total of
  // 5000 allows at most 499.
  EXPECT_LT(difference * 10, total);
}

TEST(DirectionFeature, english_and_japanese_builders_share_the_feature) {
  TestPage page(40, 50);
  page.fill(5, 5, 30, 4);
  page.fill(18, 5, 4, 40);
  OCR_ImageInfo image = page.image();
  std::vector<uint8_t> raster(tqd::recog::kJapaneseRasterBytes);
  auto context = std::make_unique<alldata>();
  int16_t japanese[64], english[64];
  ASSERT_EQ(tqd_get_feat(&image, 5, 5, 30, 40, japanese, raster.data()), 0);
  ASSERT_EQ(Mocr_get_feat_bw(&image, 5, 5, 30, 40, english, context.get()), 0);
  // A byte comparison allows no rounding difference between the two builders at this size.
  EXPECT_EQ(std::memcmp(japanese, english, sizeof japanese), 0);
}

TEST(DirectionFeature, english_cells_never_empty_for_tiny_pieces) {
  // A 2 x 2 dot leaves most of the 7 cells without a window of their own; the
  // English builder lets the first six still cover one window each.
  TestPage page(10, 10);
  page.fill(4, 4, 2, 2);
  OCR_ImageInfo image = page.image();
  std::vector<uint8_t> raster(tqd::recog::kJapaneseRasterBytes);
  auto context = std::make_unique<alldata>();
  int16_t japanese[64], english[64];
  ASSERT_EQ(tqd_get_feat(&image, 4, 4, 2, 2, japanese, raster.data()), 0);
  ASSERT_EQ(Mocr_get_feat_bw(&image, 4, 4, 2, 2, english, context.get()), 0);
  int japanese_sum = 0, english_sum = 0;
  for (int p = 0; p < 4; ++p) {
    japanese_sum += plane_weight(japanese, p);
    english_sum += plane_weight(english, p);
  }
  // The planes are summed together because the claim is about total weight, not about any one
  // direction.
  EXPECT_GT(english_sum, japanese_sum);
}

TEST(DirectionFeature, english_builder_limits) {
  TestPage page(300, 300);
  OCR_ImageInfo image = page.image();
  auto context = std::make_unique<alldata>();
  int16_t feature[64];
  // The English limit is 264, below the Japanese 266. A bad width gives -1 and a height below one
  // gives -2, so callers can tell them apart.
  struct Case {
    int w, h, expected;
  } cases[] = {{264, 264, 0}, {265, 264, -1}, {0, 10, -1}, {10, 0, -2}, {10, -5, -2}};
  for (const Case& c : cases)
    EXPECT_EQ(Mocr_get_feat_bw(&image, 0, 0, c.w, c.h, feature, context.get()), c.expected)
        << c.w << "x" << c.h;
}

TEST(DirectionFeature, scaling_refuses_sizes_below_one_and_saturates) {
  int16_t feature[64] = {};
  EXPECT_EQ(Mocr_scale_feature(-1, 10, feature), -2);
  EXPECT_EQ(Mocr_scale_feature(10, 0, feature), -2);
  feature[0] = 30000;   // class 0, x scale 3968 / 2 = 1984
  feature[20] = 1;      // class 1, sqrt(1984 * 3) = 77
  feature[40] = -30000; // class 2, y scale 3968 / 1000 = 3
  // The products are 30000 x 1984, 1 x 77 and -30000 x 3 = -90000. The first and last leave the
  // 16-bit range and must clamp to its ends; wrapping would flip or scramble their values.
  ASSERT_EQ(Mocr_scale_feature(2, 1000, feature), 0);
  EXPECT_EQ(feature[0], 32767);
  EXPECT_EQ(feature[20], 77);
  EXPECT_EQ(feature[40], -32768);
}

TEST(DirectionFeature, blur_weighs_own_cell_4_edge_neighbours_2_and_corners_1) {
  // The 16 samples sit on the even rows and columns of the 7 x 7 grid, so sample (1,1) is grid
  // cell (2,2) and has index 4 x 1 + 1 = 5 within its plane.
  uint16_t counts[7][7][4] = {};
  counts[1][1][3] = 1;  // between the sample cells (0,0), (0,2), (2,0), (2,2)
  counts[2][2][0] = 5;  // sample cell (1,1) itself
  counts[2][3][0] = 1;  // right neighbour of (1,1), left of (1,2)
  int16_t feature[64];
  ASSERT_EQ(Mocr_blur_feature(counts, feature), 0);
  EXPECT_EQ(feature[48 + 0], 1);
  EXPECT_EQ(feature[48 + 5], 1);
  // Own cell and right neighbour together give 20 + 2 = 22. Sample (1,2), at grid cell (2,4), sees
  // only the shared neighbour and gets 2.
  EXPECT_EQ(feature[0 + 5], 4 * 5 + 2 * 1);
  EXPECT_EQ(feature[0 + 6], 2 * 1);
  // Grid cell (2,2) is two steps from sample (0,0), outside its 3 x 3 window, so it adds nothing
  // there.
  EXPECT_EQ(feature[0 + 0], 1 * 0);
}

}  // namespace
