/*
 * Checks line adjustment on blocks built from small drawn pages. A helper opens a block in its own
 * work memory, draws the pieces and links them into lines by hand; tests that need real extraction
 * then rebuild the lines from the image. The adjustment or the ruby split runs on one line, and
 * the tests follow the next and prev links to see what became of its pieces and neighbours.
 * Closing the block comes last, since its lines are refused afterwards.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_adjust.h"
#include "tqd/segment/seg_adjust_line.h"
#include "tqd/segment/seg_block.h"
#include "tqd/segment/seg_char_extract.h"
#include "tqd/segment/seg_line.h"
#include "tqd/segment/seg_list.h"

using namespace seg_test;

namespace {

// An open block over the page with lines of the given pieces.
struct AdjustBlock {
  Block blk;
  // Backs the block's work area, so it must live as long as the block; 64-bit words keep the start
  // aligned.
  std::vector<uint64_t> words;
  OCR_AreaInfo storage{};
  // Points at records inside the block and owns nothing.
  std::vector<ocrseg_line*> lines;

  // Stops at the first failure and leaves lines short, which is why tests check the number of
  // lines before using them.
  AdjustBlock(Page& page, OCRSeg_PARAM p, const std::vector<std::vector<PieceBox>>& pieces,
              bool draw = true) {
    const uint64_t size = OCRSeg_OpenWorkSize(page.info());
    // The division rounds down, so the extra words cover the remainder: a size of 100 gives 14
    // words, or 112 bytes.
    words.assign(size / 8 + 2, 0);
    storage = {reinterpret_cast<unsigned char*>(words.data()), 0, size};
    OCR_ImageInfo* im = page.info();
    if (draw)
      for (const auto& line : pieces)
        for (const PieceBox& b : line) page.box(b.x, b.y, b.x + b.w - 1, b.y + b.h - 1);
    if (blk.init(im, {0, 0, im->rim_w, im->im_h}, p) != 0) return;
    if (OCRSeg_OpenBlock(blk.area, &storage, 1) != 0) return;
    for (const auto& line : pieces) {
      ocrseg_line* l = ocrAddLastLine(blk.area);
      if (!l) return;
      // The first piece is added to the line itself and each later one to the piece before it,
      // which keeps them in the given order.
      void* place = l;
      for (const PieceBox& b : line)
        if (!(place = OCRSeg_AddChar(place, b.x, b.y, b.w, b.h))) return;
      lines.push_back(l);
    }
  }
  // The block's lines as line extraction and piece cutting make them.
  void extract() {
    // The pointers to the hand-built lines are dropped, so afterwards the list holds only
    // extracted ones.
    lines.clear();
    // Ends when no line is left. A line whose pieces cannot be cut also ends the loop and is not
    // recorded.
    while (ocrseg_line* l = OCRGetLine(blk.area)) {
      if (!OCRGetAllCharPiece(l, 0)) break;
      lines.push_back(l);
    }
  }
  // Counts from the given line to the end of the chain, so lines before it are left out.
  static int count_lines(ocrseg_line* l) {
    int n = 0;
    for (; l; l = l->next) ++n;
    return n;
  }
};

// Makes n equal pieces whose left edges are pitch apart; a pitch of 40 and a width of 30 leave
// gaps of 10.
std::vector<PieceBox> row(int n, int x0, int pitch, int y, int w, int h) {
  std::vector<PieceBox> out;
  for (int i = 0; i < n; ++i) out.push_back({x0 + i * pitch, y, w, h});
  return out;
}

}  // namespace

TEST(DirAdjust, refuses_records_that_are_not_lines_of_an_open_block) {
  Page page(300, 100);
  AdjustBlock b(page, param(0, 255), {row(4, 10, 40, 20, 30, 30), {}});
  ASSERT_EQ(b.lines.size(), 2u);
  EXPECT_EQ(OCRSeg_Adjust(nullptr, &b.storage), 41);
  EXPECT_EQ(OCRSeg_Adjust(b.blk.area, &b.storage), 41);
  // A null pointer, the block's own record and a character's record all get 41: only a line record
  // is accepted.
  EXPECT_EQ(OCRSeg_Adjust(b.lines[0]->first_char, &b.storage), 41);

  // The second line was built without pieces, which gives 43. The code is also kept on the line
  // for later reading.
  EXPECT_EQ(OCRSeg_Adjust(b.lines[1], &b.storage), 43);
  EXPECT_EQ(OCRSeg_GetError(b.lines[1]), 43);

  ASSERT_EQ(OCRSeg_CloseBlock(b.blk.area), 0);
  EXPECT_EQ(OCRSeg_Adjust(b.lines[0], &b.storage), 42);
}

TEST(DirAdjust, adjusted_line_keeps_the_rest_of_the_block_behind_it) {
  for (uint8_t mode : {0, 2}) {
    Page page(400, 400);
    std::vector<PieceBox> first = row(6, 10, 40, 20, 30, 30);
    std::vector<PieceBox> second = row(6, 10, 40, 100, 30, 30);
    if (mode == 2) {
      // Swapping x and y turns the rows into columns, and the shifts put the first at x = 280 and
      // the second at x = 200, so the first line is the right-hand column. The pieces are square,
      // so their sides need no swap.
      for (PieceBox& p : first) std::swap(p.x, p.y), p.x += 260;
      for (PieceBox& p : second) std::swap(p.x, p.y), p.x += 100;
    }
    AdjustBlock b(page, param(mode, 255), {first, second});
    // One block per direction: the column, or the two rows.
    b.extract();
    ASSERT_EQ(b.lines.size(), 2u) << int(mode);
    ocrseg_line* l = b.lines[0];
    EXPECT_EQ(OCRSeg_Adjust(l, &b.storage), 0) << int(mode);
    EXPECT_EQ(OCRSeg_GetError(l), 0);
    // Both directions of the link are checked, since adjustment must join the line back to what
    // follows it.
    EXPECT_EQ(static_cast<ocrseg_line*>(l->next), b.lines[1]);
    EXPECT_EQ(static_cast<void*>(b.lines[1]->prev), static_cast<void*>(l));
    EXPECT_EQ(l->piece_count, 6);
    EXPECT_GT(l->char_width, 0);
    // Evenly spaced whole characters need no joining, so each piece must remain a group of one.
    for (ocrseg_char* c = l->first_char; c; c = c->next) {
      EXPECT_EQ(c->cls, 0) << int(mode);
      EXPECT_EQ(c->group_size, 1);
      EXPECT_EQ(c->join_pattern, 0u);
    }
  }
}

TEST(DirAdjust, pieces_of_one_height_carry_no_ruby) {
  Page page(400, 100);
  AdjustBlock b(page, param(0, 255), {row(6, 10, 40, 20, 30, 30)});
  ASSERT_EQ(b.lines.size(), 1u);
  ocrseg_line* l = b.lines[0];
  // Set by hand because the ruby step is called directly, without the adjustment around it.
  l->char_width = 30;
  EXPECT_EQ(ocrhRemoveRuby(l), 0);
  EXPECT_EQ(AdjustBlock::count_lines(l), 1);
  EXPECT_EQ(l->piece_count, 6);
  // Fewer than four pieces longer than half a character: not examined.
  AdjustBlock few(page, param(0, 255), {{{10, 20, 30, 30}, {50, 5, 30, 45}, {90, 20, 30, 30}}});
  few.lines[0]->char_width = 30;
  EXPECT_EQ(ocrhRemoveRuby(few.lines[0]), 0);
  EXPECT_EQ(AdjustBlock::count_lines(few.lines[0]), 1);
}

TEST(DirAdjust, taller_pieces_beyond_a_gap_in_the_sizes_are_split_into_a_ruby_line) {
  Page page(400, 120);
  // Body characters 30 high on rows 40..69; two ruby characters over the
  // third touch it and make its piece 45 high.
  std::vector<PieceBox> pieces = row(6, 20, 40, 40, 30, 30);
  for (const PieceBox& p : pieces) page.box(p.x, p.y, p.x + p.w - 1, p.y + p.h - 1);
  page.box(102, 25, 111, 34);
  page.box(116, 25, 125, 34);
  // The box spans rows 25 to 69, from the top of the ruby to the foot of the body character, hence
  // the height of 45.
  pieces[2] = {100, 25, 30, 45};
  // Drawing is off because the ink is already on the page. Filling the 45-high box would paint
  // over the blank rows between ruby and body.
  AdjustBlock b(page, param(0, 255), {pieces}, false);
  ASSERT_EQ(b.lines.size(), 1u);
  ocrseg_line* l = b.lines[0];
  l->char_width = 30;
  EXPECT_EQ(ocrhRemoveRuby(l), 0);
  EXPECT_EQ(AdjustBlock::count_lines(l), 2);
}

TEST(DirAdjust, ruby_and_body_line_are_both_adjusted_ahead_of_the_rest_of_the_block) {
  Page page(400, 160);
  std::vector<PieceBox> pieces = row(6, 20, 40, 40, 30, 30);
  std::vector<PieceBox> next = row(6, 20, 40, 110, 30, 30);
  for (const std::vector<PieceBox>* line : {&pieces, &next})
    for (const PieceBox& p : *line) page.box(p.x, p.y, p.x + p.w - 1, p.y + p.h - 1);
  page.box(102, 25, 111, 34);
  page.box(116, 25, 125, 34);
  pieces[2] = {100, 25, 30, 45};
  AdjustBlock b(page, param(0, 255), {pieces, next}, false);
  ASSERT_EQ(b.lines.size(), 2u);
  ocrseg_line* l = b.lines[0];
  // These lines are not extracted, so the sizes are supplied here: 30 for a body character and 45
  // for the tallest piece.
  l->char_size = 30;
  l->thickness = 45;
  EXPECT_EQ(OCRSeg_Adjust(l, &b.storage), 0);
  // The chain is now the two parts of the split line followed by the untouched next line.
  ASSERT_EQ(AdjustBlock::count_lines(l), 3);
  ocrseg_line* body = l->next;
  EXPECT_EQ(static_cast<ocrseg_line*>(body->next), b.lines[1]);
  EXPECT_EQ(static_cast<void*>(b.lines[1]->prev), static_cast<void*>(body));
  EXPECT_GT(l->char_width, 0);
  EXPECT_GT(body->char_width, 0);
}

TEST(DirAdjust, fixed_pitch_line_joins_the_parts_of_a_character_cell_by_cell) {
  Page page(400, 100);
  // Characters 20 wide every 30 pixels; the fourth is cut in two halves.
  std::vector<PieceBox> pieces = row(8, 10, 30, 20, 20, 30);
  // The fourth character covers 100 to 119; its halves cover 100 to 107 and 112 to 119, with four
  // blank columns between them.
  pieces[3] = {100, 20, 8, 30};
  pieces.insert(pieces.begin() + 4, PieceBox{112, 20, 8, 30});
  OCRSeg_PARAM p = param(0, 255, 2);
  p.pitch_mode = 1;
  AdjustBlock b(page, p, {pieces});
  // The pieces are cut from the drawn page, so the halves must come out separately, giving nine
  // pieces for eight characters.
  b.extract();
  ASSERT_EQ(b.lines.size(), 1u);
  ocrseg_line* l = b.lines[0];
  ASSERT_EQ(l->piece_count, 9);
  EXPECT_EQ(OCRSeg_Adjust(l, &b.storage), 0);
  std::vector<PieceBox> after;
  for (ocrseg_char* c = l->first_char; c; c = c->next) after.push_back({c->x, c->y, c->w, c->h});
  ASSERT_EQ(after.size(), 8u);
  // The joined box runs from 100 to the right half's end at 112 + 8 = 120, a width of 20. The next
  // character, at 10 + 4 x 30 = 130, must not be drawn into it.
  EXPECT_EQ(after[3], (PieceBox{100, 20, 20, 30}));
  EXPECT_EQ(after[4], (PieceBox{130, 20, 20, 30}));
}
