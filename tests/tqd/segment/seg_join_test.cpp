/*
 * Checks the piece accessors, the choice between two alternative readings of a stretch, and the
 * joining of a line with the one after it. A join pattern sits on the first piece of a stretch,
 * the anchor, and says that the next F pieces are the primary reading and the T pieces behind them
 * the secondary one. Selecting a reading takes the other out of the line, removing a piece has to
 * keep pattern and group sizes in step, and joining settles open patterns before it merges. The
 * fixture builds lines from boxes in one block, and appending order decides which line is the next
 * one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_join.h"
#include "tqd/segment/seg_list.h"

using namespace seg_test;

namespace {

struct Box {
  int32_t x, y, w, h;
};

// A block whose lines are filled with given piece boxes.
class SegJoinTest : public ::testing::Test {
 protected:
  // Calling this again starts the pool afresh, so line and piece pointers from before the call
  // must not be used any more.
  void open(uint8_t writing_mode) {
    ASSERT_EQ(blk.init(page.info(), {0, 0, 400, 300}, param(writing_mode, 2)), 0);
  }
  ocrseg_line* line(const std::vector<Box>& boxes, int16_t position = 0, int16_t thickness = 0) {
    ocrseg_line* l = ocrAddLastLine(blk.area);
    // EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_NE(l, nullptr);
    l->position = position;
    l->thickness = thickness;
    void* place = l;
    for (const Box& b : boxes) {
      ocrseg_char* c = OCRSeg_AddChar(place, b.x, b.y, b.w, b.h);
      EXPECT_NE(c, nullptr);
      place = c;
    }
    return l;
  }
  // A horizontal line of n pieces 10 wide, 2 apart.
  ocrseg_line* row(int n) {
    // The pieces start at 0, 12, 24 and so on, so a piece's x tells which one it was after others
    // are gone.
    std::vector<Box> boxes;
    for (int i = 0; i < n; ++i) boxes.push_back({i * 12, 0, 10, 20});
    return line(boxes);
  }
  // Takes the pointers before a test changes the line. Removed pieces drop out of the list but can
  // still be looked at through this copy, where kind 0 means deleted and kind 3 a live piece.
  static std::vector<ocrseg_char*> pieces(ocrseg_line* l) {
    std::vector<ocrseg_char*> out;
    for (ocrseg_char* c = l->first_char; c; c = c->next) out.push_back(c);
    return out;
  }
  static void groups(const std::vector<ocrseg_char*>& ps, size_t first, size_t count,
                     int16_t from, int16_t to) {
    for (size_t i = first; i < first + count; ++i) {
      // The first size is the piece's own group, the second the competing one, so a secondary
      // group is passed with the pattern's halves swapped.
      ps[i]->group_size = from;
      ps[i]->other_group_size = to;
    }
  }
  static std::vector<int32_t> xs(ocrseg_line* l) {
    std::vector<int32_t> out;
    for (ocrseg_char* c = l->first_char; c; c = c->next) out.push_back(c->x);
    return out;
  }

  Page page{400, 300};
  Block blk;
};

}  // namespace

// The value is F x 65536 + T, and both halves must lie in 1 to 32767. The upper bound keeps the
// sign bit clear: 32767 in both halves gives 2147450879, which still fits an int32_t. A half out
// of range makes the whole value 0, which stands for no pattern.
TEST(SegJoinPattern, pattern_value_needs_both_halves_in_range) {
  struct Case {
    int32_t from, to, expected;
  } cases[] = {
      {2, 1, 2 * 65536 + 1}, {1, 1, 65537},     {32767, 32767, 32767 * 65536 + 32767},
      {0, 1, 0},             {1, 0, 0},         {32768, 1, 0},
      {1, 32768, 0},         {-1, 2, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(setJoinPattern_withCheck(c.from, c.to), c.expected) << c.from << "," << c.to;
}

TEST_F(SegJoinTest, accessors_refuse_anything_but_a_piece) {
  open(0);
  ocrseg_line* l = row(1);
  unsigned char stranger[96] = {9};
  // Null, a line, a block and a buffer with a foreign first byte must all be turned away. The
  // refusal value differs by accessor: 0 for queries, 1 for setters and actions, -1 for the group
  // numbers, -32767 for the space and null for the void list.
  for (void* r : {static_cast<void*>(nullptr), static_cast<void*>(l),
                  static_cast<void*>(blk.area), static_cast<void*>(stranger)}) {
    EXPECT_EQ(OCRSeg_IsMARK(r), 0);
    EXPECT_EQ(OCRSeg_SetALPHABET(r), 1);
    EXPECT_EQ(OCRSeg_SetITALIC(r), 1);
    EXPECT_EQ(OCRSeg_SetHinV(r), 1);
    EXPECT_EQ(OCRSeg_GetItalicShift(r), 0);
    EXPECT_EQ(OCRSeg_SetItalicShift(r, 5), 1);
    EXPECT_EQ(OCRSeg_GetCharSpace(r), -32767);
    EXPECT_EQ(OCRSeg_GetVoidChar(r), nullptr);
    EXPECT_EQ(OCRSeg_GetNumFrom(r), -1);
    EXPECT_EQ(OCRSeg_GetNumTo(r), -1);
    int32_t f = 0, t = 0;
    EXPECT_EQ(OCRSeg_GetJoinPattern(r, &f, &t), 1);
    EXPECT_EQ(OCRSeg_CreateJoinPattern(r, 1, 1), 1);
    EXPECT_EQ(OCRSeg_SelectPrimaryPattern(r), 1);
    EXPECT_EQ(OCRSeg_SelectSecondaryPattern(r), 1);
    EXPECT_EQ(OCRSeg_RemoveCharData(r), 1);
  }
  // A valid piece alone is not enough; both output pointers are needed as well.
  EXPECT_EQ(OCRSeg_GetJoinPattern(l->first_char, nullptr, nullptr), 1);
}

TEST_F(SegJoinTest, classes_and_shift_are_set_and_read_back) {
  open(0);
  ocrseg_char* c = row(1)->first_char;
  ASSERT_EQ(OCRSeg_SetALPHABET(c), 0);
  EXPECT_EQ(OCRSeg_IsALPHABET(c), 1);
  EXPECT_EQ(OCRSeg_IsITALIC(c), 0);
  ASSERT_EQ(OCRSeg_SetITALIC(c), 0);
  EXPECT_EQ(OCRSeg_IsITALIC(c), 1);
  ASSERT_EQ(OCRSeg_SetHinV(c), 0);
  EXPECT_EQ(OCRSeg_IsHinV(c), 1);
  // The class is a single value, so storing 4 for a mark ends the answer that 3 gave for small.
  c->cls = 3;
  EXPECT_EQ(OCRSeg_IsSMALL(c), 1);
  c->cls = 4;
  EXPECT_EQ(OCRSeg_IsMARK(c), 1);
  EXPECT_EQ(OCRSeg_IsSMALL(c), 0);

  ASSERT_EQ(OCRSeg_SetItalicShift(c, -3), 0);
  // The shift is read back as its low 16 bits without sign: -3 becomes 65536 - 3, and 0x12345
  // loses its top digit. The group size below keeps its sign.
  EXPECT_EQ(OCRSeg_GetItalicShift(c), 65533);
  ASSERT_EQ(OCRSeg_SetItalicShift(c, 0x12345), 0);
  EXPECT_EQ(OCRSeg_GetItalicShift(c), 0x2345);
  c->group_size = -2;
  EXPECT_EQ(OCRSeg_GetNumFrom(c), -2);
}

TEST_F(SegJoinTest, space_is_unsigned_and_first_piece_has_none) {
  open(0);
  ocrseg_line* l = line({{10, 0, 10, 20}, {17, 0, 10, 20}, {40, 0, 5, 20}});
  auto ps = pieces(l);
  // The first piece has no predecessor and answers 32767. The others subtract the end of the piece
  // before: 17 - 20 = -3, read as 65533, and 40 - 27 = 13.
  EXPECT_EQ(OCRSeg_GetCharSpace(ps[0]), 32767);
  EXPECT_EQ(OCRSeg_GetCharSpace(ps[1]), 65533);  // overlaps by 3
  EXPECT_EQ(OCRSeg_GetCharSpace(ps[2]), 13);
}

TEST_F(SegJoinTest, blank_means_an_open_block) {
  open(0);
  EXPECT_EQ(OCRSeg_IsBlank(nullptr), 0);
  EXPECT_EQ(OCRSeg_IsBlank(blk.area), 0);
  // State 2 alone decides the answer; the page contents play no part.
  blk.area->state = 2;
  EXPECT_EQ(OCRSeg_IsBlank(blk.area), 1);
}

TEST_F(SegJoinTest, creating_a_pattern_needs_all_its_pieces) {
  open(0);
  ocrseg_line* l = row(5);
  ocrseg_char* second = l->first_char->next;  // 4 pieces from here
  // 2 + 3 asks for five pieces, but only four are left from here. The refusal must leave the
  // stored pattern untouched.
  EXPECT_EQ(OCRSeg_CreateJoinPattern(second, 2, 3), 1);
  EXPECT_EQ(second->join_pattern, 0u);
  EXPECT_EQ(OCRSeg_CreateJoinPattern(second, 0, 1), 1);
  EXPECT_EQ(OCRSeg_CreateJoinPattern(second, 1, 0), 1);
  ASSERT_EQ(OCRSeg_CreateJoinPattern(l->first_char, 2, 3), 0);
  int32_t f = 0, t = 0;
  ASSERT_EQ(OCRSeg_GetJoinPattern(l->first_char, &f, &t), 0);
  EXPECT_EQ(f, 2);
  EXPECT_EQ(t, 3);
  // Four pieces are just enough for 2 + 2.
  ASSERT_EQ(OCRSeg_CreateJoinPattern(second, 2, 2), 0);
  EXPECT_EQ(second->join_pattern, 2u * 65536 + 2);
}

TEST_F(SegJoinTest, selecting_an_alternative_drops_or_hangs_the_other) {
  struct Case {
    const char* what;
    int32_t from, to;
    bool primary;
    std::vector<int32_t> left;      // x of the pieces left in the line
    std::vector<int32_t> hanging;   // x of the pieces on the kept piece's void list
  } cases[] = {
      {"primary of 2,3", 2, 3, true, {0, 12, 60}, {}},
      {"secondary of 1,2", 1, 2, false, {12, 24, 36, 48, 60}, {}},
      {"primary of 1,2", 1, 2, true, {0, 36, 48, 60}, {12, 24}},
      {"secondary of 2,1", 2, 1, false, {24, 36, 48, 60}, {0, 12}},
  };
  // In these cases the dropped pieces hang on the kept reading only if that reading is a single
  // piece. With 2,3 the two primary pieces stay and nothing hangs; with 2,1 the piece at 24 stays
  // and carries 0 and 12.
  for (const Case& c : cases) {
    open(0);  // starts the pool afresh
    ocrseg_line* l = row(6);
    ocrseg_char* anchor = l->first_char;
    ASSERT_EQ(OCRSeg_CreateJoinPattern(anchor, c.from, c.to), 0) << c.what;
    // Found before the selection, because choosing the secondary reading takes the anchor out of
    // the line and the walk from it would no longer lead here.
    ocrseg_char* keeper = anchor;  // the primary anchor, or the first secondary piece
    for (int i = 0; i < c.from && !c.primary; ++i) keeper = keeper->next;
    ASSERT_EQ(c.primary ? OCRSeg_SelectPrimaryPattern(anchor) : OCRSeg_SelectSecondaryPattern(anchor),
              0)
        << c.what;
    EXPECT_EQ(xs(l), c.left) << c.what;
    EXPECT_EQ(l->piece_count, static_cast<int16_t>(c.left.size())) << c.what;
    std::vector<int32_t> hung;
    for (ocrseg_char* v = OCRSeg_GetVoidChar(keeper); v; v = v->next) hung.push_back(v->x);
    EXPECT_EQ(hung, c.hanging) << c.what;
    if (!c.hanging.empty()) {
      // The hanging chain is a list of its own, so its head must not point back into the line.
      EXPECT_EQ(tqd_seg::prev_of(OCRSeg_GetVoidChar(keeper)), nullptr) << c.what;
    }
    // When the anchor is dropped, a new piece becomes first and has to point back to the line
    // record.
    EXPECT_EQ(tqd_seg::prev_of(l->first_char), static_cast<void*>(l)) << c.what;
    if (c.primary) {
      EXPECT_EQ(anchor->join_pattern, 0u) << c.what;
    }
  }
}

TEST_F(SegJoinTest, a_second_resolution_replaces_the_hanging_chain) {
  open(0);
  ocrseg_line* l = row(5);
  ocrseg_char* a = l->first_char;
  ASSERT_EQ(OCRSeg_CreateJoinPattern(a, 1, 1), 0);
  ASSERT_EQ(OCRSeg_SelectPrimaryPattern(a), 0);
  ocrseg_char* first_hung = OCRSeg_GetVoidChar(a);
  ASSERT_NE(first_hung, nullptr);
  EXPECT_EQ(first_hung->x, 12);
  // The line now reads 0, 24, 36, 48, so this pattern sets 0 against 24 and 36. Selecting the
  // primary hangs those two in place of the piece at 12.
  ASSERT_EQ(OCRSeg_CreateJoinPattern(a, 1, 2), 0);
  ASSERT_EQ(OCRSeg_SelectPrimaryPattern(a), 0);
  EXPECT_EQ(first_hung->kind, 0) << "the earlier chain is deleted";
  EXPECT_EQ(OCRSeg_GetVoidChar(a)->x, 24);
  EXPECT_EQ(xs(l), (std::vector<int32_t>{0, 48}));
}

TEST_F(SegJoinTest, selection_of_a_pattern_without_halves_fails) {
  open(0);
  ocrseg_line* l = row(3);
  EXPECT_EQ(OCRSeg_SelectPrimaryPattern(l->first_char), 1);
  EXPECT_EQ(OCRSeg_SelectSecondaryPattern(l->first_char), 1);
  // F is 2 but T is 0. Half a pattern must fail without taking any piece out of the line.
  l->first_char->join_pattern = 2u << 16;  // T = 0
  EXPECT_EQ(OCRSeg_SelectPrimaryPattern(l->first_char), 1);
  EXPECT_EQ(l->piece_count, 3);
}

TEST_F(SegJoinTest, removing_keeps_patterns_and_consistent_groups) {
  open(0);
  // Pieces 0..2 primary (3 pieces), 3..4 secondary (2 pieces), 5 outside.
  ocrseg_line* l = row(6);
  auto ps = pieces(l);
  ASSERT_EQ(OCRSeg_CreateJoinPattern(ps[0], 3, 2), 0);
  groups(ps, 0, 3, 3, 2);
  groups(ps, 3, 2, 2, 3);

  // The pattern goes from (3, 2) to (2, 2), and the remaining primary pieces get group size 2. The
  // secondary pieces keep their other size 3, which matters for the next removal.
  ASSERT_EQ(OCRSeg_RemoveCharData(ps[1]), 0);
  int32_t f = 0, t = 0;
  OCRSeg_GetJoinPattern(ps[0], &f, &t);
  EXPECT_EQ(f, 2);
  EXPECT_EQ(t, 2);
  EXPECT_EQ(ps[0]->group_size, 2);
  EXPECT_EQ(ps[2]->group_size, 2);
  EXPECT_EQ(l->piece_count, 5);

  ASSERT_EQ(OCRSeg_RemoveCharData(ps[4]), 0);  // secondary, now (2, 1)
  OCRSeg_GetJoinPattern(ps[0], &f, &t);
  EXPECT_EQ(t, 1);
  EXPECT_EQ(ps[3]->group_size, 2) << "its other size 3 no longer matches the primary";
  // Each reading must keep at least one piece. The call still answers 0, so the result does not
  // tell whether the piece went away; its kind does.
  ASSERT_EQ(OCRSeg_RemoveCharData(ps[3]), 0);  // the only secondary piece stays
  EXPECT_EQ(ps[3]->kind, 3);

  // The successor takes over the anchor's role with one primary piece fewer, (2, 1) becoming (1,
  // 1). Pattern and group sizes are handled apart, and the sizes change only where they agree with
  // the pattern.
  ASSERT_EQ(OCRSeg_RemoveCharData(ps[0]), 0);  // the anchor: ps[2] takes (1, 1)
  EXPECT_EQ(ps[2]->join_pattern, 65537u);
  EXPECT_EQ(ps[2]->group_size, 2) << "anchor carried (2, 2), not its pattern (2, 1)";
  ASSERT_EQ(OCRSeg_RemoveCharData(ps[2]), 0);  // only primary piece stays
  EXPECT_EQ(ps[2]->kind, 3);

  // A piece outside the stretch is simply removed and leaves the pattern as it is. What remains
  // are the last primary piece at 24 and the last secondary one at 36.
  ASSERT_EQ(OCRSeg_RemoveCharData(ps[5]), 0);  // after the stretch
  EXPECT_EQ(xs(l), (std::vector<int32_t>{24, 36}));
}

TEST_F(SegJoinTest, removing_a_consistent_anchor_hands_on_pattern_and_groups) {
  open(0);
  ocrseg_line* l = row(5);
  auto ps = pieces(l);
  ASSERT_EQ(OCRSeg_CreateJoinPattern(ps[0], 3, 2), 0);
  groups(ps, 0, 3, 3, 2);
  ASSERT_EQ(OCRSeg_RemoveCharData(ps[0]), 0);
  EXPECT_EQ(tqd_seg::first_char_of(l), ps[1]);
  EXPECT_EQ(ps[1]->join_pattern, 2u * 65536 + 2);
  EXPECT_EQ(ps[1]->group_size, 2);
  EXPECT_EQ(ps[2]->group_size, 2);
  // No group size was ever given to the secondary pieces, and the removal must not invent one.
  EXPECT_EQ(ps[3]->group_size, 0);
}

TEST_F(SegJoinTest, removing_from_an_inconsistent_group_adjusts_only_the_pattern) {
  open(0);
  ocrseg_line* l = row(4);
  auto ps = pieces(l);
  ASSERT_EQ(OCRSeg_CreateJoinPattern(ps[0], 3, 1), 0);
  groups(ps, 0, 3, 3, 1);
  // One member that disagrees with the pattern is enough: the pattern still drops to (2, 1), but
  // the sizes of the whole group stay as they were.
  ps[2]->group_size = 7;
  ASSERT_EQ(OCRSeg_RemoveCharData(ps[1]), 0);
  EXPECT_EQ(ps[0]->join_pattern, 2u * 65536 + 1);
  EXPECT_EQ(ps[0]->group_size, 3);
  EXPECT_EQ(l->piece_count, 3);
}

TEST_F(SegJoinTest, joining_the_last_line_answers_null) {
  open(0);
  ocrseg_line* l = row(3);
  // There is no following line to take in. A piece or null is refused with the same answer, and
  // the line stays unchanged.
  EXPECT_EQ(OCRSeg_JoinLine(l), nullptr);
  EXPECT_EQ(OCRSeg_JoinLine(l->first_char), nullptr);
  EXPECT_EQ(OCRSeg_JoinLine(nullptr), nullptr);
  EXPECT_EQ(l->piece_count, 3);
}

TEST_F(SegJoinTest, accents_over_a_base_line_are_absorbed_by_the_pieces_below) {
  open(0);
  // Upper line: accents over the 1st and 3rd base piece, and a piece that
  // lies past the base line's end.
  ocrseg_line* base = line({{10, 40, 10, 20}, {30, 40, 10, 20}, {50, 40, 10, 20}}, 40, 20);
  // These pieces lie on rows 62 to 69, below the base line's rows 40 to 59.
  ocrseg_line* lower = line({{12, 62, 6, 5}, {52, 62, 8, 6}, {90, 62, 8, 8}}, 62, 8);
  ocrseg_char* first = base->first_char;
  // A leftover group size, set so that the reset after the join can be seen.
  first->group_size = 2;
  first->join_pattern = 0;
  ASSERT_EQ(OCRSeg_JoinLine(base), base);
  EXPECT_EQ(tqd_seg::next_of(base), nullptr);
  EXPECT_EQ(lower->kind, 0);
  // From row 40 to the lower line's last row 69.
  EXPECT_EQ(base->thickness, 30);
  ASSERT_EQ(base->piece_count, 4);
  EXPECT_EQ(xs(base), (std::vector<int32_t>{10, 30, 50, 90}));
  auto ps = pieces(base);
  // The piece at 12 lies within columns 10 to 19 and ends on row 66, so the base piece stretches
  // from 40 to 66. The one at 52 ends on row 67, which gives 28, the tallest piece and thus the
  // new character size.
  EXPECT_EQ(ps[0]->h, 27);  // down to the accent's bottom
  EXPECT_EQ(ps[1]->h, 20);
  EXPECT_EQ(ps[2]->h, 28);
  EXPECT_EQ(ps[3]->y, 62);
  EXPECT_EQ(base->char_size, 28);
  EXPECT_EQ(OCRSeg_GetCharSpace(ps[0]), 32767);
  // The appended piece begins at 90, and the piece before it ends at 59.
  EXPECT_EQ(ps[3]->space, 30);
  for (ocrseg_char* c : ps) {
    EXPECT_EQ(c->group_size, 0);
    EXPECT_EQ(c->join_pattern, 0u);
  }
  EXPECT_EQ(base->ruby, 0);
  EXPECT_GT(base->char_width, 0) << "width and pitch are estimated anew";
  EXPECT_GE(base->char_pitch, base->char_width);
}

TEST_F(SegJoinTest, join_places_inserts_and_merges_along_the_line) {
  open(0);
  ocrseg_line* upper = line({{20, 0, 10, 10}, {40, 0, 10, 10}, {60, 0, 10, 10}}, 0, 10);
  // Before the first piece; overlapping 40..50 and reaching 60..70 (merges
  // those two); starting inside 60..70 and reaching past it (extends it).
  line({{2, 12, 6, 6}, {45, 12, 20, 6}, {66, 12, 10, 6}}, 12, 6);
  ASSERT_EQ(OCRSeg_JoinLine(upper), upper);
  // The piece at 2 goes in front. The one on 45 to 64 overlaps both 40 to 49 and 60 to 69 and
  // fuses them, and the one from 66 then pushes the end to 75, so six pieces become three.
  EXPECT_EQ(xs(upper), (std::vector<int32_t>{2, 20, 40}));
  auto ps = pieces(upper);
  EXPECT_EQ(upper->piece_count, 3);
  EXPECT_EQ(ps[2]->w, 36);  // 40 .. 76
  EXPECT_EQ(ps[2]->h, 18);
  EXPECT_EQ(ps[1]->space, 12);
  EXPECT_EQ(upper->thickness, 18);
}

TEST_F(SegJoinTest, vertical_join_stretches_pieces_to_the_left) {
  open(2);
  // Vertical lines: position is the rightmost column, the next line lies left.
  ocrseg_line* right = line({{50, 10, 20, 10}, {50, 30, 20, 10}}, 69, 20);
  line({{40, 12, 6, 6}, {40, 50, 8, 8}}, 47, 8);
  ASSERT_EQ(OCRSeg_JoinLine(right), right);
  auto ps = pieces(right);
  ASSERT_EQ(ps.size(), 3u);
  // The piece on columns 40 to 45 overlaps this one in rows, so its left edge moves from 50 to 40
  // while the right edge stays at 69. The size along the line does not take part.
  EXPECT_EQ(ps[0]->x, 40);
  EXPECT_EQ(ps[0]->w, 30);
  EXPECT_EQ(ps[1]->x, 50);
  EXPECT_EQ(ps[2]->y, 50);
  EXPECT_EQ(ps[2]->space, 10);
  EXPECT_EQ(right->thickness, 30);
  EXPECT_EQ(right->char_size, 30);
}

TEST_F(SegJoinTest, join_first_settles_pending_alternatives) {
  open(0);
  // (1, 2): the two-piece reading wins; (2, 1) on the next line: primary.
  ocrseg_line* a = row(4);
  ocrseg_line* b = line({{100, 30, 5, 5}, {110, 30, 5, 5}, {120, 30, 5, 5}}, 30, 5);
  ASSERT_EQ(OCRSeg_CreateJoinPattern(a->first_char, 1, 2), 0);
  ASSERT_EQ(OCRSeg_CreateJoinPattern(b->first_char, 2, 1), 0);
  ASSERT_EQ(OCRSeg_JoinLine(a), a);
  // The reading with more pieces wins on either line. The first line drops 0 and keeps 12 and 24,
  // the second drops 120 and keeps 100 and 110, and only then are the two put together.
  EXPECT_EQ(xs(a), (std::vector<int32_t>{12, 24, 36, 100, 110}));
  EXPECT_EQ(a->piece_count, 5);
}
