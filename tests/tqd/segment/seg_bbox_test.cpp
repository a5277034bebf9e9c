/*
 * These tests check the search for the outermost black pixels of a rectangle in a page bitmap,
 * from each of its four sides. The plain finders scan from a start towards a limit and return the
 * first row or column with ink. The expanding ones walk outwards through inked rows or columns and
 * return where the run ends. Both kinds answer -1 for bad ranges, and the plain ones also when
 * they find nothing.
 */
#include <gtest/gtest.h>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_bbox.h"

using namespace seg_test;

namespace {

using Finder = int32_t (*)(const OCR_ImageInfo*, int32_t, int32_t, int32_t, int32_t);

// `a` and `b` bound the span across the scan, columns for top and bottom, rows for left and right.
// `c` is where the scan starts and `d` its last position, so `c` is the larger one for the plain
// bottom and right finders.
struct FindCase {
  const char* what;
  Finder find;
  int32_t a, b, c, d;
  int32_t expected;
};

}  // namespace

TEST(SegBoundingBox, single_pixel_is_found_from_every_side) {
  Page page(40, 30);
  page.set(5, 7);
  const int32_t W = 40, H = 30;
  const FindCase cases[] = {
      {"top", ocr_findtop, 5, 5, 0, H - 1, 7},
      {"bottom", ocr_findbottom, 5, 5, H - 1, 0, 7},
      {"left", ocr_findleft, 0, H - 1, 0, W - 1, 5},
      {"right", ocr_findright, 0, H - 1, W - 1, 0, 5},
      {"top past the pixel", ocr_findtop, 0, W - 1, 8, H - 1, -1},
      {"left past the pixel", ocr_findleft, 0, H - 1, 6, W - 1, -1},
      {"right before the pixel", ocr_findright, 0, H - 1, 4, 0, -1},
      {"bottom above the pixel", ocr_findbottom, 0, W - 1, 6, 0, -1},
  };
  for (const FindCase& c : cases)
    EXPECT_EQ(c.find(page.info(), c.a, c.b, c.c, c.d), c.expected) << c.what;
}

// Columns 8 to 15 share one byte, so a span of 9 to 14 has to mask out the pixels at 8 and 15 and
// find just the one at column 12, row 12. Likewise a left scan from column 5 must skip the pixel
// at 3 in its first byte and go on to 8.
TEST(SegBoundingBox, spans_are_masked_inside_their_bytes) {
  Page page(40, 20);
  page.box(8, 3, 8, 3);
  page.box(15, 4, 15, 4);
  page.set(3, 10);   // left of x0 in the first byte of a long span
  page.set(12, 12);
  const FindCase cases[] = {
      {"one-byte span ignores its neighbours", ocr_findtop, 9, 14, 0, 19, 12},
      {"one-byte span, bottom", ocr_findbottom, 9, 14, 19, 0, 12},
      {"column 8 itself", ocr_findtop, 8, 14, 0, 19, 3},
      {"left starts at x0, not before", ocr_findleft, 0, 19, 5, 39, 8},
      {"right of a one-byte span", ocr_findright, 0, 19, 14, 9, 12},
      {"left inside rows", ocr_findleft, 10, 12, 0, 39, 3},
      {"left inside rows past x0", ocr_findleft, 10, 12, 4, 39, 12},
  };
  for (const FindCase& c : cases)
    EXPECT_EQ(c.find(page.info(), c.a, c.b, c.c, c.d), c.expected) << c.what;
}

// Bounds are inclusive, so W and H themselves already lie outside the page. A start and limit in
// the wrong order for the direction of the scan are refused rather than swapped.
TEST(SegBoundingBox, blank_rectangles_and_bad_ranges_answer_minus_one) {
  Page page(40, 30);
  page.box(20, 20, 25, 25);
  const int32_t W = 40, H = 30;
  const FindCase cases[] = {
      {"blank top", ocr_findtop, 0, 19, 0, H - 1, -1},
      {"blank left", ocr_findleft, 0, 19, 0, W - 1, -1},
      {"top x1 = W", ocr_findtop, 0, W, 0, H - 1, -1},
      {"top y1 = H", ocr_findtop, 0, W - 1, 0, H, -1},
      {"top x0 > x1", ocr_findtop, 5, 4, 0, H - 1, -1},
      {"top negative", ocr_findtop, -1, 5, 0, H - 1, -1},
      {"bottom from H", ocr_findbottom, 0, W - 1, H, 0, -1},
      {"bottom reversed", ocr_findbottom, 0, W - 1, 3, 4, -1},
      {"left x1 = W", ocr_findleft, 0, H - 1, 0, W, -1},
      {"left y1 = H", ocr_findleft, 0, H, 0, W - 1, -1},
      {"right from W", ocr_findright, 0, H - 1, W, 0, -1},
      {"right reversed", ocr_findright, 0, H - 1, 3, 4, -1},
      {"right rows reversed", ocr_findright, 5, 4, W - 1, 0, -1},
  };
  for (const FindCase& c : cases)
    EXPECT_EQ(c.find(page.info(), c.a, c.b, c.c, c.d), c.expected) << c.what;
}

// The order of calls matters: `top` serves as the limit for the bottom scan, both then narrow the
// rows for the left scan, and `left` limits the right one.
TEST(SegBoundingBox, box_of_a_glyph_in_two_calls_per_axis) {
  Page page(64, 48);
  page.box(17, 9, 30, 33);
  const OCR_ImageInfo* im = page.info();
  const int32_t top = ocr_findtop(im, 0, 63, 0, 47);
  const int32_t bottom = ocr_findbottom(im, 0, 63, 47, top);
  const int32_t left = ocr_findleft(im, top, bottom, 0, 63);
  const int32_t right = ocr_findright(im, top, bottom, 63, left);
  EXPECT_EQ(top, 9);
  EXPECT_EQ(bottom, 33);
  EXPECT_EQ(left, 17);
  EXPECT_EQ(right, 30);
}

// The block covers columns 4 to 40 and rows 10 to 20. A start inside it yields the last inked row
// or column before a blank one, or the limit if that comes first. A blank start yields the
// position one step behind it, so top from row 25 gives 26 and bottom from row 5 gives 4. Callers
// therefore have to expect a result outside the range they passed. Here the limit for top and left
// lies at or below the start, the reverse of the plain finders.
TEST(SegBoundingBox, expanding_follows_the_run_of_non_blank_rows_and_columns) {
  Page page(48, 40);
  page.box(4, 10, 40, 20);  // solid block
  const OCR_ImageInfo* im = page.info();
  const FindCase cases[] = {
      {"top from a blank row", ocr_findtop_expand, 4, 40, 25, 0, 26},
      {"top inside the block", ocr_findtop_expand, 4, 40, 15, 0, 10},
      {"top reaching the limit", ocr_findtop_expand, 4, 40, 15, 12, 12},
      {"bottom inside the block", ocr_findbottom_expand, 4, 40, 12, 39, 20},
      {"bottom from a blank row", ocr_findbottom_expand, 4, 40, 5, 39, 4},
      {"bottom reaching the limit", ocr_findbottom_expand, 4, 40, 12, 18, 18},
      {"left inside the block", ocr_findleft_expand, 10, 20, 30, 0, 4},
      {"left from a blank column", ocr_findleft_expand, 10, 20, 44, 0, 45},
      {"left reaching the limit", ocr_findleft_expand, 10, 20, 30, 6, 6},
      {"right over full groups", ocr_findright_expand, 10, 20, 5, 47, 40},
      {"right from a blank column", ocr_findright_expand, 10, 20, 2, 47, 1},
      {"right reaching the limit", ocr_findright_expand, 10, 20, 5, 33, 33},
      {"bad top limit", ocr_findtop_expand, 4, 40, 15, 16, -1},
      {"start row outside the page", ocr_findtop_expand, 4, 40, 40, 0, -1},
      {"start column outside the page", ocr_findleft_expand, 10, 20, 48, 0, -1},
      {"bottom limit = H", ocr_findbottom_expand, 4, 40, 12, 40, -1},
      {"negative start column", ocr_findright_expand, 10, 20, -1, 47, -1},
  };
  for (const FindCase& c : cases)
    EXPECT_EQ(c.find(im, c.a, c.b, c.c, c.d), c.expected) << c.what;
}
