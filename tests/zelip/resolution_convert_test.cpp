/*
 * Checks ResolutionConvert on small images whose results can be worked out by hand or from the
 * source pixels, and checks the tables and line kernels beneath it directly. Convert wraps the
 * call with a valid record and hands back the line count. Table builds a spread count table, which
 * is compared with known examples and also used to find which source pixels form each group. The
 * cases vary the ratio in each direction because the ratio, together with the sample depth,
 * decides whether lines are averaged, repeated or interpolated.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "support/image_fixture.h"
#include "zelip/src/geometry/resolution_convert.h"
#include "border/zelip/zelip_exports.h"

namespace {

// One entry per source line or pixel. When enlarging, an entry is the number of times its line is
// repeated; when reducing, a zero joins the line to the next one and a non-zero entry closes the
// group.
std::vector<int64_t> Table(int64_t dst, int64_t src) {
  std::vector<int64_t> t(static_cast<size_t>(src));
  RESCON::MakeSpreadCountTable(t.data(), dst, src);
  return t;
}

long Convert(TestImage& dst, TestImage& src, uint32_t* lines = nullptr) {
  // The record size 8 is accepted, while the refusals test shows 7 is not. The count starts at 99
  // so that a call which never sets it can be told from one that writes 0.
  tagRESOLUTIONCONVERTINFO info{8, 99};
  const long rc = ResolutionConvert(&dst.info, &src.info, &info);
  if (lines) *lines = info.dwLines;
  return rc;
}

}  // namespace

// For 2 from 3 the table 1, 0, 1 keeps the first source line alone and joins the second and third.
// For 4 from 3 the table 1, 1, 2 repeats the last line.
TEST(ResolutionConvert, spread_count_tables_follow_the_documented_examples) {
  struct Case {
    int64_t dst, src;
    std::vector<int64_t> table;
  } cases[] = {{2, 3, {1, 0, 1}},          {1, 2, {0, 1}}, {1, 3, {0, 0, 1}}, {4, 3, {1, 1, 2}},
               {3, 2, {1, 2}},             {5, 5, {1, 1, 1, 1, 1}},
               {4, 6, {1, 0, 1, 1, 0, 1}}, {3, 6, {0, 1, 0, 1, 0, 1}}};
  for (const Case& c : cases) EXPECT_EQ(c.table, Table(c.dst, c.src)) << c.dst << "/" << c.src;
}

TEST(ResolutionConvert, spread_count_tables_sum_to_the_destination_count) {
  std::mt19937 rng(12);
  std::uniform_int_distribution<int64_t> size(1, 20000);
  for (int i = 0; i < 3000; ++i) {
    const int64_t d = size(rng), s = size(rng);
    const auto t = Table(d, s);
    ASSERT_EQ(d, std::accumulate(t.begin(), t.end(), int64_t{0})) << d << "/" << s;
    // A trailing zero would leave the last source lines in a group that nothing closes, so they
    // would reach no destination line.
    ASSERT_NE(0, t.back()) << "a table never ends inside a group";
  }
  // Large page counts stay exact in 64 bits.
  const auto big = Table(1000000, 3000000);
  EXPECT_EQ(1000000, std::accumulate(big.begin(), big.end(), int64_t{0}));
}

// Weights that add up to one must give back 173 whatever the ratio, so a weight sum slightly
// short, or an extra truncation, shows as 172. The sizes cover 2/3, 1/2, 3/2, 2, 4, 4/3 and uneven
// ratios, and 311x40 to 123x90 shrinks across while growing down.
TEST(ResolutionConvert, constant_page_stays_constant_on_every_path) {
  struct Case {
    int64_t sw, sh, dw, dh, spp;
  } cases[] = {{300, 90, 200, 60, 1},  {300, 90, 200, 90, 1},  {300, 90, 150, 45, 3},
               {200, 60, 300, 90, 1},  {200, 60, 300, 90, 3},  {100, 30, 200, 60, 1},
               {100, 30, 400, 120, 3}, {97, 31, 211, 77, 1},   {300, 60, 400, 80, 1},
               {311, 40, 123, 90, 3},  {301, 40, 200, 40, 3},  {5, 3, 9, 11, 1}};
  for (const Case& c : cases) {
    TestImage src(c.sw, c.sh, 8, c.spp, 0, 0, 173);
    TestImage dst(c.dw, c.dh, 8, c.spp);
    uint32_t lines = 0;
    ASSERT_EQ(0, Convert(dst, src, &lines)) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
    EXPECT_EQ(c.dh, lines);
    EXPECT_EQ(std::vector<uint8_t>(dst.pixels.size(), 173), dst.pixels)
        << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
  }
}

TEST(ResolutionConvert, halving_is_the_two_by_two_mean) {
  for (int64_t spp : {1, 3}) {
    TestImage src(40, 20, 8, spp);
    FillPattern(src.pixels, 21);
    TestImage dst(20, 10, 8, spp);
    ASSERT_EQ(0, Convert(dst, src));
    for (int64_t y = 0; y < 10; ++y) {
      for (int64_t x = 0; x < 20 * spp; ++x) {
        const int64_t c = x % spp, px = x / spp;
        auto at = [&](int64_t sx, int64_t sy) { return src.row(sy)[sx * spp + c]; };
        const int sum = at(2 * px, 2 * y) + at(2 * px + 1, 2 * y) + at(2 * px, 2 * y + 1) +
                        at(2 * px + 1, 2 * y + 1);
        // The mean is truncated, not rounded: a sum of 7 gives 1.
        ASSERT_EQ(sum / 4, dst.row(y)[x]) << spp << " at " << x << "," << y;
      }
    }
  }
}

TEST(ResolutionConvert, two_thirds_groups_lines_and_pixels_by_averaging) {
  TestImage src(3, 6, 8, 1);
  for (int y = 0; y < 6; ++y) src.set_row(y, {10 * y, 10 * y + 3, 10 * y + 6});
  TestImage dst(2, 4, 8, 1);
  ASSERT_EQ(0, Convert(dst, src));
  // Lines 0, (1 + 2), 3, (4 + 5); pixels 0, (1 + 2).
  EXPECT_EQ(0, dst.row(0)[0]);
  EXPECT_EQ((3 + 6) / 2, dst.row(0)[1]);
  EXPECT_EQ((10 + 20) / 2, dst.row(1)[0]);
  EXPECT_EQ((13 + 16 + 23 + 26) / 4, dst.row(1)[1]);
  EXPECT_EQ(30, dst.row(2)[0]);
}

TEST(ResolutionConvert, two_thirds_across_with_unchanged_height_interpolates) {
  TestImage src(9, 1, 8, 1);
  src.set_row(0, {0, 255, 30, 60, 90, 120, 150, 180, 210});
  TestImage dst(6, 1, 8, 1);
  ASSERT_EQ(0, Convert(dst, src));
  // The weights 171 and 85 are about 2/3 and 1/3 and add up to 256, so the shift by 8 normalises
  // them. Here 21675 >> 8 gives 84; averaging the group instead, as when the height shrinks too,
  // would leave the first pixel at 0.
  EXPECT_EQ((0 * 171 + 255 * 85) >> 8, dst.row(0)[0]);
  EXPECT_EQ((255 * 85 + 30 * 171) >> 8, dst.row(0)[1]);
  EXPECT_EQ((60 * 171 + 90 * 85) >> 8, dst.row(0)[2]);
  EXPECT_EQ(150, dst.row(0)[4]);  // the linear remainder starts at its first pixel
  EXPECT_EQ(210, dst.row(0)[5]);  // and ends at the last source pixel
}

TEST(ResolutionConvert, vertical_ratio_picks_the_path) {
  // 1.33: lines repeated by the table 1, 1, 2.
  TestImage src(2, 3, 8, 1);
  src.set_row(0, {10, 10});
  src.set_row(1, {20, 20});
  src.set_row(2, {30, 30});
  TestImage dst(2, 4, 8, 1);
  ASSERT_EQ(0, Convert(dst, src));
  EXPECT_EQ((std::vector<uint8_t>{10, 10, 20, 20, 30, 30, 30, 30}), dst.pixels);

  // 1.5 on a 1-bit page: replication by the table 1, 2.
  TestImage bin(8, 2, 1, 1);
  bin.set_row(0, {0xF0});
  bin.set_row(1, {0x0F});
  TestImage bin_dst(8, 3, 1, 1);
  ASSERT_EQ(0, Convert(bin_dst, bin));
  EXPECT_EQ((std::vector<uint8_t>{0xF0, 0x0F, 0x0F}), bin_dst.pixels);

  // 1.5 on gray: bicubic, whose first interval is linear.
  TestImage gray(1, 4, 8, 1);
  gray.set_row(0, {0});
  gray.set_row(1, {64});
  gray.set_row(2, {128});
  gray.set_row(3, {192});
  TestImage gray_dst(1, 6, 8, 1);
  ASSERT_EQ(0, Convert(gray_dst, gray));
  EXPECT_EQ(0, gray_dst.row(0)[0]);
  // Destination row 1 lies 4/6 of a row down, which is 42 in whole 64ths. The source rows are 64
  // apart, so the value is 42 too.
  EXPECT_EQ((0 * (64 - 42) + 42 * 64) / 64, gray_dst.row(1)[0]);
}

// Bit 0x80 is the first pixel of a line and 0x40 the second. In these cases a black second pixel
// in either line is enough for black, while a black first pixel needs the same in the other line.
TEST(ResolutionConvert, binary_halving_favours_the_closing_pixel) {
  struct Case {
    uint8_t top, bottom;  // two pixels of each of two lines, in the high bits
    bool black;
  } cases[] = {{0x40, 0x00, true},  {0x80, 0x00, false}, {0x80, 0x80, true},
               {0x00, 0x00, false}, {0x00, 0x40, true},  {0xC0, 0x00, true}};
  for (const Case& c : cases) {
    TestImage src(2, 2, 1, 1);
    src.set_row(0, {c.top});
    src.set_row(1, {c.bottom});
    TestImage dst(1, 1, 1, 1);
    ASSERT_EQ(0, Convert(dst, src));
    EXPECT_EQ(c.black, dst.bit(0, 0)) << int(c.top) << " " << int(c.bottom);
  }
}

TEST(ResolutionConvert, bicubic_kernel_weights_and_right_edge_tail) {
  int64_t w[4];
  BICUBIC::Weights(0, w);
  EXPECT_EQ(0, w[0]);
  EXPECT_EQ(1 << 18, w[1]);
  EXPECT_EQ(0, w[2]);
  EXPECT_EQ(0, w[3]);
  for (int t = 1; t < 64; ++t) {
    BICUBIC::Weights(t, w);
    // The weights are fixed point with 1 << 18 as one. Rounding may move their sum a little, and
    // 64 allows 1/4096 of one.
    EXPECT_NEAR(1 << 18, w[0] + w[1] + w[2] + w[3], 64) << t;
  }
  // Twice across: the tail holds the last two samples at their positions,
  // the mean between them and the linear step beyond the last, clamped.
  const uint8_t line[] = {10, 20, 30, 40, 100, 250};
  uint8_t out[12];
  BICUBIC::ExpandLine(out, 12, line, 6, 1);
  EXPECT_EQ(10, out[0]);
  EXPECT_EQ(15, out[1]);
  EXPECT_EQ(100, out[8]);
  EXPECT_EQ(175, out[9]);
  EXPECT_EQ(250, out[10]);
  // This sample lies at 5.5, half a step past the last: 250 + 75 = 325.
  EXPECT_EQ(255, out[11]);  // 325 clamped
  // The same rule for four times, two to three and the general case.
  uint8_t four[24];
  BICUBIC::ExpandLine(four, 24, line, 6, 1);
  EXPECT_EQ(100, four[16]);
  EXPECT_EQ(250, four[20]);
  EXPECT_EQ(255, four[23]);
  uint8_t three[9];
  BICUBIC::ExpandLine(three, 9, line, 6, 1);
  EXPECT_EQ(three[0], 10);
  EXPECT_EQ(three[6], 100);
  EXPECT_EQ(three[7], 200);  // at 4 2/3: 100 + 2/3 x 150
  // Continuing the last step of 150 by a third gives 250 + 50 = 300, which is clamped.
  EXPECT_EQ(255, three[8]);  // at 5 1/3 beyond the last sample
}

TEST(ResolutionConvert, equal_sizes_copy_rows_and_empty_pages_produce_nothing) {
  // The strides differ, 8 against 6, so the rows cannot be copied as one block. Only the five
  // pixel bytes of each row are compared.
  TestImage src(5, 3, 8, 1, 8);
  FillPattern(src.pixels, 2);
  TestImage dst(5, 3, 8, 1, 6);
  uint32_t lines = 0;
  ASSERT_EQ(0, Convert(dst, src, &lines));
  EXPECT_EQ(3u, lines);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(0, std::memcmp(src.row(y), dst.row(y), 5));

  TestImage empty(5, 0, 8, 1), empty_dst(5, 0, 8, 1);
  EXPECT_EQ(0x800C0001, Convert(empty_dst, empty, &lines));
  EXPECT_EQ(0u, lines);
}

TEST(ResolutionConvert, refusals) {
  TestImage src(8, 8, 8, 1), dst(4, 4, 8, 1), colour(4, 4, 8, 3), deep(4, 4, 16, 1),
      deep_src(8, 8, 16, 1), planes(8, 8, 8, 3, 0, 1), planes_dst(4, 4, 8, 3, 0, 1);
  tagRESOLUTIONCONVERTINFO info{8, 0};
  EXPECT_EQ(0x800C000A, ResolutionConvert(&colour.info, &src.info, &info)) << "depths differ";
  tagRESOLUTIONCONVERTINFO small{7, 0};
  EXPECT_EQ(0x800C000A, ResolutionConvert(&dst.info, &src.info, &small));
  EXPECT_EQ(0x800C000A, ResolutionConvert(&dst.info, &src.info, nullptr));
  EXPECT_EQ(0x800C0001, ResolutionConvert(&deep.info, &deep_src.info, &info)) << "16-bit";
  EXPECT_EQ(0x800C0001, ResolutionConvert(&planes_dst.info, &planes.info, &info)) << "line order";
  tagZELIMAGEINFO short_dst = dst.info;
  // Four rows of four bytes need 16, so 15 is one short. The change is made on a copy of the
  // record and leaves dst as it was.
  short_dst.tImageSize = 15;
  EXPECT_EQ(0x800C000A, ResolutionConvert(&short_dst, &src.info, &info));
}

// Reductions in both directions are group means, whatever the group sizes.
TEST(ResolutionConvert, reductions_equal_the_mean_of_each_group) {
  struct Case {
    int64_t sw, sh, dw, dh, spp;
  } cases[] = {{100, 90, 9, 8, 1}, {300, 200, 200, 133, 3}, {1000, 500, 7, 3, 1}, {64, 64, 1, 1, 3}};
  for (const Case& c : cases) {
    TestImage src(c.sw, c.sh, 8, c.spp);
    FillPattern(src.pixels, static_cast<uint32_t>(c.sw + c.dw));
    TestImage dst(c.dw, c.dh, 8, c.spp);
    ASSERT_EQ(0, Convert(dst, src));
    // Group bounds: a group closes at each non-zero entry.
    auto bounds = [](int64_t d, int64_t s) {
      // Holds the first source index of each group plus the end: the table 1, 0, 1 gives 0, 1, 3.
      // These cases only reduce, so there is one group per destination pixel and ys[y + 1] always
      // exists.
      std::vector<int64_t> start{0};
      const auto t = Table(d, s);
      for (int64_t i = 0; i < s; ++i) {
        if (t[i] != 0) start.push_back(i + 1);
      }
      return start;
    };
    const auto xs = bounds(c.dw, c.sw), ys = bounds(c.dh, c.sh);
    for (int64_t y = 0; y < c.dh; ++y) {
      for (int64_t x = 0; x < c.dw; ++x) {
        for (int64_t k = 0; k < c.spp; ++k) {
          uint64_t sum = 0, n = 0;
          for (int64_t sy = ys[y]; sy < ys[y + 1]; ++sy) {
            for (int64_t sx = xs[x]; sx < xs[x + 1]; ++sx, ++n) sum += src.row(sy)[sx * c.spp + k];
          }
          // The sum over the whole rectangle is divided once. Truncating across and then again
          // down could come out lower.
          ASSERT_EQ(sum / n, dst.row(y)[x * c.spp + k]) << c.sw << "->" << c.dw << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(ResolutionConvert, halving_pair_kernels_agree_on_both_paths) {
  std::vector<uint8_t> a(2 * 203), b(2 * 203);
  FillPattern(a, 1);
  FillPattern(b, 2);
  for (int64_t pairs : {1, 7, 8, 16, 17, 203}) {
    std::vector<uint16_t> plain_sums(203), vector_sums(203);
    RESCON::PairSumsPlain(plain_sums.data(), a.data(), pairs);
    RESCON::PairSumsVector(vector_sums.data(), a.data(), pairs);
    // The whole vectors are compared, not just the first entries. Those past the pair count must
    // still be the zeros they started as, so a kernel writing too far is noticed.
    ASSERT_EQ(plain_sums, vector_sums) << pairs;
    std::vector<uint8_t> plain(203), vector(203);
    RESCON::PairMeansPlain(plain.data(), plain_sums.data(), b.data(), pairs);
    // Both mean kernels get the same plain sums, so a difference here comes from the means alone.
    RESCON::PairMeansVector(vector.data(), plain_sums.data(), b.data(), pairs);
    ASSERT_EQ(plain, vector) << pairs;
  }
}
