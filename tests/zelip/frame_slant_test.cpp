// Slant and corners from two outline profiles (no pixels).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zelip/src/detect/frame_slant.h"
#include "zelip/src/detect/slant_functions.h"

namespace {

using Profile = std::vector<short>;
using slant_fnc_fromFrame::tagVECTOR_INFO;

constexpr short kNoEdge = -1;

// Rounds towards plus infinity for either sign of a, provided b is positive: ceil_div(7, 2) is 4
// and ceil_div(-7, 2) is -3, because integer division drops the fraction towards zero. Edges with
// a negative rise go through the second branch.
int64_t ceil_div(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// A straight edge over lines [first, last]: start, then `rise` per `run`
// lines, rounded outward-safe so the edge is one straight piece; -1 elsewhere.
struct Edge {
  int64_t first, last, start, rise, run;
};

// Both ends of the edge are inclusive, so e.last has to stay below n. Lines outside the edge keep
// -1, the mark for a gap.
Profile draw(size_t n, const Edge& e) {
  Profile p(n, kNoEdge);
  // The offset is computed from the first line each time, so rounding does not add up: start 100
  // with rise 90 per 1200 gives 101 one line in and exactly 190 at the end. A level edge still
  // needs run 1, since run is the divisor.
  for (int64_t i = e.first; i <= e.last; ++i) p[i] = static_cast<short>(e.start + ceil_div(e.rise * (i - e.first), e.run));
  return p;
}

struct Result {
  Zel::tagPOINT slant;
  Zel::tagPOINT P[4];
  Zel::tagPOINT Q[4];
};

// The profiles come by value because the detector receives writable pointers, and the callers'
// copies have to survive. The left size stands for both lengths, so the right profile needs at
// least as many entries. Right entries count back from M: the edge lies at column M - value.
Result run(Profile left, Profile right, short M, short dpi) {
  Result r{};
  EXPECT_EQ(0, get_slant_fromFrame(left.data(), right.data(), left.size(), M, dpi, dpi, &r.slant, r.P, r.Q));
  return r;
}

bool same_points(const Zel::tagPOINT* a, const Zel::tagPOINT* b) {
  for (int k = 0; k < 4; ++k) {
    if (a[k].x != b[k].x || a[k].y != b[k].y) return false;
  }
  return true;
}

// The median windows are odd at these three resolutions, which gives each window a middle entry.
TEST(FrameSlant, lengths_follow_the_resolution) {
  struct Case {
    short dpi;
    int64_t window, tolerance, smallest, level_limit;
  };
  const Case cases[] = {{200, 15, 3, 55, 472}, {300, 23, 5, 83, 708}, {600, 47, 11, 166, 1417}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.window, get_median_range(c.dpi)) << c.dpi;
    EXPECT_EQ(c.tolerance, slant_fnc_fromFrame::area_tolerance(c.dpi)) << c.dpi;
    EXPECT_EQ(c.smallest, slant_fnc_fromFrame::smallest_piece_length(c.dpi, c.dpi)) << c.dpi;
    EXPECT_EQ(c.level_limit, slant_fnc_fromFrame::level_check_limit(c.dpi)) << c.dpi;
  }
  // 32-bit tolerance: no wrap above 655 dpi.
  EXPECT_EQ(23, slant_fnc_fromFrame::area_tolerance(1200));
}

// Dividing by the common factor and shortening long numbers are two steps, run in this order.
// (1200, 90) shares 30 and becomes (40, 3). (1234567, 89) shares no factor, so both components
// lose two digits and 89 ends as 0. The sign of x is dropped, and a zero component leaves (0, 7)
// as it is instead of making it (0, 1).
TEST(FrameSlant, reduction_of_the_winning_vector) {
  struct Case {
    int64_t x, y, rx, ry;
  };
  const Case cases[] = {
      {1200, 90, 40, 3},
      {1234567, 89, 12345, 0},
      {-1200, 90, 40, 3},
      {0, 7, 0, 7},
  };
  for (const Case& c : cases) {
    int64_t x = c.x, y = c.y;
    slant_fnc_fromFrame::reduction(x, y);
    slant_fnc_fromFrame::revise_vec_value(x, y);
    EXPECT_EQ(c.rx, x) << c.x << "," << c.y;
    EXPECT_EQ(c.ry, y) << c.x << "," << c.y;
  }
  // Zero counts as having no digits, not one.
  EXPECT_EQ(0, slant_fnc_fromFrame::CountSingleFigures(0));
  EXPECT_EQ(7, slant_fnc_fromFrame::CountSingleFigures(1234567));
}

// The four indices are the first valid entry, the first and the last position of the smallest
// valid value, and the last valid entry. Here the smallest value 4 stands at 2 and 4; the -1
// entries must not win as smaller.
TEST(FrameSlant, key_indices_skip_gaps) {
  const Profile p{-1, 9, 4, 7, 4, 8, -1};
  int64_t idx[4];
  slant_fnc_fromFrame::get_4index(p.data(), p.size(), idx);
  EXPECT_EQ(1, idx[0]);
  EXPECT_EQ(2, idx[1]);
  EXPECT_EQ(4, idx[2]);
  EXPECT_EQ(5, idx[3]);
  const Profile none(5, kNoEdge);
  slant_fnc_fromFrame::get_4index(none.data(), none.size(), idx);
  // Without a valid entry both pairs fall back to the whole range, so the first minimum (4) lies
  // behind the last one (0).
  EXPECT_EQ(0, idx[0]);
  EXPECT_EQ(4, idx[1]);
  EXPECT_EQ(0, idx[2]);
  EXPECT_EQ(4, idx[3]);
}

TEST(FrameSlant, median_window_replaces_single_spikes) {
  Profile p{1, 9, 2, 8, 3};
  slant_fnc_fromFrame::revise_median(p.data(), static_cast<long>(p.size()), 5);
  // These are medians of the original values in windows that narrow evenly near the ends: {1}, {1,
  // 9, 2}, all five, {2, 8, 3}, {3}. Reading values already replaced would turn the middle window
  // into {1, 2, 2, 8, 3} and give 2 instead of 3.
  EXPECT_EQ((Profile{1, 2, 3, 3, 3}), p);
}

tagVECTOR_INFO slot(int64_t x, int64_t y, double length, double degree, double confidence) {
  tagVECTOR_INFO v{};
  v.vector = {x, y};
  v.length = length;
  v.degree = degree;
  v.confidence = confidence;
  return v;
}

// Slots 0 and 1 belong to the left side, 2 and 3 to the right. Confidence -1 marks an unused slot;
// otherwise the smaller value is the straighter piece. The result exchanges the components, so
// vector (40, 3) is slant {3, 40}. In the last case the left's 150 would beat 100 by more than 10
// %, but the second left slot agrees with the right and raises it to 200.
TEST(FrameSlant, vote_between_the_sides) {
  const tagVECTOR_INFO off = slot(0, 0, 0, 0, -1);
  struct Case {
    const char* what;
    tagVECTOR_INFO c[4];
    Zel::tagPOINT slant;
  };
  const Case cases[] = {
      {"no side", {off, off, off, off}, {1, 0}},
      {"right only", {off, off, slot(40, 3, 100, 4.29, 0.1), off}, {3, 40}},
      {"right second is straighter", {off, off, slot(40, 3, 100, 4.29, 0.3), slot(20, 1, 90, 2.86, 0.1)}, {1, 20}},
      {"left only", {slot(20, 1, 100, 2.86, 0), off, off, off}, {1, 20}},
      {"left 10 % longer: right decides", {slot(20, 1, 110, 2.86, 0), off, slot(40, 3, 100, 4.29, 0), off}, {3, 40}},
      {"left more than 10 % longer", {slot(20, 1, 111, 2.86, 0), off, slot(40, 3, 100, 4.29, 0), off}, {1, 20}},
      {"agreement doubles the right", {slot(20, 1, 150, 2.86, 0), slot(40, 3, 60, 4.29, 0), slot(40, 3, 100, 4.29, 0), off},
       {3, 40}},
  };
  for (const Case& c : cases) {
    tagVECTOR_INFO candidates[4] = {c.c[0], c.c[1], c.c[2], c.c[3]};
    Zel::tagPOINT slant{};
    slant_fnc_fromFrame::get_slant_from_candidates(candidates, &slant);
    EXPECT_EQ(c.slant.x, slant.x) << c.what;
    EXPECT_EQ(c.slant.y, slant.y) << c.what;
  }
}

// (2, 30) runs mainly along the other axis than (40, 3), so it is added as (30, 2) and gives (70,
// 5). (10, 1) already has the same orientation and is added as it stands.
TEST(FrameSlant, pieces_of_opposite_orientation_add_exchanged) {
  Zel::tagPOINT sum{40, 3};
  slant_fnc_fromFrame::add_same_dir_vec(sum, {2, 30});
  EXPECT_EQ(70, sum.x);
  EXPECT_EQ(5, sum.y);
  slant_fnc_fromFrame::add_same_dir_vec(sum, {10, 1});
  EXPECT_EQ(80, sum.x);
  EXPECT_EQ(6, sum.y);
  EXPECT_TRUE(slant_fnc_fromFrame::IsNear(slot(1, 0, 1, 44.8, 0), slot(1, 0, 1, 45.2, 0), 0.5));  // folded at 45
  // The limit itself is outside: a difference of exactly 0.5 is not near.
  EXPECT_FALSE(slant_fnc_fromFrame::IsNear(slot(1, 0, 1, 2.0, 0), slot(1, 0, 1, 2.5, 0), 0.5));
}

// Whole profiles at 100 dpi unless said: window 7, smallest piece 26, level limit 236.
TEST(FrameSlant, profile_edge_cases) {
  const size_t n = 1201;
  const Edge leaning{0, 1200, 100, 90, 1200};      // left edge, (1200, 90)
  // Right entries are distances back from M, so values falling from 90 to 0 move this edge to
  // larger columns, the same way as the left one.
  const Edge right_leaning{0, 1200, 90, -90, 1200};  // mirrored right edge, (1200, 90) after normalising
  struct Case {
    const char* what;
    Profile left, right;
    short M, dpi;
    Zel::tagPOINT slant;
    bool axis_aligned;  // P equals Q
  };
  const Case cases[] = {
      {"straight unslanted edges", draw(n, {0, 1200, 100, 0, 1}), draw(n, {0, 1200, 50, 0, 1}), 300, 100, {1, 0}, true},
      {"both sides lean alike", draw(n, leaning), draw(n, right_leaning), 300, 600, {3, 40}, false},
      {"a side without edge votes unslanted", draw(n, leaning), Profile(n, kNoEdge), 300, 600, {1, 0}, true},
      {"one entry is too short a piece", Profile{100}, Profile{50}, 300, 100, {1, 0}, true},
      {"right decides when the left is not 10 % longer", draw(n, leaning), draw(n, {0, 1200, 90, -60, 1200}), 300, 600,
       {1, 20}, false},
      {"a much longer left decides", draw(n, leaning), draw(n, {0, 600, 90, -30, 600}), 300, 600, {3, 40}, false},
      {"level long boundaries reset the slant", draw(n, leaning), draw(n, right_leaning), 500, 100, {1, 0}, true},
      {"a falling top boundary keeps the slant", draw(n, leaning), draw(n, {40, 1200, 90, -87, 1160}), 500, 100,
       {3, 40}, false},
      {"a rising top boundary does not block the reset", draw(n, {40, 1200, 100, 87, 1160}), draw(n, right_leaning), 500,
       100, {1, 0}, true},
  };
  for (const Case& c : cases) {
    const Result r = run(c.left, c.right, c.M, c.dpi);
    EXPECT_EQ(c.slant.x, r.slant.x) << c.what;
    EXPECT_EQ(c.slant.y, r.slant.y) << c.what;
    EXPECT_EQ(c.axis_aligned, same_points(r.P, r.Q)) << c.what;
  }
}

// The sides cover different lines, and the outline takes the wider span, 0..100, for both.
TEST(FrameSlant, axis_aligned_outline_spans_both_edges) {
  const size_t n = 101;
  const Result r = run(draw(n, {10, 90, 100, 0, 1}), draw(n, {0, 100, 50, 0, 1}), 300, 100);
  // Left edge at 100 on lines 10..90; right edge at 300 - 50 = 250 on lines 0..100.
  const Zel::tagPOINT expected[4] = {{100, 100}, {250, 100}, {250, 0}, {100, 0}};
  EXPECT_TRUE(same_points(expected, r.Q));
  // Without a slant P takes over Q's order, which begins at the left corner on the last line. A
  // slanted P begins at the leading left corner instead, so code using P by index has to know
  // which case it is in.
  EXPECT_TRUE(same_points(expected, r.P));
}

TEST(FrameSlant, slanted_corners_lie_on_both_edges) {
  // A rectangle turned 3 in 40 at 600 dpi: left edge from (100, 15), right
  // edge from (300, 0) (M 390), each 1200 lines long.
  const size_t n = 1216;
  const Result r = run(draw(n, {15, 1215, 100, 90, 1200}), draw(n, {0, 1200, 90, -90, 1200}), 390, 600);
  ASSERT_EQ(3, r.slant.x);
  ASSERT_EQ(40, r.slant.y);
  // P runs left leading, left trailing, right trailing, right leading.
  const Zel::tagPOINT corners[4] = {{100, 15}, {190, 1215}, {390, 1200}, {300, 0}};
  for (int k = 0; k < 4; ++k) {
    // The profiles hold whole pixels, so the corners are compared with a margin of 2.
    EXPECT_NEAR(corners[k].x, r.P[k].x, 2) << k;
    EXPECT_NEAR(corners[k].y, r.P[k].y, 2) << k;
  }
}

// A null profile or corner array ends the call before slant or the profile is written, yet the
// result is 0 as for a completed call. The preset 7 is what shows that nothing was stored.
TEST(FrameSlant, null_arguments_touch_nothing) {
  Profile left{1, 2}, right{1, 2};
  Zel::tagPOINT slant{7, 7}, P[4] = {}, Q[4] = {};
  EXPECT_EQ(0, get_slant_fromFrame(nullptr, right.data(), 2, 10, 100, 100, &slant, P, Q));
  EXPECT_EQ(0, get_slant_fromFrame(left.data(), right.data(), 2, 10, 100, 100, &slant, nullptr, Q));
  EXPECT_EQ(7, slant.x);
  EXPECT_EQ((Profile{1, 2}), left);
}

}  // namespace

TEST(FrameSlant, dump_data_writes_index_and_value_lines_into_a_fresh_file) {
  const std::string dir = ZELIP_TEST_SCRATCH_DIR;
  ::mkdir(dir.c_str(), 0700);
  const std::string path = dir + "/frame_slant_profile.txt";
  // The temporary stream closes at the end of the statement, so the old text is on disk before the
  // dump opens the same path.
  std::ofstream(path) << "old contents that must go\n";
  const Profile profile = {12, -1, 7, 32767};
  slant_fnc_fromFrame::dump_data(profile.data(), profile.size(), path.c_str());
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  EXPECT_EQ("0, 12\n1, -1\n2, 7\n3, 32767\n", text.str());
  slant_fnc_fromFrame::dump_data(profile.data(), 0, path.c_str());
  // A fresh stream is needed, since text still holds the first dump. Inserting an empty file's
  // buffer adds no characters, so the string stays "".
  std::stringstream empty;
  empty << std::ifstream(path).rdbuf();
  EXPECT_EQ("", empty.str()) << "no entries: the file is truncated";
  std::remove(path.c_str());
  slant_fnc_fromFrame::dump_data(profile.data(), profile.size(), (dir + "/no/such/dir/f.txt").c_str());  // no crash
}
