// Input binding: page checks, the reduction table, working resolution and
// rectangle, the call order, and components found through each reduction.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_reducers.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_runs.h"

#include <gtest/gtest.h>

namespace {

using lbs_test::Arena;
using lbs_test::kMiB;
using lbs_test::Page;

// These tests bind a page to a context and read back what the input step left there: the chosen
// reduction factor, the working image geometry, the rectangles, the tuning sizes and the component
// tree. Pages are built in memory and bound through the three page forms or through
// caller-supplied row reducers. Input may be bound once per context, even when a page check
// refuses it, so the cases use a fresh arena for nearly every attempt. The page forms tested here
// also run detection, whereas the reducer form only binds and needs a separate detection call.
// Expected values follow from integer division by the factor.
TEST(LbsInput, reduction_factor_follows_the_resolution) {
  const struct {
    uint32_t dpi, factor, working_dpi;
  } cases[] = {{70, 1, 70},   {144, 1, 144}, {145, 2, 72},  {200, 2, 100}, {294, 2, 147},
               {295, 4, 73},  {300, 4, 75},  {589, 4, 147}, {590, 8, 73},  {600, 8, 75},
               {1250, 8, 156}};
  for (const auto& c : cases) {
    Page page(400, 400, c.dpi);
    Arena arena;
    ASSERT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), nullptr), LBS_OK) << c.dpi;
    EXPECT_EQ(LBS_get_reduction_factor(arena.ctx()), c.factor) << c.dpi;
    EXPECT_EQ(arena->work_image.xdpi, c.working_dpi) << c.dpi;
    EXPECT_EQ(arena->work_image.ydpi, c.working_dpi) << c.dpi;
    EXPECT_EQ(arena->work_image.width, 400 / c.factor) << c.dpi;
    // The stride is the reduced row rounded up to whole bytes: at factor 8 the 400 columns become
    // 50, and (50 + 7) / 8 gives 7 bytes.
    EXPECT_EQ(arena->work_image.stride, (400 / c.factor + 7) / 8) << c.dpi;
    EXPECT_EQ(arena->work_image.format, LBS_FORMAT_1BIT);
    // The working image carries geometry only. It has no pixel buffer, even at factor 1, so code
    // must not read pixels through it.
    EXPECT_EQ(arena->work_image.bits, nullptr);
    EXPECT_EQ(arena->speck_size, 2u) << c.dpi;  // never above the cap of 3
    EXPECT_EQ(arena->input, &page.image());
    EXPECT_EQ(arena->api_state, STATE_INITIALISED | STATE_INPUT);
  }
}

// Each refused row departs from an acceptable page in one respect, so the code it answers can come
// from one check only. The limits are inclusive: 32 pixels a side passes where 31 fails.
TEST(LbsInput, page_checks_answer_their_codes) {
  struct Case {
    const char* name;
    uint32_t width, height, xdpi, ydpi, format;
    int32_t stride_change;
    int32_t code;
  } cases[] = {
      {"smallest page", 32, 32, 75, 75, 33, 0, LBS_OK},
      {"width 31", 31, 64, 75, 75, 33, 0, LBS_ERR_IMAGE_SIZE},
      {"height 31", 64, 31, 75, 75, 33, 0, LBS_ERR_IMAGE_SIZE},
      {"width 32768", 32768, 40, 75, 75, 33, 0, LBS_ERR_IMAGE_SIZE},
      {"69 dpi", 64, 64, 69, 69, 33, 0, LBS_ERR_RESOLUTION},
      {"1251 dpi", 64, 64, 1251, 1251, 33, 0, LBS_ERR_RESOLUTION},
      {"300 x 301 dpi", 64, 64, 300, 301, 33, 0, LBS_ERR_RESOLUTION},
      {"8-bit format", 64, 64, 75, 75, 8, 0, LBS_ERR_IMAGE_FORMAT},
      {"stride not a multiple of 4", 64, 64, 75, 75, 33, 2, LBS_ERR_STRIDE},
      {"stride shorter than a row", 64, 64, 75, 75, 33, -4, LBS_ERR_STRIDE},
  };
  for (const Case& c : cases) {
    Page page(c.width, c.height, c.xdpi);
    // The page is built from one resolution, so the vertical one is overwritten to get the unequal
    // 300 x 301 pair.
    page.image().ydpi = c.ydpi;
    page.image().format = c.format;
    // The sum is signed so that a row of the table can shrink the stride as well as grow it. A row
    // of 64 pixels needs 8 bytes, and taking off 4 keeps the multiple of 4, leaving only the
    // length to fail.
    page.image().stride = static_cast<uint32_t>(static_cast<int32_t>(page.image().stride) + c.stride_change);
    Arena arena;
    EXPECT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), nullptr), c.code) << c.name;
  }
}

// Together with the refused 32768 above, this pins the upper limit at 32767, the largest value a
// signed 16-bit coordinate can hold.
TEST(LbsInput, widest_page_is_accepted) {
  Page page(32767, 32, 75);
  Arena arena(4 * kMiB);
  EXPECT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), nullptr), LBS_OK);
  EXPECT_EQ(arena->work_image.width, 32767u);
}

TEST(LbsInput, null_page_gives_minus_two_in_every_form) {
  Page page(64, 64);
  page.image().bits = nullptr;
  // The non-zero start value shows that the call clears the output on failure instead of leaving
  // it alone.
  int32_t working = 5;
  {
    Arena arena;
    EXPECT_EQ(LBS_input_binarised(arena.ctx(), nullptr, nullptr), LBS_ERR_NO_IMAGE);
  }
  {
    Arena arena;
    EXPECT_EQ(LBS_input_binarised_set_dpi(arena.ctx(), nullptr, nullptr, 75, &working),
              LBS_ERR_NO_IMAGE);
    EXPECT_EQ(working, 0);
  }
  {
    Arena arena;
    EXPECT_EQ(LBS_input_binarised_no_reduction(arena.ctx(), nullptr, nullptr), LBS_ERR_NO_IMAGE);
  }
  {
    Arena arena;
    // An image whose pixel pointer is null gets the same answer as a null image.
    EXPECT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), nullptr), LBS_ERR_NO_IMAGE);
  }
  // The pixel pointer is still null here, so the argument code also shows that the context is
  // checked before the page.
  EXPECT_EQ(LBS_input_binarised(nullptr, &page.image(), nullptr), LBS_ERR_ARGUMENT);
}

TEST(LbsInput, input_is_taken_once_even_after_a_failed_check) {
  Page good(64, 64);
  Page bad(64, 64, 69);
  Arena arena;
  EXPECT_EQ(LBS_input_binarised(arena.ctx(), &bad.image(), nullptr), LBS_ERR_RESOLUTION);
  // The refused page has already used up the input stage. A caller who wants to try another page
  // must initialise the context again.
  EXPECT_EQ(arena->api_state, STATE_INITIALISED | STATE_INPUT);
  EXPECT_EQ(LBS_input_binarised(arena.ctx(), &good.image(), nullptr), LBS_ERR_ORDER);
  EXPECT_EQ(LBS_input_binarised_no_reduction(arena.ctx(), &good.image(), nullptr), LBS_ERR_ORDER);

  Arena fresh;
  ASSERT_EQ(LBS_input_binarised(fresh.ctx(), &good.image(), nullptr), LBS_OK);
  EXPECT_EQ(LBS_input_binarised(fresh.ctx(), &good.image(), nullptr), LBS_ERR_ORDER);
  // The reducer form shares the same gate: its arguments are valid, so the order code can only
  // come from the earlier input.
  EXPECT_EQ(lbs_external_input(fresh.ctx(), 64, 64, 75, lbs_reduce_row<1, false>,
                               lbs_reduce_row<1, true>),
            LBS_ERR_ORDER);
}

TEST(LbsInput, detection_needs_the_input_stage) {
  Arena arena;
  EXPECT_EQ(lbs_do_connected_components(arena.ctx(), nullptr), LBS_ERR_ORDER);
  // Unlike a refused page, a detection call made too early leaves the state untouched, so input
  // can still follow.
  EXPECT_EQ(arena->api_state, STATE_INITIALISED);
  EXPECT_EQ(lbs_do_connected_components(nullptr, nullptr), LBS_ERR_ARGUMENT);
}

// The factor is the largest one that keeps the working resolution at or above the wanted one: for
// 300 dpi and 100 wanted, 2 gives 150 while 4 would give only 75. A wish above the page resolution
// is met with factor 1 up to one and a half times it, so 450 passes and 451 is refused. A refusal
// leaves factor 0 and the default sizes. At a working 300 dpi the sizes change to 3 and 5, and the
// squared distance is the distance squared plus one: 5 * 5 + 1 = 26.
TEST(LbsInput, working_resolution_on_request) {
  struct Case {
    uint32_t dpi;
    int32_t wanted;
    int32_t code;
    uint32_t factor;
    int32_t working;
    uint32_t min_char, join, join_sq;
  } cases[] = {
      {300, 100, LBS_OK, 2, 150, 4, 4, 17},
      {300, 300, LBS_OK, 1, 300, 3, 5, 26},
      {300, 450, LBS_OK, 1, 300, 3, 5, 26},
      {300, 451, LBS_ERR_RESOLUTION, 0, 0, 4, 4, 17},
      {300, 69, LBS_ERR_RESOLUTION, 0, 0, 4, 4, 17},
      {300, 75, LBS_OK, 4, 75, 4, 4, 17},
      {600, 70, LBS_OK, 8, 75, 4, 4, 17},
  };
  for (const Case& c : cases) {
    Page page(320, 320, c.dpi);
    Arena arena;
    // Starting from -1 proves that the output is written in every case, with 0 for the refused
    // ones.
    int32_t working = -1;
    EXPECT_EQ(LBS_input_binarised_set_dpi(arena.ctx(), &page.image(), nullptr, c.wanted, &working),
              c.code)
        << c.dpi << "->" << c.wanted;
    EXPECT_EQ(working, c.working) << c.dpi << "->" << c.wanted;
    EXPECT_EQ(LBS_get_reduction_factor(arena.ctx()), c.factor) << c.dpi << "->" << c.wanted;
    EXPECT_EQ(arena->min_char_size, c.min_char) << c.dpi << "->" << c.wanted;
    EXPECT_EQ(arena->line_join_dist, c.join) << c.dpi << "->" << c.wanted;
    EXPECT_EQ(arena->line_join_dist_sq, c.join_sq) << c.dpi << "->" << c.wanted;
  }
}

// At 600 dpi the ordinary form would reduce by 8. Here the factor stays 1, and the minimum
// character size drops to 3 as it does for a working 300 dpi.
TEST(LbsInput, no_reduction_keeps_the_page_resolution) {
  Page page(320, 320, 600);
  Arena arena;
  ASSERT_EQ(LBS_input_binarised_no_reduction(arena.ctx(), &page.image(), nullptr), LBS_OK);
  EXPECT_EQ(LBS_get_reduction_factor(arena.ctx()), 1u);
  EXPECT_EQ(arena->work_image.xdpi, 600u);
  EXPECT_EQ(arena->speck_size, 2u);
  EXPECT_EQ(arena->min_char_size, 3u);
}

// Cells are 16 working pixels wide and a partial cell counts as a whole one: 400 columns give 25
// cells, 401 give 26. The 600 dpi page shrinks to 100 / 8 = 12 columns, which still need one cell.
TEST(LbsInput, cell_grids_cover_the_working_page) {
  const struct {
    uint32_t width, height, dpi;
    uint32_t working_width, stride, cells_across;
  } cases[] = {{100, 100, 600, 12, 2, 1}, {400, 64, 75, 400, 50, 25}, {401, 64, 75, 401, 51, 26}};
  for (const auto& c : cases) {
    Page page(c.width, c.height, c.dpi);
    Arena arena;
    ASSERT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), nullptr), LBS_OK) << c.width;
    EXPECT_EQ(arena->work_image.width, c.working_width) << c.width;
    EXPECT_EQ(arena->work_image.stride, c.stride) << c.width;
    EXPECT_EQ(arena->cells_across, c.cells_across) << c.width;
    EXPECT_NE(arena->cell_grid_a, nullptr);
    EXPECT_NE(arena->cell_grid_b, nullptr);
  }
}

// Corners are inclusive page pixels, so x from 0 to 30 is 31 wide and too small. Conversion
// divides each corner by the factor and then limits it to the last working pixel: 302 / 4 is 75,
// but the 75 columns end at 74.
TEST(LbsInput, analysis_rectangle_checks_and_conversion) {
  struct Case {
    const char* name;
    LBS_InputRegion region;
    int32_t code;
    int32_t rx0, ry0, rx1, ry1;
  } cases[] = {
      {"31 wide", {0, 0, 30, 100}, LBS_ERR_REGION, 0, 0, 0, 0},
      {"31 high", {0, 0, 100, 30}, LBS_ERR_REGION, 0, 0, 0, 0},
      {"32 wide", {0, 0, 31, 100}, LBS_OK, 0, 0, 7, 25},
      {"negative", {-1, 0, 100, 100}, LBS_ERR_REGION, 0, 0, 0, 0},
      {"beyond the right edge", {0, 0, 303, 100}, LBS_ERR_REGION, 0, 0, 0, 0},
      {"reversed", {100, 0, 60, 100}, LBS_ERR_REGION, 0, 0, 0, 0},
      {"last partial block", {200, 40, 302, 301}, LBS_OK, 50, 10, 74, 74},
  };
  for (const Case& c : cases) {
    Page page(303, 302, 300);  // factor 4: 75 x 75 working pixels
    Arena arena;
    EXPECT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), &c.region), c.code) << c.name;
    if (c.code != LBS_OK) continue;
    // The rectangle is kept twice, in page pixels as given and in working pixels. The root
    // component takes the working one.
    EXPECT_EQ(arena->roi_x1, c.region.x1) << c.name;
    EXPECT_EQ(arena->rroi_x0, c.rx0) << c.name;
    EXPECT_EQ(arena->rroi_y0, c.ry0) << c.name;
    EXPECT_EQ(arena->rroi_x1, c.rx1) << c.name;
    EXPECT_EQ(arena->rroi_y1, c.ry1) << c.name;
    ASSERT_NE(arena->root, nullptr);
    EXPECT_EQ(arena->root->x0, c.rx0) << c.name;
    EXPECT_EQ(arena->root->x1, c.rx1) << c.name;
    EXPECT_EQ(arena->root->y1, c.ry1) << c.name;
  }
}

TEST(LbsInput, size_parameters_are_checked_before_detection) {
  const struct {
    uint32_t min_char, max_char;
    int32_t code;
  } cases[] = {{40, 52, LBS_ERR_IMAGE_SIZE}, {0, 52, LBS_ERR_ARGUMENT}, {4, 3, LBS_ERR_ARGUMENT},
               {4, 0, LBS_ERR_ARGUMENT},     {32, 52, LBS_OK}};
  for (const auto& c : cases) {
    Page page(32, 32);
    Arena arena;
    // The sizes are written straight into the context between initialisation and input, and the
    // input call judges them. A minimum of 40 does not fit a 32 pixel page, while 32 just does.
    // Zero, or a maximum below the minimum, is an argument error.
    arena->min_char_size = c.min_char;
    arena->max_char_size = c.max_char;
    EXPECT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), nullptr), c.code)
        << c.min_char << "/" << c.max_char;
  }
}

// The same drawing at 75, 150, 300 and 600 dpi, each working pixel drawn as an
// f x f block, gives the same tree at the working resolution.
TEST(LbsInput, ring_and_dot_give_one_tree_at_every_reduction) {
  const std::vector<std::string> drawing = {
      "........................................",
      "..##########............................",
      "..#........#............................",
      "..#..###...#..............#.............",
      "..#..###...#............................",
      "..#........#............................",
      "..##########............................",
  };
  for (uint32_t f : {1u, 2u, 4u, 8u}) {
    // The extra pixels do not fill a block, so they add no working column or row: at f = 4 the
    // page is 163 x 146, which reduces to 40 x 36.
    Page page(40 * f + f - 1, 36 * f + f / 2, 75 * f);  // partial blocks at the far edges
    for (uint32_t y = 0; y < drawing.size(); ++y)
      for (uint32_t x = 0; x < 40; ++x)
        if (drawing[y][x] == '#') page.fill(x * f, (y + 10) * f, x * f + f - 1, (y + 10) * f + f - 1);
    // Inside each block one pixel is enough for ink.
    if (f > 1) page.set(27 * f + f - 1, 13 * f + f - 1, false);
    Arena arena;
    ASSERT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), nullptr), LBS_OK) << f;
    EXPECT_EQ(LBS_get_reduction_factor(arena.ctx()), f);
    LBS_Component* root = arena->root;
    EXPECT_EQ(root->x1, 39) << f;
    EXPECT_EQ(root->y1, 35) << f;
    ASSERT_EQ(root->inner_count, 1u) << f;
    LBS_Component* page_bg = lbs_as_cc(root->inner_first);
    EXPECT_EQ(page_bg->row_runs, nullptr) << f;  // background runs are not stored
    // The total area covers everything enclosed by the background, ink included, so it equals the
    // whole working page.
    EXPECT_EQ(page_bg->area_total, 40u * 36u) << f;
    ASSERT_EQ(page_bg->inner_count, 1u) << f;
    LBS_Component* ring = lbs_as_cc(page_bg->inner_first);
    EXPECT_EQ(ring->x0, 2) << f;
    EXPECT_EQ(ring->y0, 11) << f;
    EXPECT_EQ(ring->x1, 11) << f;
    EXPECT_EQ(ring->y1, 16) << f;
    // Two full rows of 10 plus two side pixels in each of the 4 rows between them make 28.
    EXPECT_EQ(ring->pixel_count, 28u) << f;
    ASSERT_NE(ring->row_runs, nullptr) << f;
    ASSERT_EQ(ring->inner_count, 1u) << f;
    LBS_Component* hole = lbs_as_cc(ring->inner_first);
    // The ring encloses 8 x 4 = 32 pixels, and the solid 3 x 2 block inside takes 6 of them away.
    EXPECT_EQ(hole->pixel_count, 32u - 6u) << f;
    ASSERT_EQ(hole->inner_count, 1u) << f;
    EXPECT_EQ(lbs_as_cc(hole->inner_first)->pixel_count, 6u) << f;
    // The lone dot is a speck: counted, no record, marked in its cell.
    EXPECT_EQ(page_bg->speck_count, 1u) << f;
    EXPECT_EQ(page_bg->speck_first, nullptr) << f;
    // Cells are indexed row by row, 16 pixels to a side, so the dot falls in cell row 0, column 1.
    EXPECT_EQ(arena->cell_grid_a[(13 / 16) * arena->cells_across + 27 / 16], 1) << f;
    EXPECT_EQ(arena->option_flags & OPT_DETECTING, 0) << f;
    EXPECT_EQ(arena->option_flags & (OPT_NO_BG_RUNS | OPT_NO_SPECKS), OPT_NO_BG_RUNS | OPT_NO_SPECKS);
  }
}

TEST(LbsInput, exhausted_arena_during_detection_answers_minus_six) {
  Page page(2000, 1500, 75);
  // This draws 500 rows of 500 squares, each 2 x 2 and separated by white, with every other row
  // shifted by one pixel. The quarter of a million shapes are there to use up the arena.
  for (uint32_t y = 0; y < 1500; y += 3)
    for (uint32_t x = (y / 3) % 2; x < 2000; x += 4) page.fill(x, y, x + 1, y + 1);
  Arena arena;
  EXPECT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), nullptr), LBS_ERR_NO_MEMORY);
  // Running out of memory still leaves a root in place. The failure flag records the stage, and
  // the detecting flag is cleared on this path too.
  EXPECT_NE(arena->root, nullptr);
  EXPECT_TRUE(arena->failure_flags & FAIL_EXHAUSTED_IN_DETECTION);
  EXPECT_EQ(arena->option_flags & OPT_DETECTING, 0);
}

// Rows of a caller's own: a vertical bar in the middle of every row.
int32_t bar_rows(LBS_Context*, const LBS_ScanRequest* request, uint32_t, LBS_Run* runs,
                 int16_t* last) {
  LBS_RunWriter out(runs);
  // The request is read by start and width, and the loop includes its end: start 0 and width 64
  // give a last column of 63.
  const uint32_t end = request->x0 + request->width - 1;
  for (uint32_t x = request->x0; x <= end; ++x) out.add(x, x, x >= 30 && x <= 33 ? 1 : 0);
  return out.finish(last);
}

TEST(LbsInput, caller_supplied_reducers_bind_factor_one) {
  Arena arena;
  EXPECT_EQ(lbs_external_input(arena.ctx(), 64, 48, 100, nullptr, bar_rows), LBS_ERR_ARGUMENT);
  EXPECT_EQ(lbs_external_input(arena.ctx(), 64, 48, 100, bar_rows, nullptr), LBS_ERR_ARGUMENT);
  // A missing reducer is refused before the input stage is taken, so the same context can be used
  // for the valid call that follows.
  EXPECT_EQ(arena->api_state, STATE_INITIALISED);
  ASSERT_EQ(lbs_external_input(arena.ctx(), 64, 48, 100, bar_rows, bar_rows), LBS_OK);
  EXPECT_EQ(LBS_get_reduction_factor(arena.ctx()), 1u);
  EXPECT_EQ(arena->work_image.xdpi, 100u);
  EXPECT_EQ(arena->input, nullptr);
  ASSERT_EQ(lbs_do_connected_components(arena.ctx(), nullptr), LBS_OK);
  // Bar touching top and bottom, between two background halves.
  ASSERT_EQ(arena->root->inner_count, 3u);
  // Siblings run from left to right here, so the bar is the second child, after the left
  // background half.
  LBS_Component* bar = lbs_as_cc(lbs_as_cc(arena->root->inner_first)->link);
  EXPECT_EQ(bar->colour, 1);
  EXPECT_EQ(bar->pixel_count, 4u * 48u);

  Arena refused;
  EXPECT_EQ(lbs_external_input(refused.ctx(), 31, 48, 100, bar_rows, bar_rows), LBS_ERR_IMAGE_SIZE);
  // A refused size does take the stage, in contrast to a null reducer, so the now valid call comes
  // too late.
  EXPECT_EQ(lbs_external_input(refused.ctx(), 64, 48, 100, bar_rows, bar_rows), LBS_ERR_ORDER);
}

}  // namespace
