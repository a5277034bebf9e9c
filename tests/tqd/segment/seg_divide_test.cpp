/*
 * Checks how pieces that hold several glyphs are split, from the merging and thinning of cut
 * positions up to whole divisions on drawn pages. OpenPiece places one piece by hand in a line, a
 * divide call replaces it with its parts in the same list, and boxes() reads the outcome. A divide
 * result of 0 leaves the piece whole; in these cases 30801 comes with two or three parts and 30802
 * with four or five. The round and average loops at the end also depend on the character width or
 * size that the test stores in the line first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_average.h"
#include "tqd/segment/seg_block.h"
#include "tqd/segment/seg_divide.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_width_stats.h"

using namespace seg_test;

namespace {

using Box = PieceBox;

// Borrows the vector's storage, so the vector must outlive the record and must not grow while it
// is in use.
chopped_blk list_of(std::vector<chopped_blk_run>& runs) {
  return {static_cast<int32_t>(runs.size()), runs.data()};
}
// Only the first count entries of pos belong to the list.
std::vector<int32_t> cut_positions(const OCRSeg_CUTLIST& cuts) {
  return std::vector<int32_t>(cuts.pos, cuts.pos + cuts.count);
}

// Two glyphs touching only across bands: A fills rows 0..19 of columns
// 10..19; B fills rows 20..29 of columns 18..29 and rows 0..19 of columns
// 21..29. Every third of the piece has a gap that ends at column 19.
void touching_pair(Page& page) {
  // Counted from the piece's left edge at column 10, the two upper thirds hold runs 0..9 and
  // 11..19 and the lowest third a run 8..19. That is the merge case where the other band starts
  // one before the end, and it cuts at 9, column 19 of the page.
  page.box(10, 0, 19, 19);
  page.box(18, 20, 29, 29);
  page.box(21, 0, 29, 19);
}

// Letters over an underline 3 rows thick (rows 36..38), or inside a box
// with 2-pixel rules.
void underlined_word(Page& page, int letters) {
  // Letters are 24 wide at a pitch of 40, which leaves 16 white columns between them.
  for (int i = 0; i < letters; ++i) page.box(20 + 40 * i, 10, 43 + 40 * i, 33);
  // Two white rows, 34 and 35, keep the rule clear of the letters, so it joins them into one piece
  // only by its length.
  page.box(16, 36, 16 + 40 * letters - 1, 38);
}

}  // namespace

TEST(SegCutList, cuts_where_every_band_has_a_gap_ending_there) {
  struct Case {
    const char* what;
    // Runs include both ends, and a cut is the last column of a run: {0, 9} before {15, 24} cuts
    // at 9. One band without the gap, such as {0, 24}, is enough to prevent the cut.
    std::vector<chopped_blk_run> upper, middle, lower;
    std::vector<int32_t> cuts;
  } cases[] = {
      {"common gap", {{0, 9}, {15, 24}}, {{0, 9}, {15, 24}}, {{0, 9}, {15, 24}}, {9}},
      {"other band starts one before the end", {{0, 9}, {12, 20}}, {{0, 9}, {12, 20}},
       {{8, 20}}, {9}},
      {"gap in two bands only", {{0, 9}, {15, 24}}, {{0, 9}, {15, 24}}, {{0, 24}}, {}},
      {"two cuts", {{0, 9}, {12, 20}, {25, 30}}, {{0, 9}, {12, 20}, {25, 30}},
       {{0, 9}, {12, 20}, {25, 30}}, {9, 20}},
      {"empty bands", {}, {}, {}, {}},
  };
  for (Case& c : cases) {
    chopped_blk l1 = list_of(c.upper), l2 = list_of(c.middle), l3 = list_of(c.lower);
    OCRSeg_CUTLIST cuts{};
    EXPECT_EQ(ocrMergeCutPos(&l1, &l2, &l3, &cuts), static_cast<int32_t>(c.cuts.size())) << c.what;
    EXPECT_EQ(cut_positions(cuts), c.cuts) << c.what;
  }
}

TEST(SegCutList, thinning_keeps_the_rightmost_of_close_cuts) {
  struct Case {
    // The minimum distance d is a tenth of the width but at least 8. In the first case 20 and 25
    // are closer than 10, so the right one stays, and 95 goes because it is only 5 from the end at
    // 100. In the last, 100 and 119 are 19 apart, below 20, while 119 and 140 are 21 apart and
    // both stay.
    int32_t width, first, last;
    std::vector<int32_t> cuts, kept;
  } cases[] = {
      {100, 0, 100, {20, 25, 60, 95}, {25, 60}},  // d = 10: 95 near the end, 20 near 25
      {100, 0, 100, {5, 50}, {50}},               // 5 too close to the start
      {20, 0, 100, {10, 17, 30}, {17, 30}},       // d = 8 at least
      {20, 10, 29, {10, 29, 19}, {19}},           // not strictly inside
      {200, 0, 300, {100, 119, 140}, {119, 140}}, // d = 20
  };
  for (Case& c : cases) {
    OCRSeg_CUTLIST cuts{};
    cuts.count = static_cast<int32_t>(c.cuts.size());
    std::copy(c.cuts.begin(), c.cuts.end(), cuts.pos);
    ocrThinCutPos(c.width, &cuts, c.first, c.last);
    EXPECT_EQ(cut_positions(cuts), c.kept) << c.width << " " << c.cuts.size();
  }
}

TEST(SegDivide, projection_work_needs_room_and_is_put_back) {
  Page page(64, 40);
  touching_pair(page);
  OpenPiece small(page, 0, {10, 0, 20, 30});
  ASSERT_NE(small.piece, nullptr);
  // Leave 44 bytes: 4 for the projection and 40 for the work record fit
  // the horizontal layout, not the vertical one (4 + 32 + 40).
  small.blk.area->storage_used = small.blk.area->storage_size - 44;
  OCRSeg_WORKINFO snapshot;
  // The refused vertical request comes first: the horizontal one can succeed after it only if the
  // refusal took no storage.
  EXPECT_EQ(ocrvInitReuseProjWork(small.blk.area, &snapshot, 30), -1);
  EXPECT_EQ(ocrhInitReuseProjWork(small.blk.area, &snapshot, 10, 20), 0);
  // Now the work record alone would fit, but not the 4 bytes of projection beside it.
  small.blk.area->storage_used = small.blk.area->storage_size - 40;
  EXPECT_EQ(ocrhInitReuseProjWork(small.blk.area, &snapshot, 10, 20), -1);
  // Lack of room is no error for the divide: it answers 0 and keeps the piece as it was.
  EXPECT_EQ(ocrhSegDivide(small.line, small.piece), 0);
  EXPECT_EQ(small.boxes(), (std::vector<Box>{{10, 0, 20, 30}}));

  OpenPiece f(page, 0, {10, 0, 20, 30});
  ASSERT_NE(f.piece, nullptr);
  // The copy has to reach the offset of area_size, where the comparison below ends.
  unsigned char before[256];
  std::memcpy(before, f.blk.area, sizeof before);
  EXPECT_EQ(ocrhSegDivide(f.line, f.piece), 30801);
  // The block comes back as it was, apart from the line projection the
  // reset released.
  seg_blockdata* b = f.blk.area;
  // Compares the fields from storage_base up to, but not including, area_size; fields outside that
  // range may differ.
  EXPECT_EQ(std::memcmp(&b->storage_base, before + offsetof(seg_blockdata, storage_base),
                        offsetof(seg_blockdata, area_size) - offsetof(seg_blockdata, storage_base)),
            0);
}

TEST(SegDivide, touching_glyphs_are_cut_at_the_common_gap) {
  struct Case {
    const char* what;
    // Goes into switches[0] through OpenPiece: 1 allows cuts at common gaps and 255 turns them
    // off.
    uint8_t switch2;
    int32_t result;
    std::vector<Box> boxes;
  } cases[] = {
      {"common gaps on", 1, 30801, {{10, 0, 10, 30}, {20, 0, 10, 30}}},
      {"common gaps off", 255, 0, {{10, 0, 20, 30}}},
  };
  for (const Case& c : cases) {
    Page page(64, 40);
    touching_pair(page);
    OpenPiece f(page, 0, {10, 0, 20, 30}, c.switch2);
    ASSERT_NE(f.piece, nullptr);
    EXPECT_EQ(ocrhSegDivide(f.line, f.piece), c.result) << c.what;
    // Both parts keep all 30 rows. The cut after column 19 leaves columns 18 and 19 of the lower
    // glyph on the left side, so the left part still reaches row 29.
    EXPECT_EQ(f.boxes(), c.boxes) << c.what;
    EXPECT_EQ(f.line->piece_count, static_cast<int16_t>(c.boxes.size())) << c.what;
  }
}

TEST(SegDivide, gap_in_two_thirds_only_is_no_cut) {
  Page page(64, 40);
  touching_pair(page);
  // Column 20 is the only white column between the glyphs in rows 10..19, so three pixels there
  // close the gap for that whole third.
  page.box(20, 12, 20, 14);  // joins the glyphs in the middle third
  OpenPiece f(page, 0, {10, 0, 20, 30});
  ASSERT_NE(f.piece, nullptr);
  EXPECT_EQ(ocrhSegDivide(f.line, f.piece), 0);
  EXPECT_EQ(f.boxes(), (std::vector<Box>{{10, 0, 20, 30}}));
}

TEST(SegDivide, pieces_too_thin_across_the_line_stay_whole) {
  Page page(64, 40);
  // Two bars 2 pixels thick, one along each writing direction. Each piece covers one bar, with
  // fewer pixels across the line than the three bands a cut compares.
  page.box(0, 0, 40, 1);
  page.box(0, 0, 1, 39);
  OpenPiece h(page, 0, {0, 0, 41, 2});
  ASSERT_NE(h.piece, nullptr);
  EXPECT_EQ(ocrhSegDivide(h.line, h.piece), 0);
  OpenPiece v(page, 1, {0, 0, 2, 40});
  ASSERT_NE(v.piece, nullptr);
  EXPECT_EQ(ocrvSegDivide(v.line, v.piece), 0);
  OpenPiece t(page, 2, {0, 0, 2, 40});
  ASSERT_NE(t.piece, nullptr);
  EXPECT_EQ(ocrvSegDivide_TQD(t.line, t.piece), 0);
  EXPECT_EQ(t.line->piece_count, 1);
}

TEST(SegDivide, underlined_word_is_cut_between_its_letters) {
  struct Case {
    int letters;
    int32_t result;
  } cases[] = {{3, 30801}, {4, 30802}};
  for (const Case& c : cases) {
    Page page(200, 60);
    underlined_word(page, c.letters);
    // The piece spans rows 10..38, the letters together with the rule under them.
    OpenPiece f(page, 0, {16, 10, 40 * c.letters, 29});
    ASSERT_NE(f.piece, nullptr);
    int32_t a = 1, b = -1, r = 0;
    EXPECT_EQ(ocrhGetLineWidth(f.piece, &a, &b, &r), 0);
    EXPECT_EQ(a, 4) << "3 rule rows and the white row above them";
    EXPECT_EQ(b, -1);
    // A level rule has no drift to divide by and is reported as twice the width, 240 for three
    // letters.
    EXPECT_EQ(r, 2 * 40 * c.letters) << "a level rule";

    EXPECT_EQ(ocrhSegDivide(f.line, f.piece), c.result) << c.letters;
    std::vector<Box> expected;
    // The parts are 24 high instead of 29, and the first starts at column 20 instead of 16,
    // because the rule belongs to none of them.
    for (int i = 0; i < c.letters; ++i) expected.push_back({20 + 40 * i, 10, 24, 24});
    EXPECT_EQ(f.boxes(), expected) << c.letters;
    // The first letter ends before column 44 and the second starts at 60.
    EXPECT_EQ(f.line->first_char->next->space, 16);
  }
}

TEST(SegDivide, slanted_underline_is_measured_and_left_out) {
  // Four letters over a 3-row underline that falls one row per 16 columns.
  Page page(200, 60);
  for (int i = 0; i < 4; ++i) page.box(20 + 40 * i, 10, 43 + 40 * i, 30);
  // The shift grows from 0 to 9 over the 160 columns, so the rule's lowest row moves from 35 to 44
  // and the piece needs rows 10..44, 35 high.
  for (int32_t x = 16; x < 176; ++x) page.box(x, 33 + (x - 16) / 16, x, 35 + (x - 16) / 16);
  OpenPiece f(page, 0, {16, 10, 160, 35});
  ASSERT_NE(f.piece, nullptr);
  int32_t a = 0, b = -1, r = 0;
  ASSERT_EQ(ocrhGetLineWidth(f.piece, &a, &b, &r), 0);
  // Only bounds are checked, since the measured slope need not hit the drawn 16 columns per row
  // exactly.
  EXPECT_GT(r, 8);
  EXPECT_GE(a, 3);
  EXPECT_EQ(ocrhSegDivide(f.line, f.piece), 30802);
  ASSERT_EQ(f.line->piece_count, 4);
  int i = 0;
  for (const Box& got : f.boxes()) {
    EXPECT_EQ(got.x, 20 + 40 * i);
    EXPECT_EQ(got.w, 24);
    EXPECT_EQ(got.y, 10);
    // Rows 10..30 are the letter alone; a height above 21 would mean that part of the slanted rule
    // was left in.
    EXPECT_EQ(got.h, 21) << "letter " << i;
    ++i;
  }
}

TEST(SegDivide, boxed_word_loses_the_box_sides) {
  Page page(240, 60);
  page.box(16, 10, 215, 11);
  page.box(16, 48, 215, 49);
  page.box(16, 10, 17, 49);
  page.box(214, 10, 215, 49);
  // Five letters 24 wide with gaps of 12, all clear of the 2-pixel sides at columns 16 and 214.
  for (int i = 0; i < 5; ++i) page.box(30 + 36 * i, 18, 53 + 36 * i, 41);
  OpenPiece f(page, 0, {16, 10, 200, 40});
  ASSERT_NE(f.piece, nullptr);
  EXPECT_EQ(ocrhSegDivide(f.line, f.piece), 30802);
  std::vector<Box> expected;
  for (int i = 0; i < 5; ++i) expected.push_back({30 + 36 * i, 18, 24, 24});
  EXPECT_EQ(f.boxes(), expected);
  EXPECT_EQ(f.line->piece_count, 5);
  // The left side is no longer in the list, so the first letter has no neighbour before it and its
  // space shows that.
  EXPECT_EQ(f.line->first_char->space, 32767);
}

TEST(SegDivide, piece_without_rules_or_gaps_is_left_alone) {
  Page page(200, 60);
  page.box(16, 10, 175, 38);  // one solid block
  // The same 160 x 29 box as the four-letter underlined word, which shows that size alone does not
  // lead to a cut.
  OpenPiece f(page, 0, {16, 10, 160, 29});
  ASSERT_NE(f.piece, nullptr);
  EXPECT_EQ(ocrhSegDivide(f.line, f.piece), 0);
  EXPECT_EQ(f.boxes(), (std::vector<Box>{{16, 10, 160, 29}}));
}

TEST(SegDivide, vertical_glyphs_are_cut_at_the_common_gap) {
  // The touching pair turned: bands are columns.
  Page page(48, 48);
  // Row 20 is white in columns 10..29, and columns 30..39 have no ink above row 18, so each third
  // of the width allows a cut after row 19.
  page.box(10, 10, 29, 19);
  page.box(30, 18, 39, 29);
  page.box(10, 21, 29, 29);
  struct Case {
    uint8_t mode;
    int32_t (*divide)(ocrseg_line*, ocrseg_char*);
  } cases[] = {{1, ocrvSegDivide}, {2, ocrvSegDivide_TQD}};
  for (const Case& c : cases) {
    // Each mode gets a new piece, because a divide changes the list it works on.
    OpenPiece f(page, c.mode, {10, 10, 30, 20});
    ASSERT_NE(f.piece, nullptr);
    EXPECT_EQ(c.divide(f.line, f.piece), 30801) << int(c.mode);
    EXPECT_EQ(f.boxes(), (std::vector<Box>{{10, 10, 30, 10}, {10, 20, 30, 10}})) << int(c.mode);
  }
}

TEST(SegDivide, vertical_word_with_a_right_rule_is_cut_between_letters) {
  struct Case {
    int letters;
    int32_t result;
  } cases[] = {{3, 30801}, {4, 30802}};
  for (const Case& c : cases) {
    Page page(60, 200);
    for (int i = 0; i < c.letters; ++i) page.box(10, 20 + 40 * i, 33, 43 + 40 * i);
    // The rule stands to the right in columns 36..38, two white columns from the letters, and
    // widens the piece from 24 to 29.
    page.box(36, 16, 38, 16 + 40 * c.letters - 1);
    OpenPiece f(page, 2, {10, 16, 29, 40 * c.letters});
    ASSERT_NE(f.piece, nullptr);
    EXPECT_EQ(ocrvSegDivide_TQD(f.line, f.piece), c.result) << c.letters;
    std::vector<Box> expected;
    for (int i = 0; i < c.letters; ++i) expected.push_back({10, 20 + 40 * i, 24, 24});
    EXPECT_EQ(f.boxes(), expected) << c.letters;
  }
}

TEST(SegDivide, rule_measurement_refuses_small_pieces) {
  Page page(200, 60);
  underlined_word(page, 4);
  OpenPiece f(page, 0, {16, 10, 20, 29});  // not wider than limit 4 (20 px)
  ASSERT_NE(f.piece, nullptr);
  int32_t a = 0, b = 0, r = 0;
  // -1 means nothing was measured, in contrast to the 0 of the ruled words above.
  EXPECT_EQ(ocrhGetLineWidth(f.piece, &a, &b, &r), -1);
  EXPECT_EQ(ocrvGetLineWidth(f.piece, &a, &b, &r), -1);
}

TEST(SegDivide, division_round_cuts_long_pieces_until_none_is_left) {
  Page page(64, 40);
  touching_pair(page);
  OpenPiece f(page, 0, {10, 0, 20, 30});
  ASSERT_NE(f.piece, nullptr);
  // OpenPiece sets 20, whose limit of 26 this piece would not exceed. With 10 the limit is 13, and
  // the halves of 10 fall below it, which ends the round.
  f.line->char_width = 10;  // 20 > 13 * 10 / 10
  EXPECT_EQ(ocrhDivideRound(f.line), 30801);
  EXPECT_EQ(f.boxes(), (std::vector<Box>{{10, 0, 10, 30}, {20, 0, 10, 30}}));
}

TEST(SegDivide, division_round_goes_on_after_a_boxed_word_lost_its_sides) {
  Page page(240, 60);
  page.box(16, 10, 215, 11);
  page.box(16, 48, 215, 49);
  page.box(16, 10, 17, 49);
  page.box(214, 10, 215, 49);
  for (int i = 0; i < 3; ++i) page.box(30 + 36 * i, 18, 53 + 36 * i, 41);
  OpenPiece f(page, 0, {16, 10, 200, 40});
  ASSERT_NE(f.piece, nullptr);
  // The limit becomes 31, so the 200-wide box is divided while the 24-wide letters are left alone.
  f.line->char_width = 24;
  EXPECT_EQ(ocrhDivideRound(f.line), 30801);
  EXPECT_EQ(f.line->piece_count, 3);
  // 30 is the first letter; 16 would mean that the box's left side had stayed in the list.
  EXPECT_EQ(f.line->first_char->x, 30);
}

TEST(SegDivide, average_loop_divides_a_ruled_vertical_word_and_re_estimates) {
  Page page(60, 200);
  for (int i = 0; i < 4; ++i) page.box(10, 20 + 40 * i, 33, 43 + 40 * i);
  page.box(36, 16, 38, 175);
  OpenPiece f(page, 2, {10, 16, 29, 160});
  ASSERT_NE(f.piece, nullptr);
  // 29 is the width of the piece with the rule still in it, the size the estimate starts from.
  f.line->char_size = 29;
  EXPECT_EQ(ocrSetAverage_TQD(f.line), 0);
  EXPECT_EQ(f.line->piece_count, 4);
  // OpenPiece had stored 20, so 23 comes from the new estimate over the 24-pixel letters.
  EXPECT_EQ(f.line->char_width, 23);
  EXPECT_GE(f.line->char_pitch, f.line->char_width);
  // 33 is the last column of the letters; with the rule it would have been 38.
  EXPECT_EQ(f.line->position, 33) << "box recomputed from the parts";
}
