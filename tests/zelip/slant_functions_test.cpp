// The edge-profile toolbox and the slant log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zelip/src/detect/slant_functions.h"
#include "zelip/src/detect/slant_log.h"

namespace {

using Profile = std::vector<int64_t>;

TEST(SlantFunctions, outline_keeps_only_the_outer_contact_points) {
  struct Case {
    const char* what;
    Profile profile;
    bool top;
    IndexList outline;
  };
  // With top set, the outline is spanned from the side of the small values: in the V, index 3
  // holds 5 and stays. With top clear, the straight line from 20 to 20 already passes over
  // everything, leaving {0, 6}. A -1 marks a gap; taken as a height it would be the lowest value
  // and index 2 would enter the outline.
  const Case cases[] = {
      {"straight", {10, 11, 12, 13, 14, 15}, true, {0, 5}},
      {"V from above", {20, 15, 10, 5, 10, 15, 20}, true, {0, 3, 6}},
      {"V from below", {20, 15, 10, 5, 10, 15, 20}, false, {0, 6}},
      {"roof from below", {5, 10, 15, 20, 15, 10, 5}, false, {0, 3, 6}},
      {"gap takes no part", {20, 15, -1, 5, 10, 15, 20}, true, {0, 3, 6}},
  };
  for (const Case& c : cases) {
    IndexList outline;
    int64_t apex = -1;
    get_outline_ex(c.profile.data(), 0, static_cast<int64_t>(c.profile.size()) - 1, outline, &apex, c.top);
    EXPECT_EQ(c.outline, outline) << c.what;
  }
  IndexList single;
  const Profile one{7};
  // A range of one point gives its index twice, so the outline still has a start and an end. The
  // apex output may be null.
  get_outline(one.data(), 0, 0, single, nullptr);
  EXPECT_EQ((IndexList{0, 0}), single);
}

TEST(SlantFunctions, flanks_split_at_the_first_and_last_extreme) {
  const Profile profile{30, 20, 10, 10, 10, 25, 40};
  const IndexList outline{0, 2, 4, 6};
  IndexList left, right;
  // The smallest value, 10, spans indices 2 to 4. The left flank stops at its first contact and
  // the right one runs inwards from 6 to its last, so the flat bottom belongs to neither.
  get_sep_xvec_ex(profile.data(), outline, left, right, true);
  EXPECT_EQ((IndexList{0, 2}), left);
  EXPECT_EQ((IndexList{6, 4}), right);
  StepList steps;
  get_pvec(profile.data(), right, steps);
  ASSERT_EQ(1u, steps.size());
  // Going from index 6 back to 4 counts as a positive 2, and y is the outer value less the inner
  // one, 40 - 10.
  EXPECT_EQ(2, steps[0].x);
  EXPECT_EQ(30, steps[0].y);
}

TEST(SlantFunctions, short_runs_of_edge_are_erased) {
  // The limit itself is still erased, so with 118 the shortest run kept is 119.
  for (int64_t run : {118, 119}) {
    Profile profile(300, -1);
    for (int64_t i = 10; i < 10 + run; ++i) profile[static_cast<size_t>(i)] = 50;
    // A run touching the end is treated the same way.
    for (int64_t i = 290; i < 300; ++i) profile[static_cast<size_t>(i)] = 7;
    filtering_edge_data(profile.data(), 300, 118);
    EXPECT_EQ(run == 119 ? 50 : -1, profile[10]) << run;
    EXPECT_EQ(-1, profile[299]);
  }
}

TEST(SlantFunctions, running_medians) {
  struct Case {
    Profile in;
    int64_t window;
    Profile out;
  };
  // Near the ends the window shrinks evenly on both sides: index 0 sees only itself, index 1 the
  // values 1, 9, 2. Window 4 becomes 5, not 3, which would give 8 at index 2.
  const Case cases[] = {
      {{1, 9, 2, 8, 3}, 5, {1, 2, 3, 3, 3}},
      {{1, 9, 2, 8, 3}, 4, {1, 2, 3, 3, 3}},  // an even window is made odd
      {{4, -1, 6}, 3, {4, 4, 6}},             // -1 takes part as a value
      {{5}, 3, {5}},
  };
  for (const Case& c : cases) {
    Profile a = c.in, b = c.in, d = c.in;
    revise_median_ex(a.data(), static_cast<int64_t>(a.size()), c.window);
    revise_median(b.data(), static_cast<int64_t>(b.size()), c.window);
    EXPECT_EQ(c.out, a);
    EXPECT_EQ(c.out, b);
    revise_median_ex2(d.data(), static_cast<int64_t>(d.size()), c.window);
    // For an even window revise_median_ex2 leaves the data as it was.
    EXPECT_EQ(c.window % 2 == 0 ? c.in : c.out, d);
  }
}

TEST(SlantFunctions, sort_insert_keeps_the_window_sorted) {
  struct Case {
    Profile in;
    int64_t value_in, value_out;
    Profile out;
  };
  // Just one copy of value_out leaves, so of two equal 3s one remains and the length is constant.
  const Case cases[] = {
      {{1, 3, 5, 7}, 6, 3, {1, 5, 6, 7}},
      {{1, 3, 5, 7}, 2, 7, {1, 2, 3, 5}},
      {{1, 3, 3, 7}, 9, 3, {1, 3, 7, 9}},
      {{1, 3, 5, 7}, 5, 5, {1, 3, 5, 7}},
  };
  for (const Case& c : cases) {
    Profile s = c.in;
    sort_insert(s.data(), static_cast<int64_t>(s.size()), c.value_in, c.value_out);
    EXPECT_EQ(c.out, s);
  }
}

TEST(SlantFunctions, step_predicates_and_crossing) {
  EXPECT_TRUE(CRemovePVec(118)({117, 10}));  // length 117.4
  EXPECT_FALSE(CRemovePVec(118)({118, 0}));
  const CRemovePVec2 band(0.15, -0.05);
  EXPECT_FALSE(band({100, 10}));
  EXPECT_TRUE(band({100, 20}));
  EXPECT_TRUE(band({100, -6}));
  // y = x and y = -x + 10 meet at (5, 5).
  const Zel::tagPOINT p = cross(1, 1, 0, 10);
  EXPECT_EQ(5, p.x);
  EXPECT_EQ(5, p.y);
  EXPECT_EQ(23, get_median_range(300));
  EXPECT_EQ(3, get_median_range_ex(10, 300));
}

TEST(SlantLog, entries_read_as_the_angle) {
  EXPECT_EQ("100,3,1.718358\n", FormatSlantEntry({100, 3}));
  // A step nearer the vertical is turned a quarter, (3, 100) to (100, -3), before its angle is
  // taken.
  EXPECT_EQ("100,-3,-1.718358\n", FormatSlantEntry({3, 100}));
  EXPECT_EQ("\r\nCannot detect!\n", FormatSlantEntry({1, 0}));
}

TEST(SlantLog, only_an_existing_regular_file_is_appended_to) {
  const std::string dir = ZELIP_TEST_SCRATCH_DIR;
  ::mkdir(dir.c_str(), 0700);
  const std::string file = dir + "/detectslant.log", link = dir + "/detectslant.link";
  // Leftovers of an earlier run would break the missing-file check and make symlink fail.
  std::remove(file.c_str());
  std::remove(link.c_str());
  EXPECT_EQ(nullptr, OpenExistingLogForAppend(file.c_str()));
  std::ofstream(file) << "old\n";
  ASSERT_EQ(0, ::symlink(file.c_str(), link.c_str()));
  EXPECT_EQ(nullptr, OpenExistingLogForAppend(link.c_str()));
  FILE* log = OpenExistingLogForAppend(file.c_str());
  ASSERT_NE(nullptr, log);
  std::fputs(FormatSlantEntry({100, 3}).c_str(), log);
  // Closing flushes the buffered entry, which the read below depends on.
  std::fclose(log);
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  EXPECT_EQ("old\n100,3,1.718358\n", text.str());
  std::remove(link.c_str());
  std::remove(file.c_str());
}

}  // namespace
