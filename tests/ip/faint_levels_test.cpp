// The levels the automatic rotation reads from a gray page before it
// binarises it: the sheet inside the backing around a smaller sheet, the
// paper measured on that sheet, and faintness judged from the middle level
// of the ink pixels, not from the darkest thousandth of the page (which the
// backing and the dark fringe that edge emphasis leaves along strokes
// decide).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src_ip/zelsdk_rotate.h"
#include "tests/ip/ip_fixture.h"

namespace {

struct Gray {
  long width, height;
  std::vector<unsigned char> pixels;
  Gray(long w, long h, unsigned char level) : width(w), height(h), pixels(static_cast<size_t>(w * h), level) {}
  unsigned char& at(long x, long y) { return pixels[static_cast<size_t>(y * width + x)]; }
  void fill(long left, long top, long right, long bottom, unsigned char level) {
    for (long y = top; y < bottom; ++y)
      for (long x = left; x < right; ++x) at(x, y) = level;
  }
  // Deterministic noise of -spread .. +spread levels inside the rectangle.
  void noise(long left, long top, long right, long bottom, int spread) {
    uint32_t state = 11;
    for (long y = top; y < bottom; ++y)
      for (long x = left; x < right; ++x) {
        state = state * 1103515245u + 12345u;
        const int v = at(x, y) + static_cast<int>((state >> 16) % (2 * spread + 1)) - spread;
        at(x, y) = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  }
  // Vertical strokes 4 pixels wide every 24 pixels on lines 60 pixels apart
  // (30 high), at level ink (an eighth of the area); with a fringe, a
  // one-pixel line of level fringe on each side of a stroke, as edge
  // emphasis leaves it.
  void strokes(long left, long top, long right, long bottom, unsigned char ink, int fringe = -1) {
    for (long y = top; y + 30 <= bottom; y += 60)
      for (long x = left + 1; x + 5 <= right; x += 24) {
        fill(x, y, x + 4, y + 30, ink);
        if (fringe >= 0) {
          fill(x - 1, y, x, y + 30, static_cast<unsigned char>(fringe));
          fill(x + 4, y, x + 5, y + 30, static_cast<unsigned char>(fringe));
        }
      }
  }
  SheetFrame frame() const { return zelsdk_sheet_frame(pixels.data(), width, height, width); }
  FaintLevels levels() const { return zelsdk_faint_levels(pixels.data(), width, height, width); }
};

// A sheet of 280 x 400 at the top, centred, on a 400 x 560 page (an A5
// sheet on an A4 page, as the scanner frames it).
constexpr long kPageW = 400, kPageH = 560, kSheetLeft = 60, kSheetRight = 340, kSheetBottom = 400;

Gray sheet_on_backing(unsigned char backing, unsigned char paper, int paper_noise) {
  Gray page(kPageW, kPageH, backing);
  page.fill(kSheetLeft, 0, kSheetRight, kSheetBottom, paper);
  page.noise(kSheetLeft, 0, kSheetRight, kSheetBottom, paper_noise);
  page.strokes(kSheetLeft + 30, 30, kSheetRight - 30, kSheetBottom - 30, 165);
  return page;
}

struct FrameCase {
  std::string name;
  Gray page;
  SheetFrame expected;
};

std::vector<FrameCase> frame_cases() {
  std::vector<FrameCase> cases;
  const SheetFrame sheet{kSheetLeft, 0, kSheetRight, kSheetBottom};
  const SheetFrame whole{0, 0, kPageW, kPageH};
  cases.push_back({"light_backing_around_the_sheet", sheet_on_backing(226, 237, 3), sheet});
  cases.push_back({"dark_backing_around_the_sheet", sheet_on_backing(24, 237, 3), sheet});
  {
    // Dust on the backing (a pixel in every 64 of a line) leaves it backing.
    Gray page = sheet_on_backing(226, 237, 3);
    for (long y = 0; y < kPageH; ++y)
      for (long x = (y * 7) % 64 + 3; x < kPageW; x += 64)
        if (x < kSheetLeft || x >= kSheetRight || y >= kSheetBottom) page.at(x, y) = 90;
    cases.push_back({"dust_on_the_backing", page, sheet});
  }
  {
    // Paper of the corners' level: its blank margins go with the backing,
    // the text between them stays.
    Gray page(kPageW, kPageH, 237);
    page.noise(0, 0, kPageW, kPageH, 3);
    page.strokes(30, 30, kPageW - 30, kPageH - 30, 165);
    cases.push_back({"sheet_as_large_as_the_page", page, {31, 30, 35 + 24 * 13, 30 + 60 * 7 + 30}});
  }
  {
    // A picture in one corner: the corners share no level.
    Gray page = sheet_on_backing(226, 237, 3);
    page.fill(kPageW - 20, kPageH - 20, kPageW, kPageH, 60);
    cases.push_back({"corners_of_different_levels", page, whole});
  }
  cases.push_back({"nothing_but_backing", Gray(kPageW, kPageH, 226), whole});
  return cases;
}

TEST(SheetFrame, the_frame_leaves_out_the_backing_around_the_sheet_only) {
  for (const FrameCase& c : frame_cases()) {
    const SheetFrame f = c.page.frame();
    EXPECT_EQ(f.left, c.expected.left) << c.name;
    EXPECT_EQ(f.top, c.expected.top) << c.name;
    EXPECT_EQ(f.right, c.expected.right) << c.name;
    EXPECT_EQ(f.bottom, c.expected.bottom) << c.name;
  }
}

// A faint sheet (ink 165 on paper 237) on the backing (226): the backing
// is the page's most frequent level, but the paper is the sheet's.
TEST(FaintLevels, the_paper_is_measured_on_the_sheet_not_on_the_backing) {
  const FaintLevels levels = sheet_on_backing(226, 237, 3).levels();
  EXPECT_EQ(levels.sheet.left, kSheetLeft);
  EXPECT_EQ(levels.sheet.right, kSheetRight);
  EXPECT_EQ(levels.sheet.bottom, kSheetBottom);
  EXPECT_GE(levels.paper, 234);
  EXPECT_LE(levels.paper, 240);
  EXPECT_TRUE(levels.faint);
  EXPECT_EQ(levels.ink, 165);
}

struct FaintCase {
  std::string name;
  Gray page;
  bool faint;
  int ink_low, ink_high;  // the ink level lies within
};

std::vector<FaintCase> faint_cases() {
  std::vector<FaintCase> cases;
  {
    // Ink 143 on paper 234 with a fringe at 18 beside every stroke: the
    // fringe holds far more than a thousandth of the page.
    Gray page(kPageW, kPageH, 234);
    page.noise(0, 0, kPageW, kPageH, 2);
    page.strokes(30, 30, kPageW - 30, kPageH - 30, 143, 18);
    cases.push_back({"faint_strokes_with_a_dark_fringe", page, true, 140, 146});
  }
  {
    Gray page(kPageW, kPageH, 236);
    page.noise(0, 0, kPageW, kPageH, 2);
    page.strokes(30, 30, kPageW - 30, kPageH - 30, 30, 10);
    cases.push_back({"dark_ink", page, false, 25, 35});
  }
  {
    Gray page(kPageW, kPageH, 236);
    page.noise(0, 0, kPageW, kPageH, 4);
    cases.push_back({"blank_paper_with_noise", page, false, 0, 255});
  }
  {
    // Strokes hardly darker than the paper stay noise.
    Gray page(kPageW, kPageH, 236);
    page.strokes(30, 30, kPageW - 30, kPageH - 30, 210);
    cases.push_back({"marks_within_the_blank_contrast", page, false, 0, 255});
  }
  return cases;
}

TEST(FaintLevels, faintness_is_judged_from_the_middle_level_of_the_ink) {
  for (const FaintCase& c : faint_cases()) {
    const FaintLevels levels = c.page.levels();
    EXPECT_EQ(levels.faint, c.faint) << c.name;
    if (!c.faint) continue;
    EXPECT_GE(levels.ink, c.ink_low) << c.name;
    EXPECT_LE(levels.ink, c.ink_high) << c.name;
  }
}

// The paper's noise reaches down to the last level that holds 1/16 as many
// pixels as the paper: rows of 236 (most), 235, 234 and 233 (a 1/16 share of
// the paper's), then 232 (less); strokes of 150.
TEST(FaintLevels, the_paper_noise_ends_where_a_level_holds_under_a_sixteenth_of_the_paper) {
  Gray page(kPageW, kPageH, 236);
  // Every second pixel of every second line is measured: whole even rows.
  page.fill(0, 0, kPageW, 40, 235);
  page.fill(0, 40, kPageW, 80, 234);
  page.fill(0, 80, kPageW, 108, 233);  // 28 rows: over 1/16 of the paper's 440 (less the strokes)
  page.fill(0, 108, kPageW, 120, 232);  // 12 rows: under 1/16
  page.strokes(30, 150, kPageW - 30, kPageH - 30, 150);
  page.at(0, 0) = 0;  // corners of different levels: the whole page is the sheet
  const FaintLevels levels = page.levels();
  EXPECT_EQ(levels.paper, 236);
  EXPECT_EQ(levels.paper_low, 233);
  EXPECT_EQ(levels.ink, 150);
  EXPECT_TRUE(levels.faint);
}

// The copy the binarisers get: strokes black, the sheet's paper white with
// all of its noise, and a dark backing white as well (not a black frame).
TEST(StretchedFaintCopy, ink_turns_black_and_paper_noise_and_backing_turn_white) {
  const Gray gray = sheet_on_backing(24, 237, 3);
  const FaintLevels levels = gray.levels();
  ASSERT_TRUE(levels.faint);
  ip_test::Page page = ip_test::make_page(kPageW, kPageH, 1, 8, 300, 300);
  std::memcpy(page->img(), gray.pixels.data(), gray.pixels.size());
  IZelImage* copy = zelsdk_stretched_faint_copy(page.get(), levels);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->width(), kPageW);
  ASSERT_EQ(copy->height(), kPageH);
  long wrong_ink = 0, wrong_paper = 0, wrong_backing = 0;
  for (long y = 0; y < kPageH; ++y)
    for (long x = 0; x < kPageW; ++x) {
      const unsigned char in = gray.pixels[static_cast<size_t>(y * kPageW + x)];
      const unsigned char out = copy->img()[y * copy->sync() + x];
      const bool on_sheet = x >= kSheetLeft && x < kSheetRight && y < kSheetBottom;
      if (!on_sheet) wrong_backing += out != 255;
      else if (in == 165) wrong_ink += out != 0;
      else wrong_paper += out != 255;
    }
  copy->Release();
  EXPECT_EQ(wrong_ink, 0);
  EXPECT_EQ(wrong_paper, 0);
  EXPECT_EQ(wrong_backing, 0);
  EXPECT_EQ(std::memcmp(page->img(), gray.pixels.data(), gray.pixels.size()), 0) << "the page itself is left as it is";
}

}  // namespace
