// Regions surrounded by paragraph pieces: the size test, the geometric
// tests and the cases in which nothing is merged.
#include <gtest/gtest.h>

#include "tests/tqd/layout/lbs_region_records.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_surrounded.h"

#include <vector>

using lbs_test::Level;

TEST(LbsSurrounded, similar_sizes) {
  Level lv;  // p = 4: 3p/2 = 6
  struct Case {
    uint32_t a, b;
    bool similar;
  } cases[] = {
      {10, 14, true},   // within p and both above 3p/2
      {7, 11, true},    // within p
      {6, 10, false},   // within p but 6 is not above 3p/2; 6 > 7.5 fails
      {20, 26, true},   // ratio: 20 > 19, 26 > 15
      {20, 27, false},  // 20 > 20 fails
      {3, 3, false},    // below p
      {40, 31, true},   // 40 > 23, 31 > 30
      {40, 30, false},  // 30 > 30 fails
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lbs_merge_similar_size(lv.ctx(), c.a, c.b), c.similar) << c.a << " " << c.b;
    EXPECT_EQ(lbs_merge_similar_size(lv.ctx(), c.b, c.a), c.similar) << c.b << " " << c.a;
  }
}

namespace {

// A horizontal line broken by a word: left piece 10..99, right piece
// 100 + gap .. on rows 50..61.
struct BrokenLine {
  Level lv;
  LBS_Group* left;
  LBS_Group* right;
  LBS_Component* word;
  explicit BrokenLine(uint16_t gap_left, uint16_t gap_right = 2) {
    word = lv.cc(100, 50, 129, 61, CLASS_TEXT);
    left = paragraph(10, static_cast<uint16_t>(99 - gap_left));
    right = paragraph(static_cast<uint16_t>(130 + gap_right), 220);
  }
  LBS_Group* paragraph(uint16_t x0, uint16_t x1, uint16_t y0 = 50, uint16_t lines = 1) {
    std::vector<LBS_Group*> made;
    for (uint16_t i = 0; i < lines; ++i) {
      const uint16_t top = static_cast<uint16_t>(y0 + 16 * i);
      LBS_Component* c = lv.cc(x0, top, x1, static_cast<uint16_t>(top + 11), CLASS_TEXT);
      c->orient = ORIENT_HORIZONTAL;
      LBS_Group* g = lv.group(KIND_GROUP, CLASS_TEXT, {c}, ORIENT_HORIZONTAL);
      LBS_Group* line = lv.group(KIND_LINE, CLASS_TEXT, {g}, ORIENT_HORIZONTAL);
      auto* l = static_cast<LBS_TextLine*>(line);
      l->line_thickness = 12;
      l->line_centre = static_cast<uint16_t>(top + 5);
      made.push_back(line);
    }
    LBS_Group* p = made.size() == 1
                       ? lv.group(KIND_PARAGRAPH, CLASS_TEXT, {made[0]}, ORIENT_HORIZONTAL)
                       : lv.group(KIND_PARAGRAPH, CLASS_TEXT, {made[0], made[1]}, ORIENT_HORIZONTAL);
    static_cast<LBS_Paragraph*>(p)->sum_line_thickness = 12u * lines;
    return p;
  }
  // The three paragraphs on the level's ground and the word on text_ccs;
  // `third` lies below the line.
  void put(LBS_Group* third) {
    Level::append(lv.ground.text_rgns, left);
    Level::append(lv.ground.text_rgns, right);
    Level::append(lv.ground.text_rgns, third);
    Level::append(lv.ground.text_ccs, word);
    word->orient = ORIENT_HORIZONTAL;
  }
  // The paragraph a region ended up in.
  static LBS_Region* top(LBS_Region* r) {
    while (r->parent) r = r->parent;
    return r;
  }
};

}  // namespace

TEST(LbsSurrounded, geometry_refuses_gaps_of_p_and_crossed_orientations) {
  BrokenLine wide(4);  // a gap of p on the left
  EXPECT_FALSE(lbs_merge_between_along(wide.lv.ctx(), wide.word, wide.left, wide.right));
  BrokenLine behind(2);
  EXPECT_FALSE(lbs_merge_between_along(behind.lv.ctx(), behind.word, behind.right, behind.left))
      << "the pieces in the wrong order";
  EXPECT_FALSE(lbs_merge_between_across(behind.lv.ctx(), behind.word, behind.left, behind.right))
      << "beside each other, not stacked";
  behind.right->orient = ORIENT_VERTICAL;
  EXPECT_FALSE(lbs_merge_between_along(behind.lv.ctx(), behind.word, behind.left, behind.right));
  EXPECT_FALSE(lbs_merge_between_along(behind.lv.ctx(), behind.word, behind.word, behind.right))
      << "not a paragraph";
}

TEST(LbsSurrounded, levels_without_enough_paragraphs_or_candidates_stay) {
  BrokenLine f(2);
  LBS_Ground& g = f.lv.ground;
  Level::append(g.text_rgns, f.left);
  Level::append(g.text_rgns, f.right);
  Level::append(g.text_ccs, f.word);
  const uint64_t left = f.lv.ctx()->arena_left;
  EXPECT_EQ(lbs_merge_surrounded_rgns(f.lv.ctx(), &g, nullptr), LBS_OK) << "two paragraphs";
  EXPECT_EQ(Level::items(g.text_rgns), (std::vector<LBS_Region*>{f.left, f.right}));
  EXPECT_EQ(f.word->parent, nullptr);

  // Three paragraphs but nothing else to merge.
  LBS_Group* third = f.paragraph(10, 99);
  lbs_rgn_list_unlink(&g.text_ccs, f.word);
  Level::append(g.text_rgns, third);
  Level::append(g.nontext_ccs, f.lv.cc(300, 300, 310, 310, CLASS_HRULE));
  EXPECT_EQ(lbs_merge_surrounded_rgns(f.lv.ctx(), &g, nullptr), LBS_OK);
  EXPECT_EQ(Level::items(g.text_rgns), (std::vector<LBS_Region*>{f.left, f.right, third}));
  EXPECT_EQ(f.lv.ctx()->arena_left, left) << "no array was taken";
}

TEST(LbsSurrounded, chain_is_dissolved_and_members_with_a_parent_left_alone) {
  Level lv;
  LBS_Component* root = lv.cc(0, 0, 9, 9, CLASS_TEXT);
  LBS_Component* owned = lv.cc(20, 0, 29, 9, CLASS_TEXT);
  LBS_Group* holder = lv.group(KIND_GROUP, CLASS_TEXT, {owned});
  (void)holder;
  root->scratch = owned;
  // Every member with a parent is only unlinked.
  EXPECT_EQ(lbs_merge_chain_into_para(lv.ctx(), &lv.ground, root, root), LBS_OK);
  EXPECT_EQ(root->scratch, nullptr);
  EXPECT_EQ(owned->scratch, nullptr);
}

// The main pass: a word between the two halves of a line broken by it, with
// gaps below p, joins them into one paragraph (the pair merge); with gaps of
// p it stays apart, unless a paragraph right under the line, as wide as both
// halves, makes the three-paragraph case, which then takes that paragraph
// in as well.
TEST(LbsSurrounded, a_word_between_two_halves_of_a_line_joins_them) {
  struct Case {
    const char* name;
    uint16_t gap;
    bool under;  // the third paragraph lies right under the line
    bool merged;
  } cases[] = {
      {"pair merge", 2, false, true},
      {"gaps of p", 4, false, false},
      {"gaps of p with a paragraph under the line", 5, true, true},
  };
  for (const Case& c : cases) {
    BrokenLine f(c.gap, c.gap);
    LBS_Component* level = f.lv.cc(0, 0, 499, 399, CLASS_CONTAINER);
    LBS_Group* third = c.under ? f.paragraph(10, 220, 64, 2) : f.paragraph(10, 220, 300, 2);
    f.put(third);
    ASSERT_EQ(lbs_merge_surrounded_rgns(f.lv.ctx(), &f.lv.ground, level), LBS_OK) << c.name;
    const std::vector<LBS_Region*> paragraphs = Level::items(f.lv.ground.text_rgns);
    if (!c.merged) {
      EXPECT_EQ(paragraphs, (std::vector<LBS_Region*>{f.left, f.right, third})) << c.name;
      EXPECT_EQ(f.word->parent, nullptr) << c.name;
      continue;
    }
    EXPECT_EQ(BrokenLine::top(f.word), f.left) << c.name;
    EXPECT_EQ(f.left->x0, 10) << c.name;
    EXPECT_EQ(f.left->x1, 220) << c.name;
    EXPECT_EQ(f.lv.ground.text_ccs.head, nullptr) << c.name;
    if (c.under) {
      EXPECT_EQ(paragraphs, (std::vector<LBS_Region*>{f.left})) << c.name;
      EXPECT_EQ(f.left->y1, 64 + 16 + 11) << c.name;
    } else {
      EXPECT_EQ(paragraphs, (std::vector<LBS_Region*>{f.left, third})) << c.name;
      EXPECT_EQ(f.left->y1, 61) << c.name;
    }
  }
}
