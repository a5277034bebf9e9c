#include <gtest/gtest.h>

#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/binarize/tracking_bkg.h"
#include "border/zelip/zelip_exports.h"

namespace {

TrackingPlane Plane(int64_t w, int64_t h, uint8_t fill) {
  TrackingPlane p;
  p.width = w;
  p.height = h;
  p.sync = w;
  p.pixels.assign(static_cast<size_t>(w * h), fill);
  return p;
}

}  // namespace

TEST(TrackingBkg, parameters_of_resolution_and_slice) {
  EXPECT_EQ(4, CBFuncTrackingBkg::MinDecayRadius(300));
  EXPECT_EQ(7, CBFuncTrackingBkg::MaxDecayRadius(300));
  EXPECT_EQ(3, CBFuncTrackingBkg::MinDecayRadius(0));
  EXPECT_EQ(5, CBFuncTrackingBkg::MaxDecayRadius(0));
  EXPECT_EQ(1, CBFuncTrackingBkg::MinDecayRadius(50)) << "below 67 dpi the radius would be 0";
  EXPECT_EQ(1, CBFuncTrackingBkg::MaxDecayRadius(30));
  struct Case {
    int slice, contrast, fill;
  } cases[] = {{128, 35, 80}, {0, 85, 30}, {64, 60, 55}, {129, 35, 81}, {255, 20, 255}, {200, 20, 179}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.contrast, CBFuncTrackingBkg::ContrastThreshold(c.slice)) << c.slice;
    EXPECT_EQ(c.fill, CBFuncTrackingBkg::FillLevel(c.slice)) << c.slice;
  }
}

TEST(TrackingBkg, maximum_tracking_rises_at_once_and_falls_by_a_share_of_the_gap) {
  std::vector<uint8_t> line = {100, 40, 40, 200, 0};
  Tracking::TrackLine(line.data(), 5, 1, 4);
  // k = 64: 100 - ((4 + 60 - 1) x 64 >> 8) = 85, then 85 - 12 = 73; 200 is
  // taken at once and falls to 200 - 50 = 150.
  EXPECT_EQ(std::vector<uint8_t>({100, 85, 73, 200, 150}), line);
  TrackingPlane dark = Plane(9, 9, 200);
  dark.row(4)[4] = 20;
  TrackingPlane low;
  Tracking::TrackMin(low, dark, 4);
  EXPECT_EQ(20, low.row(4)[4]);
  EXPECT_GT(low.row(4)[5], 20) << "the minimum envelope rises back away from the dot";
  EXPECT_LT(low.row(4)[5], 200);
}

TEST(TrackingBkg, threshold_surface_of_flat_and_contrasted_blocks) {
  const TrackingPlane flat = Plane(30, 20, 180);
  TrackingPlane t = Plane(30, 20, 0);
  MaxMin7x7::MaxMin7x7Func(t, flat, flat, 35, 80);
  for (uint8_t v : t.pixels) ASSERT_EQ(80, v) << "low contrast everywhere: the fill level";
  // One strong block (max 200, min 100) in the top-left corner.
  TrackingPlane hi = Plane(28, 14, 150), lo = Plane(28, 14, 150);
  for (int64_t y = 0; y < 7; ++y) {
    for (int64_t x = 0; x < 7; ++x) {
      hi.row(y)[x] = 200;
      lo.row(y)[x] = 100;
    }
  }
  TrackingPlane s = Plane(28, 14, 0);
  MaxMin7x7::MaxMin7x7Func(s, hi, lo, 35, 80);
  EXPECT_EQ((5 * 200 + 3 * 100) >> 3, s.row(3)[3]);
  EXPECT_EQ((162 + 2 * 80) / 3, s.row(3)[10]) << "one strong neighbour";
  EXPECT_EQ(s.row(3)[3], s.row(0)[0]) << "rows and columns before the first centre";
  EXPECT_EQ(((7 - 2) * 162 + 2 * 107) / 7, s.row(3)[5]) << "linear between centres";
}

TEST(TrackingBkg, blank_band_is_white_and_clamped_dark_pixels_are_black) {
  TestImage src(40, 30, 8, 1, 0, 0, 180), dst(40, 30, 1, 1, 0, 0, 0x5A);
  for (int64_t y = 10; y < 20; ++y) {
    for (int64_t x = 10; x < 20; ++x) src.row(y)[x] = 0;  // smooths to the clamp 60 inside
  }
  CBFuncTrackingBkg method;
  tagBINFUNCINFO info{32, 0, 128, 128, 0, 0, nullptr};
  IpSetLastError(0);
  method.Rect(&dst.info, &src.info, &info);
  EXPECT_EQ(0, IpGetLastError());
  EXPECT_FALSE(dst.bit(2, 2));
  EXPECT_FALSE(dst.bit(35, 25));
  EXPECT_TRUE(dst.bit(15, 15));
}

// Paper shading from 200 on the left to 110 on the right, with strokes 70
// darker than the paper under them: the darkest paper is darker than the
// lightest ink, so no single threshold separates them; the tracked
// background does.
TEST(TrackingBkg, page_with_uneven_background_keeps_the_text_and_whitens_the_paper) {
  constexpr int64_t kW = 168, kH = 84;
  TestImage src(kW, kH, 8, 1), dst(kW, kH, 1, 1, 0, 0, 0x5A);
  auto paper = [](int64_t x) { return static_cast<int>(200 - x * 90 / (kW - 1)); };
  std::vector<bool> ink(static_cast<size_t>(kW * kH), false);
  auto stroke = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      for (int64_t x = x0; x < x1; ++x) ink[static_cast<size_t>(y * kW + x)] = true;
    }
  };
  // A row of letter-like shapes: an upright bar, a bar with a foot, a box.
  for (int64_t left = 8; left + 16 < kW; left += 20) {
    stroke(left, 20, left + 3, 60);
    stroke(left + 6, 20, left + 9, 60);
    stroke(left + 6, 57, left + 15, 60);
    stroke(left + 6, 20, left + 15, 23);
  }
  for (int64_t y = 0; y < kH; ++y) {
    for (int64_t x = 0; x < kW; ++x) {
      src.row(y)[x] = static_cast<uint8_t>(paper(x) - (ink[static_cast<size_t>(y * kW + x)] ? 70 : 0));
    }
  }
  ASSERT_LT(paper(kW - 1), paper(8) - 70) << "the fixture's shading must defeat a fixed threshold";

  CBFuncTrackingBkg method;
  tagBINFUNCINFO info{32, 0, 128, 128, 0, 0, nullptr};
  IpSetLastError(0);
  method.Rect(&dst.info, &src.info, &info);
  ASSERT_EQ(0, IpGetLastError()) << "the method must run, not answer \"not available\"";

  int64_t ink_pixels = 0, ink_black = 0, paper_pixels = 0, paper_black = 0;
  for (int64_t y = 0; y < kH; ++y) {
    for (int64_t x = 0; x < kW; ++x) {
      if (ink[static_cast<size_t>(y * kW + x)]) {
        ++ink_pixels;
        ink_black += dst.bit(x, y);
      } else {
        // Paper at least two pixels from any stroke (the smoothing blurs edges).
        bool near = false;
        for (int64_t dy = -2; dy <= 2 && !near; ++dy) {
          for (int64_t dx = -2; dx <= 2 && !near; ++dx) {
            const int64_t nx = x + dx, ny = y + dy;
            near = nx >= 0 && ny >= 0 && nx < kW && ny < kH && ink[static_cast<size_t>(ny * kW + nx)];
          }
        }
        if (near) continue;
        ++paper_pixels;
        paper_black += dst.bit(x, y);
      }
    }
  }
  EXPECT_EQ(0, paper_black) << "of " << paper_pixels << " paper pixels";
  EXPECT_GE(ink_black * 100, ink_pixels * 95) << ink_black << " of " << ink_pixels << " ink pixels black";
  // Both ends of the shading: a stroke on the light and on the dark paper.
  EXPECT_TRUE(dst.bit(9, 40));
  EXPECT_TRUE(dst.bit(149, 40));
  EXPECT_FALSE(dst.bit(kW - 2, 5));
}

// The smoothing decides single pixels: a one-pixel speck on the paper
// spreads too little contrast to count as ink and stays white, while a
// one-pixel hole in a blot takes the blot's darkness and closes. Unsmoothed,
// the speck (100 under a threshold of 146) would be black and the hole (180
// over 122) white.
TEST(TrackingBkg, smoothing_whitens_a_speck_and_fills_a_pinhole) {
  constexpr int64_t kW = 42, kH = 35;
  TestImage src(kW, kH, 8, 1, 0, 0, 180), dst(kW, kH, 1, 1, 0, 0, 0x5A);
  src.row(17)[10] = 100;  // the speck, at a block centre
  for (int64_t y = 14; y < 21; ++y) {
    for (int64_t x = 28; x < 35; ++x) src.row(y)[x] = 0;  // the blot, one block
  }
  src.row(17)[31] = 180;  // its hole
  CBFuncTrackingBkg method;
  tagBINFUNCINFO info{32, 0, 128, 128, 0, 0, nullptr};
  IpSetLastError(0);
  method.Rect(&dst.info, &src.info, &info);
  ASSERT_EQ(0, IpGetLastError());
  EXPECT_FALSE(dst.bit(10, 17)) << "the speck";
  EXPECT_TRUE(dst.bit(31, 17)) << "the hole";
  EXPECT_TRUE(dst.bit(29, 17)) << "the blot";
  EXPECT_FALSE(dst.bit(3, 3)) << "the paper";
}
