// Building the block tree from hand-made region trees, in the ground form
// and the paragraph form.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_block_tree.h"
#include "tqd/layout/lbs_blocks.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

using lbs_test::Arena;
using lbs_test::set_box;

// Regions, extra records and grounds of a hand-made region tree.
class Tree {
 public:
  // Zeroing the record first leaves flags, orientation, links and `extra` empty, so a component
  // has no extra record until extra() or level() attaches one. The returned pointer may be stored
  // in other regions and stays valid for the life of the Tree.
  LBS_Component* cc(uint8_t cls, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
    LBS_Component* c = &ccs_.emplace_back();
    *c = {};
    c->kind = KIND_CC;
    c->region_class = cls;
    set_box(c, x0, y0, x1, y1);
    return c;
  }
  // Attaches a zeroed extra record whose `ground` stays null: the component can list inner grounds
  // without being a level itself. A second call, or a later level(), replaces the record and
  // everything put in it.
  LBS_CcExtra* extra(LBS_Component* c) {
    c->extra = &extras_.emplace_back();
    *c->extra = {};
    return c->extra;
  }
  // A component whose inside is a level with its own ground.
  LBS_Ground* level(LBS_Component* c) {
    // The extra record is always a new one, so inner_grounds has to be filled after this call;
    // entries put in earlier would be lost with the old record.
    c->extra = &extras_.emplace_back();
    *c->extra = {};
    c->extra->ground = &grounds_.emplace_back();
    *c->extra->ground = {};
    return c->extra->ground;
  }
  // Links the children in the order given and makes the new group their parent. The links live in
  // the children themselves, so a region can belong to one group at a time. With no children both
  // end pointers are null and the count is 0.
  LBS_Region* group(uint8_t kind, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1,
                    std::vector<LBS_Region*> children = {}) {
    LBS_Paragraph* g = &groups_.emplace_back();
    *g = {};
    g->kind = kind;
    g->region_class = CLASS_TEXT;
    set_box(g, x0, y0, x1, y1);
    LBS_Region* before = nullptr;
    for (LBS_Region* child : children) {
      child->parent = g;
      child->prev = before;
      // Just the predecessor's `next` is written; the last child's `next` is left as it was, which
      // is null for a region fresh from cc() or group().
      if (before) before->next = child;
      before = child;
    }
    g->first_child = children.empty() ? nullptr : children.front();
    g->last_child = before;
    g->child_count = static_cast<uint32_t>(children.size());
    return g;
  }
  // Appends in the order given, and that list order is what the expectations on block order rest
  // on.
  static void put(LBS_RegionList* list, std::vector<LBS_Region*> regions) {
    for (LBS_Region* r : regions) lbs_rgn_list_append(list, r);
  }

 private:
  // Regions, extra records and grounds point at each other, so their addresses must survive later
  // additions. A deque keeps references to its elements valid when it grows at the end; a vector
  // would move them and leave those pointers dangling.
  std::deque<LBS_Component> ccs_;
  std::deque<LBS_CcExtra> extras_;
  std::deque<LBS_Ground> grounds_;
  std::deque<LBS_Paragraph> groups_;
};

// Follows the sibling chain and ignores child_count, so a test can check the chain and the stored
// count against each other.
std::vector<LBS_Block*> children(const LBS_Block* b) {
  std::vector<LBS_Block*> out;
  for (LBS_Block* c = b->first_child; c; c = c->next) out.push_back(c);
  return out;
}

class BlockTreeBuild : public ::testing::Test {
 protected:
  // The root is a container with an empty ground, which each test fills before it calls build().
  // No analysis runs here, so the state bits that say input and analysis are done are set by hand.
  void SetUp() override {
    root_ = tree_.cc(CLASS_CONTAINER, 0, 0, 199, 199);
    ground_ = tree_.level(root_);
    arena_->root = root_;
    arena_->api_state = STATE_INITIALISED | STATE_INPUT | STATE_ANALYSED;
  }
  // The region tree has to be complete by now, because asking for the first block is what builds
  // the block tree from it.
  LBS_Block* build() { return LBS_get_first_block(arena_.ctx()); }

  Arena arena_;
  Tree tree_;
  LBS_Component* root_;
  LBS_Ground* ground_;
};

TEST_F(BlockTreeBuild, ground_form_puts_text_first_then_non_text_in_list_order) {
  // The line has to be a real child of the paragraph: LBS_get_first_text_line() is later expected
  // to reach it from the paragraph's block.
  LBS_Region* line = tree_.group(KIND_LINE, 10, 10, 90, 20, {tree_.cc(CLASS_TEXT, 10, 10, 20, 20)});
  LBS_Region* paragraph = tree_.group(KIND_PARAGRAPH, 10, 10, 90, 40, {line});
  paragraph->orient = ORIENT_HORIZONTAL;
  static_cast<LBS_Paragraph*>(paragraph)->line_pitch = 14;
  LBS_Component* picture = tree_.cc(CLASS_PICTURE, 100, 10, 150, 60);
  LBS_Component* inverted = tree_.cc(CLASS_PICTURE, 100, 70, 150, 90);
  // Marked inverted and without an extra record, this picture is expected to yield no block,
  // unlike the plain picture beside it. The ignored component yields none either.
  inverted->flags = RGN_FLAG_INVERTED;
  LBS_Component* ignored = tree_.cc(CLASS_IGNORED, 5, 5, 6, 6);
  LBS_Component* container = tree_.cc(CLASS_CONTAINER, 0, 100, 199, 199);
  LBS_Ground* inner = tree_.level(container);
  LBS_Region* square = tree_.group(KIND_GROUP, 20, 120, 29, 129);  // no orientation yet
  Tree::put(&inner->text_groups, {square});
  LBS_Component* rule = tree_.cc(CLASS_HRULE, 0, 95, 199, 96);
  Tree::put(&ground_->text_rgns, {paragraph});
  // The rule goes into nontext_rgns and the components into nontext_ccs. The result shows the
  // first list being taken before the second, so the rule's block precedes the picture's.
  Tree::put(&ground_->nontext_rgns, {rule});
  Tree::put(&ground_->nontext_ccs, {picture, inverted, ignored, container});

  LBS_Block* root = build();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->type, CLASS_CONTAINER);
  const std::vector<LBS_Block*> top = children(root);
  // Six regions lie on the root's ground and one on the inner ground. Inverted, ignored and
  // container drop out, which leaves paragraph, rule, picture and square.
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(root->child_count, 4);
  EXPECT_EQ(top[0]->region, paragraph);
  EXPECT_EQ(top[0]->type, CLASS_TEXT);
  EXPECT_EQ(top[0]->orient, ORIENT_HORIZONTAL);
  EXPECT_EQ(top[0]->line_pitch, 14);
  EXPECT_EQ(LBS_get_first_text_line(top[0]), line);
  EXPECT_EQ(top[1]->region, rule);
  EXPECT_EQ(top[2]->region, picture);
  // The container itself gets no block; its level's blocks join the root.
  EXPECT_EQ(top[3]->region, square);
  // The square spans 29 - 20 = 9 across and 129 - 120 = 9 down, and the tie counts as horizontal.
  // The build writes the orientation it works out back to the region as well as to the block.
  EXPECT_EQ(square->orient, ORIENT_HORIZONTAL);  // width == height
  EXPECT_EQ(top[3]->orient, ORIENT_HORIZONTAL);
}

TEST_F(BlockTreeBuild, text_blocks_are_found_depth_first_with_their_relation) {
  // The nesting is root, picture, hole, caption: the caption lies on the hole's ground, and the
  // hole is an inner ground of the picture. The title lies directly on the root's ground.
  LBS_Component* picture = tree_.cc(CLASS_PICTURE, 0, 0, 150, 150);
  tree_.level(picture);
  LBS_Component* hole = tree_.cc(CLASS_CONTAINER, 10, 10, 140, 140);
  LBS_Ground* inside = tree_.level(hole);
  LBS_Region* caption = tree_.group(KIND_GROUP, 20, 20, 60, 30);
  caption->orient = ORIENT_HORIZONTAL;
  Tree::put(&inside->text_groups, {caption});
  // Possible only because level(picture) above has already created the extra record that holds
  // this list.
  Tree::put(&picture->extra->inner_grounds, {hole});
  LBS_Region* title = tree_.group(KIND_GROUP, 0, 160, 100, 170);
  title->orient = ORIENT_HORIZONTAL;
  Tree::put(&ground_->text_groups, {title});
  Tree::put(&ground_->nontext_ccs, {picture});

  LBS_Block* root = build();
  ASSERT_NE(root, nullptr);
  const std::vector<LBS_Block*> top = children(root);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0]->region, title);
  ASSERT_EQ(top[1]->region, picture);
  const std::vector<LBS_Block*> in_picture = children(top[1]);
  ASSERT_EQ(in_picture.size(), 1u);
  // Unlike a container on a level's own non-text list, a hole among the inner grounds does get a
  // block, as it holds text.
  EXPECT_EQ(in_picture[0]->region, hole);
  EXPECT_EQ(in_picture[0]->type, CLASS_CONTAINER);

  int32_t relation = 0;
  LBS_Block* first = LBS_get_next_block_by_type(root, &relation, CLASS_TEXT);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->region, title);
  EXPECT_EQ(relation, BLOCK_CHILD);
  // From the title the search goes on into the picture and the hole. The caption's parent is the
  // hole, which is neither the title nor the title's parent, hence BLOCK_ELSEWHERE. Started from
  // the hole's block, the same caption is a child.
  LBS_Block* second = LBS_get_next_block_by_type(first, &relation, CLASS_TEXT);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->region, caption);
  EXPECT_EQ(relation, BLOCK_ELSEWHERE);
  EXPECT_EQ(LBS_get_next_block_by_type(in_picture[0], &relation, CLASS_TEXT), second);
  EXPECT_EQ(relation, BLOCK_CHILD);
  EXPECT_EQ(LBS_get_next_block_by_type(second, &relation, CLASS_TEXT), nullptr);
}

TEST_F(BlockTreeBuild, empty_holes_are_dropped_except_under_a_table) {
  // Each class gets its own arena and tree, so no block or region carries over from one pass to
  // the next; the fixture's own pair stays unused.
  for (uint8_t cls : {CLASS_PICTURE, CLASS_TABLE_OR_FRAME}) {
    Arena arena;
    Tree tree;
    LBS_Component* root = tree.cc(CLASS_CONTAINER, 0, 0, 99, 99);
    LBS_Ground* ground = tree.level(root);
    LBS_Component* x = tree.cc(cls, 0, 0, 50, 50);
    tree.level(x);
    LBS_Component* hole = tree.cc(CLASS_CONTAINER, 5, 5, 45, 45);
    // The hole has a ground, but nothing is put on it, so there is no content that could keep its
    // block alive.
    tree.level(hole);
    Tree::put(&x->extra->inner_grounds, {hole});
    Tree::put(&ground->nontext_ccs, {x});
    arena->root = root;
    arena->api_state = STATE_INITIALISED | STATE_INPUT | STATE_ANALYSED;
    LBS_Block* top = LBS_get_first_block(arena.ctx());
    ASSERT_NE(top, nullptr);
    ASSERT_NE(top->first_child, nullptr);
    const LBS_Block* x_block = top->first_child;
    // The table keeps the empty hole, giving 1 child, while the picture drops it, giving 0. The
    // cast makes a failure print the class as a number instead of a character.
    EXPECT_EQ(x_block->child_count, cls == CLASS_TABLE_OR_FRAME ? 1 : 0) << int(cls);
  }
}

TEST_F(BlockTreeBuild, paragraph_form_follows_the_picture_switch) {
  // A picture holds text and a nested picture; a structured picture with
  // attr 0x100 lets its nested picture through.
  const struct {
    uint8_t outer;
    uint16_t attr;
    bool nested_block;
  } cases[] = {{CLASS_PICTURE, 0, false},
               {CLASS_STRUCTURED, 0, false},
               {CLASS_STRUCTURED, 0x100, true}};
  for (const auto& c : cases) {
    Arena arena;
    Tree tree;
    LBS_Component* root = tree.cc(CLASS_CONTAINER, 0, 0, 199, 199);
    LBS_Ground* ground = tree.level(root);
    LBS_Component* outer = tree.cc(c.outer, 0, 0, 150, 150);
    outer->attr = c.attr;
    LBS_Ground* inside = tree.level(outer);
    LBS_Region* text = tree.group(KIND_GROUP, 10, 10, 60, 20);
    text->orient = ORIENT_HORIZONTAL;
    Tree::put(&inside->text_groups, {text});
    LBS_Component* nested = tree.cc(CLASS_PICTURE, 10, 40, 60, 90);
    Tree::put(&inside->nontext_ccs, {nested});
    Tree::put(&ground->nontext_ccs, {outer});
    arena->root = root;
    arena->api_state = STATE_INITIALISED | STATE_INPUT | STATE_ANALYSED;
    // Option 5 set to 1 selects the paragraph form; the tests that leave it alone get the ground
    // form. It must be set before the first block is asked for, since that call builds the tree.
    LBS_option_set(arena.ctx(), 5, 1);

    LBS_Block* top = LBS_get_first_block(arena.ctx());
    ASSERT_NE(top, nullptr);
    const std::vector<LBS_Block*> top_children = children(top);
    ASSERT_EQ(top_children.size(), 1u);
    EXPECT_EQ(top_children[0]->region, outer);
    const std::vector<LBS_Block*> in_outer = children(top_children[0]);
    // This form adds a level's non-text blocks after its text ones, in
    // front of them.
    ASSERT_EQ(in_outer.size(), c.nested_block ? 2u : 1u) << int(c.outer) << " " << c.attr;
    // back() fits every case: the children are {nested, text} when the nested picture comes
    // through and {text} when it does not.
    EXPECT_EQ(in_outer.back()->region, text);
    if (c.nested_block) {
      EXPECT_EQ(in_outer[0]->region, nested);
    }
  }
}

// The text of a table's cells, a frame's inside and an inverted band lies on
// the grounds of the region's inner ground components, not on a ground of the
// region itself: the paragraph form reaches it there, each level under a
// container block of its own.
TEST_F(BlockTreeBuild, paragraph_form_keeps_the_text_of_inner_grounds) {
  for (uint8_t cls : {CLASS_TABLE_OR_FRAME, CLASS_PICTURE, CLASS_STRUCTURED}) {
    Arena arena;
    Tree tree;
    LBS_Component* root = tree.cc(CLASS_CONTAINER, 0, 0, 199, 199);
    LBS_Ground* ground = tree.level(root);
    LBS_Component* x = tree.cc(cls, 0, 0, 150, 150);
    // The bit that lets a structured picture's nested picture through is set for all three
    // classes, so the cases differ in their class alone.
    x->attr = 0x100;
    tree.extra(x);  // the region itself is no level: no ground
    LBS_Component* cell = tree.cc(CLASS_CONTAINER, 5, 5, 70, 70);
    LBS_Ground* inside = tree.level(cell);
    LBS_Region* text = tree.group(KIND_GROUP, 10, 10, 60, 20);
    text->orient = ORIENT_HORIZONTAL;
    Tree::put(&inside->text_groups, {text});
    LBS_Component* empty_cell = tree.cc(CLASS_CONTAINER, 75, 5, 145, 70);
    tree.level(empty_cell);
    // One inner ground with text and one without, so a single tree shows both what is kept and
    // what is dropped.
    Tree::put(&x->extra->inner_grounds, {cell, empty_cell});
    Tree::put(&ground->nontext_ccs, {x});
    arena->root = root;
    arena->api_state = STATE_INITIALISED | STATE_INPUT | STATE_ANALYSED;
    ASSERT_EQ(LBS_option_set(arena.ctx(), 5, 1), LBS_OK);

    LBS_Block* top = LBS_get_first_block(arena.ctx());
    ASSERT_NE(top, nullptr);
    int32_t relation = 0;
    // Climbing from the found block checks the whole path: the text lies under the cell's
    // container block, and that lies under the block of x.
    LBS_Block* found = LBS_get_next_block_by_type(top, &relation, CLASS_TEXT);
    ASSERT_NE(found, nullptr) << int(cls);
    EXPECT_EQ(found->region, text);
    ASSERT_NE(found->parent, nullptr);
    EXPECT_EQ(found->parent->region, cell);
    EXPECT_EQ(found->parent->type, CLASS_CONTAINER);
    ASSERT_NE(found->parent->parent, nullptr);
    EXPECT_EQ(found->parent->parent->region, x);
    // An empty cell keeps its block under a table only.
    EXPECT_EQ(found->parent->parent->child_count, cls == CLASS_TABLE_OR_FRAME ? 2 : 1) << int(cls);
  }
}

TEST(BlockTreeWiden, widening_runs_up_until_a_parent_holds_its_child) {
  Arena arena;
  Tree tree;
  LBS_Component* a = tree.cc(CLASS_CONTAINER, 0, 0, 100, 100);
  LBS_Component* b = tree.cc(CLASS_CONTAINER, 10, 10, 50, 50);
  LBS_Component* c = tree.cc(CLASS_TABLE_OR_FRAME, 20, 20, 30, 30);
  // The blocks are joined by their parent pointers alone, with no lbs_daof_add_child(), because
  // widening climbs from child to parent and needs no child chain.
  LBS_Block* ba = lbs_daof_new_block(arena.ctx(), a, nullptr);
  LBS_Block* bb = lbs_daof_new_block(arena.ctx(), b, ba);
  LBS_Block* bc = lbs_daof_new_block(arena.ctx(), c, bb);
  // In the order x0, y0, x1, y1. It holds all of c's box (20, 20, 30, 30), so bc ends up equal to
  // it.
  const uint16_t box[4] = {15, 5, 40, 60};
  lbs_daof_widen_block(bc, box);
  EXPECT_EQ((std::vector<uint16_t>{bc->x0, bc->y0, bc->x1, bc->y1}),
            (std::vector<uint16_t>{15, 5, 40, 60}));
  // Side by side with the new box of bc: min(10, 15) = 10, min(10, 5) = 5, max(50, 40) = 50 and
  // max(50, 60) = 60. Two sides of bb move and two stay.
  EXPECT_EQ((std::vector<uint16_t>{bb->x0, bb->y0, bb->x1, bb->y1}),
            (std::vector<uint16_t>{10, 5, 50, 60}));
  EXPECT_EQ((std::vector<uint16_t>{ba->x0, ba->y0, ba->x1, ba->y1}),
            (std::vector<uint16_t>{0, 0, 100, 100}));
  EXPECT_TRUE(c->flags & RGN_FLAG_WRITTEN);
  EXPECT_TRUE(b->flags & RGN_FLAG_WRITTEN);
  // The outermost box already holds (10, 5, 50, 60), so the climb ends there and its region is not
  // marked. The regions of the two blocks that grew are.
  EXPECT_FALSE(a->flags & RGN_FLAG_WRITTEN);
}

TEST(BlockTreeRegroup, table_children_other_than_containers_move_under_a_wrapper) {
  Arena arena;
  Tree tree;
  LBS_Component* level = tree.cc(CLASS_CONTAINER, 0, 0, 80, 80);
  LBS_Component* table = tree.cc(CLASS_TABLE_OR_FRAME, 10, 10, 60, 60);
  LBS_Block* tb = lbs_daof_new_block(arena.ctx(), table, nullptr);
  LBS_Block* cell = lbs_daof_new_block(arena.ctx(), tree.cc(CLASS_CONTAINER, 12, 12, 30, 30), tb);
  // The right edge at 90 lies beyond both the table (60) and the level (80), so moving this block
  // has to widen its new ancestors.
  LBS_Block* text = lbs_daof_new_block(arena.ctx(), tree.group(KIND_GROUP, 35, 12, 90, 20), tb);
  // lbs_daof_add_child() puts a block in front of its siblings, so the last one added comes first.
  ASSERT_EQ(lbs_daof_add_child(tb, text), LBS_OK);
  ASSERT_EQ(lbs_daof_add_child(tb, cell), LBS_OK);  // order: cell, text

  ASSERT_EQ(lbs_daof_regroup_table_block(arena.ctx(), tb, level), LBS_OK);
  const std::vector<LBS_Block*> now = children(tb);
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0], cell);
  LBS_Block* wrapper = now[1];
  EXPECT_EQ(wrapper->type, CLASS_CONTAINER);
  EXPECT_EQ(wrapper->region, level);
  // The text leaves the table's own chain and becomes the sole child of the wrapper, which takes
  // its region and first box from `level`; the cell stays a direct child.
  EXPECT_EQ(children(wrapper), std::vector<LBS_Block*>{text});
  // The text reached past the level's box: the wrapper and the table grew.
  EXPECT_EQ(wrapper->x1, 90);
  EXPECT_EQ(tb->x1, 90);
  // The table began at 10 to 60 across. The wrapper starts from the level's 0 to 80 and grows to
  // 90 for the text, and the table then widens to 0 to 90 to hold the wrapper.
  EXPECT_EQ(tb->x0, 0);

  // A table whose children are all containers is left alone.
  LBS_Block* plain = lbs_daof_new_block(arena.ctx(), table, nullptr);
  LBS_Block* only = lbs_daof_new_block(arena.ctx(), tree.cc(CLASS_CONTAINER, 12, 12, 30, 30), plain);
  ASSERT_EQ(lbs_daof_add_child(plain, only), LBS_OK);
  ASSERT_EQ(lbs_daof_regroup_table_block(arena.ctx(), plain, level), LBS_OK);
  // No wrapper is added when there is nothing to move, so the chain is the same single block as
  // before the call.
  EXPECT_EQ(children(plain), std::vector<LBS_Block*>{only});
}

}  // namespace
