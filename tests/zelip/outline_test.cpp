/*
 * Checks how the light paper area is outlined by a left and a right line of points, and how
 * everything outside those lines is painted white. The tests draw pages with known edges, run
 * detection or the mask, and compare pixels with the drawing. The record passes the outline from
 * detection to the mask: a present outline is reused and stays with the caller, who must release
 * it, while one made inside the mask is released there. In 1-bit pages a set bit is dark.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/zelip/page_fixture.h"
#include "border/zelip/zelip_exports.h"

namespace {

// A zeroed record means no outline is present, which detection requires; dwSize has to be filled
// in before the record is used.
tagDETOUTLINEINFO OutlineRecord() {
  tagDETOUTLINEINFO r{};
  r.dwSize = sizeof r;
  return r;
}

constexpr uint8_t kPaper = 230, kBacking = 20;

// Paper rotated by `degrees` about the page centre.
void PaintRotatedPaper(TestImage& page, double half_w, double half_h, double degrees) {
  const double a = degrees * M_PI / 180, cx = page.info.lWidth / 2.0, cy = page.info.lHeight / 2.0;
  for (int64_t y = 0; y < page.info.lHeight; ++y) {
    for (int64_t x = 0; x < page.info.lWidth; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      // The pixel centre is turned back into the paper's own axes, where the test is a plain box.
      // With y running down, a positive angle lowers the right end of the top edge.
      const double u = dx * std::cos(a) + dy * std::sin(a), v = -dx * std::sin(a) + dy * std::cos(a);
      page.row(y)[x] = std::fabs(u) <= half_w && std::fabs(v) <= half_h ? kPaper : kBacking;
    }
  }
}

// Paper is kept; backing is painted white except right beside the paper
// (the straight chords of a digital edge).
void ExpectOnlyPaperLeft(const TestImage& before, const TestImage& after) {
  int64_t left_over = 0;
  for (int64_t y = 0; y < before.info.lHeight; ++y) {
    for (int64_t x = 0; x < before.info.lWidth; ++x) {
      const uint8_t was = before.row(y)[x], now = after.row(y)[x];
      if (was == kPaper) {
        ASSERT_EQ(kPaper, now) << "paper lost at " << x << "," << y;
        continue;
      }
      if (now == 255) continue;
      // The bounds are checked first, so pixels in the first and last column do not read outside
      // the row.
      const bool beside = (x > 0 && before.row(y)[x - 1] == kPaper) ||
                          (x + 1 < before.info.lWidth && before.row(y)[x + 1] == kPaper);
      ASSERT_TRUE(beside) << "backing left at " << x << "," << y;
      ++left_over;
    }
  }
  EXPECT_LT(left_over, before.info.lHeight) << "at most about one pixel a row";
}

}  // namespace

TEST(Outline, clear_page_gives_the_corners_of_each_side) {
  TestImage page(50, 40, 1, 1);
  tagDETOUTLINEINFO r = OutlineRecord();
  ASSERT_EQ(0, DetectOutlineBin(&page.info, &r));
  ASSERT_EQ(1u, r.dwPresent);
  // Each side of a clear page is one straight vertical line, so its two end points are enough:
  // rows 0 and 39, at column 0 on the left and column 49 on the right.
  ASSERT_EQ(2, r.lLeftCount);
  ASSERT_EQ(2, r.lRightCount);
  EXPECT_EQ(0, r.pLeft[0].x);
  EXPECT_EQ(0, r.pLeft[0].y);
  EXPECT_EQ(39, r.pLeft[1].y);
  EXPECT_EQ(49, r.pRight[0].x);
  EXPECT_EQ(49, r.pRight[1].x);

  EXPECT_EQ(-1, DetectOutline(&page.info, &r)) << "an outline is already present";
  EXPECT_EQ(static_cast<int>(ZELIP_E_INVALID_ARG), IpGetLastError());
  ReleaseOutline(&r);
  EXPECT_EQ(nullptr, r.pLeft);
  EXPECT_EQ(0, r.lRightCount);
  EXPECT_EQ(0u, r.dwPresent);
  ReleaseOutline(&r);  // without an outline: only clears

  TestImage dark(50, 40, 1, 1, 0, 0, 0xFF);
  EXPECT_EQ(-1, DetectOutline(&dark.info, &r));
  // A page without a light row also returns -1 but leaves the error code at 0, which is how a
  // caller tells it from a bad argument.
  EXPECT_EQ(0, IpGetLastError());
  EXPECT_EQ(0u, r.dwPresent);
  TestImage gray(10, 10, 8, 1);
  EXPECT_EQ(-1, DetectOutlineBin(&gray.info, &r));
  EXPECT_EQ(static_cast<int>(ZELIP_E_INVALID_ARG), IpGetLastError());
}

TEST(Outline, median_smoothing_drops_a_one_row_spike) {
  TestImage page(100, 100, 1, 1, 0, 0, 0xFF);
  // Row 50 alone starts at column 5, the others at 20. With flag 1 the median of neighbouring
  // starts, such as 20, 5, 20, is 20, so the spike disappears; without it the point at 5 stays.
  for (int64_t y = 10; y < 90; ++y) {
    for (int64_t x = y == 50 ? 5 : 20; x < 80; ++x) page.set_bit(x, y, false);
  }
  for (uint32_t flags : {0u, 1u}) {
    tagDETOUTLINEINFO r = OutlineRecord();
    r.dwFlags = flags;
    ASSERT_EQ(0, DetectOutlineBin(&page.info, &r));
    int64_t min_x = 100;
    for (int64_t i = 0; i < r.lLeftCount; ++i) min_x = std::min(min_x, r.pLeft[i].x);
    EXPECT_EQ(flags ? 20 : 5, min_x) << "flags " << flags;
    ReleaseOutline(&r);
  }
}

TEST(Outline, mask_of_a_rectangle_paints_exactly_outside_it) {
  TestImage page(120, 90, 8, 1);
  PaintPaper(page, 30, 20, 100, 70, kPaper, kBacking);
  // The mask must return a non-zero code for a null record; the conditional turns that into the 0
  // the assertion expects, whatever the code is.
  ASSERT_EQ(0, ImageMask(&page.info, nullptr) == 0 ? 1 : 0) << "no record";
  tagDETOUTLINEINFO r = OutlineRecord();
  ASSERT_EQ(0, ImageMask(&page.info, &r));
  EXPECT_EQ(0u, r.dwPresent) << "an outline made by the mask is released";
  for (int64_t y = 0; y < 90; ++y) {
    for (int64_t x = 0; x < 120; ++x) {
      const bool inside = x >= 30 && x < 100 && y >= 20 && y < 70;
      ASSERT_EQ(inside ? kPaper : 255, page.row(y)[x]) << x << "," << y;
    }
  }
}

TEST(Outline, mask_of_a_binary_page_clears_bits_outside) {
  TestImage page(64, 40, 1, 1, 0, 0, 0xFF);
  for (int64_t y = 10; y < 30; ++y) {
    for (int64_t x = 12; x < 50; ++x) page.set_bit(x, y, (x + y) % 7 == 0);
  }
  // The pattern would otherwise put dark bits on the edge, for example at (12, 16), where 28 is a
  // multiple of 7, and the outline would start further in. Clearing the border makes the light
  // area an exact rectangle.
  for (int64_t x = 12; x < 50; ++x) page.set_bit(x, 10, false);
  for (int64_t y = 10; y < 30; ++y) {
    page.set_bit(12, y, false);
    page.set_bit(49, y, false);
  }
  TestImage before(64, 40, 1, 1);
  // Copied once the page is fully drawn, because the mask paints in place and would destroy the
  // pattern to compare with.
  before.pixels = page.pixels;
  tagDETOUTLINEINFO r = OutlineRecord();
  ASSERT_EQ(0, ImageMask(&page.info, &r));
  for (int64_t y = 0; y < 40; ++y) {
    for (int64_t x = 0; x < 64; ++x) {
      const bool inside = x >= 12 && x < 50 && y >= 10 && y < 30;
      ASSERT_EQ(inside ? before.bit(x, y) : false, page.bit(x, y)) << x << "," << y;
    }
  }
}

TEST(Outline, rotated_page_outline_and_mask_leave_the_page) {
  for (double degrees : {12.0, -7.0}) {
    TestImage page(400, 500, 8, 1);
    // At 12 degrees the paper reaches about 153 pixels from the centre sideways and 191 up and
    // down, within the page's 200 and 250, so there is backing all round it.
    PaintRotatedPaper(page, 120, 170, degrees);
    TestImage before(400, 500, 8, 1);
    before.pixels = page.pixels;
    tagDETOUTLINEINFO r = OutlineRecord();
    ASSERT_EQ(0, DetectOutline(&page.info, &r));
    EXPECT_LE(r.lLeftCount, 20) << "the hull of a digital rectangle side has few points";
    for (int64_t i = 0; i < r.lLeftCount; ++i) {
      const Zel::tagPOINT p = r.pLeft[i];
      EXPECT_EQ(kPaper, page.row(p.y)[p.x]);
      // Outline points sit on the first paper pixel of their row, so the pixel to the left must be
      // backing. This runs before the mask, which would turn that backing white.
      EXPECT_EQ(kBacking, page.row(p.y)[p.x - 1]);
    }
    ASSERT_EQ(0, ImageMask(&page.info, &r));
    EXPECT_EQ(1u, r.dwPresent) << "a present outline stays the caller's";
    ReleaseOutline(&r);
    ExpectOnlyPaperLeft(before, page);
  }
}

TEST(Outline, mask_margin_paints_inside_the_outline) {
  TestImage page(120, 90, 8, 1);
  page.info.lXResolution = page.info.lYResolution = 254;  // 100 micrometres a pixel
  PaintPaper(page, 30, 20, 100, 70, kPaper, kBacking);
  tagDETOUTLINEINFO r = OutlineRecord();
  // A negative margin moves the outline inward: 5 pixels take the paper's columns 30 to 99 down to
  // 35 to 94, and its rows 20 to 69 down to 25 to 64. The checks below probe both sides of each
  // new edge.
  r.lMaskMargin = -500;  // 5 pixels
  ASSERT_EQ(0, ImageMask(&page.info, &r));
  EXPECT_EQ(255, page.row(45)[34]);
  EXPECT_EQ(kPaper, page.row(45)[35]);
  EXPECT_EQ(255, page.row(45)[95]);
  EXPECT_EQ(kPaper, page.row(45)[94]);
  EXPECT_EQ(255, page.row(24)[60]);
  EXPECT_EQ(kPaper, page.row(25)[60]);
  EXPECT_EQ(kPaper, page.row(64)[60]);
  EXPECT_EQ(255, page.row(65)[60]);
}
