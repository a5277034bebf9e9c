// Inverted regions: which rows of a black component form bands, the row
// sources of the flipped re-detection, the obstruction test, and that the
// context is left as it was.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_driver.h"
#include "tqd/layout/lbs_inverted.h"
#include "tqd/layout/lbs_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lbs_test::Arena;
using lbs_test::Page;
using lbs_test::Shape;

struct RunSpan {
  uint16_t x0, x1;
  uint8_t colour;
  bool operator==(const RunSpan& o) const { return x0 == o.x0 && x1 == o.x1 && colour == o.colour; }
};

std::vector<RunSpan> spans(const LBS_Run* runs, int16_t last) {
  std::vector<RunSpan> out;
  for (int i = 0; i <= last; ++i) out.push_back({runs[i].x0, runs[i].x1, runs[i].colour});
  return out;
}

std::string fill(size_t width, char c = '#') { return std::string(width, c); }

// The context state the band processing must leave as it found it.
struct Marks {
  explicit Marks(const LBS_Context* c)
      : region_flags(c->default_region_flags),
        options(c->option_flags),
        grid_a(c->cell_grid_a),
        grid_b(c->cell_grid_b) {}
  bool operator==(const Marks& o) const {
    return region_flags == o.region_flags && options == o.options && grid_a == o.grid_a &&
           grid_b == o.grid_b;
  }
  uint16_t region_flags, options;
  uint8_t *grid_a, *grid_b;
};

TEST(LbsInverted, flipped_rows_exchange_runs_and_gaps) {
  const LBS_StoredRun two[] = {{2, 4}, {8, 9}};
  const LBS_StoredRun wide[] = {{0, 12}};
  const struct {
    const char* name;
    LBS_RowRuns row;
    std::vector<RunSpan> expected;
  } cases[] = {
      {"two runs", {const_cast<LBS_StoredRun*>(two), 1},
       {{1, 1, 1}, {2, 4, 0}, {5, 7, 1}, {8, 9, 0}, {10, 10, 1}}},
      {"no runs", {nullptr, -1}, {{1, 10, 1}}},
      {"run past both ends", {const_cast<LBS_StoredRun*>(wide), 0}, {{1, 10, 0}}},
  };
  Arena arena;
  for (const auto& c : cases) {
    LBS_RowRuns rows[1] = {c.row};
    LBS_ScanRequest request{};
    request.source = rows;
    request.source_y0 = 7;
    request.x0 = 1;
    request.x1 = 10;
    request.width = 10;
    LBS_Run runs[16];
    int16_t last = -1;
    ASSERT_EQ(lbs_inv_pr_from_cc_flip_polarity(arena.ctx(), &request, 7, runs, &last), LBS_OK);
    EXPECT_EQ(spans(runs, last), c.expected) << c.name;
  }
}

TEST(LbsInverted, reduced_rows_read_the_page_inverted_inside_the_black_spans) {
  // 150 dpi: factor 2. Working row 5 is input rows 10 and 11.
  Page page(64, 64, 150);
  page.fill(4, 10, 19, 11);   // black at working 2..9
  page.set(10, 10, false);    // one white input pixel: working 5
  page.fill(24, 10, 27, 11);  // working 12..13
  page.fill(28, 10, 35, 11);  // working 14..17
  Arena arena;
  ASSERT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), nullptr), LBS_OK);
  ASSERT_EQ(LBS_get_reduction_factor(arena.ctx()), 2u);
  ASSERT_EQ(arena->speck_size, 2u);

  const LBS_StoredRun apart[] = {{2, 9}, {14, 17}};
  const LBS_StoredRun bridged[] = {{2, 9}, {12, 13}};
  const LBS_StoredRun edge[] = {{0, 3}};
  const struct {
    const char* name;
    const LBS_StoredRun* runs;
    int16_t last;
    std::vector<RunSpan> expected;
  } cases[] = {
      {"gap wider than k + 1 between spans", apart, 1,
       {{0, 1, 1}, {2, 4, 0}, {5, 5, 1}, {6, 9, 0}, {10, 13, 1}, {14, 17, 0}, {18, 20, 1}}},
      // 12 <= 9 + 2 + 2: one span; its white columns 10..11 come from the page.
      {"narrow gap bridged", bridged, 1,
       {{0, 1, 1}, {2, 4, 0}, {5, 5, 1}, {6, 9, 0}, {10, 11, 1}, {12, 13, 0}, {14, 20, 1}}},
      {"no runs", nullptr, -1, {{0, 20, 1}}},
      // The span starts at x0 and is read from the page; the rest is white.
      {"run at the start", edge, 0, {{0, 1, 1}, {2, 3, 0}, {4, 20, 1}}},
  };
  for (const auto& c : cases) {
    LBS_RowRuns rows[1] = {{const_cast<LBS_StoredRun*>(c.runs), c.last}};
    LBS_ScanRequest request{};
    request.source = rows;
    request.source_y0 = 5;
    request.x0 = 0;
    request.x1 = 20;
    request.width = 21;
    LBS_Run runs[32];
    int16_t last = -1;
    ASSERT_EQ(lbs_inv_pr_from_inv_cc(arena.ctx(), &request, 5, runs, &last), LBS_OK);
    EXPECT_EQ(spans(runs, last), c.expected) << c.name;
  }
}

// A detected page ready for the level pipeline.
class InvertedPage : public ::testing::Test {
 protected:
  void analyse(Page& page) {
    ASSERT_EQ(LBS_input_binarised(arena_.ctx(), &page.image(), nullptr), LBS_OK);
    ASSERT_EQ(lbs_api_prepare_for_analysis(arena_.ctx()), LBS_OK);
  }
  // The first black component under the root or its background.
  LBS_Component* ink() {
    for (LBS_Region* at = arena_->root->inner_first; at; at = at->link) {
      if (lbs_as_cc(at)->colour == 1) return lbs_as_cc(at);
      for (LBS_Region* in = lbs_as_cc(at)->inner_first; in; in = in->link)
        if (lbs_as_cc(in)->colour == 1) return lbs_as_cc(in);
    }
    return nullptr;
  }
  Arena arena_;
};

TEST_F(InvertedPage, only_rows_of_more_than_min_char_size_plus_one_form_a_band) {
  // m = 4: bands need 6 rows or more.
  const struct {
    uint32_t rows;
    bool processed;
  } cases[] = {{5, false}, {6, true}, {40, true}};
  for (const auto& c : cases) {
    Arena arena;
    Page page(128, 64);
    page.fill(0, 10, 127, 10 + c.rows - 1);
    ASSERT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), nullptr), LBS_OK);
    ASSERT_EQ(lbs_api_prepare_for_analysis(arena.ctx()), LBS_OK);
    LBS_Component* band = nullptr;
    for (LBS_Region* at = arena->root->inner_first; at; at = at->link)
      if (lbs_as_cc(at)->colour == 1) band = lbs_as_cc(at);
    ASSERT_NE(band, nullptr);
    const Marks before(arena.ctx());
    const uint8_t* front = arena->arena_front;
    LBS_RegionList out{band, band};  // cleared first
    EXPECT_EQ(lbs_inv_do_inverted_regions(arena.ctx(), band, &out), LBS_OK) << c.rows;
    EXPECT_EQ(out.head, nullptr) << c.rows;  // a solid band holds nothing
    EXPECT_EQ(arena->arena_front != front || arena->reclaim_first, c.processed) << c.rows;
    EXPECT_TRUE(Marks(arena.ctx()) == before) << c.rows;
  }
}

TEST_F(InvertedPage, a_frame_with_thin_walls_and_rules_forms_no_band) {
  Page page(128, 64);
  page.fill(10, 10, 89, 12);  // top rule, 3 rows
  page.fill(10, 47, 89, 49);  // bottom rule
  page.fill(10, 10, 12, 49);  // side walls, 3 columns, 74 apart
  page.fill(87, 10, 89, 49);
  analyse(page);
  LBS_Component* frame = ink();
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->row_runs, nullptr);
  const uint8_t* front = arena_->arena_front;
  LBS_RegionList out{};
  EXPECT_EQ(lbs_inv_do_inverted_regions(arena_.ctx(), frame, &out), LBS_OK);
  EXPECT_EQ(out.head, nullptr);
  EXPECT_EQ(arena_->arena_front, front);
  EXPECT_EQ(arena_->reclaim_first, nullptr);
}

TEST_F(InvertedPage, white_shapes_on_a_band_are_processed_and_the_context_restored) {
  const struct {
    const char* name;
    void (*draw)(Page&);
  } cases[] = {
      {"slivers along the edges",
       [](Page& p) {
         p.set(20, 11, false);  // the band's first row is 11 (one in from 10)
         p.set(40, 48, false);
       }},
      {"one white letter",
       [](Page& p) {
         p.fill(30, 20, 34, 27, false);
       }},
      {"a white shape among many specks",
       [](Page& p) {
         p.fill(30, 20, 34, 27, false);
         for (uint32_t i = 0; i < 10; ++i) p.set(50 + 6 * i, 30, false);
       }},
  };
  for (const auto& c : cases) {
    Arena arena;
    Page page(128, 64);
    page.fill(0, 10, 127, 49);  // 40 rows across the page
    c.draw(page);
    ASSERT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), nullptr), LBS_OK) << c.name;
    ASSERT_EQ(lbs_api_prepare_for_analysis(arena.ctx()), LBS_OK) << c.name;
    LBS_Component* band = nullptr;
    for (LBS_Region* at = arena->root->inner_first; at; at = at->link)
      if (lbs_as_cc(at)->colour == 1) band = lbs_as_cc(at);
    ASSERT_NE(band, nullptr) << c.name;
    const Marks before(arena.ctx());
    LBS_RegionList out{};
    EXPECT_EQ(lbs_inv_do_inverted_regions(arena.ctx(), band, &out), LBS_OK) << c.name;
    // Nothing here grades as a level of text: no inverted region is kept.
    EXPECT_EQ(out.head, nullptr) << c.name;
    EXPECT_NE(arena->reclaim_first, nullptr) << c.name;
    EXPECT_TRUE(Marks(arena.ctx()) == before) << c.name;
  }
}

// The band: a solid black block with its stored runs; the shapes carry the
// edge bits the re-detection gives them.
TEST(LbsInvertedObstruction, shapes_the_band_does_not_close_are_obstructions) {
  std::vector<std::string> rows(20, fill(40));
  rows[4] = fill(10) + fill(4, '.') + fill(26);  // a gap above a shape at x 20..23
  rows[12] = fill(3, '.') + fill(37);            // row 12 starts late
  Shape band(rows, 10, 0);                        // x 10..49, y 0..19

  struct Case {
    const char* name;
    std::vector<std::string> shape;
    uint16_t x, y;
    uint32_t edges;
    bool obstruction;
  };
  const Case cases[] = {
      {"inside, touching nothing", {"###", "###"}, 30, 8, 0, false},
      {"top closed above", {"###", "###", "###"}, 30, 1, CC_TOP_ROW, false},
      {"top with a gap above", {"###", "###", "###"}, 21, 5, CC_TOP_ROW, true},
      {"top contact too long", {fill(10), fill(10)}, 30, 1, CC_TOP_ROW, true},
      {"left closed beside", {"##", "##", "##"}, 11, 6, CC_LEFT_EDGE, false},
      {"left open beside", {"##", "##", "##"}, 11, 11, CC_LEFT_EDGE, true},
      {"left contact too long", {"##", "##", "##", "##", "##"}, 11, 5, CC_LEFT_EDGE, true},
      {"bottom closed below", {"###", "###"}, 30, 17, CC_BOTTOM_ROW, false},
  };
  for (const Case& c : cases) {
    Shape shape(c.shape, c.x, c.y);
    shape.cc()->cc_flags = c.edges;
    EXPECT_EQ(lbs_inv_is_obstruction(band.cc(), shape.cc()), c.obstruction) << c.name;
  }
}

}  // namespace
