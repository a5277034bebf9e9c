// The first-generation duplex edge engine on drawn sheets: both sides'
// edges from one shadow each, the line offset, swapped images, unequal
// resolutions and the roll-backs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/skewed_page.h"
#include "zelip/src/detect/legacy_detect_duplex.h"
#include "zelip/src/imgset/imgset.h"

namespace {

using Option = CDetectSizeWithDuplex::tagOPTION;
using Info = CDetectSizeWithDuplex::tagDETECTSIZEINFO;

// The status code is cast to int so that it compares directly with the int results of the engine
// calls.
constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);

// Minus one in a margin, length or threshold asks Initialize for its own value: at 300 dpi the
// corner margin becomes 11, the trim length 5 and the top edge threshold 40. Zero is a real
// setting, which the corner test uses to switch the margin off.
Option DefaultOption(int64_t line_offset = 0) {
  Option o{};
  o.size = sizeof(Option);
  o.corner_margin = o.trim_length = -1;
  o.top_edge_th = o.bottom_edge_th = o.top_bright_th = o.bottom_bright_th = -1;
  o.line_offset = line_offset;
  return o;
}

CImg::tagIMGSET View(const tagZELIMAGEINFO& info) {
  CImg::tagIMGSET view;
  Convert_ZELIMAGEINFOtoIMGSET(&info, view);
  return view;
}

// The two sides of one sheet: the front shows the shadow below the sheet,
// the back (mirrored left to right) above it, `offset` lines later.
struct DuplexSheet {
  // The drawn corners (tl, tr, bl, br) are kept for the front alone. A test that needs the back's
  // corners mirrors these.
  DrawnSheet front;
  std::unique_ptr<TestImage> back;
};

DuplexSheet DrawDuplex(double degrees, int64_t offset, bool back_shadow = true) {
  SheetSpec wanted;
  wanted.degrees = degrees;
  DuplexSheet out;
  out.front = DrawSheet(wanted);
  wanted.shadow_top = true;
  // A shadow of zero width leaves the back without a top edge to find, which one of the roll-back
  // cases needs.
  wanted.shadow_mm = back_shadow ? 0.6 : 0;
  DrawnSheet seen = DrawSheet(wanted);
  const TestImage& from = *seen.image;
  const int64_t w = from.info.lWidth, h = from.info.lHeight;
  out.back = std::make_unique<TestImage>(w, h, 8, 1, 0, 0, wanted.backing);
  for (int64_t y = 0; y + offset < h; ++y) {
    const int64_t to = y + offset;
    if (to < 0) continue;
    // Mirrors one line: column 0 takes the drawn column w - 1. One byte per column is enough
    // because the drawing is 8-bit gray.
    for (int64_t x = 0; x < w; ++x) out.back->row(to)[x] = from.row(y)[w - 1 - x];
  }
  return out;
}

// Both sides fed whole as the first band, then an empty last band and the result.
Info Detect(CDetectSizeWithDuplex& engine, const TestImage& front, const TestImage& back, bool front_side,
            Option option) {
  // A zeroed view stands for an empty band. The last band may be empty on both sides together, but
  // one empty side is refused.
  const CImg::tagIMGSET f = View(front.info), b = View(back.info), none{};
  EXPECT_EQ(0, engine.first(f, b));
  EXPECT_EQ(0, engine.last(none, none));
  // The side is chosen after the bands are in, so the same pair of images can be asked for either
  // side. The offset test runs this whole sequence twice on one engine, first for the back and
  // then for the front.
  option.front_side = front_side ? 1 : 0;
  Info info{};
  // The record must carry its size before the call. The checks here are not fatal, so after a
  // failure the caller still gets a record, possibly all zero, and its own comparisons fail as
  // well.
  info.size = sizeof(Info);
  EXPECT_EQ(0, engine.result(info, option));
  return info;
}

double Distance(const Zel::tagPOINT& p, double x, double y) {
  return std::hypot(static_cast<double>(p.x) - (x - 0.5), static_cast<double>(p.y) - (y - 0.5));
}

// The engine writes a slant without negative components and shows the direction by which one is
// larger. (299, 29) reads as about +5.5 degrees, down to the right, and (29, 299) as about -5.5.
double SlantDegrees(const Zel::tagPOINT& s) {
  if (s.x >= s.y) return std::atan2(static_cast<double>(s.y), static_cast<double>(s.x)) * 180 / M_PI;
  return std::atan2(-static_cast<double>(s.x), static_cast<double>(s.y)) * 180 / M_PI;
}

// The corners by name (P3 leads unless the slant runs down the page).
void Named(const Info& info, Zel::tagPOINT (&named)[4]) {
  // The points of a result change their order with the slant. After this call the indexes are
  // fixed: left top, right top, left bottom, right bottom.
  AssignSheetCorners(info.points, info.slant, 1, 1, named);
}

TEST(LegacyDuplex, lengths_at_300_dpi) {
  TestImage page(200, 40, 8, 1, 0, 0, 200);
  CDetectSizeWithDuplex engine;
  // Initialize alone settles these lengths, so no band has to be fed before they are read.
  ASSERT_EQ(0, engine.Initialize(View(page.info), View(page.info), DefaultOption(), false));
  // Filter steps of 2 lines, windows of 10: a delay of 21 lines.
  EXPECT_EQ(21, engine.delay());
  EXPECT_EQ(59, engine.end_margin());
  EXPECT_EQ(11, engine.corner_margin());
  EXPECT_EQ(5, engine.option().trim_length);
  EXPECT_EQ(40, engine.option().top_edge_th);
  EXPECT_EQ(100, engine.option().bottom_bright_th);
}

TEST(LegacyDuplex, initialisation_and_bands_it_refuses) {
  TestImage page(200, 40, 8, 1, 0, 0, 200);
  TestImage narrow(199, 40, 8, 1, 0, 0, 200);
  TestImage shorter(200, 39, 8, 1, 0, 0, 200);
  TestImage colour(200, 40, 8, 3, 0, 0, 200);
  // One zero resolution on one side is enough for a refusal, even when the front is in order.
  CImg::tagIMGSET no_resolution = View(page.info);
  no_resolution.ydpi = 0;
  Option small = DefaultOption();
  small.size = 159;
  struct InitCase {
    const char* name;
    CImg::tagIMGSET front, back;
    Option option;
  } inits[] = {
      {"option of another size", View(page.info), View(page.info), small},
      {"back without a resolution", View(page.info), no_resolution, DefaultOption()},
      {"back of another width", View(page.info), View(narrow.info), DefaultOption()},
      {"back of another depth", View(page.info), View(colour.info), DefaultOption()},
  };
  for (const auto& c : inits) {
    // Each case gets a new engine, so that no state from an earlier refusal can decide the
    // outcome.
    CDetectSizeWithDuplex engine;
    EXPECT_EQ(kInvalid, engine.Initialize(c.front, c.back, c.option, false)) << c.name;
    Info info{};
    EXPECT_EQ(kInvalid, engine.result(info, c.option)) << c.name;
  }
  CDetectSizeWithDuplex engine;
  ASSERT_EQ(0, engine.Initialize(View(page.info), View(page.info), DefaultOption(), false));
  const CImg::tagIMGSET none{};
  // The two halves of a band must have the same height: 40 lines against 39 are refused. In the
  // next check the halves agree with each other but not with the width of 200 given at
  // initialisation.
  EXPECT_EQ(kInvalid, engine.first(View(page.info), View(shorter.info)));
  EXPECT_EQ(kInvalid, engine.mid(View(narrow.info), View(narrow.info)));
  EXPECT_EQ(kInvalid, engine.last(View(page.info), none));
  EXPECT_EQ(0, engine.last(none, none));
  // The engine still accepts a middle band after the last one and after the three refusals above,
  // so none of them shuts it down.
  EXPECT_EQ(0, engine.mid(View(page.info), View(page.info)));
}

TEST(LegacyDuplex, both_sides_get_their_corners_from_one_shadow_each) {
  for (double degrees : {2.0, -3.0}) {
    DuplexSheet sheet = DrawDuplex(degrees, 0);
    const TestImage& front = *sheet.front.image;
    const double w = static_cast<double>(front.info.lWidth);
    for (bool front_side : {true, false}) {
      CDetectSizeWithDuplex engine;
      Option option = DefaultOption();
      // With the default margin the corners would not be the sheet's own, and the distances below
      // would measure the margin too.
      option.corner_margin = 0;
      ASSERT_EQ(0, engine.Initialize(View(front.info), View(sheet.back->info), option, false));
      const Info info = Detect(engine, front, *sheet.back, front_side, option);
      Zel::tagPOINT named[4];
      Named(info, named);
      const DrawnSheet& t = sheet.front;
      // The back sees the sheet mirrored: its left top is the front's right top.
      const double* truth[4] = {t.tl, t.tr, t.bl, t.br};
      const double* mirrored[4] = {t.tr, t.tl, t.br, t.bl};
      for (int i = 0; i < 4; ++i) {
        const double* p = front_side ? truth[i] : mirrored[i];
        const double x = front_side ? p[0] : w - p[0] + 1;
        EXPECT_LT(Distance(named[i], x, p[1]), 8.0) << degrees << (front_side ? " front " : " back ") << i;
      }
      // Mirroring turns the sheet the other way, so a front at +2 degrees must read as -2 on the
      // back.
      EXPECT_NEAR(front_side ? degrees : -degrees, SlantDegrees(info.slant), 0.2) << degrees;
    }
  }
}

TEST(LegacyDuplex, the_back_result_moves_up_by_the_line_offset) {
  DuplexSheet lagging = DrawDuplex(2, 20);
  DuplexSheet aligned = DrawDuplex(2, 0);
  CDetectSizeWithDuplex with_offset, without;
  ASSERT_EQ(0, with_offset.Initialize(View(lagging.front.image->info), View(lagging.back->info), DefaultOption(20),
                                      false));
  ASSERT_EQ(0, without.Initialize(View(aligned.front.image->info), View(aligned.back->info), DefaultOption(0),
                                  false));
  const Info moved = Detect(with_offset, *lagging.front.image, *lagging.back, false, DefaultOption(20));
  const Info plain = Detect(without, *aligned.front.image, *aligned.back, false, DefaultOption(0));
  // A rolled-back result has the slant (1, 0). Without this check two failed detections could
  // agree and the test would pass without comparing a real corner.
  ASSERT_NE(1, plain.slant.x);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(static_cast<double>(plain.points[i].x), static_cast<double>(moved.points[i].x), 1.0) << i;
    EXPECT_NEAR(static_cast<double>(plain.points[i].y), static_cast<double>(moved.points[i].y), 1.0) << i;
  }
  EXPECT_NEAR(static_cast<double>(plain.top), static_cast<double>(moved.top), 1.0);
  // The front result is not moved.
  const Info front = Detect(with_offset, *lagging.front.image, *lagging.back, true, DefaultOption(20));
  const Info front_plain = Detect(without, *aligned.front.image, *aligned.back, true, DefaultOption(0));
  EXPECT_NEAR(static_cast<double>(front_plain.points[0].y), static_cast<double>(front.points[0].y), 1.0);
}

TEST(LegacyDuplex, with_swapped_images_the_line_offset_keeps_its_sign) {
  DuplexSheet sheet = DrawDuplex(2, 20);
  const TestImage& front = *sheet.front.image;
  CDetectSizeWithDuplex plain, swapped;
  ASSERT_EQ(0, plain.Initialize(View(front.info), View(sheet.back->info), DefaultOption(20), false));
  // Swapped: image A is the one passed as the back.
  ASSERT_EQ(0, swapped.Initialize(View(sheet.back->info), View(front.info), DefaultOption(20), true));
  // Both requests read the same drawing. The plain engine knows it as the front image, the swapped
  // one as the back, hence the two values of front_side.
  const Info a_plain = Detect(plain, front, *sheet.back, true, DefaultOption(20));
  const Info a_swapped = Detect(swapped, *sheet.back, front, false, DefaultOption(20));
  // Side A in both; only the offset correction of the back-side request differs.
  ASSERT_NE(1, a_plain.slant.x);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a_plain.points[i].x, a_swapped.points[i].x) << i;
    EXPECT_EQ(a_plain.points[i].y - 20, a_swapped.points[i].y) << i;
  }
  EXPECT_EQ(a_plain.slant.x, a_swapped.slant.x);
  EXPECT_EQ(a_plain.slant.y, a_swapped.slant.y);
}

TEST(LegacyDuplex, double_x_resolution_comes_back_in_the_corners) {
  DuplexSheet sheet = DrawDuplex(2, 0);
  auto widen = [](const TestImage& from) {
    auto wide = std::make_unique<TestImage>(2 * from.info.lWidth, from.info.lHeight, 8, 1, 0, 0, 0);
    wide->info.lXResolution = 600;
    for (int64_t y = 0; y < from.info.lHeight; ++y) {
      // Columns 2k and 2k + 1 both repeat source column k, so the sheet keeps its physical width
      // at 600 dpi while the lines stay as they were.
      for (int64_t x = 0; x < wide->info.lWidth; ++x) wide->row(y)[x] = from.row(y)[x / 2];
    }
    return wide;
  };
  auto front = widen(*sheet.front.image);
  auto back = widen(*sheet.back);
  CDetectSizeWithDuplex narrow_engine, wide_engine;
  ASSERT_EQ(0, narrow_engine.Initialize(View(sheet.front.image->info), View(sheet.back->info), DefaultOption(),
                                        false));
  ASSERT_EQ(0, wide_engine.Initialize(View(front->info), View(back->info), DefaultOption(), false));
  const Info narrow = Detect(narrow_engine, *sheet.front.image, *sheet.back, true, DefaultOption());
  const Info wide = Detect(wide_engine, *front, *back, true, DefaultOption());
  ASSERT_NE(1, narrow.slant.x);
  // The slant's x component is in the page's own columns again: halved, it
  // gives the angle of the sheet.
  const Zel::tagPOINT halved{wide.slant.x / 2, wide.slant.y};
  EXPECT_NEAR(SlantDegrees(narrow.slant), SlantDegrees(halved), 0.1);
  EXPECT_NEAR(2.0, SlantDegrees(halved), 0.2);
  for (int i = 0; i < 4; ++i) {
    // Six columns of the wide page are three of the narrow one, the same tolerance as for the
    // lines below.
    EXPECT_NEAR(2.0 * static_cast<double>(narrow.points[i].x), static_cast<double>(wide.points[i].x), 6.0) << i;
    EXPECT_NEAR(static_cast<double>(narrow.points[i].y), static_cast<double>(wide.points[i].y), 3.0) << i;
  }
}

TEST(LegacyDuplex, undetectable_sheets_roll_back_to_the_margins) {
  struct Case {
    const char* name;
    bool back_shadow;
    // A page length of 0 leaves the length out of the decision; the other tests detect their
    // sheets with it.
    int64_t page_length;
  } cases[] = {
      {"no top edge although the bottom edge is whole", false, 0},
      {"page length beyond the lines fed", true, 5000},
  };
  for (const auto& c : cases) {
    // The first case removes the shadow from the back, yet the front is the side asked for. Its
    // result therefore depends on both images.
    DuplexSheet sheet = DrawDuplex(2, 0, c.back_shadow);
    const TestImage& front = *sheet.front.image;
    Option option = DefaultOption();
    option.page_length = c.page_length;
    option.top_margin = 4;
    option.left_margin = 6;
    option.right_margin = 8;
    CDetectSizeWithDuplex engine;
    ASSERT_EQ(0, engine.Initialize(View(front.info), View(sheet.back->info), option, false));
    const Info info = Detect(engine, front, *sheet.back, true, option);
    // The slant (1, 0) and a rectangle made of the margins mark a roll-back: left 6, top 4, right
    // the width less 8, bottom the full page height. For this slant points[0] is the left bottom
    // corner.
    EXPECT_EQ(1, info.slant.x) << c.name;
    EXPECT_EQ(0, info.slant.y) << c.name;
    EXPECT_EQ(6, info.left) << c.name;
    EXPECT_EQ(4, info.top) << c.name;
    EXPECT_EQ(front.info.lWidth - 8, info.right) << c.name;
    EXPECT_EQ(front.info.lHeight, info.bottom) << c.name;
    EXPECT_EQ(6, info.points[0].x) << c.name;
    EXPECT_EQ(front.info.lHeight, info.points[0].y) << c.name;
  }
}

TEST(LegacyDuplexTrim, a_flat_run_before_a_falling_step_goes_on_a_bottom_edge) {
  TestImage page(20, 4, 8, 1, 0, 0, 0);
  struct Case {
    const char* name;
    bool flat_continues;
    std::vector<int64_t> expected;
  } cases[] = {
      {"second generation: a flat step stops", false, {50, 50, 50, 40, 40, 40, 40, 40}},
      {"first generation: the flat run goes with the step", true, {-1, -1, -1, 40, 40, 40, 40, 40}},
  };
  for (const auto& c : cases) {
    CDetectSizeWithDuplex::CEdgeFlt_ShadowEdge filter(CDetectSizeWithDuplex::CEdgeFlt_ShadowEdge::Kind::kBottom);
    filter.init(View(page.info), 5);
    // The profile is set by hand after init, so trimming is tested without feeding lines. It falls
    // from 50 to 40 after the third column; an entry of -1 marks a column whose edge was removed.
    filter.edge = {50, 50, 50, 40, 40, 40, 40, 40};
    // Trimming changes the vector in place. If a flat step may continue, the three columns of 50
    // go together with the fall to 40; if not, the first flat step ends the trim and all eight
    // entries stay.
    filter.trim(false, c.flat_continues);
    EXPECT_EQ(c.expected, filter.edge) << c.name;
  }
}

}  // namespace
