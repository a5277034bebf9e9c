// Paragraph records, paragraph forming and paragraph cutting on hand-built
// grounds of components, groups and lines.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_groups.h"
#include "tqd/layout/lbs_para_forming.h"
#include "tqd/layout/lbs_para_split.h"
#include "tqd/layout/lbs_paragraphs.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using lbs_test::Arena;
using lbs_test::items;
using lbs_test::members;
using lbs_test::Shape;
using lbs_test::set_box;

// Checks the records from component up to paragraph, then how paragraphs are formed from loose
// pieces and how they are cut around an intruding region. This fixture supplies the arena, the
// projection buffers and builders for components, lines and paragraphs; the forming and splitting
// fixtures derive from it and add a ground. A component sits in a group, the group in a line and
// the line in a paragraph, which is why many checks climb parent links. The pixel tests need no
// fixture and draw their ink with Shape.
class ParagraphRecords : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(arena_.ctx(), nullptr);
    // The arena gets bare pointers into these vectors, so they must not be resized after SetUp.
    // The boxes in the tests stay far below the 1024 entries.
    proj_a_.assign(1024, 0);
    proj_b_.assign(1024, 0);
    arena_->proj_a = proj_a_.data();
    arena_->proj_b = proj_b_.data();
    arena_->proj_len = 1024;
  }

  LBS_Component* cc(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1,
                    uint8_t cls = CLASS_TEXT) {
    // The deque keeps earlier components at their addresses when it grows at the end. A vector
    // could move them and leave the parent and sibling links dangling.
    ccs_.emplace_back();
    LBS_Component* c = &ccs_.back();
    *c = {};
    c->kind = KIND_CC;
    c->region_class = cls;
    set_box(c, x0, y0, x1, y1);
    // Components count as solid unless a test overwrites the count, as the one on average line
    // height does.
    c->pixel_count = c->width * c->height;
    return c;
  }

  // A line of components given as (x0, x1) over rows y0..y1.
  LBS_TextLine* line(uint16_t y0, uint16_t y1, std::vector<std::pair<uint16_t, uint16_t>> xs,
                     uint8_t orient = ORIENT_HORIZONTAL) {
    // Stays null when no components are given; the first one creates the line and its single
    // group.
    LBS_TextLine* l = nullptr;
    for (const auto& [x0, x1] : xs) {
      LBS_Component* c = cc(x0, y0, x1, y1);
      if (!l) {
        l = lbs_pa_create_singlecc_paraline(arena_.ctx(), c, orient);
        continue;
      }
      lbs_group_add(arena_.ctx(), static_cast<LBS_Group*>(l->first_child), c);
      LBS_Group* g = static_cast<LBS_Group*>(l->first_child);
      // Adding to the group does not bring the line up to date, so that is done here by hand. The
      // box is widened first, because the size and the reading box are derived from it. The sums
      // then copy the group's size, since the line has just this one group.
      lbs_pa_unite_box(l, g);
      lbs_pa_set_size(l);
      lbs_pa_set_reading_box(l);
      l->sum_width = g->width;
      l->sum_height = g->height;
    }
    return l;
  }

  LBS_Paragraph* paragraph(std::initializer_list<LBS_TextLine*> lines) {
    LBS_Paragraph* p = nullptr;
    for (LBS_TextLine* l : lines) {
      if (!p)
        p = lbs_pa_create_singleparaline_paragraph(arena_.ctx(), l);
      else
        lbs_pa_add_paraline_to_paragraph(p, l);
    }
    return p;
  }

  Arena arena_;
  std::deque<LBS_Component> ccs_;
  std::vector<uint16_t> proj_a_, proj_b_;
};

TEST_F(ParagraphRecords, SingleMemberContainersTakeTheMembersBoxAndOrientation) {
  struct Case {
    uint8_t orient;
    uint16_t along0, across0, along1, across1, centre, thickness;
  };
  // Along and across swap with the orientation. Across runs over rows 20..29 when horizontal,
  // giving centre 49 / 2 = 24 and thickness 10, and over columns 10..30 when vertical, giving 20
  // and 21.
  for (const Case& c : {Case{ORIENT_HORIZONTAL, 10, 20, 30, 29, 24, 10},
                        Case{ORIENT_VERTICAL, 20, 10, 29, 30, 20, 21}}) {
    SCOPED_TRACE(c.orient);
    arena_->default_region_flags = 0x100;
    LBS_Component* a = cc(10, 20, 30, 29);
    a->flags = RGN_FLAG_INVERTED;
    // The extra bit 0x100 in the orientation argument must not turn up in the orientation that is
    // stored.
    LBS_TextLine* l = lbs_pa_create_singlecc_paraline(arena_.ctx(), a, 0x100 | c.orient);
    ASSERT_NE(l, nullptr);
    auto* g = static_cast<LBS_Group*>(l->first_child);
    EXPECT_EQ(g->kind, KIND_GROUP);
    EXPECT_EQ(a->parent, g);
    EXPECT_EQ(a->orient, c.orient);
    // The inverted flag rises from the component to its group and on to the line, joined with the
    // arena's default flags.
    EXPECT_EQ(g->flags, 0x100u | RGN_FLAG_INVERTED);
    EXPECT_EQ(g->sum_width, 21u);
    EXPECT_EQ(g->child_count, 1u);
    EXPECT_EQ(l->orient, c.orient);
    EXPECT_EQ(l->flags, 0x100u | RGN_FLAG_INVERTED);
    EXPECT_EQ(l->along0, c.along0);
    EXPECT_EQ(l->across0, c.across0);
    EXPECT_EQ(l->along1, c.along1);
    EXPECT_EQ(l->across1, c.across1);
    EXPECT_EQ(l->line_centre, c.centre);
    EXPECT_EQ(l->line_thickness, c.thickness);
    // A new line starts with both pitches at 65535, the largest 16-bit value, and not at 0.
    EXPECT_EQ(l->pitch_above, 65535);
    EXPECT_EQ(l->pitch_below, 65535);
    LBS_Paragraph* p = lbs_pa_create_singleparaline_paragraph(arena_.ctx(), l);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, KIND_PARAGRAPH);
    EXPECT_EQ(p->sum_line_thickness, c.thickness);
    EXPECT_EQ(p->across1, c.across1);
    EXPECT_EQ(l->parent, p);
  }
}

TEST_F(ParagraphRecords, WrappingAContainerOrientsItsMembers) {
  LBS_Component* a = cc(0, 0, 5, 5);
  LBS_Component* b = cc(8, 0, 12, 5);
  LBS_Group* inner = lbs_pa_create_singlecc_group(arena_.ctx(), a, ORIENT_NONE);
  lbs_group_add(arena_.ctx(), inner, b);
  // The group being wrapped already has two members and no orientation; the new one has to reach
  // it and both components beneath it.
  LBS_Group* outer = lbs_pa_create_singlecc_group(arena_.ctx(), inner, ORIENT_VERTICAL);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(inner->orient, ORIENT_VERTICAL);
  EXPECT_EQ(a->orient, ORIENT_VERTICAL);
  EXPECT_EQ(b->orient, ORIENT_VERTICAL);
}

TEST_F(ParagraphRecords, LinesStandInOrderOfTheirLowerEdge) {
  LBS_TextLine* middle = line(20, 29, {{0, 50}});
  LBS_TextLine* first = line(0, 9, {{0, 50}});
  LBS_TextLine* same = line(25, 29, {{60, 80}});
  LBS_Paragraph* p = paragraph({middle, first, same});
  // A line before every other goes to the front; an equal across1 goes after.
  EXPECT_EQ(members(p), (std::vector<LBS_Region*>{first, middle, same}));
  EXPECT_EQ(p->last_child, same);
  EXPECT_EQ(p->child_count, 3u);
  // Thicknesses are added line by line, 10 + 10 + 5, even though the last line lies beside the
  // middle one and adds nothing to the height.
  EXPECT_EQ(p->sum_line_thickness, 25u);
  EXPECT_EQ(p->x1, 80);
  EXPECT_EQ(p->y0, 0);
  EXPECT_EQ(p->across1, 29);
  EXPECT_EQ(p->width, 81);
}

TEST_F(ParagraphRecords, AverageLineHeight) {
  struct Case {
    uint32_t min_char_size;
    uint32_t pixel_count;  // of the 18 x 18 line
    uint32_t expected;
  };
  // 65 / 324 pixels is 20 %, 98 / 324 is 30 %; the mean of 18 and 2 is 10.
  for (const Case& c : {Case{4, 65, 18}, Case{4, 98, 10}, Case{8, 65, 10}}) {
    SCOPED_TRACE(c.min_char_size * 1000 + c.pixel_count);
    arena_->min_char_size = c.min_char_size;
    LBS_TextLine* big = line(0, 17, {{0, 17}});
    // The builder made the component solid, with 324 pixels, so the count is overwritten before
    // the paragraph is measured.
    static_cast<LBS_Component*>(static_cast<LBS_Group*>(big->first_child)->first_child)
        ->pixel_count = c.pixel_count;
    LBS_Paragraph* p = paragraph({big, line(18, 19, {{0, 19}})});
    // The expected values hold for this 20 x 20 box, so it is checked before the average is.
    ASSERT_EQ(p->width, 20);
    ASSERT_EQ(p->height, 20);
    EXPECT_EQ(lbs_pa_avg_line_height(arena_.ctx(), p), c.expected);
  }
}

TEST_F(ParagraphRecords, SubParagraphsFromChainsOfLines) {
  LBS_Paragraph* p = paragraph({line(5, 15, {{0, 40}})});
  p->sub_level = 2;
  p->orient = ORIENT_HORIZONTAL;
  // Three lines with centres 10, 25 and 40, and one line on its own.
  LBS_TextLine* a = line(5, 15, {{0, 40}});
  LBS_TextLine* b = line(20, 30, {{0, 50}});
  LBS_TextLine* c = line(35, 45, {{0, 30}});
  LBS_TextLine* d = line(60, 70, {{0, 30}});
  // A descriptor names a chain by its first and last line, and the chain hangs together by the
  // next pointers alone.
  a->next = b;
  b->next = c;
  c->next = nullptr;
  d->next = nullptr;
  LBS_SplitDescriptor descriptors[3] = {};
  descriptors[0].first = a;
  descriptors[0].last = c;
  descriptors[0].count = 3;
  // A descriptor with a count of 0 makes no paragraph, so three descriptors yield two.
  descriptors[1].count = 0;
  descriptors[2].first = d;
  descriptors[2].last = d;
  descriptors[2].count = 1;
  LBS_RegionList out{};
  // The paragraph p serves as the pattern: its level 2 becomes 3 in the pieces, while its own line
  // turns up in none of them.
  ASSERT_EQ(lbs_pa_form_sub_paragraphs(arena_.ctx(), &out, p, descriptors, 3), LBS_OK);
  auto* q1 = static_cast<LBS_Paragraph*>(out.head);
  ASSERT_NE(q1, nullptr);
  auto* q2 = static_cast<LBS_Paragraph*>(q1->next);
  ASSERT_NE(q2, nullptr);
  EXPECT_EQ(out.tail, q2);
  EXPECT_EQ(members(q1), (std::vector<LBS_Region*>{a, b, c}));
  // The pitch is the distance between centres, 25 - 10 and 40 - 25. A paragraph of one line has no
  // such distance and gets 0.
  EXPECT_EQ(q1->line_pitch, 15);
  EXPECT_EQ(q1->sub_level, 3);
  EXPECT_EQ(q1->region_class, CLASS_TEXT);
  EXPECT_EQ(q1->child_count, 3u);
  EXPECT_EQ(q1->sum_line_thickness, 33u);
  EXPECT_EQ(q1->x1, 50);
  EXPECT_EQ(q1->y0, 5);
  EXPECT_EQ(q1->across1, 45);
  EXPECT_EQ(b->parent, q1);
  EXPECT_EQ(members(q2), (std::vector<LBS_Region*>{d}));
  EXPECT_EQ(q2->line_pitch, 0);
  // No descriptors at all is a valid call that leaves the output list as it was.
  EXPECT_EQ(lbs_pa_form_sub_paragraphs(arena_.ctx(), &out, p, descriptors, 0), LBS_OK);
  EXPECT_EQ(out.tail, q2);
}

TEST_F(ParagraphRecords, RationalisingLeavesOneGroupPerLine) {
  LBS_TextLine* l = line(0, 9, {{0, 5}});
  LBS_Component* more = cc(10, 0, 15, 12);
  LBS_Group* second = lbs_pa_create_singlecc_group(arena_.ctx(), more, ORIENT_HORIZONTAL);
  second->sq_sum_along = 7;
  auto* first = static_cast<LBS_Group*>(l->first_child);
  // The second group is hung into the line by hand, so the sibling links, the parent, the last
  // child and the count must be set to agree.
  first->next = second;
  second->prev = first;
  second->parent = l;
  l->last_child = second;
  l->child_count = 2;
  LBS_Paragraph* p = paragraph({l});
  lbs_pa_rationalise_para_groups(arena_.ctx(), p);
  EXPECT_EQ(l->first_child, first);
  EXPECT_EQ(l->last_child, first);
  EXPECT_EQ(l->child_count, 1u);
  EXPECT_EQ(first->next, nullptr);
  EXPECT_EQ(first->child_count, 2u);
  // The value 7 was stored in the second group, so it has to be carried over before that record
  // goes to the free list.
  EXPECT_EQ(first->sq_sum_along, 7u);
  EXPECT_EQ(first->x1, 15);
  EXPECT_EQ(first->y1, 12);
  EXPECT_EQ(more->parent, first);
  // The line's sums follow the box of the merged group, columns 0..15 and rows 0..12. Adding up
  // the two components would give 12 for the width.
  EXPECT_EQ(l->sum_width, 16u);
  EXPECT_EQ(l->sum_height, 13u);
  EXPECT_EQ(arena_->fl_group, second);
}

TEST_F(ParagraphRecords, MergingComponentsParagraphsAndHolderGroups) {
  LBS_Ground ground{};
  LBS_Paragraph* p = paragraph({line(0, 9, {{0, 40}})});
  lbs_ground_add_rgn(&ground, p);

  // A loose component becomes a one-component line of the paragraph.
  LBS_Component* loose = cc(0, 12, 8, 20, CLASS_PICTURE);
  lbs_ground_add_rgn(&ground, loose);
  // The paragraph is named through one of its lines here, and further down the other side is named
  // through a line or a member. In each case the whole owner takes part, not just the region
  // passed in.
  ASSERT_EQ(lbs_pa_merge_para_rgn(arena_.ctx(), &ground, p->first_child, loose), LBS_OK);
  EXPECT_EQ(ground.nontext_ccs.head, nullptr);
  // The component came in as a picture; joining the paragraph makes it text and takes it off the
  // ground's non-text list.
  EXPECT_EQ(loose->region_class, CLASS_TEXT);
  EXPECT_EQ(p->child_count, 2u);
  EXPECT_EQ(static_cast<LBS_TextLine*>(p->last_child)->across1, 20);

  // A paragraph of the same orientation hands over its lines and waits.
  LBS_TextLine* other_line = line(30, 39, {{0, 30}});
  LBS_Paragraph* other = paragraph({other_line});
  lbs_ground_add_rgn(&ground, other);
  ASSERT_EQ(lbs_pa_merge_para_rgn(arena_.ctx(), &ground, p, other_line), LBS_OK);
  EXPECT_EQ(p->last_child, other_line);
  EXPECT_EQ(other_line->parent, p);
  // The record is not recycled at once. It is marked FREE_PENDING and points to the paragraph that
  // took over its lines.
  EXPECT_EQ(other->parent, p);
  EXPECT_TRUE(other->flags & FREE_PENDING);

  // A holder group is taken apart member by member.
  LBS_Component* m1 = cc(50, 0, 55, 9);
  LBS_Component* m2 = cc(60, 0, 66, 9);
  LBS_Group* holder = lbs_pa_create_singlecc_group(arena_.ctx(), m1, ORIENT_HORIZONTAL);
  lbs_group_add(arena_.ctx(), holder, m2);
  // The HOLDER flag is set by hand, and the group is then expected to dissolve instead of becoming
  // one line.
  holder->flags |= HOLDER;
  lbs_ground_add_rgn(&ground, holder);
  ASSERT_EQ(lbs_pa_merge_para_rgn(arena_.ctx(), &ground, p, m2), LBS_OK);
  // Three lines before, and one new line for each of the two members: 5.
  EXPECT_EQ(p->child_count, 5u);
  EXPECT_NE(m1->parent, holder);
  EXPECT_EQ(m1->parent->parent->parent, p);
  EXPECT_EQ(holder->first_child, nullptr);
  EXPECT_EQ(holder->parent, p);
  EXPECT_TRUE(holder->flags & FREE_PENDING);
  // The emptied holder still stands on the ground's list, so code that walks the list meets a
  // group without members and has to go by the flag.
  EXPECT_EQ(ground.text_groups.head, holder);
}

TEST(ParagraphPixels, BoxAgainstTheInkOfARegion) {
  // The top left corner is at x 10, y 20. The ink starts at column 14 in row 20, then at 13, 12
  // and 10, and runs to column 17 in all four rows.
  Shape shape({"....####",
               "...#####",
               "..######",
               "########"},
              10, 20);
  LBS_Component* c = shape.cc();
  struct Case {
    uint16_t box[4];
    int32_t expected;
  };
  for (const Case& k : {Case{{10, 20, 12, 21}, 0},  // a white corner
                        Case{{10, 20, 12, 22}, 1},  // reaches the ink of row 22
                        Case{{17, 19, 30, 20}, 1},  // touches the top right
                        Case{{18, 20, 30, 30}, 0},  // beside it
                        Case{{0, 24, 30, 30}, 0}}) {  // below it
    SCOPED_TRACE(k.box[0] * 1000 + k.box[1]);
    EXPECT_EQ(lbs_pant_does_box_overlap_nt_pixels(k.box, c), k.expected);
  }
  // Without stored runs any overlap of the boxes counts.
  LBS_Component bare = *c;
  // The same corner gave 0 while the runs were there, so without them the answer errs towards an
  // overlap.
  bare.row_runs = nullptr;
  const uint16_t corner[4] = {10, 20, 12, 21};
  EXPECT_EQ(lbs_pant_does_box_overlap_nt_pixels(corner, &bare), 1);
  // An empty container always answers 1; a full one asks its members.
  LBS_Group empty{};
  empty.kind = KIND_GROUP;
  // The group's box is all zero and does not meet the corner, yet the answer is 1.
  EXPECT_EQ(lbs_pant_does_box_overlap_nt_pixels(corner, &empty), 1);
  LBS_Group holder{};
  holder.kind = KIND_LINE;
  holder.first_child = holder.last_child = c;
  holder.child_count = 1;
  EXPECT_EQ(lbs_pant_does_box_overlap_nt_pixels(corner, &holder), 0);
}

TEST(ParagraphPixels, InkBoxInsideABox) {
  Shape shape({"....####",
               "...#####",
               "..######",
               "########"},
              10, 20);
  // The result starts as an inverted box, so that the first ink found sets all four edges and
  // later ink can only widen them.
  uint16_t out[4] = {65535, 65535, 0, 0};
  const uint16_t box[4] = {10, 20, 13, 30};
  lbs_pant_determine_overlap(box, shape.cc(), out);
  EXPECT_EQ(out[0], 10);
  // Inside columns 10..13, row 20 has no ink and row 21 has just column 13. Row 23 fills all four
  // columns, which puts the left edge at 10.
  EXPECT_EQ(out[1], 21);
  EXPECT_EQ(out[2], 13);
  EXPECT_EQ(out[3], 23);
  // No ink inside: nothing added.
  uint16_t none[4] = {65535, 65535, 0, 0};
  const uint16_t corner[4] = {10, 20, 12, 21};
  lbs_pant_determine_overlap(corner, shape.cc(), none);
  // The box is still inverted, with its left edge beyond its right; that is how a caller can tell
  // that no ink was found.
  EXPECT_GT(none[0], none[2]);
  // An empty character group gives its own box.
  LBS_Group empty{};
  empty.kind = KIND_GROUP;
  empty.x0 = 1;
  empty.y0 = 2;
  empty.x1 = 3;
  empty.y1 = 4;
  // The box asked about does not meet this group at all; the group's box is added whole and not
  // clipped. The inverted result from before serves as a fresh start.
  lbs_pant_determine_overlap(corner, &empty, none);
  EXPECT_EQ(none[0], 1);
  EXPECT_EQ(none[3], 4);
}

}  // namespace

namespace {

// Adds a ground and builders that register what they make on it, since forming works from the
// ground's lists of loose components and groups.
class ParagraphForming : public ParagraphRecords {
 protected:
  LBS_Group* group(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1,
                   uint8_t orient = ORIENT_HORIZONTAL) {
    LBS_Group* g = lbs_pa_create_singlecc_group(arena_.ctx(), cc(x0, y0, x1, y1), orient);
    // The group is put on the list directly, so its link back to the ground has to be set as well.
    g->ground = &ground_;
    lbs_rgn_list_append(&ground_.text_groups, g);
    return g;
  }
  LBS_Component* loose(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
    LBS_Component* c = cc(x0, y0, x1, y1);
    lbs_ground_add_rgn(&ground_, c);
    return c;
  }
  // Separate bits of nbr_flags, so the marks of one side can be cleared while another side keeps
  // its own: 0x01 | 0xC0 without the lower side leaves 0x01.
  static constexpr uint8_t kOtherLeft = 0x01, kSameAbove = 0x30, kSameBelow = 0xC0;

  // Neighbour links come in pairs; both ends are set, as a cut is expected to clear both.
  static void link_right(LBS_Region* a, LBS_Region* b) {
    a->nbr_right = b;
    b->nbr_left = a;
  }
  static void link_below(LBS_Region* a, LBS_Region* b) {
    a->nbr_below = b;
    b->nbr_above = a;
  }

  LBS_Ground ground_{};
};

TEST_F(ParagraphForming, TinyComponentsOnlyBecomeTooSmall) {
  LBS_Component* a = loose(0, 0, 2, 2);
  LBS_Component* b = loose(10, 0, 12, 2);
  EXPECT_EQ(lbs_pa_form_paragraphs(arena_.ctx(), &ground_, nullptr), LBS_OK);
  EXPECT_EQ(a->region_class, CLASS_TOO_SMALL);
  EXPECT_EQ(b->region_class, CLASS_TOO_SMALL);
  // The specks change class but stay on the ground's component list, with the count unchanged, and
  // no group or paragraph is made from them.
  EXPECT_EQ(ground_.text_ccs.head, a);
  EXPECT_EQ(ground_.text_cc_count, 2u);
  EXPECT_EQ(ground_.text_groups.head, nullptr);
  EXPECT_EQ(ground_.text_rgns.head, nullptr);
}

TEST_F(ParagraphForming, LooseComponentsJoinTheGroupTheyFitOrGetTheirOwn) {
  arena_->min_char_size = 4;
  LBS_Group* g = group(0, 10, 40, 17);
  // A stale link to itself and stale flags are planted, so that the checks below can tell a real
  // reset from values that were never set.
  g->nbr_left = g;
  g->nbr_flags = 3;
  LBS_Component* inside = loose(5, 11, 9, 16);
  LBS_Component* taller = loose(38, 9, 43, 18);  // 10 high beside a group 8 high
  ASSERT_EQ(lbs_pa_form_paragraphs(arena_.ctx(), &ground_, nullptr), LBS_OK);
  EXPECT_EQ(inside->parent, g);
  EXPECT_EQ(inside->orient, ORIENT_HORIZONTAL);
  EXPECT_EQ(g->child_count, 2u);
  EXPECT_EQ(g->nbr_left, nullptr);
  EXPECT_EQ(g->nbr_flags, 0);
  // Reset, then searched again with the new group: nothing on its left.
  EXPECT_EQ(g->nbr_dist_left, 1000);
  // It overlaps the group in columns 38..40 but sticks out by a row above and below, so it is
  // given a group of its own at the end of the list.
  ASSERT_NE(taller->parent, nullptr);
  EXPECT_EQ(taller->parent->kind, KIND_GROUP);
  EXPECT_EQ(ground_.text_groups.tail, taller->parent);
  EXPECT_EQ(ground_.text_ccs.head, nullptr);
  EXPECT_EQ(ground_.text_cc_count, 0u);
  // The scratch pointer must be empty again once forming is done.
  EXPECT_EQ(g->scratch, nullptr);
}

TEST(ParagraphJoins, SizesMatchWhenCloseOrWithinAQuarter) {
  struct Case {
    uint32_t a, b;
    bool expected;
  };
  // Being close is not enough: 3 and 4 fail though they are 1 apart, while 10 and 14 pass at 4
  // apart. For 12 the limit falls between 16, which is 4 away and a quarter of 16, and 17, which
  // is 5 away.
  for (const Case& c : {Case{10, 13, true}, Case{10, 14, true}, Case{10, 20, false},
                        Case{5, 5, true}, Case{3, 4, false}, Case{12, 16, true},
                        Case{12, 17, false}}) {
    SCOPED_TRACE(c.a * 100 + c.b);
    EXPECT_EQ(lbs_pa_sizes_match(4, c.a, c.b), c.expected);
    // The order of the two sizes must not matter.
    EXPECT_EQ(lbs_pa_sizes_match(4, c.b, c.a), c.expected);
  }
}

TEST_F(ParagraphForming, ASideNeighbourOfAnotherClassUnderTheJoinCutsTheLink) {
  // a above b; a's left neighbour is a picture whose ink reaches under b.
  LBS_Group* a = group(20, 0, 60, 9);
  LBS_Group* b = group(10, 12, 60, 21);
  // The ink covers columns 5..14 of rows 14 and 15, and b starts at column 10 in row 12, so
  // columns 10..14 run into it.
  Shape picture({"##########", "##########"}, 5, 14);
  link_below(a, b);
  a->nbr_left = picture.cc();
  a->nbr_flags = kOtherLeft | kSameBelow;
  b->nbr_flags = kSameAbove;
  // The check also acts: on a refusal it clears the link and its flags at both ends. The mark for
  // the left neighbour survives, because that neighbour is still there.
  EXPECT_EQ(lbs_pa_check_vertical_join(a, b), 0);
  EXPECT_EQ(a->nbr_below, nullptr);
  EXPECT_EQ(a->nbr_flags, kOtherLeft);
  EXPECT_EQ(b->nbr_above, nullptr);
  EXPECT_EQ(b->nbr_flags, 0);
  // A neighbour whose box reaches under the join but whose ink does not.
  Shape hook({"######.........",
              "", "", "", "", "", "", "", "",
              "..............#"},
             0, 14);
  a->nbr_left = hook.cc();
  link_below(a, b);
  a->nbr_flags = kOtherLeft | kSameBelow;
  // The box 0..14 by 14..23 overlaps b, but the ink lies in columns 0..5, left of b, and in row
  // 23, below b's last row 21. The link is therefore kept.
  EXPECT_EQ(lbs_pa_check_vertical_join(a, b), 1);
  EXPECT_EQ(a->nbr_below, b);
  EXPECT_EQ(a->nbr_flags, kOtherLeft | kSameBelow);
}

TEST_F(ParagraphForming, JoiningGroupsMakesGrowsAndMergesParagraphs) {
  LBS_Group* a = group(0, 0, 40, 9);
  LBS_Group* b = group(0, 12, 40, 21);
  LBS_Group* c = group(0, 24, 40, 33);
  LBS_Group* d = group(0, 50, 40, 59);
  LBS_Group* e = group(0, 62, 40, 71);
  ASSERT_EQ(lbs_pa_join_groups(arena_.ctx(), &ground_, a, b), LBS_OK);
  auto* p = static_cast<LBS_Paragraph*>(a->parent);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(b->parent, p);
  // At this stage the groups hang directly under the paragraph, without lines, and not in reading
  // order: b stands before a. Lines and their order come later, in lbs_pa_form_paragraphs.
  EXPECT_EQ(p->first_child, b);
  EXPECT_EQ(p->last_child, a);
  EXPECT_EQ(p->child_count, 2u);
  EXPECT_EQ(p->y1, 21);
  EXPECT_EQ(ground_.text_rgns.head, p);
  // The group that already has a paragraph may be either argument; here it is the second.
  ASSERT_EQ(lbs_pa_join_groups(arena_.ctx(), &ground_, c, b), LBS_OK);  // into b's paragraph
  EXPECT_EQ(c->parent, p);
  EXPECT_EQ(p->child_count, 3u);
  ASSERT_EQ(lbs_pa_join_groups(arena_.ctx(), &ground_, d, e), LBS_OK);
  // Kept for comparison, because the merge below empties this paragraph and its record goes to the
  // free list.
  LBS_Region* q = d->parent;
  ASSERT_EQ(lbs_pa_join_groups(arena_.ctx(), &ground_, c, d), LBS_OK);  // q merges into p
  EXPECT_EQ(d->parent, p);
  EXPECT_EQ(e->parent, p);
  EXPECT_EQ(p->child_count, 5u);
  EXPECT_EQ(p->y1, 71);
  EXPECT_EQ(ground_.text_rgns.head, p);
  EXPECT_EQ(ground_.text_rgns.tail, p);
  EXPECT_EQ(arena_->fl_para, q);
  // A group leaves the ground's list when it enters a paragraph, so all five are gone from it.
  EXPECT_EQ(ground_.text_groups.head, nullptr);
  // Both groups are in the same paragraph already; the call succeeds and changes nothing.
  EXPECT_EQ(lbs_pa_join_groups(arena_.ctx(), &ground_, a, e), LBS_OK);
  EXPECT_EQ(p->child_count, 5u);
}

TEST_F(ParagraphForming, ParagraphMembersAreRebuiltAsOrderedLines) {
  // The limit of 17 lies between 4 * 4 = 16 and 5 * 5 = 25, so a step of 4 rows stays in the line
  // and a step of 5 breaks it.
  arena_->line_join_dist_sq = 17;
  LBS_Group* a = group(0, 0, 10, 9);
  LBS_Group* b = group(12, 0, 20, 9);
  LBS_Group* c = group(22, 4, 30, 13);   // top 4 below b's: still b's line
  LBS_Group* d = group(32, 9, 40, 18);   // top 5 below c's: a line of its own
  LBS_Group* e = group(0, 20, 30, 29);
  LBS_Group* f = group(40, 25, 60, 29);  // same across1 as e
  ASSERT_EQ(lbs_pa_join_groups(arena_.ctx(), &ground_, a, e), LBS_OK);
  for (LBS_Group* g : {b, c, d, f})
    ASSERT_EQ(lbs_pa_join_groups(arena_.ctx(), &ground_, a, g), LBS_OK);
  // The line is followed along these links. The groups e and f are not linked, so they become
  // lines of their own although they end on the same row.
  link_right(a, b);
  link_right(b, c);
  link_right(c, d);
  auto* p = static_cast<LBS_Paragraph*>(a->parent);
  ASSERT_EQ(lbs_pa_form_paragraphs(arena_.ctx(), &ground_, nullptr), LBS_OK);
  std::vector<LBS_Region*> lines = members(p);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(members(lines[0]), (std::vector<LBS_Region*>{a, b, c}));
  EXPECT_EQ(members(lines[1]), (std::vector<LBS_Region*>{d}));
  // e was taken first (it was the first member), f later: f stands before e.
  EXPECT_EQ(members(lines[2]), (std::vector<LBS_Region*>{f}));
  EXPECT_EQ(members(lines[3]), (std::vector<LBS_Region*>{e}));
  auto* first = static_cast<LBS_TextLine*>(lines[0]);
  EXPECT_EQ(first->kind, KIND_LINE);
  EXPECT_EQ(first->orient, ORIENT_HORIZONTAL);
  EXPECT_EQ(first->x1, 30);
  EXPECT_EQ(first->across1, 13);
  // The thickness is that of the members, 10, although the slightly stepped line covers rows
  // 0..13, which is 14.
  EXPECT_EQ(first->line_thickness, 10);
  // Centres weighted by width: (11 * 9 + 9 * 9 + 9 * 17) / 29 / 2 = 5.
  EXPECT_EQ(first->line_centre, 5);
  EXPECT_EQ(first->pitch_above, 65535);
  EXPECT_EQ(p->child_count, 4u);
  // The four lines add up to 10 + 10 + 5 + 10; f is the one that is 5 high.
  EXPECT_EQ(p->sum_line_thickness, 35u);
  EXPECT_EQ(p->along1, 60);
  EXPECT_EQ(p->across1, 29);
}

TEST_F(ParagraphForming, AParagraphWithoutOrientationIsRebuiltAsVertical) {
  LBS_Group* a = group(0, 0, 9, 30, ORIENT_NONE);
  LBS_Group* b = group(12, 0, 21, 30, ORIENT_NONE);
  ASSERT_EQ(lbs_pa_join_groups(arena_.ctx(), &ground_, a, b), LBS_OK);
  auto* p = static_cast<LBS_Paragraph*>(a->parent);
  // Joining groups without orientation leaves the paragraph without one, which is the state that
  // forming has to settle.
  ASSERT_EQ(p->orient, ORIENT_NONE);
  ASSERT_EQ(lbs_pa_form_paragraphs(arena_.ctx(), &ground_, nullptr), LBS_OK);
  std::vector<LBS_Region*> lines = members(p);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->orient, ORIENT_VERTICAL);
  // Across now runs along x, so the lines are ordered by their right edges, 9 and 21.
  EXPECT_EQ(static_cast<LBS_TextLine*>(lines[0])->across1, 9);
  EXPECT_EQ(static_cast<LBS_TextLine*>(lines[1])->across1, 21);
  EXPECT_EQ(p->along0, 0);
  EXPECT_EQ(p->across1, 21);
}

}  // namespace

namespace {

// The cutting functions return their pieces in a list of the caller; the ground is needed by
// lbs_pa_split_frontend, which puts loose groups back on it.
class ParagraphSplitting : public ParagraphRecords {
 protected:
  LBS_Ground ground_{};
};

TEST_F(ParagraphSplitting, ARuleBetweenTwoLinesCutsAcross) {
  LBS_TextLine* top = line(0, 9, {{0, 100}});
  LBS_TextLine* low = line(20, 29, {{0, 100}});
  LBS_Paragraph* p = paragraph({top, low});
  // The rule is one row high, at row 14, within the white rows 10..19 between the two lines.
  Shape rule({"#####################"}, 0, 14);
  const uint16_t box[4] = {0, 14, 100, 15};
  uint32_t splits = 0;
  LBS_RegionList pieces{};
  ASSERT_EQ(lbs_pa_split_invisible_line(arena_.ctx(), &pieces, p, box, rule.cc(), &splits),
            LBS_OK);
  EXPECT_EQ(splits, 1u);
  std::vector<LBS_Region*> got = items(pieces);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(members(got[0]), (std::vector<LBS_Region*>{top}));
  EXPECT_EQ(members(got[1]), (std::vector<LBS_Region*>{low}));
  // A piece stands one level below the paragraph it was cut from, here 1 after 0.
  EXPECT_EQ(static_cast<LBS_Paragraph*>(got[0])->sub_level, 1);
  // The lines themselves move into the pieces, so the old paragraph is left empty.
  EXPECT_EQ(p->first_child, nullptr);
}

TEST_F(ParagraphSplitting, ThePieceStillOnTheIntruderIsTriedAgainAroundItsInk) {
  LBS_TextLine* top = line(0, 9, {{0, 100}});
  LBS_TextLine* middle = line(20, 29, {{0, 40}, {60, 100}});
  LBS_TextLine* low = line(40, 49, {{0, 100}});
  LBS_Paragraph* p = paragraph({top, middle, low});
  // A picture from between the first two lines down to between the last two.
  Shape picture(std::vector<std::string>(22, "###########"), 45, 14);
  const uint16_t box[4] = {45, 14, 55, 35};
  uint32_t splits = 0;
  LBS_RegionList pieces{};
  ASSERT_EQ(lbs_pa_split_invisible_line(arena_.ctx(), &pieces, p, box, picture.cc(), &splits),
            LBS_OK);
  // One cut into three; the middle piece, cut again around the picture's
  // ink inside it, cannot be cut (its line spans the ink) and comes last.
  EXPECT_EQ(splits, 1u);
  std::vector<LBS_Region*> got = items(pieces);
  // The order of the pieces is not the order on the page: the middle one was taken out for another
  // try and appended after the two that were clear of the picture.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(members(got[0]), (std::vector<LBS_Region*>{top}));
  EXPECT_EQ(members(got[1]), (std::vector<LBS_Region*>{low}));
  EXPECT_EQ(members(got[2]), (std::vector<LBS_Region*>{middle}));
}

TEST_F(ParagraphSplitting, TheLastRowOfALineStaysWhiteInTheProjection) {
  // B rows 0..20 marks 0..19, E rows 21..30 marks 21..29: row 20 is white.
  LBS_TextLine* b = line(0, 20, {{0, 100}});
  LBS_TextLine* e = line(21, 30, {{0, 40}});
  LBS_Paragraph* p = paragraph({b, e});
  // The box lies right of e, whose ink ends at column 40, and within e's rows. The cut therefore
  // has to run between b and e, though their boxes touch.
  const uint16_t box[4] = {60, 24, 100, 28};
  uint32_t splits = 0;
  LBS_RegionList out{};
  ASSERT_EQ(lbs_pa_split_around_box(arena_.ctx(), &out, p, box, &splits), LBS_OK);
  EXPECT_EQ(splits, 1u);
  std::vector<LBS_Region*> got = items(out);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(members(got[0]), (std::vector<LBS_Region*>{b}));
  EXPECT_EQ(members(got[1]), (std::vector<LBS_Region*>{e}));
}

TEST_F(ParagraphSplitting, OneLineIsNeverCutAcross) {
  LBS_TextLine* only = line(0, 9, {{0, 100}});
  LBS_Paragraph* p = paragraph({only});
  const uint16_t box[4] = {0, 20, 100, 25};
  uint32_t splits = 0;
  LBS_RegionList out{};
  ASSERT_EQ(lbs_pa_split_around_box(arena_.ctx(), &out, p, box, &splits), LBS_OK);
  // No cut leaves the output empty and the line in its paragraph, so the count of splits tells a
  // caller whether the paragraph is still whole.
  EXPECT_EQ(splits, 0u);
  EXPECT_EQ(out.head, nullptr);
  EXPECT_EQ(p->first_child, only);
}

TEST_F(ParagraphSplitting, AWhiteColumnBetweenColumnsOfLinesCutsAlong) {
  std::vector<LBS_TextLine*> left, right;
  for (uint16_t y : {0, 12, 24}) {
    left.push_back(line(y, static_cast<uint16_t>(y + 9), {{0, 40}}));
    right.push_back(line(y, static_cast<uint16_t>(y + 9), {{60, 100}}));
  }
  // The columns are handed over interleaved. Lines that end on the same row keep this order, so
  // the cut has to sort them apart while keeping each column from top to bottom.
  LBS_Paragraph* p = paragraph({left[0], right[0], left[1], right[1], left[2], right[2]});
  const uint16_t box[4] = {45, 0, 55, 33};
  uint32_t splits = 0;
  LBS_RegionList out{};
  ASSERT_EQ(lbs_pa_split_around_box(arena_.ctx(), &out, p, box, &splits), LBS_OK);
  // Two splits are counted here for two pieces, while a cut across into two or three counted one,
  // so the number of pieces cannot be read from the count.
  EXPECT_EQ(splits, 2u);
  std::vector<LBS_Region*> got = items(out);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(members(got[0]), (std::vector<LBS_Region*>(left.begin(), left.end())));
  EXPECT_EQ(members(got[1]), (std::vector<LBS_Region*>(right.begin(), right.end())));
}

TEST_F(ParagraphSplitting, ALineRunningUnderTheCutIsCutThrough) {
  // A stands left of the box at its height; C runs beneath both, its
  // components separated by the white column 30..39.
  LBS_TextLine* a = line(0, 9, {{0, 30}});
  LBS_TextLine* c = line(5, 14, {{0, 30}, {40, 100}});
  // The components are remembered before the cut, because the line c is divided and its halves can
  // be found again only through them.
  LBS_Region* c_left = static_cast<LBS_Group*>(c->first_child)->first_child;
  LBS_Region* c_right = c_left->next;
  LBS_Paragraph* p = paragraph({a, c});
  const uint16_t box[4] = {40, 0, 80, 3};
  uint32_t splits = 0;
  LBS_RegionList out{};
  ASSERT_EQ(lbs_pa_split_around_box(arena_.ctx(), &out, p, box, &splits), LBS_OK);
  EXPECT_EQ(splits, 2u);
  std::vector<LBS_Region*> got = items(out);
  ASSERT_EQ(got.size(), 2u);
  std::vector<LBS_Region*> left_lines = members(got[0]);
  ASSERT_EQ(left_lines.size(), 2u);
  EXPECT_EQ(left_lines[0], a);
  // From component to group to line: the left half of c is the second line of the left piece,
  // below a, which moved over whole.
  EXPECT_EQ(c_left->parent->parent, left_lines[1]);
  std::vector<LBS_Region*> middle_lines = members(got[1]);
  ASSERT_EQ(middle_lines.size(), 1u);
  EXPECT_EQ(c_right->parent->parent, middle_lines[0]);
  EXPECT_EQ(middle_lines[0]->x0, 40);
}

TEST_F(ParagraphSplitting, NothingToCutDecomposesTheParagraph) {
  LBS_TextLine* touched = line(0, 9, {{0, 40}, {60, 100}});
  LBS_TextLine* clear = line(5, 14, {{120, 200}});
  // The rows 0..9 and 5..14 overlap, so there is no white row between the two lines to cut along.
  LBS_Paragraph* p = paragraph({touched, clear});
  // The ink covers columns 50..60 and meets the first line's second component at column 60; the
  // other line starts at 120, well clear of it.
  Shape picture({"###########", "###########", "###########"}, 50, 2);
  const uint16_t box[4] = {0, 0, 200, 14};
  LBS_RegionList out{};
  ASSERT_EQ(lbs_pa_split_frontend(arena_.ctx(), &ground_, &out, p, box, picture.cc()), LBS_OK);
  EXPECT_EQ(p->first_child, nullptr);
  std::vector<LBS_Region*> got = items(out);
  ASSERT_EQ(got.size(), 1u);
  // The line without contact survives as a paragraph of its own; only the touched one is
  // dissolved.
  EXPECT_EQ(members(got[0]), (std::vector<LBS_Region*>{clear}));
  // The touched line is now one loose group holding both components.
  LBS_Region* loose = ground_.text_groups.head;
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->kind, KIND_GROUP);
  EXPECT_EQ(loose->parent, nullptr);
  EXPECT_EQ(static_cast<LBS_Group*>(loose)->child_count, 2u);
  EXPECT_EQ(loose->x1, 100);
  EXPECT_EQ(ground_.text_groups.tail, loose);
}

}  // namespace
