// The single-side edge engine on synthetic sheets: slant, corners, checks
// and roll-backs, bands against the whole page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/zelip/skewed_page.h"
#include "zelip/src/detect/detect_size3.h"
#include "zelip/src/imgset/imgset.h"

namespace {

using Option = CDetectSize3::tagOPTION;
using Info = CDetectSize3::tagDETECTSIZEINFO;

// The option record as the detection variant fills it for a page of
// `height` lines: sensors off, page length and margins from the core.
Option CoreOption(const TestImage& page, bool shadow_top, int64_t corner_margin = -1) {
  Option o{};
  o.size = sizeof(Option);
  o.check1 = {-1, -1};
  o.check2 = {-1, -1};
  const int64_t cm = page.info.lYResolution * 10000 / 25400;
  o.page_length = page.info.lHeight - 2 * cm;
  o.length_tolerance = cm;
  o.top_margin = cm;
  o.threshold0 = shadow_top ? 50 : 10;
  o.threshold1 = shadow_top ? 10 : 50;
  o.corner_margin = corner_margin;
  o.line_gap = o.longest_shadow = o.darkness = -1;
  o.shadow_top = shadow_top ? 1 : 0;
  return o;
}

CImg::tagIMGSET View(const tagZELIMAGEINFO& info) {
  CImg::tagIMGSET view;
  Convert_ZELIMAGEINFOtoIMGSET(&info, view);
  return view;
}

Info Detect(const TestImage& page, Option option) {
  CDetectSize3 engine;
  CImg::tagIMGSET view = View(page.info);
  Info info{};
  info.size = sizeof(Info);
  EXPECT_EQ(0, engine.result(view, info, option));
  return info;
}

// Signed angle of a slant vector, degrees; positive: down to the right.
double SlantDegrees(const Zel::tagPOINT& s) {
  if (s.x >= s.y) return std::atan2(static_cast<double>(s.y), static_cast<double>(s.x)) * 180 / M_PI;
  return std::atan2(-static_cast<double>(s.x), static_cast<double>(s.y)) * 180 / M_PI;
}

struct Corners {
  Zel::tagPOINT tl, tr, bl, br;
};

// The record's corners by name (the names move one place for x < y).
Corners Named(const Info& info) {
  const Zel::tagPOINT* p = info.points;
  if (info.slant.x > info.slant.y || info.slant.y == 0) return {p[3], p[2], p[0], p[1]};
  return {p[0], p[3], p[1], p[2]};
}

[[maybe_unused]] double Distance(const Zel::tagPOINT& p, const double* truth) {
  // Drawn corners are in pixel-edge coordinates; detected ones index pixels.
  return std::hypot(static_cast<double>(p.x) - (truth[0] - 0.5), static_cast<double>(p.y) - (truth[1] - 0.5));
}

// The corner margin moves each corner inward along the sheet's own axes:
// by the margin from the sides and the top, twice the margin from the bottom.
void ExpectInsideByMargin(const Corners& with, const Corners& without, double degrees, int64_t m) {
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  auto expect = [&](const Zel::tagPOINT& got, const Zel::tagPOINT& from, double du, double dv, const char* name) {
    const double x = from.x + m * (du * c - dv * s), y = from.y + m * (du * s + dv * c);
    EXPECT_NEAR(x, got.x, 2.0) << name;
    EXPECT_NEAR(y, got.y, 2.0) << name;
  };
  // Without skew: half the margin from the sides, the margin from both ends.
  const double side = degrees == 0 ? 0.5 : 1, bottom = degrees == 0 ? 1 : 2;
  expect(with.tl, without.tl, side, 1, "top-left");
  expect(with.tr, without.tr, -side, 1, "top-right");
  expect(with.bl, without.bl, side, -bottom, "bottom-left");
  expect(with.br, without.br, -side, -bottom, "bottom-right");
}

// Corners within this distance of the drawn ones: the truncating projections
// and the half-open column range pull them up to about 4 pixels (5 at
// 600 dpi) up and left.
double CornerTolerance(int64_t dpi) { return dpi >= 600 ? 6.0 : 5.0; }

TEST(DetectSize3, finds_slant_and_corners_of_turned_sheets) {
  for (int64_t dpi : {200, 300, 600}) {
    for (double degrees : {0.0, 0.3, -0.3, 1.0, -1.0, 2.5, -2.5, 5.0, -5.0}) {
      for (bool shadow_top : {false, true}) {
        SCOPED_TRACE(testing::Message() << dpi << " dpi, " << degrees << " degrees, shadow "
                                        << (shadow_top ? "top" : "bottom"));
        SheetSpec spec;
        spec.dpi = dpi;
        spec.degrees = degrees;
        spec.shadow_top = shadow_top;
        if (dpi == 600) spec.width_mm = 80, spec.height_mm = 60;
        const DrawnSheet sheet = DrawSheet(spec);
        const Info info = Detect(*sheet.image, CoreOption(*sheet.image, shadow_top, 0));
        EXPECT_NEAR(degrees, SlantDegrees(info.slant), 0.1);
        const Corners c = Named(info);
        EXPECT_LE(Distance(c.tl, sheet.tl), CornerTolerance(dpi));
        EXPECT_LE(Distance(c.tr, sheet.tr), CornerTolerance(dpi));
        EXPECT_LE(Distance(c.bl, sheet.bl), CornerTolerance(dpi));
        EXPECT_LE(Distance(c.br, sheet.br), CornerTolerance(dpi));
        if (dpi == 300) {
          const Info margined = Detect(*sheet.image, CoreOption(*sheet.image, shadow_top));
          ExpectInsideByMargin(Named(margined), c, degrees, 300 * 10 / 254);
        }
      }
    }
  }
}

}  // namespace
