/*
 * Checks the conversion of 8-bit gray pages to 1-bit ones by mode 9, and the removal of specks
 * from 1-bit images. The static steps of SobelEdgeBin are tested first on bare numbers, then whole
 * pages go through BinalizeRectEx, mostly by way of the SobelEdge helper. In the output a set bit
 * is black. Destinations are often filled with a pattern beforehand, so that a byte left
 * unwritten, or written after a refusal, shows up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/binarize/sobel_edge.h"
#include "border/zelip/zelip_exports.h"

namespace {

// Mode 9 over the whole page with first and second level.
int SobelEdge(TestImage& dst, TestImage& src, uint32_t first, uint32_t second) {
  tagBINFUNCINFO info{};
  info.dwSize = 32;
  info.dwMode = 9;
  info.dwSlice = first;
  info.dwCurSlice = second;
  const int rc = BinalizeRectEx(&dst.info, &src.info, &info);
  // The result is kept in rc so that a handle left in the record can be released before returning.
  ReleaseBinalizeHandle(&info);
  return rc;
}

int BlackCount(const TestImage& image) {
  int n = 0;
  for (int64_t y = 0; y < image.info.lHeight; ++y) {
    for (int64_t x = 0; x < image.info.lWidth; ++x) n += image.bit(x, y);
  }
  return n;
}

}  // namespace

TEST(SobelEdge, levels_give_the_edge_threshold_and_brightness_shift) {
  // Level 128 is neutral for both values. Lower levels raise the threshold towards 255 and shift
  // the brightness down to -170; higher ones take the threshold to 0 and the shift up to 59. The
  // neighbours 127 and 129 pin the rounding on each side.
  struct Case {
    int level, threshold, shift;
  } cases[] = {{128, 100, 0}, {0, 255, -170}, {255, 0, 59}, {129, 99, 0}, {127, 101, -1}, {48, 200, -106}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.threshold, SobelEdgeBin::EdgeThreshold(c.level)) << c.level;
    EXPECT_EQ(c.shift, SobelEdgeBin::BrightnessShift(c.level)) << c.level;
  }
}

TEST(SobelEdge, brightness_weight_table) {
  int table[256];
  SobelEdgeBin::BuildWeightTable(table);
  for (int x = 0; x <= 100; ++x) ASSERT_EQ(240, table[x]) << x;
  // The spots sit around the bends of the curve: it is flat up to 100, loses 168 by level 160 and
  // only 11 more by 255.
  const int spots[][2] = {{101, 238}, {105, 227}, {130, 157}, {159, 76}, {160, 72}, {161, 72},
                          {180, 70},  {200, 68},  {220, 65},  {254, 61}, {255, 61}};
  for (const auto& s : spots) EXPECT_EQ(s[1], table[s[0]]) << s[0];
}

TEST(SobelEdge, spreading_decays_by_the_coefficient_and_at_least_one_level) {
  std::vector<uint8_t> line = {200, 50, 50, 50, 199, 0};
  SobelEdgeBin::SpreadLine(line.data(), 6, 1, 21845);
  // 200 - (150 x 21845 >> 16) = 151, then 118 and 96; 199 stays and the
  // last value follows it down by a third.
  EXPECT_EQ(std::vector<uint8_t>({200, 151, 118, 96, 199, 133}), line);
  // The gap of 1 times 6554 >> 16 is 0. Without the minimum step of one level the 10 would run on
  // along the line and never come down to 9.
  std::vector<uint8_t> slow = {10, 9, 9};
  SobelEdgeBin::SpreadLine(slow.data(), 3, 1, 6554);
  EXPECT_EQ(std::vector<uint8_t>({10, 9, 9}), slow) << "a step of at least 1 reaches the pixel";
}

TEST(SobelEdge, flat_pages_compare_with_slice_60_and_equal_is_black) {
  // A pixel is black when its value plus the shift of the first level is at most 60: 230 - 170 =
  // 60 is black at level 0, and at level 255 the shift of 59 makes 1 black but 2 white.
  struct Case {
    int value, first;
    bool black;
  } cases[] = {{60, 128, true}, {61, 128, false}, {230, 0, true}, {230, 128, false}, {1, 255, true}, {2, 255, false}};
  for (const Case& c : cases) {
    TestImage src(21, 12, 8, 1, 0, 0, static_cast<uint8_t>(c.value)), dst(21, 12, 1, 1, 0, 0, 0x5A);
    ASSERT_EQ(0, SobelEdge(dst, src, static_cast<uint32_t>(c.first), 128));
    for (int64_t y = 0; y < 12; ++y) {
      for (int64_t x = 0; x < 21; ++x) ASSERT_EQ(c.black, dst.bit(x, y)) << c.value << " at " << x << "," << y;
      // 21 pixels use five bits of the third byte. The fill 0x5A has a bit set among the other
      // three, so skipping them would be noticed.
      ASSERT_EQ(0, dst.row(y)[2] & 0x07) << "padding bits are 0";
    }
  }
}

TEST(SobelEdge, white_pages_and_white_bottom_rows_are_cleared_without_analysis) {
  TestImage white(30, 20, 8, 1, 0, 0, 250), dst(30, 20, 1, 1, 0, 0, 0xFF);
  ASSERT_EQ(0, SobelEdge(dst, white, 128, 128));
  for (uint8_t b : dst.pixels) ASSERT_EQ(0, b);
  // Dark page whose last 10 rows are white: those rows stay white.
  TestImage page(30, 20, 8, 1, 0, 0, 30);
  for (int64_t y = 10; y < 20; ++y) std::memset(page.row(y), 251, 30);
  TestImage out(30, 20, 1, 1, 0, 0, 0xFF);
  ASSERT_EQ(0, SobelEdge(out, page, 128, 128));
  for (int64_t y = 0; y < 20; ++y) {
    for (int64_t x = 0; x < 30; ++x) ASSERT_EQ(y < 10, out.bit(x, y)) << x << "," << y;
  }
}

TEST(SobelEdge, edges_take_the_local_mid_range_unless_the_edge_threshold_is_255) {
  // A mid-gray square on light paper: flat, its 130 is above slice 60, but
  // along its edges the slice follows the local mid-range.
  TestImage src(48, 48, 8, 1, 0, 0, 200);
  // The square covers 16 to 31 in both directions. Where it meets the paper the mid-range is (200
  // + 130) / 2 = 165, which puts 130 on the black side and 200 on the white one.
  for (int64_t y = 16; y < 32; ++y) std::memset(src.row(y) + 16, 130, 16);
  TestImage with_edges(48, 48, 1, 1), no_edges(48, 48, 1, 1), all_edges(48, 48, 1, 1);
  ASSERT_EQ(0, SobelEdge(with_edges, src, 128, 128));
  // The second level sets the edge threshold: 0 gives 255, 128 gives 100 and 255 gives 0.
  ASSERT_EQ(0, SobelEdge(no_edges, src, 128, 0));
  ASSERT_EQ(0, SobelEdge(all_edges, src, 128, 255));
  EXPECT_EQ(0, BlackCount(no_edges)) << "threshold 255: the plain slice 60 comparison";
  EXPECT_TRUE(with_edges.bit(16, 24)) << "inner edge of the square";
  EXPECT_TRUE(with_edges.bit(17, 24));
  EXPECT_FALSE(with_edges.bit(24, 24)) << "centre of the square is flat";
  EXPECT_FALSE(with_edges.bit(14, 24)) << "paper beside the edge";
  EXPECT_FALSE(with_edges.bit(2, 2));
  EXPECT_GE(BlackCount(all_edges), BlackCount(with_edges));
}

TEST(SobelEdge, refuses_sources_that_are_not_eight_bits_by_one_sample) {
  TestImage colour(16, 16, 8, 3), dst(16, 16, 1, 1, 0, 0, 0x5A);
  tagBINFUNCINFO info{32, 9, 128, 128, 0, 0, nullptr};
  // The call still answers 0 for a refused source; only the last error and the untouched
  // destination tell. The record is built here so that the error can be read before the handle is
  // released.
  ASSERT_EQ(0, BinalizeRectEx(&dst.info, &colour.info, &info));
  EXPECT_EQ(int(ZELIP_E_UNSUPPORTED), IpGetLastError());
  ReleaseBinalizeHandle(&info);
  for (uint8_t b : dst.pixels) ASSERT_EQ(0x5A, b);
}

TEST(EraseDot, enclosed_specks_disappear_and_connected_ones_stay) {
  // The dot value names the colour of the specks to remove: 0 clears 0s enclosed by 1s, 1 the
  // reverse. The long line touches both sides of the image, so it is not enclosed.
  struct Case {
    const char* what;
    std::vector<const char*> in, out;
    uint32_t dot;
  } cases[] = {
      {"single 0 in 1s", {"11111111", "11111111", "11101111", "11111111", "11111111"},
       {"11111111", "11111111", "11111111", "11111111", "11111111"}, 0},
      {"3 x 3 block of 0s", {"11111111", "10001111", "10001111", "10001111", "11111111", "11111111"},
       {"11111111", "11111111", "11111111", "11111111", "11111111", "11111111"}, 0},
      {"a long 0 line stays", {"11111111", "11111111", "00000000", "11111111", "11111111"},
       {"11111111", "11111111", "00000000", "11111111", "11111111"}, 0},
      {"dot 1 removes 1 specks", {"00000000", "00000000", "00100000", "00000000", "00000000"},
       {"00000000", "00000000", "00000000", "00000000", "00000000"}, 1},
  };
  for (const Case& c : cases) {
    TestImage src(8, static_cast<int64_t>(c.in.size()), 1, 1), dst(8, static_cast<int64_t>(c.in.size()), 1, 1);
    for (size_t y = 0; y < c.in.size(); ++y) {
      for (int64_t x = 0; x < 8; ++x) src.set_bit(x, static_cast<int64_t>(y), c.in[y][x] == '1');
    }
    tagERASEDOTINFO info{16, c.dot, nullptr};
    // Success is 1 here and refusal -1, unlike BinalizeRectEx, which answers 0 on success.
    ASSERT_EQ(1, EraseDot(&dst.info, &src.info, &info)) << c.what;
    EXPECT_EQ(nullptr, info.hHandle) << c.what;
    for (size_t y = 0; y < c.out.size(); ++y) {
      for (int64_t x = 0; x < 8; ++x) {
        EXPECT_EQ(c.out[y][x] == '1', dst.bit(x, static_cast<int64_t>(y))) << c.what << " at " << x << "," << y;
      }
    }
  }
}

TEST(EraseDot, refuses_bad_records_and_mismatched_images_without_writing) {
  // Each image pair breaks one rule: other is a pixel wider than dst, while the gray pair agrees
  // in size but has 8 bits per pixel.
  TestImage src(8, 5, 1, 1), dst(8, 5, 1, 1, 0, 0, 0x5A), other(9, 5, 1, 1), gray(8, 5, 8, 1);
  tagERASEDOTINFO info{16, 0, nullptr};
  tagERASEDOTINFO short_info{15, 0, nullptr};
  EXPECT_EQ(-1, EraseDot(&dst.info, &src.info, nullptr));
  EXPECT_EQ(-1, EraseDot(&dst.info, &src.info, &short_info));
  EXPECT_EQ(-1, EraseDot(&dst.info, &other.info, &info));
  EXPECT_EQ(-1, EraseDot(&gray.info, &gray.info, &info));
  for (uint8_t b : dst.pixels) ASSERT_EQ(0x5A, b);
}
