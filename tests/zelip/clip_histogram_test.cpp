/*
 * Checks fraction comparison and narrowing, rectangle copies between images and within one, and
 * histograms with their peaks. The image tests build small pictures, pass their info records to
 * the function under test, then compare the pixels, or the record it changed, with values worked
 * out by hand or by a per-pixel formula. Several calls keep state on purpose: the copy writes its
 * clamped size back into the request, and the histogram adds to what its record already holds. The
 * two copy functions report differently: ClipView returns 1 on success and 0 on refusal,
 * ClipViewOwnBuffer 0 and -1.
 */
#include <gtest/gtest.h>

#include "support/image_fixture.h"
#include "zelip/src/analysis/clip.h"
#include "zelip/src/analysis/histogram.h"
#include "zelip/src/analysis/rational.h"
#include "border/zelip/zelip_exports.h"

template <typename T>
T Rat(int64_t n, int64_t d) {
  using Part = decltype(T::num);
  // Brace initialisation rejects a narrowing conversion from int64_t, so both parts are first cast
  // to the type of the fraction's own field.
  return T{static_cast<Part>(n), static_cast<Part>(d)};
}

// Runs all six operators on 1/3 against 1/2, where cross products give 2 < 3, and on 2/4 against
// 1/2, where both are 4. Equality therefore has to hold without reducing the fractions. The last
// check swaps the operands, so a mixed pair is also tried with B on the left.
template <typename A, typename B>
void ExpectOrdered() {
  const A third = Rat<A>(1, 3), two_fourths = Rat<A>(2, 4);
  const B half = Rat<B>(1, 2);
  EXPECT_TRUE(third < half);
  EXPECT_TRUE(third <= half);
  EXPECT_TRUE(third != half);
  EXPECT_FALSE(third > half);
  EXPECT_FALSE(third >= half);
  EXPECT_FALSE(third == half);
  EXPECT_TRUE(two_fourths == half);
  EXPECT_TRUE(two_fourths >= half);
  EXPECT_TRUE(two_fourths <= half);
  EXPECT_FALSE(two_fourths != half);
  EXPECT_TRUE(half > third);
}

TEST(Rational, comparisons_cross_multiply_in_every_combination) {
  ExpectOrdered<tagLONGRAT, tagLONGRAT>();
  ExpectOrdered<tagSHORTRAT, tagSHORTRAT>();
  ExpectOrdered<tagLONGRAT, tagSHORTRAT>();
  ExpectOrdered<tagSHORTRAT, tagLONGRAT>();
}

// Both parts are halved together, dropping remainders, so the value holds only approximately.
// 100000/200000 takes three halvings to reach 12500/25000; 40000/3 takes one and becomes 20000/1.
TEST(Rational, to_short_halves_magnitudes_until_both_fit) {
  struct Case {
    int64_t num, den;
    int16_t want_num, want_den;
  } cases[] = {
      {100000, 200000, 12500, 25000},
      {40000, 3, 20000, 1},
      {int64_t{1} << 32, int64_t{1} << 20, 16384, 4},
      {int64_t{1} << 32, 1, 16384, 1},  // the denominator stays at least 1
      {-100000, 200000, -12500, 25000},  // the sign is kept
      {7, -70000, 1, -17500},
      {INT64_MIN, 1, 16384, 1},
      {5, 9, 5, 9},
      {0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    const tagSHORTRAT r = ToSHORTRAT(tagLONGRAT{c.num, c.den});
    // The table holds this row's magnitude and the sign is applied here. INT64_MIN has magnitude
    // 2^63, which int64_t cannot hold as a positive number; 49 halvings bring it to 2^14 = 16384.
    const int16_t want_num = c.num == INT64_MIN ? -16384 : c.want_num;
    EXPECT_EQ(want_num, r.num) << c.num << "/" << c.den;
    EXPECT_EQ(c.want_den, r.den) << c.num << "/" << c.den;
  }
  const tagLONGRAT wide = ToLONGRAT(tagSHORTRAT{-3, 7});
  EXPECT_EQ(-3, wide.num);
  EXPECT_EQ(7, wide.den);
}

TEST(ClipView, binary_rectangle_at_bit_offsets_copies_exactly_its_bits) {
  TestImage src(40, 4, 1, 1);
  FillPattern(src.pixels, 5);
  TestImage dst(40, 4, 1, 1, 0, 0, 0xA5);
  std::vector<uint8_t> before = dst.pixels;
  // After the first field come the destination's left and top, the source's left and top, then
  // width and height.
  tagCLIPVIEWINFO c{56, 5, 1, 3, 0, 20, 2};
  ASSERT_EQ(1, ClipView(&dst.info, &src.info, &c));
  for (int64_t y = 0; y < 4; ++y) {
    for (int64_t x = 0; x < 40; ++x) {
      const bool inside = y >= 1 && y < 3 && x >= 5 && x < 25;
      // Destination column 5 takes source column 3, and column 24 takes column 22. Outside the
      // rectangle the old bit must survive, even where it shares a byte with copied ones; bits
      // count from the high end, 5 bytes to a row.
      const bool want = inside ? src.bit(x - 5 + 3, y - 1) : ((before[y * 5 + (x >> 3)] >> (7 - (x & 7))) & 1);
      ASSERT_EQ(want, dst.bit(x, y)) << x << "," << y;
    }
  }
}

TEST(ClipView, clamps_to_both_images_and_refuses_bad_pairs) {
  TestImage src(10, 6, 8, 1);
  FillPattern(src.pixels, 2);
  TestImage dst(8, 5, 8, 1);
  // The destination has 8 - 4 = 4 columns and 5 - 3 = 2 rows left, fewer than the source's 9 and
  // 5, so it sets the size.
  tagCLIPVIEWINFO c{56, 4, 3, 1, 1, 100, 100};
  ASSERT_EQ(1, ClipView(&dst.info, &src.info, &c));
  EXPECT_EQ(4, c.lWidth);
  EXPECT_EQ(2, c.lHeight);
  EXPECT_EQ(src.row(2)[4], dst.row(4)[7]);
  EXPECT_EQ(0, dst.row(2)[7]);

  // The source column 11 lies past the 10-pixel width, so no pixels remain to copy.
  tagCLIPVIEWINFO beyond{56, 0, 0, 11, 0, 2, 2};
  EXPECT_EQ(0, ClipView(&dst.info, &src.info, &beyond));
  TestImage colour_a(4, 4, 8, 3, 0, 0), colour_b(4, 4, 8, 3, 0, 1), binary(4, 4, 1, 1);
  tagCLIPVIEWINFO small{56, 0, 0, 0, 0, 2, 2};
  EXPECT_EQ(0, ClipView(&colour_a.info, &colour_b.info, &small)) << "sample orders differ";
  EXPECT_EQ(0, ClipView(&dst.info, &binary.info, &small)) << "depths differ";
}

TEST(ClipView, colour_copies_follow_each_sample_order) {
  for (uint32_t order : {0u, 1u}) {
    TestImage src(6, 4, 8, 3, 0, order);
    FillPattern(src.pixels, 8);
    TestImage dst(5, 3, 8, 3, 0, order);
    tagCLIPVIEWINFO c{56, 1, 1, 2, 1, 3, 2};
    ASSERT_EQ(1, ClipView(&dst.info, &src.info, &c));
    // Order 1 stores a row as three successive planes of lSync bytes with one sample per pixel;
    // order 0 keeps three samples together in one plane.
    const int64_t planes = order == 1 ? 3 : 1, px = order == 1 ? 1 : 3;
    for (int64_t y = 0; y < 3; ++y) {
      for (int64_t p = 0; p < planes; ++p) {
        for (int64_t x = 0; x < 5; ++x) {
          for (int64_t s = 0; s < px; ++s) {
            const bool inside = y >= 1 && x >= 1 && x < 4;
            const uint8_t want = inside ? src.row(y)[p * src.info.lSync + (x + 1) * px + s] : 0;
            ASSERT_EQ(want, dst.row(y)[p * dst.info.lSync + x * px + s]) << order << " " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(ClipView, own_buffer_moves_the_rectangle_to_the_start) {
  TestImage img(8, 4, 8, 1);
  for (int64_t y = 0; y < 4; ++y) {
    for (int64_t x = 0; x < 8; ++x) img.row(y)[x] = static_cast<uint8_t>(10 * y + x);
  }
  // Only 3 rows remain below row 1, so the height of 9 is cut to 3. The stride stays 8: the first
  // pixel is 12, from row 1, column 2, and the third row starts at byte 16 with 32.
  tagCLIPVIEWINFO c{56, 0, 0, 2, 1, 5, 9};
  ASSERT_EQ(0, ClipViewOwnBuffer(&img.info, &c));
  EXPECT_EQ(5, img.info.lWidth);
  EXPECT_EQ(3, img.info.lHeight);
  EXPECT_EQ(8, img.info.lSync);
  EXPECT_EQ(12, img.pixels[0]);
  EXPECT_EQ(32, img.pixels[2 * 8]);
  // The destination must be the buffer's start; a left offset of 1 is refused.
  tagCLIPVIEWINFO moved{56, 1, 0, 0, 0, 2, 2};
  EXPECT_EQ(-1, ClipViewOwnBuffer(&img.info, &moved));
}

TEST(Histogram, accumulates_into_the_record) {
  TestImage img(5, 3, 8, 1, 8);  // stride beyond the width: padding is not counted
  std::fill(img.pixels.begin(), img.pixels.end(), 99);
  for (int64_t y = 0; y < 3; ++y) {
    for (int64_t x = 0; x < 5; ++x) img.row(y)[x] = static_cast<uint8_t>(x);
  }
  tagHISTOGRAMINFO h{};
  EXPECT_EQ(15u, GetHistogram(&img.info, &h));
  // The return value is the running total, 15 samples per call. Value 4 occurs once in each of 3
  // rows, so two calls make 6.
  EXPECT_EQ(30u, GetHistogram(&img.info, &h));
  EXPECT_EQ(30u, h.dwTotal);
  EXPECT_EQ(6u, h.dwBins[4]);
  EXPECT_EQ(0u, h.dwBins[99]);
  TestImage colour(2, 2, 8, 3, 0, 0, 7);
  tagHISTOGRAMINFO hc{};
  // Samples are counted, not pixels: 2 x 2 pixels of 3 samples all go into the one set of bins.
  EXPECT_EQ(12u, GetHistogram(&colour.info, &hc));
  EXPECT_EQ(12u, hc.dwBins[7]);
}

TEST(Histogram, peaks_lie_below_and_above_the_mean) {
  struct Case {
    std::vector<std::pair<int, uint32_t>> bins;
    int64_t peak1, peak2;
  } cases[] = {
      {{{20, 5}, {200, 3}}, 20, 200},
      {{{255, 100}}, 255, 256},
      {{{10, 2}, {12, 2}, {100, 1}, {101, 4}}, 10, 101},
      {{}, 0, 1},
  };
  // In the third case the mean is 548 / 9, about 60.9; 10 and 12 tie below it and the lower wins.
  // With nothing above the mean, the second peak is the next value: 256 after 255, and 1 for empty
  // bins.
  for (const Case& c : cases) {
    uint32_t bins[256] = {};
    for (auto [value, n] : c.bins) bins[value] = n;
    CHist hist(bins, 0);
    int64_t p1 = -1, p2 = -1;
    hist.GetPeek(&p1, &p2);
    EXPECT_EQ(c.peak1, p1);
    EXPECT_EQ(c.peak2, p2);
  }
  CHist own(nullptr, 0);
  const uint8_t bytes[] = {3, 3, 9};
  own.Add(bytes, 3);
  EXPECT_EQ(2, own.GetColorNum());
  EXPECT_EQ(3, own.Peek1());
  own.Add(bytes + 2, 1);
  EXPECT_EQ(3, own.Peek1()) << "peaks are kept once computed";
}
