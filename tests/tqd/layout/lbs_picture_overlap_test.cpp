// Text and pictures overlapping: the decision for each candidate region and
// the phases of the ground-wide overlap step.
#include "tests/tqd/layout/lbs_fix_fixture.h"
#include "tqd/layout/lbs_overlap_candidates.h"
#include "tqd/layout/lbs_picture_overlap.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_text_attrs.h"

namespace {

using lbs_fix_test::Fixture;
using lbs_fix_test::items;
using lbs_fix_test::set_box;
using lbs_fix_test::members;
using lbs_test::Shape;

// Each helper allocates a region and, for pictures and text, registers it in ground_, because the
// tests check which of ground_'s lists a region ends up on as well as its class.
class Overlap : public Fixture {
 protected:
  // A picture component 300 x 300 at (100, 100), 80% ink.
  LBS_Component* picture() {
    // Boxes are inclusive at both ends, so 100 to 399 spans 300 pixels, and 72000 is 80% of 300 x
    // 300.
    LBS_Component* p = cc(100, 100, 399, 399, CLASS_PICTURE, 72000);
    lbs_rgn_list_append(&ground_.nontext_ccs, p);
    return p;
  }
  // Takes a width and height and converts them to inclusive corners: x0 = 200 with w = 10 gives x1
  // = 209. The group has a single member covering its whole box.
  LBS_Group* text(uint16_t x0, uint16_t y0, uint16_t w, uint16_t h, uint8_t orient,
                  uint32_t pixels = 0) {
    LBS_Group* g = group({cc(x0, y0, static_cast<uint16_t>(x0 + w - 1),
                             static_cast<uint16_t>(y0 + h - 1), CLASS_TEXT, pixels)},
                         orient);
    lbs_ground_add_rgn(&ground_, g);
    return g;
  }
  // Links the candidates through scratch in the order given and returns the head, or null for an
  // empty list. Clearing each region's scratch first ends the chain at the last one, whatever an
  // earlier use left there. A region must be listed only once, since a repeat would overwrite its
  // own link.
  static LBS_Region* chain(std::initializer_list<LBS_Region*> regions) {
    LBS_Region* head = nullptr;
    LBS_Region* tail = nullptr;
    for (LBS_Region* r : regions) {
      r->scratch = nullptr;
      if (tail) tail->scratch = r; else head = r;
      tail = r;
    }
    return head;
  }
  // The region that owns the ground in the full overlap step. It spans the whole page and is not
  // put on any list of ground_, so it can't become a candidate itself.
  LBS_Component* owner() {
    LBS_Component* o = cc(0, 0, kPage - 1, kPage - 1, CLASS_CONTAINER);
    return o;
  }
};

TEST_F(Overlap, AGroupAcrossThePageDirectionDeepInsideIsAbsorbed) {
  LBS_Component* p = picture();
  LBS_Group* vertical = text(200, 200, 10, 40, ORIENT_VERTICAL);
  // The arguments after the picture are the number of chained candidates, the page's text
  // direction and its text size. The return value is the number of regions absorbed.
  EXPECT_EQ(lbs_fto_resolve_candidates(ctx(), &ground_, chain({vertical}), p, 1, ORIENT_HORIZONTAL, 10), 1u);
  // The group is absorbed in place: the same object changes class and moves from text_groups to
  // nontext_rgns. A lone picture component gets no new member.
  EXPECT_EQ(vertical->region_class, CLASS_PICTURE);
  EXPECT_TRUE(lbs_as_cc(vertical->first_child)->cc_flags & CC_NO_INNER_GROUND);
  EXPECT_TRUE(items(ground_.text_groups).empty());
  EXPECT_EQ(items(ground_.nontext_rgns), (std::vector<LBS_Region*>{vertical}));
  // The resolver must take the chain apart again, because a leftover scratch link would corrupt
  // the next chain built from this region.
  EXPECT_EQ(vertical->scratch, nullptr);
}

TEST_F(Overlap, AOneMemberGroupDeepInsideIsAbsorbedAtTheEdgeTheShapeDecides) {
  struct Case {
    const char* name;
    uint16_t x0;
    uint8_t orient;
    bool absorbed;
  } cases[] = {
      {"deep inside", 200, ORIENT_HORIZONTAL, true},
      {"at the edge, clean area", 100, ORIENT_HORIZONTAL, false},
      {"at the edge, no orientation", 100, ORIENT_NONE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case with empty lists, so the picture and group of the previous case can't
    // influence this one.
    ground_ = {};
    LBS_Component* p = picture();
    // 162 ink pixels in an 18 x 18 box of 324 is exactly half ink. With ORIENT_NONE as the page
    // direction, running across the page can't be what decides here.
    LBS_Group* g = text(c.x0, 200, 18, 18, c.orient, 162);
    const uint32_t n = lbs_fto_resolve_candidates(ctx(), &ground_, chain({g}), p, 1, ORIENT_NONE, 10);
    EXPECT_EQ(n, c.absorbed ? 1u : 0u);
    EXPECT_EQ(g->region_class, c.absorbed ? CLASS_PICTURE : CLASS_TEXT);
    // The mark and absorption exclude each other: a group that stays text is marked as touching
    // the picture, while an absorbed one carries no such mark.
    EXPECT_EQ((g->attr & ATTR_TOUCHES_PICTURE) != 0, !c.absorbed);
  }
}

TEST_F(Overlap, AParagraphOfFiveWideLinesStaysText) {
  LBS_Component* p = picture();
  // Five lines, each 60 wide and 8 high, start 12 rows apart. The paragraph covers 200 to 259 by
  // 200 to 255, deep inside the picture, so its position alone would not keep it as text. The text
  // size passed below is 8, to match the line height.
  LBS_Paragraph* para = paragraph({line({group({cc(200, 200, 259, 207)})}), line({group({cc(200, 212, 259, 219)})}),
                                   line({group({cc(200, 224, 259, 231)})}), line({group({cc(200, 236, 259, 243)})}),
                                   line({group({cc(200, 248, 259, 255)})})});
  lbs_ground_add_rgn(&ground_, para);
  EXPECT_EQ(lbs_fto_resolve_candidates(ctx(), &ground_, chain({para}), p, 1, ORIENT_HORIZONTAL, 8), 0u);
  EXPECT_TRUE(para->attr & ATTR_TOUCHES_PICTURE);
  EXPECT_EQ(items(ground_.text_rgns), (std::vector<LBS_Region*>{para}));
}

TEST_F(Overlap, AnAbsorbedParagraphBecomesAPictureGroupBesideAComponent) {
  LBS_Component* p = picture();
  LBS_Component* letter = cc(200, 200, 219, 209, CLASS_TEXT, 100);
  LBS_Paragraph* para = one_line({letter});
  lbs_ground_add_rgn(&ground_, para);
  EXPECT_EQ(lbs_fto_resolve_candidates(ctx(), &ground_, chain({para}), p, 1, ORIENT_HORIZONTAL, 10), 1u);
  EXPECT_TRUE(items(ground_.text_rgns).empty());
  ASSERT_EQ(items(ground_.nontext_rgns).size(), 1u);
  EXPECT_EQ(ground_.nontext_rgns.head->region_class, CLASS_PICTURE);
  // The paragraph and line structure is dropped, but the component survives and is moved under a
  // new picture group. The picture itself is a component, so the text is kept in a group of its
  // own.
  EXPECT_EQ(letter->parent, ground_.nontext_rgns.head);
  EXPECT_TRUE(letter->cc_flags & CC_NO_INNER_GROUND);
  // The paragraph is back at the head of the arena's free list, so para must not be used as a
  // region after this point.
  EXPECT_EQ(arena_->fl_para, static_cast<LBS_Region*>(para));
}

TEST_F(Overlap, StructuredPicturesWithContentAreLeftAndOthersJoinAContainer) {
  LBS_Component* member = cc(100, 100, 299, 299, CLASS_PICTURE, 30000);
  LBS_Group* container = group({member}, ORIENT_NONE, CLASS_PICTURE);
  LBS_CcExtra with_content{};
  // A nonzero level_class is what sets the picture that stays apart from the one that joins. Both
  // have an extra record, so having one is not enough to be left alone.
  with_content.level_class = 7;
  LBS_CcExtra plain{};
  LBS_Component* kept = cc(150, 150, 199, 199, CLASS_STRUCTURED, 1000);
  kept->extra = &with_content;
  LBS_Component* joins = cc(250, 250, 320, 320, CLASS_STRUCTURED, 1000);
  joins->extra = &plain;
  LBS_Component* piece = cc(120, 120, 139, 139, CLASS_PICTURE, 200);
  for (LBS_Component* c : {kept, joins, piece}) lbs_rgn_list_append(&ground_.nontext_ccs, c);
  EXPECT_EQ(lbs_fto_resolve_candidates(ctx(), &ground_, chain({kept, joins, piece}), container, 3,
                                       ORIENT_HORIZONTAL, 10),
            2u);
  EXPECT_EQ(kept->region_class, CLASS_STRUCTURED);
  EXPECT_EQ(kept->extra, &with_content);
  EXPECT_EQ(items(ground_.nontext_ccs), (std::vector<LBS_Region*>{kept}));
  // Joining regions are appended behind the existing member in chain order, and the one left out
  // does not disturb that order.
  EXPECT_EQ(members(container), (std::vector<LBS_Region*>{member, joins, piece}));
  // Joining the container detaches the structured picture's extra record, while the picture left
  // alone keeps its own.
  EXPECT_EQ(joins->extra, nullptr);
  EXPECT_TRUE(joins->cc_flags & CC_NO_INNER_GROUND);
  // The container's box grows with its members: it ended at 299 and now reaches the joining
  // picture's right edge at 320.
  EXPECT_EQ(container->x1, 320);
  for (LBS_Region* r : {static_cast<LBS_Region*>(kept), static_cast<LBS_Region*>(joins),
                        static_cast<LBS_Region*>(piece)})
    EXPECT_EQ(r->scratch, nullptr);
}

// One direction has to outnumber the other clearly. With five vertical groups, 16 horizontal ones
// win and 15 do not, so exactly three to one still gives no direction.
TEST_F(Overlap, TextOrientationAndSize) {
  struct Case {
    const char* name;
    uint32_t horizontal, vertical;
    uint8_t answer;
  } cases[] = {
      {"empty", 0, 0, ORIENT_NONE},   {"one horizontal", 1, 0, ORIENT_HORIZONTAL},
      {"ten to one", 11, 1, ORIENT_HORIZONTAL}, {"sixteen to five", 16, 5, ORIENT_HORIZONTAL},
      {"fifteen to five", 15, 5, ORIENT_NONE},  {"three to two", 3, 2, ORIENT_NONE},
      {"vertical", 0, 4, ORIENT_VERTICAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LBS_RegionList groups{}, regions{};
    for (uint32_t i = 0; i < c.horizontal; ++i)
      lbs_rgn_list_append(&groups, group({cc(0, 0, 29, 9)}, ORIENT_HORIZONTAL));
    for (uint32_t i = 0; i < c.vertical; ++i)
      lbs_rgn_list_append(&groups, group({cc(0, 0, 11, 29)}, ORIENT_VERTICAL));
    // A value that no case expects, so the empty case proves that size is really written as 0.
    uint32_t size = 99;
    EXPECT_EQ(lbs_fto_text_orient_and_size(&groups, &regions, &size), c.answer);
    const uint32_t n = c.horizontal + c.vertical;
    // A horizontal group counts with its height of 10 and a vertical one with its width of 12. The
    // result is the average over all groups, rounded down: 16 and 5 give 220 / 21 = 10.
    EXPECT_EQ(size, n ? (10 * c.horizontal + 12 * c.vertical) / n : 0u);
  }
}

TEST_F(Overlap, PicturesBelongTogetherByOverlapOrCloseness) {
  struct Case {
    const char* name;
    uint16_t b[4];
    bool answer;
  } cases[] = {
      {"inside", {150, 150, 250, 250}, true},
      {"small and far", {600, 100, 620, 120}, false},
      {"small and near: the union is mostly the large one", {310, 100, 330, 120}, true},
      {"same size side by side", {301, 100, 500, 299}, false},
      {"mostly overlapping", {120, 100, 319, 299}, true},
  };
  // The fixed picture is 200 x 200. The near small one makes a union of 231 x 200 = 46200, of
  // which this picture fills 40000, or 86%. The equal neighbour makes a union of 400 x 200, of
  // which each fills only half.
  LBS_Component* a = cc(100, 100, 299, 299, CLASS_PICTURE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LBS_Component* b = cc(c.b[0], c.b[1], c.b[2], c.b[3], CLASS_PICTURE);
    EXPECT_EQ(lbs_fto_pictures_belong_together(52, a, b), c.answer);
    // The answer must not depend on which picture is passed first.
    EXPECT_EQ(lbs_fto_pictures_belong_together(52, b, a), c.answer);
  }
  // Neither picture fills much of the union, 100 of 4900 pixels each, and they lie 50 pixels
  // apart. Only the small size of the union, 70 on a side against a limit of 156, joins them.
  LBS_Component* s1 = cc(0, 0, 9, 9, CLASS_PICTURE);
  LBS_Component* s2 = cc(60, 60, 69, 69, CLASS_PICTURE);
  EXPECT_TRUE(lbs_fto_pictures_belong_together(52, s1, s2));  // union under 3 x 52
}

TEST_F(Overlap, PixelRunCheckCountsShortAndEdgeRuns) {
  Shape s({"##########", "#........#", "#...##...#", "#........#", "##########"});
  uint32_t shorts = 0, edges = 0;
  lbs_fto_pixel_run_check(s.cc(), 2, &shorts, &edges);
  // Runs: 1 + 2 + 3 + 2 + 1 = 9; the one-pixel side runs and the middle
  // two-pixel run are short (end - start < 2); all but the middle touch.
  EXPECT_EQ(shorts, 1000u * 7 / 9);
  // Both results are in thousandths, rounded down: 777 for short runs and 888 for edge runs.
  EXPECT_EQ(edges, 1000u * 8 / 9);
  // A component without runs must give 0 rather than divide by a zero run count. The call also
  // shows that the edge count may be left out by passing null.
  LBS_Component bare{};
  lbs_fto_pixel_run_check(&bare, 2, &shorts, nullptr);
  EXPECT_EQ(shorts, 0u);
}

TEST_F(Overlap, AnIsolatedSmoothBarIsAStrokeUnlessAlignedWithText) {
  // The right side wavers by one pixel between 3 and 4 wide, which still counts as smooth.
  Shape bar({"###", "###", "####", "####", "###", "###", "###", "###", "####", "###"}, 300, 300);
  LBS_Group* g = group({bar.cc()}, ORIENT_HORIZONTAL);
  EXPECT_TRUE(lbs_fto_is_isolated_stroke(4, g));
  // Covers the same rows as the bar, 300 to 309, and ends three pixels to its left, so the bar
  // could be a character at the end of that line.
  LBS_Group* line_left = group({cc(200, 300, 296, 309)}, ORIENT_HORIZONTAL);
  g->nbr_left = line_left;
  EXPECT_FALSE(lbs_fto_is_isolated_stroke(4, g));
  g->nbr_left = nullptr;
  // A hole in the second row and a missing pixel in the fourth break the smooth outline. This
  // group is given no neighbour, so the shape alone must reject it.
  Shape ragged({"###", "#.#", "###", "##.", "###", "###", "###", "###", "###", "###"}, 300, 300);
  LBS_Group* r = group({ragged.cc()}, ORIENT_HORIZONTAL);
  EXPECT_FALSE(lbs_fto_is_isolated_stroke(4, r));
}

TEST_F(Overlap, ASmallGroundIsLeftUnchanged) {
  picture();
  LBS_Group* g = text(200, 200, 10, 40, ORIENT_VERTICAL);
  // The box is 51 wide and 501 high, so being narrow in one direction is enough for the step to
  // leave the ground alone.
  LBS_Component* small = cc(0, 0, 50, 500, CLASS_CONTAINER);
  EXPECT_EQ(lbs_fix_tnt_overlap(ctx(), &ground_, small), LBS_OK);
  // The group lies well inside the picture, so an attribute of 0 shows that the step returned
  // before even marking contacts.
  EXPECT_EQ(g->attr, 0);
  EXPECT_EQ(items(ground_.text_groups), (std::vector<LBS_Region*>{g}));
}

TEST_F(Overlap, PageCoveringPicturesAreNotGathered) {
  struct Case {
    uint16_t x1, y1;
    bool gathered;
  } cases[] = {{972, 972, false}, {870, 512, true}};  // 95% both ways; 85% by 50%
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x1);
    ground_ = {};
    // The picture's ink is a broad border, far from the text group: spanning
    // the page, it still reaches for the text it touches, and this text
    // touches only the picture's box.
    std::vector<std::string> rows(c.y1 + 1u, std::string(c.x1 + 1u, '#'));
    // Hollows out everything but a border 100 pixels wide on each side. The text at 200 to 217
    // therefore lies in the empty middle, at least 100 pixels from any ink.
    for (size_t y = 100; y + 100 <= c.y1; ++y)
      std::fill(rows[y].begin() + 100, rows[y].end() - 100, '.');
    Shape ink(rows, 0, 0);
    LBS_Component* p = ink.cc();
    p->extra = nullptr;
    p->region_class = CLASS_PICTURE;
    // The ink count is set by hand to about 80% of the box and does not follow from the drawn
    // border, which covers far less. The picture thus counts as dense while its runs stay away
    // from the text.
    p->pixel_count = p->area_total = uint32_t{c.x1} * c.y1 * 8 / 10;
    lbs_rgn_list_append(&ground_.nontext_ccs, p);
    LBS_Group* g = text(200, 200, 18, 18, ORIENT_HORIZONTAL, 162);
    EXPECT_EQ(lbs_fix_tnt_overlap(ctx(), &ground_, owner()), LBS_OK);
    EXPECT_EQ(g->region_class, c.gathered ? CLASS_PICTURE : CLASS_TEXT);
  }
}

TEST_F(Overlap, OverlappingPicturesFormAGroupUnlessGroupingIsOff) {
  for (bool off : {false, true}) {
    SCOPED_TRACE(off);
    ground_ = {};
    // The flags live in the arena and outlast the reset of ground_, so each pass sets them
    // explicitly.
    arena_->option_flags = off ? OPT_NO_NONTEXT_GROUPING : 0;
    // Both pictures are about 60% ink, 24240 of 201 x 201 and 6120 of 101 x 101, and the second
    // lies entirely inside the first.
    LBS_Component* a = cc(100, 100, 300, 300, CLASS_PICTURE, 24240);
    LBS_Component* b = cc(150, 150, 250, 250, CLASS_PICTURE, 6120);
    lbs_rgn_list_append(&ground_.nontext_ccs, a);
    lbs_rgn_list_append(&ground_.nontext_ccs, b);
    EXPECT_EQ(lbs_fix_tnt_overlap(ctx(), &ground_, owner()), LBS_OK);
    if (off) {
      EXPECT_EQ(items(ground_.nontext_ccs), (std::vector<LBS_Region*>{a, b}));
      EXPECT_TRUE(items(ground_.nontext_rgns).empty());
    } else {
      // Grouping moves both components off the component list and under one new group, so neither
      // is listed twice.
      EXPECT_TRUE(items(ground_.nontext_ccs).empty());
      ASSERT_EQ(items(ground_.nontext_rgns).size(), 1u);
      EXPECT_EQ(members(ground_.nontext_rgns.head), (std::vector<LBS_Region*>{a, b}));
    }
  }
}

class PictureGroups : public Overlap {
 protected:
  // A dense picture group of one solid component 300 x 300.
  LBS_Group* picture_group() {
    // Here the picture is already a group on nontext_rgns, so absorbed text can become its member
    // directly instead of forming a separate picture group.
    LBS_Group* q = group({cc(100, 100, 399, 399, CLASS_PICTURE)}, ORIENT_NONE, CLASS_PICTURE);
    lbs_rgn_list_append(&ground_.nontext_rgns, q);
    return q;
  }
};

TEST_F(PictureGroups, ATextGroupMostlyOutsideIsMarkedButNotGathered) {
  LBS_Group* q = picture_group();
  LBS_Group* g = text(390, 200, 30, 10, ORIENT_HORIZONTAL);  // a third inside
  EXPECT_EQ(lbs_fix_tnt_overlap(ctx(), &ground_, owner()), LBS_OK);
  EXPECT_TRUE(g->attr & ATTR_TOUCHES_PICTURE);
  EXPECT_EQ(g->region_class, CLASS_TEXT);
  // The member count shows that contact alone adds nothing to the picture group.
  EXPECT_EQ(q->child_count, 1u);
}

TEST_F(PictureGroups, AHorizontalPageAbsorbsAVerticalGroupAtOnce) {
  LBS_Group* q = picture_group();
  // These sixteen groups lie to the right of the picture and serve only to set the page direction.
  // With the horizontal group below they make 17 against one vertical, well past three to one.
  for (uint16_t i = 0; i < 16; ++i) text(500, static_cast<uint16_t>(20 * i), 40, 10, ORIENT_HORIZONTAL);
  LBS_Group* vertical = text(100, 200, 10, 40, ORIENT_VERTICAL);  // on the group's left edge
  // Saved before the call because the group is dissolved when its member moves to the picture
  // group, so the member can't be reached through it afterwards.
  LBS_Region* stroke = vertical->first_child;
  LBS_Group* horizontal = text(200, 100, 40, 10, ORIENT_HORIZONTAL);  // on its top edge
  EXPECT_EQ(lbs_fix_tnt_overlap(ctx(), &ground_, owner()), LBS_OK);
  EXPECT_EQ(stroke->parent, q);
  EXPECT_EQ(stroke->region_class, CLASS_PICTURE);
  // Also on the picture's edge, but running along the page direction, so it is only marked.
  EXPECT_EQ(horizontal->region_class, CLASS_TEXT);
  EXPECT_TRUE(horizontal->attr & ATTR_TOUCHES_PICTURE);
  EXPECT_EQ(q->child_count, 2u);
  // The emptied group has gone back to the arena's free list, and only its former member lives on.
  EXPECT_EQ(arena_->fl_group, static_cast<LBS_Region*>(vertical));
}

TEST_F(Overlap, ALonelyStrokeBecomesAPicture) {
  Shape bar({"###", "###", "####", "####", "###", "###", "###", "###", "####", "###",
             "###", "###", "###", "###", "###", "###", "####", "###", "###", "###"},
            300, 300);
  bar.cc()->pixel_count = 50;
  bar.cc()->region_class = CLASS_TEXT;
  bar.cc()->extra = nullptr;
  LBS_Group* g = group({bar.cc()}, ORIENT_HORIZONTAL);
  // Widens the group's box to 5 x 20 = 100 pixels, so the 50 ink pixels set above make it half
  // ink.
  set_box(g, 300, 300, 304, 319);
  lbs_ground_add_rgn(&ground_, g);
  EXPECT_EQ(lbs_fix_tnt_overlap(ctx(), &ground_, owner()), LBS_OK);
  // The ground holds no picture at all, so the change of class comes from the stroke's own shape
  // and isolation, not from any overlap.
  EXPECT_EQ(g->region_class, CLASS_PICTURE);
  EXPECT_TRUE(bar.cc()->cc_flags & CC_NO_INNER_GROUND);
}

}  // namespace
