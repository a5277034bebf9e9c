// Slant from histograms of edge height differences, and its helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zelip/src/detect/histogram_slant.h"

namespace {

using Profile = std::vector<int64_t>;
using Short = std::vector<int16_t>;

// The fuller histogram is sorted and its largest 10 % dropped; k values with sum s remain. Ten
// ones leave k 9 and s 9, and with gap 2 the first flank gives (k * gap, s) = (18, 9). The second
// flank gives the components exchanged, (s, k * gap): {1, 2, 3} with gap 4 leaves 1 + 2 = 3 and 2
// * 4 = 8. A zero sum or no entries gives (1, 0).
TEST(HistogramSlant, slant_from_the_fuller_histogram) {
  struct Case {
    const char* what;
    SlantHistogram first, second;
    int64_t gap, x, y;
  };
  const Case cases[] = {
      {"ten ones on the left flank", SlantHistogram(10, 1), {}, 2, 18, 9},
      {"right flank when not smaller", {5, 5}, {1, 2, 3}, 4, 3, 8},  // k 2, s 3
      {"top 10 % dropped", {}, {9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1, 9, 9},  // k 9 of 11
      {"both empty", {}, {}, 2, 1, 0},
      {"only zero differences", {0, 0, 0}, {}, 2, 1, 0},
  };
  for (const Case& c : cases) {
    SlantHistogramPair pair{c.first, c.second};
    int64_t x = -7, y = -7;
    get_slant(&pair, 0, c.gap, &x, &y);
    EXPECT_EQ(c.x, x) << c.what;
    EXPECT_EQ(c.y, y) << c.what;
  }
  int64_t x = -7;
  // Both outputs may share one variable here because a null pair leaves them unwritten.
  get_slant(nullptr, 0, 2, &x, &x);
  EXPECT_EQ(-7, x);
}

// The limit is the mean, cut to a whole number, plus the allowance. Entries above it are removed
// rather than capped, so the histogram gets shorter, and the others keep their order.
TEST(HistogramSlant, filtering_drops_entries_far_above_the_mean) {
  struct Case {
    SlantHistogram in;
    int64_t allowance;
    SlantHistogram out;
  };
  const Case cases[] = {
      {{1, 2, 3, 40}, 10, {1, 2, 3}},  // mean 11, limit 21
      {{4, 30, 4}, 10, {4, 4}},        // mean 12, limit 22
      {{4, 20, 6}, 10, {4, 20, 6}},    // mean 10: 20 is not above 20
      {{0, 0, 0}, 0, {0, 0, 0}},       // mean 0: unchanged
      {{}, 10, {}},
  };
  for (const Case& c : cases) {
    SlantHistogram h = c.in;
    filtering_hist_data(h, c.allowance);
    EXPECT_EQ(c.out, h);
  }
}

TEST(HistogramSlant, flank_histograms_around_the_extreme) {
  // A V: falls by 2 per column to the minimum at 4, rises by 3 after it.
  const Profile v{20, 18, 16, 14, 12, 15, 18, 21, 24};
  SlantHistogramPair minimum;
  // Both flanks store positive step sizes, so a falling and a rising side can be compared
  // directly.
  get_hist2(v.data(), static_cast<int64_t>(v.size()), 1, &minimum, kSlantHistogramMode);
  EXPECT_EQ((SlantHistogram{2, 2, 2}), minimum.first);  // k 0..2: the last step into the minimum is left out
  EXPECT_EQ((SlantHistogram{3, 3, 3, 3}), minimum.second);

  const Profile roof{12, 15, 18, 21, 24, 22, 20, 18};
  SlantHistogramPair maximum;
  get_hist(roof.data(), static_cast<int64_t>(roof.size()), 2, &maximum, kSlantHistogramMode);
  // With gap 2 the steps are 12 to 18 and 15 to 21. The step from 18 to the maximum 24 is left
  // out, while the second flank does include the one that starts at the maximum, 24 to 20.
  EXPECT_EQ((SlantHistogram{6, 6}), maximum.first);
  EXPECT_EQ((SlantHistogram{4, 4}), maximum.second);

  SlantHistogramPair untouched;
  // A mode other than kSlantHistogramMode or a negative gap leaves the pair as it was.
  get_hist2(v.data(), static_cast<int64_t>(v.size()), 1, &untouched, 1);
  get_hist(roof.data(), static_cast<int64_t>(roof.size()), -3, &untouched, kSlantHistogramMode);
  EXPECT_TRUE(untouched.first.empty());
  EXPECT_TRUE(untouched.second.empty());
}

TEST(HistogramSlant, gaps_never_count_as_minimum_or_difference) {
  const Profile v{-1, 20, 18, -1, 14, 12, 15, -1, 21};
  SlantHistogramPair pair;
  // The minimum is 12 at index 5, not one of the -1 entries, and a step with a gap at either end
  // is skipped. 14 to 12 is missing because it ends in the minimum.
  get_hist2(v.data(), static_cast<int64_t>(v.size()), 1, &pair, kSlantHistogramMode);
  EXPECT_EQ((SlantHistogram{2}), pair.first);   // only 20 -> 18
  EXPECT_EQ((SlantHistogram{3}), pair.second);  // only 12 -> 15

  const Short s{-1, 20, 18, 16, 14, 12, 15, 18, -1};
  SlantHistogramPair signed_pair;
  int64_t idx[4] = {};
  // This overload also hands out the key indices. Its second flank starts one past the minimum, at
  // 6, unlike get_hist2, which starts at the minimum itself; with gap 2 the last possible start is
  // 7 - 2 = 5, so nothing is left.
  get_hist(s.data(), static_cast<int64_t>(s.size()), 0, 2, &signed_pair, idx);
  EXPECT_EQ((std::vector<int64_t>{1, 5, 5, 7}), std::vector<int64_t>(idx, idx + 4));
  EXPECT_EQ((SlantHistogram{4, 4}), signed_pair.first);   // p 1..2
  EXPECT_EQ((SlantHistogram{}), signed_pair.second);      // p 6..5: none
}

TEST(HistogramSlant, valid_index_bounds) {
  const Short none(6, -1);
  // Without a valid entry the bounds cover the whole profile, so they alone do not prove that an
  // edge exists.
  EXPECT_EQ(0, leftindex(none.data(), 6));
  EXPECT_EQ(5, rightindex(none.data(), 6));
  const Short some{-1, 3, -1, 4, -1};
  EXPECT_EQ(1, leftindex(some.data(), 5));
  EXPECT_EQ(3, rightindex(some.data(), 5));
}

TEST(HistogramSlant, only_the_longest_run_of_edge_stays) {
  struct Case {
    Profile in, out;
  };
  const Case cases[] = {
      {{1, 1, 1, -1, 2, 2, 2, 2, 2}, {-1, -1, -1, -1, 2, 2, 2, 2, 2}},
      {{5, 5, -1, 6, 6}, {5, 5, -1, -1, -1}},  // the first of equals
      {{-1, -1}, {-1, -1}},
  };
  for (const Case& c : cases) {
    Profile p = c.in;
    // Works in place: shorter runs are overwritten with -1, so the remaining run keeps its line
    // numbers.
    filtering_edge_data(p.data(), static_cast<int64_t>(p.size()));
    EXPECT_EQ(c.out, p);
  }
}

TEST(HistogramSlant, contact_point_is_the_furthest_from_the_chord) {
  const Profile v{10, 8, 3, 8, 10};
  // The chord joins the two 10s, and the 3 at index 2 lies furthest below it. The flag selects the
  // other side, where no entry lies beyond the chord, so the start index comes back. A range of
  // one entry returns that entry.
  EXPECT_EQ(2, GetContactPoint(v.data(), 0, 4, false));
  EXPECT_EQ(0, GetContactPoint(v.data(), 0, 4, true));  // nothing inward of the chord beats the start
  EXPECT_EQ(3, GetContactPoint(v.data(), 3, 3, false));
}

TEST(HistogramSlant, perpendicular_meeting_point_with_exchanged_components) {
  // e = 1, f = (10 - 0) / 2 = 5: (e f + c, f).
  const Zel::tagPOINT p = cross2(4, 4, 0, 10);
  EXPECT_EQ(5, p.x);
  EXPECT_EQ(5, p.y);
}

TEST(HistogramSlant, dump_writes_one_entry_per_line) {
  mkdir(ZELIP_TEST_SCRATCH_DIR, 0755);
  const std::string path = std::string(ZELIP_TEST_SCRATCH_DIR) + "/hist.txt";
  dump_hist(SlantHistogram{3, -2, 10}, path.c_str());
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The blank after each number is part of the format.
  EXPECT_EQ("3 \n-2 \n10 \n", text.str());
  std::remove(path.c_str());
  dump_hist(SlantHistogram{1}, "/nonexistent-dir/hist.txt");  // skipped silently
}

}  // namespace
