/*
 * Checks the projections that flatten a piece's ink onto one axis as packed bits while leaving out
 * rules along its sides, which may be slanted. Each test draws boxes on a small page, runs the
 * horizontal or vertical function and compares the bits with expected positions. The helpers turn
 * both sides into ascending lists of numbers, so a mismatch prints as columns or rows.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_noline_proj.h"
#include "tqd/segment/seg_project.h"

using namespace seg_test;

namespace {

// The highest bit of a byte is the lowest position: 0x40 in v[1] is i = 9 and yields base + 9.
std::vector<int32_t> set_bits(const std::vector<unsigned char>& v, int32_t base) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < static_cast<int32_t>(v.size()) * 8; ++i)
    if (v[i / 8] & (0x80u >> (i % 8))) out.push_back(base + i);
  return out;
}
// Both ends are included, so {5, 9} gives five numbers. Ranges must be listed in ascending order
// to match set_bits.
std::vector<int32_t> span(std::initializer_list<std::pair<int32_t, int32_t>> ranges) {
  std::vector<int32_t> out;
  for (auto [first, last] : ranges)
    for (int32_t i = first; i <= last; ++i) out.push_back(i);
  return out;
}

}  // namespace

TEST(SegNoLineProjection, level_piece_without_rules_is_the_plain_area_projection) {
  Page page(80, 30);
  page.box(3, 2, 9, 20);
  page.box(14, 5, 14, 5);
  page.box(30, 25, 41, 29);
  page.box(60, 1, 77, 1);
  std::vector<unsigned char> mine(10), plain(10);
  // At one row per 1000 columns, the 66 columns from 5 to 70 do not drift by a whole row, so the
  // piece counts as level.
  ocrhGetNoLineProject(page.bits(), page.stride(), 5, 70, 0, 30, 0, 0, 1000, mine.data());
  ocrXAreaProject(page.bits(), page.stride(), 5, 70, 0, 30, plain.data());
  EXPECT_EQ(mine, plain);
  // The first and last boxes reach past the piece, so they are clipped to start at 5 and end at
  // 70.
  EXPECT_EQ(set_bits(mine, 0), span({{5, 9}, {14, 14}, {30, 41}, {60, 70}}));
}

TEST(SegNoLineProjection, slanted_underline_is_left_out_and_gaps_show) {
  // Four glyphs over a 3-row rule that drifts one row per 16 columns.
  struct Case {
    int32_t slant;
  } cases[] = {{16}, {-16}};
  for (const Case& c : cases) {
    Page page(64, 30);
    for (int32_t x = 0; x < 64; ++x) {
      const int32_t top = c.slant > 0 ? 20 + x / 16 : 23 - x / 16;
      page.box(x, top, x, top + 2);
    }
    for (int32_t g = 0; g < 4; ++g) page.box(4 + 16 * g, 10, 11 + 16 * g, 17);
    std::vector<unsigned char> v(8);
    // The 21 rows from 5 end at row 25, the lowest row the rule reaches (23 + 2). The 3 is the
    // rule's thickness; the glyphs end at row 17, above the rule everywhere.
    ocrhGetNoLineProject(page.bits(), page.stride(), 0, 63, 5, 21, 3, 0, c.slant, v.data());
    EXPECT_EQ(set_bits(v, 0), span({{4, 11}, {20, 27}, {36, 43}, {52, 59}})) << c.slant;

    std::vector<unsigned char> with_rule(8);
    ocrhGetNoLineProject(page.bits(), page.stride(), 0, 63, 5, 21, 0, 0, c.slant,
                         with_rule.data());
    EXPECT_EQ(set_bits(with_rule, 0).size(), 64u) << "without a = 3 the rule fills the gaps";
  }
}

TEST(SegNoLineProjection, rules_leaving_no_room_project_nothing) {
  Page page(64, 30);
  page.box(0, 0, 63, 29);
  struct Case {
    int32_t h, a, b, r;
  } cases[] = {
      {10, 5, 5, 1000},  // rules fill the piece
      {9, 3, 3, 10},     // the drift takes the rest
      {4, 0, 0, 7},      // the drift alone exceeds the piece
  };
  for (const Case& c : cases) {
    // The pattern holds both ones and zeros, so clearing the buffer would show as well as setting
    // bits. In the second case 9 - 3 - 3 leaves 3 rows, while 58 columns at one row per 10 drift
    // by 5.
    std::vector<unsigned char> v(8, 0xA5);
    ocrhGetNoLineProject(page.bits(), page.stride(), 3, 60, 0, c.h, c.a, c.b, c.r, v.data());
    EXPECT_EQ(v, std::vector<unsigned char>(8, 0xA5)) << c.h << " " << c.a << " " << c.b;
    std::vector<unsigned char> w(8, 0xA5);
    ocrvGetNoLineProject(page.bits(), page.stride(), 0, 29, 0, c.h, c.a, c.b, c.r,
                         w.data());
    EXPECT_EQ(w, std::vector<unsigned char>(8, 0xA5)) << c.h << " " << c.a << " " << c.b;
  }
}

TEST(SegNoLineProjection, piece_inside_one_byte_is_masked_on_both_sides) {
  Page page(16, 4);
  page.box(8, 0, 15, 3);  // the whole second byte is black
  // The output starts at the byte holding the first column, so columns 8 to 15 need one byte.
  // Columns 10 to 13 are its bits 2 to 5, 00111100 or 0x3C.
  std::vector<unsigned char> v(1);
  ocrhGetNoLineProject(page.bits(), page.stride(), 10, 13, 0, 4, 0, 0, 1000, v.data());
  EXPECT_EQ(v[0], 0x3C);
}

TEST(SegNoLineProjection, vertical_piece_between_slanted_side_rules) {
  // Rows 0..63, columns 10..39: a 3-column right rule drifting one column
  // left per 16 rows, and a 2-column left rule in step with it.
  struct Case {
    int32_t slant;
  } cases[] = {{16}, {-16}};
  for (const Case& c : cases) {
    Page page(48, 64);
    for (int32_t y = 0; y < 64; ++y) {
      // Runs from 0 to 4, with the first step at row 15. The rules thus stay within columns 10 to
      // 39 for both slants, and the glyphs in columns 18 to 28 touch neither.
      const int32_t s = (y + 1) / 16;
      const int32_t right = c.slant > 0 ? 37 - s : 33 + s;
      const int32_t left = c.slant > 0 ? 14 - s : 10 + s;
      page.box(right, y, right + 2, y);
      page.box(left, y, left + 1, y);
    }
    for (int32_t g = 0; g < 4; ++g) page.box(18, 4 + 16 * g, 28, 11 + 16 * g);
    std::vector<unsigned char> v(8);
    // The 30 is the width from column 10; 3 and 2 are the thicknesses of the right and left rules.
    ocrvGetNoLineProject(page.bits(), page.stride(), 0, 63, 10, 30, 3, 2, c.slant, v.data());
    EXPECT_EQ(set_bits(v, 0), span({{4, 11}, {20, 27}, {36, 43}, {52, 59}})) << c.slant;
  }
}
