// Text attributes of character groups and paragraphs, pictures touching
// text, and members put in reading order.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_text_attrs.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using lbs_test::Arena;
using lbs_test::set_box;
using lbs_test::link_member;

// Regions refer to each other by raw pointer, so the builders keep them in deques: emplace_back at
// the end of a deque leaves earlier elements where they are, while a growing vector would move
// them and break the member lists.
class TextAttrs : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with a null
    // context.
    ASSERT_NE(arena_.ctx(), nullptr);
    // The buffer starts with sevens instead of zeros, so counts built on it without clearing it
    // first would come out wrong.
    proj_a_.assign(1024, 7);
    arena_->proj_a = proj_a_.data();
    arena_->proj_len = 1024;
    arena_->work_image.width = 400;
    arena_->work_image.height = 400;
  }

  // Links the child and keeps the count and size sums in step with the list. The child's width and
  // height are read here, so its box must be set before it is adopted.
  static void adopt(LBS_Group* g, LBS_Region* child) {
    link_member(g, child);
    ++g->child_count;
    g->sum_width += child->width;
    g->sum_height += child->height;
  }
  // Corners are inclusive: (0, 0, 29, 29) is a component 30 pixels wide and high.
  LBS_Component* cc(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t cls = CLASS_TEXT) {
    ccs_.emplace_back();
    LBS_Component* c = &ccs_.back();
    *c = {};
    c->kind = KIND_CC;
    c->region_class = cls;
    set_box(c, x0, y0, x1, y1);
    return c;
  }
  // A group around the given members, its box their union.
  LBS_Group* group(std::vector<LBS_Region*> members, uint8_t orient = ORIENT_NONE) {
    groups_.emplace_back();
    LBS_Group* g = &groups_.back();
    *g = {};
    g->kind = KIND_GROUP;
    g->region_class = CLASS_TEXT;
    g->orient = orient;
    // The box starts inside out, so the first member's corners replace all four values. An empty
    // member list would leave it as 65535..0.
    uint16_t x0 = 65535, y0 = 65535, x1 = 0, y1 = 0;
    for (LBS_Region* m : members) {
      adopt(g, m);
      x0 = std::min(x0, m->x0);
      y0 = std::min(y0, m->y0);
      x1 = std::max(x1, m->x1);
      y1 = std::max(y1, m->y1);
    }
    set_box(g, x0, y0, x1, y1);
    return g;
  }
  // Each pair is the first and last row of one line, and all lines run from 10 to 200 along x. The
  // paragraph's extent comes from the first and last pair only, so the list must not be empty and
  // must run from top to bottom.
  LBS_Paragraph* paragraph(const std::vector<std::pair<uint16_t, uint16_t>>& lines) {
    paragraphs_.emplace_back();
    LBS_Paragraph* p = &paragraphs_.back();
    *p = {};
    p->kind = KIND_PARAGRAPH;
    p->region_class = CLASS_TEXT;
    p->orient = ORIENT_HORIZONTAL;
    for (const auto& [across0, across1] : lines) {
      lines_.emplace_back();
      LBS_TextLine* l = &lines_.back();
      *l = {};
      l->kind = KIND_LINE;
      // The text is horizontal, so along is x and across is y; the line repeats its box in those
      // terms.
      set_box(l, 10, across0, 200, across1);
      l->along0 = 10;
      l->along1 = 200;
      l->across0 = across0;
      l->across1 = across1;
      adopt(p, l);
    }
    set_box(p, 10, lines.front().first, 200, lines.back().second);
    p->along0 = 10;
    p->along1 = 200;
    p->across0 = lines.front().first;
    p->across1 = lines.back().second;
    return p;
  }

  Arena arena_;
  LBS_Ground ground_{};
  // The context points into this vector, so it must not be resized after SetUp.
  std::vector<uint16_t> proj_a_;
  std::deque<LBS_Component> ccs_;
  std::deque<LBS_Group> groups_;
  std::deque<LBS_TextLine> lines_;
  std::deque<LBS_Paragraph> paragraphs_;
};

TEST_F(TextAttrs, CharacterGroupsByShapeAndNeighbours) {
  struct Case {
    const char* name;
    uint16_t w, h;
    // A count of 1 gives a lone character; larger counts split the width w evenly among that many
    // side-by-side members.
    uint32_t members;
    uint8_t nbr_flags;
    // Distance 12 still counts as near for a 6 x 7 group and 13 does not. The distance matters
    // only when nbr_flags has a near bit: with flags 0x01 even a distance of 2 leaves the small
    // mark on.
    int16_t nbr_dist;
    bool in_cell;
    uint16_t expected;
  } cases[] = {
      {"small, alone", 6, 7, 1, 0, 0, false, ATTR_CHARACTER | ATTR_SMALL_MARK},
      {"small, in a table cell", 6, 7, 1, 0, 0, true, ATTR_CHARACTER},
      {"small, neighbour near", 6, 7, 1, 0x08, 12, false, ATTR_CHARACTER},
      {"small, neighbour far", 6, 7, 1, 0x08, 13, false, ATTR_CHARACTER | ATTR_SMALL_MARK},
      {"flags without the near bits", 6, 7, 1, 0x01, 2, false, ATTR_CHARACTER | ATTR_SMALL_MARK},
      {"row of ten", 100, 10, 10, 0, 0, false, ATTR_REGULAR_RUN},
      {"row of two", 40, 10, 2, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<LBS_Region*> members;
    // For the row of ten this is 100 / 10 = 10, giving boxes 0..9, 10..19 and so on up to 90..99,
    // with no gap between them.
    const uint16_t pitch = static_cast<uint16_t>(c.w / c.members);
    for (uint32_t i = 0; i < c.members; ++i)
      members.push_back(cc(static_cast<uint16_t>(i * pitch), 0,
                           static_cast<uint16_t>(i * pitch + pitch - 1),
                           static_cast<uint16_t>(c.h - 1)));
    LBS_Group* g = group(members);
    g->attr = ATTR_REGULAR_RUN | ATTR_TOUCHES_PICTURE;  // stale bit cleared, others kept
    // A case that expects the regular-run bit starts with the character bit instead, so the
    // expected bit has to be set by the call and cannot be a leftover.
    if (c.expected & ATTR_REGULAR_RUN) g->attr = ATTR_CHARACTER | ATTR_TOUCHES_PICTURE;
    g->nbr_flags = c.nbr_flags;
    g->nbr_dist_right = c.nbr_dist;
    // Each case gets its own ground, so groups from earlier cases are not processed again.
    LBS_Ground ground{};
    lbs_ground_add_rgn(&ground, g);
    LBS_Component level{};
    level.kind = KIND_CC;
    // The cell mark sits on the level component passed to the call, not on the group; it alone
    // turns the small mark off in the second case.
    if (c.in_cell) level.cc_flags = CC_CELL_MARK;
    EXPECT_EQ(lbs_tx_add_daof_text_props(arena_.ctx(), &level, &ground), LBS_OK);
    EXPECT_EQ(g->attr, c.expected | ATTR_TOUCHES_PICTURE);
  }
}

TEST_F(TextAttrs, LargeBlobsAreCharactersUnlessThePageShowsLines) {
  LBS_Group* g = group({cc(0, 0, 29, 29)}, ORIENT_HORIZONTAL);
  lbs_ground_add_rgn(&ground_, g);
  // A solid box: no empty rows, a character.
  lbs_test::Page page(40, 40);
  page.fill(0, 0, 29, 29);
  // The pointer stays set while the page is redrawn below, so each later call works on the new
  // pixels.
  arena_->input = &page.image();
  EXPECT_EQ(lbs_tx_add_daof_text_props(arena_.ctx(), nullptr, &ground_), LBS_OK);
  EXPECT_EQ(g->attr, ATTR_CHARACTER);
  // Three bands of ink separated by empty rows: lines, not a character.
  page.fill(0, 0, 29, 29, false);
  // The bands leave rows 0, 9..12, 21..24 and 29 of the box empty. They also stop one column short
  // on each side, so after inversion columns 0 and 29 hold ink in every row and no row is empty.
  page.fill(1, 1, 28, 8);
  page.fill(1, 13, 28, 20);
  page.fill(1, 25, 28, 28);
  EXPECT_EQ(lbs_tx_add_daof_text_props(arena_.ctx(), nullptr, &ground_), LBS_OK);
  // The character bit set by the first call has to be cleared again, since the same group is
  // reused.
  EXPECT_EQ(g->attr, 0);
  // Inverted analysis reads the same bands as background.
  arena_->option_flags |= OPT_INVERTED;
  EXPECT_EQ(lbs_tx_add_daof_text_props(arena_.ctx(), nullptr, &ground_), LBS_OK);
  EXPECT_EQ(g->attr, ATTR_CHARACTER);
  arena_->option_flags &= static_cast<uint16_t>(~OPT_INVERTED);
  // Without the page the test cannot run and the blob is a character.
  arena_->input = nullptr;
  EXPECT_EQ(lbs_tx_add_daof_text_props(arena_.ctx(), nullptr, &ground_), LBS_OK);
  EXPECT_EQ(g->attr, ATTR_CHARACTER);
}

TEST_F(TextAttrs, ParagraphBandsAndEvenSpacing) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, uint16_t>> lines;
    uint16_t attr, pitch;
  } cases[] = {
      {"three even lines", {{0, 8}, {11, 18}, {22, 29}}, ATTR_STACKED_LINES, 3},
      {"two lines, middle covered", {{0, 15}, {17, 29}}, 0, 0},
      {"three lines, a boundary covered", {{0, 12}, {14, 18}, {22, 29}}, ATTR_STACKED_LINES, 0},
      {"few bands for many lines", {{0, 8}, {5, 12}, {11, 18}, {22, 29}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LBS_Paragraph* p = paragraph(c.lines);
    // A value no case expects, so a pitch of 0 shows that the call wrote it.
    p->line_pitch = 77;
    LBS_Ground ground{};
    lbs_ground_add_rgn(&ground, p);
    EXPECT_EQ(lbs_tx_add_daof_text_props(arena_.ctx(), nullptr, &ground), LBS_OK);
    EXPECT_EQ(p->attr, c.attr);
    EXPECT_EQ(p->line_pitch, c.pitch);
  }
  // Twenty-five lines in one band.
  std::vector<std::pair<uint16_t, uint16_t>> one_band;
  // Line i covers rows i..i + 10, so the lines overlap without a break from row 0 to row 34. The
  // count alone makes this a stack, and with no gaps there is no pitch.
  for (uint16_t i = 0; i < 25; ++i) one_band.push_back({static_cast<uint16_t>(i), static_cast<uint16_t>(i + 10)});
  LBS_Paragraph* p = paragraph(one_band);
  LBS_Ground ground{};
  lbs_ground_add_rgn(&ground, p);
  lbs_tx_add_daof_text_props(arena_.ctx(), nullptr, &ground);
  EXPECT_EQ(p->attr, ATTR_STACKED_LINES);
  EXPECT_EQ(p->line_pitch, 0);
}

TEST_F(TextAttrs, PicturesMarkTheTextTheyTouch) {
  LBS_Group* touching = group({cc(10, 10, 15, 15)}, ORIENT_HORIZONTAL);
  LBS_Group* apart = group({cc(300, 300, 305, 305)}, ORIENT_HORIZONTAL);
  lbs_ground_add_rgn(&ground_, touching);
  lbs_ground_add_rgn(&ground_, apart);
  // A page-sized picture component marks what it covers; the same as a
  // region of several components is too large to count.
  LBS_Component* picture = cc(0, 0, 250, 250, CLASS_PICTURE);
  lbs_ground_add_rgn(&ground_, picture);
  // Its corner pixel (15, 15) is also the last pixel of the touching group, so a single shared
  // pixel is enough to count.
  LBS_Group* art = group({cc(15, 15, 40, 40, CLASS_STRUCTURED)});
  // The builder makes text groups, so the class has to be changed before the group goes on the
  // ground.
  art->region_class = CLASS_STRUCTURED;
  lbs_ground_add_rgn(&ground_, art);
  // This box covers 300..305, so it would mark the group set apart if its size did not rule it
  // out. The picture ends at 250 and cannot reach that group.
  LBS_Group* big_art = group({cc(150, 150, 399, 399, CLASS_STRUCTURED)});
  big_art->region_class = CLASS_STRUCTURED;
  lbs_ground_add_rgn(&ground_, big_art);
  EXPECT_EQ(lbs_tx_add_daof_text_props(arena_.ctx(), nullptr, &ground_), LBS_OK);
  // The mask keeps just the two touch bits, because the same call also sets shape attributes.
  EXPECT_EQ(touching->attr & 0x60, ATTR_TOUCHES_PICTURE | ATTR_TOUCHES_STRUCTURED);
  EXPECT_EQ(apart->attr & 0x60, 0);
}

TEST_F(TextAttrs, MembersInReadingOrder) {
  for (const auto& [orient, n] : std::vector<std::pair<uint8_t, uint16_t>>{
           {ORIENT_HORIZONTAL, 5}, {ORIENT_VERTICAL, 5}, {ORIENT_HORIZONTAL, 120}}) {
    std::vector<LBS_Region*> members;
    for (uint16_t i = 0; i < n; ++i) {
      // 37 shares no factor with 5 or 120, so each position comes up exactly once, out of order.
      // For n = 5 the starts are 0, 20, 40, 10, 30.
      const uint16_t at = static_cast<uint16_t>(((i * 37) % n) * 10);
      members.push_back(orient == ORIENT_HORIZONTAL ? cc(at, 0, static_cast<uint16_t>(at + 5), 9)
                                                    : cc(0, at, 9, static_cast<uint16_t>(at + 5)));
    }
    LBS_Group* g = group(members, orient);
    lbs_tx_text_sort_chars(arena_.ctx(), g);
    uint32_t count = 0, last = 0;
    for (LBS_Region* m = g->first_child; m; m = m->next, ++count) {
      const uint32_t key = orient == ORIENT_HORIZONTAL ? m->x0 : m->y0;
      EXPECT_GE(key, last);
      last = key;
    }
    // Order alone would also hold for a list that had lost members, so the count is checked as
    // well.
    EXPECT_EQ(count, n);
    // The sort relinks the list, so the tail pointer must name the new last member and that member
    // must end the chain.
    EXPECT_EQ(g->last_child->next, nullptr);
  }
}

}  // namespace
