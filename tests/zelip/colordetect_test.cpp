/*
 * Checks how pages are told apart as colour, gray or black and white, from the threshold tables
 * and the resolution reducer up to the exported calls. Pages are painted in memory, described by a
 * record, and judged by the counts and decisions written back into that record. The colour
 * detector's state hangs on hDetectColor, so one record must go through create (operation 0), then
 * either a whole-page decision (5) or bands (1) closed by 3, and last release (4). DetectColorMode
 * takes the colour and gray records together and leaves no detector handle behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/image_fixture.h"
#include "zelip/src/colordetect/color_detect.h"
#include "zelip/src/colordetect/color_reducer.h"
#include "zelip/src/colordetect/color_tables.h"
#include "zelip/src/colordetect/gray_detect.h"
#include "zelip/src/geometry/moire.h"
#include "border/zelip/zelip_exports.h"

namespace {

using COLORDETECT::BuiltInThresholdTable;

struct Rgb {
  int r, g, b;
};

// A 24-bit page at 300 dpi, white unless painted.
struct Page : TestImage {
  Page(int64_t width, int64_t height, int64_t dpi = 300) : TestImage(width, height, 8, 3, 0, 0, 255) {
    info.lXResolution = dpi;
    info.lYResolution = dpi;
  }
  void Fill(int64_t x0, int64_t y0, int64_t x1, int64_t y1, Rgb c) {
    for (int64_t y = y0; y < y1; ++y) {
      for (int64_t x = x0; x < x1; ++x) Set(x, y, c);
    }
  }
  void Set(int64_t x, int64_t y, Rgb c) {
    // Three bytes a pixel in the order r, g, b, with line addresses from row() so that the line
    // stride is respected.
    uint8_t* p = row(y) + 3 * x;
    p[0] = static_cast<uint8_t>(c.r);
    p[1] = static_cast<uint8_t>(c.g);
    p[2] = static_cast<uint8_t>(c.b);
  }
  Rgb At(int64_t x, int64_t y) const {
    const uint8_t* p = row(y) + 3 * x;
    return {p[0], p[1], p[2]};
  }
  // Lines of dark "words": 4-line bars, one text line every `pitch` lines.
  void Text(int64_t pitch, Rgb ink) {
    // The margins keep bars off the page border. On a 320-pixel page the bars start at x = 16, 48
    // and so on to 272, nine to a line, each 24 wide with a gap of 8.
    for (int64_t y = 8; y + 4 < info.lHeight - 8; y += pitch) {
      for (int64_t x = 16; x + 24 < info.lWidth - 16; x += 32) Fill(x, y, x + 24, y + 4, ink);
    }
  }
};

// The record the driver core passes: size 424, caller's table and level,
// the line filter on, bits 2 and 28 below 300 dpi.
tagDETECT_COLOR_INFO CoreColorRecord(const tagZELIMAGEINFO& page, uint64_t level = 2) {
  // Zero-initialised, so fields not set below, the handle among them, start at zero. The handle
  // must be null before the first create, because a create frees the detector it finds.
  tagDETECT_COLOR_INFO info{};
  info.dwSize = ZELIP_DETECT_COLOR_INFO_SIZE;
  info.ulOperation = 5;
  info.lWidth = page.lWidth;
  info.lHeight = page.lHeight;
  info.lXResolution = page.lXResolution;
  info.lYResolution = page.lYResolution;
  info.ulThresholdMode = 3;
  // The copied table is number 2 whatever level is passed; level only reaches ulTableChoice and
  // ulLevel.
  std::memcpy(info.byThreshold, BuiltInThresholdTable(2), 256);
  info.ulTableChoice = level;
  info.ulLevel = level;
  info.dwFlags = ZELIP_DETECT_COLOR_LINE_FILTER;
  // At exactly 300 dpi neither flag is added, so the 300 dpi pages here run with the line filter
  // alone.
  if (page.lYResolution < 300) info.dwFlags |= ZELIP_DETECT_COLOR_SECOND_FILTER | ZELIP_DETECT_COLOR_QUARTER;
  return info;
}

tagDETECT_GRAY_INFO CoreGrayRecord(const tagZELIMAGEINFO& page) {
  tagDETECT_GRAY_INFO info{};
  info.dwSize = ZELIP_DETECT_GRAY_INFO_SIZE;
  info.byBinarizeThreshold = 128;
  info.ulLevel = 2;
  info.byWhiteThreshold = 230;
  info.byGrayThresholdA = 128;
  info.byGrayThresholdB = 128;
  // 5 mm in pixels, as 50 tenths of a millimetre over 254 to the inch. The division truncates: 300
  // * 50 / 254 gives 59.
  info.lRowBandStart = page.lYResolution * 50 / 254;
  info.lLeftMargin = info.lRightMargin = page.lXResolution * 50 / 254;
  return info;
}

// Leaves flags, threshold mode and level at zero, so the detector works without the line filter.
// The size tells the library how much of the record is valid; tests that use later fields pass a
// larger one.
tagDETECT_COLOR_INFO PlainRecord(const tagZELIMAGEINFO& page, uint32_t size = 360) {
  tagDETECT_COLOR_INFO info{};
  info.dwSize = size;
  info.lWidth = page.lWidth;
  info.lHeight = page.lHeight;
  info.lXResolution = page.lXResolution;
  info.lYResolution = page.lYResolution;
  return info;
}

// The record carries the detector between calls, so a sequence of operations must reuse the same
// info. The page is passed even for operations that need none, such as release.
int Operate(Page& page, tagDETECT_COLOR_INFO* info, uint64_t op) {
  info->ulOperation = op;
  return IsColorImage(&page.info, info);
}

// Whole-page decision on a fresh handle; the handle is released after.
int Decide(Page& page, tagDETECT_COLOR_INFO* info) {
  // A failed create skips the decision and its code is what the caller sees. The release then
  // finds a null handle, which is answered with 0, and its result is dropped so it can't hide an
  // earlier failure.
  int rc = Operate(page, info, 0);
  if (rc == 0) rc = Operate(page, info, 5);
  Operate(page, info, 4);
  return rc;
}

}  // namespace

// Samples sit on both sides of the places where a table changes course, such as 60 and 61 in table
// 1. The last two cases show the fallback: choices 0 and 7 give table 2's values, for instance 60
// at index 61 where table 1 has 55.
TEST(ColorThresholdTables, spot_values) {
  struct Case {
    uint64_t choice;
    int index, value;
  } cases[] = {{1, 0, 0},     {1, 60, 60},   {1, 61, 55},   {1, 74, 25},   {1, 96, 18},
               {1, 152, 18},  {1, 153, 19},  {1, 255, 24},  {2, 60, 60},   {2, 61, 60},
               {2, 100, 26},  {2, 254, 44},  {2, 255, 45},  {3, 62, 62},   {3, 63, 57},
               {3, 95, 38},   {3, 96, 39},   {3, 253, 77},  {3, 255, 78},  {0, 255, 45},
               {7, 61, 60}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.value, BuiltInThresholdTable(c.choice)[c.index]) << c.choice << " " << c.index;
  }
}

TEST(ColorReducer, averages_blocks_and_ignores_band_cuts) {
  // 600 dpi to 75: each reduced pixel is the truncated average of the source
  // block the spread-count tables close.
  Page page(32, 24, 600);
  // A varied pattern is needed here: on a flat page, blocks cut in the wrong place would still
  // give the right averages.
  FillPattern(page.pixels, 7);
  COLORDETECT::CZelResCon whole(32, 24, 600, 600, 75, 75);
  whole.Feed(page.pixels.data(), page.info.lSync, 32, 24);
  ASSERT_EQ(4, whole.reduced_width());
  ASSERT_EQ(3, whole.reduced_height());
  auto block_starts = [](int64_t dst, int64_t src) {
    std::vector<int64_t> starts{0};
    const std::vector<int16_t> table = MOIRE::MakeSpreadCountTable(dst, src);
    for (int64_t i = 0; i < src; ++i) {
      // A non-zero entry marks the last source pixel of a block, so the next block starts one
      // further on. With the leading 0 the list holds one more entry than there are blocks, which
      // lets the loops below read xs[rx + 1] and ys[ry + 1].
      if (table[static_cast<size_t>(i)] != 0) starts.push_back(i + 1);
    }
    return starts;
  };
  const std::vector<int64_t> xs = block_starts(4, 32), ys = block_starts(3, 24);
  for (int64_t ry = 0; ry < 3; ++ry) {
    for (int64_t rx = 0; rx < 4; ++rx) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0, count = 0;
        for (int64_t y = ys[ry]; y < ys[ry + 1]; ++y) {
          for (int64_t x = xs[rx]; x < xs[rx + 1]; ++x, ++count) sum += page.row(y)[3 * x + c];
        }
        // Reduced pixels are packed without line padding, so the index is (ry * 4 + rx) * 3 + c.
        // Integer division truncates as the reducer does; rounding would differ by one in many
        // blocks.
        EXPECT_EQ(sum / count, whole.reduced()[static_cast<size_t>((ry * 4 + rx) * 3 + c)]);
      }
    }
  }
  COLORDETECT::CZelResCon bands(32, 24, 600, 600, 75, 75);
  bands.Feed(page.row(0), page.info.lSync, 32, 5);
  bands.Feed(page.row(5), page.info.lSync, 32, 1);
  bands.Feed(page.row(6), page.info.lSync, 32, 18);
  EXPECT_EQ(whole.reduced(), bands.reduced());
}

TEST(ColorReducer, large_blocks_do_not_overflow) {
  // 2400 dpi to 75: about 1024 white pixels per reduced pixel.
  Page page(64, 64, 2400);
  COLORDETECT::CZelResCon reducer(64, 64, 2400, 2400, 75, 75);
  reducer.Feed(page.pixels.data(), page.info.lSync, 64, 64);
  // 64 * 75 / 2400 is 2, so the result is 2 x 2 pixels of 3 bytes. A block of 1024 white pixels
  // sums to 261120 per channel, far beyond 16 bits; a wrapped sum would come out below 255.
  ASSERT_EQ(12u, reducer.reduced().size());
  for (uint8_t v : reducer.reduced()) EXPECT_EQ(255, v);
}

// Pins three limits of the filter: a dark value of 49 still counts as dark and 50 does not, a
// distance of one line is left alone, and the rule works upwards as well as downwards.
TEST(ColorLineFilter, paints_colour_two_lines_from_dark) {
  struct Case {
    int dark_value;
    int below;  // distance of the coloured pixel from the dark one
    bool painted;
  } cases[] = {{0, 2, true}, {49, 2, true}, {50, 2, false}, {0, 1, false}, {0, -2, true}};
  for (const Case& c : cases) {
    Page page(4, 12);
    page.Set(1, 5, {c.dark_value, c.dark_value, c.dark_value});
    page.Set(1, 5 + c.below, {220, 40, 40});
    // The paint colour is pure green, which no input pixel has, so a painted pixel can't be
    // mistaken for one passed through.
    COLORDETECT::CStoreLine store(BuiltInThresholdTable(2), 4, 0, 0, 0x00FF00);
    // Lines the store never hands out stay white here, so an unpainted case, which expects 220,
    // also fails if its line was lost.
    std::vector<Rgb> centre(12, Rgb{255, 255, 255});
    for (int64_t y = 0; y < 12; ++y) {
      if (const uint8_t* out = store.Push(page.row(y), 4)) {
        centre[static_cast<size_t>(y - 2)] = {out[3], out[4], out[5]};
      }
    }
    const Rgb got = centre[static_cast<size_t>(5 + c.below)];
    if (c.painted) {
      EXPECT_TRUE(got.r == 0 && got.g == 255 && got.b == 0) << c.dark_value << " " << c.below;
    } else {
      EXPECT_EQ(220, got.r) << c.dark_value << " " << c.below;
    }
  }
}

TEST(ColorLineFilter, revise_color_gap_removes_fringe_and_keeps_last_lines) {
  Page page(8, 10);
  page.Fill(0, 2, 8, 3, {0, 0, 0});
  page.Fill(0, 4, 8, 5, {230, 60, 200});  // fringe two lines below the text
  page.Fill(0, 9, 8, 10, {200, 30, 30});  // last line: never a window centre
  ASSERT_EQ(0, COLORDETECT::ReviseColorGap(&page.info));
  EXPECT_EQ(10, page.info.lHeight);
  for (int64_t x = 0; x < 8; ++x) {
    const Rgb fringe = page.At(x, 4), last = page.At(x, 9), white = page.At(x, 6);
    EXPECT_TRUE(fringe.r == 0 && fringe.g == 0 && fringe.b == 0);
    EXPECT_EQ(200, last.r);
    EXPECT_EQ(255, white.g);
  }
  EXPECT_EQ(-1, COLORDETECT::ReviseColorGap(nullptr));
}

TEST(HalftoneColorGapFilter, blackens_a_full_hue_turn) {
  // Hue rising by 40 units a pixel: the travel passes 256 at the eighth
  // pixel, which blackens the second to the eighth; later pixels as they come.
  Page page(12, 1);
  for (int64_t x = 0; x < 12; ++x) {
    // A full turn is 256 units, here 2 * pi, so a step of 40 reaches 240 at the seventh pixel and
    // 280 at the eighth. The three channels are cosines a third of a turn apart, which moves the
    // hue while the values stay between 28 and 228.
    const double a = (x * 40 + 8) * M_PI / 128;
    const double r = 128 + 100 * std::cos(a);
    const double g = 128 + 100 * std::cos(a - 2 * M_PI / 3);
    const double b = 128 + 100 * std::cos(a + 2 * M_PI / 3);
    page.Set(x, 0, {int(r), int(g), int(b)});
  }
  // Copied before the call, because the filter overwrites the page.
  const Rgb first = page.At(0, 0);
  ASSERT_TRUE(COLORDETECT::HalftoneColorGapFilter(&page.info));
  EXPECT_EQ(first.r, page.At(0, 0).r);
  for (int64_t x = 1; x < 12; ++x) {
    const Rgb p = page.At(x, 0);
    EXPECT_TRUE(p.r == 0 && p.g == 0 && p.b == 0) << x;
  }
  // A page with one channel has no hue and is refused with false.
  TestImage gray(4, 4, 8, 1);
  EXPECT_FALSE(COLORDETECT::HalftoneColorGapFilter(&gray.info));
}

TEST(IsColorImage, refusals_and_handle_lifecycle) {
  Page page(64, 64);
  EXPECT_EQ(-1, IsColorImage(&page.info, nullptr));

  // With no detector in the record, a band (1) and a finish (3) are refused, but a release (4)
  // succeeds, so cleanup code may call it unconditionally. A size of 500 and operation 6 are
  // refused before any detector is made.
  struct Case {
    uint32_t size;
    uint64_t op;
    bool with_image;
    int expected;
  } cases[] = {{500, 0, true, -4}, {360, 6, true, -4}, {360, 1, true, -4},
               {360, 3, false, -4}, {360, 4, false, 0}};
  for (const Case& c : cases) {
    tagDETECT_COLOR_INFO info = PlainRecord(page.info, c.size);
    info.ulOperation = c.op;
    EXPECT_EQ(c.expected, IsColorImage(c.with_image ? &page.info : nullptr, &info)) << c.size << " " << c.op;
    EXPECT_EQ(nullptr, info.hDetectColor);
  }

  // Failures after creation release the detector.
  tagDETECT_COLOR_INFO info = PlainRecord(page.info);
  // A marker value: it must still be there after the failed decision, which shows that results are
  // written on success only.
  info.dwColor = 77;
  ASSERT_EQ(0, Operate(page, &info, 0));
  ASSERT_NE(nullptr, info.hDetectColor);
  info.ulOperation = 5;
  EXPECT_EQ(-4, IsColorImage(nullptr, &info));
  EXPECT_EQ(nullptr, info.hDetectColor);
  EXPECT_EQ(77u, info.dwColor);

  // A second decision answers -7 and clears the handle.
  ASSERT_EQ(0, Operate(page, &info, 0));
  ASSERT_EQ(0, Operate(page, &info, 5));
  // A successful decision leaves the detector alive, so the caller still owes a release. The
  // refused second one frees it, and the create that follows starts from a null handle.
  EXPECT_NE(nullptr, info.hDetectColor);
  EXPECT_EQ(-7, Operate(page, &info, 5));
  EXPECT_EQ(nullptr, info.hDetectColor);

  // A repeated create replaces (and frees) the detector it finds.
  ASSERT_EQ(0, Operate(page, &info, 0));
  ASSERT_EQ(0, Operate(page, &info, 0));
  EXPECT_EQ(0, Operate(page, &info, 4));
  EXPECT_EQ(nullptr, info.hDetectColor);

  // A band wider than the page the detector was made for.
  Page wide(65, 64);
  ASSERT_EQ(0, Operate(page, &info, 0));
  info.ulOperation = 1;
  EXPECT_EQ(-4, IsColorImage(&wide.info, &info));
  EXPECT_EQ(nullptr, info.hDetectColor);

  // A reduced page without pixels.
  tagDETECT_COLOR_INFO tiny = PlainRecord(page.info);
  // The create takes the page size from the record, not from the 64-pixel image passed along.
  // Reduced from 300 to 75 dpi, a width of 3 gives 3 * 75 / 300 = 0 pixels.
  tiny.lWidth = 3;
  EXPECT_EQ(-2, Operate(page, &tiny, 0));
  EXPECT_EQ(nullptr, tiny.hDetectColor);
}

// At 300 dpi four source lines make one reduced line. The 4-line red band is therefore a single
// reduced line and forms no group, while 80 lines give 20 reduced lines and three groups, enough
// for colour. The gray band is as large as needed but has equal channels.
TEST(IsColorImage, counts_colour_line_groups) {
  struct Case {
    const char* name;
    Rgb colour;
    int64_t lines;  // height of a coloured band across the page
    uint32_t groups;
    uint32_t colour_out;
  } cases[] = {{"gray band", {120, 120, 120}, 200, 0, 0},
               {"single coloured line", {255, 0, 0}, 4, 0, 0},
               {"red band", {230, 30, 30}, 80, 3, 1}};
  for (const Case& c : cases) {
    Page page(300, 300);
    page.Fill(0, 40, 300, 40 + c.lines, c.colour);
    tagDETECT_COLOR_INFO info = PlainRecord(page.info);
    ASSERT_EQ(0, Decide(page, &info)) << c.name;
    EXPECT_EQ(c.groups, info.dwGroupCount) << c.name;
    EXPECT_EQ(c.colour_out, info.dwColor) << c.name;
  }
  // A reduced page of one line has no line with one above it.
  Page flat(300, 4);
  flat.Fill(0, 0, 300, 4, {255, 0, 0});
  tagDETECT_COLOR_INFO info = PlainRecord(flat.info);
  ASSERT_EQ(0, Decide(flat, &info));
  EXPECT_EQ(0u, info.dwGroupCount);
}

TEST(IsColorImage, bands_give_the_whole_page_answer) {
  Page page(300, 300);
  page.Fill(40, 100, 200, 180, {30, 160, 40});
  tagDETECT_COLOR_INFO whole = CoreColorRecord(page.info);
  ASSERT_EQ(0, Decide(page, &whole));

  tagDETECT_COLOR_INFO info = CoreColorRecord(page.info);
  ASSERT_EQ(0, Operate(page, &info, 0));
  int64_t y = 0;
  for (int64_t h : {97, 1, 150, 52}) {
    TestImage band(300, h, 8, 3);
    // One copy for the whole band works because band and page have the same width and depth, hence
    // the same line stride.
    std::memcpy(band.pixels.data(), page.row(y), band.pixels.size());
    info.ulOperation = 1;
    ASSERT_EQ(0, IsColorImage(&band.info, &info));
    y += h;
  }
  info.ulOperation = 3;
  // The finish takes no image: it evaluates what the bands have left in the detector and writes
  // the results to the record, where they outlive the release below.
  ASSERT_EQ(0, IsColorImage(nullptr, &info));
  Operate(page, &info, 4);
  EXPECT_EQ(whole.dwGroupCount, info.dwGroupCount);
  EXPECT_EQ(1u, info.dwColor);
}

TEST(IsColorImage, area_restriction) {
  // Colour in reduced lines 10..34. The area loses 5 mm (14 reduced lines)
  // at each end: lines 14..60 of the whole page hold four groups, lines
  // 14..22 of the first 150 only one.
  Page page(300, 300);
  page.Fill(0, 40, 300, 140, {230, 30, 30});
  struct Case {
    int64_t start, length;
    bool colour;
  } cases[] = {{0, 0, true}, {0, 300, true}, {200, 100, false}, {0, 150, false}};
  for (const Case& c : cases) {
    tagDETECT_COLOR_INFO info = PlainRecord(page.info, ZELIP_DETECT_COLOR_INFO_SIZE);
    info.dwFlags = ZELIP_DETECT_COLOR_AREA;
    info.lAreaStart = c.start;
    info.lAreaLength = c.length;
    ASSERT_EQ(0, Decide(page, &info));
    EXPECT_EQ(c.colour ? 1u : 0u, info.dwColor) << c.start;
  }
}

TEST(IsColorImage, quarter_resolution_reduction) {
  Page page(400, 400, 200);
  tagDETECT_COLOR_INFO info = PlainRecord(page.info, ZELIP_DETECT_COLOR_INFO_FILTER);
  info.dwFlags = ZELIP_DETECT_COLOR_QUARTER;
  // The constructor writes the resolutions it chose back into the record: 200 / 4 = 50 both ways.
  COLORDETECT::CDetectColor detector(&info);
  EXPECT_EQ(50, info.lReducedXResolution);
  EXPECT_EQ(50, info.lReducedYResolution);
  EXPECT_EQ(4u, detector.lines_per_group());

  // Explicit reduced resolutions are kept; mode 3's level picks the threshold.
  tagDETECT_COLOR_INFO own = PlainRecord(page.info, ZELIP_DETECT_COLOR_INFO_FILTER);
  own.lReducedXResolution = 60;
  own.lReducedYResolution = 30;
  own.ulThresholdMode = 3;
  own.ulLevel = 7;
  COLORDETECT::CDetectColor second(&own);
  EXPECT_EQ(60, own.lReducedXResolution);
  // The group height follows the vertical resolution: 30 dpi gives 2 lines where 50 gave 4,
  // although the horizontal value went up to 60.
  EXPECT_EQ(2u, second.lines_per_group());
  EXPECT_EQ(24u, second.group_threshold());
}

// Shows the order of the checks. A short record is refused before anything is written, so the
// marker stays. Otherwise the masked request is stored first and is what a refused call leaves
// behind: 0x800100 becomes 0x800000, and 0x100 becomes 0. A single remaining mode is accepted as
// the answer without looking at the page, so it needs no record.
TEST(DetectColorMode, request_forms_and_refusals) {
  Page colour(64, 64);
  TestImage gray(64, 64, 8, 1, 0, 0, 200);
  tagDETECT_COLOR_INFO colour_info = CoreColorRecord(colour.info);
  struct Case {
    const char* name;
    tagZELIMAGEINFO* image;
    uint32_t size, modes;
    bool colour_record;
    uint32_t answer, decided;
  } cases[] = {
      {"colour alone on a gray page", &gray.info, 32, 0x800000, false, 0, 0x800000},
      {"gray alone", &colour.info, 32, 0x80, false, 0, 0x80},
      {"unknown bits are masked", &colour.info, 32, 0x800100, false, 0, 0x800000},
      {"colour test on an 8-bit page", &gray.info, 32, 0x800001, true, ZELIP_E_INVALID_ARG, 0x800001},
      {"colour test without a record", &colour.info, 32, 0x800080, false, ZELIP_E_INVALID_ARG, 0x800080},
      {"empty mode", &colour.info, 32, 0x100, false, ZELIP_E_INVALID_ARG, 0},
      {"gray and bw without a gray record", &gray.info, 32, 0x81, false, ZELIP_E_INVALID_ARG, 0x81},
      {"short record", &colour.info, 31, 0x800000, false, ZELIP_E_INVALID_ARG, 0x12345},
  };
  for (const Case& c : cases) {
    tagDETECTCOLORMODEINFO info{};
    info.dwSize = c.size;
    info.dwRequestedModes = c.modes;
    info.dwDecidedMode = 0x12345;
    info.pColorInfo = c.colour_record ? &colour_info : nullptr;
    EXPECT_EQ(c.answer, static_cast<uint32_t>(DetectColorMode(c.image, &info))) << c.name;
    EXPECT_EQ(c.decided, info.dwDecidedMode) << c.name;
  }
  EXPECT_EQ(ZELIP_E_INVALID_ARG, static_cast<uint32_t>(DetectColorMode(nullptr, nullptr)));
}

TEST(DetectColorMode, short_colour_record_gets_no_results) {
  Page page(300, 300);
  page.Fill(0, 40, 300, 140, {230, 30, 30});
  // Memory for a record that claims only 4 bytes. The 99s lie directly behind the claimed size, so
  // results written back regardless of it would show there.
  struct {
    uint32_t size;
    uint32_t fields[3];
  } tiny{4, {99, 99, 99}};
  tagDETECTCOLORMODEINFO info{};
  info.dwSize = 32;
  info.dwRequestedModes = 0x800001;
  info.pColorInfo = reinterpret_cast<tagDETECT_COLOR_INFO*>(&tiny);
  // A record of size 4 holds no page size: the detector refuses it.
  EXPECT_NE(0, DetectColorMode(&page.info, &info));
  EXPECT_EQ(99u, tiny.fields[0]);
}

// The modes value limits what may be answered. The text cases are decided as black and white even
// with ink at 90, so gray ink alone does not make a gray page.
TEST(DetectColorMode, labelled_pages) {
  struct Case {
    const char* name;
    uint32_t modes;
    uint32_t decided;
    void (*draw)(Page&);
  } cases[] = {
      {"gray text on white", 0x800081, ZELIP_MODE_BW, [](Page& p) { p.Text(12, {90, 90, 90}); }},
      {"black text on white", 0x800081, ZELIP_MODE_BW, [](Page& p) { p.Text(12, {10, 10, 10}); }},
      {"photo patch", 0x800081, ZELIP_MODE_GRAY,
       [](Page& p) {
         p.Text(12, {10, 10, 10});
         for (int64_t y = 60; y < 260; ++y) {
           for (int64_t x = 60; x < 260; ++x) {
             // A diagonal ramp from 40 to 219: the largest sum is 398, and 398 * 180 / 400
             // truncates to 179. It stays below the gray record's white threshold of 230.
             const int v = static_cast<int>(40 + (x - 60 + y - 60) * 180 / 400);
             p.Set(x, y, {v, v, v});
           }
         }
       }},
      {"red stamp on text", 0x800081, ZELIP_MODE_COLOR,
       [](Page& p) {
         p.Text(12, {10, 10, 10});
         p.Fill(180, 180, 260, 260, {210, 30, 40});
       }},
      {"colour fringes of a one-line sensor", 0x800001, ZELIP_MODE_BW,
       [](Page& p) {
         // Periods of 8 lines: two red, four black, two blue. Red line y has black two lines below
         // at y + 2, and blue line y + 7 has black two above at y + 5, so no coloured line escapes
         // the line filter.
         for (int64_t y = 16; y + 8 < p.info.lHeight - 16; y += 8) {
           p.Fill(40, y, 280, y + 2, {255, 60, 60});
           p.Fill(40, y + 2, 280, y + 6, {0, 0, 0});
           p.Fill(40, y + 6, 280, y + 8, {60, 60, 255});
         }
       }},
  };
  for (const Case& c : cases) {
    Page page(320, 320);
    c.draw(page);
    tagDETECT_COLOR_INFO colour = CoreColorRecord(page.info);
    tagDETECT_GRAY_INFO gray = CoreGrayRecord(page.info);
    tagDETECTCOLORMODEINFO info{};
    info.dwSize = ZELIP_DETECTCOLORMODEINFO_SIZE;
    info.dwRequestedModes = c.modes;
    info.pColorInfo = &colour;
    info.pGrayInfo = &gray;
    ASSERT_EQ(0, DetectColorMode(&page.info, &info)) << c.name;
    EXPECT_EQ(c.decided, info.dwDecidedMode) << c.name << " groups " << colour.dwGroupCount
                                             << " gray blocks " << gray.dwGrayBlockCount;
    // DetectColorMode creates and releases the detector itself; the caller has nothing to free.
    EXPECT_EQ(nullptr, colour.hDetectColor);
  }
}

TEST(DetectColorMode, fringes_are_colour_without_the_line_filter) {
  Page page(320, 320);
  for (int64_t y = 16; y + 8 < page.info.lHeight - 16; y += 8) {
    page.Fill(40, y, 280, y + 2, {255, 60, 60});
    page.Fill(40, y + 2, 280, y + 6, {0, 0, 0});
    page.Fill(40, y + 6, 280, y + 8, {60, 60, 255});
  }
  tagDETECT_COLOR_INFO colour = CoreColorRecord(page.info);
  // At 300 dpi the line filter is the only flag set, so clearing the field changes nothing else
  // against the labelled fringe page.
  colour.dwFlags = 0;
  tagDETECTCOLORMODEINFO info{};
  info.dwSize = 32;
  info.dwRequestedModes = 0x800001;
  info.pColorInfo = &colour;
  ASSERT_EQ(0, DetectColorMode(&page.info, &info));
  EXPECT_EQ(ZELIP_MODE_COLOR, info.dwDecidedMode);
}

TEST(IsGrayImage, edge_cases) {
  tagDETECT_GRAY_INFO info{};
  info.dwSize = 75;
  info.byBinarizeThreshold = 128;
  info.byWhiteThreshold = 230;

  TestImage bw(16, 16, 1, 1);
  // A stale value that must be overwritten: a 1-bit page is answered as not gray, with success.
  info.dwGray = 5;
  EXPECT_EQ(0, IsGrayImage(&bw.info, &info));
  EXPECT_EQ(0u, info.dwGray);

  TestImage white(64, 64, 8, 1, 0, 0, 240);
  EXPECT_EQ(0, IsGrayImage(&white.info, &info));
  EXPECT_EQ(0u, info.dwGray);
  // With the whole page at 240, above the white threshold of 230, the count is all ones instead of
  // 0. Code that compares the count must handle this value first.
  EXPECT_EQ(0xFFFFFFFFu, info.dwGrayBlockCount);

  struct Refusal {
    uint32_t size;
    int64_t bps;
    uint32_t answer;
  } refusals[] = {{74, 8, ZELIP_E_INVALID_ARG}, {75, 16, ZELIP_E_INVALID_ARG}};
  // 75 is the smallest size accepted, as 74 is refused. The second case has a good size, so its
  // refusal comes from the 16-bit depth.
  for (const Refusal& r : refusals) {
    TestImage page(8, 8, r.bps, 1);
    info.dwSize = r.size;
    EXPECT_EQ(r.answer, static_cast<uint32_t>(IsGrayImage(&page.info, &info))) << r.size;
  }
  info.dwSize = 120;
  EXPECT_EQ(ZELIP_E_INVALID_ARG, static_cast<uint32_t>(IsGrayImage(nullptr, &info)));
}

TEST(IsGrayImage, level_table) {
  // Level 9 works as level 2; block thresholds scale with the resolution.
  TestImage page(64, 64, 8, 1);
  FillPattern(page.pixels, 3);
  uint32_t counts[2];
  for (uint64_t level : {2, 9}) {
    // A new record for each level, so the second count can't be left over from the first.
    tagDETECT_GRAY_INFO info{};
    info.dwSize = 75;
    info.byBinarizeThreshold = 128;
    info.byWhiteThreshold = 230;
    info.ulLevel = level;
    ASSERT_EQ(0, IsGrayImage(&page.info, &info));
    counts[level == 2 ? 0 : 1] = info.dwGrayBlockCount;
  }
  EXPECT_EQ(counts[0], counts[1]);
}
