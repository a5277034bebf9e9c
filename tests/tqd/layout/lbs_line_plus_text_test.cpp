// Line plus text: which components are examined, when a straight edge may
// be cut, and an underlined word found on a small page.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_reducers.h"
#include "tqd/layout/lbs_classifier.h"
#include "tqd/layout/lbs_components.h"
#include "tqd/layout/lbs_line_plus_text.h"
#include "tqd/layout/lbs_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using lbs_test::Arena;
using lbs_test::Page;
using lbs_test::Shape;
using lbs_test::set_box;

enum : uint16_t {
  LEFT_TESTED = 0x0100,
  LEFT_STRAIGHT = 0x0200,
  RIGHT_TESTED = 0x0400,
  TOP_TESTED = 0x1000,
  BOTTOM_TESTED = 0x4000,
  BOTTOM_STRAIGHT = 0x8000,
};

std::vector<std::string> filled(uint32_t w, uint32_t h) {
  return std::vector<std::string>(h, std::string(w, '#'));
}

// A vertical bar three pixels wide (x 10..12 at the default origin) with
// characters touching it on the right; the end rows are the bar alone.
std::vector<std::string> bar_with_text(uint32_t h, const std::vector<std::string>& pattern) {
  std::vector<std::string> rows;
  for (uint32_t y = 0; y < h; ++y)
    rows.push_back(y < 3 || y + 3 >= h ? std::string("###") : pattern[y % pattern.size()]);
  return rows;
}

class LinePlusText : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(arena_.ctx(), nullptr);
    proj_a_.assign(4096, 0);
    proj_b_.assign(4096, 0);
    arena_->proj_a = proj_a_.data();
    arena_->proj_b = proj_b_.data();
    arena_->proj_len = 4096;
    arena_->classify_cc = lbs_svm_classify_cc_75dpi;
  }
  Arena arena_;
  std::vector<uint16_t> proj_a_, proj_b_;
};

TEST_F(LinePlusText, OnlyTallAndWideComponentsAreExamined) {
  struct Case {
    uint32_t w, h;
    uint16_t tested;
  } cases[] = {
      {30, 60, 0},                          // 2w is not below h
      {25, 60, LEFT_TESTED | RIGHT_TESTED}, // tall
      {60, 52, 0},                          // h must be below M
      {60, 25, TOP_TESTED | BOTTOM_TESTED}, // wide
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w * 100 + c.h);
    Shape s(filled(c.w, c.h));
    uint32_t split = 7;
    EXPECT_EQ(lbs_lpt_is_line_plus_text(arena_.ctx(), s.cc(), &split), LBS_OK);
    EXPECT_EQ(split, 0u);
    EXPECT_EQ(s.extra().rect_flags & (LEFT_TESTED | RIGHT_TESTED | TOP_TESTED | BOTTOM_TESTED), c.tested);
  }
}

TEST_F(LinePlusText, AComponentWithoutExtraRecordGetsOne) {
  Shape s(filled(30, 60));
  s.cc()->extra = nullptr;
  uint32_t split = 0;
  EXPECT_EQ(lbs_lpt_is_line_plus_text(arena_.ctx(), s.cc(), &split), LBS_OK);
  ASSERT_NE(s.cc()->extra, nullptr);
  EXPECT_EQ(s.cc()->extra->rect_flags, 0);
}

TEST_F(LinePlusText, NoRoomForTextBesideTheBarMeansNoCut) {
  // Three columns of text right of the bar: fewer than m.
  Shape s(bar_with_text(63, {"###.##", "###.##", "###.##", "###.##", "######"}));
  uint32_t split = 0;
  EXPECT_EQ(lbs_lpt_is_line_plus_text(arena_.ctx(), s.cc(), &split), LBS_OK);
  EXPECT_EQ(split, 0u);
  EXPECT_TRUE(s.extra().rect_flags & LEFT_STRAIGHT);
}

TEST_F(LinePlusText, ASecondQueryUsesTheCachedEdges) {
  Shape s(bar_with_text(63, {"###.##", "###.##", "###.##", "###.##", "######"}));
  uint32_t split = 0;
  ASSERT_EQ(lbs_lpt_is_line_plus_text(arena_.ctx(), s.cc(), &split), LBS_OK);
  const uint16_t flags = s.extra().rect_flags;
  const uint16_t marker[4] = {11, 21, 11, 22};
  std::copy(marker, marker + 4, s.extra().edge_left);
  std::copy(marker, marker + 4, s.extra().edge_right);
  ASSERT_EQ(lbs_lpt_is_line_plus_text(arena_.ctx(), s.cc(), &split), LBS_OK);
  EXPECT_EQ(s.extra().rect_flags, flags);
  EXPECT_TRUE(std::equal(marker, marker + 4, s.extra().edge_left));
  EXPECT_TRUE(std::equal(marker, marker + 4, s.extra().edge_right));
}

const std::vector<std::string> kText = {"###..............", "###..............",
                                        "################.", "###.....###..###.",
                                        "###.....###..###.", "###.....#########"};

// A component found on a page (its runs are the arena's, as a cut expects),
// on a level whose ground takes the cut's line and text. The art is drawn
// from (10, 20).
struct OnLevel {
  OnLevel(LBS_Context* ctx, const std::vector<std::string>& art) : page(padded(art)) {
    ctx->input = &page.image();
    LBS_ScanRequest request{};
    request.x1 = page.image().width - 1;
    request.y1 = page.image().height - 1;
    request.width = page.image().width;
    request.height = page.image().height;
    LBS_Component* root = nullptr;
    if (lbs_cc_detect(ctx, &request, lbs_reduce_row<1, false>, &root) != LBS_OK || !root ||
        !root->inner_first)
      return;
    level = lbs_as_cc(root->inner_first);
    // The component that starts where the art does.
    for (LBS_Region* at = level->inner_first; at; at = at->link)
      if (at->x0 == 10 && at->y0 == 20) cc = lbs_as_cc(at);
    ok = cc != nullptr;
    if (!ok) return;
    level_extra.ground = &ground;
    level->extra = &level_extra;
    cc->extra = &extra;
    cc->enclosing = level;
  }
  static std::vector<std::string> padded(const std::vector<std::string>& art) {
    size_t width = 0;
    for (const std::string& row : art) width = std::max(width, row.size());
    std::vector<std::string> rows(art.size() + 30, std::string(width + 20, '.'));
    for (size_t y = 0; y < art.size(); ++y) rows[y + 20].replace(10, art[y].size(), art[y]);
    return rows;
  }
  Page page;
  bool ok = false;
  LBS_Component* level = nullptr;
  LBS_Component* cc = nullptr;
  LBS_CcExtra level_extra{}, extra{};
  LBS_Ground ground{};
};

// With the left edge cached as straight along the given segment, either the
// bar is cut off the text or the test stops short.
TEST_F(LinePlusText, ADriftingEdgeSegmentIsNotUsed) {
  struct Case {
    const char* name;
    uint16_t segment[4];
    bool cut;
  } cases[] = {
      {"ten rows drifting by two", {10, 20, 12, 29}, false},
      {"ten rows drifting by one", {10, 20, 11, 29}, true},
      {"steep enough over the whole side", {10, 20, 11, 79}, true},
      {"too steep over the whole side", {10, 20, 15, 79}, false},
      // Usable, but the slanted cut leaves no line-shaped piece of the
      // upright bar: no line is made and the test ends without a cut.
      {"usable, not along the bar", {10, 20, 12, 79}, false},
      {"one row", {10, 20, 10, 20}, false},
  };
  // A cut hands the component's records back to the arena: every case's
  // records live until the end of the test.
  std::deque<OnLevel> levels;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnLevel& on = levels.emplace_back(arena_.ctx(), bar_with_text(60, kText));
    ASSERT_TRUE(on.ok);
    ASSERT_EQ(on.cc->height, 60);
    on.extra.rect_flags = LEFT_TESTED | LEFT_STRAIGHT | RIGHT_TESTED;
    std::copy(c.segment, c.segment + 4, on.extra.edge_left);
    uint32_t split = 0;
    EXPECT_EQ(lbs_lpt_is_line_plus_text(arena_.ctx(), on.cc, &split), LBS_OK);
    EXPECT_EQ(split, c.cut ? 1u : 0u);
    if (c.cut) {
      // The bar is a vertical rule on the ground, the characters are text.
      ASSERT_NE(on.ground.nontext_ccs.head, nullptr);
      EXPECT_EQ(on.ground.nontext_ccs.head->region_class, CLASS_VRULE);
      EXPECT_GT(on.ground.text_cc_count, 0u);
      for (LBS_Region* at = on.level->inner_first; at; at = at->link)
        EXPECT_NE(at, static_cast<LBS_Region*>(on.cc));
    } else {
      bool kept = false;
      for (LBS_Region* at = on.level->inner_first; at; at = at->link)
        kept = kept || at == static_cast<LBS_Region*>(on.cc);
      EXPECT_TRUE(kept);
      EXPECT_EQ(on.ground.nontext_ccs.head, nullptr);
    }
  }
}

TEST_F(LinePlusText, SmallCharacterSizesNeverCutAtAStraightEdge) {
  arena_->max_char_size = 15;  // n = M / 16 = 0
  Shape s(bar_with_text(40, {"###....", "#######", "###.###"}));
  s.extra().rect_flags = LEFT_TESTED | LEFT_STRAIGHT | RIGHT_TESTED;
  const uint16_t segment[4] = {10, 20, 10, 59};
  std::copy(segment, segment + 4, s.extra().edge_left);
  uint32_t split = 0;
  EXPECT_EQ(lbs_lpt_is_line_plus_text(arena_.ctx(), s.cc(), &split), LBS_OK);
  EXPECT_EQ(split, 0u);
}

TEST(LinePlusTextPage, AnUnderlinedWordIsCutAtTheUnderline) {
  // Letters of different heights standing on an underline two rows thick;
  // the underline starts and ends well beyond the letters.
  std::vector<std::string> art = {
      "..........................................................................",
      "..............#####...........................................#####.......",
      "..............#####..................#######..................#####.......",
      "..............#...#..................#.....#..................#...#.......",
      "........#######...#.....######.......#.....#.......######.....#...#.......",
      "........#.....#...#.....#....#.......#.....#.......#....#.....#...#.......",
      "........#.....#...#.....#....#.......#.....#.......#....#.....#...#.......",
      "........#.....#...#.....#....#.......#.....#.......#....#.....#...#.......",
      "........#.....#...#.....#....#.......#.....#.......#....#.....#...#.......",
      "........#.....#...#.....#....#.......#.....#.......#....#.....#...#.......",
      "..########################################################################",
      "..########################################################################",
      "..........................................................................",
  };
  Page page(art);
  Arena arena;
  LBS_Context* ctx = arena.ctx();
  // Two projection buffers and a component classifier, as the driver gives.
  std::vector<uint16_t> proj_a(4096, 0), proj_b(4096, 0);
  ctx->proj_a = proj_a.data();
  ctx->proj_b = proj_b.data();
  ctx->proj_len = 4096;
  ctx->classify_cc = lbs_svm_classify_cc_75dpi;
  ctx->input = &page.image();
  LBS_ScanRequest request{};
  request.x1 = page.image().width - 1;
  request.y1 = page.image().height - 1;
  request.width = page.image().width;
  request.height = page.image().height;
  LBS_Component* root = nullptr;
  ASSERT_EQ(lbs_cc_detect(ctx, &request, lbs_reduce_row<1, false>, &root), LBS_OK);
  LBS_Component* background = lbs_as_cc(root->inner_first);
  ASSERT_NE(background, nullptr);
  LBS_Component* word = lbs_as_cc(background->inner_first);
  ASSERT_NE(word, nullptr);
  ASSERT_EQ(word->width, 72);
  ASSERT_EQ(word->height, 11);
  LBS_Ground ground{};
  LBS_CcExtra level{};
  level.ground = &ground;
  background->extra = &level;
  word->enclosing = background;
  const uint32_t inner_before = background->inner_count;

  uint32_t split = 0;
  ASSERT_EQ(lbs_lpt_is_line_plus_text(ctx, word, &split), LBS_OK);
  ASSERT_EQ(split, 1u);
  // Cut: the letters are text on the ground, the underline a horizontal
  // rule, and the word is gone.
  EXPECT_GT(ground.text_cc_count, 0u);
  for (LBS_Region* at = ground.text_ccs.head; at; at = at->next) {
    EXPECT_EQ(at->region_class, CLASS_TEXT);
    EXPECT_LT(at->y1, 11);
  }
  ASSERT_NE(ground.nontext_ccs.head, nullptr);
  EXPECT_EQ(ground.nontext_ccs.head->region_class, CLASS_HRULE);
  EXPECT_EQ(ground.nontext_ccs.head->y1, 11);
  for (LBS_Region* at = background->inner_first; at; at = at->link) EXPECT_NE(at, word);
  EXPECT_GE(background->inner_count, inner_before);
}

}  // namespace

namespace {

// Components linked as an inner list (link / inner_prev).
class Grafting : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(arena_.ctx(), nullptr); }
  LBS_Component* cc(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
    ccs_.emplace_back();
    LBS_Component* c = &ccs_.back();
    *c = {};
    c->kind = KIND_CC;
    set_box(c, x0, y0, x1, y1);
    c->area_total = uint32_t{c->width} * c->height;
    return c;
  }
  static void chain(LBS_Region** head, LBS_Region** tail, std::initializer_list<LBS_Component*> list) {
    *head = *tail = nullptr;
    for (LBS_Component* c : list) {
      c->inner_prev = *tail;
      c->link = nullptr;
      if (*tail) (*tail)->link = c; else *head = c;
      *tail = c;
    }
  }
  static std::vector<LBS_Region*> inner(const LBS_Component* c) {
    std::vector<LBS_Region*> out;
    for (LBS_Region* at = c->inner_first; at; at = at->link) out.push_back(at);
    return out;
  }
  Arena arena_;
  std::deque<LBS_Component> ccs_;
};

TEST_F(Grafting, PiecesAreFiledAsTextInOrderAndTakeTheCutComponentsHoles) {
  LBS_Component* enclosing = cc(0, 0, 199, 99);
  LBS_Ground ground{};
  LBS_CcExtra level{};
  level.ground = &ground;
  enclosing->extra = &level;
  LBS_Component* before = cc(0, 0, 9, 9);
  LBS_Component* cut = cc(20, 20, 99, 40);
  cut->colour = 1;
  LBS_Component* after = cc(150, 50, 160, 60);
  chain(&enclosing->inner_first, &enclosing->inner_last, {before, cut, after});
  enclosing->inner_count = 3;
  cut->enclosing = enclosing;
  LBS_Component* hole = cc(25, 25, 27, 27);
  chain(&cut->inner_first, &cut->inner_last, {hole});
  cut->inner_count = 1;

  LBS_Component* left = cc(20, 20, 40, 36);
  LBS_Component* dot = cc(50, 30, 51, 31);
  LBS_Component* right = cc(60, 22, 99, 36);
  LBS_Component* duplicate = cc(25, 25, 27, 27);
  chain(&left->inner_first, &left->inner_last, {duplicate});
  left->inner_count = 1;
  LBS_Region* pieces[2];
  chain(&pieces[0], &pieces[1], {left, dot, right});

  lbs_lpt_graft_pieces(arena_.ctx(), cut, pieces);
  EXPECT_EQ(inner(left), (std::vector<LBS_Region*>{hole}));
  EXPECT_EQ(hole->enclosing, left);
  EXPECT_EQ(arena_->fl_cc, static_cast<LBS_Region*>(duplicate));
  // Completion order (y1, x1, x0, y0), all before the cut component.
  EXPECT_EQ(inner(enclosing), (std::vector<LBS_Region*>{before, dot, left, right, cut, after}));
  EXPECT_EQ(enclosing->inner_count, 6u);
  std::vector<LBS_Region*> text;
  for (LBS_Region* at = ground.text_ccs.head; at; at = at->next) text.push_back(at);
  EXPECT_EQ(text, (std::vector<LBS_Region*>{dot, left, right}));
  EXPECT_EQ(ground.text_cc_count, 3u);
  EXPECT_EQ(left->region_class, CLASS_TEXT);
  EXPECT_EQ(dot->region_class, CLASS_TOO_SMALL);
  EXPECT_EQ(right->enclosing, enclosing);
  EXPECT_EQ(right->colour, 1);
  EXPECT_EQ(right->ground, &ground);

  lbs_lpt_inner_unlink(&enclosing->inner_first, &enclosing->inner_last, cut);
  EXPECT_EQ(inner(enclosing), (std::vector<LBS_Region*>{before, dot, left, right, after}));
  LBS_CcExtra extra{};
  cut->extra = &extra;
  lbs_lpt_release_cc(arena_.ctx(), cut);
  EXPECT_EQ(arena_->fl_cc_extra, &extra);
  EXPECT_EQ(cut->extra, nullptr);
  EXPECT_EQ(arena_->fl_cc, static_cast<LBS_Region*>(cut));
}

}  // namespace
