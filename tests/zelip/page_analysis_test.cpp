/*
 * Draws small synthetic pages and checks what the page analysis reports about them: where the
 * paper lies, whether the page is blank and which patch code it carries. A typical test paints a
 * TestImage, passes its info descriptor and a result record to the call, and compares the record
 * with the geometry that was drawn. Frame and blank-page records must have dwSize set before the
 * call. Two kinds of state outlive a call: the last-error value, which some tests preset to see it
 * change, and the counts in a blank-page record, which add up when the record is reused.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/zelip/page_fixture.h"
#include "zelip/src/analysis/patch_code.h"
#include "zelip/src/analysis/run_width.h"
#include "border/zelip/zelip_exports.h"

namespace {

// Expands (dark, length) pairs to one flag per pixel before packing, so a run may end inside a
// byte: {true, 3}, {false, 7} gives 10 flags, which need two bytes.
std::vector<uint8_t> Runs(std::initializer_list<std::pair<bool, int>> runs) {
  std::vector<uint8_t> flags;
  for (auto [set, n] : runs) flags.insert(flags.end(), static_cast<size_t>(n), set ? 1 : 0);
  return PackBits(flags);
}

// Fields other than the size and threshold stay zero, so a test sets just the modes, level and
// area it needs. The threshold is copied bytewise because the record holds it as a byte array that
// can also carry a ratio.
tagISBLANKINFO BlankRecord(uint32_t size, uint64_t threshold) {
  tagISBLANKINFO r{};
  r.dwSize = size;
  std::memcpy(r.bThreshold, &threshold, sizeof threshold);
  return r;
}

int64_t Percentage(const tagISBLANKINFO& r) {
  int64_t v;
  std::memcpy(&v, r.bValue, sizeof v);
  return v;
}

}  // namespace

// The erase length decides which short runs vanish before the borders are measured. In the third
// case the 3 clear pixels are shorter than 5, so the left border becomes 100 + 3 + 50 = 153. In
// the fourth the 2-pixel speck goes, joining 30 + 2 + 30 = 62 clear pixels.
TEST(RunWidth, extent_between_the_dark_borders) {
  struct Case {
    std::vector<uint8_t> bits;
    int64_t n, erase;
    bool found;
    int64_t first, count;
  } cases[] = {
      {Runs({{false, 400}}), 400, 23, true, 0, 400},
      {Runs({{true, 400}}), 400, 23, false, 0, 0},
      {Runs({{true, 100}, {false, 3}, {true, 50}, {false, 200}, {true, 47}}), 400, 5, true, 153, 200},
      // A short dark speck inside the clear area is erased.
      {Runs({{true, 10}, {false, 30}, {true, 2}, {false, 30}, {true, 8}}), 80, 5, true, 10, 62},
      {Runs({{true, 5}, {false, 1}, {true, 5}}), 11, 0, false, 0, 0},
      // A partial last byte: only n bits count.
      {Runs({{true, 3}, {false, 7}}), 10, 0, true, 3, 7},
  };
  for (const Case& c : cases) {
    const RunExtent e = LineExtent(c.bits.data(), c.n, c.erase);
    EXPECT_EQ(c.found, e.found) << c.first;
    // When nothing is found, the expected first and count carry no meaning and are not compared.
    if (!c.found) continue;
    EXPECT_EQ(c.first, e.first);
    EXPECT_EQ(c.count, e.count);
  }
  EXPECT_EQ(23, FrameEraseLength(300, 0));
  EXPECT_EQ(7, FrameEraseLength(50, 0));
}

TEST(FrameWidth, white_paper_on_black_backing) {
  for (int64_t dpi : {200, 300}) {
    TestImage page(1200, 1500, 8, 1);
    page.info.lXResolution = page.info.lYResolution = dpi;
    PaintPaper(page, 150, 200, 1050, 1300);
    tagDETWAKUINFO info{};
    info.dwSize = sizeof info;
    // Success is reported as the address of the record's own lLeft, not as a status code.
    ASSERT_EQ(&info.lLeft, DetectWidth(&page.info, &info)) << dpi;
    EXPECT_NEAR(150, info.lLeft, 2);
    EXPECT_NEAR(900, info.lWidth, 2);
    EXPECT_NEAR(200, info.lTop, 2);
    EXPECT_NEAR(1100, info.lHeight, 2);

    tagDETWAKUINFO frame{};
    frame.dwSize = sizeof frame;
    // A nonzero start value shows that DetectWaku itself clears this field.
    frame.lReserved = 77;
    ASSERT_EQ(&frame.lLeft, DetectWaku(&page.info, &frame)) << dpi;
    EXPECT_NEAR(150, frame.lLeft, 48);
    EXPECT_NEAR(200, frame.lTop, 48);
    // Compares the right edge, 150 + 900 = 1050, instead of the width, so each edge gets its own
    // tolerance of 48 pixels. DetectWidth above is held to 2.
    EXPECT_NEAR(1050, frame.lLeft + frame.lWidth, 48);
    EXPECT_NEAR(1300, frame.lTop + frame.lHeight, 48);
    EXPECT_EQ(0, frame.lReserved);
    EXPECT_EQ(0, IpGetLastError());
  }
}

TEST(FrameWidth, colour_page_is_binarised_first) {
  for (uint32_t order : {0u, 1u}) {
    TestImage gray(600, 400, 8, 1);
    PaintPaper(gray, 100, 50, 500, 350);
    TestImage colour(600, 400, 8, 3, 0, order);
    for (int64_t y = 0; y < 400; ++y) {
      for (int64_t x = 0; x < 600; ++x) {
        for (int64_t s = 0; s < 3; ++s) {
          // Order 1 keeps three planes lSync bytes apart within a row; order 0 interleaves the
          // samples. For x = 10 and s = 2 the offset is 2 * lSync + 10 or 32. All three samples
          // get the same gray value, so both layouts must yield the edges of the gray page.
          const int64_t at = order == 1 ? s * colour.info.lSync + x : 3 * x + s;
          colour.row(y)[at] = gray.row(y)[x];
        }
      }
    }
    tagDETWAKUINFO info{};
    info.dwSize = sizeof info;
    ASSERT_NE(nullptr, DetectWidth(&colour.info, &info)) << order;
    EXPECT_NEAR(100, info.lLeft, 2);
    EXPECT_NEAR(400, info.lWidth, 2);
    EXPECT_NEAR(50, info.lTop, 2);
    EXPECT_NEAR(300, info.lHeight, 2);
  }
}

TEST(FrameWidth, binary_page_and_failures) {
  // The fill of 0xFF makes the whole page dark, and the loop clears columns 40 to 249 and rows 50
  // to 149. With no gray levels to threshold, the 210 x 100 result is expected exactly.
  TestImage page(300, 200, 1, 1, 0, 0, 0xFF);
  for (int64_t y = 50; y < 150; ++y) {
    for (int64_t x = 40; x < 250; ++x) page.set_bit(x, y, false);
  }
  tagDETWAKUINFO info{};
  info.dwSize = sizeof info;
  ASSERT_NE(nullptr, DetectWidth(&page.info, &info));
  EXPECT_EQ(40, info.lLeft);
  EXPECT_EQ(210, info.lWidth);
  EXPECT_EQ(50, info.lTop);
  EXPECT_EQ(100, info.lHeight);

  TestImage gray(200, 200, 8, 1);
  gray.info.lXResolution = 250;
  TestImage deep(200, 200, 16, 1);
  struct Case {
    tagZELIMAGEINFO* img;
    int64_t* (*fn)(tagZELIMAGEINFO*, tagDETWAKUINFO*);
    int32_t error;
  } cases[] = {
      {&gray.info, DetectWaku, 2},
      {&page.info, DetectWaku, -1},
      {&deep.info, DetectWidth, 0},
  };
  for (const Case& c : cases) {
    // The preset makes an expected error of 0 meaningful: it shows that the failing call wrote the
    // value and did not just leave it alone.
    IpSetLastError(12345);
    EXPECT_EQ(nullptr, c.fn(c.img, &info));
    EXPECT_EQ(c.error, IpGetLastError());
  }
  deep.info.lXResolution = 250;
  EXPECT_EQ(nullptr, DetectWaku(&deep.info, &info));
  EXPECT_EQ(2, IpGetLastError()) << "the resolution is checked first";
  EXPECT_EQ(nullptr, DetectWidth(nullptr, &info));
}

// The two calls fill lWidth differently for paper in columns 20 to 70: DetectLineWidth stores the
// last column, 70, while DetectLinesWidth stores the count, 71 - 20 = 51.
TEST(FrameWidth, line_widths) {
  TestImage gray(100, 12, 8, 1);
  PaintPaper(gray, 20, 0, 71, 12, 200, 10);
  tagDETWAKUINFO info{};
  info.dwSize = sizeof info;
  ASSERT_EQ(&info.lLeft, DetectLineWidth(&gray.info, &info));
  EXPECT_EQ(20, info.lLeft);
  EXPECT_EQ(70, info.lWidth) << "the last column";
  tagDETWAKUINFO lines{};
  lines.dwSize = sizeof lines;
  ASSERT_EQ(&lines.lLeft, DetectLinesWidth(&gray.info, &lines));
  EXPECT_EQ(20, lines.lLeft);
  EXPECT_EQ(51, lines.lWidth);

  // With no paper on the page the call returns null and must leave the caller's record as it was,
  // hence the preset lLeft.
  TestImage dark(100, 12, 8, 1, 0, 0, 0);
  tagDETWAKUINFO untouched{};
  untouched.dwSize = sizeof untouched;
  untouched.lLeft = 5;
  EXPECT_EQ(nullptr, DetectLinesWidth(&dark.info, &untouched));
  EXPECT_EQ(5, untouched.lLeft);
  TestImage colour(10, 10, 8, 3);
  EXPECT_EQ(nullptr, DetectLineWidth(&colour.info, &untouched));
}

TEST(BlankPage, record_sizes_gate_what_is_written_back) {
  TestImage page(64, 32, 8, 1, 0, 0, 255);
  tagISBLANKINFO big = BlankRecord(128, 5);
  big.dwLevel = 128;
  EXPECT_EQ(0, IsBlankPageEx2(&page.info, &big));
  // A record larger than 116 bytes has its dwSize lowered to 116, which tells the caller how much
  // of it is in use.
  EXPECT_EQ(116u, big.dwSize);
  EXPECT_EQ(0, big.lNumerator);
  EXPECT_EQ(64 * 32, big.lDenominator);

  tagISBLANKINFO small = BlankRecord(80, 5);
  small.dwLevel = 128;
  small.dwInverted = 1;
  small.lAreaX = 3;
  small.dwAutoArea = 1;  // beyond the record: not read
  EXPECT_EQ(1, IsBlankPageEx2(&page.info, &small)) << "inverted: 100 - 0 > 5";
  EXPECT_EQ(0, Percentage(small));
  // An automatic area would have replaced lAreaX with the rectangle it found, so the surviving 3
  // shows that dwAutoArea was ignored for an 80-byte record.
  EXPECT_EQ(3, small.lAreaX);
  EXPECT_EQ(64 * 32, small.lDenominator);

  tagISBLANKINFO tiny = BlankRecord(24, 5);
  tiny.dwLevel = 128;
  // The percentage of this white page is 0, so writing it would visibly replace the 0x7E.
  tiny.bValue[0] = 0x7E;
  IsBlankPageEx2(&page.info, &tiny);
  EXPECT_EQ(0x7E, tiny.bValue[0]) << "the value lies beyond a 24-byte record";
  EXPECT_EQ(64 * 32, tiny.lDenominator);
}

// The comparison is strict: 10 % dark exceeds 5 but not 10. Inverted, 100 - 10 = 90 is compared,
// which exceeds 89 but not 90. The stored percentage stays 10 either way.
TEST(BlankPage, histogram_percentage_and_rational_modes) {
  TestImage page(100, 10, 8, 1, 0, 0, 255);
  for (int64_t x = 0; x < 100; ++x) page.row(0)[x] = 10;  // 10 % dark
  struct Case {
    uint64_t threshold;
    uint32_t inverted;
    int want;
  } cases[] = {{5, 0, 1}, {10, 0, 0}, {89, 1, 1}, {90, 1, 0}};
  for (const Case& c : cases) {
    tagISBLANKINFO r = BlankRecord(116, c.threshold);
    r.dwLevel = 128;
    r.dwInverted = c.inverted;
    EXPECT_EQ(c.want, IsBlankPageEx2(&page.info, &r)) << c.threshold;
    EXPECT_EQ(10, Percentage(r));
  }
  // Above 100 the threshold is a ratio: 1/20 < 100/1000.
  tagISBLANKINFO r = BlankRecord(116, 0);
  const tagSHORTRAT limit{1, 20};
  std::memcpy(r.bThreshold, &limit, sizeof limit);
  r.bThreshold[4] = 1;  // makes the 64-bit value exceed 100
  r.dwLevel = 128;
  EXPECT_EQ(1, IsBlankPageEx2(&page.info, &r));
  tagSHORTRAT value;
  std::memcpy(&value, r.bValue, sizeof value);
  EXPECT_EQ(100, value.num);
  EXPECT_EQ(1000, value.den);
  // Counts accumulate across calls, so they are cleared before the record is used again. The
  // inverted ratio is not taken from the complement: 900/1000 would exceed 1/20, yet the expected
  // answer is 0.
  r.lNumerator = r.lDenominator = 0;
  r.dwInverted = 1;
  EXPECT_EQ(0, IsBlankPageEx2(&page.info, &r));
}

TEST(BlankPage, binary_counts_over_the_area_and_accumulate) {
  TestImage page(120, 120, 1, 1);
  page.info.lXResolution = page.info.lYResolution = 5;  // no 5 mm margins
  // Sets dots where both x and y are even, one pixel in four. The 100 x 100 area from (10, 10)
  // therefore holds 50 x 50 of them.
  for (int64_t y = 0; y < 120; y += 2) {
    for (int64_t x = 0; x < 120; ++x) page.set_bit(x, y, x % 2 == 0);
  }
  tagISBLANKINFO r = BlankRecord(116, 50);
  r.lAreaX = 10;
  r.lAreaY = 10;
  r.lAreaThird = 100;
  r.lAreaFourth = 100;
  IsBlankPageEx2(&page.info, &r);
  EXPECT_EQ(100 * 100, r.lDenominator) << "width x height from (10, 10)";
  EXPECT_EQ(50 * 50, r.lNumerator);
  IsBlankPageEx2(&page.info, &r);
  EXPECT_EQ(2 * 100 * 100, r.lDenominator) << "a second band adds its counts";

  // A fresh record drops the accumulated counts. With dwMode 1 the last two area fields are the
  // right and bottom limits, so 10 to 100 spans 90 pixels each way, with 45 dots per direction,
  // and the denominator is twice the area.
  r = BlankRecord(116, 50);
  r.lAreaX = r.lAreaY = 10;
  r.lAreaThird = r.lAreaFourth = 100;
  r.dwMode = 1;
  IsBlankPageEx2(&page.info, &r);
  EXPECT_EQ(2 * 90 * 90, r.lDenominator) << "the edge count reads right and bottom";
  EXPECT_EQ(45u * 45u, r.dwLineEdges);
  EXPECT_EQ(45u * 45u, r.dwColumnEdges) << "each black dot ends above a white one";

  // An area reaching past the page counts only the page's pixels.
  r = BlankRecord(116, 50);
  // The area would run from 100 to 1100, but the page ends at 120, leaving 20 x 20 pixels.
  r.lAreaX = r.lAreaY = 100;
  r.lAreaThird = r.lAreaFourth = 1000;
  IsBlankPageEx2(&page.info, &r);
  EXPECT_EQ(20 * 20, r.lDenominator);
}

TEST(BlankPage, margin_exclusion_drops_the_border_runs) {
  TestImage black(40, 30, 1, 1, 0, 0, 0xFF);
  tagISBLANKINFO r = BlankRecord(116, 5);
  // On an all-black page each row is one border run, so nothing is left to count. A zero
  // denominator must give a percentage of 0 and the answer 0.
  r.dwMode = 0x101;
  EXPECT_EQ(0, IsBlankPageEx2(&black.info, &r));
  EXPECT_EQ(0, r.lDenominator);
  EXPECT_EQ(0, Percentage(r));

  // Gray page: dark borders around light paper with one dark dot.
  TestImage gray(60, 20, 8, 1);
  gray.info.lXResolution = gray.info.lYResolution = 5;
  // The paper spans the full height, so the dark borders are 10 columns on each side and 40 x 20
  // pixels remain. The dot at (30, 5) touches neither border and is still counted.
  PaintPaper(gray, 10, 0, 50, 20, 240, 0);
  gray.row(5)[30] = 0;
  tagISBLANKINFO g = BlankRecord(116, 50);
  g.dwMode = 0x100;
  g.dwInverted = 1;
  IsBlankPageEx2(&gray.info, &g);
  EXPECT_EQ(40 * 20, g.lDenominator);
  EXPECT_EQ(1, g.lNumerator);
}

// Both failures return 0, the same value as an ordinary negative answer, so the last error is what
// tells them apart. An unsupported depth resets it to 0, while missing pixels set a code even
// though this descriptor is 16-bit too.
TEST(BlankPage, depth_and_pixels) {
  TestImage deep(10, 10, 16, 1);
  tagISBLANKINFO r = BlankRecord(116, 5);
  IpSetLastError(7);
  EXPECT_EQ(0, IsBlankPageEx2(&deep.info, &r));
  EXPECT_EQ(0, IpGetLastError());
  tagZELIMAGEINFO empty = deep.info;
  empty.lpImage = nullptr;
  EXPECT_EQ(0, IsBlankPageEx2(&empty, &r));
  EXPECT_EQ(static_cast<int>(ZELIP_E_OUT_OF_MEMORY), IpGetLastError());
}

// The area is the paper, 900 x 1100 at (150, 200), less a tenth of its size on each side: 90
// columns and 110 rows. It is stored as 240, 310, 720, 880, with width and height in the last two
// fields.
TEST(BlankPage, automatic_area_is_stored_as_a_rectangle) {
  TestImage page(1200, 1500, 8, 1);
  PaintPaper(page, 150, 200, 1050, 1300);
  tagISBLANKINFO r = BlankRecord(116, 5);
  r.dwLevel = 128;
  r.dwAutoArea = 1;
  IsBlankPageEx2(&page.info, &r);
  EXPECT_NEAR(150 + 90, r.lAreaX, 2);
  EXPECT_NEAR(200 + 110, r.lAreaY, 2);
  EXPECT_NEAR(900 - 180, r.lAreaThird, 2);
  EXPECT_NEAR(1100 - 220, r.lAreaFourth, 2);
}

TEST(PatchCode, bar_classes_at_300_dpi) {
  // The pairs straddle each class limit: at 300 dpi classes 2 to 5 begin at 15, 34, 54 and 77
  // pixels. The bars drawn by RenderPatch at this resolution, 24 and 60 pixels, fall in classes 2
  // and 4.
  const std::pair<int64_t, int> cases[] = {{14, 1}, {15, 2}, {33, 2}, {34, 3},
                                           {53, 3}, {54, 4}, {76, 4}, {77, 5}};
  for (auto [length, want] : cases) EXPECT_EQ(want, BarSizeOf(length, 300)) << length;
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(0, GetPatchSearchArea(200, 300, &a, &b, &c));
  EXPECT_EQ(1125, a);
  EXPECT_EQ(44, b);
  EXPECT_EQ(66, c);
  // Each output pointer may be null; the call still succeeds.
  EXPECT_EQ(0, GetPatchSearchArea(200, 300, nullptr, nullptr, nullptr));
}

TEST(PatchCode, votes_leave_out_the_outer_hits) {
  // Builds hits that all have x = 0, so y alone separates them. Three hits leave one after the
  // outer two are dropped, which is too few for a result; four leave two. In orientation 1 the
  // equal x values no longer single out the same outer hits, and the answer changes from 3 to 2.
  const auto hits = [](std::initializer_list<std::pair<int, int64_t>> list) {
    std::vector<PatchHit> out;
    for (auto [type, y] : list) out.push_back({{0, y}, type});
    return out;
  };
  EXPECT_EQ(0, SelectPatchCode(hits({{2, 10}, {2, 20}, {2, 30}}), 0));
  EXPECT_EQ(2, SelectPatchCode(hits({{2, 10}, {2, 20}, {2, 30}, {2, 40}}), 0));
  EXPECT_EQ(3, SelectPatchCode(hits({{2, 10}, {3, 20}, {3, 30}, {2, 40}}), 0));
  EXPECT_EQ(2, SelectPatchCode(hits({{3, 10}, {2, 20}, {3, 30}, {2, 40}}), 0));
  EXPECT_EQ(2, SelectPatchCode(hits({{2, 10}, {3, 20}, {3, 30}, {2, 40}}), 1)) << "x decides in orientation 1";
}

namespace {

// One row per patch type, one entry per bar or gap from the leading edge, 1 for wide. Even
// positions are black bars. Each row has two wide entries, both at even positions, so gaps are
// always narrow and all types have the same total length.
constexpr int kPatterns[6][7] = {
    {0, 0, 0, 0, 1, 0, 1}, {1, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0},
    {0, 0, 1, 0, 1, 0, 0}, {0, 0, 1, 0, 0, 0, 1}, {1, 0, 1, 0, 0, 0, 0},
};

// A 1-bit sheet with the bars of a patch type read from the leading edge of
// the given orientation.
void RenderPatch(TestImage& page, int type, uint32_t orientation, int64_t dpi) {
  // At 300 dpi a narrow element is 24 pixels and a wide one 60. With the 90 blank pixels added
  // next, a pattern takes 90 + 5 * 24 + 2 * 60 = 330 of the 540 pixels available.
  const int64_t narrow = dpi * 8 / 100, wide = dpi * 20 / 100;
  std::vector<uint8_t> along;  // 1 = black, from the leading edge
  along.insert(along.end(), static_cast<size_t>(dpi * 3 / 10), 0);
  for (int i = 0; i < 7; ++i) {
    along.insert(along.end(), static_cast<size_t>(kPatterns[type - 1][i] ? wide : narrow), i % 2 == 0);
  }
  const int64_t across = 2 * dpi, len = static_cast<int64_t>(along.size());
  for (int64_t a = 0; a < len; ++a) {
    if (!along[a]) continue;
    for (int64_t c = dpi / 4; c < across - dpi / 4; ++c) {
      const int64_t w = page.info.lWidth - 1, h = page.info.lHeight - 1;
      // Puts the leading edge at the top, right, bottom or left for orientations 0 to 3. The
      // coordinate along the bars is mirrored for 2 and 3, so each sheet is a true rotation of the
      // first and not a mirror image.
      switch (orientation) {
        case 0: page.set_bit(c, a, true); break;
        case 1: page.set_bit(w - a, c, true); break;
        case 2: page.set_bit(w - c, h - a, true); break;
        default: page.set_bit(a, h - c, true); break;
      }
    }
  }
}

}  // namespace

TEST(PatchCode, rendered_sheets_of_every_type_and_orientation) {
  for (int64_t dpi : {200, 300, 600}) {
    const int64_t along = dpi * 18 / 10, across = 2 * dpi;
    for (uint32_t orientation = 0; orientation < 4; ++orientation) {
      for (int type = 1; type <= 6; ++type) {
        const bool upright = orientation % 2 == 0;
        TestImage page(upright ? across : along, upright ? along : across, 1, 1);
        page.info.lXResolution = page.info.lYResolution = dpi;
        RenderPatch(page, type, orientation, dpi);
        tagDETECTPATCHINFO info{};
        info.lRight = page.info.lWidth - 1;
        info.lBottom = page.info.lHeight - 1;
        info.dwOrientation = orientation;
        info.dwEnabled = 0x3F;
        ASSERT_EQ(0, DetectPatchCode(&page.info, &info));
        EXPECT_EQ(static_cast<uint32_t>(type), info.dwType) << dpi << " dpi, orientation " << orientation;
        // Bit type - 1 enables a type, so for type 4 the mask becomes 0x37. The call must still
        // return 0 and overwrite the type found by the previous call with 0.
        info.dwEnabled = 0x3F & ~(1u << (type - 1));
        ASSERT_EQ(0, DetectPatchCode(&page.info, &info));
        EXPECT_EQ(0u, info.dwType) << "type " << type << " disabled";
      }
    }
  }
}

TEST(PatchCode, gray_sheet_and_bad_orientation) {
  TestImage bits(600, 540, 1, 1);
  bits.info.lXResolution = bits.info.lYResolution = 300;
  RenderPatch(bits, 4, 0, 300);
  TestImage gray(600, 540, 8, 1);
  gray.info.lXResolution = gray.info.lYResolution = 300;
  for (int64_t y = 0; y < 540; ++y) {
    for (int64_t x = 0; x < 600; ++x) gray.row(y)[x] = bits.bit(x, y) ? 30 : 220;
  }
  tagDETECTPATCHINFO info{};
  info.dwLevel = 128;
  info.lRight = 599;
  info.lBottom = 539;
  info.dwEnabled = 0x3F;
  ASSERT_EQ(0, DetectPatchCode(&gray.info, &info));
  EXPECT_EQ(4u, info.dwType);
  // The search must be limited to the page: walking 2^61 columns would not finish in any useful
  // time.
  info.lLeft = info.lTop = -(int64_t{1} << 60);
  info.lRight = info.lBottom = int64_t{1} << 60;
  ASSERT_EQ(0, DetectPatchCode(&gray.info, &info)) << "a huge rectangle ends";
  EXPECT_EQ(4u, info.dwType);
  info.dwOrientation = 4;
  // Orientation 4 is outside 0 to 3; the preset 9 shows that a refused call leaves the result
  // alone.
  info.dwType = 9;
  EXPECT_EQ(static_cast<int>(ZELIP_E_INVALID_ARG), DetectPatchCode(&gray.info, &info));
  EXPECT_EQ(9u, info.dwType);
}
