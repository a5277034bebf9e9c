// Row and column checks: line pitch, row gaps and column gaps of
// hand-built paragraphs.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_rows_columns.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using lbs_test::Arena;
using lbs_test::set_box;
using lbs_test::link_member;

// Horizontal paragraphs of lines, each line one group of components given
// by their column ranges.
class Paragraphs : public testing::Test {
 protected:
  // The buffers are longer than the largest coordinate used in these tests, and the context is
  // checked first because the following lines write through it.
  void SetUp() override {
    ASSERT_NE(arena_.ctx(), nullptr);
    proj_a_.assign(1024, 0);
    proj_b_.assign(1024, 0);
    arena_->proj_a = proj_a_.data();
    arena_->proj_b = proj_b_.data();
    arena_->proj_len = 1024;
    arena_->work_image.xdpi = 75;
  }

  // The pieces must be non-empty and run from left to right, because the line's box takes its left
  // edge from the first and its right edge from the last.
  LBS_TextLine* line(uint16_t across0, uint16_t across1,
                     std::vector<std::pair<uint16_t, uint16_t>> pieces) {
    groups_.emplace_back();
    LBS_Group* group = &groups_.back();
    *group = {};
    group->kind = KIND_GROUP;
    for (const auto& [x0, x1] : pieces) {
      ccs_.emplace_back();
      LBS_Component* cc = &ccs_.back();
      *cc = {};
      cc->kind = KIND_CC;
      set_box(cc, x0, across0, x1, across1);
      adopt(group, cc);
    }
    lines_.emplace_back();
    LBS_TextLine* l = &lines_.back();
    *l = {};
    l->kind = KIND_LINE;
    l->orient = ORIENT_HORIZONTAL;
    set_box(l, pieces.front().first, across0, pieces.back().second, across1);
    l->along0 = l->x0;
    l->along1 = l->x1;
    l->across0 = across0;
    l->across1 = across1;
    // The centre rounds down, so 0 to 7 gives 3 and 10 to 17 gives 13; lines of equal height keep
    // exact distances.
    l->line_centre = static_cast<uint16_t>((across0 + across1) / 2);
    l->line_thickness = static_cast<uint16_t>(across1 - across0 + 1);
    // The largest value stands for no neighbour on that side, and the outer lines keep it after
    // measuring.
    l->pitch_above = l->pitch_below = 65535;
    adopt(l, group);
    return l;
  }

  // The box is the hull of the lines and the reading box copies it, since the text runs
  // horizontally. The sum of line thicknesses stays zero: lbs_co_check_for_rows_and_columns fills
  // it in, but tests that call the column functions directly have to set it.
  LBS_Paragraph* paragraph(std::initializer_list<LBS_TextLine*> lines) {
    paragraphs_.emplace_back();
    LBS_Paragraph* p = &paragraphs_.back();
    *p = {};
    p->kind = KIND_PARAGRAPH;
    p->region_class = CLASS_TEXT;
    p->orient = ORIENT_HORIZONTAL;
    uint16_t x0 = 65535, y0 = 65535, x1 = 0, y1 = 0;
    for (LBS_TextLine* l : lines) {
      adopt(p, l);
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

  // Line counts of the paragraphs on the ground, in list order.
  std::vector<uint32_t> paragraph_sizes() const {
    std::vector<uint32_t> sizes;
    // The cast to a group is enough to read the child count, which paragraphs inherit.
    for (const LBS_Region* at = ground_.text_rgns.head; at; at = at->next)
      sizes.push_back(static_cast<const LBS_Group*>(at)->child_count);
    return sizes;
  }

  // Linking and counting are kept together so that child_count always matches the children added
  // here.
  static void adopt(LBS_Region* parent, LBS_Region* child) {
    auto* g = static_cast<LBS_Group*>(parent);
    link_member(g, child);
    ++g->child_count;
  }

  Arena arena_;
  LBS_Ground ground_{};
  std::vector<uint16_t> proj_a_, proj_b_;
  std::deque<LBS_Component> ccs_;
  std::deque<LBS_Group> groups_;
  std::deque<LBS_TextLine> lines_;
  std::deque<LBS_Paragraph> paragraphs_;
};

TEST_F(Paragraphs, OneLineIsOnlyTestedForColumns) {
  LBS_Paragraph* p = paragraph({line(10, 17, {{0, 100}})});
  // A stale pitch is planted to show that a paragraph with one line has it reset to 0, while the
  // thickness 17 - 10 + 1 = 8 is still summed.
  p->line_pitch = 9;
  lbs_ground_add_rgn(&ground_, p);
  EXPECT_EQ(lbs_co_check_for_rows_and_columns(arena_.ctx(), &ground_), LBS_OK);
  EXPECT_EQ(p->sum_line_thickness, 8u);
  EXPECT_EQ(p->line_pitch, 0);
}

TEST_F(Paragraphs, EvenLinesMeasureTheirPitchAndNeedNoCut) {
  LBS_TextLine* a = line(0, 7, {{0, 100}});
  LBS_TextLine* b = line(10, 17, {{0, 100}});
  LBS_TextLine* c = line(20, 27, {{0, 100}});
  LBS_Paragraph* p = paragraph({a, b, c});
  lbs_ground_add_rgn(&ground_, p);
  EXPECT_EQ(lbs_co_check_for_rows_and_columns(arena_.ctx(), &ground_), LBS_OK);
  EXPECT_EQ(p->line_pitch, 10);
  EXPECT_EQ(p->sum_line_thickness, 24u);
  // The same call links each line to its neighbours above and below; at the ends the links stay
  // null and the pitch keeps its starting value.
  EXPECT_EQ(a->line_below, b);
  EXPECT_EQ(b->line_above, a);
  EXPECT_EQ(b->pitch_above, 10);
  EXPECT_EQ(c->line_above, b);
  EXPECT_EQ(c->line_below, nullptr);
  EXPECT_EQ(a->pitch_above, 65535);
}

TEST_F(Paragraphs, AWideRowGapAsksForACut) {
  // Centres 3, 13, 23, 63, 73: S = 140 over 8, pitch 17, threshold 21.
  LBS_Paragraph* p = paragraph({line(0, 7, {{0, 100}}), line(10, 17, {{0, 100}}),
                                line(20, 27, {{0, 100}}), line(60, 67, {{0, 100}}),
                                line(70, 77, {{0, 100}})});
  lbs_ground_add_rgn(&ground_, p);
  EXPECT_EQ(lbs_co_check_for_rows_and_columns(arena_.ctx(), &ground_), LBS_OK);
  // The centre distances are 10, 10, 40 and 10, a mean of 17.5 that is cut down to 17. Only the 40
  // is above the threshold, so there is a single cut.
  EXPECT_EQ(p->line_pitch, 17);
  // One row cut: sub-paragraphs of three and two lines replace p.
  EXPECT_EQ(paragraph_sizes(), (std::vector<uint32_t>{3, 2}));
  // The divided paragraph is released, so p must not be used as a live region after a cut.
  EXPECT_EQ(arena_->fl_para, p);
  const auto* first = static_cast<const LBS_Paragraph*>(ground_.text_rgns.head);
  EXPECT_EQ(first->y1, 27);
  // The new paragraphs lie one level below p, which was at 0.
  EXPECT_EQ(first->sub_level, 1);
}

// The centres are 100 apart while each line is only 21 long, so the distance is not accepted as a
// pitch.
TEST_F(Paragraphs, TwoShortLinesFarApartHaveNoPitch) {
  LBS_Paragraph* p = paragraph({line(0, 7, {{0, 20}}), line(100, 107, {{0, 20}})});
  lbs_ground_add_rgn(&ground_, p);
  EXPECT_EQ(lbs_co_check_for_rows_and_columns(arena_.ctx(), &ground_), LBS_OK);
  EXPECT_EQ(p->line_pitch, 0);
  // Threshold 0: the lines, apart across, become two paragraphs.
  EXPECT_EQ(paragraph_sizes(), (std::vector<uint32_t>{1, 1}));
}

TEST_F(Paragraphs, ColumnGapsFromTheProjection) {
  LBS_Gap gaps[32];
  // Solid lines: no zero position, no gap.
  LBS_Paragraph* solid = paragraph({line(0, 7, {{0, 100}}), line(10, 17, {{0, 100}})});
  EXPECT_EQ(lbs_co_find_column_gaps(arena_.ctx(), solid, gaps), 0u);

  // Three lines sharing a wide gap 41..99: kept, being wider than M.
  LBS_Paragraph* two_columns = paragraph({line(0, 7, {{0, 40}, {100, 160}}),
                                          line(10, 17, {{0, 40}, {100, 160}}),
                                          line(20, 27, {{0, 40}, {100, 160}})});
  two_columns->sum_line_thickness = 24;
  ASSERT_EQ(lbs_co_find_column_gaps(arena_.ctx(), two_columns, gaps), 1u);
  // Both ends are blank positions: the first column stops at 40 and the second starts at 100.
  EXPECT_EQ(gaps[0].start, 41);
  EXPECT_EQ(gaps[0].end, 99);
  lbs_ground_add_rgn(&ground_, two_columns);
  EXPECT_EQ(lbs_co_check_for_columns(arena_.ctx(), &ground_), LBS_OK);
  // The cut goes through each line, so both new paragraphs have three lines, left one first.
  EXPECT_EQ(paragraph_sizes(), (std::vector<uint32_t>{3, 3}));
  EXPECT_EQ(ground_.text_rgns.head->x1, 40);
  EXPECT_EQ(ground_.text_rgns.tail->x0, 100);

  // A gap right at the left edge, wider than half a line, is kept.
  LBS_Paragraph* edge = paragraph({line(0, 7, {{0, 1}, {8, 100}}), line(10, 17, {{0, 1}, {8, 100}}),
                                   line(20, 27, {{0, 1}, {8, 100}})});
  // The mean thickness is 24 / 3 = 8, so a gap at the edge has to be wider than 4; positions 2 to
  // 7 make 6.
  edge->sum_line_thickness = 24;
  ASSERT_EQ(lbs_co_find_column_gaps(arena_.ctx(), edge, gaps), 1u);
  EXPECT_EQ(gaps[0].start, 2);
  EXPECT_EQ(gaps[0].end, 7);
}

TEST_F(Paragraphs, FilterTestsEachGapByItsPlace) {
  // Paragraph 0..200 along, 0..99 across, three lines of mean thickness 8.
  LBS_Paragraph* p = paragraph({line(0, 7, {{0, 200}}), line(46, 53, {{0, 200}}),
                                line(92, 99, {{0, 200}})});
  p->sum_line_thickness = 24;
  // The edge cases differ only in width: 2 to 7 is 6 wide and passes half of the mean thickness, 2
  // to 5 is exactly 4 and does not. The right edge mirrors the left, 193 to 198 against a
  // paragraph ending at 200.
  struct Case {
    const char* name;
    std::vector<LBS_Gap> gaps;
    // The first two cases share coverage 1 and the same ink, so width decides: 61 positions are
    // kept and 11 are dropped.
    uint32_t coverage;
    uint16_t ink;  // projection level around the gaps
    std::vector<LBS_Gap> kept;
  } cases[] = {
      {"wider than M", {{60, 120}}, 1, 5, {{60, 120}}},
      {"thin coverage", {{100, 110}}, 1, 5, {}},
      {"left edge, wide", {{2, 7}}, 2, 5, {{2, 7}}},
      {"left edge, narrow", {{2, 5}}, 2, 5, {}},
      {"right edge, wide", {{193, 198}}, 2, 5, {{193, 198}}},
      {"middle, wide enough", {{100, 107}}, 2, 5, {{100, 107}}},
      {"middle, sparse sides", {{100, 105}}, 2, 1, {}},
      {"middle, close pair", {{100, 104}, {107, 111}}, 2, 5, {{100, 104}, {107, 111}}},
      {"middle, narrow among others",
       {{30, 34}, {100, 102}, {150, 160}},
       2,
       5,
       {{150, 160}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole buffer gets one level, so the sides of a gap look the same wherever it lies; the
    // gaps are handed in and not derived from it.
    std::fill(proj_a_.begin(), proj_a_.end(), c.ink);
    // The filter works in place, moving the kept gaps to the front in their old order, so it gets
    // a copy and only the first kept entries are read afterwards.
    std::vector<LBS_Gap> gaps = c.gaps;
    const uint32_t kept = lbs_co_filter_column_gaps(arena_.ctx(), p, gaps.data(),
                                                    static_cast<uint32_t>(gaps.size()), c.coverage, 6);
    ASSERT_EQ(kept, c.kept.size());
    for (uint32_t i = 0; i < kept; ++i) {
      EXPECT_EQ(gaps[i].start, c.kept[i].start);
      EXPECT_EQ(gaps[i].end, c.kept[i].end);
    }
  }
}

}  // namespace

namespace {

TEST_F(Paragraphs, AGapThatLeavesEveryLineOnOneSideCutsNothing) {
  // The box reaches past the components on the left: the gap there would
  // give back the same paragraph, again and again.
  LBS_Paragraph* p = paragraph({line(0, 7, {{10, 100}}), line(10, 17, {{10, 100}}),
                                line(20, 27, {{10, 100}})});
  // The box is widened by hand to 0 to 100, which leaves positions 0 to 9 blank in front of
  // components that start at 10.
  p->x0 = 0;
  p->along0 = 0;
  p->width = 101;
  p->sum_line_thickness = 24;
  LBS_Gap gaps[32];
  // The gap itself is still reported, so it is the cutting step that has to notice that one side
  // would be empty.
  ASSERT_EQ(lbs_co_find_column_gaps(arena_.ctx(), p, gaps), 1u);
  lbs_ground_add_rgn(&ground_, p);
  EXPECT_EQ(lbs_co_check_for_columns(arena_.ctx(), &ground_), LBS_OK);
  // The very same record stays on the ground, neither replaced by a copy nor released.
  EXPECT_EQ(ground_.text_rgns.head, p);
  EXPECT_EQ(ground_.text_rgns.tail, p);
  EXPECT_EQ(p->child_count, 3u);
  EXPECT_EQ(paragraph_sizes(), (std::vector<uint32_t>{3}));
}

}  // namespace
