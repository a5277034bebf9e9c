// The block tree's records and walks, and the walks from a text block down to
// its lines, characters and components, over small hand-made trees.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_blocks.h"
#include "tqd/layout/lbs_records.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using lbs_test::Arena;

// Regions of a hand-made tree; the deques keep their addresses stable.
class Regions {
 public:
  // The kind picks the storage: KIND_CC gets a component record, and any other kind a paragraph
  // record, which has room for the child links that group() fills in.
  LBS_Region* region(uint8_t cls, uint8_t kind = KIND_CC) {
    LBS_Region* r = kind == KIND_CC ? static_cast<LBS_Region*>(&components_.emplace_back())
                                    : static_cast<LBS_Region*>(&groups_.emplace_back());
    r->region_class = cls;
    r->kind = kind;
    return r;
  }
  // A group of `kind` over `children`, linked through next/prev and parent.
  LBS_Region* group(uint8_t kind, std::vector<LBS_Region*> children) {
    LBS_Region* g = region(CLASS_TEXT, kind);
    // The child links belong to the group layout, not to the common region part, so they are
    // reached through this view of the same record.
    LBS_Group* links = lbs_as_group(g);
    LBS_Region* before = nullptr;
    for (LBS_Region* child : children) {
      child->parent = g;
      child->prev = before;
      if (before) before->next = child;
      before = child;
    }
    links->first_child = children.empty() ? nullptr : children.front();
    links->last_child = before;
    links->child_count = static_cast<uint32_t>(children.size());
    return g;
  }

 private:
  std::deque<LBS_Component> components_;
  std::deque<LBS_Paragraph> groups_;  // the largest group layout
};

class BlockTree : public ::testing::Test {
 protected:
  // root(14): text1(1), container(14){ text2(1), picture(4) }, text3(1)
  void SetUp() override {
    // Blocks are made from last to first because lbs_daof_add_child() inserts at the front: adding
    // text3, container, text1 leaves the chain text1, container, text3. The container's two
    // children are reversed in the same way.
    root_ = make(CLASS_CONTAINER, nullptr);
    text3_ = make(CLASS_TEXT, root_);
    container_ = make(CLASS_CONTAINER, root_);
    picture_ = make(CLASS_PICTURE, container_);
    text2_ = make(CLASS_TEXT, container_);
    text1_ = make(CLASS_TEXT, root_);
  }

  // Creating a block with a parent sets its parent pointer but does not enter it in the parent's
  // chain or count; the separate lbs_daof_add_child() call does that. With a null parent the block
  // is a root.
  LBS_Block* make(uint8_t cls, LBS_Block* parent) {
    LBS_Block* block = lbs_daof_new_block(arena_.ctx(), regions_.region(cls), parent);
    EXPECT_NE(block, nullptr);
    if (parent) {
      EXPECT_EQ(lbs_daof_add_child(parent, block), LBS_OK);
    }
    return block;
  }

  Arena arena_;
  Regions regions_;
  LBS_Block *root_, *text1_, *container_, *text2_, *picture_, *text3_;
};

TEST_F(BlockTree, next_block_walks_depth_first_and_tells_the_relation) {
  // The steps follow the walk from the root to its end. After picture, the last child of
  // container, the walk climbs and goes on with text3, which is neither child nor sibling of
  // picture, hence BLOCK_ELSEWHERE.
  const struct {
    LBS_Block* from;
    LBS_Block* to;
    int32_t relation;
  } steps[] = {{root_, text1_, BLOCK_CHILD},        {text1_, container_, BLOCK_SIBLING},
               {container_, text2_, BLOCK_CHILD},   {text2_, picture_, BLOCK_SIBLING},
               {picture_, text3_, BLOCK_ELSEWHERE}, {text3_, nullptr, 77}};
  for (const auto& s : steps) {
    // 77 is a marker put in beforehand: finding it again after the last block shows that the
    // relation is not written when there is no next block.
    int32_t relation = 77;
    EXPECT_EQ(LBS_get_next_block(s.from, &relation), s.to);
    EXPECT_EQ(relation, s.relation);
    EXPECT_EQ(LBS_get_next_block(s.from, nullptr), s.to);
  }
  EXPECT_EQ(LBS_get_next_block(nullptr, nullptr), nullptr);
  EXPECT_EQ(root_->child_count, 3);
  EXPECT_EQ(container_->child_count, 2);
}

TEST_F(BlockTree, next_block_by_type_relates_the_found_parent_to_the_start) {
  // The relation comes from the found block's parent: the start itself means child, the start's
  // own parent means sibling, anything else means elsewhere. From root to picture the parent is
  // container, so it is elsewhere although picture lies below root.
  const struct {
    LBS_Block* from;
    uint32_t type;
    LBS_Block* to;
    int32_t relation;
  } cases[] = {
      {root_, CLASS_TEXT, text1_, BLOCK_CHILD},
      {text1_, CLASS_TEXT, text2_, BLOCK_ELSEWHERE},
      {container_, CLASS_TEXT, text2_, BLOCK_CHILD},
      {text2_, CLASS_TEXT, text3_, BLOCK_ELSEWHERE},
      {text1_, CLASS_CONTAINER, container_, BLOCK_SIBLING},
      {root_, CLASS_PICTURE, picture_, BLOCK_ELSEWHERE},
      {text3_, CLASS_TEXT, nullptr, 77},
      {root_, CLASS_HRULE, nullptr, 77},
  };
  for (const auto& c : cases) {
    int32_t relation = 77;
    EXPECT_EQ(LBS_get_next_block_by_type(c.from, &relation, c.type), c.to) << int(c.type);
    EXPECT_EQ(relation, c.relation) << int(c.type);
  }
}

TEST_F(BlockTree, iterate_blocks_is_steered_by_the_state) {
  // States 1 and 2 try the first child, then the next sibling, then the parent; state 4 means the
  // children are done and skips the first of these. On return the state is 2 at a child, 1 at a
  // sibling and 4 back at a parent. From container with state 1 the walk gives text2, picture,
  // container again, text3, root, then null. States 0 and 5 give null and stay unchanged.
  const struct {
    LBS_Block* from;
    int32_t state;
    LBS_Block* to;
    int32_t state_after;
  } cases[] = {
      {container_, 1, text2_, 2},  {container_, 2, text2_, 2},  {container_, 4, text3_, 1},
      {picture_, 1, container_, 4}, {text2_, 2, picture_, 1},   {text3_, 4, root_, 4},
      {root_, 4, nullptr, 4},       {container_, 0, nullptr, 0}, {container_, 5, nullptr, 5},
  };
  for (const auto& c : cases) {
    int32_t state = c.state;
    EXPECT_EQ(LBS_iterate_blocks(c.from, &state), c.to) << c.state;
    EXPECT_EQ(state, c.state_after) << c.state;
  }
  // A missing state or a missing block ends the iteration with null.
  EXPECT_EQ(LBS_iterate_blocks(root_, nullptr), nullptr);
  int32_t state = 1;
  EXPECT_EQ(LBS_iterate_blocks(nullptr, &state), nullptr);
}

TEST_F(BlockTree, new_block_copies_what_the_caller_reads) {
  LBS_Region* region = regions_.region(CLASS_TEXT, KIND_PARAGRAPH);
  region->x0 = 3;
  region->y0 = 4;
  region->x1 = 30;
  region->y1 = 40;
  region->attr = 0x1234;
  region->orient = ORIENT_VERTICAL;
  region->flags = RGN_FLAG_INVERTED;
  LBS_Block* block = lbs_daof_new_block(arena_.ctx(), region, root_);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->region, region);
  // The parent is recorded at creation, although the block is not yet in the parent's child chain.
  EXPECT_EQ(block->parent, root_);
  EXPECT_EQ(block->next, nullptr);
  EXPECT_EQ(block->first_child, nullptr);
  EXPECT_EQ(block->x0, 3);
  EXPECT_EQ(block->y1, 40);
  EXPECT_EQ(block->attr, 0x1234);
  EXPECT_EQ(block->type, CLASS_TEXT);
  EXPECT_EQ(block->orient, ORIENT_VERTICAL);
  // The region's flag bit turns into a plain 0 or 1 in the block.
  EXPECT_EQ(block->inverted, 1);
  EXPECT_EQ(block->line_pitch, 0);

  LBS_Region* picture = regions_.region(CLASS_PICTURE);
  // The region's orientation is set, yet the picture's block reports 0, whereas the text block
  // above took its region's value.
  picture->orient = ORIENT_HORIZONTAL;
  EXPECT_EQ(lbs_daof_new_block(arena_.ctx(), picture, root_)->orient, 0);
}

TEST_F(BlockTree, a_block_takes_no_more_than_65535_children) {
  // The count is set by hand, as the limit could otherwise be reached only by adding tens of
  // thousands of blocks. 65535 is the largest 16-bit value; one more would wrap to 0 in that
  // width.
  container_->child_count = 65535;
  LBS_Block* extra = lbs_daof_new_block(arena_.ctx(), regions_.region(CLASS_TEXT), container_);
  EXPECT_EQ(lbs_daof_add_child(container_, extra), LBS_ERR_COUNT);
  // A refused child leaves the chain as it was, so the same block can be added below once the
  // count is 65534 and there is room for one more.
  EXPECT_EQ(container_->first_child, text2_);
  container_->child_count = 65534;
  EXPECT_EQ(lbs_daof_add_child(container_, extra), LBS_OK);
  EXPECT_EQ(container_->first_child, extra);
}

// A paragraph of two lines, each of two groups of two components.
class TextTree : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 8; ++i) cc_[i] = regions_.region(CLASS_TEXT);
    for (int g = 0; g < 4; ++g) group_[g] = regions_.group(KIND_GROUP, {cc_[2 * g], cc_[2 * g + 1]});
    line_[0] = regions_.group(KIND_LINE, {group_[0], group_[1]});
    line_[1] = regions_.group(KIND_LINE, {group_[2], group_[3]});
    paragraph_ = regions_.group(KIND_PARAGRAPH, {line_[0], line_[1]});
    block_ = lbs_daof_new_block(arena_.ctx(), paragraph_, nullptr);
  }

  Arena arena_;
  Regions regions_;
  LBS_Region *cc_[8], *group_[4], *line_[2], *paragraph_;
  LBS_Block* block_;
};

TEST_F(TextTree, lines_and_characters_of_a_paragraph_block) {
  EXPECT_EQ(LBS_get_first_text_line(block_), line_[0]);
  EXPECT_EQ(LBS_get_next_text_line(line_[0]), line_[1]);
  EXPECT_EQ(LBS_get_next_text_line(line_[1]), nullptr);
  // A step to the next line is taken from a line only: group_[0] has a following sibling, yet the
  // answer is null.
  EXPECT_EQ(LBS_get_next_text_line(group_[0]), nullptr);
  // For a line the answer is the first component, two levels down, and not group_[0]. For
  // group_[1] it is that group's own first component, and a component has nothing below it to
  // give.
  EXPECT_EQ(LBS_get_first_character(line_[0]), cc_[0]);
  EXPECT_EQ(LBS_get_first_character(group_[1]), cc_[2]);
  EXPECT_EQ(LBS_get_first_character(cc_[0]), nullptr);
  EXPECT_EQ(LBS_get_next_character(group_[0]), group_[1]);
  EXPECT_EQ(LBS_get_next_character(nullptr), nullptr);
  EXPECT_EQ(LBS_get_first_cc_from_character(group_[2]), cc_[4]);
  EXPECT_EQ(LBS_get_first_cc_from_character(cc_[5]), cc_[5]);
  EXPECT_EQ(LBS_get_first_cc_from_character(line_[0]), nullptr);

  // The next component of a character only when its group carries bit 0x02.
  EXPECT_EQ(LBS_get_next_cc_from_character(cc_[0]), nullptr);
  group_[0]->flags |= RGN_FLAG_RATIONALISE;
  EXPECT_EQ(LBS_get_next_cc_from_character(cc_[0]), cc_[1]);
  // The flag does not help here, because the step has to start from a component and not from the
  // group.
  EXPECT_EQ(LBS_get_next_cc_from_character(group_[0]), nullptr);
}

TEST_F(TextTree, first_text_line_of_other_blocks) {
  LBS_Block* group_block = lbs_daof_new_block(arena_.ctx(), group_[0], nullptr);
  LBS_Block* cc_block = lbs_daof_new_block(arena_.ctx(), cc_[0], nullptr);
  LBS_Block* line_block = lbs_daof_new_block(arena_.ctx(), line_[0], nullptr);
  // A text block over a group or a single component has no line below it, so its own region serves
  // as the line. A block made directly over a line gives null.
  EXPECT_EQ(LBS_get_first_text_line(group_block), group_[0]);
  EXPECT_EQ(LBS_get_first_text_line(cc_block), cc_[0]);
  EXPECT_EQ(LBS_get_first_text_line(line_block), nullptr);
  // Changing the block's type alone is enough to get null, although its region is still a text
  // paragraph: the block's own type decides.
  block_->type = CLASS_PICTURE;
  EXPECT_EQ(LBS_get_first_text_line(block_), nullptr);
  EXPECT_EQ(LBS_get_first_text_line(nullptr), nullptr);
}

TEST_F(TextTree, text_components_run_group_after_group_within_a_line) {
  EXPECT_EQ(LBS_get_first_text_cc(paragraph_), cc_[0]);
  EXPECT_EQ(LBS_get_first_text_cc(line_[1]), cc_[4]);
  EXPECT_EQ(LBS_get_first_text_cc(cc_[3]), cc_[3]);
  std::vector<LBS_Region*> seen;
  // After cc_[1] the walk passes from group_[0] to group_[1] and goes on with cc_[2]. It ends
  // after cc_[3], the last component of the line, and does not run on into line_[1].
  for (LBS_Region* at = LBS_get_first_text_cc(line_[0]); at; at = LBS_get_next_text_cc(at))
    seen.push_back(at);
  EXPECT_EQ(seen, (std::vector<LBS_Region*>{cc_[0], cc_[1], cc_[2], cc_[3]}));
  EXPECT_EQ(LBS_get_next_text_cc(nullptr), nullptr);
  EXPECT_EQ(LBS_get_next_text_cc(paragraph_), nullptr);
}

TEST_F(TextTree, iterate_ccs_yields_every_component_below_the_top) {
  std::vector<LBS_Region*> seen;
  // The top is handed over by address and marks where the walk has to end; a null current
  // component asks for the first one. Unlike the walk within a line, this one crosses from
  // line_[0] to line_[1].
  LBS_Region* top = paragraph_;
  for (LBS_Region* at = LBS_iterate_ccs(&top, nullptr); at; at = LBS_iterate_ccs(&top, at))
    seen.push_back(at);
  EXPECT_EQ(seen, (std::vector<LBS_Region*>(cc_, cc_ + 8)));

  seen.clear();
  top = line_[1];
  for (LBS_Region* at = LBS_iterate_ccs(&top, nullptr); at; at = LBS_iterate_ccs(&top, at))
    seen.push_back(at);
  EXPECT_EQ(seen, (std::vector<LBS_Region*>(cc_ + 4, cc_ + 8)));

  // A component may be its own top: it is given once, and the step after it ends the walk.
  top = cc_[2];
  EXPECT_EQ(LBS_iterate_ccs(&top, nullptr), cc_[2]);
  EXPECT_EQ(LBS_iterate_ccs(&top, cc_[2]), nullptr);
  EXPECT_EQ(LBS_iterate_ccs(nullptr, nullptr), nullptr);
  top = nullptr;
  EXPECT_EQ(LBS_iterate_ccs(&top, nullptr), nullptr);
}

TEST_F(TextTree, iterate_ccs_passes_over_tables_and_stops_at_unknown_kinds) {
  // A table node between the two groups of the first line.
  LBS_Region* table = regions_.region(CLASS_TABLE_OR_FRAME, KIND_TABLE);
  // The table is spliced into the sibling chain by hand, with its own two links and those of both
  // neighbours set, so the chain is whole in either direction. It has no children.
  table->parent = line_[0];
  table->prev = group_[0];
  table->next = group_[1];
  group_[0]->next = table;
  group_[1]->prev = table;
  std::vector<LBS_Region*> seen;
  LBS_Region* top = line_[0];
  for (LBS_Region* at = LBS_iterate_ccs(&top, nullptr); at; at = LBS_iterate_ccs(&top, at))
    seen.push_back(at);
  // From cc_[1] the walk climbs to group_[0], meets the table, skips it and enters group_[1], so
  // the four components come out as if no table were there.
  EXPECT_EQ(seen, (std::vector<LBS_Region*>(cc_, cc_ + 4)));

  table->kind = KIND_SPECK;  // no kind a walk may meet
  // The step from cc_[1] meets the same node, but under this kind it ends the walk with null
  // instead of going on to cc_[2].
  EXPECT_EQ(LBS_iterate_ccs(&top, cc_[1]), nullptr);
}

}  // namespace
