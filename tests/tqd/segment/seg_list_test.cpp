/*
 * Builds small blocks of lines and pieces and checks how the records are found, inserted, deleted,
 * measured and swapped. A block owns a chain of lines and a line owns a chain of pieces; the first
 * record of a chain points back to its owner, and later ones to their neighbour. The tests change
 * the chain through the list functions, then read the raw links and counts to see that both agree.
 * Records come out of the block's own work area, so a block has to be initialised before anything
 * is added.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_list.h"

using namespace seg_test;

namespace {

// A block with two lines; the first holds three pieces, the second none.
class SegListTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use these pointers
  // unchecked. Pieces are appended, which makes the index match the order in the line: pieces[0]
  // is the top piece and pieces[2] the last.
  void SetUp() override {
    ASSERT_EQ(blk.init(page.info(), {0, 0, 200, 100}, param(0, 2)), 0);
    first = ocrAddLastLine(blk.area);
    second = ocrAddLastLine(blk.area);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (int i = 0; i < 3; ++i) {
      pieces[i] = ocrAddLastChar(first);
      ASSERT_NE(pieces[i], nullptr);
    }
  }
  Page page{200, 100};
  // Declared after the page it is initialised from, so it is destroyed before that page.
  Block blk;
  ocrseg_line* first = nullptr;
  ocrseg_line* second = nullptr;
  ocrseg_char* pieces[3] = {};
};

}  // namespace

TEST_F(SegListTest, navigation_answers_per_record_kind) {
  seg_blockdata* b = blk.area;
  // The lookups run while the table is being built, all on the unchanged fixture. The pointers are
  // void because the answers are blocks, lines or pieces.
  struct Case {
    const char* what;
    void* got;
    void* expected;
  } cases[] = {
      {"block of a piece", ocrSetBlockInfo(pieces[2]), b},
      {"block of a line", ocrSetBlockInfo(second), b},
      {"block of the block", ocrSetBlockInfo(b), b},
      {"line of a piece", ocrSetLineInfo(pieces[1]), first},
      {"line of the block", ocrSetLineInfo(b), nullptr},
      {"top line of the block", OCRSetTopLine(b), first},
      {"top line of a piece", OCRSetTopLine(pieces[0]), first},
      {"last line of the block", OCRSetLastLine(b), second},
      {"last line from a piece", OCRSetLastLine(pieces[0]), second},
      {"next line", OCRSetNextLine(first), second},
      {"next line of a piece", OCRSetNextLine(pieces[2]), second},
      {"next line of the block", OCRSetNextLine(b), nullptr},
      {"previous of the first line", OCRSetPrevLine(first), nullptr},
      {"previous of the second line", OCRSetPrevLine(second), first},
      {"top piece of a line", OCRSetTopChar(first), pieces[0]},
      {"top piece from a piece", OCRSetTopChar(pieces[2]), pieces[0]},
      {"last piece of a line", OCRSetLastChar(first), pieces[2]},
      {"last piece of an empty line", OCRSetLastChar(second), nullptr},
      {"next piece", OCRSetNextChar(pieces[0]), pieces[1]},
      {"next of the last piece", OCRSetNextChar(pieces[2]), nullptr},
      {"next piece of a line", OCRSetNextChar(first), nullptr},
      {"previous of the first piece", OCRSetPrevChar(pieces[0]), nullptr},
      {"previous piece", OCRSetPrevChar(pieces[2]), pieces[1]},
      {"null", OCRSetTopChar(nullptr), nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  EXPECT_EQ(first->piece_count, 3);
}

TEST_F(SegListTest, record_of_another_kind_counts_as_null) {
  // The first byte is 9 and the rest are zero, so the buffer does not pass for a block, a line or
  // a piece.
  unsigned char stranger[128] = {9};
  EXPECT_EQ(ocrSetBlockInfo(stranger), nullptr);
  EXPECT_EQ(OCRSetTopLine(stranger), nullptr);
  EXPECT_EQ(OCRSeg_GetNewLineArea(stranger), nullptr);
  EXPECT_EQ(OCRSeg_InsertLineArea(stranger, blk.area), 51);
  // Here the new record is valid but the place is not: a line cannot follow a piece, and below, a
  // piece cannot hang directly under the block. Both give 51, like a wrong record.
  EXPECT_EQ(OCRSeg_InsertLineArea(OCRSeg_GetNewLineArea(blk.area), pieces[0]), 51);
  EXPECT_EQ(OCRSeg_InsertCharArea(OCRSeg_GetNewCharArea(blk.area), blk.area), 51);
  EXPECT_EQ(OCRSeg_InsertCharArea(first, first), 51);
  EXPECT_EQ(OCRSeg_DeleteData(nullptr), 30);
  // The block itself cannot be deleted; it gets the same 30 as null, since deletion takes lines
  // and pieces.
  EXPECT_EQ(OCRSeg_DeleteData(blk.area), 30);
  EXPECT_EQ(OCRSeg_DeleteData(stranger), 30);
}

// Passing the owner as the place puts the new record at the front, and passing a sibling puts it
// right behind that sibling. The lines end up as front, first, middle, second.
TEST_F(SegListTest, inserting_places_records_first_or_after_the_place) {
  ocrseg_line* front = ocrAddLine(blk.area);
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(OCRSetTopLine(blk.area), front);
  EXPECT_EQ(tqd_seg::prev_of(front), blk.area);
  EXPECT_EQ(tqd_seg::prev_of(first), front);
  ocrseg_line* middle = ocrAddLine(first);
  EXPECT_EQ(tqd_seg::next_of(first), middle);
  EXPECT_EQ(tqd_seg::next_of(middle), second);
  EXPECT_EQ(tqd_seg::prev_of(second), middle);

  // The same rule one level down gives lead, pieces[0], pieces[1], after, pieces[2], so the count
  // goes from 3 to 5.
  ocrseg_char* lead = ocrAddChar(first);
  EXPECT_EQ(OCRSetTopChar(first), lead);
  EXPECT_EQ(tqd_seg::prev_of(pieces[0]), lead);
  ocrseg_char* after = ocrAddChar(pieces[1]);
  EXPECT_EQ(tqd_seg::next_of(pieces[1]), after);
  EXPECT_EQ(tqd_seg::next_of(after), pieces[2]);
  EXPECT_EQ(first->piece_count, 5);
}

TEST_F(SegListTest, deleting_the_first_piece_makes_the_second_the_first) {
  ASSERT_EQ(OCRSeg_DeleteData(pieces[0]), 0);
  EXPECT_EQ(OCRSetTopChar(first), pieces[1]);
  // With no piece before it any more, the new first piece has to point back to the line, or the
  // way up to the owner would be lost.
  EXPECT_EQ(tqd_seg::prev_of(pieces[1]), first);
  EXPECT_EQ(first->piece_count, 2);
  // The deleted record is still readable in the work area; a kind of 0 shows that it is no longer
  // in use.
  EXPECT_EQ(pieces[0]->kind, 0);
  ASSERT_EQ(OCRSeg_DeleteData(pieces[2]), 0);
  EXPECT_EQ(tqd_seg::next_of(pieces[1]), nullptr);
  EXPECT_EQ(first->piece_count, 1);
}

TEST_F(SegListTest, deleting_a_line_unlinks_it_and_clears_its_pieces) {
  ASSERT_EQ(OCRSeg_DeleteData(first), 0);
  EXPECT_EQ(OCRSetTopLine(blk.area), second);
  EXPECT_EQ(tqd_seg::prev_of(second), blk.area);
  EXPECT_EQ(first->kind, 0);
  // Deleting a line takes its pieces along, so each of the three must lose its kind too.
  for (ocrseg_char* c : pieces) EXPECT_EQ(c->kind, 0);
  EXPECT_EQ(ocrSetBlockInfo(second), blk.area);
  ASSERT_EQ(OCRSeg_DeleteData(second), 0);
  EXPECT_EQ(OCRSetTopLine(blk.area), nullptr);
}

TEST_F(SegListTest, deleting_a_middle_line_joins_its_neighbours) {
  ocrseg_line* third = ocrAddLastLine(blk.area);
  ASSERT_EQ(OCRSeg_DeleteData(second), 0);
  EXPECT_EQ(tqd_seg::next_of(first), third);
  EXPECT_EQ(tqd_seg::prev_of(third), first);
}

// The numbers after the place are x, y, width and height. In this horizontal block the length is
// the width. The first piece has no neighbour to measure from, so its space is 32767 and its
// centre distance 0. For b the space is 25 - 17 = 8 and the centre distance 29 - 13 = 16, with
// half widths rounded down.
TEST_F(SegListTest, adding_a_piece_sets_its_box_and_distances) {
  ocrseg_line* l = second;
  ocrseg_char* a = OCRSeg_AddChar(l, 10, 5, 7, 20);
  ocrseg_char* b = OCRSeg_AddChar(a, 25, 4, 9, 21);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->length, 7);
  EXPECT_EQ(a->space, 32767);
  EXPECT_EQ(a->centre_distance, 0);
  EXPECT_EQ(b->length, 9);
  EXPECT_EQ(b->space, 25 - 17);
  EXPECT_EQ(b->centre_distance, (25 + 4) - (10 + 3));
  EXPECT_EQ(b->cut, 0);
  EXPECT_EQ(l->piece_count, 2);
}

// The 2 given to param makes the block vertical, so heights become lengths. Piece a spans rows 10
// to 24, which gives b a space of 5 and a centre distance of 35 - 17 = 18.
TEST(SegList, vertical_blocks_measure_pieces_along_y) {
  Page page(100, 200);
  Block blk;
  ASSERT_EQ(blk.init(page.info(), {0, 0, 100, 200}, param(2, 255)), 0);
  ocrseg_line* l = ocrAddLastLine(blk.area);
  ocrseg_char* a = OCRSeg_AddChar(l, 10, 10, 20, 15);
  ocrseg_char* b = OCRSeg_AddChar(a, 12, 30, 18, 11);
  EXPECT_EQ(a->length, 15);
  EXPECT_EQ(b->length, 11);
  EXPECT_EQ(b->space, 30 - 25);
  EXPECT_EQ(b->centre_distance, (30 + 5) - (10 + 7));
}

TEST(SegList, pool_gives_out_records_until_full) {
  Page page(64, 64);
  Block blk(796);
  ASSERT_EQ(blk.init(page.info(), {0, 0, 64, 64}, param(0, 255)), 0);
  // 796 - (256 + 32) = 508 bytes: seven 68-byte lines, then nothing.
  int lines = 0;
  while (ocrAddLastLine(blk.area)) ++lines;
  EXPECT_EQ(lines, 7);
  EXPECT_EQ(OCRSeg_GetNewLineArea(blk.area), nullptr);
  // The 32 bytes left over are too few for a piece as well.
  EXPECT_EQ(OCRSeg_GetNewCharArea(blk.area), nullptr);
  EXPECT_EQ(ocrAddLastChar(OCRSetTopLine(blk.area)), nullptr);
  // The failed requests above took nothing: the gap between the two pool marks is still 508 - 476
  // = 32.
  EXPECT_EQ(tqd_seg::pool_top_of(blk.area) - blk.area->pool_front, 508u - 7 * 68);
}

TEST(SegList, swapping_lines_exchanges_contents_and_keeps_places) {
  Page page(64, 64);
  Block blk;
  ASSERT_EQ(blk.init(page.info(), {0, 0, 64, 64}, param(0, 255)), 0);
  ocrseg_line* a = ocrAddLastLine(blk.area);
  ocrseg_line* b = ocrAddLastLine(blk.area);
  a->position = 3;
  b->position = 40;
  tqd_seg::line_pairs(a)[0] = 11;
  // Only a gets a piece, so the swap has to handle a filled and an empty line at once.
  ocrseg_char* pa = OCRSeg_AddChar(a, 1, 3, 4, 5);
  ocrSwapLineInfo(a, b);
  EXPECT_EQ(a->position, 40);
  EXPECT_EQ(b->position, 3);
  EXPECT_EQ(tqd_seg::line_pairs(b)[0], 11);
  EXPECT_EQ(tqd_seg::first_char_of(a), nullptr);
  EXPECT_EQ(tqd_seg::first_char_of(b), pa);
  // The piece stays where it is in memory, so its back link must be moved to the line that now
  // owns it.
  EXPECT_EQ(tqd_seg::prev_of(pa), b);
  EXPECT_EQ(b->piece_count, 1);
  EXPECT_EQ(OCRSetTopLine(blk.area), a);
  EXPECT_EQ(tqd_seg::next_of(a), b);
  EXPECT_EQ(tqd_seg::prev_of(b), a);
  const auto* raw = reinterpret_cast<const unsigned char*>(blk.area);
  // The swap borrows one line's worth of bytes, 68, just below the pool top, and must leave them
  // zero again.
  for (uint64_t i = blk.area->pool_top - 68; i < blk.area->pool_top; ++i)
    ASSERT_EQ(raw[i], 0) << "scratch is cleared";
}

TEST(SegList, swapping_with_a_full_pool_does_nothing) {
  Page page(64, 64);
  Block blk(796);
  ASSERT_EQ(blk.init(page.info(), {0, 0, 64, 64}, param(0, 255)), 0);
  ocrseg_line* a = ocrAddLastLine(blk.area);
  ocrseg_line* b = ocrAddLastLine(blk.area);
  a->position = 1;
  b->position = 2;
  // Uses up the pool until less than 68 bytes are free, so the swap finds no room for its scratch
  // copy and must leave both lines as they were.
  while (ocrAddLastLine(blk.area)) {
  }
  ocrSwapLineInfo(a, b);
  EXPECT_EQ(a->position, 1);
  EXPECT_EQ(b->position, 2);
}
