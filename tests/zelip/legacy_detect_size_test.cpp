// The first-generation single-side edge engine and the banded older exports
// DetectSlantAndSize and DetectSlantAndSize2: the line comparison's runs,
// bands, the slant of an edge, corners of turned sheets and the fallbacks,
// and the plain result of CDetectSize2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/skewed_page.h"
#include "zelip/src/detect/legacy_detect_size.h"
#include "zelip/src/imgset/imgset.h"
#include "border/zelip/zelip_exports.h"

namespace {

using Option = CDetectSize::tagOPTION;
using Info = CDetectSize::tagDETECTSIZEINFO;

// The engine reports bad arguments with this code, and the exports pass it on. The exports' own
// refusals, such as a wrong record size, an unknown operation or a missing engine, use the code
// below, so the tests can tell which layer refused.
constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);
constexpr int kNotAvailable = static_cast<int>(ZELIP_E_NOT_AVAILABLE);

// Minus one leaves the choice to the engine, and a check point of (-1, -1) counts as not given.
// The lowest bit of flags[2] stays clear, so a band whose first line is flat is skipped; tests
// that feed a drawn page unchanged must set it.
Option DefaultOption() {
  Option o{};
  o.size = sizeof(Option);
  o.check1 = o.check2 = {-1, -1};
  o.threshold0 = o.threshold1 = -1;
  o.corner_margin = o.line_gap = -1;
  return o;
}

CImg::tagIMGSET View(const tagZELIMAGEINFO& info) {
  CImg::tagIMGSET view;
  Convert_ZELIMAGEINFOtoIMGSET(&info, view);
  return view;
}

// Lines [from, from + count) of a page as a band.
CImg::tagIMGSET Band(const TestImage& page, int64_t from, int64_t count) {
  CImg::tagIMGSET view = View(page.info);
  view.img += from * view.sync;
  view.height = count;
  return view;
}

// A scanned first line is never flat: one pixel of noise.
void Roughen(TestImage& page) { page.row(0)[0] = static_cast<uint8_t>(page.row(0)[0] - 3); }

double Distance(const Zel::tagPOINT& p, const double* truth) {
  // Drawn coordinates are half a pixel larger than the engine's positions, so both components are
  // shifted before measuring.
  return std::hypot(static_cast<double>(p.x) - (truth[0] - 0.5), static_cast<double>(p.y) - (truth[1] - 0.5));
}

// One column whose lines hold the given values, fed to a line comparison.
struct ColumnRun {
  // The four vectors stand in the order of the engine's edge indexes, so kBrightening, kDarkening,
  // kLeading and kTrailing select them directly.
  std::vector<uint8_t> lines;
  std::vector<int64_t> vectors[4];

  void feed(CCalcEdge& calc) {
    // Minus one means that no edge was recorded. Every feed starts from there, so a -1 afterwards
    // shows that the comparison left the entry alone.
    for (auto& v : vectors) v.assign(1, -1);
    int64_t* data[4] = {vectors[0].data(), vectors[1].data(), vectors[2].data(), vectors[3].data()};
    // With a width of one pixel a single byte is a whole line, so each value can be passed by its
    // address.
    for (const uint8_t& value : lines) calc.search(&value, data);
  }
};

// 100 for 20 lines, 200 for 20, 100 for 20, then 200 for 30.
std::vector<uint8_t> TwoSteps() {
  std::vector<uint8_t> lines;
  for (int block = 0; block < 4; ++block) {
    lines.insert(lines.end(), block == 3 ? 30 : 20, block % 2 == 0 ? 100 : 200);
  }
  return lines;
}

// The last four fields are the entries expected in the column's four vectors, counted in compared
// lines, not page lines.
struct RunCase {
  const char* name;
  uint8_t threshold0, threshold1;
  int64_t brightening, darkening, leading, trailing;
};

TEST(LegacyCalcEdge, thresholds_choose_the_first_or_the_last_completed_runs) {
  // At 300 dpi lines 10 apart are compared and a run completes on its third
  // difference (R = 2): the brightening between lines 10 and 20 completes
  // when count = 12 and is recorded as 12 - R.
  const RunCase cases[] = {
      {"default thresholds keep the first runs", 10, 50, 10, 30, 10, 59},
      {"inverted thresholds keep the last runs", 60, 20, 56, 36, 10, 59},
  };
  for (const auto& c : cases) {
    // The view supplies the geometry and has no pixels; the lines reach the comparison through
    // feed.
    CImg::tagIMGSET view{};
    view.width = 1;
    view.bpp = 8;
    view.xdpi = view.ydpi = 300;
    CCalcEdge calc;
    ASSERT_EQ(0, calc.initialize(view, c.threshold0, c.threshold1, 11)) << c.name;
    EXPECT_EQ(2, calc.run_length()) << c.name;
    // The order of the two thresholds picks the mode, and the smaller one serves as the run
    // threshold: 10 for the pair 10 and 50, 20 for the pair 60 and 20.
    EXPECT_EQ(std::min(c.threshold0, c.threshold1), calc.run_threshold()) << c.name;
    ColumnRun run{TwoSteps(), {}};
    run.feed(calc);
    // The first ten lines have no partner, so 90 lines give 80 comparisons.
    EXPECT_EQ(80, calc.count()) << c.name;
    // In the inverted case the second brightening differs at counts 50 to 59. Runs of three fill
    // 50-52, 53-55 and 56-58, and 59 is left over, hence 56. In the same way the darkening at 30
    // to 39 ends with the run that starts at 36.
    EXPECT_EQ(c.brightening, run.vectors[CDetectSize::kBrightening][0]) << c.name;
    EXPECT_EQ(c.darkening, run.vectors[CDetectSize::kDarkening][0]) << c.name;
    EXPECT_EQ(c.leading, run.vectors[CDetectSize::kLeading][0]) << c.name;
    EXPECT_EQ(c.trailing, run.vectors[CDetectSize::kTrailing][0]) << c.name;
  }
}

TEST(LegacyCalcEdge, a_saturated_newer_pixel_is_never_the_trailing_edge) {
  CImg::tagIMGSET view{};
  view.width = 1;
  view.bpp = 8;
  view.xdpi = view.ydpi = 300;
  CCalcEdge calc;
  ASSERT_EQ(0, calc.initialize(view, 10, 50, 11));
  ColumnRun run{std::vector<uint8_t>(20, 100), {}};
  run.lines.insert(run.lines.end(), 20, 255);
  run.feed(calc);
  EXPECT_EQ(10, run.vectors[CDetectSize::kLeading][0]);
  EXPECT_EQ(-1, run.vectors[CDetectSize::kTrailing][0]);
}

TEST(LegacyDetectSize, lengths_at_300_dpi) {
  TestImage page(64, 40, 8, 1, 0, 0, 200);
  CDetectSize engine;
  ASSERT_EQ(0, engine.Initialize(View(page.info), DefaultOption()));
  EXPECT_EQ(11, engine.calc().gap());
  EXPECT_EQ(2, engine.calc().run_length());
  // Ten millimetres at 300 dpi are 118.1 lines, cut to 118. One millimetre is 11.8 lines, cut to
  // 11 for the corner margin.
  EXPECT_EQ(118, engine.ten_mm());
  EXPECT_EQ(11, engine.corner_margin());
}

TEST(LegacyDetectSize, initialisation_refuses_bad_options_and_views) {
  TestImage page(64, 40, 8, 1, 0, 0, 200);
  TestImage binary(64, 40, 1, 1);
  struct Case {
    const char* name;
    const tagZELIMAGEINFO* image;
    uint32_t size;
    int64_t xdpi, ydpi, width;
    // A width of 0 is reported as out of memory and not as an invalid argument, so a caller that
    // looks at the code must expect both.
    int expected;
  } cases[] = {
      {"option of another size", &page.info, 119, 300, 300, 64, kInvalid},
      {"zero x resolution", &page.info, 120, 0, 300, 64, kInvalid},
      {"zero y resolution", &page.info, 120, 300, 0, 64, kInvalid},
      {"1-bit page", &binary.info, 120, 300, 300, 64, kInvalid},
      {"width 0", &page.info, 120, 300, 300, 0, static_cast<int>(ZELIP_E_OUT_OF_MEMORY)},
      {"gray page", &page.info, 120, 300, 300, 64, 0},
  };
  for (const auto& c : cases) {
    // The view is converted from a good image and then overwritten, so a resolution or width can
    // be wrong without building a broken page.
    CImg::tagIMGSET view = View(*c.image);
    view.xdpi = c.xdpi;
    view.ydpi = c.ydpi;
    view.width = c.width;
    Option option = DefaultOption();
    option.size = c.size;
    CDetectSize engine;
    EXPECT_EQ(c.expected, engine.Initialize(view, option)) << c.name;
  }
}

TEST(LegacyDetectSize, bands_of_another_geometry_are_refused) {
  TestImage page(64, 40, 8, 1, 0, 0, 200);
  TestImage narrow(63, 40, 8, 1, 0, 0, 200);
  TestImage colour(64, 40, 8, 3, 0, 0, 200);
  CDetectSize engine;
  ASSERT_EQ(0, engine.Initialize(View(page.info), DefaultOption()));
  EXPECT_EQ(kInvalid, engine.first(View(narrow.info)));
  EXPECT_EQ(kInvalid, engine.mid(View(colour.info)));
  CImg::tagIMGSET short_lines = View(page.info);
  // 64 one-byte pixels need at least 64 bytes per line; 32 would make neighbouring lines overlap.
  short_lines.sync = 32;
  EXPECT_EQ(kInvalid, engine.mid(short_lines));
  // A refused band leaves the engine usable: a fitting band is accepted right after three
  // refusals.
  EXPECT_EQ(0, engine.mid(View(page.info)));
  CDetectSize uninitialised;
  EXPECT_EQ(kInvalid, uninitialised.first(View(page.info)));
  Info info{};
  info.size = sizeof(Info);
  Option option = DefaultOption();
  EXPECT_EQ(kInvalid, uninitialised.result(info, option));
}

TEST(LegacyDetectSize, bands_continue_the_comparison_across_their_borders) {
  SheetSpec wanted;
  wanted.degrees = 2;
  DrawnSheet sheet = DrawSheet(wanted);
  Roughen(*sheet.image);
  TestImage& page = *sheet.image;
  CDetectSize whole, banded;
  ASSERT_EQ(0, whole.Initialize(View(page.info), DefaultOption()));
  ASSERT_EQ(0, banded.Initialize(View(page.info), DefaultOption()));
  // The whole page is searched before the loop below adds its specks to the same pixels. The two
  // engines therefore see pages that differ by one gray level in a few places, too little for the
  // default threshold of 10 to notice.
  ASSERT_EQ(0, whole.first(View(page.info)));
  // Three lines with a gap of 11 compare nothing yet.
  ASSERT_EQ(0, banded.first(Band(page, 0, 3)));
  EXPECT_EQ(0, banded.compared_lines());
  int64_t y = 3;
  // Seven lines are fewer than the gap of 11, so each comparison has to reach back into an earlier
  // band. The loop stops before an incomplete band and leaves the rest for last.
  for (; y + 7 <= page.info.lHeight; y += 7) {
    // Bands that start with a flat line are skipped by default: give each
    // band its own speck of noise in the first line.
    page.pixels[static_cast<size_t>(y * page.info.lSync)] ^= 1;
    ASSERT_EQ(0, banded.mid(Band(page, y, 7)));
  }
  // The closing band needs at least one line. If a changed sheet height makes the remainder zero,
  // this stops the test before an empty band is fed.
  ASSERT_LT(y, page.info.lHeight);
  page.pixels[static_cast<size_t>(y * page.info.lSync)] ^= 1;
  ASSERT_EQ(0, banded.last(Band(page, y, page.info.lHeight - y)));
  EXPECT_EQ(whole.compared_lines(), banded.compared_lines());
  // The count is the page height less 10, however the page is cut: the ten lines without a partner
  // are lost once, not once per band.
  EXPECT_EQ(page.info.lHeight - 10, banded.compared_lines());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(whole.edge(i), banded.edge(i)) << "vector " << i;
}

TEST(LegacyDetectSize, a_band_with_a_flat_first_line_is_skipped_unless_asked_for) {
  SheetSpec wanted;
  DrawnSheet sheet = DrawSheet(wanted);  // the first line is all backing
  for (bool search_uniform : {false, true}) {
    Option option = DefaultOption();
    if (search_uniform) option.flags[2] |= 1;
    CDetectSize engine;
    ASSERT_EQ(0, engine.Initialize(View(sheet.image->info), option));
    ASSERT_EQ(0, engine.first(View(sheet.image->info)));
    // The skip covers the whole band, not just its flat line. The page is fed here as one band, so
    // without the flag nothing is compared at all, and first still returns 0.
    EXPECT_EQ(search_uniform ? sheet.image->info.lHeight - 10 : 0, engine.compared_lines());
  }
}

// The profile holds one edge line per column, and shortest is the least length a step of its
// outline needs to count. A slant of (1, 0) means no skew, while (0, 0) means that the outline
// could not be used.
struct SlantCase {
  const char* name;
  std::vector<int64_t> profile;
  int64_t shortest;
  Zel::tagPOINT slant;
};

// The lambdas passed in capture nothing and so convert to a plain function pointer. They spell out
// their return type because it has to match the pointer's exactly.
std::vector<int64_t> Profile(int64_t n, int64_t (*line)(int64_t)) {
  std::vector<int64_t> v(static_cast<size_t>(n));
  for (int64_t k = 0; k < n; ++k) v[static_cast<size_t>(k)] = line(k);
  return v;
}

// In the rising case the edge goes from 100 to 100 - 299 / 10 = 71, that is 29 lines over 299
// columns. The expected (29, 299) has the smaller part in x, which marks the upward direction; the
// falling case swaps the two parts. The rounded profile has 101 columns, so no step along it
// reaches 118.
TEST(LegacyEdgeSlant, flanks_steps_and_the_unusable_outlines) {
  const SlantCase cases[] = {
      {"flat edge: no skew", Profile(300, [](int64_t) -> int64_t { return 40; }), 10, {1, 0}},
      // Falling to the right: the apex is the right end, the left flank is all.
      {"edge rising to the right", Profile(300, [](int64_t k) -> int64_t { return 100 - k / 10; }), 10, {29, 299}},
      {"edge falling to the right", Profile(300, [](int64_t k) -> int64_t { return 40 + k / 10; }), 10, {299, 29}},
      // A rounded edge has only short steps between its outline points.
      {"no step long enough", Profile(101, [](int64_t k) -> int64_t { return (k - 50) * (k - 50) / 10; }), 118,
       {0, 0}},
      {"a single column", {7}, 1, {1, 0}},
  };
  for (const auto& c : cases) {
    // The column range includes both ends, hence the size less one. For the single column first
    // and last are both 0.
    const Zel::tagPOINT s =
        LegacyEdgeSlant(c.profile.data(), 0, static_cast<int64_t>(c.profile.size()) - 1, c.shortest);
    EXPECT_EQ(c.slant.x, s.x) << c.name;
    EXPECT_EQ(c.slant.y, s.y) << c.name;
  }
}

TEST(LegacyNormalizeEdge, the_higher_resolution_axis_comes_down) {
  std::vector<int64_t> wide{10, 11, 12, 13, 14, -1};
  NormalizeEdgeToLowerResolution(wide, 600, 300);
  // At twice the horizontal resolution every second column is kept: columns 0, 2 and 4 remain, and
  // the vector shrinks from six entries to three.
  EXPECT_EQ((std::vector<int64_t>{10, 12, 14}), wide);
  std::vector<int64_t> tall{10, -1, 31};
  NormalizeEdgeToLowerResolution(tall, 300, 600);
  EXPECT_EQ((std::vector<int64_t>{5, -1, 15}), tall);
  std::vector<int64_t> same{1, 2};
  NormalizeEdgeToLowerResolution(same, 300, 300);
  EXPECT_EQ((std::vector<int64_t>{1, 2}), same);
}

// The banded export over a drawn sheet: create, bands, result, release.
template <typename Record>
int RunBanded(int (*detect)(tagZELIMAGEINFO*, Record*), TestImage& page, Record& rec, int64_t band) {
  // CREATE stores the engine in rec.pHandle, so the same record has to go through every following
  // call. Just the operation and the band change between them.
  rec.dwOperation = ZELIP_SLANTSIZE_OP_CREATE;
  int code = detect(&page.info, &rec);
  if (code != 0) return code;
  for (int64_t y = 0; y < page.info.lHeight; y += band) {
    tagZELIMAGEINFO part = page.info;
    part.lpImage += y * part.lSync;
    part.lHeight = std::min(band, page.info.lHeight - y);
    // This alters the caller's page for good, by one gray level in column 0 of each band's first
    // line. The specks also make a blank page be compared instead of skipped.
    page.pixels[static_cast<size_t>(y * part.lSync)] ^= 1;  // no band starts flat
    // The test for the first band comes before the one for the last, so a page that fits into one
    // band is sent as FIRST with no LAST after it. The result must work in that case too.
    rec.dwOperation = y == 0 ? ZELIP_SLANTSIZE_OP_FIRST
                             : (y + band >= page.info.lHeight ? ZELIP_SLANTSIZE_OP_LAST : ZELIP_SLANTSIZE_OP_MID);
    code = detect(&part, &rec);
    if (code != 0) return code;
  }
  rec.dwOperation = ZELIP_SLANTSIZE_OP_RESULT;
  // The code of the result is kept while the engine is released, so the caller learns of a failed
  // detection and the handle is cleared either way.
  code = detect(&page.info, &rec);
  rec.dwOperation = ZELIP_SLANTSIZE_OP_RELEASE;
  EXPECT_EQ(0, detect(&page.info, &rec));
  EXPECT_EQ(nullptr, rec.pHandle);
  return code;
}

// The check points need explicit values: a record that is merely zeroed would name the point (0,
// 0).
SLANTSIZEINFO NewRecord() {
  SLANTSIZEINFO rec{};
  rec.cbSize = sizeof(rec);
  rec.ptCheck1 = rec.ptCheck2 = {-1, -1};
  return rec;
}

// Signed angle of a slant vector, degrees; positive: down to the right.
double SlantDegrees(const Zel::tagPOINT& s) {
  // For a sheet turned up to the right the larger part is in y, so (29, 299) gives about -5.5
  // degrees while (299, 29) gives about +5.5.
  if (s.x >= s.y) return std::atan2(static_cast<double>(s.y), static_cast<double>(s.x)) * 180 / M_PI;
  return std::atan2(-static_cast<double>(s.x), static_cast<double>(s.y)) * 180 / M_PI;
}

TEST(DetectSlantAndSize, turned_sheets_give_their_corners_in_bands) {
  // The trailing edge is the end of the shadow below the sheet: a few lines
  // low. The corner margin of the smaller record (1 mm) moves the corners
  // inward by up to 1 mm sideways and 2 mm from the bottom.
  struct Case {
    double degrees;
    bool larger_record;  // DetectSlantAndSize2 with corner margin 0
    // 30 pixels leave room for the margin: 1 mm sideways and 2 mm from the bottom are about 12 and
    // 24 pixels at 300 dpi, together about 26.
    double tolerance;
  } cases[] = {{0, true, 8}, {2, true, 8}, {-3, true, 8}, {5, true, 8}, {2, false, 30}, {-3, false, 30}};
  for (const auto& c : cases) {
    SheetSpec wanted;
    wanted.degrees = c.degrees;
    DrawnSheet sheet = DrawSheet(wanted);
    Zel::tagPOINT slant{}, corners[4]{};
    if (c.larger_record) {
      tagSLANTSIZEINFO2 rec{};
      rec.cbSize = sizeof(rec);
      rec.ptCheck1 = rec.ptCheck2 = {-1, -1};
      // In the larger record these fields reach the engine as they are, so each must be -1 to get
      // its default. The corner margin is set to a real 0, which allows the tight tolerance.
      rec.lThreshold0 = rec.lThreshold1 = rec.lLineGap = -1;
      rec.lCornerMargin = 0;
      ASSERT_EQ(0, RunBanded(DetectSlantAndSize2, *sheet.image, rec, 64)) << c.degrees;
      slant = rec.ptSlant;
      std::memcpy(corners, rec.ptCorner, sizeof(corners));
    } else {
      SLANTSIZEINFO rec = NewRecord();
      ASSERT_EQ(0, RunBanded(DetectSlantAndSize, *sheet.image, rec, 64)) << c.degrees;
      slant = rec.ptSlant;
      std::memcpy(corners, rec.ptCorner, sizeof(corners));
    }
    // Named corners: left top, right top, left bottom, right bottom.
    const double* truth[4] = {sheet.tl, sheet.tr, sheet.bl, sheet.br};
    for (int i = 0; i < 4; ++i) {
      EXPECT_LT(Distance(corners[i], truth[i]), c.tolerance) << c.degrees << " corner " << i;
    }
    // An upright sheet must give exactly (1, 0), since this value also decides the order of the
    // corners. Turned sheets are held to 0.2 degrees.
    if (c.degrees == 0) {
      EXPECT_EQ(1, slant.x);
      EXPECT_EQ(0, slant.y);
    } else {
      EXPECT_NEAR(c.degrees, SlantDegrees(slant), 0.2);
    }
  }
}

TEST(DetectSlantAndSize, an_unskewed_sheet_lists_its_corners_leading_edge_first) {
  SheetSpec wanted;
  DrawnSheet sheet = DrawSheet(wanted);
  SLANTSIZEINFO rec = NewRecord();
  ASSERT_EQ(0, RunBanded(DetectSlantAndSize, *sheet.image, rec, 1000));
  // The corner order checked below belongs to the slant (1, 0), so the test stops here if anything
  // else was found.
  ASSERT_EQ(1, rec.ptSlant.x);
  ASSERT_EQ(0, rec.ptSlant.y);
  const Zel::tagPOINT* c = rec.ptCorner;
  // P3, P2, P0, P1: left leading, right leading, left trailing, right trailing.
  EXPECT_EQ(c[0].y, c[1].y);
  EXPECT_EQ(c[2].y, c[3].y);
  EXPECT_LT(c[0].y, c[2].y);
  EXPECT_LT(c[0].x, c[1].x);
  EXPECT_EQ(c[0].x, c[2].x);
  EXPECT_EQ(rec.lLeft, c[2].x);
  EXPECT_EQ(rec.lTop, c[0].y);
  EXPECT_EQ(rec.lRight, c[1].x);
}

TEST(DetectSlantAndSize, undetectable_pages_fall_back_to_the_margins) {
  struct Case {
    const char* name;
    bool sheet;
    int64_t page_length;  // lines
    Zel::tagPOINT check1, check2;
  } cases[] = {
      {"blank page", false, 0, {-1, -1}, {-1, -1}},
      {"page shorter than its expected length", true, 5000, {-1, -1}, {-1, -1}},
      {"both check points far from the leading edge", true, 0, {500, 900}, {1500, 900}},
  };
  for (const auto& c : cases) {
    SheetSpec wanted;
    wanted.degrees = 2;
    DrawnSheet sheet = DrawSheet(wanted);
    TestImage& page = *sheet.image;
    // One gray value everywhere leaves no edge to find apart from the specks RunBanded adds, and
    // those are a single level deep.
    if (!c.sheet) std::fill(page.pixels.begin(), page.pixels.end(), 245);
    SLANTSIZEINFO rec = NewRecord();
    rec.lPageLength = c.page_length;
    rec.ptCheck1 = c.check1;
    rec.ptCheck2 = c.check2;
    rec.lTopMargin = 5;
    rec.lLeftMargin = 7;
    rec.lRightMargin = 9;
    ASSERT_EQ(0, RunBanded(DetectSlantAndSize, page, rec, 128)) << c.name;
    // The fallback's bottom is the number of compared lines, which is ten less than the page
    // height at 300 dpi.
    const int64_t count = page.info.lHeight - 10;
    EXPECT_EQ(1, rec.ptSlant.x) << c.name;
    EXPECT_EQ(0, rec.ptSlant.y) << c.name;
    EXPECT_EQ(7, rec.lLeft) << c.name;
    EXPECT_EQ(5, rec.lTop) << c.name;
    EXPECT_EQ(page.info.lWidth - 9, rec.lRight) << c.name;
    EXPECT_EQ(count, rec.lBottom) << c.name;
    // Unskewed order: left top, right top, left bottom, right bottom.
    EXPECT_EQ(7, rec.ptCorner[0].x) << c.name;
    EXPECT_EQ(5, rec.ptCorner[0].y) << c.name;
    EXPECT_EQ(count, rec.ptCorner[3].y) << c.name;
    EXPECT_EQ(page.info.lWidth - 9, rec.ptCorner[3].x) << c.name;
  }
}

TEST(DetectSlantAndSize, a_check_point_on_the_leading_edge_keeps_the_result) {
  SheetSpec wanted;
  wanted.degrees = 2;
  DrawnSheet sheet = DrawSheet(wanted);
  SLANTSIZEINFO rec = NewRecord();
  const int64_t x = 1000;
  // Finds the line of the sheet's top edge at column 1000 by interpolating between its two top
  // corners, so the check point stays on the edge if the drawing changes.
  const double y = sheet.tl[1] + (x - sheet.tl[0]) * (sheet.tr[1] - sheet.tl[1]) / (sheet.tr[0] - sheet.tl[0]);
  rec.ptCheck1 = {x, static_cast<int64_t>(y)};
  rec.ptCheck2 = {500, 900};
  ASSERT_EQ(0, RunBanded(DetectSlantAndSize, *sheet.image, rec, 64));
  EXPECT_NEAR(2.0, SlantDegrees(rec.ptSlant), 0.2);
}

TEST(DetectSlantAndSize, a_page_longer_than_900_mm_is_never_skewed) {
  SheetSpec wanted;
  wanted.degrees = 2;
  DrawnSheet sheet = DrawSheet(wanted);
  SLANTSIZEINFO rec = NewRecord();
  // 900 mm in lines at 300 dpi, with the 25.4 mm of an inch scaled by ten to stay in whole
  // numbers: 2700000 / 254 = 10629.
  rec.lPageLength = 300 * 9000 / 254;
  // The length check rolls the result back too: only the slant is asked for here.
  CDetectSize engine;
  Option option = DefaultOption();
  option.page_length = rec.lPageLength;
  // The page goes in unchanged as a single band with a flat first line. Without this bit nothing
  // would be compared, and the slant would say nothing about the page length.
  option.flags[2] |= 1;
  Info info{};
  info.size = sizeof(Info);
  CImg::tagIMGSET view = View(sheet.image->info);
  // This form takes the page itself, so no Initialize and no band calls come before it.
  ASSERT_EQ(0, engine.result(view, info, option));
  EXPECT_EQ(1, info.slant.x);
  EXPECT_EQ(0, info.slant.y);
}

TEST(DetectSlantAndSize, the_result_can_be_asked_for_twice) {
  SheetSpec wanted;
  wanted.degrees = 2;
  DrawnSheet sheet = DrawSheet(wanted);
  // The whole page is sent as one FIRST band, which would be skipped if its first line stayed
  // flat.
  Roughen(*sheet.image);
  SLANTSIZEINFO rec = NewRecord();
  rec.dwOperation = ZELIP_SLANTSIZE_OP_CREATE;
  ASSERT_EQ(0, DetectSlantAndSize(&sheet.image->info, &rec));
  rec.dwOperation = ZELIP_SLANTSIZE_OP_FIRST;
  ASSERT_EQ(0, DetectSlantAndSize(&sheet.image->info, &rec));
  rec.dwOperation = ZELIP_SLANTSIZE_OP_RESULT;
  ASSERT_EQ(0, DetectSlantAndSize(&sheet.image->info, &rec));
  // The copy is taken after the first result, so it already holds the RESULT operation and the
  // same handle. A second call must leave every byte as it was, which shows that asking does not
  // use up the engine's state.
  SLANTSIZEINFO again = rec;
  ASSERT_EQ(0, DetectSlantAndSize(&sheet.image->info, &again));
  EXPECT_EQ(0, std::memcmp(&rec, &again, sizeof(rec)));
  rec.dwOperation = ZELIP_SLANTSIZE_OP_RELEASE;
  // Release needs no image. It goes through one of the two records only, because both hold the
  // same engine.
  EXPECT_EQ(0, DetectSlantAndSize(nullptr, &rec));
}

TEST(DetectSlantAndSize, records_and_operations_it_refuses) {
  TestImage page(64, 40, 8, 1, 0, 0, 200);
  struct Case {
    const char* name;
    uint32_t size;
    uint32_t operation;
    bool second_generation_record;
    // Releasing a record without an engine succeeds, so cleanup code may call it without checking.
    // Every other operation in the table is refused.
    int expected;
  } cases[] = {
      {"216-byte record to the 280-byte export", 216, 0, true, kNotAvailable},
      {"280-byte record to the 216-byte export", 280, 0, false, kNotAvailable},
      {"operation 6", 216, 6, false, kNotAvailable},
      {"operation 6 of the 280-byte export", 280, 6, true, kNotAvailable},
      {"result without an engine", 216, ZELIP_SLANTSIZE_OP_RESULT, false, kNotAvailable},
      {"first band without an engine", 280, ZELIP_SLANTSIZE_OP_FIRST, true, kNotAvailable},
      {"middle band without an engine", 216, ZELIP_SLANTSIZE_OP_MID, false, kNotAvailable},
      {"last band without an engine", 216, ZELIP_SLANTSIZE_OP_LAST, false, kNotAvailable},
      {"release without an engine", 216, ZELIP_SLANTSIZE_OP_RELEASE, false, 0},
  };
  for (const auto& c : cases) {
    // The larger structure backs both exports. The smaller one receives it through a cast and
    // stays within its storage whatever size the case claims.
    tagSLANTSIZEINFO2 rec{};
    rec.cbSize = c.size;
    rec.dwOperation = c.operation;
    const int code = c.second_generation_record
                         ? DetectSlantAndSize2(&page.info, &rec)
                         : DetectSlantAndSize(&page.info, reinterpret_cast<SLANTSIZEINFO*>(&rec));
    EXPECT_EQ(c.expected, code) << c.name;
    // A refusal at this level creates no engine, so there is nothing to release afterwards.
    EXPECT_EQ(nullptr, rec.pHandle) << c.name;
  }
  EXPECT_EQ(kNotAvailable, DetectSlantAndSize(&page.info, nullptr));
  EXPECT_EQ(kNotAvailable, DetectSlantAndSize2(&page.info, nullptr));
}

TEST(DetectSlantAndSize, a_refused_initialisation_keeps_the_engine_for_release) {
  TestImage page(64, 40, 8, 1, 0, 0, 200);
  page.info.lXResolution = 0;
  SLANTSIZEINFO rec = NewRecord();
  rec.dwOperation = ZELIP_SLANTSIZE_OP_CREATE;
  EXPECT_EQ(kInvalid, DetectSlantAndSize(&page.info, &rec));
  // A failed CREATE still leaves an engine in the record, and the caller has to release it. The
  // band and the result below give the engine's own code for bad arguments, not the one for a
  // missing engine.
  ASSERT_NE(nullptr, rec.pHandle);
  rec.dwOperation = ZELIP_SLANTSIZE_OP_FIRST;
  EXPECT_EQ(kInvalid, DetectSlantAndSize(&page.info, &rec));
  rec.dwOperation = ZELIP_SLANTSIZE_OP_RESULT;
  EXPECT_EQ(kInvalid, DetectSlantAndSize(&page.info, &rec));
  rec.dwOperation = ZELIP_SLANTSIZE_OP_RELEASE;
  EXPECT_EQ(0, DetectSlantAndSize(&page.info, &rec));
  EXPECT_EQ(nullptr, rec.pHandle);
}

TEST(DetectSlantAndSize2, the_larger_record_carries_the_engine_options) {
  TestImage page(64, 40, 8, 1, 0, 0, 200);
  tagSLANTSIZEINFO2 rec{};
  rec.cbSize = sizeof(rec);
  rec.ptCheck1 = rec.ptCheck2 = {-1, -1};
  rec.lThreshold0 = 60;
  rec.lThreshold1 = 20;
  rec.lCornerMargin = 4;
  rec.lLineGap = 5;
  rec.dwOperation = ZELIP_SLANTSIZE_OP_CREATE;
  ASSERT_EQ(0, DetectSlantAndSize2(&page.info, &rec));
  // The handle is read as the engine itself to see which options arrived. The pointer is valid up
  // to the RELEASE below, so the second engine is reached through the record again.
  const auto* engine = static_cast<const CDetectSize*>(rec.pHandle);
  EXPECT_EQ(5, engine->calc().gap());
  // The thresholds 60 and 20 are in inverted order, and the smaller one becomes the run threshold.
  EXPECT_EQ(20, engine->calc().run_threshold());
  EXPECT_EQ(4, engine->corner_margin());
  // A flat first line is searched only with the uniform-bands field.
  rec.dwOperation = ZELIP_SLANTSIZE_OP_FIRST;
  ASSERT_EQ(0, DetectSlantAndSize2(&page.info, &rec));
  // The page is one flat value, so the band is accepted with code 0 and yet nothing is compared.
  EXPECT_EQ(0, engine->compared_lines());
  rec.dwOperation = ZELIP_SLANTSIZE_OP_RELEASE;
  ASSERT_EQ(0, DetectSlantAndSize2(&page.info, &rec));
  // The field is set before CREATE, so the new engine starts out with it. The first engine is
  // released beforehand because the record has room for one handle.
  rec.lUniformBands = 1;
  rec.dwOperation = ZELIP_SLANTSIZE_OP_CREATE;
  ASSERT_EQ(0, DetectSlantAndSize2(&page.info, &rec));
  rec.dwOperation = ZELIP_SLANTSIZE_OP_FIRST;
  ASSERT_EQ(0, DetectSlantAndSize2(&page.info, &rec));
  // With a gap of 5 the first four lines have no partner: 40 lines give 36 comparisons.
  EXPECT_EQ(40 - 4, static_cast<const CDetectSize*>(rec.pHandle)->compared_lines());
  rec.dwOperation = ZELIP_SLANTSIZE_OP_RELEASE;
  ASSERT_EQ(0, DetectSlantAndSize2(&page.info, &rec));
}

}  // namespace

// The plain result of CDetectSize2: corners straight from the edge vectors,
// with none of the base engine's checks.

namespace {

// (column, entry) of the first valid, last valid, smallest and largest entry.
struct Found {
  // The zero defaults matter: a vector without entries yields (0, 0) points, just as the plain
  // result does for a page without edges. The flag tells such a result from a real entry at the
  // origin.
  Zel::tagPOINT first{0, 0}, last{0, 0}, smallest{0, 0}, largest{0, 0};
  bool any = false;
};

// For the entries -1, 5, 3, 3, 9, -1 the first is (1, 5), the smallest (2, 3), and the largest and
// the last are both (4, 9).
Found Scan(const std::vector<int64_t>& edge) {
  Found f;
  for (size_t k = 0; k < edge.size(); ++k) {
    const int64_t v = edge[k];
    if (v < 0) continue;
    const Zel::tagPOINT p{static_cast<int64_t>(k), v};
    // The first valid entry seeds all the extremes. Starting from the default 0 instead, no entry
    // could ever be smaller.
    if (!f.any) f.first = f.smallest = f.largest = p;
    // The strict comparisons keep the leftmost column when several share the same extreme. The
    // corners are compared exactly, so the engine has to settle ties the same way.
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
  option.flags[2] |= 1;  // the first line is all backing
  Info info{};
  info.size = sizeof info;
  CImg::tagIMGSET view = View(page.info);
  // The whole-page form runs the derived result.
  ASSERT_EQ(0, engine.result(view, info, option));

  const Found darkening = Scan(engine.edge(CDetectSize::kDarkening));
  const Found trailing = Scan(engine.edge(CDetectSize::kTrailing));
  ASSERT_TRUE(darkening.any);
  ASSERT_TRUE(trailing.any);
  // The sheet is turned by 3 degrees, and still the plain result reports (1, 0): it does not
  // measure the slant.
  EXPECT_EQ(1, info.slant.x);
  EXPECT_EQ(0, info.slant.y);
  // The four points come from two vectors: the first, last and smallest darkening entries give
  // points 0, 2 and 3, and the largest trailing entry gives point 1.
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
  // The rectangle is clipped to what was searched, so its bottom is limited by the compared lines
  // and not by the page height.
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
  option.flags[2] |= 1;
  // The margins are not zero, so the base engine's fallback of (7, 5) cannot be mistaken for the
  // plain result's (0, 0).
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
  // The record passed in has already served a successful call, so it is the missing initialisation
  // that causes the refusal.
  EXPECT_EQ(kInvalid, fresh.result(plain_info, option)) << "not initialised";
}
