/*
 * Checks the handling of long horizontal frame strokes: measuring their slope, marking the columns
 * of box sides between them and recording them as lines of a block. stairs draws stepped strokes
 * for slant_of, bits_of turns an output bitmap into a set of columns, and FrameBlock reads
 * recorded lines back from the block's list. A slant is given in columns per row of drift,
 * positive when the stroke falls to the right; a level stroke answers twice the width of the area.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_frame_hline.h"
#include "tqd/segment/seg_list.h"

using namespace seg_test;

namespace {

// Answered when an area cannot be measured at all, which keeps it apart from the finite value of a
// level stroke.
constexpr double kNoSlant = 2147483647.0;

// s starts at 0, which no test expects, so a call that wrote nothing would show up as a failure.
double slant_of(const Page& page, int x, int y, int w, int h, int mode) {
  double s = 0;
  ocrhGetFrameSlant(page.bits(), page.stride(), x, y, w, h, &s, mode);
  return s;
}

// Byte column j holds solid rows row(j) .. row(j) + extra(j) + 2.
template <typename Row, typename Extra>
void stairs(Page& page, int from, int to, Row row, Extra extra) {
  // Steps fall on byte borders, so in each row a byte is either fully inked or white.
  for (int j = from; j <= to; ++j) page.box(8 * j, row(j), 8 * j + 7, row(j) + extra(j) + 2);
}

}  // namespace

TEST(SegFrameSlant, areas_too_low_or_too_narrow) {
  Page page(400, 100);
  page.box(0, 5, 399, 7);
  EXPECT_EQ(slant_of(page, 0, 0, 128, 8, 0), kNoSlant) << "8 rows";
  EXPECT_EQ(slant_of(page, 3, 0, 20, 40, 0), 40.0) << "two whole bytes";
  // Columns 3..12 contain no complete group of 8 that starts on a byte border.
  EXPECT_EQ(slant_of(page, 3, 0, 10, 40, 0), kNoSlant) << "no whole byte";
  EXPECT_EQ(slant_of(page, 0, 0, 128, 40, 0), 256.0) << "level line";
  Page blank(400, 100);
  // A page without ink answers like a level line, 2 * 128, and not like an area that cannot be
  // measured.
  EXPECT_EQ(slant_of(blank, 0, 0, 128, 40, 0), 256.0) << "no stroke";
}

TEST(SegFrameSlant, slope_of_stepped_lines) {
  struct Case {
    const char* what;
    // 1 / 2 means one row per two bytes, thus 16 columns per row. 2 / 1 is really 4 columns per
    // row, but the answer never gets steeper than 8.
    int rows_per_byte_num, rows_per_byte_den;  // drift per byte column
    bool rising;
    int mode;
    double slant;
  } cases[] = {
      {"one row per 8 columns", 1, 1, false, 0, 8.0},
      {"one row per 4 columns, raised to 8", 2, 1, false, 0, 8.0},
      {"one row per 16 columns", 1, 2, false, 1, 16.0},
      {"rising one row per 8 columns", 1, 1, true, 0, -8.0},
      {"rising one row per 16 columns", 1, 2, true, 1, -16.0},
  };
  for (const Case& c : cases) {
    Page page(400, 100);
    const int n = 16;
    auto lo = [&](int j) {
      const int k = c.rising ? n - 1 - j : j;
      return 4 + k * c.rows_per_byte_num / c.rows_per_byte_den;
    };
    // At half a row per byte an odd k lies in mid-step and gets one more row: k = 1 covers rows
    // 4..7 and k = 2 rows 5..7, so the stroke stays connected.
    auto extra = [&](int j) {
      const int k = c.rising ? n - 1 - j : j;
      return (k * c.rows_per_byte_num) % c.rows_per_byte_den ? 1 : 0;
    };
    stairs(page, 0, n - 1, lo, extra);
    EXPECT_DOUBLE_EQ(slant_of(page, 0, 0, 8 * n, 60, c.mode), c.slant) << c.what;
  }
}

TEST(SegFrameSlant, bridging_joins_a_broken_level_line) {
  // A level line over byte columns 0..14 and 17..29 and a stroke of slope
  // 1/8 over 5..25: alone the stroke is the longest chain, bridged the line.
  Page page(240, 60);
  page.box(0, 5, 8 * 15 - 1, 7);
  page.box(8 * 17, 5, 239, 7);
  // The stroke spans 21 byte columns. The level line's parts span 15 and 13, each shorter than
  // that, but 30 once the gap of two is bridged.
  stairs(page, 5, 25, [](int j) { return 15 + j; }, [](int) { return 0; });
  EXPECT_DOUBLE_EQ(slant_of(page, 0, 0, 240, 50, 0), 8.0);
  // Mode 1 bridges the gap, so the level line wins and answers 2 * 240.
  EXPECT_DOUBLE_EQ(slant_of(page, 0, 0, 240, 50, 1), 480.0);
}

namespace {

// Bit 0 of out stands for the first column of the byte that holds first_column, so positions are
// counted from that byte border.
std::set<int> bits_of(const std::vector<unsigned char>& out, int first_column) {
  std::set<int> s;
  for (size_t i = 0; i < 8 * out.size(); ++i)
    if (out[i / 8] & (0x80u >> (i % 8))) s.insert(first_column / 8 * 8 + static_cast<int>(i));
  return s;
}

}  // namespace

TEST(SegFrameProject, no_profile_above_base_sets_the_whole_span) {
  Page page(200, 40);
  OCR_RectInfo rect{16, 0, 40, 20};
  std::vector<unsigned char> out(8, 0), marks(200, 0xEE);
  std::vector<int32_t> profile(200, 7);
  ocrhGetFrameProject(page.info(), &rect, 20, 0, 1000, 0, 0, out.data(), profile.data(),
                      marks.data(), 5, 0);
  std::set<int> want;
  // Columns 16..55 are the 40 of the rectangle. Comparing whole sets also catches bits set outside
  // it.
  for (int c = 16; c <= 55; ++c) want.insert(c);
  EXPECT_EQ(bits_of(out, 16), want);
}

TEST(SegFrameProject, level_row_of_boxes_marks_the_box_sides) {
  // Five sides 32 columns apart, a character inside each box, top and
  // bottom lines one row each (base 2, top 30).
  Page page(200, 40);
  page.box(16, 0, 16 + 129, 0);
  page.box(16, 29, 16 + 129, 29);
  // Sides are 2 wide and start at columns 16, 48, 80, 112 and 144.
  for (int k = 0; k < 5; ++k) page.box(16 + 32 * k, 0, 17 + 32 * k, 29);
  for (int k = 0; k < 4; ++k) page.box(27 + 32 * k, 10, 36 + 32 * k, 19);
  OCR_RectInfo rect{16, 0, 130, 30};
  std::vector<unsigned char> out(24, 0), marks(200, 0);
  std::vector<int32_t> profile(200, 0);
  ocrhGetFrameProject(page.info(), &rect, 30, 2, 1000, 0, 0, out.data(), profile.data(),
                      marks.data(), 5, 0);
  // Each side after the first is marked with one extra column on its left, such as 47 for 48 and
  // 49. The characters at 27..36 and onwards leave no mark.
  EXPECT_EQ(bits_of(out, 16),
            (std::set<int>{16, 17, 47, 48, 49, 79, 80, 81, 111, 112, 113, 143, 144, 145}));
}

TEST(SegFrameProject, unsuitable_rectangles_leave_everything_untouched) {
  Page page(200, 40);
  // Full ink makes sure that the shape of the rectangle is the reason for the refusal.
  page.box(0, 0, 199, 39);
  // The nonzero fillings in marks and profile reveal even a write that only clears them.
  std::vector<unsigned char> out(24, 0), marks(200, 0xEE);
  std::vector<int32_t> profile(200, 7);
  OCR_RectInfo narrow{0, 0, 2, 30};  // columns 0..5: one image byte
  ocrhGetFrameProject(page.info(), &narrow, 30, 0, 1000, 0, 0, out.data(), profile.data(),
                      marks.data(), 5, 0);
  OCR_RectInfo drifting{16, 0, 20, 30};  // 29 rows at slant 1 drift past the width
  ocrhGetFrameProject(page.info(), &drifting, 30, 0, 1, 0, 0, out.data(), profile.data(),
                      marks.data(), 5, 0);
  EXPECT_EQ(out, std::vector<unsigned char>(24, 0));
  EXPECT_EQ(marks, std::vector<unsigned char>(200, 0xEE));
  EXPECT_EQ(profile, std::vector<int32_t>(200, 7));
}

namespace {

// Tests draw after the constructor has run init, so the block has to see the page's current bits.
// Page and block therefore live in one object.
struct FrameBlock {
  Page page{400, 100};
  Block blk;
  FrameBlock() { blk.init(page.info(), {0, 0, 400, 100}, param(0, 255)); }
  std::vector<std::vector<int>> lines() const {
    std::vector<std::vector<int>> out;
    // Each entry holds position, thickness, start and end, in list order.
    for (ocrseg_line* l = blk.area->first_line; l; l = l->next)
      out.push_back({l->position, l->thickness, l->start, l->end});
    return out;
  }
};

}  // namespace

TEST(SegFrameLineWidth, records_the_frame_lines_found) {
  struct Case {
    const char* what;
    bool bottom;
    int mode;
    // -2 reports a missing bottom line, although the top line has been recorded by then.
    int32_t answer;
    std::vector<std::vector<int>> lines;
  } cases[] = {
      {"top and bottom", true, 0, 0, {{11, 4, 16, 215}, {44, 4, 16, 215}}},
      {"top only", false, 0, -2, {{11, 4, 16, 215}}},
      {"mode 1 keeps the lines of the longest inked stretch", true, 1, 0, {{11, 4, 16, 215}}},
  };
  for (const Case& c : cases) {
    FrameBlock f;
    f.page.box(16, 12, 215, 13);
    if (c.bottom) f.page.box(16, 45, 215, 46);
    // A stroke in rows 12..13 is recorded with one row of margin on each side: position 11,
    // thickness 4. The end is 16 + 200 - 1 = 215.
    EXPECT_EQ(ocrhGetFrameLineWidth(f.blk.area, 16, 10, 200, 40, 400.0, c.mode), c.answer) << c.what;
    EXPECT_EQ(f.lines(), c.lines) << c.what;
  }
}

TEST(SegFrameLineWidth, unsuitable_areas_record_nothing) {
  FrameBlock f;
  f.page.box(16, 12, 215, 13);
  EXPECT_EQ(ocrhGetFrameLineWidth(f.blk.area, 17, 10, 10, 40, 400.0, 0), -1) << "no whole byte";
  EXPECT_EQ(ocrhGetFrameLineWidth(f.blk.area, 16, 10, 200, 2, 400.0, 0), -1) << "thinner than a separator";
  // At 8 columns per row, 200 columns drift 25 rows, more than the height of 20.
  EXPECT_EQ(ocrhGetFrameLineWidth(f.blk.area, 16, 10, 200, 20, 8.0, 0), -1) << "drift past the height";
  // Rows 50..89 hold no ink, as the only stroke lies in rows 12..13.
  EXPECT_EQ(ocrhGetFrameLineWidth(f.blk.area, 16, 50, 200, 40, 400.0, 0), -1) << "too little ink";
  // All four calls share one block, so a single look at the end shows that none of them added a
  // line.
  EXPECT_TRUE(f.lines().empty());
}
