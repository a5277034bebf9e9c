/*
 * Checks how the pieces of a text line yield evidence for one of four orientations. Each piece has
 * four recognition results, which are filtered by code, ordered by distance and scored by the gap
 * between the two nearest. score_piece and settle_group turn this into the P, Q, R and S arrays
 * for single pieces and for join groups. TQD_RecogLine applies them along a linked list of pieces,
 * charging a budget and unlinking pieces that cannot be characters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/recog_test_page.h"
#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/recognise/japanese/japanese_lines.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_try_adjust.h"

using namespace tqd_direction;

namespace {

#include "support/recog_glyph_samples.inc"

TQD_RecogData result(int32_t distance, int32_t diffsc = 100, uint32_t code = 0x3021) {
  return {distance, diffsc, code, 10};
}

// Fills the orientations from 0 upwards. The list must not hold more than four values, or it would
// write past the array.
void set_results(TQD_RecogData data[4], std::initializer_list<int32_t> distances) {
  int k = 0;
  for (int32_t d : distances) data[k++] = result(d);
}

TEST(JapaneseLines, codes_of_strokes_and_marks_drop_the_piece) {
  struct Case {
    // The four codes are the readings of one piece in its four orientations, and position does not
    // matter. Three solidi, two dashes or a single katakana NO are enough to drop it. Overlines
    // count together with solidi, but then it takes four: one solidus and two overlines still
    // pass.
    uint32_t codes[4];
    int32_t expected;
  } cases[] = {
      {{0x3021, 0x3022, 0x3023, 0x3024}, 0},
      {{0x213F, 0x2140, 0x213F, 0x3021}, -1},  // three solidi
      {{0x213F, 0x2140, 0x3021, 0x3022}, 0},   // two
      {{0x213F, 0x2140, 0x217C, 0x217C}, -1},  // solidi and overlines make four
      {{0x213F, 0x217C, 0x217C, 0x3021}, 0},
      {{0x3021, 0x254E, 0x3022, 0x3023}, -1},  // katakana NO
      {{0x213C, 0x3021, 0x225A, 0x3022}, -1},  // two dashes
      {{0x2143, 0x3021, 0x3022, 0x3023}, 0},   // one
      {{0x213F, 0x213F, 0x213F, 0x213F}, -1},
  };
  for (const Case& c : cases) {
    TQD_RecogData data[4];
    for (int k = 0; k < 4; ++k) data[k] = result(6000, 100, c.codes[k]);
    EXPECT_EQ(tqd_chk_code(data), c.expected) << std::hex << c.codes[0] << " " << c.codes[1];
  }
}

TEST(JapaneseLines, piece_score_needs_spread_distances_and_a_clear_winner) {
  struct Case {
    // The score is (gap - 754) / 150 in whole numbers, with the gap between the two nearest
    // distances: 4000 and 6000 give 1246 / 150 = 8. The gap must exceed 1000. At 1001 the score is
    // 1, and at exactly 1000 it is 0 although the formula alone would still give 1.
    int32_t d[4];
    bool small;
    int32_t score;
  } cases[] = {
      {{4000, 6000, 9000, 9500}, false, 8},
      {{9500, 9000, 6000, 4000}, false, 8},  // the order of the orientations does not matter
      {{4000, 6000, 6200, 6400}, true, 0},   // small and spread below 2500
      {{4000, 6000, 6200, 6400}, false, 8},
      {{4000, 4500, 4800, 4999}, false, 0},  // largest below 5000
      {{7500, 9000, 9500, 9900}, false, 0},  // nearest at 7500
      {{4000, 5000, 6000, 7000}, false, 0},  // gap of 1000
      {{4000, 5001, 6000, 7000}, false, 1},
  };
  for (const Case& c : cases) {
    TQD_RecogData data[4];
    set_results(data, {c.d[0], c.d[1], c.d[2], c.d[3]});
    int by_distance[4], by_difference[4];
    // piece_score finds the nearest results through by_distance, so the ordering has to come
    // first.
    order_results(data, by_distance, by_difference);
    EXPECT_EQ(piece_score(data, by_distance, c.small), c.score) << c.d[0] << " " << c.small;
  }
}

TEST(JapaneseLines, ordering_keeps_the_lower_index_first_among_equals) {
  // Distances sort ascending and difference scores descending. Both orders come out as 1, 2, 0, 3
  // here, with the equal entries 1 and 2 keeping their sequence.
  TQD_RecogData data[4] = {result(5, 1), result(3, 4), result(3, 4), result(7, 0)};
  int by_distance[4], by_difference[4];
  order_results(data, by_distance, by_difference);
  EXPECT_EQ(std::vector<int>(by_distance, by_distance + 4), (std::vector<int>{1, 2, 0, 3}));
  EXPECT_EQ(std::vector<int>(by_difference, by_difference + 4), (std::vector<int>{1, 2, 0, 3}));
}

TEST(JapaneseLines, small_pieces_are_below_three_by_six_hundredths_of_an_inch) {
  // 300 dpi: large when 10w > 96 and 10h > 180, or the other way round.
  EXPECT_FALSE(small_piece(10, 19, 300));
  EXPECT_FALSE(small_piece(19, 10, 300));
  EXPECT_TRUE(small_piece(9, 19, 300));
  // 10 * 18 = 180 is not above 180, so neither side reaches the longer limit.
  EXPECT_TRUE(small_piece(18, 18, 300));
}

TEST(JapaneseLines, winning_orientation_takes_the_evidence_of_a_piece) {
  TQD_RecogData data[4];
  set_results(data, {9000, 4000, 9500, 6000});
  data[1].diffsc = 321;
  Evidence e;
  ASSERT_TRUE(score_piece(data, 20, 20, 300, e));
  // Orientation 1 is nearest at 4000, so it alone receives the difference score, the win and the
  // points. Q grows for all four, because it counts scored pieces and not wins.
  EXPECT_EQ(e.P[1], 321);
  EXPECT_EQ(e.R[1], 1);
  EXPECT_EQ(e.S[1], (2000 - 754) / 150);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(e.Q[k], 1);
  EXPECT_EQ(e.P[0] | e.P[2] | e.P[3] | e.R[0] | e.S[3], 0);
  // Three pixels wide gives no evidence.
  EXPECT_FALSE(score_piece(data, 3, 20, 300, e));
  // Q was 1 after the piece before, so 0 shows that a refused piece clears the evidence it is
  // given.
  EXPECT_EQ(e.Q[0], 0);
}

TQD_RSeg kept(std::initializer_list<int32_t> distances, int32_t diffsc = 50, int16_t w = 20) {
  TQD_RSeg r{};
  set_results(r.data, distances);
  for (auto& d : r.data) d.diffsc = diffsc;
  r.w = w;
  r.h = 20;
  return r;
}

TEST(JapaneseLines, join_group_takes_the_alternative_with_the_better_score_per_piece) {
  // Primary: one piece scoring 8; secondary: two pieces scoring 10 and 9.
  const TQD_RSeg primary[1] = {kept({4000, 6000, 9000, 9500})};
  const TQD_RSeg secondary[2] = {kept({9000, 9500, 4000, 6300}),
                                 kept({9000, 9500, 4000, 6200})};
  Evidence e;
  ASSERT_TRUE(settle_group(primary, 1, secondary, 2, 300, e));
  // The gaps of 2300 and 2200 give 1546 / 150 = 10 and 1446 / 150 = 9. That is 9.5 per piece
  // against 8 for the primary alternative, so both secondary pieces count.
  EXPECT_EQ(e.S[2], 10 + 9);
  EXPECT_EQ(e.R[2], 2);
  EXPECT_EQ(e.P[2], 100);
  EXPECT_EQ(e.Q[0], 2);
  // The primary piece favoured orientation 0. The losing alternative must leave no trace in the
  // evidence.
  EXPECT_EQ(e.S[0], 0);
  // 19 / 2 beat 8 / 1; 16 / 2 against 8 / 1 is a tie.
  const TQD_RSeg tie[2] = {kept({9000, 9500, 4000, 6000}), kept({9000, 9500, 4000, 6000})};
  // A tie selects neither alternative, so the group adds nothing.
  EXPECT_FALSE(settle_group(primary, 1, tie, 2, 300, e));
  // No piece scoring, or a thin piece in either alternative: nothing.
  const TQD_RSeg flat[1] = {kept({6000, 6000, 6000, 6000})};
  EXPECT_FALSE(settle_group(flat, 1, flat, 1, 300, e));
  const TQD_RSeg thin[1] = {kept({4000, 6000, 9000, 9500}, 50, 3)};
  EXPECT_FALSE(settle_group(primary, 1, thin, 1, 300, e));
}

// A line of hand-placed pieces over a page.
struct PieceLine {
  TestPage page{800, 120};
  seg_test::Block blk;
  ocrseg_line* line = nullptr;
  std::unique_ptr<tqd_orrec> tables = std::make_unique<tqd_orrec>();

  // Pass ink as false when the page is already drawn, or the boxes would be filled over it. The
  // thickness is the measure against which the walk later judges the length of each piece.
  void build(const std::vector<seg_test::PieceBox>& boxes, int16_t thickness, bool ink = true) {
    OCR_ImageInfo image = page.image();
    if (ink)
      for (const auto& b : boxes) page.fill(b.x, b.y, b.w, b.h);
    ASSERT_EQ(blk.init(&image, {0, 0, page.width, page.height}, seg_test::param(0, 255)), 0);
    line = ocrAddLastLine(blk.area);
    ASSERT_NE(line, nullptr);
    line->thickness = thickness;
    // The first piece is added to the line itself and each later one to the piece before it, which
    // keeps the list in the order of the boxes.
    void* place = line;
    for (const auto& b : boxes) {
      place = OCRSeg_AddChar(place, b.x, b.y, b.w, b.h);
      ASSERT_NE(place, nullptr);
    }
  }
  // Besides collecting the boxes it verifies the list on each call: the first piece points back to
  // the line, every next piece to its predecessor, and piece_count matches. Faulty unlinking
  // therefore fails here even if the right boxes remain.
  std::vector<seg_test::PieceBox> boxes() const {
    std::vector<seg_test::PieceBox> out;
    for (ocrseg_char* c = line->first_char; c; c = c->next) {
      out.push_back({c->x, c->y, c->w, c->h});
      if (out.size() == 1) {
        EXPECT_EQ(static_cast<void*>(c->prev), static_cast<void*>(line));
      }
      if (c->next) {
        EXPECT_EQ(static_cast<void*>(c->next->prev), static_cast<void*>(c));
      }
    }
    EXPECT_EQ(line->piece_count, static_cast<int16_t>(out.size()));
    return out;
  }
  // left is the budget on entry and what remains of it on return. The result is 1 if the walk
  // reached the end of the line and 0 if the budget ran out first.
  int32_t walk(int* left, Evidence& e, int vertical = 0) {
    OCR_ImageInfo image = page.image();
    return TQD_RecogLine(&image, line, vertical, 0, e.P, e.Q, e.R, e.S, left, tables.get());
  }
};

TEST(JapaneseLineWalk, pieces_too_long_for_the_line_are_unlinked) {
  struct Case {
    int vertical;
    seg_test::PieceBox box;
    bool kept;
  } cases[] = {
      {0, {100, 10, 26, 20}, true},   // 1.3 times the thickness of 20
      {0, {100, 10, 27, 20}, false},
      {0, {100, 10, 25, 12}, false},  // more than twice its height
      {0, {100, 10, 24, 12}, true},
      {1, {100, 10, 20, 26}, true},   // vertical: the height is the length
      {1, {100, 10, 20, 27}, false},
  };
  for (const Case& c : cases) {
    PieceLine l;
    // The piece under test has a neighbour on each side, so removing it must reconnect both links.
    // With a thickness of 20 the length limit is 1.3 * 20 = 26, and a height of 12 allows at most
    // 24.
    l.build({{20, 10, 20, 20}, c.box, {200, 10, 20, 20}}, 20);
    int left = 99;
    Evidence e;
    EXPECT_EQ(l.walk(&left, e, c.vertical), 1);
    const auto after = l.boxes();
    EXPECT_EQ(after.size(), c.kept ? 3u : 2u) << c.box;
    EXPECT_EQ(after.front(), (seg_test::PieceBox{20, 10, 20, 20}));
    EXPECT_EQ(after.back(), (seg_test::PieceBox{200, 10, 20, 20}));
  }
}

TEST(JapaneseLineWalk, thin_piece_stays_without_evidence_or_budget) {
  PieceLine l;
  l.build({{20, 10, 3, 20}}, 20);
  int left = 5;
  Evidence e;
  EXPECT_EQ(l.walk(&left, e), 1);
  // Unlike a piece that is too long, a thin one stays in the list. It is just not scored, so it
  // costs nothing.
  EXPECT_EQ(left, 5);
  EXPECT_EQ(l.boxes().size(), 1u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(e.Q[k] | e.P[k] | e.R[k] | e.S[k], 0);
}

TEST(JapaneseLineWalk, unrecognisable_or_oversized_groups_leave_the_line) {
  std::vector<seg_test::PieceBox> boxes;
  for (int i = 0; i < 20; ++i) boxes.push_back({static_cast<int32_t>(10 + 30 * i), 10, 20, 20});
  {
    PieceLine l;
    l.build(boxes, 20);
    l.line->first_char->join_pattern = tqd_seg::join_pattern(17, 1);
    int left = 99;
    Evidence e;
    l.walk(&left, e);
    const auto after = l.boxes();
    // The group spans 17 + 1 = 18 pieces and is removed whole, which leaves the last two of the
    // 20, beginning at x = 550.
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].x, 10 + 30 * 18);
  }
  {
    // A group (1, 2) whose last piece is too long goes as a whole.
    boxes[3].w = 27;
    PieceLine l;
    l.build(boxes, 20);
    ocrseg_char* anchor = l.line->first_char->next;
    anchor->join_pattern = tqd_seg::join_pattern(1, 2);
    int left = 99;
    Evidence e;
    l.walk(&left, e);
    const auto after = l.boxes();
    // The pattern (1, 2) set on the second piece covers pieces 1 to 3. Piece 3 is 27 wide against
    // a limit of 26, so all three go, and piece 0 is followed by piece 4 at x = 130.
    ASSERT_EQ(after.size(), 17u);
    EXPECT_EQ(after[0].x, 10);
    EXPECT_EQ(after[1].x, 10 + 30 * 4);
  }
}

TEST(JapaneseLineWalk, budget_stops_the_walk_and_groups_are_settled_once) {
  std::vector<const GlyphSample*> glyphs;
  for (const GlyphSample& g : kJapaneseGlyphs)
    if (g.code >= 0x3021 && g.w >= 16 && g.h >= 16 && glyphs.size() < 12) glyphs.push_back(&g);
  ASSERT_EQ(glyphs.size(), 12u);
  PieceLine l;
  std::vector<seg_test::PieceBox> boxes;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const TestPage glyph = page_of(*glyphs[i]);
    const int x = 10 + 40 * static_cast<int>(i), y = 10;
    for (int j = 0; j < glyph.height; ++j)
      for (int k = 0; k < glyph.width; ++k)
        if (glyph.ink(k, j)) l.page.set(x + k, y + j);
    boxes.push_back({x, y, glyph.width, glyph.height});
  }
  // The glyph pixels are on the page already. Filling the boxes would turn every glyph into a
  // solid block.
  l.build(boxes, 40, false);
  int all = 99;
  Evidence e;
  EXPECT_EQ(l.walk(&all, e), 1);
  // More than one piece has to score, or the budget of 1 below could not stop the walk early.
  ASSERT_GT(e.Q[0], 1);
  // Each scored piece costs one unit of budget and has exactly one winning orientation, so both
  // the budget spent and the sum of the wins equal Q.
  EXPECT_EQ(e.Q[0], 99 - all);
  EXPECT_EQ(e.R[0] + e.R[1] + e.R[2] + e.R[3], e.Q[0]);
  EXPECT_EQ(l.boxes().size(), 12u);

  int one = 1;
  EXPECT_EQ(l.walk(&one, e), 0);
  EXPECT_EQ(one, 0);
  // The same evidence object held the totals of the full walk, so 1 also shows that a walk starts
  // from zero instead of adding to it.
  EXPECT_EQ(e.Q[0], 1);

  // A group (2, 1) over the first three pieces is settled and its mark
  // cleared; its evidence counts as many pieces as the winning alternative.
  l.line->first_char->join_pattern = tqd_seg::join_pattern(2, 1);
  int left = 99;
  EXPECT_EQ(l.walk(&left, e), 1);
  // Clearing the mark keeps a later walk from settling the same group a second time.
  EXPECT_EQ(static_cast<uint32_t>(l.line->first_char->join_pattern), 0u);
  EXPECT_EQ(e.Q[0], 99 - left);
  EXPECT_LE(e.Q[0], all);
}

}  // namespace
