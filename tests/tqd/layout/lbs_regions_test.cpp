// Ground lists, rule lists, reclassification, orientation, release of
// regions marked for it and the small region queries, on hand-built trees.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using lbs_test::Arena;
using lbs_test::set_box;
using lbs_test::link_member;

// Zeroed records that live as long as the test.
class Records {
 public:
  LBS_Component* cc(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t cls = 0) {
    ccs_.emplace_back();
    LBS_Component* r = &ccs_.back();
    *r = {};
    box(r, x0, y0, x1, y1, cls, KIND_CC);
    return r;
  }
  // Here the box, orientation and sums stay zero, whatever the children hold; a test that needs
  // them sets them itself. Paragraphs and lines get the larger records that their kind is cast to.
  LBS_Group* group(uint8_t kind, uint8_t cls, std::initializer_list<LBS_Region*> children) {
    LBS_Group* g;
    if (kind == KIND_PARAGRAPH) {
      paras_.emplace_back();
      g = &paras_.back();
      *static_cast<LBS_Paragraph*>(g) = {};
    } else if (kind == KIND_LINE) {
      lines_.emplace_back();
      g = &lines_.back();
      *static_cast<LBS_TextLine*>(g) = {};
    } else {
      groups_.emplace_back();
      g = &groups_.back();
      *g = {};
    }
    g->kind = kind;
    g->region_class = cls;
    for (LBS_Region* child : children) {
      // Linking joins the child to its parent and siblings but the count is kept separately, so
      // the two steps belong together.
      link_member(g, child);
      ++g->child_count;
    }
    return g;
  }
  // The record is attached to nothing; the caller stores it in a component's extra field.
  LBS_CcExtra* extra() {
    extras_.emplace_back();
    extras_.back() = {};
    return &extras_.back();
  }

 private:
  static void box(LBS_Region* r, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t cls,
                  uint8_t kind) {
    set_box(r, x0, y0, x1, y1);
    r->region_class = cls;
    r->kind = kind;
  }
  // Growing a deque at its end does not move its elements, so the pointers handed out stay good
  // while the tree is being built.
  std::deque<LBS_Component> ccs_;
  std::deque<LBS_Group> groups_;
  std::deque<LBS_TextLine> lines_;
  std::deque<LBS_Paragraph> paras_;
  std::deque<LBS_CcExtra> extras_;
};

// The list walked forwards, checking the backward links on the way.
std::vector<LBS_Region*> items(const LBS_RegionList& list) {
  std::vector<LBS_Region*> out;
  LBS_Region* before = nullptr;
  for (LBS_Region* at = list.head; at; at = at->next) {
    EXPECT_EQ(at->prev, before);
    before = at;
    out.push_back(at);
  }
  // This also holds for an empty list, where the tail must be null too, so a removal that clears
  // only the head is caught.
  EXPECT_EQ(list.tail, before);
  return out;
}

// Names a destination in the case table, since the ground itself is created anew for each case and
// its list addresses are not known beforehand.
enum Which { NONE, TEXT_CCS, NONTEXT_CCS, TEXT_GROUPS, NONTEXT_RGNS, TEXT_RGNS, HRULES, VRULES };

// The rule lists belong to the classification record, not to the ground, so the caller passes the
// same record that it attached to the ground.
LBS_RegionList* list_of(LBS_Ground& g, LBS_ClfyInfo& c, Which which) {
  switch (which) {
    case TEXT_CCS: return &g.text_ccs;
    case NONTEXT_CCS: return &g.nontext_ccs;
    case TEXT_GROUPS: return &g.text_groups;
    case NONTEXT_RGNS: return &g.nontext_rgns;
    case TEXT_RGNS: return &g.text_rgns;
    case HRULES: return &c.hrules;
    case VRULES: return &c.vrules;
    // NONE ends here, and null is also what lbs_ground_add_rgn returns when it places a region on
    // no list.
    default: return nullptr;
  }
}

// Two regions of the same kind and class go through each case, which shows that adding appends at
// the tail, and that removal works both with a neighbour left and for the last region on the list.
TEST(LbsGroundLists, EachKindAndClassGoesOnItsListAndComesOffAgain) {
  struct Case {
    uint8_t kind, cls;
    // A rule goes to hrules or vrules only when the ground has a classification record; without
    // one it stays on the non-text list for its kind.
    bool with_clfy;
    Which expected;
    // What one such region adds to text_cc_count. Only components on the text list count, so text
    // groups, lines and paragraphs have 0 here.
    uint32_t counted;
  } cases[] = {
      {KIND_CC, CLASS_TEXT, false, TEXT_CCS, 1},
      {KIND_CC, CLASS_TOO_SMALL, false, TEXT_CCS, 1},
      {KIND_GROUP, CLASS_TOO_SMALL, false, NONTEXT_RGNS, 0},
      {KIND_GROUP, CLASS_TEXT, false, TEXT_GROUPS, 0},
      {KIND_LINE, CLASS_TEXT, false, TEXT_RGNS, 0},
      {KIND_PARAGRAPH, CLASS_TEXT, false, TEXT_RGNS, 0},
      {KIND_CC, CLASS_PICTURE, false, NONTEXT_CCS, 0},
      {KIND_CC, CLASS_NONE, false, NONTEXT_CCS, 0},
      {KIND_GROUP, CLASS_STRUCTURED, false, NONTEXT_RGNS, 0},
      {KIND_CC, CLASS_IGNORED, false, NONTEXT_CCS, 0},
      {KIND_CC, CLASS_HRULE, false, NONTEXT_CCS, 0},
      {KIND_CC, CLASS_HRULE, true, HRULES, 0},
      {KIND_GROUP, CLASS_VRULE, true, VRULES, 0},
      {KIND_GROUP, CLASS_VRULE, false, NONTEXT_RGNS, 0},
      {KIND_CC, 3, false, NONE, 0},
      {KIND_CC, CLASS_CELL_INTERIOR, false, NONE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int{c.kind} << " class " << int{c.cls});
    // Records, ground and rule lists are fresh for each case, so no count or link carries over
    // from the one before.
    Records records;
    LBS_ClfyInfo clfy{};
    LBS_Ground ground{};
    if (c.with_clfy) ground.clfy = &clfy;
    LBS_Region* region = c.kind == KIND_CC ? static_cast<LBS_Region*>(records.cc(0, 0, 3, 3, c.cls))
                                           : records.group(c.kind, c.cls, {});
    LBS_Region* before = c.kind == KIND_CC ? static_cast<LBS_Region*>(records.cc(0, 0, 3, 3, c.cls))
                                           : records.group(c.kind, c.cls, {});
    LBS_RegionList* expected = list_of(ground, clfy, c.expected);
    // The region called before is added first, so it has to be at the head when region follows it.
    EXPECT_EQ(lbs_ground_add_rgn(&ground, before), expected);
    EXPECT_EQ(lbs_ground_add_rgn(&ground, region), expected);
    EXPECT_EQ(ground.text_cc_count, 2 * c.counted);
    // A refused region keeps its null ground pointer, and there is nothing to take off a list
    // afterwards.
    if (!expected) {
      EXPECT_EQ(region->ground, nullptr);
      continue;
    }
    EXPECT_EQ(region->ground, &ground);
    EXPECT_EQ(items(*expected), (std::vector<LBS_Region*>{before, region}));
    // First the tail goes, then the sole remaining region; the count drops by one each time for
    // text components and stays 0 for the others.
    lbs_ground_remove_rgn(&ground, region);
    EXPECT_EQ(items(*expected), (std::vector<LBS_Region*>{before}));
    EXPECT_EQ(ground.text_cc_count, c.counted);
    lbs_ground_remove_rgn(&ground, before);
    EXPECT_TRUE(items(*expected).empty());
    EXPECT_EQ(ground.text_cc_count, 0u);
  }
}

// Five pictures are linked as head, r[0], r[1], r[2], r[3]. Taking out r[1], then head, then r[3]
// covers a middle, a first and a last position, and items checks both link directions on what is
// left.
TEST(LbsGroundLists, RemovingFromHeadMiddleAndTailKeepsTheListWhole) {
  Records records;
  LBS_Ground ground{};
  LBS_Region* r[4];
  for (auto& at : r) {
    at = records.cc(0, 0, 1, 1, CLASS_PICTURE);
    lbs_ground_add_rgn(&ground, at);
  }
  LBS_Region* head = records.cc(0, 0, 1, 1, CLASS_PICTURE);
  // Adding at the head chooses the list in the same way as adding at the tail and differs only in
  // the end it links to.
  EXPECT_EQ(lbs_ground_add_rgn_head(&ground, head), &ground.nontext_ccs);
  EXPECT_EQ(items(ground.nontext_ccs), (std::vector<LBS_Region*>{head, r[0], r[1], r[2], r[3]}));
  lbs_ground_remove_rgn(&ground, r[1]);
  lbs_ground_remove_rgn(&ground, head);
  lbs_ground_remove_rgn(&ground, r[3]);
  EXPECT_EQ(items(ground.nontext_ccs), (std::vector<LBS_Region*>{r[0], r[2]}));
}

// A text component would normally go to text_ccs and raise the count to 1; having a parent is what
// stops it. The group must be built before the call for that reason.
TEST(LbsGroundLists, RegionsWithAParentAreOnNoList) {
  Records records;
  LBS_Ground ground{};
  LBS_Component* member = records.cc(0, 0, 1, 1, CLASS_TEXT);
  records.group(KIND_GROUP, CLASS_TEXT, {member});
  EXPECT_EQ(lbs_ground_add_rgn(&ground, member), nullptr);
  EXPECT_EQ(ground.text_cc_count, 0u);
}

TEST(LbsRuleLists, RulesMoveOutAndBackToTheNonTextTails) {
  Arena arena;
  Records records;
  LBS_Ground ground{};
  LBS_Component* picture = records.cc(0, 0, 9, 9, CLASS_PICTURE);
  LBS_Component* hrule = records.cc(0, 20, 50, 21, CLASS_HRULE);
  LBS_Component* vrule_cc = records.cc(60, 0, 61, 40, CLASS_VRULE);
  LBS_Group* vrule_group = records.group(KIND_GROUP, CLASS_VRULE, {});
  // Only the corners are given here, leaving width and height at zero for the checks at the end of
  // the test.
  vrule_group->x0 = 70;
  vrule_group->y0 = 0;
  vrule_group->x1 = 71;
  vrule_group->y1 = 30;
  LBS_Group* art = records.group(KIND_GROUP, CLASS_STRUCTURED, {});
  // The ground has no classification record yet, so the rules land among the other non-text
  // regions, as the next check confirms for the components. Attaching the record earlier would
  // send them straight to the rule lists.
  for (LBS_Region* r : std::initializer_list<LBS_Region*>{hrule, picture, vrule_cc, vrule_group, art})
    lbs_ground_add_rgn(&ground, r);
  ASSERT_EQ(items(ground.nontext_ccs), (std::vector<LBS_Region*>{hrule, picture, vrule_cc}));

  LBS_ClfyInfo clfy{};
  ground.clfy = &clfy;
  lbs_rgn_make_line_lists(arena.ctx(), &ground);
  // Components and groups share a rule list: the vertical one holds one of each, while the picture
  // and the structured group stay behind.
  EXPECT_EQ(items(clfy.hrules), (std::vector<LBS_Region*>{hrule}));
  EXPECT_EQ(items(clfy.vrules), (std::vector<LBS_Region*>{vrule_cc, vrule_group}));
  EXPECT_EQ(items(ground.nontext_ccs), (std::vector<LBS_Region*>{picture}));
  EXPECT_EQ(items(ground.nontext_rgns), (std::vector<LBS_Region*>{art}));
  // The context's sentinels take no lasting part in the lists, so neither may still point at a
  // region after the call.
  EXPECT_EQ(arena->sentinel_a.next, nullptr);
  EXPECT_EQ(arena->sentinel_b.next, nullptr);

  // Each rule returns to the list for its kind, horizontal before vertical, behind what stayed
  // there. The original order is not restored: hrule was first and now follows picture.
  lbs_rgn_unmake_line_lists(&ground);
  EXPECT_EQ(items(ground.nontext_ccs), (std::vector<LBS_Region*>{picture, hrule, vrule_cc}));
  EXPECT_EQ(items(ground.nontext_rgns), (std::vector<LBS_Region*>{art, vrule_group}));
  // The size now follows from the inclusive corners: 71 - 70 + 1 = 2 and 30 - 0 + 1 = 31.
  EXPECT_EQ(vrule_group->width, 2);
  EXPECT_EQ(vrule_group->height, 31);
  EXPECT_TRUE(items(clfy.hrules).empty());
  EXPECT_TRUE(items(clfy.vrules).empty());
}

// With nothing to move, both ends of both rule lists have to stay null.
TEST(LbsRuleLists, EmptyGroundGivesEmptyRuleLists) {
  Arena arena;
  LBS_Ground ground{};
  LBS_ClfyInfo clfy{};
  ground.clfy = &clfy;
  lbs_rgn_make_line_lists(arena.ctx(), &ground);
  EXPECT_EQ(clfy.hrules.head, nullptr);
  EXPECT_EQ(clfy.hrules.tail, nullptr);
  EXPECT_EQ(clfy.vrules.head, nullptr);
  EXPECT_EQ(clfy.vrules.tail, nullptr);
}

// The tree is a line over a group over two components, so the class has to travel two levels. Only
// b has an extra record, which shows what happens to one when its component turns into text.
TEST(LbsReclassify, GroupsPassTheClassDownAndComponentsUpdateTheirRecords) {
  Arena arena;
  Records records;
  LBS_Component* a = records.cc(0, 0, 5, 5);
  LBS_Component* b = records.cc(8, 0, 12, 5);
  LBS_CcExtra* extra = records.extra();
  b->extra = extra;
  LBS_Group* group = records.group(KIND_GROUP, CLASS_NONE, {a, b});
  LBS_Group* line = records.group(KIND_LINE, CLASS_NONE, {group});

  lbs_rgn_reclassify(arena.ctx(), line, CLASS_TEXT);
  for (LBS_Region* r : std::initializer_list<LBS_Region*>{line, group, a, b})
    EXPECT_EQ(r->region_class, CLASS_TEXT);
  // A component that becomes text gives up its extra record, which goes to the context's free list
  // for reuse; a pointer to it kept elsewhere would then refer to a recycled record.
  EXPECT_EQ(b->extra, nullptr);
  EXPECT_EQ(arena->fl_cc_extra, extra);

  // Turning a into a picture marks it as having no inner ground. Its sibling b, which stays text,
  // must not receive the mark.
  lbs_rgn_reclassify(arena.ctx(), a, CLASS_PICTURE);
  EXPECT_TRUE(a->cc_flags & CC_NO_INNER_GROUND);
  EXPECT_FALSE(b->cc_flags & CC_NO_INNER_GROUND);
}

// The first call starts at the top and goes down; the second starts at a component and has to
// climb to the line before going down again, or a and the containers would keep the old direction.
TEST(LbsOrientation, GroupsAndLinesPassTheOrientationDown) {
  Arena arena;
  Records records;
  LBS_Ground ground{};
  LBS_Component* a = records.cc(0, 0, 5, 5);
  LBS_Component* b = records.cc(8, 0, 12, 5);
  LBS_Group* group = records.group(KIND_GROUP, CLASS_TEXT, {a, b});
  LBS_Group* line = records.group(KIND_LINE, CLASS_TEXT, {group});
  EXPECT_EQ(lbs_rgn_set_orientation(arena.ctx(), &ground, line, ORIENT_HORIZONTAL), LBS_OK);
  for (LBS_Region* r : std::initializer_list<LBS_Region*>{line, group, a, b})
    EXPECT_EQ(r->orient, ORIENT_HORIZONTAL);

  // A member whose parent reads the other way turns the whole tree.
  EXPECT_EQ(lbs_rgn_set_orientation(arena.ctx(), &ground, b, ORIENT_VERTICAL), LBS_OK);
  for (LBS_Region* r : std::initializer_list<LBS_Region*>{line, group, a, b})
    EXPECT_EQ(r->orient, ORIENT_VERTICAL);
}

// The box is x 10 to 30 and y 20 to 40. Reading vertically, along takes the y range and across
// takes the x range, so the two pairs of results change places.
TEST(LbsOrientation, ParagraphsWithoutLinesTakeTheNewReadingBox) {
  Arena arena;
  Records records;
  LBS_Ground ground{};
  auto* paragraph = static_cast<LBS_Paragraph*>(records.group(KIND_PARAGRAPH, CLASS_TEXT, {}));
  paragraph->x0 = 10;
  paragraph->y0 = 20;
  paragraph->x1 = 30;
  paragraph->y1 = 40;
  // Values other than zero are planted in the sums so that the zeros checked below prove a reset,
  // not just untouched fields.
  paragraph->sum_width = 7;
  paragraph->sum_line_thickness = 9;
  EXPECT_EQ(lbs_rgn_set_orientation(arena.ctx(), &ground, paragraph, ORIENT_VERTICAL), LBS_OK);
  EXPECT_EQ(paragraph->orient, ORIENT_VERTICAL);
  EXPECT_EQ(paragraph->along0, 20);
  EXPECT_EQ(paragraph->across0, 10);
  EXPECT_EQ(paragraph->along1, 40);
  EXPECT_EQ(paragraph->across1, 30);
  EXPECT_EQ(paragraph->sum_width, 0u);
  EXPECT_EQ(paragraph->sum_line_thickness, 0u);
}

// Turning a paragraph takes its lines apart, because lines that read horizontally do not hold as
// vertical ones. The six components are each 6 by 6 and, read vertically, each becomes a line of
// its own, although neighbours such as x 0 to 5 and x 2 to 7 overlap.
TEST(LbsOrientation, ParagraphLinesAreReformedOneComponentPerLine) {
  Arena arena;
  Records records;
  LBS_Ground ground{};
  LBS_Component* top[3] = {records.cc(0, 0, 5, 5), records.cc(10, 0, 15, 5),
                           records.cc(20, 0, 25, 5)};
  LBS_Component* low[3] = {records.cc(2, 10, 7, 15), records.cc(12, 10, 17, 15),
                           records.cc(22, 10, 27, 15)};
  LBS_Group* g1 = records.group(KIND_GROUP, CLASS_TEXT, {top[0], top[1], top[2]});
  LBS_Group* g2 = records.group(KIND_GROUP, CLASS_TEXT, {low[0], low[1], low[2]});
  LBS_Group* l1 = records.group(KIND_LINE, CLASS_TEXT, {g1});
  LBS_Group* l2 = records.group(KIND_LINE, CLASS_TEXT, {g2});
  auto* paragraph =
      static_cast<LBS_Paragraph*>(records.group(KIND_PARAGRAPH, CLASS_TEXT, {l1, l2}));
  paragraph->x0 = 0;
  paragraph->y0 = 0;
  paragraph->x1 = 27;
  paragraph->y1 = 15;
  // The helper leaves the orientation zero, so the containers are made horizontal by hand before
  // the turn.
  for (LBS_Region* r : std::initializer_list<LBS_Region*>{paragraph, l1, l2, g1, g2})
    r->orient = ORIENT_HORIZONTAL;
  // The call names a component three levels below the paragraph, yet the whole paragraph is
  // rebuilt.
  ASSERT_EQ(lbs_rgn_set_orientation(arena.ctx(), &ground, top[1], ORIENT_VERTICAL), LBS_OK);
  EXPECT_EQ(paragraph->orient, ORIENT_VERTICAL);
  EXPECT_EQ(paragraph->child_count, 6u);
  // Six components of width 6 give 36, and since thickness is measured along x in a vertical line,
  // the line thicknesses add up to 36 as well.
  EXPECT_EQ(paragraph->sum_width, 36u);
  EXPECT_EQ(paragraph->sum_line_thickness, 36u);
  // The new lines are in order across the page, so components of the upper and lower rows
  // alternate: 0 to 5, 2 to 7, 10 to 15, 12 to 17 and so on.
  const uint16_t right_edges[] = {5, 7, 15, 17, 25, 27};
  LBS_Region* at = paragraph->first_child;
  for (uint16_t x1 : right_edges) {
    ASSERT_NE(at, nullptr);
    auto* line = static_cast<LBS_TextLine*>(at);
    EXPECT_EQ(line->across1, x1);
    EXPECT_EQ(line->orient, ORIENT_VERTICAL);
    EXPECT_EQ(line->parent, paragraph);
    EXPECT_EQ(line->child_count, 1u);
    at = at->next;
  }
  // Running out exactly after six lines shows that no old line is still linked in.
  EXPECT_EQ(at, nullptr);
  EXPECT_EQ(paragraph->last_child->x1, 27);
  EXPECT_EQ(paragraph->along0, 0);
  EXPECT_EQ(paragraph->across1, 27);
  // Both old lines went to the free list, both old groups (taken from the
  // last line back) wait for release.
  EXPECT_TRUE(arena->fl_line == l1 || arena->fl_line == l2);
  EXPECT_EQ(ground.text_groups.head, g2);
  EXPECT_EQ(ground.text_groups.tail, g1);
  for (LBS_Group* g : {g1, g2}) {
    EXPECT_TRUE(g->flags & FREE_PENDING);
    // The emptied groups keep a pointer to the paragraph that now owns their components, although
    // they are no longer among its children.
    EXPECT_EQ(g->parent, paragraph);
    EXPECT_EQ(g->first_child, nullptr);
  }
}

// The last argument decides whether marked rules are released too: 0 leaves them on their lists, 1
// takes them off. Unmarked regions stay in both cases.
TEST(LbsRelease, MarkedRegionsGoToTheirFreeListsRulesOnlyWhenAsked) {
  Arena arena;
  Records records;
  LBS_Ground ground{};
  LBS_ClfyInfo clfy{};
  LBS_Group* keep_para = records.group(KIND_PARAGRAPH, CLASS_TEXT, {});
  LBS_Group* drop_para = records.group(KIND_PARAGRAPH, CLASS_TEXT, {});
  LBS_Group* keep_group = records.group(KIND_GROUP, CLASS_TEXT, {});
  LBS_Group* drop_group = records.group(KIND_GROUP, CLASS_TEXT, {});
  LBS_Group* rule_group = records.group(KIND_GROUP, CLASS_HRULE, {});
  LBS_Component* rule_cc = records.cc(0, 0, 40, 1, CLASS_HRULE);
  // The marked paragraph is at the head of its list and the marked group at the tail of its own,
  // so release is tried at both ends.
  for (LBS_Region* r : std::initializer_list<LBS_Region*>{drop_para, keep_para, keep_group,
                                                         drop_group})
    lbs_ground_add_rgn(&ground, r);
  // The record is attached before the rules are added, so that they go to hrules.
  ground.clfy = &clfy;
  lbs_ground_add_rgn(&ground, rule_group);
  lbs_ground_add_rgn(&ground, rule_cc);
  drop_para->flags = drop_group->flags = rule_group->flags = rule_cc->flags = FREE_PENDING;
  // The parents are set only after the regions are on their lists, because lbs_ground_add_rgn
  // refuses a region that has one.
  drop_para->parent = keep_para;  // a merged region still points at its new owner
  drop_group->parent = keep_para;

  lbs_ground_free_needed_freed_regions(arena.ctx(), &ground, 0);
  EXPECT_EQ(items(ground.text_rgns), (std::vector<LBS_Region*>{keep_para}));
  EXPECT_EQ(items(ground.text_groups), (std::vector<LBS_Region*>{keep_group}));
  EXPECT_EQ(arena->fl_para, drop_para);
  EXPECT_EQ(arena->fl_group, drop_group);
  // Both rules carry the mark as well, but a call with 0 must pass over them.
  EXPECT_EQ(items(clfy.hrules), (std::vector<LBS_Region*>{rule_group, rule_cc}));

  lbs_ground_free_needed_freed_regions(arena.ctx(), &ground, 1);
  EXPECT_TRUE(items(clfy.hrules).empty());
  // The free list grows at its head, so the rule group now stands where drop_group was.
  EXPECT_EQ(arena->fl_group, rule_group);
  EXPECT_EQ(arena->fl_cc, nullptr);  // a component is only taken off its list
}

// One tree of three components serves all the checks: groups of two and one, in a line, in a
// paragraph.
TEST(LbsRegionQueries, ScratchChainsCountsAndInnerGrounds) {
  Records records;
  LBS_Component* a = records.cc(0, 0, 5, 5);
  LBS_Component* b = records.cc(8, 0, 12, 5);
  LBS_Component* c = records.cc(20, 0, 25, 5);
  LBS_Group* g1 = records.group(KIND_GROUP, CLASS_TEXT, {a, b});
  LBS_Group* g2 = records.group(KIND_GROUP, CLASS_TEXT, {c});
  LBS_Group* line = records.group(KIND_LINE, CLASS_TEXT, {g1, g2});
  LBS_Group* paragraph = records.group(KIND_PARAGRAPH, CLASS_TEXT, {line});

  // The call follows the scratch pointers to the end of the chain and returns the last region,
  // clearing each link it passes. With no chain that is the region itself; with a to b to c it is
  // c.
  EXPECT_EQ(lbs_rgn_clear_scratchptr(a), a);
  a->scratch = b;
  b->scratch = c;
  EXPECT_EQ(lbs_rgn_clear_scratchptr(a), c);
  EXPECT_EQ(a->scratch, nullptr);
  EXPECT_EQ(b->scratch, nullptr);
  // The root form climbs from a to the paragraph first and follows the chain from there, which is
  // why it finds g1 although a has no scratch pointer. Null is accepted and gives null.
  paragraph->scratch = g1;
  EXPECT_EQ(lbs_rgn_clear_scratchptr_root(a), g1);
  EXPECT_EQ(paragraph->scratch, nullptr);
  EXPECT_EQ(lbs_rgn_clear_scratchptr_root(nullptr), nullptr);

  // A component counts as one and a container as the components below it at any depth, so the
  // paragraph gives 2 + 1 = 3 and an empty group 0.
  EXPECT_EQ(lbs_rgn_cc_count(a), 1u);
  EXPECT_EQ(lbs_rgn_cc_count(paragraph), 3u);
  EXPECT_EQ(lbs_rgn_cc_count(records.group(KIND_GROUP, CLASS_TEXT, {})), 0u);

  // Two levels down from a line reaches the components; from the paragraph it does not.
  lbs_rgn_clear_nontext_grounds(paragraph);
  EXPECT_FALSE(a->cc_flags & CC_NO_INNER_GROUND);
  lbs_rgn_clear_nontext_grounds(line);
  EXPECT_TRUE(a->cc_flags & CC_NO_INNER_GROUND);
  EXPECT_TRUE(c->cc_flags & CC_NO_INNER_GROUND);
}

TEST(LbsRegionQueries, TableListsComeFromTheComponentsExtraRecords) {
  Records records;
  LBS_Component* bare = records.cc(0, 0, 5, 5);
  // Without an extra record there is no field to point at, so the result is null, also for a group
  // whose only member lacks one.
  EXPECT_EQ(lbs_rgn_get_table_list(bare), nullptr);
  EXPECT_EQ(lbs_rgn_get_table_list(records.group(KIND_GROUP, CLASS_TABLE_OR_FRAME, {bare})),
            nullptr);

  LBS_Component* empty = records.cc(0, 0, 5, 5);
  LBS_Component* holding = records.cc(10, 0, 15, 5);
  LBS_Component* last = records.cc(20, 0, 25, 5);
  empty->extra = records.extra();
  holding->extra = records.extra();
  last->extra = records.extra();
  // Only the address is used, to make a tables field non-null.
  int table = 0;
  // The result is the address of the field, not its content, so it is non-null even when no table
  // hangs there.
  EXPECT_EQ(lbs_rgn_get_table_list(empty), &empty->extra->tables);
  LBS_Group* none_hold = records.group(KIND_GROUP, CLASS_TABLE_OR_FRAME, {empty, last});
  // When neither member holds a table, the field of the last one is returned.
  EXPECT_EQ(lbs_rgn_get_table_list(none_hold), &last->extra->tables);
  holding->extra->tables = &table;
  LBS_Group* one_holds = records.group(KIND_GROUP, CLASS_TABLE_OR_FRAME, {holding});
  EXPECT_EQ(lbs_rgn_get_table_list(one_holds), &holding->extra->tables);
}

TEST(LbsRegionQueries, NoiseIsTheMeanSpeckCountOfTheCellsPercent) {
  Arena arena;
  // Two rows of three cells, each cell 16 pixels square: pixel x 16 to 31 falls in the second
  // column and y 16 to 31 in the second row.
  uint8_t grid[3 * 2] = {5, 1, 0,  //
                         2, 4, 0};
  arena->cell_grid_a = grid;
  arena->cells_across = 3;
  struct Case {
    // Left, top, right and bottom, all inclusive. A cell counts in full however little of it the
    // box touches: 1 to 14 both ways gives 5 x 100 = 500, and 16 to 47 by 0 to 31 gives 5 x 100 /
    // 4 = 125.
    uint16_t box[4];
    uint32_t expected;
  } cases[] = {
      {{1, 1, 14, 14}, 500},   // inside one cell
      {{0, 0, 31, 31}, 300},   // four cells, 12 specks
      {{16, 0, 47, 31}, 125},  // 1 + 0 + 4 + 0 over four
      {{32, 16, 40, 20}, 0},
      {{0, 0, 47, 31}, 200},  // 12 over six
  };
  for (const Case& c : cases) EXPECT_EQ(lbs_rgn_noise_in_area(arena.ctx(), c.box), c.expected);
  // Index 4 is the middle cell of the second row, 3 + 1, whose count is also 4.
  EXPECT_EQ(cast2(4, arena.ctx()), 4);
  // The exported accessor reads the same bytes.
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(cast(i, arena.ctx()), grid[i]) << i;
}

// An id is the distance from the start of the array in whole records. The record types differ, so
// each has its own function, and using one on another type's array would divide by the wrong size.
TEST(LbsRegionQueries, IdsCountRecordsOfTheirOwnLayout) {
  std::vector<LBS_Component> ccs(4);
  std::vector<LBS_Group> groups(3);
  std::vector<LBS_TextLine> lines(3);
  std::vector<LBS_Paragraph> paragraphs(3);
  EXPECT_EQ(lbs_cc_id(ccs.data(), &ccs[3]), 3u);
  EXPECT_EQ(lbs_group_id(groups.data(), &groups[2]), 2u);
  EXPECT_EQ(lbs_paraline_id(lines.data(), &lines[1]), 1u);
  EXPECT_EQ(lbs_paragraph_id(paragraphs.data(), &paragraphs[0]), 0u);
}

// All three regions start with a null ground, so a level that the walk missed would show at once.
TEST(LbsRegionQueries, SettingTheGroundReachesEveryDescendant) {
  Records records;
  LBS_Ground ground{};
  LBS_Component* a = records.cc(0, 0, 5, 5);
  LBS_Group* group = records.group(KIND_GROUP, CLASS_TEXT, {a});
  LBS_Group* line = records.group(KIND_LINE, CLASS_TEXT, {group});
  lbs_rgn_set_ground(line, &ground);
  for (LBS_Region* r : std::initializer_list<LBS_Region*>{line, group, a}) EXPECT_EQ(r->ground, &ground);
}

}  // namespace
