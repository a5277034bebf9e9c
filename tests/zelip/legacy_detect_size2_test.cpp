// The first-generation engine's plain result (CDetectSize2): the corners
// straight from the edge vectors, with none of the base engine's checks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/zelip/skewed_page.h"
#include "zelip/src/detect/legacy_detect_size.h"
#include "zelip/src/imgset/imgset.h"

namespace {

using Option = CDetectSize::tagOPTION;
using Info = CDetectSize::tagDETECTSIZEINFO;

Option DefaultOption() {
  Option o{};
  o.size = sizeof(Option);
  o.check1 = o.check2 = {-1, -1};
  o.threshold0 = o.threshold1 = -1;
  o.corner_margin = o.line_gap = -1;
  o.flags[2] |= 1;  // the first line is all backing
  return o;
}

CImg::tagIMGSET View(const tagZELIMAGEINFO& info) {
  CImg::tagIMGSET view;
  Convert_ZELIMAGEINFOtoIMGSET(&info, view);
  return view;
}

// (column, entry) of the first valid, last valid, smallest and largest entry.
struct Found {
  Zel::tagPOINT first{0, 0}, last{0, 0}, smallest{0, 0}, largest{0, 0};
  bool any = false;
};

Found Scan(const std::vector<int64_t>& edge) {
  Found f;
  for (size_t k = 0; k < edge.size(); ++k) {
    const int64_t v = edge[k];
    if (v < 0) continue;
    const Zel::tagPOINT p{static_cast<int64_t>(k), v};
    if (!f.any) f.first = f.smallest = f.largest = p;
    if (v < f.smallest.y) f.smallest = p;
    if (v > f.largest.y) f.largest = p;
    f.last = p;
    f.any = true;
  }
  return f;
}

}  // namespace

TEST(LegacyDetectSize2, corners_come_straight_from_the_edge_vectors_of_a_turned_sheet) {
  SheetSpec wanted;
  wanted.degrees = 3;
  DrawnSheet sheet = DrawSheet(wanted);
  TestImage& page = *sheet.image;
  CDetectSize2 engine;
  Option option = DefaultOption();
  Info info{};
  info.size = sizeof info;
  CImg::tagIMGSET view = View(page.info);
  // The whole-page form runs the derived result.
  ASSERT_EQ(0, engine.result(view, info, option));

  const Found darkening = Scan(engine.edge(CDetectSize::kDarkening));
  const Found trailing = Scan(engine.edge(CDetectSize::kTrailing));
  ASSERT_TRUE(darkening.any);
  ASSERT_TRUE(trailing.any);
  EXPECT_EQ(1, info.slant.x);
  EXPECT_EQ(0, info.slant.y);
  EXPECT_EQ(darkening.first.x, info.points[0].x);
  EXPECT_EQ(darkening.first.y, info.points[0].y);
  EXPECT_EQ(trailing.largest.x, info.points[1].x);
  EXPECT_EQ(trailing.largest.y, info.points[1].y);
  EXPECT_EQ(darkening.last.x, info.points[2].x);
  EXPECT_EQ(darkening.last.y, info.points[2].y);
  EXPECT_EQ(darkening.smallest.x, info.points[3].x);
  EXPECT_EQ(darkening.smallest.y, info.points[3].y);
  // The rectangle from those corners.
  EXPECT_EQ(std::max<int64_t>(0, info.points[0].x), info.left);
  EXPECT_EQ(std::max<int64_t>(0, info.points[3].y), info.top);
  EXPECT_EQ(std::min(page.info.lWidth, info.points[2].x), info.right);
  EXPECT_EQ(std::min(engine.compared_lines(), info.points[1].y), info.bottom);

  // Against the drawn sheet: the leading edge's ends are the sheet's left
  // and right extremes, its smallest entry the top corner's line (lines
  // count from the first compared line, a line gap behind the page).
  const double left = std::min(sheet.tl[0], sheet.bl[0]), right = std::max(sheet.tr[0], sheet.br[0]);
  EXPECT_NEAR(left, static_cast<double>(info.points[0].x), 4.0);
  EXPECT_NEAR(right, static_cast<double>(info.points[2].x), 4.0);
  EXPECT_NEAR(sheet.tl[0], static_cast<double>(info.points[3].x), 4.0) << "the top corner of a sheet turned down to the right";
  const double gap = static_cast<double>(engine.calc().gap());
  EXPECT_NEAR(sheet.tl[1] - gap, static_cast<double>(info.points[3].y), 4.0);
}

TEST(LegacyDetectSize2, no_checks_replace_an_implausible_result) {
  // The base engine rolls a page without any edge back to the margins; the
  // plain result reports what the vectors hold: nothing, so (0, 0) corners.
  TestImage flat(200, 120, 8, 1, 0, 0, 200);
  Option option = DefaultOption();
  option.left_margin = 7;
  option.top_margin = 5;
  Info base_info{}, plain_info{};
  base_info.size = plain_info.size = sizeof(Info);
  CDetectSize base;
  CDetectSize2 plain;
  CImg::tagIMGSET view = View(flat.info);
  ASSERT_EQ(0, base.result(view, base_info, option));
  ASSERT_EQ(0, plain.result(view, plain_info, option));
  EXPECT_EQ(7, base_info.left) << "the base engine's fallback";
  EXPECT_EQ(5, base_info.top);
  for (const Zel::tagPOINT& p : plain_info.points) {
    EXPECT_EQ(0, p.x);
    EXPECT_EQ(0, p.y);
  }
  EXPECT_EQ(0, plain_info.left);
  EXPECT_EQ(0, plain_info.top);
  EXPECT_EQ(1, plain_info.slant.x);
  EXPECT_EQ(0, plain_info.slant.y);
  CDetectSize2 fresh;
  EXPECT_EQ(static_cast<int>(ZELIP_E_INVALID_ARG), fresh.result(plain_info, option)) << "not initialised";
}
