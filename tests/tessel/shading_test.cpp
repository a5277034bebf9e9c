// The shading stage: one-sample shading, gain lines, the device format,
// averages and the platen colour.
#include <gtest/gtest.h>

#include "tessel/shading.h"
#include "tessel/line_reduction_filter.h"
#include "tessel/tessel.h"
#include "tests/tessel/lines.h"

using namespace calib_test;
using namespace Zel::Tessel;
using namespace Zel::Tessel::VKB190;

TEST(Shading, one_sample_is_shaded_in_fixed_point_and_limited_to_255) {
  struct Case {
    unsigned in, black, gain;
    bool sixteen;
    uint8_t out;
  };
  // A gain of 4096 is a factor of 1: (100 - 20) * 2 = 160 at 8192, (200 - 20) * 2 = 360 stops at
  // 255, and 10 below black 20 gives 0. The 16-bit form divides by 16 more: 1000 * 4 / 16 = 250.
  const Case cases[] = {{100, 20, 4096, false, 80},  {100, 20, 8192, false, 160}, {200, 20, 8192, false, 255},
                        {10, 20, 8192, false, 0},    {1000, 0, 16384, true, 250}};
  for (const Case& c : cases)
    EXPECT_EQ(c.sixteen ? CShading::Shade16(c.in, c.black, c.gain) : CShading::Shade8(c.in, c.black, c.gain), c.out)
        << c.in << " " << c.gain;
}

TEST(Shading, gain_line_values_follow_the_target) {
  // Each value becomes target * 4096 / value: 819200 / 100 = 8192 and 819200 / 13 = 63015. 12
  // would give 68266, past 16 bits, so it stops at 65535, and 0 gives 65535 too.
  std::vector<uint16_t> v = {100, 13, 12, 0};
  CShading::makeWhiteDataLine(v.data(), v.size(), 200);
  EXPECT_EQ(v, (std::vector<uint16_t>{8192, 63015, 65535, 65535}));
  CShading::makeWhiteDataLine(v.data(), v.size(), 0);
  EXPECT_EQ(v, std::vector<uint16_t>(4, 0));
}

TEST(Shading, device_format_stores_nine_bit_white_and_scaled_black_high_byte_first) {
  // White keeps bits 5 to 13: 0x3FFF >> 5 = 0x1FF, while 0x4020 >> 5 = 0x201 loses its tenth bit
  // and leaves 0x001. Black is multiplied by 4 in 16 bits: 0x1234 gives 0x48D0, and 0x4001 gives
  // 0x10004, cut to 0x0004.
  CImg white = line16({{0x3FFF, 0x4020}}), black = line16({{0x1234, 0x4001}}), unused;
  CShading::formatShadingData9(white, black, unused);
  const unsigned char* w = white.getPtr();
  const unsigned char* b = black.getPtr();
  EXPECT_EQ(w[0], 0x01);
  EXPECT_EQ(w[1], 0xFF);
  EXPECT_EQ(w[2], 0x00);
  EXPECT_EQ(w[3], 0x01);
  EXPECT_EQ(b[0], 0x48);
  EXPECT_EQ(b[1], 0xD0);
  EXPECT_EQ(b[2], 0x00);
  EXPECT_EQ(b[3], 0x04);
}

TEST(Shading, platen_colour_from_the_averages) {
  struct Case {
    uint16_t raw_white;
    uint16_t value;
  };
  // 3200 / 16 = 200, less black 8, at a gain of 1 gives 192.
  for (const Case& c : {Case{3200, 192}, Case{4096, 0}}) {
    CShading::tagSHADING_AVARAGE gain{}, black{}, raw{};
    gain.gray = 4096;
    black.gray = 8;
    raw.gray = c.raw_white;
    EXPECT_EQ(CShading::calcPlatenColor(gain, black, raw).gray, c.value) << c.raw_white;
  }
}

TEST(Shading, averages_need_one_line_of_their_own_depth) {
  CShading::tagSHADING_AVARAGE a{};
  CImg two_lines;
  two_lines.createImg(4, 2, 16, 1, Zel::ORDER_PIXEL);
  EXPECT_EQ(CShading::makeShadingAvarage16(two_lines, a), RTN_PAR);
  CImg line = flat16(4, 1, 5);
  EXPECT_EQ(CShading::makeShadingAvarage8(line, a), RTN_PAR);
  // Means are cut to whole numbers: (50 + 61) / 2 = 55.5 gives 55.
  CImg colour = line16({{10, 20}, {30, 40}, {50, 61}});
  ASSERT_EQ(CShading::makeShadingAvarage16(colour, a), RTN_OK);
  EXPECT_TRUE(a.isColor);
  EXPECT_EQ(a.red, 15);
  EXPECT_EQ(a.green, 35);
  EXPECT_EQ(a.blue, 55);
}

TEST(Shading, platen_painting_needs_a_matching_average_and_fills_everything_for_an_empty_rectangle) {
  CShading stage;
  CShading::tagSHADING_AVARAGE gray{};
  gray.gray = 77;
  // gray has isColor false, so the three-channel image is refused and the gray page is painted.
  stage.average(gray);
  CImg colour;
  colour.createImg(3, 2, 8, 3, Zel::ORDER_PIXEL);
  EXPECT_EQ(stage.fixPlatenImage(colour), RTN_PAR);
  CImg page = gray8(3, 2, {1, 2, 3, 4, 5, 6});
  ASSERT_EQ(stage.fixPlatenImage(page), RTN_OK);
  EXPECT_EQ(std::vector<unsigned char>(page.getPtr(), page.getPtr() + 6), std::vector<unsigned char>(6, 77));
}

TEST(Shading, image_operations_leave_the_image_and_the_fix_builds_the_side_average) {
  CShading stage;
  CImg page = gray8(2, 1, {9, 8});
  EXPECT_EQ(stage.IP(page), RTN_OK);
  EXPECT_EQ(page.getPtr()[0], 9);
  CImg line = flat16(8, 3, 120), out;
  EXPECT_EQ(AdjustLightFix(line, out, nullptr, SIDE_BACK, nullptr, 0), RTN_OK);
  // AdjustLightFix leaves its result in the stage that SpecialFilter() holds for that side; the
  // pointer must be checked before average() is read.
  ASSERT_NE(SpecialFilter().shading(SIDE_BACK), nullptr);
  EXPECT_EQ(SpecialFilter().shading(SIDE_BACK)->average().green, 120);
  CImg empty;
  EXPECT_EQ(AdjustLightFix(empty, out, nullptr, SIDE_FRONT, nullptr, 0), RTN_PAR) << "the calibration's empty lines";
}
