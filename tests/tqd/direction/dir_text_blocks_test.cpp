/*
 * Checks how text blocks are chosen from a layout tree: the grade of a block, the component size
 * statistics behind it, and the order and contents of the records handed out. Tree links blocks,
 * paragraphs, lines, groups and components by hand, so grade_block, cc_size_stats and
 * select_text_blocks run on known sizes without the analyser. Tree coordinates are in reduced
 * pixels, and the factor passed to these functions turns them into page pixels. The first test
 * instead calls BSExtractFineTextBlocks on a bitmap for its argument checks.
 */
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/direction/text_blocks.h"
#include "tqd/layout/lbs_blocks.h"
#include "tqd/layout/lbs_records.h"

using namespace tqd_direction;

namespace {

struct Size {
  uint16_t w, h;
};

// A block tree built by hand: blocks with paragraphs of lines of components.
class Tree {
 public:
  // The root is a frame, type 14; text blocks hung directly under it get the context bits 0x40200.
  Tree() { root_ = block(nullptr, 14, 0, 0, 0, 999, 999); }

  LBS_Block* root() { return root_; }

  LBS_Block* block(LBS_Block* parent, uint8_t type, uint8_t orient, uint16_t x0, uint16_t y0,
                   uint16_t x1, uint16_t y1) {
    LBS_Block& b = blocks_.emplace_back();
    b = {};
    b.type = type;
    b.orient = orient;
    // Corners are inclusive: x from 10 to 19 is 10 wide, which becomes 40 page pixels at factor 4.
    b.x0 = x0, b.y0 = y0, b.x1 = x1, b.y1 = y1;
    if (parent) {
      b.parent = parent;
      // Children in the order they are added.
      LBS_Block** at = &parent->first_child;
      while (*at) at = &(*at)->next;
      *at = &b;
      ++parent->child_count;
    }
    return &b;
  }

  // A text block whose paragraph holds the given lines of component sizes.
  LBS_Block* text(LBS_Block* parent, uint8_t orient, const std::vector<std::vector<Size>>& lines,
                  uint16_t x0 = 10, uint16_t y0 = 10, uint16_t x1 = 19, uint16_t y1 = 29) {
    LBS_Block* b = block(parent, 1, orient, x0, y0, x1, y1);
    LBS_Paragraph& para = paragraphs_.emplace_back();
    para = {};
    para.kind = KIND_PARAGRAPH;
    b->region = &para;
    LBS_Region* previous_line = nullptr;
    for (const auto& sizes : lines) {
      LBS_TextLine& line = lines_.emplace_back();
      line = {};
      line.kind = KIND_LINE;
      line.parent = &para;
      if (previous_line)
        previous_line->next = &line;
      else
        para.first_child = &line;
      previous_line = &line;
      // One character group per component.
      LBS_Region* previous_group = nullptr;
      for (Size s : sizes) {
        LBS_Group& group = groups_.emplace_back();
        group = {};
        group.kind = KIND_GROUP;
        group.parent = &line;
        if (previous_group)
          previous_group->next = &group;
        else
          line.first_child = &group;
        previous_group = &group;
        LBS_Component& cc = ccs_.emplace_back();
        cc = {};
        cc.kind = KIND_CC;
        cc.width = s.w;
        cc.height = s.h;
        cc.parent = &group;
        group.first_child = group.last_child = &cc;
      }
    }
    return b;
  }

 private:
  // Deques, because emplace_back leaves the addresses of earlier elements valid. The tree is
  // linked by raw pointers into these containers, and a vector would break them as it grows.
  std::deque<LBS_Block> blocks_;
  std::deque<LBS_Paragraph> paragraphs_;
  std::deque<LBS_TextLine> lines_;
  std::deque<LBS_Group> groups_;
  std::deque<LBS_Component> ccs_;
  LBS_Block* root_;
};

std::vector<Size> repeat(Size s, int n) { return std::vector<Size>(n, s); }

}  // namespace

TEST(DirTextBlocks, argument_checks_come_before_the_analyser) {
  lbs_test::Mapping work(lbs_test::kMiB);
  std::vector<uint32_t> bits(400 * 40, 0);
  OCR_ImageInfo page{reinterpret_cast<unsigned char*>(bits.data()), 1276, 10200, 40, 300};
  _text_rect out[4];
  std::memset(work.data(), 0x5A, 64);
  // Too small a workspace is answered before its first bytes are written, which the 0x5A fill
  // shows.
  EXPECT_EQ(BSExtractFineTextBlocks(out, 4, work.data(), lbs_test::kMiB - 1, &page), -2);
  EXPECT_EQ(work.data()[0], 0x5A);
  EXPECT_EQ(work.data()[63], 0x5A);

  struct Case {
    int32_t w, h, dpi, expected;
  };
  for (Case c : {Case{10201, 40, 300, -1}, Case{40, 10201, 300, -1}, Case{400, 40, 74, -1},
                 Case{400, 40, 601, -1}}) {
    // The buffer holds 64000 bytes, about 50 rows of 1276, so a height of 10201 has to be refused
    // before the pixels are read.
    OCR_ImageInfo p = page;
    p.rim_w = c.w, p.im_h = c.h, p.im_dpi = c.dpi;
    EXPECT_EQ(BSExtractFineTextBlocks(out, 4, work.data(), work.size(), &p), c.expected)
        << c.w << "x" << c.h << " " << c.dpi;
  }
  // 10200 pixels pass the page check and reach the analyser.
  EXPECT_NE(BSExtractFineTextBlocks(out, 4, work.data(), work.size(), &page), -1);
  EXPECT_EQ(BSExtractFineTextBlocks(out, 0, work.data(), work.size(), &page), 0);
}

TEST(DirTextBlocks, single_large_component_under_the_page_root_is_in_class_1) {
  Tree t;
  LBS_Block* b = t.text(t.root(), 2, {{{20, 30}}});
  const BlockGrade g = grade_block(b, 1);
  // 0x40200 is the context of the root frame, and 0x400 marks large characters, since a lone
  // component of 30 is above 24. With orientation 2 the height counts, so the mean is 30 and not
  // 20.
  EXPECT_EQ(g.flags, 0x40200u | 0x800400u | 0x100u);
  EXPECT_EQ(g.count, 1);
  EXPECT_EQ(g.mean, 30);
}

TEST(DirTextBlocks, block_of_tiny_components_is_unusable_and_sorts_last) {
  Tree t;
  LBS_Block* group = t.block(t.root(), 9, 0, 0, 0, 500, 500);
  t.text(group, 2, {repeat({7, 7}, 10)}, 100, 100, 109, 109);
  t.text(group, 2, {repeat({20, 20}, 10)}, 200, 200, 209, 209);
  const BlockGrade g = grade_block(group->first_child, 1);
  // Sizes of 7 or less are not counted at factor 1, so nothing is left to average and the block
  // gets 0x800.
  EXPECT_EQ(g.flags & 0x800u, 0x800u);
  EXPECT_EQ(g.count, 0);
  EXPECT_EQ(g.mean, 0);

  _text_rect out[2];
  // The tiny block was added first, so its place at the end comes from its grade and not from the
  // tree order.
  ASSERT_EQ(select_text_blocks(t.root(), 1, out, 2), 2);
  EXPECT_EQ(out[0].x, 200);
  EXPECT_EQ(out[1].x, 100);
  EXPECT_EQ(out[1].flags & 0x800u, 0x800u);
}

TEST(DirTextBlocks, context_bits_follow_the_parent_and_grandparent) {
  struct Case {
    int grandparent;  // -1: the frame is the root
    uint8_t parent;
    uint32_t expected;
  };
  // Under a parent of type 14 the bit 0x200 is set and the grandparent picks the rest: none or
  // type 4 adds 0x40000, type 9 adds 0x10000, type 13 adds 0x20000 and type 3 adds nothing. A
  // parent of type 12 gives 0x80000 alone, and one of type 9 no bits.
  const Case cases[] = {
      {-1, 14, 0x40200}, {9, 14, 0x10200},  {13, 14, 0x20200}, {4, 14, 0x40200},
      {3, 14, 0x200},    {-2, 12, 0x80000}, {-2, 9, 0},
  };
  for (const Case& c : cases) {
    Tree t;
    LBS_Block* parent = t.root();
    if (c.grandparent >= 0) {
      LBS_Block* g = t.block(t.root(), static_cast<uint8_t>(c.grandparent), 0, 0, 0, 99, 99);
      parent = t.block(g, 14, 0, 0, 0, 99, 99);
    } else if (c.grandparent == -2) {
      parent = t.block(t.root(), c.parent, 0, 0, 0, 99, 99);
    }
    // Ten ordinary components: only the context bits are set.
    const BlockGrade g = grade_block(t.text(parent, 2, {repeat({16, 16}, 10)}), 1);
    EXPECT_EQ(g.flags, c.expected) << c.grandparent << " " << int(c.parent);
  }
}

TEST(DirTextBlocks, size_statistics_decide_large_characters_in_frames) {
  struct Case {
    std::vector<Size> ccs;
    uint32_t large;
  };
  // The spreads in the notes fit whole-number means. For 13 and 20 the mean is 16 and the mean
  // square 569 / 2 = 284; less 256 that leaves 28, whose root times 3 is 15.9. Rounding
  // differently would move cases near a limit.
  const Case cases[] = {
      {{{10, 25}}, 0x400},                  // one CC above 24
      {{{10, 24}}, 0},                      // one CC of 24
      {{{10, 13}, {10, 20}}, 0x400},        // mean 16, 3 sigma 15.9
      {{{10, 16}, {10, 18}}, 0},            // mean 17, 3 sigma 3
      {repeat({10, 33}, 4), 0x400},         // mean above 32
      {repeat({10, 30}, 4), 0},             // 24 < m <= 32 without spread
      {{{10, 26}, {10, 26}, {10, 34}, {10, 34}}, 0x400},  // m 30, 3 sigma 12
      {{{10, 16}, {10, 16}, {10, 30}, {10, 30}}, 0x400},  // m 23, 3 sigma 21
      {{{10, 18}, {10, 18}, {10, 28}, {10, 28}}, 0},      // m 23, 3 sigma 15
  };
  for (const Case& c : cases) {
    Tree t;
    const BlockGrade g = grade_block(t.text(t.root(), 2, {c.ccs}), 1);
    EXPECT_EQ(g.flags & 0x400u, c.large) << c.ccs.size() << " " << c.ccs.back().h;
  }
  // Outside frames the statistics never mark large characters.
  Tree t;
  // Equal heights of 40 would count as large under a frame, being above 32; the type 9 parent is
  // what keeps the bit clear.
  LBS_Block* group = t.block(t.root(), 9, 0, 0, 0, 99, 99);
  EXPECT_EQ(grade_block(t.text(group, 2, {repeat({10, 40}, 4)}), 1).flags & 0x400u, 0u);
}

TEST(DirTextBlocks, statistics_use_the_block_orientation_and_the_reduction_factor) {
  Tree t;
  // Vertical: widths count; 2 reduced pixels wide are 8 page pixels at f = 4.
  LBS_Block* v = t.text(t.root(), 4, {repeat({2, 9}, 3), repeat({3, 9}, 3)});
  // Widths become 8 and 12 with mean 10; the mean square is (64 + 144) / 2 = 104, so the variance
  // is 4 and three sigma is 6.
  const CcStats s = cc_size_stats(4, v, 4);
  EXPECT_EQ(s.count, 6u);
  EXPECT_EQ(s.mean, 10u);
  EXPECT_DOUBLE_EQ(s.three_sigma, 6.0);
  const BlockGrade g = grade_block(v, 4);
  EXPECT_EQ(g.flags & 0x1u, 0x1u);
  EXPECT_EQ(g.flags & 0x800u, 0u);  // heights 36 along the other axis
  // At f = 1 the widths are all 7 or less: nothing counted.
  EXPECT_EQ(cc_size_stats(4, v, 1).count, 0u);
}

TEST(DirTextBlocks, records_are_in_page_pixels_in_grade_order) {
  Tree t;
  LBS_Block* group = t.block(t.root(), 9, 0, 0, 0, 999, 999);
  t.text(t.root(), 2, {repeat({10, 40}, 8)}, 1, 1, 5, 5);           // in the root frame
  t.text(group, 2, {repeat({10, 12}, 2)}, 2, 2, 6, 6);              // few CCs
  t.text(group, 2, {repeat({10, 12}, 8)}, 10, 5, 19, 14);           // ordinary
  LBS_Block* ordinary = group->first_child->next;
  ordinary->attr = 0x77;
  _text_rect out[3];
  // The blocks were added in the reverse of the expected order, the one in the root frame first,
  // so the records show the sorting by grade.
  ASSERT_EQ(select_text_blocks(t.root(), 4, out, 3), 3);
  EXPECT_EQ(out[0].x, 40);
  EXPECT_EQ(out[0].y, 20);
  EXPECT_EQ(out[0].w, 40);
  EXPECT_EQ(out[0].h, 40);
  EXPECT_EQ(out[0].attribute, 0x77);
  EXPECT_EQ(out[0].count, 8);
  EXPECT_EQ(out[0].mean, 48);
  EXPECT_EQ(out[1].x, 8);   // class 3: one to three CCs
  EXPECT_EQ(out[1].flags & 0x1000100u, 0x1000100u);
  EXPECT_EQ(out[2].x, 4);   // class 1: large characters in the root frame
  EXPECT_EQ(out[2].flags & 0x40600u, 0x40600u);

  _text_rect one[1];
  // With room for one record the best graded block is kept, and room for none gives 0 instead of
  // an error.
  EXPECT_EQ(select_text_blocks(t.root(), 4, one, 1), 1);
  EXPECT_EQ(one[0].x, 40);
  EXPECT_EQ(select_text_blocks(t.root(), 4, one, 0), 0);
}

TEST(DirTextBlocks, page_without_text_blocks_selects_none) {
  Tree t;
  t.block(t.root(), 5, 0, 0, 0, 9, 9);
  _text_rect out[1];
  EXPECT_EQ(select_text_blocks(t.root(), 1, out, 1), 0);
}
