// The analysis driver: call order, the walk over the top of the component
// tree, the level steps the options leave out, and how failures end a run.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_reducers.h"
#include "tqd/layout/lbs_blocks.h"
#include "tqd/layout/lbs_classifier.h"
#include "tqd/layout/lbs_driver.h"
#include "tqd/layout/lbs_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using lbs_test::Arena;
using lbs_test::Page;

// Feeds small drawn pages through the input call and LBS_analyse, then reads the state bits,
// component tree and lists of the context to see what the run did. Two helpers turn the step plan
// of a level into lists that can be compared. A context moves one way, from input to a single
// analysis to the block tree, so each scenario has an arena of its own. Some tests step in between
// by setting context fields or by calling the preparation and the level function directly, which
// brings about failures at a chosen point.
std::vector<uint8_t> plan(const LBS_Context* ctx) {
  // Room for the full plan of 30 steps; the returned count tells how many entries were filled.
  uint8_t steps[30];
  const uint32_t n = lbs_ps_level_plan(ctx, steps);
  return std::vector<uint8_t>(steps, steps + n);
}

// The expected plan: steps 1 to 30 in ascending order without those given. Comparing it with
// plan() checks the order of the steps as well as their presence.
std::vector<uint8_t> all_but(std::vector<uint8_t> left_out) {
  std::vector<uint8_t> steps;
  for (uint8_t s = 1; s <= 30; ++s)
    if (std::find(left_out.begin(), left_out.end(), s) == left_out.end()) steps.push_back(s);
  return steps;
}

TEST(LbsDriver, blank_page_analyses_to_the_root_block_alone) {
  Page page(64, 64);
  Arena arena;
  ASSERT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), nullptr), LBS_OK);
  ASSERT_EQ(LBS_analyse(arena.ctx()), LBS_OK);
  EXPECT_EQ(arena->api_state, STATE_INITIALISED | STATE_INPUT | STATE_ANALYSED);
  // The root is a container even when the page has no ink at all.
  EXPECT_EQ(arena->root->region_class, CLASS_CONTAINER);
  ASSERT_NE(arena->root->extra, nullptr);
  ASSERT_NE(arena->root->extra->ground, nullptr);
  // The one background component is moved onto the root's ground.
  EXPECT_EQ(arena->root->extra->ground->nontext_ccs.head, arena->root->inner_first);
  EXPECT_EQ(arena->proj_len, 64u);
  // The projection buffers are still set after the run. A later test uses a null pointer here as
  // the sign that the analysis never got as far as preparing them.
  EXPECT_NE(arena->proj_a, nullptr);
  EXPECT_NE(arena->proj_b, nullptr);
  EXPECT_EQ(arena->classify_cc, lbs_svm_classify_cc_75dpi);

  LBS_Block* root = LBS_get_first_block(arena.ctx());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->type, CLASS_CONTAINER);
  EXPECT_EQ(root->region, arena->root);
  EXPECT_EQ(root->first_child, nullptr);
  EXPECT_EQ(root->child_count, 0);
  EXPECT_EQ(LBS_get_first_block(arena.ctx()), root);  // built once
}

TEST(LbsDriver, ink_at_the_page_border_goes_to_the_non_text_classifier_not_the_level_steps) {
  Page page(64, 64);
  // The four bars, each 4 pixels thick, overlap at the corners and form one component. No
  // background touches the page edge, so the first component under the root is ink.
  page.fill(0, 0, 63, 3);
  page.fill(0, 60, 63, 63);
  page.fill(0, 0, 3, 63);
  page.fill(60, 0, 63, 63);
  page.fill(20, 20, 24, 26);  // a letter inside the frame
  Arena arena;
  ASSERT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), nullptr), LBS_OK);
  ASSERT_EQ(LBS_analyse(arena.ctx()), LBS_OK);
  LBS_Component* border = lbs_as_cc(arena->root->inner_first);
  ASSERT_NE(border, nullptr);
  // Colour 1 is ink; the background level in the next test has colour 0.
  ASSERT_EQ(border->colour, 1);
  ASSERT_NE(border->extra, nullptr);
  // Not analysed as a level: no ground, not made a container.
  EXPECT_EQ(border->extra->ground, nullptr);
  EXPECT_NE(border->region_class, CLASS_CONTAINER);
  EXPECT_EQ(arena->root->extra->ground->nontext_ccs.head, border);
}

TEST(LbsDriver, a_level_is_classified_and_closed) {
  Page page(64, 64);
  // The ink is away from the page edge, so the background is the component under the root and the
  // ink is nested inside it.
  page.fill(20, 20, 24, 26);
  Arena arena;
  ASSERT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), nullptr), LBS_OK);
  ASSERT_EQ(LBS_analyse(arena.ctx()), LBS_OK);
  LBS_Component* background = lbs_as_cc(arena->root->inner_first);
  ASSERT_NE(background, nullptr);
  ASSERT_EQ(background->colour, 0);
  EXPECT_EQ(background->region_class, CLASS_CONTAINER);
  ASSERT_NE(background->extra, nullptr);
  LBS_Ground* ground = background->extra->ground;
  ASSERT_NE(ground, nullptr);
  // The solid block is classified (the noise fixes take a lone solid block
  // for a picture) and filed on one of its level's lists.
  LBS_Region* ink = background->inner_first;
  ASSERT_NE(ink, nullptr);
  EXPECT_NE(ink->region_class, CLASS_NONE);
  // Which list receives the block depends on how it was classified and grouped, so any of the five
  // will do.
  const LBS_RegionList* lists[] = {&ground->text_ccs, &ground->nontext_ccs, &ground->text_groups,
                                   &ground->nontext_rgns, &ground->text_rgns};
  bool filed = false;
  for (const LBS_RegionList* list : lists) filed = filed || list->head != nullptr;
  EXPECT_TRUE(filed);
  EXPECT_EQ(ground->clfy, nullptr);  // the level's statistics went back to the pool
}

TEST(LbsDriver, options_and_resolution_leave_out_their_steps) {
  const struct {
    const char* name;
    int32_t option4, option5;
    uint16_t working_dpi;
    std::vector<uint8_t> left_out;
  } cases[] = {
      {"defaults", 1, 0, 75, {}},
      {"no non-text fixes", 1, 1, 75, {5, 9, 14, 15, 18, 25, 26}},
      {"no non-text grouping", 0, 0, 75, {28, 29, 30}},
      {"both", 0, 1, 75, {5, 9, 14, 15, 18, 25, 26, 28, 29, 30}},
      {"249 dpi", 1, 0, 249, {}},
      {"250 dpi", 1, 0, 250, {24}},
  };
  for (const auto& c : cases) {
    Arena arena;
    LBS_option_set(arena.ctx(), 4, c.option4);
    LBS_option_set(arena.ctx(), 5, c.option5);
    // The plan is read from the context alone, so no page is needed. Step 24 is still in at 249
    // and out from 250.
    arena->work_image.xdpi = c.working_dpi;
    EXPECT_EQ(plan(arena.ctx()), all_but(c.left_out)) << c.name;
  }
}

TEST(LbsDriver, working_resolution_picks_the_component_classifier) {
  const struct {
    uint32_t dpi;
    int32_t wanted;
    uint32_t (*classifier)(LBS_Context*, const LBS_Component*);
  } cases[] = {{300, 75, lbs_svm_classify_cc_75dpi}, {300, 300, lbs_svm_classify_cc_300dpi}};
  for (const auto& c : cases) {
    Page page(128, 128, c.dpi);
    Arena arena;
    ASSERT_EQ(LBS_input_binarised_set_dpi(arena.ctx(), &page.image(), nullptr, c.wanted, nullptr),
              LBS_OK);
    ASSERT_EQ(LBS_analyse(arena.ctx()), LBS_OK);
    EXPECT_EQ(arena->classify_cc, c.classifier) << c.wanted;
  }
}

TEST(LbsDriver, call_order_is_enforced) {
  EXPECT_EQ(LBS_analyse(nullptr), LBS_ERR_ARGUMENT);
  {
    Arena arena;  // no input yet
    EXPECT_EQ(LBS_analyse(arena.ctx()), LBS_ERR_ORDER);
    // A refused analysis still sets the analysed bit, so that bit alone does not mean there is a
    // result.
    EXPECT_EQ(arena->api_state, STATE_INITIALISED | STATE_ANALYSED);
    EXPECT_EQ(LBS_get_first_block(arena.ctx()), nullptr);
    EXPECT_EQ(arena->block_root, nullptr);
  }
  {
    Page page(64, 64);
    Arena arena;
    ASSERT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), nullptr), LBS_OK);
    EXPECT_EQ(LBS_get_first_block(arena.ctx()), nullptr);  // not analysed yet
    // Asking too early builds nothing, and the analysis can still run afterwards.
    EXPECT_EQ(arena->block_root, nullptr);
    ASSERT_EQ(LBS_analyse(arena.ctx()), LBS_OK);
    EXPECT_EQ(LBS_analyse(arena.ctx()), LBS_ERR_ORDER);
    // The second, refused call leaves the state as the first one set it.
    EXPECT_EQ(arena->api_state, STATE_INITIALISED | STATE_INPUT | STATE_ANALYSED);
  }
  EXPECT_EQ(LBS_get_first_block(nullptr), nullptr);
}

// An input call that failed after the order check leaves the state at
// "input given"; the analysis refuses such a context as out of order instead of
// running on a missing or partial component tree.
TEST(LbsDriver, a_failed_input_is_never_analysed) {
  Page page(64, 64);
  page.fill(20, 20, 24, 26);
  {
    // A copy, so that the page's own image stays usable for the next block.
    LBS_InputImage bad = page.image();
    bad.format = 1;
    Arena arena;
    ASSERT_EQ(LBS_input_binarised(arena.ctx(), &bad, nullptr), LBS_ERR_IMAGE_FORMAT);
    EXPECT_EQ(LBS_analyse(arena.ctx()), LBS_ERR_ORDER);
    // The input bit is set although the input failed. The state bits look the same as after a good
    // run, so the refusal must rest on something else.
    EXPECT_EQ(arena->api_state, STATE_INITIALISED | STATE_INPUT | STATE_ANALYSED);
    EXPECT_EQ(arena->proj_a, nullptr);
    EXPECT_EQ(LBS_get_first_block(arena.ctx()), nullptr);
  }
  {
    // A second detection that fails (the rectangle is too narrow) leaves the
    // earlier tree unanalysed.
    Arena arena;
    const LBS_InputRegion region{0, 0, 63, 63};
    ASSERT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), &region), LBS_OK);
    // Puts the state at "input given", so the order bits by themselves would let the analysis run.
    arena->api_state = STATE_INITIALISED | STATE_INPUT;
    // Columns 0 to 10, which is 11 pixels.
    const LBS_InputRegion narrow{0, 0, 10, 63};
    ASSERT_EQ(lbs_do_connected_components(arena.ctx(), &narrow), LBS_ERR_REGION);
    EXPECT_EQ(LBS_analyse(arena.ctx()), LBS_ERR_ORDER);
  }
  {
    // Caller-supplied reducers without the detection call.
    Arena arena;
    ASSERT_EQ(lbs_external_input(arena.ctx(), 64, 48, 100, lbs_reduce_row<1, false>,
                                 lbs_reduce_row<1, true>),
              LBS_OK);
    // The input call itself succeeded here; without detected components the analysis is still out
    // of order.
    EXPECT_EQ(LBS_analyse(arena.ctx()), LBS_ERR_ORDER);
  }
}

TEST(LbsDriver, allocation_failure_noted_during_the_walk_ends_the_run) {
  Page page(64, 64);
  page.fill(20, 20, 24, 26);
  Arena arena;
  ASSERT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), nullptr), LBS_OK);
  // Set by hand after a good input. The run has memory enough, so the error comes from the flag,
  // which must still be set when the result is decided.
  arena->failure_flags = FAIL_EXHAUSTED;
  EXPECT_EQ(LBS_analyse(arena.ctx()), LBS_ERR_NO_MEMORY);
}

TEST(LbsDriver, nesting_too_deep_leaves_the_level_unanalysed) {
  Page page(64, 64);
  page.fill(20, 20, 24, 26);
  Arena arena;
  ASSERT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), nullptr), LBS_OK);
  // LBS_analyse is passed over here, so the preparation has to be called before a level is
  // processed.
  ASSERT_EQ(lbs_api_prepare_for_analysis(arena.ctx()), LBS_OK);
  LBS_Component* level = lbs_as_cc(arena->root->inner_first);
  // The level function is called directly, so the test gives the component its extra data; the
  // ground is attached to it.
  level->extra = lbs_ps_new_cc_extra(arena.ctx());
  ASSERT_NE(level->extra, nullptr);
  // Stands for a level reached at this nesting depth. The call returns LBS_OK all the same: the
  // ground exists and the component is a container, but nothing was filed as text.
  arena->classify_depth = 20;
  EXPECT_EQ(lbs_ps_process_level(arena.ctx(), level), LBS_OK);
  ASSERT_NE(level->extra->ground, nullptr);
  EXPECT_EQ(level->extra->ground->text_ccs.head, nullptr);
  EXPECT_EQ(level->region_class, CLASS_CONTAINER);
}

TEST(LbsDriver, preparation_without_room_for_the_projections_fails) {
  Page page(64, 64);
  Arena arena;
  ASSERT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), nullptr), LBS_OK);
  arena->arena_left = 64;  // less than one projection buffer
  // Emptied as well, so that a block kept on this list cannot meet the request in place of the 64
  // bytes left.
  arena->size_lists[0] = nullptr;
  EXPECT_EQ(lbs_api_prepare_for_analysis(arena.ctx()), LBS_ERR_NO_MEMORY);
}

}  // namespace
