#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/zelip/image_fixture.h"
#include "zelip/src/color/custom_color_dropout.h"
#include "zelip/src/zelip_exports.h"

namespace {

constexpr int kInvalid = static_cast<int>(0x800C000A);
constexpr int kMemory = static_cast<int>(0x800C000E);
constexpr int kUnsupported = static_cast<int>(0x800C000F);
constexpr uint32_t kWhite = 0xFFFFFF;

tagDROPOUTINFO2 DropOut(int start, int end, int flag1 = 1, int flag2 = 1, uint32_t replace = kWhite,
                        int saturation = 50, int brightness = 50) {
  return tagDROPOUTINFO2{36, saturation, brightness, start, end, flag1, flag2, replace, 0};
}

struct Rgb {
  int r, g, b;
};

// Runs the export in place on one line of pixels; true per replaced pixel
// (the replacement colour is not a colour of the fixture).
std::vector<bool> Replaced(const std::vector<Rgb>& pixels, tagDROPOUTINFO2 info) {
  info.dwReplaceColor = 0x010203;
  TestImage image(static_cast<int64_t>(pixels.size()), 1, 8, 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    image.pixels[3 * i] = static_cast<uint8_t>(pixels[i].r);
    image.pixels[3 * i + 1] = static_cast<uint8_t>(pixels[i].g);
    image.pixels[3 * i + 2] = static_cast<uint8_t>(pixels[i].b);
  }
  EXPECT_EQ(0, CustomColorDropOut2(&image.info, &image.info, &info));
  std::vector<bool> out;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint8_t* px = &image.pixels[3 * i];
    out.push_back(px[0] == 3 && px[1] == 2 && px[2] == 1);
  }
  return out;
}

uint32_t MaskOf(const tagDROPOUTINFO2& info) {
  tagDROPOUTCOREINFO core{};
  load_setting_value_drv(&info, &core);
  return core.mask;
}

}  // namespace

TEST(CustomColorDropOut, sector_masks_and_their_pixels) {
  EXPECT_EQ(1u << 8, MaskOf(DropOut(0, 60, 0, 0)));
  EXPECT_EQ((std::vector<bool>{true, true, false, false}),
            Replaced({{255, 0, 0}, {255, 128, 0}, {255, 255, 0}, {0, 0, 255}}, DropOut(0, 60, 0, 0)));

  EXPECT_EQ((1u << 4) | (1u << 12) | (1u << 16) | (1u << 20), MaskOf(DropOut(330, 30)));
  EXPECT_EQ((std::vector<bool>{true, true, true, false}),
            Replaced({{255, 0, 0}, {255, 0, 40}, {255, 40, 0}, {0, 255, 0}}, DropOut(330, 30)));

  EXPECT_EQ(0u, MaskOf(DropOut(45, 45)));
  EXPECT_EQ(std::vector<bool>(3, false), Replaced({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, DropOut(45, 45)));

  // Hues outside 0..359 come back into the circle.
  for (auto pair : {std::pair<int, int>{-30, 30}, {690, 30}, {-390, 390}}) {
    EXPECT_EQ(MaskOf(DropOut(330, 30)), MaskOf(DropOut(pair.first, pair.second))) << pair.first;
  }
}

// Away from the two boundary lines a pixel is replaced exactly when its
// hue lies in the sector from start counter-clockwise to end.
TEST(CustomColorDropOut, pixels_clear_of_the_boundaries_follow_their_hue) {
  const std::pair<int, int> sectors[] = {{0, 60},   {60, 180}, {90, 270}, {200, 300}, {300, 60},
                                         {45, 90},  {270, 10}, {100, 200}, {10, 350}, {350, 10},
                                         {120, 240}, {240, 120}, {0, 270}, {89, 91}, {269, 271}};
  std::vector<Rgb> pixels;
  std::vector<double> hues;
  std::vector<uint8_t> noise(3 * 3000);
  FillPattern(noise, 7);
  for (size_t i = 0; i < noise.size(); i += 3) {
    const int r = noise[i], g = noise[i + 1], b = noise[i + 2];
    const double t = 2 * r - g - b, d = g - b;
    if (t == 0 && d == 0) continue;
    double hue = std::atan2(std::sqrt(3.0) * d, t) * 180 / M_PI;
    if (hue < 0) hue += 360;
    pixels.push_back({r, g, b});
    hues.push_back(hue);
  }
  for (const auto& sector : sectors) {
    for (int flags : {0, 1}) {
      const tagDROPOUTINFO2 info = DropOut(sector.first, sector.second, flags, flags, kWhite, 0, 0);
      const std::vector<bool> replaced = Replaced(pixels, info);
      for (size_t i = 0; i < pixels.size(); ++i) {
        const double h = hues[i];
        // A line at 90 or 270 degrees stands for the slope 16383 / 512,
        // about a degree off the vertical.
        const auto near = [h](int line) {
          return std::fabs(std::remainder(h - line, 360.0)) < (line % 180 == 90 ? 1.5 : 0.5);
        };
        if (near(sector.first) || near(sector.second)) continue;
        const bool inside = sector.first < sector.second ? (h > sector.first && h < sector.second)
                                                          : (h > sector.first || h < sector.second);
        ASSERT_EQ(inside, replaced[i]) << sector.first << ".." << sector.second << " flags " << flags << " pixel "
                                       << pixels[i].r << "," << pixels[i].g << "," << pixels[i].b << " hue " << h;
      }
    }
  }
}

TEST(CustomColorDropOut, brightness_and_saturation_decide_the_candidates) {
  const tagDROPOUTINFO2 reds = DropOut(330, 30);
  EXPECT_EQ((std::vector<bool>{true, false, false, true, false}),
            Replaced({{200, 160, 160}, {200, 170, 170}, {49, 0, 0}, {50, 0, 0}, {255, 255, 255}}, reds));
}

TEST(CustomColorDropOut, copies_into_a_colour_or_gray_destination) {
  TestImage src(3, 2, 8, 3, 12);
  src.set_row(0, {255, 0, 0, 0, 0, 255, 100, 100, 100});
  src.set_row(1, {250, 10, 20, 0, 200, 0, 0, 0, 0});
  const std::vector<uint8_t> before = src.pixels;
  TestImage colour(4, 3, 8, 3, 0, 0, 7);
  tagDROPOUTINFO2 black = DropOut(330, 30, 1, 1, 0x000000);
  ASSERT_EQ(0, CustomColorDropOut2(&colour.info, &src.info, &black));
  EXPECT_EQ(before, src.pixels);
  const std::vector<uint8_t> row0(colour.row(0), colour.row(0) + 12), row1(colour.row(1), colour.row(1) + 12);
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0, 0, 255, 100, 100, 100, 7, 7, 7}), row0);
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0, 200, 0, 0, 0, 0, 7, 7, 7}), row1);

  struct Case {
    uint32_t replace;
    uint8_t dropped;
  } cases[] = {{kWhite, 255}, {0x000000, 0}, {0x0000FF, 76}};
  for (const Case& c : cases) {
    TestImage gray(3, 2, 8, 1, 5);
    tagDROPOUTINFO2 info = DropOut(330, 30, 1, 1, c.replace);
    ASSERT_EQ(0, CustomColorDropOut2(&gray.info, &src.info, &info));
    // Kept pixels take (306 R + 601 G + 117 B) >> 10.
    EXPECT_EQ((std::vector<uint8_t>{c.dropped, 29, 100, 0, 0, c.dropped, 117, 0, 0, 0}), gray.pixels) << c.replace;
  }
}

TEST(CustomColorDropOut, refusals_in_order) {
  TestImage src(2, 2, 8, 3, 0, 0, 0xEE), dst(2, 2, 8, 3, 0, 0, 1), narrow(1, 2, 8, 3), gray_src(2, 2, 8, 1),
      planes(2, 2, 8, 3, 0, 1), deep(2, 2, 16, 1), low(2, 1, 8, 3);
  tagDROPOUTINFO2 info = DropOut(0, 360);
  tagZELIMAGEINFO no_pixels = dst.info;
  no_pixels.lpImage = nullptr;
  tagZELIMAGEINFO short_src = src.info;
  short_src.tImageSize = 5;
  struct Case {
    tagZELIMAGEINFO* dst;
    tagZELIMAGEINFO* src;
    tagDROPOUTINFO2* info;
    int expected;
  } cases[] = {{nullptr, &src.info, &info, kInvalid},       {&dst.info, nullptr, &info, kInvalid},
               {&dst.info, &src.info, nullptr, kInvalid},    {&dst.info, &planes.info, &info, kUnsupported},
               {&dst.info, &gray_src.info, &info, kInvalid}, {&narrow.info, &src.info, &info, kInvalid},
               {&low.info, &src.info, &info, kInvalid},      {&no_pixels, &src.info, &info, kMemory},
               {&deep.info, &src.info, &info, kUnsupported}, {&dst.info, &short_src, &info, kInvalid}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, CustomColorDropOut2(c.dst, c.src, c.info));
  EXPECT_EQ(std::vector<uint8_t>(12, 1), dst.pixels);
  EXPECT_EQ(std::vector<uint8_t>(12, 0xEE), src.pixels);
}
