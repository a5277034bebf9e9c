/*
 * Checks the pass that adds to a group of neighbouring pieces one more piece covering their union,
 * so that the line holds both readings of the same ink. GroupLine builds a line whose pieces
 * already carry group sizes and classes; a test runs the horizontal or vertical pass and walks the
 * list again. The union goes before or behind its group, and the record in front holds the join
 * pattern of the two alternatives.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_try_adjust.h"

using namespace seg_test;
using tqd_seg::join_pattern;

namespace {

struct Piece {
  PieceBox box;
  int16_t group, other;
  uint8_t cls, gap;
};

// A line of pieces in an initialised work area.
struct GroupLine {
  Block blk;
  Page page{400, 200};
  ocrseg_line* line = nullptr;
  // line is set last, so it stays null when init or adding a piece fails. place starts as the line
  // and then follows the newest piece, which keeps the list in the given order.
  GroupLine(uint8_t writing_mode, const std::vector<Piece>& pieces,
            uint64_t area_size = OCRSeg_PrepareSize(-1, -1, -1, 0))
      : blk(area_size) {
    if (blk.init(page.info(), {0, 0, 400, 200}, param(writing_mode, 255)) != 0) return;
    ocrseg_line* l = ocrAddLastLine(blk.area);
    if (!l) return;
    void* place = l;
    for (const Piece& p : pieces) {
      ocrseg_char* c = OCRSeg_AddChar(place, p.box.x, p.box.y, p.box.w, p.box.h);
      if (!c) return;
      c->group_size = p.group;
      c->other_group_size = p.other;
      c->cls = p.cls;
      c->gap = p.gap;
      place = c;
    }
    line = l;
  }
  std::vector<ocrseg_char*> pieces() const {
    std::vector<ocrseg_char*> out;
    for (ocrseg_char* c = OCRSetTopChar(line); c; c = c->next) out.push_back(c);
    return out;
  }
};

}  // namespace

TEST(SegTryAdjust, pair_gets_its_union_before_it) {
  GroupLine g(0, {{{10, 50, 20, 30}, 1, 1, 2, 0},
                  {{40, 50, 10, 30}, 2, 1, 3, 0},
                  {{52, 45, 12, 30}, 2, 1, 5, 0},
                  {{80, 50, 20, 30}, 1, 1, 2, 0}});
  ASSERT_NE(g.line, nullptr);
  ocrseg_char* second = g.pieces()[1];
  const int16_t space = second->space, centre = second->centre_distance;
  ASSERT_EQ(ocrhTryAdjust(g.line), 0);
  const std::vector<ocrseg_char*> p = g.pieces();
  ASSERT_EQ(p.size(), 5u);
  ocrseg_char* u = p[1];
  // The union spans x 40..63 and y 45..79, hence 24 by 35. Its centre distance trades the first
  // member's half length for its own: minus 5, plus 12.
  EXPECT_EQ((PieceBox{u->x, u->y, u->w, u->h}), (PieceBox{40, 45, 24, 35}));
  EXPECT_EQ(u->length, 24);
  EXPECT_EQ(u->join_pattern, join_pattern(1, 2));
  EXPECT_EQ(u->space, space);
  EXPECT_EQ(u->centre_distance, centre - 10 / 2 + 24 / 2);
  EXPECT_EQ(u->cls, 5);
  EXPECT_EQ(u->group_size, 1);
  EXPECT_EQ(u->other_group_size, 1);
  EXPECT_EQ(p[2], second);
  EXPECT_EQ(second->join_pattern, 0u);
}

// A gap of 1 on the first piece puts the union last. The pattern then sits on that first piece as
// (2, 1): two pieces, then the one union.
TEST(SegTryAdjust, pair_after_a_narrow_space_gets_its_union_behind_it) {
  GroupLine g(0, {{{10, 50, 20, 30}, 2, 1, 2, 1}, {{32, 50, 10, 30}, 2, 1, 2, 0}});
  ASSERT_NE(g.line, nullptr);
  ocrseg_char* first = g.pieces()[0];
  ASSERT_EQ(ocrhTryAdjust(g.line), 0);
  const std::vector<ocrseg_char*> p = g.pieces();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0], first);
  EXPECT_EQ(first->join_pattern, join_pattern(2, 1));
  EXPECT_EQ((PieceBox{p[2]->x, p[2]->y, p[2]->w, p[2]->h}), (PieceBox{10, 50, 32, 30}));
  EXPECT_EQ(p[2]->gap, 1);
  EXPECT_EQ(p[2]->join_pattern, 0u);
}

TEST(SegTryAdjust, groups_that_make_no_candidate) {
  struct Case {
    const char* what;
    int16_t group, other;
  } const cases[] = {
      {"group of one", 1, 1},
      {"group of sixteen", 16, 1},
      {"other-group size not 1", 2, 2},
  };
  for (const Case& c : cases) {
    GroupLine g(0, {{{10, 50, 20, 30}, c.group, c.other, 2, 0},
                    {{40, 50, 20, 30}, c.group, c.other, 2, 0}});
    ASSERT_NE(g.line, nullptr) << c.what;
    EXPECT_EQ(ocrhTryAdjust(g.line), 0) << c.what;
    EXPECT_EQ(g.pieces().size(), 2u) << c.what;
  }
}

TEST(SegTryAdjust, group_running_past_the_line_stops_at_its_last_piece) {
  GroupLine g(0, {{{10, 50, 20, 30}, 3, 1, 2, 0}, {{40, 50, 20, 30}, 3, 1, 2, 0}});
  ASSERT_NE(g.line, nullptr);
  ASSERT_EQ(ocrhTryAdjust(g.line), 0);
  const std::vector<ocrseg_char*> p = g.pieces();
  ASSERT_EQ(p.size(), 3u);
  // The group claims three pieces but two exist, so the union ends at 40 + 20 = 60 and is 50 wide.
  EXPECT_EQ((PieceBox{p[0]->x, p[0]->y, p[0]->w, p[0]->h}), (PieceBox{10, 50, 50, 30}));
}

// Class 4 with 0 gives 2, which neither piece has, so the result is not a plain choice between the
// two.
TEST(SegTryAdjust, class_of_the_union) {
  struct Case {
    uint8_t a, b, expected;
  } const cases[] = {{6, 1, 6}, {3, 1, 1}, {3, 5, 5}, {4, 0, 2}, {4, 3, 3}, {4, 7, 4}};
  for (const Case& c : cases) {
    GroupLine g(0, {{{10, 50, 20, 30}, 2, 1, c.a, 0}, {{40, 50, 20, 30}, 2, 1, c.b, 0}});
    ASSERT_NE(g.line, nullptr);
    ASSERT_EQ(ocrhTryAdjust(g.line), 0);
    EXPECT_EQ(g.pieces()[0]->cls, c.expected) << +c.a << " with " << +c.b;
  }
}

TEST(SegTryAdjust, vertical_union_runs_down_the_column) {
  GroupLine g(2, {{{50, 10, 30, 10}, 2, 1, 2, 0}, {{45, 22, 30, 12}, 2, 1, 2, 0}});
  ASSERT_NE(g.line, nullptr);
  ASSERT_EQ(ocrvTryAdjust_TQD(g.line), 0);
  const std::vector<ocrseg_char*> p = g.pieces();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ((PieceBox{p[0]->x, p[0]->y, p[0]->w, p[0]->h}), (PieceBox{45, 10, 35, 24}));
  // Length follows the writing direction: here it equals the height, 34 - 10 = 24.
  EXPECT_EQ(p[0]->length, 24);
  EXPECT_EQ(p[0]->join_pattern, join_pattern(1, 2));
}

TEST(SegTryAdjust, full_pool_answers_720_and_leaves_the_line) {
  GroupLine g(0, {{{10, 50, 10, 30}, 2, 1, 2, 0}, {{22, 50, 10, 30}, 2, 1, 2, 0}}, 2048);
  ASSERT_NE(g.line, nullptr);
  ocrseg_line* spare = ocrAddLastLine(g.blk.area);
  ASSERT_NE(spare, nullptr);
  // Both lines draw on one small work area, so filling the spare line uses up the record a union
  // would need.
  while (ocrAddLastChar(spare)) {
  }
  EXPECT_EQ(ocrhTryAdjust(g.line), tqd_seg::kTryAdjustNoRecord);
  EXPECT_EQ(g.pieces().size(), 2u);
}
