/*
 * Checks the two walks that group or cut the pieces of a vertical line to fit cells one pitch
 * apart. ocrvPitchFromFront works from the settled piece before its range, ocrvPitchFromRear from
 * the one after it. ModeOneLine builds the pieces and their ink; a test passes a range of pieces
 * and reads starts, classes and group sizes back from the list. A piece that could not be placed
 * shows class 7.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_vpitch_mode1.h"

using namespace seg_test;

namespace {

struct Span {
  int start, length;
  uint8_t cls;
};
using Groups = std::vector<std::pair<int, int>>;

// A vertical line of writing mode 1 over a page whose ink fills every
// piece's box (columns 0..19).
struct ModeOneLine {
  Page page{100, 400};
  Block blk;
  ocrseg_line* line = nullptr;
  // The pieces as first added. A part made by a cut is not in here, so the readers below follow
  // next from first_char instead.
  std::vector<ocrseg_char*> pieces;

  ModeOneLine(const std::vector<Span>& spans, int width, int pitch, uint8_t switch2 = 1) {
    OCRSeg_PARAM p = param(1, 255, 2);
    p.switches[0] = switch2;
    if (blk.init(page.info(), {0, 0, 100, 400}, p) != 0) return;
    line = ocrAddLastLine(blk.area);
    line->char_width = static_cast<int16_t>(width);
    line->char_pitch = static_cast<int16_t>(pitch);
    void* place = line;
    for (const Span& s : spans) {
      ocrseg_char* c = OCRSeg_AddChar(place, 0, s.start, 20, s.length);
      c->cls = s.cls;
      // The bottom row is inclusive: a span of {24, 10} inks rows 24..33.
      page.box(0, s.start, 19, s.start + s.length - 1);
      pieces.push_back(c);
      place = c;
    }
  }
  Groups groups() const {
    Groups out;
    for (ocrseg_char* c = line->first_char; c; c = c->next)
      out.push_back({c->group_size, c->other_group_size});
    return out;
  }
  std::vector<int> starts() const {
    std::vector<int> out;
    for (ocrseg_char* c = line->first_char; c; c = c->next) out.push_back(c->y);
    return out;
  }
  std::vector<int> classes() const {
    std::vector<int> out;
    for (ocrseg_char* c = line->first_char; c; c = c->next) out.push_back(c->cls);
    return out;
  }
};

}  // namespace

TEST(SegPitchModeOne, short_group_within_width_and_second_tolerance_is_one_character) {
  // W 20, p 24, gap 4: T = 1, T2 = 2. The pair 24..45 ends one row past
  // the cell (45) but spans 22 = W + T2 rows.
  ModeOneLine f({{0, 20, 0}, {24, 10, 2}, {36, 10, 2}}, 20, 24);
  ASSERT_TRUE(f.line);
  ASSERT_EQ(ocrvPitchFromFront(f.line, f.pieces[1], f.pieces[2], 4), 0);
  EXPECT_EQ(f.groups(), (Groups{{0, 0}, {2, 1}, {2, 1}}));

  // Past both W + T2 and p (span 26): the first piece is left unplaced.
  ModeOneLine g({{0, 20, 0}, {24, 10, 3}, {36, 14, 2}}, 20, 24);
  ASSERT_EQ(ocrvPitchFromFront(g.line, g.pieces[1], g.pieces[2], 4), 0);
  EXPECT_EQ(g.classes()[1], 7) << "small pieces are not exempt";
}

TEST(SegPitchModeOne, lone_piece_of_two_widths_is_halved_over_its_own_extent) {
  // W 20, p 22, gap 2: q(62 - 20) = 20 allows two parts of 20 rows each.
  ModeOneLine f({{0, 20, 0}, {22, 40, 5}}, 20, 22);
  // The piece covers rows 22..61, so the cut falls at 22 + 20 = 42 and both halves become
  // characters of their own.
  ASSERT_EQ(ocrvPitchFromFront(f.line, f.pieces[1], f.pieces[1], 2), 0);
  EXPECT_EQ(f.starts(), (std::vector<int>{0, 22, 42}));
  EXPECT_EQ(f.classes(), (std::vector<int>{0, 2, 2}));
  EXPECT_EQ(f.groups(), (Groups{{0, 0}, {1, 1}, {1, 1}}));
}

TEST(SegPitchModeOne, wide_piece_in_a_group_is_cut_once_or_unplaces_the_group) {
  struct Case {
    const char* what;
    uint8_t switch2;
    std::vector<int> starts, classes;
    Groups groups;
  } cases[] = {
      // D = 48 from the small piece: q = 21, cut at 24 + 48 / 2.
      {"cutting on", 1, {0, 24, 32, 48}, {0, 3, 2, 2}, {{0, 0}, {2, 1}, {2, 1}, {1, 1}}},
      {"cutting off", 255, {0, 24, 32}, {0, 7, 7}, {{0, 0}, {0, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    // The wide piece covers rows 32..71. The cut at 48 leaves 32..47 grouped with the small piece
    // and makes 48..71 a character alone. Without cutting, neither piece is placed and their group
    // sizes stay 0.
    ModeOneLine f({{0, 20, 0}, {24, 6, 3}, {32, 40, 5}}, 20, 24, c.switch2);
    ASSERT_EQ(ocrvPitchFromFront(f.line, f.pieces[1], f.pieces[2], 4), 0) << c.what;
    EXPECT_EQ(f.starts(), c.starts) << c.what;
    EXPECT_EQ(f.classes(), c.classes) << c.what;
    EXPECT_EQ(f.groups(), c.groups) << c.what;
  }
}

TEST(SegPitchModeOne, rear_walk_cuts_a_lone_wide_piece_one_pitch_above_the_cursor) {
  ModeOneLine f({{0, 40, 5}, {44, 20, 0}}, 20, 24);
  // The settled piece starts at 44, so the cut lies at 44 - 24 = 20 and splits rows 0..39 in half.
  ASSERT_EQ(ocrvPitchFromRear(f.line, f.pieces[0], f.pieces[0], 4), 0);
  EXPECT_EQ(f.starts(), (std::vector<int>{0, 20, 44}));
  EXPECT_EQ(f.classes(), (std::vector<int>{2, 2, 0}));
  EXPECT_EQ(f.groups(), (Groups{{1, 1}, {1, 1}, {0, 0}}));
}

TEST(SegPitchModeOne, rear_walk_groups_two_halves_before_the_settled_piece) {
  ModeOneLine f({{20, 8, 2}, {30, 10, 2}, {44, 20, 0}}, 20, 24);
  // The two pieces span rows 20..39, exactly W, and begin at 44 - 24 = 20, so they fill one cell
  // together.
  ASSERT_EQ(ocrvPitchFromRear(f.line, f.pieces[0], f.pieces[1], 4), 0);
  EXPECT_EQ(f.groups(), (Groups{{2, 1}, {2, 1}, {0, 0}}));
}

TEST(SegPitchModeOne, mark_far_from_the_next_piece_stands_alone) {
  // The mark at 24 is followed at 60, more than W below it.
  ModeOneLine f({{0, 20, 0}, {24, 6, 4}, {60, 20, 2}}, 20, 24);
  ASSERT_EQ(ocrvPitchFromFront(f.line, f.pieces[1], f.pieces[2], 4), 0);
  EXPECT_EQ(f.groups(), (Groups{{0, 0}, {1, 1}, {1, 1}}));
}

TEST(SegPitchModeOne, walks_without_pitch_or_neighbours_change_nothing) {
  // A pitch of 0 gives no cells, and a lone piece has no neighbour to measure from. The walks then
  // return 0, as they do after real work, so the return value does not tell the cases apart.
  ModeOneLine f({{0, 20, 2}, {24, 20, 2}}, 20, 0);
  EXPECT_EQ(ocrvPitchFromFront(f.line, f.pieces[1], f.pieces[1], 4), 0);
  EXPECT_EQ(ocrvPitchFromRear(f.line, f.pieces[0], f.pieces[0], 4), 0);
  EXPECT_EQ(f.groups(), (Groups{{0, 0}, {0, 0}}));
  ModeOneLine g({{0, 20, 2}}, 20, 24);
  EXPECT_EQ(ocrvPitchFromFront(g.line, g.pieces[0], g.pieces[0], 4), 0) << "no settled piece before";
  EXPECT_EQ(ocrvPitchFromRear(g.line, g.pieces[0], g.pieces[0], 4), 0) << "no settled piece after";
  EXPECT_EQ(g.groups(), (Groups{{0, 0}}));
}
