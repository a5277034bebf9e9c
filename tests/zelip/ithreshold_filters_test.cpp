/*
 * Checks the sliding-window insert and the image filters that feed the threshold method. Most
 * tests start from small pages whose results can be worked out by hand, then run a plain form and
 * its vector twin on the same pattern and demand identical bytes. The plain form thus serves as
 * the reference, and a change to one twin has to be mirrored in the other. TestImage supplies
 * pages with a chosen row stride, while WorkImage receives buffers that the code under test
 * allocates. Refusals of bad arguments are checked beside the results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/filters/sort_insert.h"
#include "zelip/src/ithreshold/ithreshold_filters.h"
#include "border/zelip/zelip_records.h"

using namespace ithreshold;

namespace {

// Sizes around the vector forms' limits (7 rows, 10 and 32 pixels).
const int64_t kSizes[] = {1, 2, 6, 7, 8, 9, 10, 11, 17, 18, 19, 31, 32, 33, 47};

// The seed is built from the image size in the loops below, so a failing size can be rerun alone
// with the same pixels.
void Randomise(TestImage& image, uint32_t seed) { FillPattern(image.pixels, seed); }

}  // namespace

// The window must be sorted on entry and must contain the outgoing value. The update works in
// place and the length stays the same.
TEST(SortInsert, replaces_one_value_and_keeps_the_window_sorted) {
  struct Case {
    std::vector<uint8_t> window;
    uint8_t in, out;
    std::vector<uint8_t> expected;
  } cases[] = {
      {{1, 3, 5, 7}, 5, 5, {1, 3, 5, 7}},          // incoming equals outgoing
      {{1, 3, 5, 7}, 0, 5, {0, 1, 3, 7}},          // smaller than every element
      {{1, 3, 5, 7}, 9, 3, {1, 5, 7, 9}},          // larger than every element
      {{2, 2, 2, 2}, 1, 2, {1, 2, 2, 2}},          // duplicates of the outgoing value
      {{2, 2, 2, 2}, 3, 2, {2, 2, 2, 3}},
      {{1, 4, 4, 8}, 4, 1, {4, 4, 4, 8}},
      {{1, 4, 4, 8}, 4, 8, {1, 4, 4, 4}},
      {{0, 255}, 128, 0, {128, 255}},
      {{7}, 3, 7, {3}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> w = c.window;
    sort_insert<unsigned char>(w.data(), w.size(), c.in, c.out);
    EXPECT_EQ(c.expected, w) << int(c.in) << " for " << int(c.out);
  }
}

// The window carries over from step to step, so an ordering slip would spoil later steps too; the
// ASSERT stops at the first one.
TEST(SortInsert, random_replacements_match_a_sorted_reference) {
  uint32_t state = 99;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    // The low bits of a power-of-two congruential generator repeat after short periods, so bits 16
    // to 23 are used.
    return static_cast<uint8_t>(state >> 16);
  };
  for (size_t n : {1u, 2u, 7u, 15u}) {
    std::vector<uint8_t> window(n);
    for (auto& v : window) v = next() % 8;  // many duplicates
    std::sort(window.begin(), window.end());
    for (int step = 0; step < 3000; ++step) {
      // Drawing the outgoing value from the window itself keeps the precondition that it is
      // present.
      const uint8_t out = window[next() % n];
      // Odd steps insert values 0 to 7, which makes duplicates; even steps use the whole byte
      // range, so values move across long stretches of the window.
      const uint8_t in = step % 2 ? next() % 8 : next();
      std::vector<uint8_t> reference = window;
      // Only one copy is erased. Which of several equal values goes makes no difference to the
      // sorted result.
      reference.erase(std::find(reference.begin(), reference.end(), out));
      reference.insert(std::upper_bound(reference.begin(), reference.end(), in), in);
      sort_insert<unsigned char>(window.data(), n, in, out);
      ASSERT_EQ(reference, window) << "n " << n << " step " << step;
    }
  }
}

// Row lengths for 13 pixels: 13 bytes for gray, 13 x 3 = 39 for colour and (13 + 7) / 8 = 2 for
// one bit. The type number is the total of bits per pixel, and 16 is refused.
TEST(WorkImages, allocate_lays_out_each_type_and_refuses_the_rest) {
  struct Case {
    int type;
    int64_t bps, spp, sync;
  } cases[] = {{8, 8, 1, 13}, {24, 8, 3, 39}, {1, 1, 1, 2}};
  for (const Case& c : cases) {
    WorkImage image;
    ASSERT_TRUE(AllocateImageInfo(&image.info, 13, 5, c.type, 150, 0x33));
    EXPECT_EQ(c.bps, image.info.lBps);
    EXPECT_EQ(c.spp, image.info.lSpp);
    EXPECT_EQ(c.sync, image.info.lSync);
    EXPECT_EQ(static_cast<uint64_t>(c.sync * 5), image.info.tImageSize);
    EXPECT_EQ(150, image.info.lXResolution);
    EXPECT_EQ(150, image.info.lYResolution);
    // The last byte of the buffer shows that the fill value reaches the end of the final row.
    EXPECT_EQ(0x33, image.info.lpImage[image.info.tImageSize - 1]);
    // A second allocation must fail while a buffer is held; replacing the pointer would lose the
    // first buffer.
    EXPECT_FALSE(AllocateImageInfo(&image.info, 13, 5, c.type, 150, 0)) << "already holds a buffer";
    DeleteImageInfo(&image.info);
    EXPECT_EQ(nullptr, image.info.lpImage);
    EXPECT_EQ(sizeof(tagZELIMAGEINFO), image.info.cbSize) << "the size field stays";
  }
  WorkImage other;
  EXPECT_FALSE(AllocateImageInfo(&other.info, 13, 5, 16, 300, 0));
  EXPECT_FALSE(AllocateImageInfo(nullptr, 13, 5, 8, 300, 0));
}

// The weights are fixed-point with 256 standing for one. A sum above 256 could push a white area
// past 255, while rounding down may lose a little, hence the lower bound of 200.
TEST(Gaussian, table_of_a_tiny_spread_is_the_identity_and_wider_spreads_sum_to_at_most_256) {
  uint32_t table[25];
  build_5x5_table_for_gaussian(table, 1);
  // Entry 12 is the centre of the 5 x 5 table, row 2, column 2.
  for (int k = 0; k < 25; ++k) EXPECT_EQ(k == 12 ? 256u : 0u, table[k]) << k;
  for (int level : {128, 256, 400, 2000, 1 << 30}) {
    build_5x5_table_for_gaussian(table, level);
    uint32_t sum = 0;
    for (int k = 0; k < 25; ++k) sum += table[k];
    EXPECT_LE(sum, 256u) << level;
    EXPECT_GT(sum, 200u) << level;
    // Entries 0 and 24 are opposite corners. Entries 7 and 11 are the neighbours above and to the
    // left of the centre, so they have equal distance and equal weight.
    EXPECT_EQ(table[0], table[24]) << "symmetric";
    EXPECT_EQ(table[7], table[11]) << "symmetric";
  }
}

TEST(Gaussian, no_blur_copies_and_plain_and_vector_forms_agree_at_every_size) {
  TestImage src(40, 9, 8, 1, 44), dst(40, 9, 8, 1);
  Randomise(src, 3);
  ASSERT_EQ(ZELIP_OK, GaussianFilter(&src.info, &dst.info, 0));
  // The source stride is 44 and the destination stride 40, so rows are compared one at a time over
  // the 40 real pixels.
  for (int64_t y = 0; y < 9; ++y) ASSERT_EQ(0, std::memcmp(src.row(y), dst.row(y), 40));
  uint32_t table[25];
  build_5x5_table_for_gaussian(table, 300);
  for (int64_t w : kSizes) {
    for (int64_t h : {1, 5, 31, 32, 33}) {
      // The input has 3 padding bytes per row and the outputs have none, so a form that mixes up
      // the two strides gives a wrong picture.
      TestImage in(w, h, 8, 1, w + 3), plain(w, h, 8, 1), vector(w, h, 8, 1);
      Randomise(in, static_cast<uint32_t>(w * 100 + h));
      GaussianFilterCore_Normal(in.info, plain.info, table);
      GaussianFilterCore_SSE_5x5(in.info, vector.info, table);
      ASSERT_EQ(plain.pixels, vector.pixels) << w << "x" << h;
    }
  }
  // One destination differs only in height and the other only in samples per pixel; both must
  // match the source.
  TestImage wrong(40, 8, 8, 1), colour(40, 9, 8, 3);
  EXPECT_EQ(ZELIP_E_INVALID_ARG, GaussianFilter(&src.info, &wrong.info, 300));
  EXPECT_EQ(ZELIP_E_INVALID_ARG, GaussianFilter(&src.info, &colour.info, 300));
  EXPECT_EQ(ZELIP_E_INVALID_ARG, GaussianFilter(nullptr, &dst.info, 300));
}

// Odd sizes round up, so 3 x 3 becomes 2 x 2. The full block gives 121 >> 2 = 30, the edge pairs
// 90 >> 1 = 45 and 150 >> 1 = 75, and the lone corner is copied as 91.
TEST(Pyramid, half_size_averages_blocks_and_halves_odd_edges) {
  TestImage src(3, 3, 8, 1);
  src.set_row(0, {10, 20, 30});
  src.set_row(1, {40, 51, 60});
  src.set_row(2, {70, 80, 91});
  WorkImage half;
  ASSERT_EQ(ZELIP_OK, GetHalfImage(&src.info, &half.info));
  ASSERT_EQ(2, half.info.lWidth);
  ASSERT_EQ(2, half.info.lHeight);
  EXPECT_EQ(150, half.info.lXResolution);
  const uint8_t* p = half.info.lpImage;
  EXPECT_EQ((10 + 20 + 40 + 51) >> 2, p[0]);
  EXPECT_EQ((30 + 60) >> 1, p[1]);
  EXPECT_EQ((70 + 80) >> 1, p[2]);
  EXPECT_EQ(91, p[3]);
  EXPECT_EQ(ZELIP_E_INVALID_ARG, GetHalfImage(&src.info, &half.info)) << "destination holds a buffer";
  for (int64_t w : kSizes) {
    for (int64_t h : {1, 2, 7, 33}) {
      TestImage in(w, h, 8, 1);
      Randomise(in, static_cast<uint32_t>(w + 7 * h));
      WorkImage a, b;
      // The two forms are called directly here and write into buffers that must already have the
      // rounded-up half size.
      ASSERT_TRUE(AllocateImageInfo(&a.info, (w + 1) / 2, (h + 1) / 2, 8, 0, 0));
      ASSERT_TRUE(AllocateImageInfo(&b.info, (w + 1) / 2, (h + 1) / 2, 8, 0, 0));
      GetHalfImage_Normal(in.info, a.info);
      GetHalfImage_SSE(in.info, b.info);
      ASSERT_TRUE(ImageCompare(&a.info, &b.info)) << w << "x" << h;
    }
  }
}

// A source of 3 fits a target of 5 or 6, since both halve, rounded up, to 3. The values rise by 16
// per column and 64 per row, so a swap of the axes would show.
TEST(Pyramid, doubling_a_three_by_three_source_into_odd_and_even_targets) {
  TestImage src(3, 3, 8, 1);
  src.set_row(0, {0, 16, 32});
  src.set_row(1, {64, 80, 96});
  src.set_row(2, {128, 144, 160});
  TestImage odd(5, 5, 8, 1), even(6, 6, 8, 1);
  ASSERT_EQ(ZELIP_OK, GetDoubleImage(&src.info, &odd.info));
  ASSERT_EQ(ZELIP_OK, GetDoubleImage(&src.info, &even.info));
  // Row 0: 0, (3*0+16)>>2, (0+3*16)>>2, ...; row 1 mixes rows 0 and 1 at 3:1.
  const std::vector<uint8_t> odd_rows[5] = {{0, 4, 12, 20, 28},
                                            {16, 20, 28, 36, 44},
                                            {48, 52, 60, 68, 76},
                                            {80, 84, 92, 100, 108},
                                            {112, 116, 124, 132, 140}};
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(odd_rows[y], std::vector<uint8_t>(odd.row(y), odd.row(y) + 5)) << y;
    EXPECT_EQ(0, std::memcmp(odd.row(y), even.row(y), 5)) << y;
  }
  // The even target repeats the last source column and row.
  EXPECT_EQ((3 * 32 + 96) >> 2, even.row(1)[5]);
  EXPECT_EQ(32, even.row(0)[5]);
  // The last row comes from source row 2 alone, with no vertical mixing: (3 x 128 + 144) >> 2 =
  // 132, (128 + 3 x 144) >> 2 = 140, and 160 is repeated at the right edge.
  EXPECT_EQ(std::vector<uint8_t>({128, 132, 140, 148, 156, 160}), std::vector<uint8_t>(even.row(5), even.row(5) + 6));
  // A width of 7 would need a source 4 pixels wide.
  TestImage wrong(7, 5, 8, 1);
  EXPECT_EQ(ZELIP_E_INVALID_ARG, GetDoubleImage(&src.info, &wrong.info));
}

TEST(Pyramid, doubling_twins_agree_on_odd_and_even_targets) {
  for (int64_t W : kSizes) {
    for (int64_t H : {1, 2, 7, 32, 33}) {
      // The source size is derived from the target, so odd and even targets are both valid; for W
      // = 1 the source is a single column with no right neighbour.
      TestImage in((W + 1) / 2, (H + 1) / 2, 8, 1, (W + 1) / 2 + 3), a(W, H, 8, 1), b(W, H, 8, 1);
      Randomise(in, static_cast<uint32_t>(W * 7 + H));
      GetDoubleImage_Normal(in.info, a.info);
      GetDoubleImage_wz_SSE(in.info, b.info);
      ASSERT_EQ(a.pixels, b.pixels) << W << "x" << H;
    }
  }
}

// Height 11 shrinks to 6 and then 3, and must grow back through 6 to 11. A constant survives both
// ways exactly, as (4 x 77) >> 2 and (3 x 77 + 77) >> 2 are both 77, so a changed pixel points to
// wrong edge handling.
TEST(Pyramid, quarter_and_quadruple_restore_the_full_size_and_keep_a_constant) {
  for (int64_t w : {1, 5, 9, 33, 34}) {
    TestImage in(w, 11, 8, 1, 0, 0, 77), back(w, 11, 8, 1);
    WorkImage quarter;
    ASSERT_EQ(ZELIP_OK, GetQuarterImage(&in.info, &quarter.info));
    ASSERT_EQ((w + 3) / 4, quarter.info.lWidth);
    ASSERT_EQ(3, quarter.info.lHeight);
    ASSERT_EQ(ZELIP_OK, GetQuadrupleImage(&quarter.info, &back.info));
    for (uint8_t v : back.pixels) ASSERT_EQ(77, v) << w;
  }
}

// At the two middle columns the horizontal gradient is (1 + 2 + 1) x 80 = 320, and 320 >> 3 = 40.
// The outer columns see their own value repeated beyond the edge and give 0, and equal rows leave
// no vertical gradient.
TEST(Sobel, magnitude_of_a_step_with_clamped_edges_and_twins_agree) {
  TestImage step(4, 3, 8, 1);
  for (int y = 0; y < 3; ++y) step.set_row(y, {0, 0, 80, 80});
  TestImage out(4, 3, 8, 1);
  ASSERT_EQ(ZELIP_OK, SobelImage(&step.info, &out.info));
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(std::vector<uint8_t>({0, 40, 40, 0}), std::vector<uint8_t>(out.row(y), out.row(y) + 4)) << y;
  }
  TestImage column(1, 5, 8, 1), column_out(1, 5, 8, 1);
  column.set_row(0, {200});
  ASSERT_EQ(ZELIP_OK, SobelImage(&column.info, &column_out.info));
  EXPECT_EQ((4 * 200) >> 3, column_out.row(0)[0]) << "one pixel wide: gx is 0, the top row repeated";
  for (int64_t w : kSizes) {
    for (int64_t h : {1, 2, 7, 33}) {
      TestImage in(w, h, 8, 1, w + 1), a(w, h, 8, 1), b(w, h, 8, 1);
      Randomise(in, static_cast<uint32_t>(3 * w + h));
      ASSERT_EQ(ZELIP_OK, SobelImage(&in.info, &a.info));
      ASSERT_EQ(ZELIP_OK, SobelImage_wz_SSE(&in.info, &b.info));
      ASSERT_EQ(a.pixels, b.pixels) << w << "x" << h;
    }
  }
  TestImage colour(4, 3, 8, 3);
  EXPECT_EQ(ZELIP_E_UNSUPPORTED, SobelImage(&colour.info, &colour.info));
}

// Despite the name these are sums of a 5 x 5 window: a white page gives 25 x 255 = 6375, which
// needs the 16-bit entries.
TEST(SobelBuffer, box_sums_clamp_at_the_edges_and_twins_agree) {
  TestImage flat(6, 4, 8, 1, 0, 0, 255);
  auto sums = GetSobelBuffer(flat.info, 5);
  ASSERT_TRUE(sums);
  for (int i = 0; i < 24; ++i) ASSERT_EQ(6375, sums[i]);
  TestImage dot(5, 5, 8, 1);
  dot.row(0)[0] = 10;
  sums = GetSobelBuffer(dot.info, 5);
  EXPECT_EQ(90, sums[0]) << "the corner is repeated 3 x 3 times";
  // The window around (2, 2) reaches the corner pixel exactly once; the one around (4, 4) starts
  // at column 2 and misses it.
  EXPECT_EQ(10, sums[2 * 5 + 2]);
  EXPECT_EQ(0, sums[4 * 5 + 4]);
  // The plain form refuses an even window size, and the vector form refuses 3.
  EXPECT_FALSE(GetSobelBuffer(flat.info, 4));
  EXPECT_FALSE(GetSobelBuffer_wz_SSE(flat.info, 3));
  for (int64_t w : kSizes) {
    for (int64_t h : {1, 31, 32, 40}) {
      TestImage in(w, h, 8, 1);
      Randomise(in, static_cast<uint32_t>(w * h));
      auto a = GetSobelBuffer(in.info, 5);
      auto b = GetSobelBuffer_wz_SSE(in.info, 5);
      ASSERT_TRUE(a && b);
      ASSERT_EQ(0, std::memcmp(a.get(), b.get(), static_cast<size_t>(w * h) * 2)) << w << "x" << h;
    }
  }
}

// The result is (minimum + maximum + 1) >> 1. One dark pixel lowers the 7 x 7 pixels whose window
// contains it to 276 >> 1 = 138, while the others stay at 255.
TEST(MaxMin, mid_range_of_constant_and_single_dark_pixel_pages) {
  TestImage flat(9, 9, 8, 1, 0, 0, 93), out(9, 9, 8, 1);
  ASSERT_EQ(ZELIP_OK, MaxMinImage(&flat.info, &out.info, 7));
  for (uint8_t v : out.pixels) ASSERT_EQ(93, v);
  TestImage white(12, 12, 8, 1, 0, 0, 255), mid(12, 12, 8, 1);
  white.row(5)[6] = 20;
  for (bool vector : {false, true}) {
    ASSERT_EQ(ZELIP_OK, vector ? MaxMinImage_7x7_SSE(&white.info, &mid.info) : MaxMinImage(&white.info, &mid.info, 7));
    for (int64_t y = 0; y < 12; ++y) {
      for (int64_t x = 0; x < 12; ++x) {
        const bool near = std::abs(static_cast<int>(y - 5)) <= 3 && std::abs(static_cast<int>(x - 6)) <= 3;
        ASSERT_EQ(near ? (20 + 255 + 1) >> 1 : 255, mid.row(y)[x]) << x << "," << y << " vector " << vector;
      }
    }
  }
  EXPECT_EQ(ZELIP_E_INVALID_ARG, MaxMinImage(&flat.info, &out.info, 6));
}

// The heights start at 7 because the vector form declines lower pages, as the check on 6 rows
// shows; the widths still go down to 1.
TEST(MaxMin, vector_seven_by_seven_matches_the_sorted_window_form) {
  for (int64_t w : kSizes) {
    for (int64_t h : {7, 8, 32, 33}) {
      TestImage in(w, h, 8, 1, w + 5), a(w, h, 8, 1), b(w, h, 8, 1);
      Randomise(in, static_cast<uint32_t>(w * 31 + h));
      ASSERT_EQ(ZELIP_OK, MaxMinImage(&in.info, &a.info, 7));
      ASSERT_EQ(ZELIP_OK, MaxMinImage_7x7_SSE(&in.info, &b.info));
      ASSERT_EQ(a.pixels, b.pixels) << w << "x" << h;
    }
  }
  TestImage low(20, 6, 8, 1), out(20, 6, 8, 1);
  EXPECT_EQ(ZELIP_E_UNSUPPORTED, MaxMinImage_7x7_SSE(&low.info, &out.info));
  EXPECT_EQ(ZELIP_OK, MaxMinImage(&low.info, &out.info, 7)) << "the plain form takes any height";
}

// The average is written into the second image: (10 + 13 + 1) >> 1 = 12.
TEST(MaxMin, average_rounds_up_and_refuses_missing_or_one_bit_images) {
  TestImage a(3, 1, 8, 1), b(3, 1, 8, 1);
  a.set_row(0, {0, 255, 10});
  b.set_row(0, {1, 255, 13});
  ASSERT_EQ(ZELIP_OK, AverageImage(&a.info, &b.info));
  EXPECT_EQ(std::vector<uint8_t>({1, 255, 12}), b.pixels);
  TestImage bits(3, 1, 1, 1);
  EXPECT_EQ(0xFFFFFFFFu, AverageImage(nullptr, &b.info));
  EXPECT_EQ(ZELIP_E_INVALID_ARG, AverageImage(&bits.info, &bits.info));
}

// A row of 11 pixels uses the top 3 bits of its second byte. 0x40 and 0x5F agree in them, whereas
// 0x60 also sets the third, which is pixel 10.
TEST(WorkImages, compare_masks_the_unused_bits_of_one_bit_rows) {
  TestImage a(11, 2, 1, 1), b(11, 2, 1, 1);
  a.row(1)[1] = 0x40;
  b.row(1)[1] = 0x5F;  // differs only in the 5 unused bits
  EXPECT_TRUE(ImageCompare(&a.info, &b.info));
  b.row(1)[1] = 0x60;
  EXPECT_FALSE(ImageCompare(&a.info, &b.info));
  TestImage c(11, 3, 1, 1);
  EXPECT_FALSE(ImageCompare(&a.info, &c.info));
}
