/*
 * Checks per-line and whole-image colour conversions: weighted, minimum, maximum and table-based
 * gray, single-channel extraction, YCbCr both ways, and a 3x3 matrix applied to each pixel. Small
 * cases pin exact results, rounding, clamping and return codes. Larger runs use the plain line
 * converters as the reference for the vector ones, or recompute the matrix formula in the test.
 * Test images supply the pixel buffers and the info records handed to the converters, and results
 * are read back from those same buffers, so an in-place test has to save its input or its expected
 * output before the call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/image_fixture.h"
#include "zelip/src/color/to_gray.h"
#include "zelip/src/color/ycbcr.h"
#include "border/zelip/zelip_exports.h"

namespace {

// Builds a gray request with the remaining fields zeroed. The size is a parameter because the
// converter checks it: 17 is refused, while 18 and the default 24 are accepted.
tagGRAYFUNCSTRUCT GrayRecord(uint32_t mode, uint16_t r, uint16_t g, uint16_t b, uint64_t size = 24) {
  tagGRAYFUNCSTRUCT info{};
  info.cbSize = size;
  info.dwMode = mode;
  info.wWeight[0] = r;
  info.wWeight[1] = g;
  info.wWeight[2] = b;
  return info;
}

}  // namespace

// Mode 0 weights count in 256ths, and the fraction is dropped: 77 * 255 = 19635, and 19635 / 256
// gives 76. Sums above the byte range clamp, so 300 * 250 / 256 = 292 becomes 255. Modes 1 and 2
// take the smallest and largest channel, and still work when the weights are all zero.
TEST(ToGray, weighted_minimum_and_maximum_values) {
  struct Case {
    uint32_t mode;
    uint16_t w[3];
    int r, g, b, gray;
  } cases[] = {{0, {77, 151, 28}, 255, 255, 255, 255}, {0, {77, 151, 28}, 255, 0, 0, 76},
               {1, {0, 0, 0}, 200, 10, 90, 10},        {2, {0, 0, 0}, 200, 10, 90, 200},
               {0, {256, 256, 0}, 255, 255, 0, 255},   {0, {300, 0, 0}, 250, 0, 0, 255},
               {0, {65535, 65535, 65535}, 1, 0, 0, 255}, {0, {0, 0, 256}, 0, 0, 77, 77}};
  for (const Case& c : cases) {
    // One pixel, exactly 16, and 16 plus one left over, so block processing and its remainder must
    // both give the same gray.
    for (int64_t width : {1, 16, 17}) {
      TestImage src(width, 2, 8, 3), dst(width, 2, 8, 1);
      for (int64_t i = 0; i < width * 2; ++i) {
        src.pixels[3 * i] = static_cast<uint8_t>(c.r);
        src.pixels[3 * i + 1] = static_cast<uint8_t>(c.g);
        src.pixels[3 * i + 2] = static_cast<uint8_t>(c.b);
      }
      tagGRAYFUNCSTRUCT info = GrayRecord(c.mode, c.w[0], c.w[1], c.w[2]);
      ASSERT_EQ(0, ToGrayFunc(&dst.info, &src.info, &info));
      EXPECT_EQ(std::vector<uint8_t>(static_cast<size_t>(width * 2), c.gray), dst.pixels)
          << c.mode << " " << c.r << "," << c.g << "," << c.b << " width " << width;
    }
  }
}

// The length 1003 is 62 groups of 16 plus 11, so the vector line also has to finish a tail. The
// weight sets include sums of exactly 256, sums far above it, all zeros, and 65535, which does not
// fit a signed 16-bit lane.
TEST(ToGray, vector_and_plain_lines_agree_for_every_mode_and_weight_set) {
  std::vector<uint8_t> src(3 * 1003);
  FillPattern(src, 5);
  const uint16_t weights[][3] = {{77, 151, 28}, {85, 86, 85}, {256, 0, 0}, {300, 200, 100},
                                 {65535, 1, 4096}, {0, 0, 0}, {257, 257, 257}};
  for (uint32_t mode : {0u, 1u, 2u}) {
    for (const auto& w : weights) {
      std::vector<uint8_t> plain(1003), vector(1003);
      ToGrayLinePlain(plain.data(), src.data(), 1003, mode, w);
      ToGrayLineVector(vector.data(), src.data(), 1003, mode, w);
      ASSERT_EQ(plain, vector) << mode << " " << w[0] << "," << w[1] << "," << w[2];
    }
  }
}

// A bad record, a mismatched size or a wrong channel count gives 0x800C000A, whereas a source
// without pixels has its own code, 0x800C000E. The 0x42 fill is compared before the first accepted
// call, since that call overwrites it. An image of zero height counts as success.
TEST(ToGray, refusals_leave_the_destination_untouched) {
  TestImage src(4, 2, 8, 3), dst(4, 2, 8, 1, 0, 0, 0x42), narrow(3, 2, 8, 1), gray_src(4, 2, 8, 1);
  tagGRAYFUNCSTRUCT ok = GrayRecord(0, 77, 151, 28);
  tagGRAYFUNCSTRUCT size17 = GrayRecord(0, 77, 151, 28, 17);
  tagGRAYFUNCSTRUCT size18 = GrayRecord(0, 77, 151, 28, 18);
  tagGRAYFUNCSTRUCT mode3 = GrayRecord(3, 77, 151, 28);
  EXPECT_EQ(static_cast<int>(0x800C000A), ToGrayFunc(&dst.info, &src.info, &size17));
  EXPECT_EQ(static_cast<int>(0x800C000A), ToGrayFunc(&dst.info, &src.info, &mode3));
  EXPECT_EQ(static_cast<int>(0x800C000A), ToGrayFunc(&narrow.info, &src.info, &ok));
  EXPECT_EQ(static_cast<int>(0x800C000A), ToGrayFunc(&dst.info, &gray_src.info, &ok));
  EXPECT_EQ(static_cast<int>(0x800C000A), ToGrayFunc(nullptr, &src.info, &ok));
  tagZELIMAGEINFO no_pixels = src.info;
  no_pixels.lpImage = nullptr;
  EXPECT_EQ(static_cast<int>(0x800C000E), ToGrayFunc(&dst.info, &no_pixels, &ok));
  EXPECT_EQ(std::vector<uint8_t>(8, 0x42), dst.pixels);
  EXPECT_EQ(0, ToGrayFunc(&dst.info, &src.info, &size18));
  TestImage empty_src(4, 0, 8, 3), empty_dst(4, 0, 8, 1);
  EXPECT_EQ(0, ToGrayFunc(&empty_dst.info, &empty_src.info, &ok));
}

TEST(ToGray, luma_tables_round_in_double_precision) {
  EXPECT_EQ(14, RedToGray[50]);
  EXPECT_EQ(44, RedToGray[150]);
  EXPECT_EQ(73, RedToGray[250]);
  EXPECT_EQ(29, BlueToGray[250]);
  // The three entries for full intensity add up to 253, not 255, which is the value the table
  // conversion test expects for white.
  EXPECT_EQ(253, RedToGray[255] + GreenToGray[255] + BlueToGray[255]);
}

TEST(ToGray, table_conversion_of_colour_gray_and_binary_lines) {
  // The line counter starts at 5 to show that a call adds the rows it handled instead of resetting
  // the count.
  tagTOGRAYFUNCINFO info{16, 0, 5};
  TestImage colour(2, 1, 8, 3), dst(2, 1, 8, 1);
  colour.set_row(0, {255, 255, 255, 255, 0, 0});
  EXPECT_EQ(0, ToGrayRect(&dst.info, &colour.info, &info));
  EXPECT_EQ((std::vector<uint8_t>{253, 74}), dst.pixels);
  EXPECT_EQ(6, info.lLines);

  TestImage planes(2, 1, 8, 3, 0, 1);
  // The same two pixels as above, white and red, stored as a run of reds, then greens, then blues;
  // the gray result must not depend on the layout.
  planes.set_row(0, {255, 255, 255, 0, 255, 0});
  EXPECT_EQ(0, ToGrayRect(&dst.info, &planes.info, &info));
  EXPECT_EQ((std::vector<uint8_t>{253, 74}), dst.pixels);

  TestImage binary(10, 1, 1, 1), wide(10, 1, 8, 1);
  // Bits run from the high end of each byte and a set bit is black: 0x80 marks pixel 0, and 0x40
  // in the second byte marks pixel 9.
  binary.set_row(0, {0x80, 0x40});
  EXPECT_EQ(0, ToGrayRect(&wide.info, &binary.info, &info));
  EXPECT_EQ((std::vector<uint8_t>{0, 255, 255, 255, 255, 255, 255, 255, 255, 0}), wide.pixels);

  // A 16-bit source still returns 0 and adds its 3 rows to the counter, but the destination keeps
  // its fill of 9. Callers cannot take the return value as proof that pixels were written.
  TestImage deep(2, 3, 16, 1), untouched(2, 3, 8, 1, 0, 0, 9);
  const int64_t before = info.lLines;
  EXPECT_EQ(0, ToGrayRect(&untouched.info, &deep.info, &info));
  EXPECT_EQ(before + 3, info.lLines);
  EXPECT_EQ(std::vector<uint8_t>(6, 9), untouched.pixels);

  // A record size of 15 also returns 0, yet no lines are counted.
  tagTOGRAYFUNCINFO small{15, 0, 0};
  EXPECT_EQ(0, ToGrayRect(&dst.info, &colour.info, &small));
  EXPECT_EQ(0, small.lLines);
}

TEST(ToGray, plane_extraction_copies_one_sample) {
  TestImage src(2, 1, 8, 3), dst(2, 1, 8, 1, 0, 0, 7);
  src.set_row(0, {1, 2, 3, 4, 5, 6});
  CExtractRGBElementFromColor extract;
  // Channel indexes start at 0, so 3 is out of range and leaves the destination as it was; index 1
  // then picks the second sample of each pixel.
  extract.Rect(&dst.info, &src.info, 3);
  EXPECT_EQ((std::vector<uint8_t>{7, 7}), dst.pixels);
  extract.Rect(&dst.info, &src.info, 1);
  EXPECT_EQ((std::vector<uint8_t>{2, 5}), dst.pixels);
}

TEST(YCbCr, documented_values_both_ways) {
  struct Case {
    uint8_t rgb[3], ycc[3];
  } cases[] = {{{255, 255, 255}, {255, 128, 128}}, {{0, 0, 0}, {0, 128, 128}},
               {{255, 0, 0}, {77, 85, 255}},       {{0, 0, 255}, {29, 255, 107}}};
  for (const Case& c : cases) {
    uint8_t out[3];
    ConvertRGB2YCbCrLinePlain(out, c.rgb, 1);
    EXPECT_EQ(0, std::memcmp(out, c.ycc, 3)) << int(out[0]) << "," << int(out[1]) << "," << int(out[2]);
  }
  // The round trip is not exact: pure red comes back as 255, 1, 1 because the YCbCr values are
  // whole bytes.
  const uint8_t red_ycc[3] = {77, 85, 255};
  uint8_t back[3];
  ConvertYCbCr2RGBLinePlain(back, red_ycc, 1);
  EXPECT_EQ(255, back[0]);
  EXPECT_EQ(1, back[1]);
  EXPECT_EQ(1, back[2]);
}

// Every colour through the vector and the plain converters, both ways.
TEST(YCbCr, vector_equals_plain_for_all_colours) {
  constexpr int64_t kLine = 4096 + 5;  // not a multiple of 16
  std::vector<uint8_t> src(3 * kLine), plain(3 * kLine), vector(3 * kLine);
  uint32_t colour = 0;
  // The 2^24 colours do not divide evenly by the line length, so the last batch holds 25 pixels;
  // conversions and comparisons therefore use n, not kLine. The same bytes also serve as YCbCr
  // input, which covers every triple in that direction too. On failure the printed colour is one
  // past the end of the batch.
  while (colour < (1u << 24)) {
    int64_t n = 0;
    for (; n < kLine && colour < (1u << 24); ++n, ++colour) {
      src[3 * n] = static_cast<uint8_t>(colour >> 16);
      src[3 * n + 1] = static_cast<uint8_t>(colour >> 8);
      src[3 * n + 2] = static_cast<uint8_t>(colour);
    }
    ConvertRGB2YCbCrLinePlain(plain.data(), src.data(), n);
    ConvertRGB2YCbCrLineVector(vector.data(), src.data(), n);
    ASSERT_EQ(0, std::memcmp(plain.data(), vector.data(), static_cast<size_t>(3 * n))) << colour;
    ConvertYCbCr2RGBLinePlain(plain.data(), src.data(), n);
    ConvertYCbCr2RGBLineVector(vector.data(), src.data(), n);
    ASSERT_EQ(0, std::memcmp(plain.data(), vector.data(), static_cast<size_t>(3 * n))) << colour;
  }
}

TEST(YCbCr, in_place_export_and_refusals) {
  TestImage page(17, 2, 8, 3);
  FillPattern(page.pixels, 8);
  std::vector<uint8_t> expect(page.pixels.size());
  // The expected bytes must be computed first, as the next call overwrites its own source. The 34
  // pixels are both packed rows of 17.
  ConvertRGB2YCbCrLinePlain(expect.data(), page.pixels.data(), 34);
  ASSERT_EQ(0, RGBtoYCbCr(&page.info, &page.info));
  EXPECT_EQ(expect, page.pixels);

  TestImage planes(17, 2, 8, 3, 0, 1), gray(17, 2, 8, 1), narrow(16, 2, 8, 3);
  EXPECT_EQ(static_cast<int>(0x800C000F), RGBtoYCbCr(&gray.info, &planes.info)) << "line order before depth";
  EXPECT_EQ(static_cast<int>(0x800C000A), YCbCrtoRGB(&gray.info, &page.info));
  EXPECT_EQ(static_cast<int>(0x800C000A), RGBtoYCbCr(&narrow.info, &page.info));
  EXPECT_EQ(static_cast<int>(0x800C000A), RGBtoYCbCr(nullptr, &page.info));
}

// Coefficients are in 1024ths, so 1024 means 1.0. Adding 512 before the division rounds to
// nearest: 341 * 3 = 1023, plus 512 is 1535, which gives 1. The other two rows are identity, so
// the second channel must come through unchanged.
TEST(ColorGamma3D, matrix_rows_round_and_clamp) {
  struct Case {
    int32_t row0[3];
    uint8_t in[3];
    uint8_t out0;
  } cases[] = {{{1024, 0, 0}, {200, 1, 2}, 200}, {{2048, 0, 0}, {200, 1, 2}, 255},
               {{-1024, 0, 0}, {200, 1, 2}, 0},  {{341, 341, 341}, {3, 0, 0}, 1}};
  for (const Case& c : cases) {
    TestImage page(1, 1, 8, 3);
    std::memcpy(page.pixels.data(), c.in, 3);
    tagCOLORGAMMA3DINFO info{48, {{c.row0[0], c.row0[1], c.row0[2]}, {0, 1024, 0}, {0, 0, 1024}}, 0};
    ASSERT_EQ(0, ColorGamma3D(&page.info, &page.info, &info));
    EXPECT_EQ(c.out0, page.pixels[0]);
    EXPECT_EQ(c.in[1], page.pixels[1]);
  }
  TestImage a(2, 1, 8, 3), b(3, 1, 8, 3);
  tagCOLORGAMMA3DINFO identity{48, {{1024, 0, 0}, {0, 1024, 0}, {0, 0, 1024}}, 0};
  EXPECT_EQ(-1, ColorGamma3D(&a.info, &a.info, nullptr));
  EXPECT_EQ(static_cast<int>(0x800C0001), ColorGamma3D(&a.info, &b.info, &identity));
}

TEST(ColorGamma3D, every_pixel_follows_the_truncating_formula) {
  // Widths around the 16-pixel groups, padded rows, in place and apart;
  // coefficients inside and beyond 16 bits.
  std::mt19937 random(7);
  // 32767 is the largest signed 16-bit value, so the last span can draw coefficients that need a
  // wider path.
  const int32_t spans[] = {1100, 4096, 32767, 40000};
  for (const int32_t span : spans) {
    for (const int64_t width : {1, 15, 16, 17, 33, 250}) {
      for (const bool in_place : {true, false}) {
        std::uniform_int_distribution<int32_t> coefficient(-span, span);
        tagCOLORGAMMA3DINFO info{48, {}, 0};
        for (auto& row : info.lMatrix)
          for (int32_t& c : row) c = coefficient(random);
        TestImage src(width, 3, 8, 3, 3 * width + 5), apart(width, 3, 8, 3, 3 * width + 5);
        for (uint8_t& byte : src.pixels) byte = static_cast<uint8_t>(random());
        // The formula needs the original pixels, which are gone after an in-place call.
        const std::vector<uint8_t> before = src.pixels;
        TestImage& dst = in_place ? src : apart;
        ASSERT_EQ(0, ColorGamma3D(&dst.info, &src.info, &info));
        for (int64_t y = 0; y < 3; ++y) {
          for (int64_t x = 0; x < width; ++x) {
            const uint8_t* p = &before[y * src.info.lSync + 3 * x];
            for (int k = 0; k < 3; ++k) {
              const int64_t n = int64_t{info.lMatrix[k][0]} * p[0] + int64_t{info.lMatrix[k][1]} * p[1] +
                                int64_t{info.lMatrix[k][2]} * p[2] + 512;
              // Division truncates toward zero, but the clamp sends negative results to 0 anyway,
              // so an n between -1023 and -1 gives 0 just as a rounding-down shift would after
              // clamping.
              const int64_t v = std::min<int64_t>(255, std::max<int64_t>(0, n / 1024));
              ASSERT_EQ(v, dst.pixels[y * dst.info.lSync + 3 * x + k])
                  << "span " << span << " width " << width << " x " << x << " k " << k;
            }
          }
        }
      }
    }
  }
}

