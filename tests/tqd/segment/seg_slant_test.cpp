/*
 * Checks how a block is divided for slanted text: ocrKeishaDivision returns a number of divisions
 * and a signed slant. The pages are synthetic, with boxes laid out in lines or columns that drift
 * at a known rate, so sign and rough size of the slant can be predicted. Most tests go through
 * divide(), which also verifies that the scratch area is handed back cleared. The last test ties
 * the function to block initialisation.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_slant.h"

using namespace seg_test;

namespace {

struct Result {
  // Kept as int, so a failed check prints a number and not a character.
  int divisions;
  int64_t slant;
};

Result divide(const Page& page, OCR_RectInfo rect, char writing_mode) {
  std::vector<unsigned char> scratch(4096, 0);
  OCR_AreaInfo area{scratch.data(), 0, scratch.size()};
  // The count and the slant start at values no test expects, so an output left unwritten is
  // noticed.
  char count = -1;
  int64_t slant = 99;
  ocrKeishaDivision(page.info(), &rect, writing_mode, &count, &slant, &area);
  for (unsigned char b : scratch) EXPECT_EQ(b, 0) << "scratch is left cleared";
  return {count, slant};
}

// Horizontal text lines of glyph boxes across the page, each line drifting
// by `drift` rows over `run` columns (positive: downward to the right).
Page slanted_lines(int32_t w, int32_t h, int32_t drift, int32_t run) {
  // Lines are 60 rows apart and 30 high, so flat lines have 30 white rows between them.
  Page page(w, h, 300);
  for (int32_t base = 40; base + 40 < h - 60; base += 60)
    for (int32_t x = 0; x + 24 < w; x += 30) {
      // Integer division turns the drift into steps: with 1 in 20, x = 30 moves down 1 row and x =
      // 600 moves down 30.
      const int32_t y = base + x * drift / run;
      // Boxes that would leave the page are skipped, not clipped. A line from row 40 rising 1 in
      // 20 ends before x = 840, where y would be 40 - 42 = -2.
      if (y < 0 || y + 30 >= h) continue;
      page.box(x, y, x + 23, y + 29);
    }
  return page;
}

// The same turned by a quarter: vertical columns of glyph boxes, each
// drifting by `drift` columns over `run` rows.
Page slanted_columns(int32_t w, int32_t h, int32_t drift, int32_t run) {
  Page page(w, h, 300);
  for (int32_t base = 40; base + 40 < w - 60; base += 60)
    for (int32_t y = 0; y + 24 < h; y += 30) {
      // The drift is applied to x and depends on y, the mirror of the horizontal case.
      const int32_t x = base + y * drift / run;
      if (x < 0 || x + 30 >= w) continue;
      page.box(x, y, x + 29, y + 23);
    }
  return page;
}

}  // namespace

// Cases where no slant is measured. The count still depends on the width, or on the height for
// vertical text: 3000 / 480 = 6 for the low block, and 3 for both blank blocks that are 3000 long.
TEST(SegSlantDivision, small_blank_and_flat_blocks) {
  struct Case {
    const char* what;
    int32_t w, h;
    bool ink;
    OCR_RectInfo rect;
    char mode;
    int expected_divisions;
  } cases[] = {
      {"narrower than 8d", 600, 400, true, {0, 0, 400, 400}, 0, 1},
      {"lower than 3d", 3000, 400, true, {0, 0, 3000, 170}, 0, 3000 / 480},
      {"too little black: default width", 3000, 1000, false, {0, 0, 3000, 1000}, 0, 3},
      {"vertical, too little black", 1000, 3000, false, {0, 0, 1000, 3000}, 2, 3},
      {"vertical, too small", 400, 600, true, {0, 0, 150, 600}, 1, 1},
      {"wide block caps at 8", 16000, 200, false, {0, 0, 16000, 200}, 0, 8},
  };
  for (const Case& c : cases) {
    // Blank pages have too little black to measure; the others get lines without drift, so the
    // size of the block decides the result.
    Page page = c.ink ? slanted_lines(c.w, c.h, 0, 1) : Page(c.w, c.h, 300);
    const Result r = divide(page, c.rect, c.mode);
    EXPECT_EQ(r.divisions, c.expected_divisions) << c.what;
    EXPECT_EQ(+r.slant, 0) << c.what;
  }
}

TEST(SegSlantDivision, drift_of_the_lines_gives_the_slant_and_its_sign) {
  const Page flat = slanted_lines(2000, 1000, 0, 1);
  const Page down = slanted_lines(2000, 1000, 1, 20);
  const Page up = slanted_lines(2000, 1000, -1, 20);
  const Result f = divide(flat, {0, 0, 2000, 1000}, 0);
  const Result d = divide(down, {0, 0, 2000, 1000}, 0);
  const Result u = divide(up, {0, 0, 2000, 1000}, 0);
  EXPECT_EQ(+f.slant, 0);
  // The slant is the drift in rows over 1138 columns, negative when the
  // lines run downward to the right (1 row in 20 columns: about 57).
  EXPECT_GE(+d.slant, -80);
  // The limits are wide because boxes move in whole rows and the measured value is only close to
  // 1138 / 20 = 57.
  EXPECT_LE(+d.slant, -30);
  EXPECT_GE(+u.slant, 30);
  EXPECT_LE(+u.slant, 80);
  EXPECT_GT(d.divisions, f.divisions) << "drifting lines are cut into more divisions";
  for (const Result& r : {f, d, u}) {
    EXPECT_GE(r.divisions, 1);
    EXPECT_LE(r.divisions, 8);
    // A count of 2 may go only with a slant of -1, 0 or 1; the square covers both signs in one
    // check.
    if (r.divisions == 2) {
      EXPECT_LE(+r.slant * r.slant, 1);
    }
  }
}

// The sign is the reverse of horizontal text: a drift of +1 in 20 gives a positive slant here and
// a negative one there.
TEST(SegSlantDivision, vertical_writing_measures_drifting_columns) {
  const Page left = slanted_columns(1000, 2000, 1, 20);
  const Page right = slanted_columns(1000, 2000, -1, 20);
  const Result l = divide(left, {0, 0, 1000, 2000}, 2);
  const Result r = divide(right, {0, 0, 1000, 2000}, 2);
  // Columns running rightward as they go down have a positive slant.
  EXPECT_GE(+l.slant, 30);
  EXPECT_LE(+l.slant, 80);
  EXPECT_GE(+r.slant, -80);
  EXPECT_LE(+r.slant, -30);
  EXPECT_GT(l.divisions, 1);
}

TEST(SegSlantDivision, scratch_too_small_leaves_the_default_width) {
  Page page = slanted_lines(3000, 1000, 1, 20);
  // Eight bytes can't hold the working data for this block, so the function must fall back instead
  // of writing past the end. The result is that of a blank block 3000 wide: 3 divisions and a
  // slant of 0, replacing the 5 set below.
  unsigned char scratch[8] = {};
  OCR_AreaInfo area{scratch, 0, sizeof scratch};
  OCR_RectInfo rect{0, 0, 3000, 1000};
  char count = 0;
  int64_t slant = 5;
  ocrKeishaDivision(page.info(), &rect, 0, &count, &slant, &area);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(slant, 0);
}

// Compares the block's stored values with a direct call on the same page, rectangle and mode, so
// it holds whatever the exact measurement is.
TEST(SegSlantDivision, initialising_with_a_measured_count_uses_it) {
  Page page = slanted_lines(2000, 1000, 1, 20);
  Block blk;
  ASSERT_EQ(blk.init(page.info(), {0, 0, 2000, 1000}, param(0, 1)), 0);
  const Result r = divide(page, {0, 0, 2000, 1000}, 0);
  EXPECT_EQ(blk.area->divisions, r.divisions);
  EXPECT_EQ(tqd_seg::slant_of(blk.area), +r.slant);
}
