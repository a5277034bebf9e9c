// Paragraph overlap resolution: when two paragraphs belong together, putting
// lines back in order, the band exchange of interleaved lines (also between
// the two reading directions), cuts at an invisible line, groups in conflict
// with a paragraph, and the absorption of paragraphs, groups and loose
// components.
#include <gtest/gtest.h>

#include <functional>

#include "tests/tqd/layout/lbs_merge_fixture.h"
#include "tqd/layout/lbs_para_overlap.h"
#include "tqd/layout/lbs_records.h"

namespace {

using lbs_test::MergeGround;
using lbs_test::items;
using lbs_test::members;

class ParaCompat : public MergeGround {
 protected:
  // Lines of the given thicknesses stacked with 5 rows between them.
  LBS_Paragraph* stack(uint16_t x0, uint16_t y0, uint16_t x1, std::initializer_list<uint16_t> t,
                       uint8_t orient = ORIENT_HORIZONTAL) {
    std::vector<LBS_TextLine*> lines;
    uint16_t y = y0;
    for (uint16_t thick : t) {
      lines.push_back(orient == ORIENT_HORIZONTAL
                          ? line_box(x0, y, x1, static_cast<uint16_t>(y + thick - 1), orient)
                          : line_box(y, x0, static_cast<uint16_t>(y + thick - 1), x1, orient));
      y = static_cast<uint16_t>(y + thick + 5);
    }
    LBS_Paragraph* p = para({}, orient);
    for (LBS_TextLine* l : lines) adopt_line(p, l);
    return p;
  }
  void adopt_line(LBS_Paragraph* p, LBS_TextLine* l) {
    if (p->child_count == 0) p->x0 = p->y0 = 65535;
    l->parent = p;
    l->prev = p->last_child;
    if (p->last_child)
      p->last_child->next = l;
    else
      p->first_child = l;
    p->last_child = l;
    p->x0 = std::min(p->x0, l->x0), p->y0 = std::min(p->y0, l->y0);
    p->x1 = std::max(p->x1, l->x1), p->y1 = std::max(p->y1, l->y1);
    p->sum_line_thickness += l->line_thickness;
    ++p->child_count;
    set_size(p);
    reading_box(p);
  }
};

TEST_F(ParaCompat, ParagraphsMixingVeryDifferentLineThicknessesAreNeverCompatible) {
  struct Case {
    std::initializer_list<uint16_t> thicknesses;
    bool expected;
  };
  // 5, 5, 50: (25 + 25 + 2500) * 3 = 7650 >= 2 * 60^2 = 7200.
  // 10, 10, 40: (100 + 100 + 1600) * 3 = 5400 < 7200, and the rest accepts.
  for (const Case& c : {Case{{5, 5, 50}, false}, Case{{10, 10, 40}, true}}) {
    LBS_Paragraph* a = stack(0, 0, 200, c.thicknesses);
    // One thin line in the first gap of a: inside a, touching none of its lines.
    const uint16_t gap = static_cast<uint16_t>(*c.thicknesses.begin());
    LBS_Paragraph* b = para({line_box(10, gap, 100, static_cast<uint16_t>(gap + 4))});
    EXPECT_EQ(lbs_pa_paras_compatible(a, b), c.expected);
  }
}

TEST_F(ParaCompat, AParagraphInsideAnotherNeedsAtLeastHalfItsMeanThickness) {
  struct Case {
    uint16_t mA;
    bool expected;
  };
  for (const Case& c : {Case{10, true}, Case{9, false}}) {
    SCOPED_TRACE(c.mA);
    const uint16_t t = c.mA, step = static_cast<uint16_t>(c.mA + 5);
    LBS_Paragraph* a = para({line_box(0, 0, 50, t - 1), line_box(0, step, 50, step + t - 1),
                             line_box(0, 2 * step, 50, 2 * step + t - 1),
                             line_box(0, 3 * step, 100, 3 * step + t - 1)});
    LBS_Paragraph* b = para({line_box(60, 15, 90, 34)});  // mB = 20, inside a
    EXPECT_EQ(lbs_pa_paras_compatible(a, b), c.expected);
  }
}

TEST_F(ParaCompat, ASmallTwoLineParagraphOfTheOtherDirectionInsideALargeOneIsCompatible) {
  LBS_Paragraph* a = para({line_box(0, 0, 54, 4), line_box(0, 15, 54, 19)});  // 55 x 20
  ASSERT_EQ(a->width * a->height, 1100);
  LBS_Paragraph* b = para({line_box(20, 6, 24, 13, ORIENT_VERTICAL),
                           line_box(26, 6, 32, 13, ORIENT_VERTICAL)},
                          ORIENT_VERTICAL);
  b->x1 = 29, b->width = 10, b->y1 = 15, b->height = 10;  // area 100, along 10
  EXPECT_TRUE(lbs_pa_paras_compatible(a, b));
}

// The unforced decision (m = 4): incompatible pairs are not merged,
// compatible ones farther apart than one and a half of their mean
// thicknesses together are kept apart, a long paragraph of mostly short
// lines over little of its box keeps the other apart, and a close pair of
// like paragraphs whose joint projection keeps the line thickness merges.
TEST_F(ParaCompat, UnforcedDecisionBeforeTheProjections) {
  // Three lines 4 thick at a pitch of 9 (rows 0..21) and three more below.
  LBS_Paragraph* a = stack(0, 0, 99, {4, 4, 4});
  struct Case {
    const char* name;
    uint16_t b_y0;
    int32_t expected;
  } cases[] = {
      {"d^2 = 13^2 over (3 x (4 + 4) / 2)^2 = 144", 34, -1},
      {"d^2 = 12^2: exactly 144", 33, 1},
      {"far apart: their union is mostly empty", 80, 0},
  };
  for (const Case& c : cases) {
    LBS_Paragraph* b = stack(0, c.b_y0, 99, {4, 4, 4});
    EXPECT_EQ(lbs_pa_paras_mergeable(ctx(), a, b), c.expected) << c.name;
  }

  // Sixteen lines, fifteen of them short: the paragraph's lines cover a
  // third of its box at most, so a paragraph on one of its lines stays apart.
  // (Lines 3 thick: below the smallest character size, so the rule for
  // large paragraphs with lines that never overlap does not decide first.)
  LBS_Paragraph* sparse = para({});
  LBS_Paragraph* dense = para({});
  for (uint16_t i = 0; i < 16; ++i) {
    const uint16_t y = static_cast<uint16_t>(200 + 8 * i);
    adopt_line(sparse, line_box(0, y, i == 0 ? 99 : 19, static_cast<uint16_t>(y + 2)));
    adopt_line(dense, line_box(300, y, i < 8 ? 399 : 319, static_cast<uint16_t>(y + 2)));
  }
  LBS_Paragraph* on_sparse = stack(10, 200, 30, {3});
  EXPECT_EQ(lbs_pa_paras_mergeable(ctx(), sparse, on_sparse), -1);
  // Half of the lines long: the rule does not apply.
  LBS_Paragraph* on_dense = stack(310, 200, 330, {3});
  EXPECT_NE(lbs_pa_paras_mergeable(ctx(), dense, on_dense), -1);
}

TEST_F(ParaCompat, LinesPutBackStandInOrderOfTheirEnds) {
  LBS_TextLine* l10 = line_box(0, 0, 50, 10);
  LBS_TextLine* l30 = line_box(0, 20, 50, 30);
  LBS_Paragraph* p = para({l10, l30});
  // A chain in order through prev, given by its last line: ends 20, 30, 35.
  LBS_TextLine* c20 = line_box(0, 12, 50, 20);
  LBS_TextLine* c30 = line_box(0, 22, 50, 30);
  LBS_TextLine* c35 = line_box(0, 25, 60, 35);
  c20->prev = nullptr;
  c30->prev = c20;
  c35->prev = c30;
  lbs_pa_insert_paraline_chain(p, c35);
  std::vector<uint16_t> ends;
  for (LBS_Region* at : members(p)) ends.push_back(static_cast<LBS_TextLine*>(at)->across1);
  EXPECT_EQ(ends, (std::vector<uint16_t>{10, 20, 30, 30, 35}));
  EXPECT_EQ(p->child_count, 5u);
  EXPECT_EQ(p->x1, 60);
  EXPECT_EQ(p->sum_line_thickness, 11u + 11 + 11 + 9 + 9);
  EXPECT_EQ(members(p), (std::vector<LBS_Region*>{l10, c20, c30, l30, c35}));
  EXPECT_EQ(c35->parent, p);
}

class ParaOverlap : public MergeGround {};

TEST_F(ParaOverlap, InterleavedLinesOfAStripInsideNeitherRemainderFormANewParagraph) {
  // P: thin lines (4) at y 0, 20, 40; Q: lines 10 thick at y 26 and 50.
  // Neither is compatible with the other (3 * 10 / 4 > 4).
  LBS_TextLine* a1 = line_box(0, 0, 99, 3);
  LBS_TextLine* a2 = line_box(0, 20, 99, 23);
  LBS_TextLine* a3 = line_box(0, 40, 99, 43);
  LBS_TextLine* b1 = line_box(50, 26, 120, 35);
  LBS_TextLine* b2 = line_box(50, 50, 120, 59);
  LBS_Paragraph* P = para({a1, a2, a3});
  LBS_Paragraph* Q = para({b1, b2});
  put(P);
  put(Q);
  ASSERT_FALSE(lbs_pa_paras_compatible(P, Q));
  EXPECT_EQ(lbs_pa_para_overlap(ctx(), &ground_, 1), LBS_OK);
  const std::vector<LBS_Region*> paras = items(ground_.text_rgns);
  ASSERT_EQ(paras.size(), 3u);
  EXPECT_EQ(members(P), (std::vector<LBS_Region*>{a1, a2}));
  EXPECT_EQ(members(Q), (std::vector<LBS_Region*>{b2}));
  auto* N = static_cast<LBS_Paragraph*>(paras[2]);
  EXPECT_EQ(members(N), (std::vector<LBS_Region*>{b1, a3}));
  EXPECT_EQ(N->kind, KIND_PARAGRAPH);
  EXPECT_EQ(N->orient, ORIENT_HORIZONTAL);
  EXPECT_EQ(N->x0, 0);
  EXPECT_EQ(N->y0, 26);
  EXPECT_EQ(N->x1, 120);
  EXPECT_EQ(N->y1, 43);
  EXPECT_EQ(N->child_count, 2u);
  EXPECT_EQ(N->sum_line_thickness, 14u);
  EXPECT_EQ(a3->parent, N);
  EXPECT_EQ(P->y1, 23);
  EXPECT_EQ(P->height, 24);
  EXPECT_EQ(P->child_count, 2u);
  EXPECT_EQ(P->sum_line_thickness, 8u);
  EXPECT_EQ(Q->y0, 50);
  EXPECT_EQ(Q->across0, 50);
}

TEST_F(ParaOverlap, AComponentInsideOneOfALinesGroupsJoinsThatGroup) {
  LBS_Group* host = group({cc(0, 0, 40, 9)});
  LBS_Paragraph* p = para({line({host}), line_box(0, 20, 40, 29)});
  put(p);
  LBS_Component* on = cc(5, 2, 8, 6);
  put(on);
  EXPECT_EQ(lbs_pa_para_overlap(ctx(), &ground_, 1), LBS_OK);
  EXPECT_EQ(on->parent, host);
  EXPECT_EQ(host->child_count, 2u);
  EXPECT_EQ(host->x1, 40);  // the group's box is kept
  EXPECT_EQ(ground_.text_ccs.head, nullptr);
  EXPECT_EQ(ground_.text_cc_count, 0u);
}

TEST_F(ParaOverlap, AComponentInsideTheBoxButOutsideEveryLineBecomesALine) {
  LBS_Paragraph* p = para({line_box(0, 0, 40, 9), line_box(0, 20, 40, 29)});
  put(p);
  LBS_Component* between = cc(5, 12, 9, 16);
  put(between);
  EXPECT_EQ(lbs_pa_para_overlap(ctx(), &ground_, 1), LBS_OK);
  EXPECT_EQ(p->child_count, 3u);
  ASSERT_NE(between->parent, nullptr);
  EXPECT_EQ(between->parent->parent->parent, p);
  EXPECT_EQ(members(p)[1], between->parent->parent);  // in order of across1
  EXPECT_EQ(ground_.text_cc_count, 0u);
}

TEST_F(ParaOverlap, ASmallParagraphReachingIntoALargeOneCutsItAtAGap) {
  // P's thin lines (4) leave a gap at y 4..19 where Q's thick line (10)
  // reaches in; P's lines do not reach Q's box, and the two are not
  // compatible (3 * 10 / 4 > 4).
  LBS_TextLine* a1 = line_box(0, 0, 99, 3);
  LBS_TextLine* a2 = line_box(0, 20, 99, 23);
  LBS_TextLine* a3 = line_box(0, 40, 99, 43);
  LBS_TextLine* b1 = line_box(90, 8, 130, 17);
  LBS_Paragraph* P = para({a1, a2, a3});
  LBS_Paragraph* Q = para({b1});
  put(P);
  put(Q);
  EXPECT_EQ(lbs_pa_para_overlap(ctx(), &ground_, 1), LBS_OK);
  const std::vector<LBS_Region*> paras = items(ground_.text_rgns);
  EXPECT_GE(paras.size(), 2u);
  uint32_t lines = 0;
  for (size_t i = 0; i < paras.size(); ++i) {
    lines += static_cast<LBS_Paragraph*>(paras[i])->child_count;
    for (size_t j = i + 1; j < paras.size(); ++j) {
      const LBS_Region* x = paras[i];
      const LBS_Region* y = paras[j];
      const bool meet = x->x0 <= y->x1 && y->x0 <= x->x1 && x->y0 <= y->y1 && y->y0 <= x->y1;
      EXPECT_FALSE(meet) << i << " and " << j << " still overlap";
    }
  }
  EXPECT_EQ(lines, 4u);
  EXPECT_EQ(b1->parent, Q);
  EXPECT_EQ(Q->child_count, 1u);
  EXPECT_NE(a1->parent, a2->parent);  // cut between the first two lines
}

// Each rule on the smallest ground that shows it, forcing set: a case builds
// its ground and returns the check of the outcome.
TEST_F(ParaOverlap, ConflictsArePulledApartAndWhatBelongsIsTakenIn) {
  using Check = std::function<void()>;
  struct Case {
    const char* name;
    std::function<Check()> build;
  };
  auto top = [](LBS_Region* r) { return lbs_rgn_top(r); };
  auto first_cc = [](LBS_TextLine* l) { return lbs_as_group(l->first_child)->first_child; };
  const uint8_t V = ORIENT_VERTICAL;
  const Case cases[] = {
      {"phase 2: a paragraph on another's line merges into it",
       [&]() -> Check {
         LBS_Paragraph* P = para({line_box(0, 0, 99, 9), line_box(0, 20, 99, 29)});
         LBS_TextLine* r1 = line_box(60, 22, 140, 31);  // crosses P's second line
         LBS_Paragraph* R = para({r1});
         put(P);
         put(R);
         return [=] {
           EXPECT_EQ(items(ground_.text_rgns), (std::vector<LBS_Region*>{P}));
           EXPECT_EQ(P->child_count, 3u);
           EXPECT_EQ(r1->parent, P);
           EXPECT_EQ(P->x1, 140);
         };
       }},
      {"phase 2: a group on a paragraph's line joins it",
       [&]() -> Check {
         LBS_TextLine* l1 = line_box(0, 0, 99, 9);
         LBS_Paragraph* P = para({l1, line_box(0, 20, 99, 29)});
         LBS_Component* c = cc(30, 2, 45, 8);
         LBS_Group* g = group({c});
         put(P);
         put(g);
         return [=] {
           EXPECT_EQ(ground_.text_groups.head, nullptr);
           EXPECT_EQ(top(c), P);
           EXPECT_EQ(c->parent->parent, l1);
           EXPECT_EQ(P->child_count, 2u);
         };
       }},
      {"phase 1: a group in a paragraph's line gap, not fitting it, cuts it there",
       [&]() -> Check {
         LBS_TextLine* l1 = line_box(0, 0, 99, 9);
         LBS_TextLine* l2 = line_box(0, 30, 99, 39);
         LBS_Paragraph* P = para({l1, l2});
         // Reaches 10 columns into P: 16 % of the group lies on P.
         LBS_Group* g = group({cc(90, 15, 150, 24)});
         put(P);
         put(g);
         return [=] {
           const auto paras = items(ground_.text_rgns);
           ASSERT_EQ(paras.size(), 2u);
           EXPECT_EQ(members(paras[0]), (std::vector<LBS_Region*>{l1}));
           EXPECT_EQ(members(paras[1]), (std::vector<LBS_Region*>{l2}));
           EXPECT_EQ(items(ground_.text_groups), (std::vector<LBS_Region*>{g}));
         };
       }},
      {"phase 1: a group too large for a paragraph that nothing cuts is merged",
       [&]() -> Check {
         LBS_Paragraph* P = para({line_box(0, 0, 99, 9)});
         LBS_Component* c = cc(80, 5, 139, 64);  // area 3600 > 3 x 1000
         LBS_Group* g = group({c});
         put(P);
         put(g);
         return [=] {
           EXPECT_EQ(ground_.text_groups.head, nullptr);
           EXPECT_EQ(top(c), P);
           EXPECT_EQ(P->child_count, 2u);
           EXPECT_EQ((std::vector<int>{P->x0, P->y0, P->x1, P->y1}),
                     (std::vector<int>{0, 0, 139, 64}));
         };
       }},
      {"phase 1: only P's line reaches Q, so Q is cut at P",
       [&]() -> Check {
         LBS_Paragraph* P = para({line_box(30, 65, 300, 74)});
         LBS_TextLine* q1 = line_box(0, 50, 40, 59);
         LBS_TextLine* q2 = line_box(0, 80, 40, 89);
         LBS_Paragraph* Q = para({q1, q2});  // its box reaches P's line, its lines do not
         put(P);
         put(Q);
         return [=] {
           const auto paras = items(ground_.text_rgns);
           ASSERT_EQ(paras.size(), 3u);
           EXPECT_EQ(paras[0], P);
           EXPECT_EQ(P->child_count, 1u);
           EXPECT_EQ(members(paras[1]), (std::vector<LBS_Region*>{q1}));
           EXPECT_EQ(members(paras[2]), (std::vector<LBS_Region*>{q2}));
         };
       }},
      // P: horizontal lines 4 thick, the last short; Q: columns 10 wide, one
      // reaching into P's box beside its short line, whose end lies in Q's box.
      {"band exchange across directions: the strip meeting Q's rest joins Q",
       [&]() -> Check {
         LBS_TextLine* a1 = line_box(0, 0, 99, 3);
         LBS_TextLine* a2 = line_box(0, 20, 99, 23);
         LBS_TextLine* a3 = line_box(0, 40, 40, 43);
         LBS_Paragraph* P = para({a1, a2, a3});
         LBS_TextLine* b1 = line_box(50, 30, 59, 70, V);
         LBS_TextLine* b2 = line_box(30, 46, 39, 70, V);
         LBS_Paragraph* Q = para({b1, b2}, V);
         put(P);
         put(Q);
         LBS_Region* a3_cc = first_cc(a3);
         return [=] {
           EXPECT_EQ(items(ground_.text_rgns), (std::vector<LBS_Region*>{P, Q}));
           EXPECT_EQ(members(P), (std::vector<LBS_Region*>{a1, a2}));
           EXPECT_EQ(P->y1, 23);
           EXPECT_EQ(Q->child_count, 3u);
           EXPECT_EQ(b1->parent, Q);
           EXPECT_EQ(top(a3_cc), Q);
           EXPECT_EQ(a3_cc->orient, V);
           EXPECT_EQ((std::vector<int>{Q->x0, Q->y0, Q->x1, Q->y1}),
                     (std::vector<int>{0, 30, 59, 70}));
         };
       }},
      {"band exchange across directions: a strip meeting neither rest is a new paragraph",
       [&]() -> Check {
         LBS_TextLine* a1 = line_box(0, 0, 99, 3);
         LBS_TextLine* a2 = line_box(0, 20, 99, 23);
         LBS_TextLine* a3 = line_box(0, 40, 40, 43);
         LBS_Paragraph* P = para({a1, a2, a3});
         LBS_TextLine* b1 = line_box(50, 30, 59, 70, V);
         LBS_TextLine* b2 = line_box(30, 75, 39, 100, V);
         LBS_Paragraph* Q = para({b1, b2}, V);
         put(P);
         put(Q);
         LBS_Region* b1_cc = first_cc(b1);
         return [=] {
           const auto paras = items(ground_.text_rgns);
           ASSERT_EQ(paras.size(), 3u);
           EXPECT_EQ(members(P), (std::vector<LBS_Region*>{a1, a2}));
           EXPECT_EQ(members(Q), (std::vector<LBS_Region*>{b2}));
           auto* N = static_cast<LBS_Paragraph*>(paras[2]);
           EXPECT_EQ(N->orient, ORIENT_HORIZONTAL);
           EXPECT_EQ(N->child_count, 2u);
           EXPECT_EQ(a3->parent, N);
           EXPECT_EQ(top(b1_cc), N);
           EXPECT_EQ(b1_cc->orient, ORIENT_HORIZONTAL);
           EXPECT_EQ((std::vector<int>{N->x0, N->y0, N->x1, N->y1}),
                     (std::vector<int>{0, 30, 59, 70}));
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ground_ = {};
    const Check check = c.build();
    ASSERT_EQ(lbs_pa_para_overlap(ctx(), &ground_, 1), LBS_OK);
    check();
  }
}

}  // namespace
