// Rules on text groups, dotted rules beside text and the orientation of
// table cells, on hand-built grounds.
#include "tests/tqd/layout/lbs_fix_fixture.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_rule_fixes.h"

namespace {

using lbs_fix_test::Fixture;
using lbs_fix_test::items;
using lbs_fix_test::set_box;
using lbs_fix_test::members;

// The tests place one text line in ground_ and candidate rules in the lists of clfy_, run the fix,
// then check both sides of a move: the rule gains a parent, the text class and the group's
// orientation, and it leaves its list. Tests that run a whole-ground fix call with_rule_lists()
// first, while those that move a single rule pass a local list instead.
class RuleFixes : public Fixture {
 protected:
  // A horizontal text line 10 pixels high: three letters at x 100..159.
  LBS_Group* text_line() {
    LBS_Group* g = group({cc(100, 50, 110, 59), cc(120, 50, 130, 59), cc(140, 50, 159, 59)});
    lbs_ground_add_rgn(&ground_, g);
    return g;
  }
  LBS_Component* rule(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t cls) {
    LBS_Component* r = cc(x0, y0, x1, y1, cls);
    // The list has to match the class, because the tests check that a joined rule has left this
    // list and a refused one is still in it. Any class other than CLASS_HRULE goes to the vertical
    // list.
    lbs_rgn_list_append(cls == CLASS_HRULE ? &clfy_.hrules : &clfy_.vrules, r);
    return r;
  }
};

// The two rules straddle the limit: 112..130 is 19 columns, below 2 x 10, and 100..119 is exactly
// 20, which is no longer shorter. The second also lies on row 60, directly under the line's last
// row 59, so touching the line does not make up for its length.
TEST_F(RuleFixes, HorizontalRulesJoinALineOnlyWhenShorterThanTwiceItsHeight) {
  with_rule_lists();
  LBS_Group* g = text_line();
  LBS_Component* joins = rule(112, 55, 130, 56, CLASS_HRULE);  // 19 wide
  LBS_Component* stays = rule(100, 60, 119, 61, CLASS_HRULE);  // 20 wide, touching
  EXPECT_EQ(lbs_fix_ntline_on_text_line(ctx(), &ground_), LBS_OK);
  EXPECT_EQ(joins->parent, g);
  EXPECT_EQ(joins->region_class, CLASS_TEXT);
  EXPECT_EQ(joins->orient, ORIENT_HORIZONTAL);
  // The joined rule goes to the end of the member chain although its x of 112 lies before the
  // second letter at 120, so the chain is not in x order afterwards.
  EXPECT_EQ(members(g).back(), joins);
  EXPECT_EQ(g->child_count, 4u);
  EXPECT_EQ(items(clfy_.hrules), (std::vector<LBS_Region*>{stays}));
  EXPECT_EQ(stays->region_class, CLASS_HRULE);
}

// The stroke covers rows 50..59 just as the line does, so equal height still counts as inside. The
// other rule is 31 rows high and starts at x 170, beyond the line's right edge at 159.
TEST_F(RuleFixes, AVerticalRuleInsideTheLineJoinsAndGrowsTheSums) {
  with_rule_lists();
  LBS_Group* g = text_line();
  const uint32_t width_before = g->sum_width;
  LBS_Component* stroke = rule(115, 50, 116, 59, CLASS_VRULE);  // exactly as tall
  LBS_Component* taller = rule(170, 40, 171, 70, CLASS_VRULE);  // beside the line
  EXPECT_EQ(lbs_fix_ntline_on_text_line(ctx(), &ground_), LBS_OK);
  EXPECT_EQ(stroke->parent, g);
  // The stroke spans x 115..116 and so adds 2 to the summed member widths. The group's box does
  // not change, since the stroke lies within 100..159.
  EXPECT_EQ(g->sum_width, width_before + 2);
  EXPECT_EQ(items(clfy_.vrules), (std::vector<LBS_Region*>{taller}));
  EXPECT_EQ(g->x1, 159);
}

TEST_F(RuleFixes, ALongRuleWhoseInkMissesTheLineIsLeftAlone) {
  with_rule_lists();
  LBS_Group* g = text_line();
  // Taller than twice the line and its box crossing it, but its ink (a
  // stroke left of the line, a foot and a short post below it) misses the
  // line's box.
  std::vector<std::string> rows(71, std::string(19, '.'));
  // With the shape placed at (95, 20), columns 0 and 1 become x 95..96, just left of the line's
  // first column 100. On the line's rows 50..59 this stroke is the only ink.
  for (std::string& row : rows) row[0] = row[1] = '#';
  // Shape rows 50 to 70 become page rows 70..90, so the post at x 112..113 is within the line's
  // columns but starts below its last row 59. It widens the shape's box to x 95..113, which makes
  // that box cross the line's.
  for (size_t y = 50; y < 71; ++y) rows[y][17] = rows[y][18] = '#';
  rows[69] = rows[70] = std::string(19, '#');
  lbs_test::Shape shape(rows, 95, 20);
  LBS_Component* crossing = shape.cc();
  crossing->region_class = CLASS_VRULE;
  lbs_rgn_list_append(&clfy_.vrules, crossing);
  EXPECT_EQ(lbs_fix_ntline_on_text_line(ctx(), &ground_), LBS_OK);
  EXPECT_EQ(crossing->parent, nullptr);
  EXPECT_EQ(g->child_count, 3u);
  EXPECT_EQ(items(ground_.text_groups), (std::vector<LBS_Region*>{g}));
}

// For vertical text the thickness is the width, here 10 columns at x 50..59. The horizontal rule
// therefore plays the part of the stroke across the line and fits it exactly, while the vertical
// rule is measured by its length against 2 x 10: rows 105..123 give 19.
TEST_F(RuleFixes, VerticalTextTakesTheRulesWithTheAxesExchanged) {
  with_rule_lists();
  LBS_Group* g = group({cc(50, 100, 59, 110), cc(50, 120, 59, 130)}, ORIENT_VERTICAL);
  lbs_ground_add_rgn(&ground_, g);
  LBS_Component* across = rule(50, 115, 59, 116, CLASS_HRULE);  // inside the x range
  LBS_Component* along = rule(54, 105, 55, 123, CLASS_VRULE);   // 19 < 2 x 10
  EXPECT_EQ(lbs_fix_ntline_on_text_line(ctx(), &ground_), LBS_OK);
  EXPECT_EQ(across->parent, g);
  EXPECT_EQ(along->parent, g);
  // A joined rule takes the orientation of the group, not one from its own shape: this one is 10
  // wide and 2 high, yet becomes vertical.
  EXPECT_EQ(across->orient, ORIENT_VERTICAL);
  EXPECT_TRUE(items(clfy_.hrules).empty());
  EXPECT_TRUE(items(clfy_.vrules).empty());
}

// Only a box wider than it is high gives horizontal; the 10 x 10 square falls to vertical. The
// choice is written to the group, to the member it already had and to the rule that joins.
TEST_F(RuleFixes, AGroupWithoutOrientationTakesOneFromItsShape) {
  struct Case {
    uint16_t w, h;
    uint8_t orient;
  } cases[] = {{20, 10, ORIENT_HORIZONTAL}, {10, 10, ORIENT_VERTICAL}, {10, 20, ORIENT_VERTICAL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w * 100 + c.h);
    LBS_Component* first = cc(0, 0, static_cast<uint16_t>(c.w - 1), static_cast<uint16_t>(c.h - 1));
    LBS_Group* g = group({first}, ORIENT_NONE);
    LBS_RegionList rules{};
    // The rule lies within the first member's box in each of the three cases, so it cannot alter
    // the shape from which the orientation is taken.
    LBS_Component* r = cc(2, 2, 3, 3, CLASS_HRULE);
    lbs_rgn_list_append(&rules, r);
    lbs_fix_move_line_to_text(ctx(), &rules, g, r);
    EXPECT_EQ(g->orient, c.orient);
    EXPECT_EQ(first->orient, c.orient);
    EXPECT_EQ(r->orient, c.orient);
    EXPECT_EQ(rules.head, nullptr);
  }
}

// When the rule is itself a group, its members move one by one in their order and the emptied
// group record goes back to the arena. The moved members are reclassified as text, just as a
// single rule is.
TEST_F(RuleFixes, ARuleGroupHandsOverItsMembersAndIsReleased) {
  LBS_Group* g = group({cc(0, 0, 9, 9)});
  LBS_Component* a = cc(20, 4, 29, 5, CLASS_HRULE);
  LBS_Component* b = cc(32, 4, 41, 5, CLASS_HRULE);
  LBS_Group* dashes = group({a, b}, ORIENT_HORIZONTAL, CLASS_HRULE);
  LBS_RegionList rules{};
  lbs_rgn_list_append(&rules, dashes);
  lbs_fix_move_line_to_text(ctx(), &rules, g, dashes);
  EXPECT_EQ(members(g), (std::vector<LBS_Region*>{g->first_child, a, b}));
  EXPECT_EQ(a->parent, g);
  EXPECT_EQ(a->region_class, CLASS_TEXT);
  EXPECT_EQ(g->child_count, 3u);
  // Three members of 10 columns each give 30. The gaps between them do not count here, unlike in
  // the group's width, which runs from 0 to 41 and is 42.
  EXPECT_EQ(g->sum_width, 30u);
  EXPECT_EQ(g->x1, 41);
  EXPECT_EQ(g->width, 42);
  // The released record is at the head of the arena's free list for groups, so `dashes` must not
  // be used as a group after the move.
  EXPECT_EQ(arena_->fl_group, static_cast<LBS_Region*>(dashes));
}

// With no text in the ground the pass has to return before it touches anything: the arena's back
// mark, the rule's orientation and the rule list all stay as they were.
TEST_F(RuleFixes, DottedLinesWithoutTextDoNothing) {
  with_rule_lists();
  LBS_Component* r = rule(10, 10, 11, 60, CLASS_VRULE);
  const uint64_t back = arena_->arena_back_used;
  LBS_Component owner{};
  EXPECT_EQ(lbs_fix_dotted_lines(ctx(), &ground_, &owner), LBS_OK);
  EXPECT_EQ(arena_->arena_back_used, back);
  EXPECT_EQ(r->orient, ORIENT_NONE);
  EXPECT_EQ(items(clfy_.vrules), (std::vector<LBS_Region*>{r}));
}

TEST_F(RuleFixes, DottedLinesGiveTheArrayBackAndOrientTheRules) {
  with_rule_lists();
  text_line();
  LBS_Component* r = rule(10, 10, 11, 60, CLASS_VRULE);
  // The mark is read after the setup, so the comparison below covers only what the pass itself
  // takes from the back of the arena and has to return.
  const uint64_t back = arena_->arena_back_used;
  LBS_Component owner{};
  EXPECT_EQ(lbs_fix_dotted_lines(ctx(), &ground_, &owner), LBS_OK);
  EXPECT_EQ(arena_->arena_back_used, back);
  // The rule is 2 wide and 51 high, which makes it vertical. In the test without text the same
  // rule keeps ORIENT_NONE, so it is the text line that lets the pass get this far.
  EXPECT_EQ(r->orient, ORIENT_VERTICAL);
  // Reset, then searched: nothing lies to the rule's left.
  EXPECT_EQ(r->nbr_left, nullptr);
  EXPECT_EQ(r->nbr_dist_left, 1000);
}

// A block of three horizontal lines 6 high at rows 0..37 of x 10..60, and a
// vertical rule of dots at x 7..8 beside it.
class DottedRule : public Fixture {
 protected:
  // The lines start 16 rows apart and are 6 high, which leaves 10 empty rows between them. Dots on
  // the same rows as the lines therefore have clear gaps to match.
  LBS_Region* block() {
    return paragraph({line({group({cc(10, 0, 60, 5)})}), line({group({cc(10, 16, 60, 21)})}),
                      line({group({cc(10, 32, 60, 37)})})});
  }
  // The default columns 7..8 leave one free column before the text at x 10. The group is zeroed
  // and gets only its kind and class before the dots are adopted one by one.
  LBS_Region* dots(std::initializer_list<std::pair<uint16_t, uint16_t>> rows,
                   uint16_t x0 = 7, uint16_t x1 = 8) {
    groups_.emplace_back();
    LBS_Group* g = &groups_.back();
    *g = {};
    g->kind = KIND_GROUP;
    g->region_class = CLASS_VRULE;
    for (const auto& [y0, y1] : rows) adopt(g, cc(x0, y0, x1, y1, CLASS_VRULE));
    return g;
  }
};

// The first case is the one that joins, and each other case changes one thing about it: the number
// of dots (one or five for three lines), the thickness (3 columns instead of 2) or the distance
// (ending at x 1 instead of 8).
TEST_F(DottedRule, JoinsOnlyWhenItsDotsMatchTheLines) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, uint16_t>> rows;
    uint16_t x0, x1;
    bool joins;
  } cases[] = {
      {"dot per line", {{0, 5}, {16, 21}, {32, 37}}, 7, 8, true},
      {"solid", {{0, 37}}, 7, 8, false},
      {"five dots for three lines", {{0, 3}, {8, 11}, {16, 19}, {24, 27}, {32, 37}}, 7, 8, false},
      {"too thick", {{0, 5}, {16, 21}, {32, 37}}, 6, 8, false},
      {"too far", {{0, 5}, {16, 21}, {32, 37}}, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LBS_Region* text = block();
    groups_.emplace_back();
    LBS_Group* rule = &groups_.back();
    *rule = {};
    rule->kind = KIND_GROUP;
    rule->region_class = CLASS_VRULE;
    // The rows of a case are held in a vector, which dots() cannot take as its initializer list,
    // so the rule group is put together here in the same way.
    for (const auto& [y0, y1] : c.rows) adopt(rule, cc(c.x0, y0, c.x1, y1, CLASS_VRULE));
    EXPECT_EQ(lbs_fdl_can_join_text(ctx(), rule, text, ORIENT_HORIZONTAL), c.joins);
  }
}

// The rule is the one that joins in the test above, so each refusal is due to the neighbour: none
// at all, too few lines, or a class other than text.
TEST_F(DottedRule, NeedsATextNeighbourOfThreeLinesAndEnoughLength) {
  LBS_Region* rule = dots({{0, 5}, {16, 21}, {32, 37}});
  EXPECT_FALSE(lbs_fdl_can_join_text(ctx(), rule, nullptr, ORIENT_HORIZONTAL));
  // The two lines still span rows 0..37, the full height of the three-line block, so only the line
  // count differs.
  LBS_Region* two = paragraph({line({group({cc(10, 0, 60, 5)})}), line({group({cc(10, 32, 60, 37)})})});
  EXPECT_FALSE(lbs_fdl_can_join_text(ctx(), rule, two, ORIENT_HORIZONTAL));
  LBS_Region* picture = block();
  picture->region_class = CLASS_PICTURE;
  EXPECT_FALSE(lbs_fdl_can_join_text(ctx(), rule, picture, ORIENT_HORIZONTAL));
}

// The records are linked as a table holds them: the table's extra lists the cells in
// inner_grounds, each cell's extra points to a ground, and that ground holds one text group. The
// groups are also kept in texts_ in the order of creation, so an index there names a cell.
class TableCells : public Fixture {
 protected:
  // A cell of 30 x 30 whose ground holds one small group of `orient`.
  LBS_Component* cell(uint8_t orient) {
    grounds_.emplace_back();
    LBS_Ground* g = &grounds_.back();
    *g = {};
    extras_.emplace_back();
    LBS_CcExtra* e = &extras_.back();
    *e = {};
    e->ground = g;
    // The cell's own extra is already counted, and so is the table's, which puts the first cell of
    // a first table at x 40. A pitch of 40 keeps the cells, 30 wide, 10 columns apart.
    const auto x = static_cast<uint16_t>(40 * (extras_.size() - 1));
    LBS_Component* c = cc(x, 0, static_cast<uint16_t>(x + 29), 29, CLASS_CONTAINER);
    c->extra = e;
    LBS_Group* text = group({cc(static_cast<uint16_t>(x + 2), 2, static_cast<uint16_t>(x + 9), 9)},
                            orient);
    lbs_ground_add_rgn(g, text);
    texts_.push_back(text);
    return c;
  }
  LBS_Component* table(uint32_t horizontal, uint32_t vertical) {
    extras_.emplace_back();
    LBS_CcExtra* e = &extras_.back();
    *e = {};
    e->level_class = 9;
    // Horizontal cells come first, so texts_[i] starts out horizontal exactly when i is below
    // `horizontal`. The tests rely on this order.
    for (uint32_t i = 0; i < horizontal + vertical; ++i)
      lbs_rgn_list_append(&e->inner_grounds, cell(i < horizontal ? ORIENT_HORIZONTAL : ORIENT_VERTICAL));
    LBS_Component* t = cc(0, 0, 999, 29, CLASS_TABLE_OR_FRAME);
    t->extra = e;
    lbs_rgn_list_append(&ground_.nontext_ccs, t);
    return t;
  }
  // A deque leaves existing elements in place when it grows at the end. The raw pointers between
  // these records need that, since table() holds its extra while cell() adds more.
  std::deque<LBS_Ground> grounds_;
  std::deque<LBS_CcExtra> extras_;
  std::vector<LBS_Group*> texts_;
};

// Six horizontal cells against four are enough to turn the four vertical ones, and the turn
// reaches the members of each group as well as the group.
TEST_F(TableCells, AClearMajorityTurnsTheOtherCells) {
  table(6, 4);
  LBS_Component owner{};
  EXPECT_EQ(lbs_adjust_table_cell_orient(ctx(), &ground_, &owner), LBS_OK);
  for (LBS_Group* text : texts_) {
    EXPECT_EQ(text->orient, ORIENT_HORIZONTAL);
    EXPECT_EQ(text->first_child->orient, ORIENT_HORIZONTAL);
  }
}

// Six to three is a stronger majority than the six to four that turns a table, but it has only
// nine votes, so the number of votes matters as well as the ratio.
TEST_F(TableCells, ATieOrTooFewVotesLeaveTheTable) {
  struct Case {
    uint32_t h, v;
  } cases[] = {{5, 5}, {6, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h * 10 + c.v);
    texts_.clear();
    // The table of the previous case must leave the ground, and texts_ must restart at index 0, or
    // the loop below would look at the wrong cells.
    ground_ = {};
    table(c.h, c.v);
    LBS_Component owner{};
    EXPECT_EQ(lbs_adjust_table_cell_orient(ctx(), &ground_, &owner), LBS_OK);
    for (uint32_t i = 0; i < texts_.size(); ++i)
      EXPECT_EQ(texts_[i]->orient, i < c.h ? ORIENT_HORIZONTAL : ORIENT_VERTICAL);
  }
}

TEST_F(TableCells, CellsOfTheOtherPassAndSmallCellsKeepTheirText) {
  LBS_Component* t = table(7, 4);
  // The tail is the cell appended last, whose text is texts_[10], and the cell before it belongs
  // to texts_[9]. Both hold vertical text that the horizontal majority would otherwise turn, as it
  // does texts_[8].
  LBS_Region* inverted = t->extra->inner_grounds.tail;
  inverted->flags |= RGN_FLAG_INVERTED;
  LBS_Region* small = inverted->prev;
  // Only the stored sizes are changed while the corners stay 30 apart, so the size test goes by
  // width and height.
  small->width = small->height = 20;
  LBS_Component owner{};
  EXPECT_EQ(lbs_adjust_table_cell_orient(ctx(), &ground_, &owner), LBS_OK);
  EXPECT_EQ(texts_[10]->orient, ORIENT_VERTICAL);
  EXPECT_EQ(texts_[9]->orient, ORIENT_VERTICAL);
  EXPECT_EQ(texts_[8]->orient, ORIENT_HORIZONTAL);
}

// A large paragraph votes once per line and a small one once in all. Against two vertical groups,
// three lines win 3 to 2, but the small paragraph loses 1 to 2; against three groups the large one
// ties and no orientation is given.
TEST_F(Fixture, GroundTextOrientationCountsLinesOfLargeParagraphs) {
  struct Case {
    const char* name;
    uint32_t vertical_groups;
    bool large;
    uint8_t answer;
  } cases[] = {
      {"large paragraph of three lines wins", 2, true, ORIENT_HORIZONTAL},
      {"small paragraph counts once", 2, false, ORIENT_VERTICAL},
      {"tie", 3, true, ORIENT_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LBS_Ground g{};
    const uint16_t h = c.large ? 8 : 2;
    LBS_Paragraph* p = paragraph({line({group({cc(0, 0, 40, h)})}), line({group({cc(0, 20, 40, 20 + h)})}),
                                  line({group({cc(0, 40, 40, 40 + h)})})});
    if (!c.large) set_box(p, 0, 0, 40, 7);
    lbs_ground_add_rgn(&g, p);
    for (uint32_t i = 0; i < c.vertical_groups; ++i)
      lbs_ground_add_rgn(&g, group({cc(100, 0, 105, 30)}, ORIENT_VERTICAL));
    // The group without orientation must not vote. It is wider than high, so counting it by its
    // shape would break the 3 to 3 tie.
    lbs_ground_add_rgn(&g, group({cc(200, 0, 230, 5)}, ORIENT_NONE));
    EXPECT_EQ(lbs_cal_ground_textorient(ctx(), &g), c.answer);
  }
  LBS_Ground empty{};
  EXPECT_EQ(lbs_cal_ground_textorient(ctx(), &empty), ORIENT_NONE);
}

}  // namespace
