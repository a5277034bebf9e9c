// Text size statistics, classification of a level's components onto its
// ground and the grading of a finished level.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_reducers.h"
#include "tqd/layout/lbs_components.h"
#include "tqd/layout/lbs_level_class.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_text_stats.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using lbs_test::Arena;
using lbs_test::Page;
using lbs_test::set_box;
using lbs_test::set_extent;

// A level component with its extra record and ground, and inner components
// made by hand.
class Level {
 public:
  // The level starts at (0, 0) with inclusive corners, so a width of 200 gives x1 = 199. The
  // records are wired together by the addresses of this object's own members; a copied Level would
  // still point into the first one.
  explicit Level(uint16_t w = 200, uint16_t h = 100) {
    level_ = {};
    level_.kind = KIND_CC;
    level_.x1 = static_cast<uint16_t>(w - 1);
    level_.y1 = static_cast<uint16_t>(h - 1);
    level_.width = w;
    level_.height = h;
    extra_ = {};
    ground_ = {};
    extra_.ground = &ground_;
    level_.extra = &extra_;
  }
  LBS_Component* add(uint16_t x0, uint16_t y0, uint16_t w, uint16_t h, uint8_t cls = 0,
                     uint32_t cc_flags = 0) {
    // A deque keeps its elements in place when it grows at the end, so pointers handed out earlier
    // and the links between components stay valid.
    inner_.emplace_back();
    LBS_Component* cc = &inner_.back();
    *cc = {};
    cc->kind = KIND_CC;
    set_extent(cc, x0, y0, w, h);
    cc->region_class = cls;
    cc->cc_flags = cc_flags;
    // Inner components are chained by link and inner_prev. The ground lists use next and prev, so
    // one component can be on both kinds of list at once, as the grading tests need.
    cc->inner_prev = level_.inner_last;
    if (level_.inner_last)
      level_.inner_last->link = cc;
    else
      level_.inner_first = cc;
    level_.inner_last = cc;
    ++level_.inner_count;
    return cc;
  }
  LBS_Component* level() { return &level_; }
  LBS_Ground& ground() { return ground_; }
  LBS_CcExtra& extra() { return extra_; }

 private:
  LBS_Component level_;
  LBS_CcExtra extra_;
  LBS_Ground ground_;
  std::deque<LBS_Component> inner_;
};

using lbs_test::items;

class TextStats : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(arena_.ctx(), nullptr);
    // The smoothing radius depends on the resolution, and the expected smoothed values below are
    // worked out for this one.
    arena_->work_image.xdpi = 75;
  }
  LBS_ClfyInfo* run(Level& level) {
    // A non-fatal check, because the ASSERT macros cannot be used in a function that returns a
    // value; after a failure the caller may get null.
    EXPECT_EQ(lbs_tx_determine_text_thresholds(arena_.ctx(), level.level()), LBS_OK);
    return level.ground().clfy;
  }
  Arena arena_;
};

TEST_F(TextStats, WidthsAndHeightsGiveMeanModeAndVariance) {
  Level level;
  level.add(0, 0, 5, 3);
  level.add(10, 0, 5, 60);
  level.add(20, 0, 9, 12);
  LBS_ClfyInfo* info = run(level);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->width_count, 3u);
  // Averages are cut, not rounded: (5 + 5 + 9) / 3 = 6.33 gives 6. The mode is 5 because that
  // width occurs twice.
  EXPECT_EQ(info->width_mean, 6);
  EXPECT_EQ(info->width_var, 3u);  // (131 - 361 / 3) / 3
  EXPECT_EQ(info->width_mode, 5);
  EXPECT_EQ(info->width_sum, 19u);
  // 25 + 25 + 81. The sum of squares and the plain sum are what the variance is computed from.
  EXPECT_EQ(info->width_sq_sum, 131u);
  // Heights: 3 is too small, 60 too big (L = 57), 12 alone.
  EXPECT_EQ(info->height_too_small, 1u);
  EXPECT_EQ(info->height_too_big, 1u);
  EXPECT_EQ(info->height_count, 1u);
  EXPECT_EQ(info->height_mean, 12);
  EXPECT_EQ(info->height_mode, 12);
  EXPECT_EQ(info->height_var, 0u);
  // The heights are not spread here: bin 12 holds three times its count of 1 and its neighbour
  // stays 0, unlike the widths further down.
  EXPECT_EQ(info->height_smooth[12], 3);
  EXPECT_EQ(info->height_smooth[11], 0);
  // The same pass also sets each inner component's pointer back to the level.
  for (LBS_Region* at = level.level()->inner_first; at; at = at->link)
    EXPECT_EQ(lbs_as_cc(at)->enclosing, level.level());
  // Smoothed widths, radius 2 at 75 dpi: three times the five-bin mean.
  EXPECT_EQ(info->width_smooth[5], 2 * 3 / 5);
  // The window 5 to 9 takes in all three widths, so 9 / 5 = 1. Around bin 5 there are two, 6 / 5 =
  // 1, and around bin 9 a single one, 3 / 5 = 0.
  EXPECT_EQ(info->width_smooth[7], 3 * 3 / 5);
  EXPECT_EQ(info->width_smooth[9], 1 * 3 / 5);
}

TEST_F(TextStats, NothingInTheHistogramFallsBackOnTheOutOfRangeSide) {
  // With no width inside the range, the side holding more components supplies the mean and its
  // square the variance. Two widths over the limit give 57 and 3249; two below against one above
  // give 4 and 16.
  struct Case {
    std::vector<std::pair<uint16_t, uint16_t>> sizes;
    uint16_t width_mean;
    uint32_t width_var;
  } cases[] = {
      {{{60, 10}, {70, 10}}, 57, 57 * 57},
      {{{2, 10}, {3, 10}, {80, 10}}, 4, 16},
      {{{2, 10}, {80, 10}}, 57, 57 * 57},  // a tie goes to the large side
  };
  for (const Case& c : cases) {
    Level level;
    uint16_t x = 0;
    for (const auto& [w, h] : c.sizes) {
      level.add(x, 0, w, h);
      // Leaves one blank column between neighbours.
      x = static_cast<uint16_t>(x + w + 1);
    }
    LBS_ClfyInfo* info = run(level);
    EXPECT_EQ(info->width_mean, c.width_mean);
    EXPECT_EQ(info->width_mode, c.width_mean);
    EXPECT_EQ(info->width_var, c.width_var);
  }
}

TEST_F(TextStats, NarrowLevelsSmoothWithinTheirFewBins) {
  // A level 3 wide has 5 bins; widths 4 twice and 3 once, MC lowered to 3.
  arena_->min_char_size = 3;
  Level level(3, 40);
  // The three components share the width 3, so bin 3 holds the entire count. With the usual
  // minimum of 4 they would be too small and the histogram would stay empty.
  level.add(0, 0, 3, 4);
  level.add(0, 5, 3, 4);
  level.add(0, 10, 3, 4);
  LBS_ClfyInfo* info = run(level);
  EXPECT_EQ(info->width_bins, 5);
  EXPECT_EQ(info->width_count, 3u);
  // Windows 0..2, 0..3, 0..4, 1..4, 2..4 hold 0, 3, 3, 3, 3.
  const uint16_t expected[5] = {0, 9 / 5, 9 / 5, 9 / 5, 9 / 5};
  // The divisor stays 5 where the window is cut off at the ends of the array: bin 1 sees only bins
  // 0 to 3, yet gets 3 x 3 / 5 = 1.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(info->width_smooth[i], expected[i]) << i;
}

TEST_F(TextStats, ALevelWithoutComponentsReadsNothingOfAnEarlierOne) {
  Level full;
  full.add(0, 0, 8, 8);
  full.add(10, 0, 8, 8);
  LBS_ClfyInfo* first = run(full);
  EXPECT_EQ(first->width_mean, 8);
  // Counts the records created, not those in use, so it must still be 1 after the second level has
  // taken over the released record.
  EXPECT_EQ(arena_->clfy_records, 1u);
  uint16_t* arrays = first->width_hist;
  // Takes the record off the ground and keeps it for reuse with the old figures possibly still in
  // it. The next level has no components to overwrite them, so the zeros expected below show that
  // they are cleared.
  lbs_tx_release_clfy_info(arena_.ctx(), &full.ground());
  EXPECT_EQ(full.ground().clfy, nullptr);

  Level empty;
  LBS_ClfyInfo* second = run(empty);
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->width_hist, arrays);  // the arrays stay with the record
  EXPECT_EQ(arena_->clfy_records, 1u);
  EXPECT_EQ(second->width_mean, 0);
  EXPECT_EQ(second->width_mode, 0);
  EXPECT_EQ(second->width_sum, 0u);
  EXPECT_EQ(second->width_count, 0u);
}

TEST_F(TextStats, VarianceOfAFullPageKeepsItsPrecision) {
  // 3000 components 40 wide and 3000 of 41: the square of the sum needs
  // more than 32 bits.
  Level level(60000, 40);
  // The components overlap, 40 wide at a step of 10, which does no harm because only sizes are
  // counted. The last starts at 59990 and still fits 16 bits.
  for (uint16_t i = 0; i < 6000; ++i) level.add(static_cast<uint16_t>(i * 10), 0, i < 3000 ? 40 : 41, 8);
  LBS_ClfyInfo* info = run(level);
  // The true mean is 40.5. A variance taken from the cut mean would come out as 1640 - 1600 = 40
  // instead of 0, so the test also guards against that shortcut.
  EXPECT_EQ(info->width_mean, 40);
  EXPECT_EQ(info->width_var, 0u);  // (9843000 - 243000^2 / 6000) / 6000 = 0.25
}

TEST_F(TextStats, RunsOutOfMemoryCleanly) {
  Arena small;
  ASSERT_NE(small.ctx(), nullptr);
  small->max_char_size = 300000;  // histograms larger than the arena
  Level level;
  EXPECT_EQ(lbs_tx_determine_text_thresholds(small.ctx(), level.level()), LBS_ERR_NO_MEMORY);
  // After a failure the ground holds no record, so nobody can read half-filled statistics from it.
  EXPECT_EQ(level.ground().clfy, nullptr);
}

// Answers a fixed class and counts the calls.
struct FakeClassifier {
  // Static because the context's hook is a plain function pointer with no room for state. One
  // answer serves every component that is asked about in a run.
  static uint32_t answer;
  static int calls;
  static uint32_t classify(LBS_Context*, const LBS_Component*) {
    ++calls;
    return answer;
  }
};
uint32_t FakeClassifier::answer = 0;
int FakeClassifier::calls = 0;

class Classify : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(arena_.ctx(), nullptr);
    arena_->classify_cc = FakeClassifier::classify;
    // Statics outlive a test, so both are reset to keep one test's answer and count out of the
    // next.
    FakeClassifier::answer = 0;
    FakeClassifier::calls = 0;
  }
  Arena arena_;
};

TEST_F(Classify, SizesDecideSmallComponentsAndTheClassifierTheRest) {
  Level level;
  LBS_Component* speck = level.add(0, 0, 3, 3);
  LBS_Component* letter = level.add(10, 0, 10, 10);
  LBS_Component* ignored = level.add(30, 0, 20, 20, CLASS_IGNORED);
  LBS_Component* wide = level.add(60, 0, 13, 5);
  // The letter is given an extra record to show what happens to it: as text it needs none, so
  // classification detaches it and puts it at the head of the context's free list.
  LBS_CcExtra extra{};
  letter->extra = &extra;
  EXPECT_EQ(lbs_cl_classify(arena_.ctx(), level.level()), LBS_OK);
  EXPECT_EQ(speck->region_class, CLASS_TOO_SMALL);
  EXPECT_EQ(letter->region_class, CLASS_TEXT);
  EXPECT_EQ(wide->region_class, CLASS_TEXT);
  EXPECT_EQ(FakeClassifier::calls, 1);  // only the 13 x 5 one is asked
  EXPECT_EQ(letter->extra, nullptr);
  EXPECT_EQ(arena_->fl_cc_extra, &extra);
  // The text list keeps the order of the inner list and includes the speck, which differs from the
  // letters only by its class. The component that came in as ignored goes to the non-text list.
  EXPECT_EQ(items(level.ground().text_ccs), (std::vector<LBS_Region*>{speck, letter, wide}));
  EXPECT_EQ(level.ground().text_cc_count, 3u);
  EXPECT_EQ(items(level.ground().nontext_ccs), (std::vector<LBS_Region*>{ignored}));
  EXPECT_EQ(speck->ground, &level.ground());
  EXPECT_EQ(wide->enclosing, level.level());
  // Back at 0, so the level count taken on entry was undone on the way out.
  EXPECT_EQ(arena_->classify_depth, 0);
}

TEST_F(Classify, NonTextComponentsAreClassifiedAndFiledAsNonText) {
  // The first two cases have the same box of 1200 pixels and differ in ink: 1200 fill it and give
  // a picture, 60 are a twentieth and give a structured drawing. In the third, the cell mark
  // outweighs both the size, which would otherwise make a speck, and the classifier's answer of 0.
  struct Case {
    const char* name;
    uint16_t w, h;
    uint32_t cc_flags;
    uint32_t area_total;
    uint32_t answer;
    uint8_t class_after;
    uint16_t level_class;
  } cases[] = {
      {"solid picture", 40, 30, 0, 1200, 1, CLASS_PICTURE, 1},
      {"outline drawing", 40, 30, 0, 60, 2, CLASS_STRUCTURED, 2},
      {"small in a cell", 3, 3, CC_CELL_MARK, 9, 0, CLASS_PICTURE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClassifier::answer = c.answer;
    arena_->reduction_factor = 1;
    Level level;
    LBS_Component* first = level.add(0, 0, 8, 8);
    LBS_Component* cc = level.add(10, 10, c.w, c.h, 0, c.cc_flags);
    cc->area_total = cc->pixel_count = c.area_total;
    EXPECT_EQ(lbs_cl_classify(arena_.ctx(), level.level()), LBS_OK);
    EXPECT_EQ(cc->region_class, c.class_after);
    // Fatal, because the next line reads through the pointer. The component came without an extra
    // record, so classification must have attached one.
    ASSERT_NE(cc->extra, nullptr);
    EXPECT_EQ(cc->extra->level_class, c.level_class);
    EXPECT_EQ(items(level.ground().text_ccs), (std::vector<LBS_Region*>{first}));
    EXPECT_EQ(items(level.ground().nontext_ccs), (std::vector<LBS_Region*>{cc}));
    EXPECT_EQ(arena_->classify_depth, 0);
  }
}

TEST_F(Classify, SplitPiecesOutsideCellsAreIgnored) {
  FakeClassifier::answer = 1;
  Level level;
  // Same size and ink as the solid picture above and the same classifier answer, so the split mark
  // without a cell mark is what turns the result into ignored. The extra record it arrives with
  // has to be given up as well.
  LBS_Component* cc = level.add(10, 10, 40, 30, 0, CC_SPLIT_PIECE);
  cc->area_total = 1200;
  LBS_CcExtra extra{};
  cc->extra = &extra;
  EXPECT_EQ(lbs_cl_classify(arena_.ctx(), level.level()), LBS_OK);
  EXPECT_EQ(cc->region_class, CLASS_IGNORED);
  EXPECT_EQ(cc->extra, nullptr);
  EXPECT_EQ(items(level.ground().nontext_ccs), (std::vector<LBS_Region*>{cc}));
}

TEST_F(Classify, LargeTextThatIsNoLineWithTextStaysText) {
  FakeClassifier::answer = 0;
  Level level;
  LBS_Component* first = level.add(0, 0, 8, 8);
  // At 60 it lies above the 57 that the size statistics accept, but that limit alone does not take
  // it off the text list.
  LBS_Component* large = level.add(10, 10, 60, 60);
  EXPECT_EQ(lbs_cl_classify(arena_.ctx(), level.level()), LBS_OK);
  EXPECT_EQ(large->region_class, CLASS_TEXT);
  EXPECT_EQ(large->extra, nullptr);
  EXPECT_EQ(items(level.ground().text_ccs), (std::vector<LBS_Region*>{first, large}));
}

TEST_F(Classify, EmptyLevelsAndTheDepthLimit) {
  Level empty;
  EXPECT_EQ(lbs_cl_classify(arena_.ctx(), empty.level()), LBS_OK);
  EXPECT_TRUE(items(empty.ground().text_ccs).empty());
  // The limit is tested even for a level with nothing in it: entering at depth 19 still works, at
  // 20 it is refused. The refused call leaves the counter as it found it, so the calls around it
  // can count back correctly.
  arena_->classify_depth = 19;
  EXPECT_EQ(lbs_cl_classify(arena_.ctx(), empty.level()), LBS_OK);
  arena_->classify_depth = 20;
  EXPECT_EQ(lbs_cl_classify(arena_.ctx(), empty.level()), LBS_ERR_TOO_DEEP);
  EXPECT_EQ(arena_->classify_depth, 20);
}

TEST_F(Classify, ComponentsOfADetectedPage) {
  // Three letter-sized blobs and two dots on a page read at factor 1.
  Page page(80, 30);
  page.fill(5, 5, 12, 14);
  page.fill(20, 5, 26, 14);
  page.fill(34, 5, 41, 14);
  page.fill(50, 12, 51, 13);
  page.fill(60, 12, 61, 13);
  LBS_Context* ctx = arena_.ctx();
  ctx->input = &page.image();
  // The 2 x 2 dots are meant to survive detection as components of their own, which the inner
  // count of 5 confirms.
  ctx->speck_size = 0;
  // Covers the entire page: last column 79 and last row 29, both inclusive, then the size 80 x 30.
  LBS_ScanRequest request{nullptr, 0, 0, 0, 0, 79, 29, 80, 30, nullptr, nullptr};
  LBS_Component* root = nullptr;
  ASSERT_EQ(lbs_cc_detect(ctx, &request, lbs_reduce_row<1, false>, &root), LBS_OK);
  // The blobs lie inside the background, the root's first inner component, so that is the level to
  // classify. It gets its extra record and ground by hand, as classification files its results
  // there.
  LBS_Component* background = lbs_as_cc(root->inner_first);
  LBS_CcExtra extra{};
  LBS_Ground ground{};
  extra.ground = &ground;
  background->extra = &extra;
  ASSERT_EQ(background->inner_count, 5u);
  EXPECT_EQ(lbs_cl_classify(ctx, background), LBS_OK);
  EXPECT_EQ(ground.text_cc_count, 5u);
  uint32_t letters = 0, dots = 0;
  for (LBS_Region* at : items(ground.text_ccs)) {
    if (at->region_class == CLASS_TEXT) ++letters;
    if (at->region_class == CLASS_TOO_SMALL) ++dots;
  }
  EXPECT_EQ(letters, 3u);
  EXPECT_EQ(dots, 2u);
  ASSERT_EQ(lbs_tx_determine_text_thresholds(ctx, background), LBS_OK);
  // The dots are 2 wide and fall below the smallest character size, so only the three letters
  // count: 23 / 3 is cut to 7.
  EXPECT_EQ(ground.clfy->width_count, 3u);
  EXPECT_EQ(ground.clfy->width_mean, 7);  // 8, 7, 8
  EXPECT_EQ(ground.clfy->width_mode, 8);
  EXPECT_EQ(ground.clfy->height_mode, 10);
}

// Regions on a ground for grading, made by hand.
class Grading : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(arena_.ctx(), nullptr); }
  LBS_TextLine* line(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
    lines_.emplace_back();
    LBS_TextLine* l = &lines_.back();
    *l = {};
    l->kind = KIND_LINE;
    l->region_class = CLASS_TEXT;
    l->orient = ORIENT_HORIZONTAL;
    set_box(l, x0, y0, x1, y1);
    // For a horizontal line along is x and across is y. These fields repeat the box, so a test
    // that changes one has to consider the other.
    l->along0 = x0;
    l->across0 = y0;
    l->along1 = x1;
    l->across1 = y1;
    return l;
  }
  LBS_Paragraph* paragraph(std::initializer_list<LBS_TextLine*> lines) {
    paragraphs_.emplace_back();
    LBS_Paragraph* p = &paragraphs_.back();
    *p = {};
    p->kind = KIND_PARAGRAPH;
    p->region_class = CLASS_TEXT;
    p->orient = ORIENT_HORIZONTAL;
    // Starts inverted, so the first line sets all four edges. With no lines the box would stay
    // inverted; the tests pass at least two.
    uint16_t x0 = 65535, y0 = 65535, x1 = 0, y1 = 0;
    for (LBS_TextLine* l : lines) {
      l->parent = p;
      // Linked through prev, next and parent with the count kept in step, in the order the lines
      // are given.
      l->prev = p->last_child;
      if (p->last_child)
        p->last_child->next = l;
      else
        p->first_child = l;
      p->last_child = l;
      ++p->child_count;
      x0 = std::min(x0, l->x0);
      y0 = std::min(y0, l->y0);
      x1 = std::max(x1, l->x1);
      y1 = std::max(y1, l->y1);
    }
    set_box(p, x0, y0, x1, y1);
    p->along0 = x0;
    p->across0 = y0;
    p->along1 = x1;
    p->across1 = y1;
    return p;
  }
  Arena arena_;
  std::deque<LBS_TextLine> lines_;
  std::deque<LBS_Paragraph> paragraphs_;
};

TEST_F(Grading, StackedLinesAreStrongTextSideBySideLinesAreNot) {
  {
    Level level;
    LBS_Paragraph* p = paragraph({line(10, 10, 200, 19), line(10, 24, 200, 33),
                                  line(10, 38, 200, 47), line(10, 52, 200, 61),
                                  line(10, 66, 200, 75)});
    lbs_ground_add_rgn(&level.ground(), p);
    // Assessing only answers a grade; classify_level stores it in the level's extra record, which
    // is why both are checked.
    EXPECT_EQ(lbs_tx_assess_text(arena_.ctx(), level.level()), 6u);
    lbs_cl_classify_level(arena_.ctx(), level.level());
    EXPECT_EQ(level.extra().level_class, 6);
  }
  {
    // Each paragraph holds two lines at the same height: one band each.
    Level level;
    for (uint16_t x : {10, 300}) {
      // The first paragraph has lines at 10 to 130 and 140 to 260, the second the same shifted by
      // 290. With a shared top and bottom, the two lines cannot be taken as stacked.
      LBS_Paragraph* p = paragraph({line(x, 10, static_cast<uint16_t>(x + 120), 19),
                                    line(static_cast<uint16_t>(x + 130), 10,
                                         static_cast<uint16_t>(x + 250), 19)});
      p->y1 = 60;  // tall enough to pass the size test
      // Kept in step with the new bottom: 60 - 10 + 1. The lines themselves stay 10 high.
      p->height = 51;
      lbs_ground_add_rgn(&level.ground(), p);
    }
    // Not strong: both count as horizontal regions, and all of them read one way.
    EXPECT_EQ(lbs_tx_assess_text(arena_.ctx(), level.level()), 6u);
    // With one paragraph each way the regions no longer agree on a direction, and the grade drops
    // from 6 to 4.
    level.ground().text_rgns.tail->orient = ORIENT_VERTICAL;
    EXPECT_EQ(lbs_tx_assess_text(arena_.ctx(), level.level()), 4u);
  }
}

TEST_F(Grading, WhatTheLevelHoldsDecidesItsGrade) {
  // A picture's own grade matters: graded 4 beside a rule it lifts the level to 7, graded 2 it
  // leaves it at 2. A grade already set is a floor, so a level at 7 stays there although pictures
  // alone would give 1.
  struct Case {
    const char* name;
    std::vector<std::pair<uint8_t, uint16_t>> nontext;  // class, level_class (0: no extra)
    bool with_text;
    uint16_t before, expected;
  } cases[] = {
      {"a table wins over text", {{CLASS_TABLE_OR_FRAME, 9}, {CLASS_PICTURE, 0}}, true, 0, 9},
      {"frame", {{CLASS_TABLE_OR_FRAME, 8}}, false, 0, 8},
      {"picture with content", {{CLASS_PICTURE, 4}, {CLASS_HRULE, 0}}, false, 0, 7},
      {"box graded 5", {{CLASS_TABLE_OR_FRAME, 5}, {CLASS_HRULE, 0}}, false, 0, 5},
      {"rules and an empty picture", {{CLASS_VRULE, 0}, {CLASS_PICTURE, 2}}, false, 0, 2},
      {"pictures only", {{CLASS_PICTURE, 0}, {CLASS_STRUCTURED, 1}}, false, 0, 1},
      {"nothing", {}, false, 0, 0},
      {"never lowered", {{CLASS_PICTURE, 0}}, false, 7, 7},
      {"text", {{CLASS_PICTURE, 0}}, true, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Level level;
    level.extra().level_class = c.before;
    // A deque again, since the components keep pointers to these records while more are added.
    std::deque<LBS_CcExtra> extras;
    uint16_t x = 0;
    for (const auto& [cls, grade] : c.nontext) {
      LBS_Component* cc = level.add(x, 0, 20, 20, cls);
      x = static_cast<uint16_t>(x + 30);
      if (grade) {
        extras.emplace_back();
        extras.back() = {};
        extras.back().level_class = grade;
        cc->extra = &extras.back();
      }
      // The component is now on the level's inner list and on its ground.
      lbs_ground_add_rgn(&level.ground(), cc);
    }
    if (c.with_text)
      lbs_ground_add_rgn(&level.ground(),
                         paragraph({line(10, 100, 200, 109), line(10, 114, 200, 123),
                                    line(10, 128, 200, 137)}));
    lbs_cl_classify_level(arena_.ctx(), level.level());
    EXPECT_EQ(level.extra().level_class, c.expected);
  }
}

TEST_F(Grading, FewTextRegionsAgainstSpecksAndComponents) {
  struct Case {
    const char* name;
    uint32_t inner, specks, obstructions, groups;
    uint32_t expected;
  } cases[] = {
      {"no text, few components", 2, 0, 0, 1, 3},
      {"no text, no groups", 2, 0, 0, 0, 0},
      {"no text, mostly specks", 2, 10, 0, 1, 0},
      {"no text, obstructions taken off", 4, 6, 1, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Level level;
    // The counters are set directly and no component is added, so the result rests on these
    // numbers and the groups alone. Two components with ten specks give 0, while four with six
    // specks and one obstruction still give 3.
    level.level()->inner_count = c.inner;
    level.level()->speck_count = c.specks;
    level.ground().obstruction_count = c.obstructions;
    std::deque<LBS_Group> groups(c.groups);
    for (LBS_Group& g : groups) {
      g = {};
      // Text groups are filed apart from finished text regions, so a level holding only these
      // still counts as having no text.
      g.kind = KIND_GROUP;
      g.region_class = CLASS_TEXT;
      g.orient = ORIENT_HORIZONTAL;
      set_box(&g, 0, 0, 9, 9);  // square: not a long group
      lbs_ground_add_rgn(&level.ground(), &g);
    }
    EXPECT_EQ(lbs_tx_assess_text(arena_.ctx(), level.level()), c.expected);
  }
}

}  // namespace
