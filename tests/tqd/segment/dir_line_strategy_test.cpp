#include <gtest/gtest.h>

#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_adjust_line.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_try_adjust.h"

using namespace seg_test;

namespace {

// A line of hand-placed pieces in an initialised work area, with the
// character width and pitch the estimation would have set.
struct StrategyLine {
  Page page{600, 400};
  Block blk;
  ocrseg_line* line = nullptr;
  StrategyLine(uint8_t writing_mode, const std::vector<PieceBox>& pieces, int16_t width,
               int16_t pitch, uint8_t slots = 0) {
    if (blk.init(page.info(), {0, 0, 600, 400}, param(writing_mode, 255, slots)) != 0) return;
    ocrseg_line* l = ocrAddLastLine(blk.area);
    if (!l) return;
    void* place = l;
    for (const PieceBox& b : pieces)
      if (!(place = OCRSeg_AddChar(place, b.x, b.y, b.w, b.h))) return;
    l->char_width = width;
    l->char_pitch = pitch;
    line = l;
  }
  std::vector<ocrseg_char*> pieces() const {
    std::vector<ocrseg_char*> out;
    for (ocrseg_char* c = line->first_char; c; c = c->next) out.push_back(c);
    return out;
  }
  std::vector<int> classes() const {
    std::vector<int> out;
    for (ocrseg_char* c : pieces()) out.push_back(c->cls);
    return out;
  }
  std::vector<int> groups() const {
    std::vector<int> out;
    for (ocrseg_char* c : pieces()) out.push_back(c->group_size * 10 + c->other_group_size);
    return out;
  }
};

}  // namespace

TEST(DirLineStrategy, piece_length_against_the_width_gives_its_class) {
  // W = 40: longer than 48 far too long, than 44 a little, from 36 regular.
  StrategyLine odd(0, {{10, 10, 48, 40}, {100, 10, 49, 40}, {200, 10, 35, 40}}, 40, 44);
  ASSERT_NE(odd.line, nullptr);
  EXPECT_EQ(ocrhAdjustLine(odd.line), 0);
  EXPECT_EQ(odd.classes(), (std::vector<int>{1, 5, 2}));
  StrategyLine regular(0, {{10, 10, 36, 40}, {100, 10, 44, 40}}, 40, 44);
  EXPECT_EQ(ocrhAdjustLine(regular.line), 0);
  EXPECT_EQ(regular.classes(), (std::vector<int>{0, 0}));
  EXPECT_EQ(regular.groups(), (std::vector<int>{11, 11}));
}

TEST(DirLineStrategy, pitch_within_seven_percent_of_the_width_is_solid) {
  const std::vector<PieceBox> tight = {{10, 10, 40, 40}, {51, 10, 40, 40}, {92, 10, 40, 40}};
  StrategyLine solid(0, tight, 40, 42);
  EXPECT_EQ(ocrhAdjustLine(solid.line), 0);
  EXPECT_EQ(solid.line->spacing, 2);
  for (ocrseg_char* c : solid.pieces()) EXPECT_NE(c->gap, 1);
  StrategyLine apart(0, tight, 40, 44);
  EXPECT_EQ(ocrhAdjustLine(apart.line), 0);
  EXPECT_EQ(apart.line->spacing, 1);
  EXPECT_EQ(apart.pieces()[1]->gap, 1);
  EXPECT_EQ(apart.pieces()[2]->gap, 1);
  EXPECT_EQ(apart.pieces()[0]->gap, 2);  // nothing before it: a wide space
}

TEST(DirLineStrategy, small_piece_low_after_a_character_is_a_mark) {
  // Horizontal: in the lower half of the piece before and reaching below it
  // by less than twice its own height. The character is a little long, so
  // no pitch division runs.
  StrategyLine comma(0, {{10, 10, 46, 40}, {58, 40, 8, 12}}, 40, 44);
  EXPECT_EQ(ocrhAdjustLine(comma.line), 0);
  EXPECT_EQ(comma.classes(), (std::vector<int>{1, 4}));
  StrategyLine high(0, {{10, 10, 46, 40}, {58, 20, 8, 12}}, 40, 44);
  EXPECT_EQ(ocrhAdjustLine(high.line), 0);
  EXPECT_EQ(high.classes()[1], 3);
  // Vertical writing of the direction detector: in the left half of the
  // piece above and near its left edge.
  StrategyLine vertical(2, {{100, 10, 40, 46}, {102, 58, 10, 8}}, 40, 44);
  EXPECT_EQ(ocrvAdjustLine_TQD(vertical.line), 0);
  EXPECT_EQ(vertical.classes(), (std::vector<int>{1, 4}));
}

TEST(DirLineStrategy, small_fragments_within_half_a_character_become_one_piece) {
  StrategyLine l(0, {{100, 10, 10, 10}, {112, 12, 8, 10}}, 40, 44);
  EXPECT_EQ(ocrhAdjustLine(l.line), 0);
  ASSERT_EQ(l.pieces().size(), 1u);
  const ocrseg_char* c = l.pieces()[0];
  EXPECT_EQ((PieceBox{c->x, c->y, c->w, c->h}), (PieceBox{100, 10, 20, 12}));
  EXPECT_EQ(c->cls, 3);
  EXPECT_EQ(l.line->piece_count, 1);
  // Wider apart they stay two.
  StrategyLine apart(0, {{100, 10, 10, 10}, {115, 12, 8, 10}}, 40, 44);
  EXPECT_EQ(ocrhAdjustLine(apart.line), 0);
  EXPECT_EQ(apart.pieces().size(), 2u);
}

TEST(DirLineStrategy, solid_text_pairs_neighbouring_small_pieces) {
  StrategyLine l(0, {{100, 10, 10, 10}, {115, 10, 10, 10}, {140, 10, 10, 10}}, 40, 42);
  EXPECT_EQ(ocrhAdjustLine(l.line), 0);
  EXPECT_EQ(l.classes(), (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(l.groups(), (std::vector<int>{21, 21, 0}));
  // The same in the direction detector's vertical writing.
  StrategyLine v(2, {{10, 100, 10, 10}, {10, 115, 10, 10}, {10, 140, 10, 10}}, 40, 42);
  EXPECT_EQ(ocrvAdjustLine_TQD(v.line), 0);
  EXPECT_EQ(v.groups(), (std::vector<int>{21, 21, 0}));
}

TEST(DirLineStrategy, mode_1_run_within_one_pitch_is_one_character) {
  // W = 40, P = 44: two short pieces between regular ones span 1.1 pitches.
  StrategyLine l(1, {{10, 0, 40, 40}, {10, 44, 30, 20}, {10, 66, 30, 18}, {10, 92, 40, 40}}, 40,
                 44);
  EXPECT_EQ(ocrvAdjustLine(l.line), 0);
  EXPECT_EQ(l.classes(), (std::vector<int>{0, 2, 2, 0}));
  EXPECT_EQ(l.groups(), (std::vector<int>{11, 21, 21, 11}));
}

TEST(DirLineStrategy, mode_1_piece_of_two_pitches_is_cut_in_two) {
  StrategyLine l(1, {{10, 0, 40, 40}, {10, 44, 40, 86}, {10, 132, 40, 40}}, 40, 44);
  l.page.box(10, 0, 49, 171);
  EXPECT_EQ(ocrvAdjustLine(l.line), 0);
  const auto pieces = l.pieces();
  ASSERT_EQ(pieces.size(), 4u);
  // Two equal parts over 42 .. 130, fitted to the ink of the piece.
  EXPECT_EQ((PieceBox{pieces[1]->x, pieces[1]->y, pieces[1]->w, pieces[1]->h}),
            (PieceBox{10, 44, 40, 42}));
  EXPECT_EQ((PieceBox{pieces[2]->x, pieces[2]->y, pieces[2]->w, pieces[2]->h}),
            (PieceBox{10, 86, 40, 44}));
}

TEST(DirLineStrategy, fit_of_grid_positions_gives_pitch_and_origin) {
  StrategyLine l(0, {{0, 10, 20, 20}, {90, 10, 20, 20}, {130, 10, 20, 20}, {150, 10, 20, 20},
                     {190, 10, 20, 20}},
                 20, 50, 2);
  ASSERT_NE(l.line, nullptr);
  const int16_t grid[5] = {0, 100, 150, 160, 250};
  for (int i = 0; i < 5; ++i) l.pieces()[i]->slots_a[0] = grid[i];
  double p = 0, o = 0;
  ASSERT_EQ(ocrFitPitch(50, l.line->first_char, &p, &o), 0);
  EXPECT_DOUBLE_EQ(p, 50.0);
  EXPECT_DOUBLE_EQ(o, 50.0);
  std::vector<int> cells;
  for (ocrseg_char* c : l.pieces()) cells.push_back(c->slots_a[1]);
  // 160 lies within half a pitch of 150: not counted.
  EXPECT_EQ(cells, (std::vector<int>{0, 1, 2, 0, 4}));

  for (int i = 0; i < 5; ++i) l.pieces()[i]->slots_a[0] = i == 2 ? 100 : 0;
  EXPECT_EQ(ocrFitPitch(50, l.line->first_char, &p, &o), -1);
  for (ocrseg_char* c : l.pieces()) c->slots_a[0] = 0;
  EXPECT_EQ(ocrFitPitch(50, l.line->first_char, &p, &o), -1);
}

TEST(DirLineStrategy, fixed_pitch_without_grid_slots_leaves_the_line) {
  StrategyLine l(0, {{0, 10, 8, 20}, {10, 10, 8, 20}}, 20, 30, 0);
  EXPECT_EQ(ocrhAdjustLineFixedPitch(l.line), 0);
  EXPECT_EQ(l.pieces().size(), 2u);
  EXPECT_EQ(l.classes(), (std::vector<int>{0, 0}));
}

TEST(DirLineStrategy, mode_1_candidates_pair_a_leading_mark_and_merge_groups) {
  // A lone piece becomes fixed; a leading mark with its character gets a
  // joined piece with the two readings; a three-piece group is merged.
  StrategyLine l(1, {{10, 0, 40, 40}, {10, 42, 10, 8}, {10, 60, 40, 30}, {10, 100, 40, 10},
                     {10, 112, 40, 10}, {10, 124, 40, 10}},
                 40, 44);
  const auto p = l.pieces();
  p[0]->group_size = 1, p[0]->other_group_size = 1;
  p[1]->group_size = 2, p[1]->other_group_size = 1, p[1]->cls = 4;
  p[2]->group_size = 2, p[2]->other_group_size = 1, p[2]->cls = 2;
  for (int i = 3; i < 6; ++i) p[i]->group_size = 3, p[i]->other_group_size = 1, p[i]->cls = 2;
  EXPECT_EQ(ocrvTryAdjust(l.line), 0);
  const auto after = l.pieces();
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[0]->cls, 6);
  EXPECT_EQ((PieceBox{after[1]->x, after[1]->y, after[1]->w, after[1]->h}),
            (PieceBox{10, 42, 40, 48}));
  EXPECT_EQ(static_cast<uint32_t>(after[1]->join_pattern), tqd_seg::join_pattern(1, 2));
  EXPECT_EQ(after[2]->cls, 4);
  EXPECT_EQ(after[3]->cls, 2);
  EXPECT_EQ((PieceBox{after[4]->x, after[4]->y, after[4]->w, after[4]->h}),
            (PieceBox{10, 100, 40, 34}));
  EXPECT_EQ(after[4]->cls, 6);
  EXPECT_EQ(static_cast<ocrseg_char*>(after[4]->void_list), p[3]);
  EXPECT_EQ(l.line->piece_count, 5);
}
