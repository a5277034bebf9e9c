#include <gtest/gtest.h>

#include <vector>

#include "tests/zelip/image_fixture.h"
#include "zelip/src/binarize/tracking_bkg.h"
#include "zelip/src/zelip_exports.h"

void FilterFunc(uint8_t* pixels, int64_t width, int64_t height, int64_t sync) __attribute__((weak));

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
  if (FilterFunc == nullptr) {
    EXPECT_EQ(int(ZELIP_E_NOT_AVAILABLE), IpGetLastError()) << "without the smoothing the method is not available";
    for (uint8_t b : dst.pixels) ASSERT_EQ(0x5A, b);
    return;
  }
  EXPECT_EQ(0, IpGetLastError());
  EXPECT_FALSE(dst.bit(2, 2));
  EXPECT_FALSE(dst.bit(35, 25));
  EXPECT_TRUE(dst.bit(15, 15));
}
