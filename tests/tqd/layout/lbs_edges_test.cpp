// Side measurements and shape questions of components: straight sides,
// rectangles, rectangles open on one side, corners, and the cache of sides.
#include <gtest/gtest.h>

#include <array>
#include <deque>

#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_reducers.h"
#include "tqd/layout/lbs_components.h"
#include "tqd/layout/lbs_edges.h"
#include "tqd/layout/lbs_records.h"

namespace {

using lbs_test::Arena;
using lbs_test::Page;
using lbs_test::Shape;
using Record = std::array<uint16_t, 4>;

// Draws components as text pictures, '#' for ink, and checks the sides measured on them and the
// answers built on those sides. Shape puts a picture's top left pixel at (10, 20), so column c of
// row r appears in a record as (10 + c, 20 + r). Each shape has its own extra record, which caches
// the measured sides for later questions. The order of calls on one shape therefore matters, and
// tests that look at the flags start from a new shape or a cleared record. The last test takes its
// components from detection instead.
std::vector<std::string> filled(int w, int h) {
  return std::vector<std::string>(h, std::string(w, '#'));
}

// A frame of bars `t` thick, the given sides left out.
std::vector<std::string> frame(int w, int h, int t, bool top, bool right, bool bottom, bool left) {
  std::vector<std::string> rows(h, std::string(w, '.'));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The bars overlap at the corners, so a side left out still shows the ends of its
      // neighbours: with t = 3 and no top bar, columns 0 to 2 of the top row are still ink if the
      // left bar is there.
      const bool ink =
          (top && y < t) || (bottom && y >= h - t) || (left && x < t) || (right && x >= w - t);
      if (ink) rows[y][x] = '#';
    }
  return rows;
}

// A top side stepping down to the left one row every `step` columns.
std::vector<std::string> stair_top(int w, int steps, int step) {
  std::vector<std::string> rows;
  // Runs once more than there are steps, so that the last row drawn here is full: stair_top(41, 3,
  // 10) starts its rows at columns 30, 20, 10 and 0.
  for (int r = 0; r <= steps; ++r) {
    std::string row(w, '#');
    const int start = (steps - r) * step;
    for (int x = 0; x < start; ++x) row[x] = '.';
    rows.push_back(row);
  }
  // Full rows below the stairs give the shape a body. With three steps the right side is 10 rows
  // high, while column 0 has ink in only the lowest 7.
  for (int r = 0; r < 6; ++r) rows.push_back(std::string(w, '#'));
  return rows;
}

// Copies the four values into an array type that compares by content; two raw arrays given to
// EXPECT_EQ would be compared by address. `r` must point to at least four values.
Record as_record(const uint16_t* r) { return {r[0], r[1], r[2], r[3]}; }

// Hands back the record as the result and the answer through `found`, so callers check `found` in
// a statement after the call, not in the same one.
Record top_of(LBS_Context* ctx, LBS_Component* cc, int32_t* found) {
  Record r{};
  *found = lbs_ec_top_edge_straightness_core(ctx, cc, r.data());
  return r;
}

// GoogleTest makes a new Edges for each test, so no context is shared between tests. The assertion
// in SetUp keeps a test body from running with a null context.
class Edges : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(arena_.ctx(), nullptr); }
  LBS_Context* ctx() { return arena_.ctx(); }
  Arena arena_;
};

TEST_F(Edges, FilledRectangleHasFourStraightSidesMeetingAtCorners) {
  Shape s(filled(20, 12));
  LBS_Component* cc = s.cc();
  EXPECT_EQ(lbs_ec_straight_edge_count(ctx(), cc), 4u);
  EXPECT_EQ(lbs_ec_is_rectangular_core(ctx(), cc), 1);
  EXPECT_EQ(lbs_ec_is_three_side_rectangular_core(ctx(), cc), 0);
  EXPECT_EQ(lbs_ec_is_two_side_straight_meet(ctx(), cc), 1);
  // A record is two end points, x before y, both inside the shape: 20 columns from x = 10 end at
  // 29. The records are compared after the questions above because those fill the cache.
  EXPECT_EQ(as_record(s.extra().edge_top), (Record{10, 20, 29, 20}));
  EXPECT_EQ(as_record(s.extra().edge_bottom), (Record{10, 31, 29, 31}));
  EXPECT_EQ(as_record(s.extra().edge_left), (Record{10, 20, 10, 31}));
  EXPECT_EQ(as_record(s.extra().edge_right), (Record{29, 20, 29, 31}));
  // Each side owns two bits of the high byte, one for "measured" and one for "found", so all eight
  // bits set means that all four sides were measured and found.
  EXPECT_EQ(s.extra().rect_flags & 0xFF00, 0xFF00);
}

TEST_F(Edges, FrameOpenOnOneSideRecordsTheOpenSide) {
  struct Case {
    const char* name;
    bool top, right, bottom, left;
    uint16_t open_code;
  };
  const Case cases[] = {
      {"open top", false, true, true, true, 0x10},
      {"open right", true, false, true, true, 0x20},
      {"open bottom", true, true, false, true, 0x30},
      {"open left", true, true, true, false, 0x00},
  };
  for (const Case& c : cases) {
    Shape s(frame(16, 12, 3, c.top, c.right, c.bottom, c.left));
    EXPECT_EQ(lbs_ec_is_three_side_rectangular_core(ctx(), s.cc()), 1) << c.name;
    // Open left has the code 0x00, which is also what a closed frame leaves, so these bits tell
    // something only together with the answer 1 checked above.
    EXPECT_EQ(s.extra().rect_flags & 0x30, c.open_code) << c.name;
    EXPECT_EQ(lbs_ec_straight_edge_count(ctx(), s.cc()), 3u) << c.name;
    EXPECT_EQ(lbs_ec_is_rectangular_core(ctx(), s.cc()), 0) << c.name;
  }
}

TEST_F(Edges, ClosedFrameIsRectangularButNotOpenOnAnySide) {
  Shape s(frame(16, 12, 2, true, true, true, true));
  EXPECT_EQ(lbs_ec_is_rectangular_core(ctx(), s.cc()), 1);
  EXPECT_EQ(lbs_ec_is_three_side_rectangular_core(ctx(), s.cc()), 0);
  EXPECT_EQ(s.extra().rect_flags & 0x30, 0);
}

TEST_F(Edges, OneRowComponentHasItsBoxAsTopAndBottomAndNoUprightSides) {
  Shape s({"##########"});
  Record r{};
  EXPECT_EQ(lbs_ec_top_edge_straightness_core(ctx(), s.cc(), r.data()), 1);
  EXPECT_EQ(r, (Record{10, 20, 19, 20}));
  EXPECT_EQ(lbs_ec_bottom_edge_straightness_core(ctx(), s.cc(), r.data()), 1);
  EXPECT_EQ(r, (Record{10, 20, 19, 20}));
  EXPECT_EQ(lbs_ec_left_edge_straightness_core(ctx(), s.cc(), r.data()), 1);
  EXPECT_EQ(r, (Record{10, 20, 10, 20}));
  EXPECT_EQ(lbs_ec_right_edge_straightness_core(ctx(), s.cc(), r.data()), 1);
  EXPECT_EQ(r, (Record{19, 20, 19, 20}));
  // All four sides are found, but the left and right ones begin and end on the same pixel. A side
  // without length does not count as straight, which leaves top and bottom.
  EXPECT_EQ(lbs_ec_straight_edge_count(ctx(), s.cc()), 2u);
  EXPECT_EQ(lbs_ec_is_rectangular_core(ctx(), s.cc()), 0);

  Shape dot({"#"});
  // In a single pixel no side has any length, so none counts.
  EXPECT_EQ(lbs_ec_straight_edge_count(ctx(), dot.cc()), 0u);
}

TEST_F(Edges, SlopedTopSideIsStraightBelowSevenPercent) {
  struct Case {
    int steps, step;
    Record record;
    uint32_t straight_count;
  };
  // 41 columns: the top side is 40 long; 3 rows across is 750, 2 rows 500.
  // Three steps also leave the left side too short to be found.
  const Case cases[] = {
      {3, 10, {10, 23, 50, 20}, 2},
      {2, 14, {10, 22, 50, 20}, 4},
  };
  for (const Case& c : cases) {
    Shape s(stair_top(41, c.steps, c.step));
    int32_t found = 0;
    EXPECT_EQ(top_of(ctx(), s.cc(), &found), c.record) << c.steps;
    EXPECT_EQ(found, 1);
    // With three steps the top is too steep (3 * 10000 / 40 = 750, over the limit of 700) and the
    // left side is missing, so only right and bottom count. With two steps the top gives 500 and
    // all four count.
    EXPECT_EQ(lbs_ec_straight_edge_count(ctx(), s.cc()), c.straight_count) << c.steps;
  }
}

TEST_F(Edges, StraightnessOfCachedSides) {
  struct Case {
    const char* name;
    Record top;
    bool straight;
  };
  // The limit itself is out: 7 across 100 fails and 6 passes. One pixel across is still accepted
  // on a side 10 long, although that is 10 percent, while two are not. The direction of the slope
  // makes no difference.
  const Case cases[] = {
      {"40 long, 3 across", {0, 13, 40, 10}, false},
      {"40 long, 2 across", {0, 12, 40, 10}, true},
      {"10 long, 2 across", {0, 12, 10, 10}, false},
      {"10 long, 1 across", {0, 11, 10, 10}, true},
      {"15 long, 1 across", {0, 11, 15, 10}, true},
      {"100 long, 7 across", {0, 10, 100, 17}, false},
      {"100 long, 6 across", {0, 16, 100, 10}, true},
      {"no length", {5, 10, 5, 10}, false},
  };
  for (const Case& c : cases) {
    // The outline of this small block plays no part. The flags set below mark every side as
    // measured, so the count judges the record copied into the cache.
    Shape s(filled(3, 3));
    // Only the top is measured and found; the others measured, not found.
    s.extra().rect_flags = 0x1000 | 0x2000 | 0x0100 | 0x0400 | 0x4000;
    std::copy(c.top.begin(), c.top.end(), s.extra().edge_top);
    EXPECT_EQ(lbs_ec_straight_edge_count(ctx(), s.cc()), c.straight ? 1u : 0u) << c.name;
  }
}

TEST_F(Edges, SidesAreMeasuredOnceWhileTheExtraRecordLives) {
  Shape s(filled(12, 9));
  // This call has to come while the runs are still there, since it is what fills the cache for all
  // four sides.
  EXPECT_EQ(lbs_ec_is_rectangular_core(ctx(), s.cc()), 1);
  // Without its runs a side can no longer be measured: the answers must
  // come from the cache.
  LBS_RowRuns* runs = s.cc()->row_runs;
  s.cc()->row_runs = nullptr;
  EXPECT_EQ(lbs_ec_straight_edge_count(ctx(), s.cc()), 4u);
  EXPECT_EQ(lbs_ec_is_two_side_straight_meet(ctx(), s.cc()), 1);
  s.cc()->row_runs = runs;

  // A fresh record measures again.
  s.extra() = {};
  s.cc()->row_runs = nullptr;
  EXPECT_EQ(lbs_ec_straight_edge_count(ctx(), s.cc()), 0u);
  // A failed measurement is remembered as well: the four "measured" bits are set without their
  // "found" bits, for example 0x1000 for the top without 0x2000.
  EXPECT_EQ(s.extra().rect_flags & 0xFF00, 0x0100 | 0x0400 | 0x1000 | 0x4000);
}

TEST_F(Edges, RectangularStopsAtTheFirstSideThatFails) {
  Shape s(frame(16, 12, 3, false, true, true, true));
  EXPECT_EQ(lbs_ec_is_rectangular_core(ctx(), s.cc()), 0);
  // The top is tried first and is missing here. Only its "measured" bit is set, which shows that
  // the other three sides were never looked at.
  EXPECT_EQ(s.extra().rect_flags & 0xFF00, 0x1000);
}

TEST_F(Edges, TopSideRejectsNotchesAndOverhangs) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    int32_t found;
    Record record;
  };
  // Found does not mean straight: the steep case drops 4 rows over 15 columns, far above seven
  // percent, and is still found. The one-row bump is passed over, so its top lies on the second
  // row, y = 21.
  const Case cases[] = {
      {"one-row bump",
       {"....###.........", "################", "################", "################"},
       1,
       {10, 21, 25, 21}},
      {"deep notch",
       {"#####......#####", "#####......#####", "#####......#####", "################",
        "################"},
       0,
       {}},
      {"overhang",
       {"################", "........########", "########........", "################"},
       1,
       {10, 20, 25, 20}},
      {"falls steeply to the left",
       {"..........######", "..........######", "..........######", "..........######",
        "################"},
       1,
       {10, 24, 25, 20}},
  };
  for (const Case& c : cases) {
    Shape s(c.rows);
    int32_t found = -1;
    const Record r = top_of(ctx(), s.cc(), &found);
    EXPECT_EQ(found, c.found) << c.name;
    // The record of a side that was not found is left out of the comparison; the {} in such a case
    // is only a filler.
    if (c.found == 1) {
      EXPECT_EQ(r, c.record) << c.name;
    }
  }
}

TEST_F(Edges, UprightSidesFollowTheOutline) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    int32_t left_found, right_found;
    Record left, right;
  };
  // In the leaning shape both sides move one column every second row, 10 to 13 and 13 to 16, and
  // are followed. In the other the left side jumps three columns at once and is lost, while the
  // right stays at x = 15.
  const Case cases[] = {
      {"leaning right by one column",
       {"####....", "####....", ".####...", ".####...", "..####..", "..####..", "...####.",
        "...####."},
       1,
       1,
       {10, 20, 13, 27},
       {13, 20, 16, 27}},
      {"step too wide",
       {"######", "######", "######", "######", "...###", "...###", "...###", "...###"},
       0,
       1,
       {},
       {15, 20, 15, 27}},
  };
  for (const Case& c : cases) {
    Shape s(c.rows);
    Record l{}, r{};
    EXPECT_EQ(lbs_ec_left_edge_straightness_core(ctx(), s.cc(), l.data()), c.left_found) << c.name;
    EXPECT_EQ(lbs_ec_right_edge_straightness_core(ctx(), s.cc(), r.data()), c.right_found)
        << c.name;
    if (c.left_found == 1) {
      EXPECT_EQ(l, c.left) << c.name;
    }
    if (c.right_found == 1) {
      EXPECT_EQ(r, c.right) << c.name;
    }
  }
}

TEST_F(Edges, CornerConnectsOnlyAlongTheOutlineBetweenTheTwoRows) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    uint16_t a[2], b[2];
    int32_t connected;
  };
  // In both notch cases the points lie on neighbouring rows, 20 and 21, but the ink that joins
  // them is on row 23. A path that leaves the two rows does not connect them.
  const Case cases[] = {
      {"same point", {"####", "####"}, {10, 20}, {10, 20}, 1},
      {"too far both ways", {"####", "####", "####"}, {10, 20}, {13, 22}, 0},
      {"left side down to the next row", {"##..", "####"}, {10, 20}, {10, 21}, 1},
      {"left walk goes round a notch", {"...##", "#..##", "#..##", "#####"}, {13, 20}, {10, 21}, 0},
      {"right side up to the row above", {"####", "####", "####", "####"}, {13, 23}, {13, 20}, 1},
      {"right walk turns away", {"##...", "##..#", "##..#", "#####"}, {14, 21}, {11, 20}, 0},
  };
  for (const Case& c : cases) {
    Shape s(c.rows);
    EXPECT_EQ(lbs_ec_corner_connected(s.cc(), c.a, c.b, 1, 1), c.connected) << c.name;
  }
}

TEST_F(Edges, TwoStraightSidesMeetingAtACorner) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    int32_t meet;
  };
  const Case cases[] = {
      {"L shape", frame(16, 12, 3, false, false, true, true), 1},
      {"T shape",
       {"################", "################", "......####......", "......####......",
        "......####......", "......####......", "......####......", "......####......"},
       0},
      {"diagonal",
       {"##......", ".##.....", "..##....", "...##...", "....##..", ".....##.", "......##"},
       0},
  };
  for (const Case& c : cases) {
    Shape s(c.rows);
    EXPECT_EQ(lbs_ec_is_two_side_straight_meet(ctx(), s.cc()), c.meet) << c.name;
  }
  Shape none(filled(8, 8));
  // A filled block has straight sides that meet, so the answer 0 below comes from the missing
  // extra record alone.
  none.cc()->extra = nullptr;
  EXPECT_EQ(lbs_ec_is_two_side_straight_meet(ctx(), none.cc()), 0);
}

// Components found by detection on a small page keep runs the walks read.
TEST_F(Edges, ShapesOfDetectedComponents) {
  Page page(64, 32);
  page.fill(2, 2, 21, 13);  // block
  page.fill(30, 2, 49, 3);  // frame open on the right
  page.fill(30, 12, 49, 13);
  page.fill(30, 2, 31, 13);
  page.fill(2, 20, 21, 29);  // ring
  page.fill(5, 23, 18, 26, false);
  LBS_Context* c = ctx();
  c->input = &page.image();
  // The zeroed request leaves the scan starting at (0, 0). x1 and y1 name the last pixel, hence 63
  // and 31 beside a width of 64 and a height of 32.
  LBS_ScanRequest request{};
  request.x1 = 63;
  request.y1 = 31;
  request.width = 64;
  request.height = 32;
  LBS_Component* root = nullptr;
  ASSERT_EQ(lbs_cc_detect(c, &request, lbs_reduce_row<1, false>, &root), LBS_OK);
  // A deque keeps its elements in place when it grows at the end, so the pointers stored in the
  // components stay valid through the loop.
  std::deque<LBS_CcExtra> extras;
  LBS_Component *block = nullptr, *open = nullptr, *ring = nullptr;
  // The drawn shapes lie two levels below the root, inside its first inner component.
  for (LBS_Region* at = lbs_as_cc(root->inner_first)->inner_first; at; at = at->link) {
    LBS_Component* cc = lbs_as_cc(at);
    extras.emplace_back();
    cc->extra = &extras.back();
    // The ring also starts at x = 2, so the block needs its y as well.
    if (cc->x0 == 2 && cc->y0 == 2) block = cc;
    if (cc->x0 == 30) open = cc;
    if (cc->y0 == 20) ring = cc;
  }
  ASSERT_TRUE(block && open && ring);
  EXPECT_EQ(lbs_ec_is_rectangular_core(c, block), 1);
  EXPECT_EQ(lbs_ec_is_rectangular_core(c, ring), 1);
  EXPECT_EQ(lbs_ec_is_three_side_rectangular_core(c, open), 1);
  EXPECT_EQ(open->extra->rect_flags & 0x30, 0x20);
}

}  // namespace
