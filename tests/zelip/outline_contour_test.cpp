// The closed-polygon outline: one ring round the light area, reduced to the
// points that lie beyond the tolerance from the chords between them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/analysis/outline.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr int64_t kW = 200, kH = 160;
// A diamond of light on a dark (set) page: top, right, bottom, left corners.
constexpr int64_t kCorners[4][2] = {{100, 20}, {170, 80}, {100, 140}, {30, 80}};

bool InDiamond(int64_t x, int64_t y) {
  return std::abs(x - 100) * 60 + std::abs(y - 80) * 70 <= 70 * 60;
}

void DrawDiamond(TestImage& page) {
  for (int64_t y = 0; y < kH; ++y) {
    for (int64_t x = 0; x < kW; ++x) {
      if (page.info.lBps == 1) {
        page.set_bit(x, y, !InDiamond(x, y));
      } else {
        page.row(y)[x] = InDiamond(x, y) ? 230 : 20;
      }
    }
  }
}

tagDETOUTLINEINFO Record(uint32_t tolerance = 0) {
  tagDETOUTLINEINFO r{};
  r.dwSize = sizeof r;
  r.dwThreshold = 128;
  r.dwTolerance = tolerance;
  return r;
}

double NearestDistance(const tagDETOUTLINEINFO& r, const int64_t* corner) {
  double best = 1e9;
  for (int64_t k = 0; k < r.lLeftCount; ++k) {
    best = std::min(best, std::hypot(static_cast<double>(r.pLeft[k].x - corner[0]),
                                     static_cast<double>(r.pLeft[k].y - corner[1])));
  }
  return best;
}

}  // namespace

TEST(OutlineContour, a_diamond_becomes_its_four_corners_closed) {
  for (int64_t bits : {1, 8}) {
    TestImage page(kW, kH, bits, 1);
    DrawDiamond(page);
    tagDETOUTLINEINFO r = Record();
    ASSERT_EQ(0, _DetectContour(&page.info, &r)) << bits;
    EXPECT_EQ(1u, r.dwPresent);
    EXPECT_EQ(0, r.lRightCount);
    EXPECT_EQ(nullptr, r.pRight);
    ASSERT_EQ(5, r.lLeftCount) << "four corners and the first again (" << bits << " bits)";
    EXPECT_EQ(r.pLeft[0].x, r.pLeft[4].x);
    EXPECT_EQ(r.pLeft[0].y, r.pLeft[4].y);
    for (const auto& corner : kCorners) EXPECT_LE(NearestDistance(r, corner), 3.0) << corner[0] << "," << corner[1];
    // Ring order: down the left side, back up the right side.
    EXPECT_LT(r.pLeft[1].x, r.pLeft[3].x);
    ReleaseOutline(&r);
    EXPECT_EQ(0u, r.dwPresent);
    EXPECT_EQ(nullptr, r.pLeft);
  }
}

TEST(OutlineContour, the_tolerance_decides_which_points_stay) {
  TestImage page(kW, kH, 1, 1);
  DrawDiamond(page);
  // 300 dpi: 20 mm is 236 pixels, more than any corner lies off a chord, so
  // only the two points farthest apart stay.
  tagDETOUTLINEINFO coarse = Record(20000);
  ASSERT_EQ(0, _DetectContour(&page.info, &coarse));
  EXPECT_EQ(3, coarse.lLeftCount);
  ReleaseOutline(&coarse);
  // 0.1 mm (1 pixel): the steps of the digital edges stay as well.
  tagDETOUTLINEINFO fine = Record(100);
  ASSERT_EQ(0, _DetectContour(&page.info, &fine));
  EXPECT_GT(fine.lLeftCount, 5);
  ReleaseOutline(&fine);
}

TEST(OutlineContour, refusals_and_pages_without_a_light_area) {
  TestImage page(kW, kH, 1, 1);
  DrawDiamond(page);
  tagDETOUTLINEINFO r = Record();
  ASSERT_EQ(0, _DetectContour(&page.info, &r));
  EXPECT_EQ(-1, _DetectContour(&page.info, &r)) << "an outline is present";
  EXPECT_EQ(static_cast<int>(ZELIP_E_INVALID_ARG), IpGetLastError());
  ReleaseOutline(&r);
  EXPECT_EQ(-1, _DetectContour(&page.info, nullptr));
  TestImage dark(40, 30, 1, 1, 0, 0, 0xFF);
  tagDETOUTLINEINFO none = Record();
  EXPECT_EQ(-1, _DetectContour(&dark.info, &none));
  EXPECT_EQ(0, IpGetLastError()) << "no light row is no error code";
  EXPECT_EQ(0u, none.dwPresent);
  TestImage sixteen(40, 30, 16, 1);
  EXPECT_EQ(-1, _DetectContour(&sixteen.info, &none));
}
