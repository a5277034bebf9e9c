// Shadow and highlight tone adjustment and its edge-preserving smoothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/filters/shadow_highlight.h"
#include "zelip/src/filters/shadow_highlight_bilateral.h"
#include "border/zelip/zelip_exports.h"

namespace {

tagSHADOWHIGHLIGHTINFO Levels(int shadow, int highlight) {
  tagSHADOWHIGHLIGHTINFO info{};
  info.dwSize = sizeof(info);
  info.lShadow = shadow;
  info.lHighlight = highlight;
  return info;
}

// Gray ramp with a little colour noise.
void FillRamp(TestImage& image) {
  std::vector<uint8_t> noise(image.pixels.size());
  FillPattern(noise, 11);
  for (int64_t y = 0; y < image.info.lHeight; ++y) {
    for (int64_t x = 0; x < image.info.lWidth; ++x) {
      // Runs from 0 in the first column to 255 in the last. With 64 columns, column 15 gets 60 and
      // column 48 gets 194. The image must be at least two columns wide, or this divides by zero.
      const int level = static_cast<int>(x * 255 / (image.info.lWidth - 1));
      for (int c = 0; c < 3; ++c) {
        // Gives a jitter from -4 to 4. The clamp below keeps the ends of the ramp from wrapping
        // round in a byte.
        const int jitter = noise[y * image.info.lSync + 3 * x + c] % 9 - 4;
        image.row(y)[3 * x + c] = static_cast<uint8_t>(std::clamp(level + jitter, 0, 255));
      }
    }
  }
}

// Averages all three samples over the columns from "from" up to but not including "to". The range
// must not be empty, as the sum is divided by its pixel count.
double MeanOfColumns(const TestImage& image, int64_t from, int64_t to) {
  double sum = 0;
  int64_t n = 0;
  for (int64_t y = 0; y < image.info.lHeight; ++y) {
    for (int64_t x = from; x < to; ++x, ++n) {
      for (int c = 0; c < 3; ++c) sum += image.row(y)[3 * x + c];
    }
  }
  return sum / (3.0 * static_cast<double>(n));
}

}  // namespace

TEST(ShadowHighlight, levels_zero_leave_the_image_unchanged_without_smoothing) {
  TestImage image(40, 6, 8, 3, 124);
  FillRamp(image);
  const auto before = image.pixels;
  tagSHADOWHIGHLIGHTINFO info = Levels(0, 0);
  ASSERT_EQ(0, ShadowHighlight(&image.info, &info));
  EXPECT_EQ(before, image.pixels);
}

TEST(ShadowHighlight, powers_round_up_from_the_squared_level) {
  // The expected powers fit 4 * (level / 100) squared, rounded up: 60 gives 1.44 and so 2, 75
  // gives 2.25 and so 3, and 1 still gives 1.
  const int table[][2] = {{100, 4}, {-100, 4}, {50, 1}, {-50, 1}, {1, 1}, {-1, 1}, {0, 0}, {60, 2}, {75, 3}};
  for (const auto& row : table) {
    CShadowHighlight tone;
    // The highlight gets the opposite sign, so each row also shows that the sign has no effect on
    // the power.
    tone.Prepare(row[0], -row[0]);
    EXPECT_EQ(row[1], tone.m_shadow_power) << row[0];
    EXPECT_EQ(row[1], tone.m_highlight_power) << row[0];
  }
}

TEST(ShadowHighlight, tone_curve_known_values) {
  CShadowHighlight tone;
  // The tables are indexed in tenths of lightness and the tone is in tenths too, so entry 750
  // stands for 75 and 920.898 for about 92.1.
  tone.Prepare(0, 100);
  // Highlight 100 at lightness 75: four passes of the curve.
  EXPECT_NEAR(920.898, tone.m_tone[750], 1e-2);
  EXPECT_NEAR(0.94487, tone.m_gain[750], 1e-4);
  // The middle and the dark half (shadow 0) are left as they are.
  EXPECT_FLOAT_EQ(500, tone.m_tone[500]);
  EXPECT_FLOAT_EQ(1, tone.m_gain[500]);
  for (int i = 0; i <= 500; ++i) {
    EXPECT_NEAR(i, tone.m_tone[i], 1e-3) << i;
    EXPECT_FLOAT_EQ(1, tone.m_gain[i]) << i;
  }
  // Preparing the same object again must replace both halves: the bright half, bent by the
  // highlight level above, has to return to a straight line.
  tone.Prepare(-100, 0);
  EXPECT_NEAR(750, tone.m_tone[750], 1e-3);
  EXPECT_LT(tone.m_tone[250], 250) << "a negative shadow level darkens the shadows";
}

TEST(ShadowHighlight, lightness_fifty_keeps_its_chroma) {
  CShadowHighlight tone;
  ASSERT_EQ(0, tone.CreateTable());
  tone.Prepare(100, 100);
  // Change_RGB works in place on these three members, so they have to be set again before each
  // call.
  tone.m_L = 50;
  tone.m_a = 20;
  tone.m_b = -30;
  tone.Change_RGB();
  EXPECT_FLOAT_EQ(20, tone.m_a);
  EXPECT_FLOAT_EQ(-30, tone.m_b);
  EXPECT_FLOAT_EQ(50, tone.m_L);
  // Brighter than 50: the highlight power scales the chroma.
  tone.m_L = 75;
  tone.m_a = 20;
  tone.Change_RGB();
  // With the gain of about 0.94487 from the curve test, the fourth power is about 0.797, so a
  // chroma of 20 drops to about 15.9.
  EXPECT_NEAR(20 * std::pow(tone.m_gain[750], 4), tone.m_a, 1e-3);
}

TEST(ShadowHighlight, white_and_saturated_pixels_stay_within_the_tables) {
  CShadowHighlight tone;
  ASSERT_EQ(0, tone.CreateTable());
  tone.Prepare(100, -100);
  const uint8_t pixels[][3] = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 0}};
  for (const auto& p : pixels) {
    tone.Convert_RGB(p[0], p[1], p[2]);
    tone.m_L = 100;  // past the last table entry
    tone.m_a *= 4;   // chroma far outside the colour space
    tone.Change_RGB();
    uint8_t r, g, b;
    tone.Return_RGB(&r, &g, &b);
    // Lightness 100 would be index 1000, so the expected value comes from entry 999 and is capped
    // at 99. The returned bytes are not compared; the calls only have to cope with the oversized
    // chroma.
    EXPECT_FLOAT_EQ(std::min(99.0f, tone.m_tone[999] / 10), tone.m_L);
  }
}

TEST(ShadowHighlight, each_level_moves_only_its_own_half_of_the_tones) {
  auto run = [](int shadow, int highlight) {
    auto image = std::make_unique<TestImage>(64, 4, 8, 3);
    FillRamp(*image);
    tagSHADOWHIGHLIGHTINFO info = Levels(shadow, highlight);
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a lambda that
    // returns the image.
    EXPECT_EQ(0, ShadowHighlight(&image->info, &info));
    return image;
  };
  // Columns 0..15 are dark, 48..63 bright. Shadow 1 stands in for "no
  // change" with the same smoothing and colour round trip.
  const auto plain = run(1, 0);
  const auto brighter = run(1, 80), darker = run(1, -80);
  EXPECT_GT(MeanOfColumns(*brighter, 48, 64), MeanOfColumns(*plain, 48, 64) + 3);
  EXPECT_LT(MeanOfColumns(*darker, 48, 64), MeanOfColumns(*plain, 48, 64) - 3);
  // The mean covers 16 * 4 * 3 = 192 samples, so a net change of one step in one sample moves it
  // by about 0.005. The limit of 0.01 therefore leaves room for one such step but not two.
  EXPECT_NEAR(MeanOfColumns(*brighter, 0, 16), MeanOfColumns(*plain, 0, 16), 0.01);
  EXPECT_NEAR(MeanOfColumns(*darker, 0, 16), MeanOfColumns(*plain, 0, 16), 0.01);
  const auto lifted = run(80, 0);
  EXPECT_GT(MeanOfColumns(*lifted, 0, 16), MeanOfColumns(*plain, 0, 16) + 3);
  EXPECT_NEAR(MeanOfColumns(*lifted, 48, 64), MeanOfColumns(*plain, 48, 64), 0.01);
}

TEST(ShadowHighlight, refused_images_and_levels_leave_the_image_untouched) {
  struct Case {
    const char* name;
    int64_t bps, spp;
    uint32_t order;
    int shadow, highlight;
    int code;
  };
  // Each case has a single reason for refusal. A wrong image format gives the invalid-argument
  // code, while a level outside -100 to 100 gives -1.
  const Case cases[] = {
      {"gray image", 8, 1, 0, 10, 10, static_cast<int>(ZELIP_E_INVALID_ARG)},
      {"line order", 8, 3, 1, 10, 10, static_cast<int>(ZELIP_E_INVALID_ARG)},
      {"shadow 101", 8, 3, 0, 101, 0, -1},
      {"highlight -101", 8, 3, 0, 0, -101, -1},
  };
  for (const Case& c : cases) {
    TestImage image(16, 4, c.bps, c.spp, 0, c.order);
    FillPattern(image.pixels, 3);
    const auto before = image.pixels;
    tagSHADOWHIGHLIGHTINFO info = Levels(c.shadow, c.highlight);
    EXPECT_EQ(c.code, ShadowHighlight(&image.info, &info)) << c.name;
    EXPECT_EQ(before, image.pixels) << c.name;
  }
  TestImage image(16, 4, 8, 3);
  tagSHADOWHIGHLIGHTINFO info = Levels(10, 10);
  EXPECT_EQ(static_cast<int>(ZELIP_E_INVALID_ARG), ShadowHighlight(nullptr, &info));
  EXPECT_EQ(static_cast<int>(ZELIP_E_INVALID_ARG), ShadowHighlight(&image.info, nullptr));
  image.info.lpImage = nullptr;
  EXPECT_EQ(static_cast<int>(ZELIP_E_INVALID_ARG), ShadowHighlight(&image.info, &info));
  // The inner function, which takes bare pointers and sizes, answers a null pointer with -1 and
  // not with the invalid-argument code of the outer one.
  EXPECT_EQ(-1, shadow_highlight::ShadowHighlight(nullptr, image.pixels.data(), 16, 4, 48, 0, 10, 10));
}

TEST(BilateralSmoothing, chroma_noise_is_smoothed_but_not_across_a_brightness_edge) {
  // Left half dark, right half bright, both with chroma noise.
  TestImage image(20, 12, 8, 3);
  std::vector<uint8_t> noise(image.pixels.size());
  FillPattern(noise, 21);
  for (int64_t y = 0; y < 12; ++y) {
    for (int64_t x = 0; x < 20; ++x) {
      const int base = x < 10 ? 60 : 200;
      uint8_t* p = image.row(y) + 3 * x;
      // Gives -10 to 10. Red moves by n, green by half as much the other way and blue stays at the
      // base, so red minus blue is exactly n. With bases of 60 and 200 nothing leaves the byte
      // range.
      const int n = noise[y * image.info.lSync + 3 * x] % 21 - 10;
      p[0] = static_cast<uint8_t>(base + n);
      p[1] = static_cast<uint8_t>(base - n / 2);
      p[2] = static_cast<uint8_t>(base);
    }
  }
  TestImage uniform(8, 8, 8, 3, 0, 0, 0);
  for (int64_t i = 0; i < 64; ++i) {
    uniform.pixels[3 * i] = 90, uniform.pixels[3 * i + 1] = 140, uniform.pixels[3 * i + 2] = 30;
  }
  tagBILATERALFILTERINFO info{};
  info.dwSize = sizeof(info);
  info.dwBrightness = 10;
  info.dwColorWeight = 1000;
  const auto flat = uniform.pixels;
  // Source and target are the same record here, so this also covers filtering in place.
  ASSERT_EQ(0, shadow_highlight::BilateralFilter(&uniform.info, &uniform.info, &info));
  EXPECT_EQ(flat, uniform.pixels) << "a flat colour stays as it is";

  auto spread = [](const TestImage& img, int64_t x0, int64_t x1) {
    double lo = 255, hi = 0;
    for (int64_t y = 2; y < 10; ++y) {
      for (int64_t x = x0; x < x1; ++x) {
        const uint8_t* p = img.row(y) + 3 * x;
        const double red_minus_blue = p[0] - p[2];
        lo = std::min(lo, red_minus_blue);
        hi = std::max(hi, red_minus_blue);
      }
    }
    return hi - lo;
  };
  // Columns 2 to 7 stay away from the left border and from the brightness edge at column 10.
  const double noisy = spread(image, 2, 8);
  TestImage out(20, 12, 8, 3);
  ASSERT_EQ(0, shadow_highlight::BilateralFilter(&image.info, &out.info, &info));
  EXPECT_LT(spread(out, 2, 8), noisy / 2);
  // Each side keeps its own brightness right up to the edge.
  for (int64_t y = 0; y < 12; ++y) {
    // Blue carries no noise, so it is 60 on the left and 200 on the right before filtering. Mixing
    // the sides evenly would give 130, far outside both limits.
    EXPECT_LT(out.row(y)[3 * 9 + 2], 90) << y;
    EXPECT_GT(out.row(y)[3 * 10 + 2], 170) << y;
  }
  EXPECT_EQ(-1, shadow_highlight::BilateralFilter(&image.info, &out.info, nullptr));
}
