/*
 * Draws characters with a rule beside them, builds a line record by hand and checks how the frame
 * reduction trims the piece that swallowed the rule. FrameLine sets up block, storage, line and
 * pieces in that order; a test then calls one reduction routine and reads the pieces back through
 * boxes(). The reduction edits the line in place, so both its return value and the changed
 * position, thickness and size are checked. The vertical tests repeat the layout with rows and
 * columns exchanged.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_block.h"
#include "tqd/segment/seg_frame.h"
#include "tqd/segment/seg_list.h"

using namespace seg_test;
using tqd_seg::kFrameReduced;

namespace {

// An open block over the page with one line of the given pieces.
struct FrameLine {
  Block blk;
  std::vector<uint64_t> words;
  OCR_AreaInfo storage{};
  // Stays null when a step of the constructor fails. Fatal assertions cannot be used in a
  // constructor, so a test has to check this before it touches the line.
  ocrseg_line* line = nullptr;
  FrameLine(const Page& page, const std::vector<PieceBox>& pieces, uint8_t writing_mode = 0) {
    words.assign(8192 / 8 + 2, 0);
    // The record points into words, so words must not be resized while the block is in use.
    storage = {reinterpret_cast<unsigned char*>(words.data()), 0, 8192};
    const OCR_ImageInfo* im = page.info();
    if (blk.init(im, {0, 0, im->rim_w, im->im_h}, param(writing_mode, 255)) != 0) return;
    if (OCRSeg_OpenBlock(blk.area, &storage, 1) != 0) return;
    ocrseg_line* l = ocrAddLastLine(blk.area);
    if (!l) return;
    // The first piece is added behind the line record, each later one behind the piece before it,
    // which keeps the pieces in the given order.
    void* place = l;
    for (const PieceBox& b : pieces)
      if (!(place = OCRSeg_AddChar(place, b.x, b.y, b.w, b.h))) return;
    l->char_width = 30;
    l->position = 40;
    // Position 40 with thickness 34 covers rows 40 to 73, so the line still counts the rule on
    // rows 72 and 73.
    l->thickness = 34;
    line = l;
  }
  std::vector<PieceBox> boxes() const {
    std::vector<PieceBox> out;
    for (ocrseg_char* c = OCRSetTopChar(line); c; c = c->next) out.push_back({c->x, c->y, c->w, c->h});
    return out;
  }
};

// Characters 30 high on rows 40..69, the middle one resting on a rule.
void row_with_rule(Page& page, int32_t rule_x1) {
  page.box(20, 40, 49, 69);
  page.box(60, 40, 89, 69);
  page.box(55, 72, rule_x1, 73);
  page.box(100, 40, 129, 69);
}

}  // namespace

TEST(SegFrame, character_on_a_rule_is_cut_free_of_it) {
  Page page(200, 120);
  row_with_rule(page, 99);
  // The middle piece spans columns 55 to 99, right up to its neighbour at 100, and rows 40 to 73.
  // Once rows 70 to 73 are cut off, only the character's columns 60 to 89 hold ink, so the box
  // shrinks sideways too.
  FrameLine f(page, {{20, 40, 30, 30}, {55, 40, 45, 34}, {100, 40, 30, 30}});
  ASSERT_NE(f.line, nullptr);
  ASSERT_EQ(ocrhReduceFrame(f.line), kFrameReduced);
  EXPECT_EQ(f.boxes(),
            (std::vector<PieceBox>{{20, 40, 30, 30}, {60, 40, 30, 30}, {100, 40, 30, 30}}));
  EXPECT_EQ(f.line->position, 40);
  EXPECT_EQ(f.line->thickness, 30) << "the rule no longer counts";
  EXPECT_EQ(f.line->char_size, 30);
  for (ocrseg_char* c = OCRSetTopChar(f.line); c; c = c->next) EXPECT_EQ(c->reserved[0], 0);
}

TEST(SegFrame, pieces_that_overlap_after_the_cut_are_merged) {
  Page page(200, 120);
  page.box(20, 40, 49, 69);
  page.box(60, 40, 96, 69);
  page.box(55, 72, 99, 73);
  page.box(95, 40, 124, 69);
  FrameLine f(page, {{20, 40, 30, 30}, {55, 40, 45, 34}, {95, 40, 30, 30}});
  ASSERT_NE(f.line, nullptr);
  ASSERT_EQ(ocrhReduceFrame(f.line), kFrameReduced);
  // The cut leaves columns 60 to 96, which still share 95 and 96 with the next piece. Merged they
  // run from 60 to 124, 65 columns.
  EXPECT_EQ(f.boxes(), (std::vector<PieceBox>{{20, 40, 30, 30}, {60, 40, 65, 30}}));
  EXPECT_EQ(f.line->thickness, 30);
}

TEST(SegFrame, lines_left_alone) {
  struct Case {
    const char* what;
    void (*draw)(Page&);
    std::vector<PieceBox> pieces;
  } const cases[] = {
      {"every piece inside the band",
       [](Page& p) { p.box(20, 40, 49, 69); p.box(60, 40, 89, 69); p.box(100, 40, 129, 69); },
       {{20, 40, 30, 30}, {60, 40, 30, 30}, {100, 40, 30, 30}}},
      {"the part outside the band is the taller one",
       [](Page& p) {
         p.box(20, 40, 49, 69);
         p.box(60, 40, 89, 69);
         // Rows 72 to 110 put 39 rows outside the band against 30 inside it.
         p.box(55, 72, 99, 110);
         p.box(100, 40, 129, 69);
       },
       {{20, 40, 30, 30}, {55, 40, 45, 71}, {100, 40, 30, 30}}},
      {"tall wide piece touching neither neighbour", [](Page& p) { row_with_rule(p, 94); },
       {{20, 40, 30, 30}, {55, 40, 40, 34}, {100, 40, 30, 30}}},
      {"single piece", [](Page& p) { p.box(55, 40, 99, 73); }, {{55, 40, 45, 34}}},
  };
  for (const Case& c : cases) {
    Page page(200, 120);
    c.draw(page);
    FrameLine f(page, c.pieces);
    ASSERT_NE(f.line, nullptr) << c.what;
    EXPECT_EQ(ocrhReduceFrame(f.line), 0) << c.what;
    EXPECT_EQ(f.boxes(), c.pieces) << c.what;
    // 34 is the value FrameLine stored, even where no piece is that tall, so it shows that the
    // line record was not recomputed.
    EXPECT_EQ(f.line->thickness, 34) << c.what;
  }
}

TEST(SegFrame, vertical_mode_one_does_nothing) {
  Page page(200, 120);
  row_with_rule(page, 99);
  // The same page and pieces that ocrhReduceFrame cuts in the first test, so the 0 below is not
  // for want of a rule to remove.
  FrameLine f(page, {{20, 40, 30, 30}, {55, 40, 45, 34}, {100, 40, 30, 30}});
  ASSERT_NE(f.line, nullptr);
  EXPECT_EQ(ocrvReduceFrame(f.line), 0);
  EXPECT_EQ(f.boxes().size(), 3u);
  EXPECT_EQ(ocrvReduceFrame(nullptr), 0);
}

TEST(SegFrame, vertical_character_beside_a_rule_is_cut_free_of_it) {
  Page page(120, 200);
  page.box(40, 20, 69, 49);
  page.box(40, 60, 69, 89);
  page.box(72, 55, 73, 99);  // rule right of the middle character
  page.box(40, 100, 69, 129);
  FrameLine f(page, {{40, 20, 30, 30}, {40, 55, 34, 45}, {40, 100, 30, 30}}, 2);
  ASSERT_NE(f.line, nullptr);
  ASSERT_EQ(ocrvReduceFrame_TQD(f.line), kFrameReduced);
  EXPECT_EQ(f.boxes(),
            (std::vector<PieceBox>{{40, 20, 30, 30}, {40, 60, 30, 30}, {40, 100, 30, 30}}));
  // A vertical line keeps its rightmost column as position: 69 replaces the 40 that FrameLine
  // stored, and columns 40 to 69 give the thickness 30.
  EXPECT_EQ(f.line->position, 69);
  EXPECT_EQ(f.line->thickness, 30);
  EXPECT_EQ(f.line->char_size, 30);
}

TEST(SegFrame, vertical_pieces_inside_the_band_are_left_alone) {
  Page page(120, 200);
  page.box(40, 20, 69, 49);
  page.box(40, 60, 69, 89);
  FrameLine f(page, {{40, 20, 30, 30}, {40, 60, 30, 30}}, 2);
  ASSERT_NE(f.line, nullptr);
  EXPECT_EQ(ocrvReduceFrame_TQD(f.line), 0);
  EXPECT_EQ(f.boxes(), (std::vector<PieceBox>{{40, 20, 30, 30}, {40, 60, 30, 30}}));
}
