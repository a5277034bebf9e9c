// The single-side edge engine on synthetic sheets: slant, corners, checks
// and roll-backs, bands against the whole page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/skewed_page.h"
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
  // Negative positions switch both sensors off, so the checks that depend on them do not roll back
  // a test page.
  o.check1 = {-1, -1};
  o.check2 = {-1, -1};
  // Ten millimetres in lines, cut down: 300 * 10000 / 25400 = 118. It serves as margin and as
  // tolerance, and is taken off the page length at both ends.
  const int64_t cm = page.info.lYResolution * 10000 / 25400;
  o.page_length = page.info.lHeight - 2 * cm;
  o.length_tolerance = cm;
  o.top_margin = cm;
  // The two thresholds swap with the end at which the shadow lies, so they must be set together
  // with shadow_top.
  o.threshold0 = shadow_top ? 50 : 10;
  o.threshold1 = shadow_top ? 10 : 50;
  o.corner_margin = corner_margin;
  // Negative values ask the engine to fill these in itself: at 300 dpi it takes a gap and a shadow
  // run of 17 and a darkness of 100.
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
  // This form of result does everything in one call: it sets the engine up from the view, reads
  // the page and answers. The option is a copy, so the caller can use its own again.
  EXPECT_EQ(0, engine.result(view, info, option));
  return info;
}

// Signed angle of a slant vector, degrees; positive: down to the right.
double SlantDegrees(const Zel::tagPOINT& s) {
  // A slant with x >= y points along the top edge, otherwise down the side. (100, 3) gives atan(3
  // / 100) = 1.7 degrees; (3, 100) gives the same angle with a minus sign.
  if (s.x >= s.y) return std::atan2(static_cast<double>(s.y), static_cast<double>(s.x)) * 180 / M_PI;
  return std::atan2(-static_cast<double>(s.x), static_cast<double>(s.y)) * 180 / M_PI;
}

struct Corners {
  Zel::tagPOINT tl, tr, bl, br;
};

// The record's corners by name (the names move one place for x < y).
Corners Named(const Info& info) {
  const Zel::tagPOINT* p = info.points;
  // For (100, 3) the top-left corner is points[3]; for (3, 100) it is points[0] and the others
  // follow one place on. A roll-back slant of (1, 0) takes the first order.
  if (info.slant.x > info.slant.y || info.slant.y == 0) return {p[3], p[2], p[0], p[1]};
  return {p[0], p[3], p[1], p[2]};
}

double Distance(const Zel::tagPOINT& p, const double* truth) {
  // Drawn corners are in pixel-edge coordinates; detected ones index pixels.
  return std::hypot(static_cast<double>(p.x) - (truth[0] - 0.5), static_cast<double>(p.y) - (truth[1] - 0.5));
}

// The corner margin moves each corner inward along the sheet's own axes:
// by the margin from the sides and the top, twice the margin from the bottom.
void ExpectInsideByMargin(const Corners& with, const Corners& without, double degrees, int64_t m) {
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  auto expect = [&](const Zel::tagPOINT& got, const Zel::tagPOINT& from, double du, double dv, const char* name) {
    // Turns the step (du, dv), given along the sheet's axes, into image axes. With m = 11, one
    // degree and a step of (1, 1), x grows by 11 * (0.9998 - 0.0175) = 10.8 and y by 11 * (0.0175
    // + 0.9998) = 11.2.
    const double x = from.x + m * (du * c - dv * s), y = from.y + m * (du * s + dv * c);
    // Both corner sets are whole pixels that were rounded separately, so they may differ from the
    // exact step by a little more than one.
    EXPECT_NEAR(x, got.x, 2.0) << name;
    EXPECT_NEAR(y, got.y, 2.0) << name;
  };
  // Without skew: half the margin from the sides, the margin from both ends.
  const double side = degrees == 0 ? 0.5 : 1, bottom = degrees == 0 ? 1 : 2;
  // The signs point inward: left corners go right, right corners go left, the top goes down and
  // the bottom goes up.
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
        SheetSpec wanted;
        wanted.dpi = dpi;
        wanted.degrees = degrees;
        wanted.shadow_top = shadow_top;
        // A smaller sheet at 600 dpi: 80 mm are still about 1890 pixels, and the image stays
        // moderate in size.
        if (dpi == 600) wanted.width_mm = 80, wanted.height_mm = 60;
        const DrawnSheet sheet = DrawSheet(wanted);
        // A corner margin of 0 leaves the detected corners unmoved, so they can be held against
        // the drawn ones.
        const Info info = Detect(*sheet.image, CoreOption(*sheet.image, shadow_top, 0));
        EXPECT_NEAR(degrees, SlantDegrees(info.slant), 0.1);
        const Corners c = Named(info);
        EXPECT_LE(Distance(c.tl, sheet.tl), CornerTolerance(dpi));
        EXPECT_LE(Distance(c.tr, sheet.tr), CornerTolerance(dpi));
        EXPECT_LE(Distance(c.bl, sheet.bl), CornerTolerance(dpi));
        EXPECT_LE(Distance(c.br, sheet.br), CornerTolerance(dpi));
        if (dpi == 300) {
          // The same sheet with a margin of -1, which the engine derives from the resolution: 300
          // * 10 / 254 = 11 pixels. Everything else is equal, so any difference between the two
          // corner sets comes from the margin.
          const Info margined = Detect(*sheet.image, CoreOption(*sheet.image, shadow_top));
          ExpectInsideByMargin(Named(margined), c, degrees, 300 * 10 / 254);
        }
      }
    }
  }
}

TEST(DetectSize3, lengths_follow_the_resolution) {
  struct Case {
    int64_t dpi, gap, shadow_run, ten_mm, corner_margin;
  };
  // All lengths are cut down, not rounded. At 200 dpi ten millimetres are 78.7 lines and give 78,
  // one millimetre is 7.87 and gives 7. The gap of 17 at 300 dpi is 1.5 mm, 17.7 lines before the
  // cut.
  const Case cases[] = {{200, 11, 11, 78, 7}, {300, 17, 17, 118, 11}, {600, 35, 35, 236, 23}};
  for (const Case& c : cases) {
    TestImage page(40, 20, 8, 1);
    page.info.lXResolution = page.info.lYResolution = c.dpi;
    CDetectSize3 engine;
    // Initialize does not look at whether the page is long enough: with 20 lines at 300 dpi the
    // page length is 20 - 2 * 118 = -216, and it still answers 0.
    ASSERT_EQ(0, engine.Initialize(View(page.info), CoreOption(page, false)));
    EXPECT_EQ(c.gap, engine.option().line_gap) << c.dpi;
    EXPECT_EQ(c.shadow_run, engine.option().longest_shadow) << c.dpi;
    EXPECT_EQ(100, engine.option().darkness) << c.dpi;
    EXPECT_EQ(c.ten_mm, engine.ten_mm()) << c.dpi;
    EXPECT_EQ(c.corner_margin, engine.corner_margin()) << c.dpi;
  }
}

TEST(DetectSize3, initialisation_refuses_what_it_cannot_read) {
  struct Case {
    const char* what;
    uint32_t option_size;
    int64_t xdpi, ydpi, bps, spp, width;
  };
  // Each row spoils one value and keeps the others acceptable, so the refusal can be put down to
  // that value.
  const Case cases[] = {
      {"option size", 135, 300, 300, 8, 1, 40}, {"zero x resolution", 136, 0, 300, 8, 1, 40},
      {"zero y resolution", 136, 300, 0, 8, 1, 40}, {"1-bit page", 136, 300, 300, 1, 1, 40},
      {"16-bit page", 136, 300, 300, 16, 1, 40},
  };
  for (const Case& c : cases) {
    TestImage page(c.width, 20, c.bps, c.spp);
    // The resolution has to be in place before CoreOption is called, which works out its margins
    // from it.
    page.info.lXResolution = c.xdpi;
    page.info.lYResolution = c.ydpi;
    Option option = CoreOption(page, false);
    option.size = c.option_size;
    CDetectSize3 engine;
    EXPECT_EQ(static_cast<int>(ZELIP_E_INVALID_ARG), engine.Initialize(View(page.info), option)) << c.what;
  }
}

// The page cut into bands at `cuts` (line numbers), fed in order.
Info DetectInBands(const TestImage& page, const Option& option, const std::vector<int64_t>& cuts) {
  CDetectSize3 engine;
  CImg::tagIMGSET view = View(page.info);
  // The engine is set up with the view of the whole page; the bands that follow must match its
  // width, depth and pixel order.
  EXPECT_EQ(0, engine.Initialize(view, option));
  int64_t from = 0;
  // One more round than there are cuts: the last band runs from the last cut to the end of the
  // page.
  for (size_t i = 0; i <= cuts.size(); ++i) {
    const int64_t to = i < cuts.size() ? cuts[i] : page.info.lHeight;
    CImg::tagIMGSET band = view;
    // Only the start and the height change, and the line step stays that of the page. The band
    // points into the page's own memory, so the page must outlive it.
    band.img = view.img + from * view.sync;
    band.height = to - from;
    // The first band is tested for before the last, so cuts must hold at least one line number.
    // With none, the page would go to first alone and last would not be called.
    if (i == 0) EXPECT_EQ(0, engine.first(band));
    else if (i == cuts.size()) EXPECT_EQ(0, engine.last(band));
    else EXPECT_EQ(0, engine.mid(band));
    // The bands meet without overlap. The engine compares lines that lie a gap apart, so it has to
    // keep the tail of one band for the start of the next.
    from = to;
  }
  Info info{};
  info.size = sizeof(Info);
  Option again = option;
  EXPECT_EQ(0, engine.result(info, again));
  return info;
}

void ExpectSameResult(const Info& a, const Info& b) {
  // Compares the whole record byte by byte. The field checks after it add no strictness but show
  // which value differs when it fails.
  EXPECT_EQ(0, std::memcmp(&a, &b, sizeof(Info)));
  EXPECT_EQ(a.slant.x, b.slant.x);
  EXPECT_EQ(a.slant.y, b.slant.y);
  EXPECT_EQ(a.points[0].x, b.points[0].x);
  EXPECT_EQ(a.points[2].y, b.points[2].y);
}

TEST(DetectSize3, bands_and_depths_give_the_whole_page_result) {
  struct Case {
    int64_t bits;
    uint32_t order;
    bool shadow_top;
  };
  const Case cases[] = {{8, 0, false}, {8, 0, true}, {24, 0, false}, {24, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, order " << c.order << ", shadow top " << c.shadow_top);
    SheetSpec wanted;
    wanted.degrees = 2.5;
    wanted.width_mm = 90;
    wanted.height_mm = 60;
    wanted.shadow_top = c.shadow_top;
    wanted.bits = c.bits;
    wanted.order = c.order;
    const DrawnSheet sheet = DrawSheet(wanted);
    const Option option = CoreOption(*sheet.image, c.shadow_top);
    const Info whole = Detect(*sheet.image, option);
    EXPECT_NEAR(2.5, SlantDegrees(whole.slant), 0.1);
    // The cut at h / 5 + 9 makes a band of nine lines. Comparing across it needs lines from the
    // band before the previous cut.
    const int64_t h = sheet.image->info.lHeight;
    // Five bands, one of them shorter than the line gap.
    ExpectSameResult(whole, DetectInBands(*sheet.image, option, {h / 5, h / 5 + 9, h / 2, 4 * h / 5}));
    if (c.bits == 24) {
      SheetSpec gray = wanted;
      gray.bits = 8;
      gray.order = 0;
      const DrawnSheet gray_sheet = DrawSheet(gray);
      // The colour sheet must give exactly the result of the same drawing in gray, whichever pixel
      // order it has, so converting a colour pixel may not shift its gray value enough to move an
      // edge.
      ExpectSameResult(whole, Detect(*gray_sheet.image, option));
    }
  }
}

TEST(DetectSize3, a_band_unlike_the_page_is_refused_and_not_read) {
  SheetSpec wanted;
  wanted.width_mm = 60;
  wanted.height_mm = 40;
  const DrawnSheet sheet = DrawSheet(wanted);
  TestImage colour(sheet.image->info.lWidth, 30, 8, 3);
  TestImage planes(sheet.image->info.lWidth, 30, 8, 3, 0, 1);
  // A single pixel less is enough for the refusal; the width must match exactly.
  TestImage narrow(sheet.image->info.lWidth - 1, 30, 8, 1);
  struct Case {
    const char* what;
    const TestImage* band;
  };
  const Case cases[] = {{"depth", &colour}, {"width", &narrow}};
  for (const Case& c : cases) {
    // A new engine for each row, so that compared_lines starts at zero and shows whether the
    // refused band was read.
    CDetectSize3 engine;
    ASSERT_EQ(0, engine.Initialize(View(sheet.image->info), CoreOption(*sheet.image, false)));
    EXPECT_EQ(static_cast<int>(ZELIP_E_INVALID_ARG), engine.first(View(c.band->info))) << c.what;
    EXPECT_EQ(0, engine.compared_lines()) << c.what;
  }
  // Colour pages: the pixel order must stay that of the first view.
  CDetectSize3 engine;
  ASSERT_EQ(0, engine.Initialize(View(colour.info), CoreOption(colour, false)));
  // The two images differ in the last constructor argument alone. This also shows that mid checks
  // its band just as first does.
  EXPECT_EQ(static_cast<int>(ZELIP_E_INVALID_ARG), engine.mid(View(planes.info)));
  EXPECT_EQ(0, engine.compared_lines());
}

TEST(DetectSize3, disagreeing_ends_drop_the_skew) {
  struct Case {
    double top_degrees, bottom_turn;
    bool skew_kept;
  };
  // In both rows the two ends disagree, but by different amounts: a bottom turn of -3 still keeps
  // the slant, while -7 gives it up. The limit lies somewhere between them.
  const Case cases[] = {{1.5, -3, true}, {3.5, -7, false}};
  for (const Case& c : cases) {
    SheetSpec wanted;
    wanted.degrees = c.top_degrees;
    wanted.bottom_turn = c.bottom_turn;
    const DrawnSheet sheet = DrawSheet(wanted);
    CDetectSize3 engine;
    CImg::tagIMGSET view = View(sheet.image->info);
    Option option = CoreOption(*sheet.image, false);
    Info info{};
    info.size = sizeof(Info);
    ASSERT_EQ(0, engine.result(view, info, option));
    // False in both rows, so this flag alone does not tell a caller whether the skew was kept.
    EXPECT_FALSE(engine.both_edges_agree()) << c.bottom_turn;
    if (c.skew_kept) {
      EXPECT_NEAR(c.top_degrees, SlantDegrees(info.slant), 0.1);
    } else {
      // (1, 0) is the slant of an upright page, the answer when the skew is dropped.
      EXPECT_EQ(1, info.slant.x);
      EXPECT_EQ(0, info.slant.y);
    }
  }
}

TEST(DetectSize3, agreeing_ends_are_noted) {
  SheetSpec wanted;
  wanted.degrees = -1;
  const DrawnSheet sheet = DrawSheet(wanted);
  CDetectSize3 engine;
  CImg::tagIMGSET view = View(sheet.image->info);
  Option option = CoreOption(*sheet.image, false);
  Info info{};
  info.size = sizeof(Info);
  ASSERT_EQ(0, engine.result(view, info, option));
  EXPECT_TRUE(engine.both_edges_agree());
  // A second result answers the same from what the bands left.
  Info again{};
  again.size = sizeof(Info);
  // This form takes no view and works from what the engine gathered before, so it needs an engine
  // that has already read its page. Asking again must not change that state.
  ASSERT_EQ(0, engine.result(again, option));
  ExpectSameResult(info, again);
}

TEST(DetectSize3, implausible_pages_roll_back) {
  SheetSpec wanted;
  wanted.degrees = 2;
  wanted.width_mm = 90;
  wanted.height_mm = 60;
  const DrawnSheet sheet = DrawSheet(wanted);
  const TestImage& page = *sheet.image;
  const int64_t width = page.info.lWidth;
  // With a line gap of 17 at 300 dpi, a page of H lines has H - 17 + 1 positions where a line and
  // its partner both fit: 984 for 1000 lines. A full roll-back puts the bottom there, not at the
  // image height.
  const int64_t count = page.info.lHeight - 17 + 1;
  struct Case {
    const char* what;
    bool shadow_top;
    void (*adjust)(Option&, int64_t height);
    bool full;  // full roll-back, else the slant only
  };
  // 900 mm at 300 dpi are 300 * 9000 / 254 = 10629 lines. The last two rows set the same sensors
  // on the last image line; with the shadow at the bottom only the slant is reset, with the shadow
  // at the top the whole box is.
  const Case cases[] = {
      {"page of 900 mm", false, [](Option& o, int64_t) { o.page_length = 300 * 9000 / 254; }, false},
      {"sheet much shorter than the image", false, [](Option& o, int64_t) { o.length_tolerance = 0; o.page_length = 0; o.top_margin = -300; }, true},
      {"sensors off the edge, shadow at the bottom", false,
       [](Option& o, int64_t h) { o.check1 = {100, h - 1}; o.check2 = {200, h - 1}; }, false},
      {"sensors off the edge, shadow at the top", true,
       [](Option& o, int64_t h) { o.check1 = {100, h - 1}; o.check2 = {200, h - 1}; }, true},
  };
  for (const Case& c : cases) {
    Option option = CoreOption(page, c.shadow_top);
    c.adjust(option, page.info.lHeight);
    const Info info = Detect(page, option);
    EXPECT_EQ(1, info.slant.x) << c.what;
    EXPECT_EQ(0, info.slant.y) << c.what;
    if (c.full) {
      EXPECT_EQ(std::max<int64_t>(option.top_margin, 0), info.top) << c.what;
      EXPECT_EQ(count, info.bottom) << c.what;
      EXPECT_EQ(width, info.right) << c.what;
    }
    // Either roll-back answers an upright rectangle.
    EXPECT_EQ(info.left, info.points[0].x) << c.what;
    // The upright corners run left, bottom, right, top in this check, the order in which points[3]
    // is top-left, as Named reads it for the slant (1, 0).
    EXPECT_EQ(info.bottom, info.points[1].y) << c.what;
    EXPECT_EQ(info.right, info.points[2].x) << c.what;
    EXPECT_EQ(info.top, info.points[3].y) << c.what;
  }
}

TEST(DetectSize3, a_page_shorter_than_the_line_gap_rolls_back_to_nothing) {
  TestImage page(300, 10, 8, 1, 0, 0, 240);
  Option option = CoreOption(page, false);
  // Set by hand, because CoreOption takes two margins off the height and ten lines at 300 dpi
  // would give 10 - 236 = -226.
  option.page_length = 5;
  const Info info = Detect(page, option);
  EXPECT_EQ(1, info.slant.x);
  EXPECT_EQ(0, info.slant.y);
  // With a gap of 17 the count of line positions would be 10 - 17 + 1 = -6; the bottom stays at 0
  // instead of going negative.
  EXPECT_EQ(0, info.bottom);
}

TEST(DetectSize3, unequal_resolutions_scale_back_to_the_page) {
  SheetSpec wanted;
  wanted.degrees = 1.5;
  wanted.width_mm = 90;
  wanted.height_mm = 60;
  const DrawnSheet sheet = DrawSheet(wanted);
  const TestImage& square = *sheet.image;
  // The same sheet at 600 x 300 dpi: every pixel twice along the line.
  TestImage wide(2 * square.info.lWidth, square.info.lHeight, 8, 1);
  wide.info.lXResolution = 600;
  wide.info.lYResolution = 300;
  for (int64_t y = 0; y < square.info.lHeight; ++y) {
    // Pixels 2k and 2k + 1 both copy square pixel k, so the drawing keeps its physical size at
    // twice the horizontal resolution.
    for (int64_t x = 0; x < wide.info.lWidth; ++x) wide.row(y)[x] = square.row(y)[x / 2];
  }
  const Info a = Detect(square, CoreOption(square, false, 0));
  const Info b = Detect(wide, CoreOption(wide, false, 0));
  // The slant is given in pixels of the page itself, so x doubles and y stays. The allowance of 2
  // covers one pixel lost to rounding before the doubling.
  EXPECT_NEAR(2 * a.slant.x, b.slant.x, 2);
  EXPECT_EQ(a.slant.y, b.slant.y);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(2 * a.points[i].x, b.points[i].x, 2) << i;
    EXPECT_NEAR(a.points[i].y, b.points[i].y, 1) << i;
  }
}

TEST(DetectSize3, the_shadow_end_decides_whether_a_skew_is_found) {
  struct Case {
    const char* what;
    double degrees;
    bool shadow;
    int64_t min_slant_x;  // (flat width, 0) for a straight sheet; (1, 0) when nothing is found
  };
  // A straight sheet answers the width of its flat edge as x, and 100 mm at 300 dpi are about 1181
  // pixels, hence the lower bound of 1000.
  const Case cases[] = {{"straight sheet: a flat edge", 0, true, 1000}, {"no shadow band", 2, false, 1}};
  for (const Case& c : cases) {
    SheetSpec wanted;
    wanted.degrees = c.degrees;
    wanted.width_mm = 100;
    wanted.height_mm = 60;
    // A shadow as bright as the paper leaves no dark band to follow, so the two degrees drawn are
    // not found and the slant is (1, 0).
    if (!c.shadow) wanted.shadow = wanted.paper;
    const DrawnSheet sheet = DrawSheet(wanted);
    const Info info = Detect(*sheet.image, CoreOption(*sheet.image, false));
    EXPECT_EQ(0, info.slant.y) << c.what;
    EXPECT_GE(info.slant.x, c.min_slant_x) << c.what;
    if (!c.shadow) {
      EXPECT_EQ(1, info.slant.x) << c.what;
    }
  }
}

TEST(DetectSize3, corners_are_named_by_the_physical_slant) {
  const Zel::tagPOINT points[4] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
  struct Case {
    Zel::tagPOINT slant;
    int64_t xres, yres;
    bool runs_down;  // P0 is the top-left corner
  };
  // The rule compares x * yres with y * xres and runs down when the first is smaller. For (10, 25)
  // at 600 x 300 that is 3000 against 15000, so it does. Products need no division, so a zero
  // resolution does no harm.
  const Case cases[] = {
      {{100, 3}, 300, 300, false}, {{3, 100}, 300, 300, true},
      {{30, 15}, 600, 300, false},  // 9000 is not below 9000
      {{10, 25}, 600, 300, true},   // 3000 < 15000
      {{10, 8}, 300, 600, false},   // 6000 is not below 2400
      {{1, 0}, 0, 300, false},      // a zero resolution divides nothing
  };
  for (const Case& c : cases) {
    Zel::tagPOINT named[4];
    AssignSheetCorners(points, c.slant, c.xres, c.yres, named);
    // The names come out in the order top-left, top-right, bottom-left, bottom-right. Each test
    // point has its own x, so x alone tells which point was taken.
    if (c.runs_down) {
      EXPECT_EQ(1, named[0].x);
      EXPECT_EQ(4, named[1].x);
      EXPECT_EQ(2, named[2].x);
      EXPECT_EQ(3, named[3].x);
    } else {
      EXPECT_EQ(4, named[0].x);
      EXPECT_EQ(3, named[1].x);
      EXPECT_EQ(1, named[2].x);
      EXPECT_EQ(2, named[3].x);
    }
  }
}

}  // namespace
