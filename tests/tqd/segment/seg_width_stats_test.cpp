/*
 * Checks the estimates of character width and pitch drawn from the lengths and spaces of a line's
 * pieces, along with the division round and the recomputed line box. line() turns start and length
 * pairs into pieces, and tests of pitch estimates then set char_width by hand. An estimate of 0
 * means none was found, but its effect on the line differs: the centre pitch stores the 0, while
 * the pair width leaves the old value in place.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_width_stats.h"

using namespace seg_test;

namespace {

// Pieces along one line (x or y along, length the extent along it); the
// default limits at 300 dpi leave pieces up to 12 pixels out of the
// length histograms.
class SegStatsTest : public ::testing::Test {
 protected:
  // Initialises the shared block again, so a line from an earlier call must not be used
  // afterwards. The checks are EXPECT because ASSERT needs a function that returns void.
  ocrseg_line* line(uint8_t writing_mode, int16_t size, const std::vector<std::pair<int, int>>& runs) {
    EXPECT_EQ(blk.init(page.info(), {0, 0, 2000, 2000}, param(writing_mode, 255)), 0);
    ocrseg_line* l = ocrAddLastLine(blk.area);
    void* place = l;
    const bool vertical = writing_mode != 0;
    for (auto [start, length] : runs) {
      ocrseg_char* c = vertical ? OCRSeg_AddChar(place, 0, start, size, length)
                                : OCRSeg_AddChar(place, start, 0, length, size);
      EXPECT_NE(c, nullptr);
      place = c;
    }
    l->char_size = size;
    return l;
  }
  // n pieces of one length, gap apart.
  static std::vector<std::pair<int, int>> evenly(int n, int length, int gap, int from = 0) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < n; ++i) out.push_back({from + i * (length + gap), length});
    return out;
  }
  Page page{2000, 2000};
  Block blk;
};

}  // namespace

TEST_F(SegStatsTest, proportional_width_follows_the_peak_band) {
  struct Case {
    int length;
    int32_t width;
  } cases[] = {
      {95, 95},    // band 2: mean over bins 40..59
      {125, 125},  // band 3
      {145, 145},  // band 4
      {75, 75},    // band 1: quantile walk down to the filled bin
  };
  for (const Case& c : cases) {
    ocrseg_line* l = line(0, 100, evenly(10, c.length, 5));
    EXPECT_EQ(ocrhEstimateWidth(l, 50), c.width) << c.length;
    EXPECT_EQ(l->char_width, c.width) << c.length;
  }
}

TEST_F(SegStatsTest, mostly_short_pieces_take_the_short_piece_rule) {
  struct Case {
    int short_pieces;
    int32_t width;
  } cases[] = {{8, 30}, {7, 100}};
  for (const Case& c : cases) {
    auto runs = evenly(c.short_pieces, 30, 5);
    for (int i = 0; i < 10 - c.short_pieces; ++i) runs.push_back({400 + 110 * i, 100});
    // Eight short pieces out of ten bring the rule in and give 30; with seven it answers 0 and the
    // width comes out as 100.
    ocrseg_line* l = line(0, 100, runs);
    EXPECT_EQ(ocrhEstimateWidth(l, 50), c.width) << c.short_pieces;
    EXPECT_EQ(ocrShortWidthRule(l, 50), c.short_pieces >= 8 ? 30 : 0) << c.short_pieces;
  }
}

TEST_F(SegStatsTest, pieces_not_longer_than_the_minimum_are_left_out) {
  auto runs = evenly(3, 95, 5);
  // Twenty pieces of 12 would outnumber the three of 95 if they counted.
  for (int i = 0; i < 20; ++i) runs.push_back({400 + 20 * i, 12});
  ocrseg_line* l = line(0, 100, runs);
  EXPECT_EQ(ocrhEstimateWidth(l, 50), 95);
}

TEST_F(SegStatsTest, vertical_width_takes_a_second_look_at_single_pieces) {
  struct Case {
    const char* what;
    int length;
    int32_t width;
  } cases[] = {
      {"band 3 alone: reference 120 % of S", 125, 124},
      {"band 2 alone: the first pass stands", 95, 95},
  };
  for (const Case& c : cases) {
    ocrseg_line* l = line(1, 100, {{0, c.length}});
    // A lone piece of 125 gives 124 here, while the horizontal estimate gives 125 for ten such
    // pieces.
    EXPECT_EQ(ocrvEstimateWidth(l, 50), c.width) << c.what;
  }
}

TEST_F(SegStatsTest, fixed_pitch_width_retries_band_zero_at_base_zero) {
  // The short piece does not pull the result down: the mean of the four lengths would be 52.5.
  ocrseg_line* l = line(0, 100, {{0, 60}, {70, 60}, {140, 60}, {210, 30}});
  EXPECT_EQ(ocrhEstimateWidthFixedPitch(l, 0), 60);
}

TEST_F(SegStatsTest, merged_width_drops_tiny_pieces_and_joins_close_ones) {
  // The first two pieces lie 2 apart and together span 0..39, a width of 40 like the last one.
  // They are joined for the estimate alone: the count drops by one, for the deleted piece.
  ocrseg_line* l = line(0, 40, {{0, 20}, {22, 18}, {60, 3}, {100, 40}});
  ocrseg_char* tiny = l->first_char->next->next;
  tiny->h = 3;
  EXPECT_EQ(ocrhEstimateWidthMerged(l, 50), 40);
  EXPECT_EQ(l->piece_count, 3);
  // The space now runs from the second piece's end, 100 - 40 = 60; from the tiny piece's end it
  // would be 100 - 63 = 37.
  EXPECT_EQ(OCRSetLastChar(l)->space, 60) << "the box after the deleted piece is set again";
}

TEST_F(SegStatsTest, pitch_by_centre_needs_neighbouring_regular_pieces) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> runs;
    int32_t flag, pitch;
  } cases[] = {
      {"regular run", evenly(4, 20, 5), 0, 25},
      {"regular run, fixed pitch", evenly(4, 20, 5), 1, 25},
      {"no two regular neighbours", {{0, 20}, {25, 40}, {70, 20}, {95, 8}}, 0, 0},
  };
  for (const Case& c : cases) {
    ocrseg_line* l = line(0, 30, c.runs);
    // Against a width of 20, lengths 40 and 8 are not regular, so in the last case the two pieces
    // of 20 have no regular neighbour. The pitch of 99 is there to show that a failed estimate
    // overwrites it.
    l->char_width = 20;
    l->char_pitch = 99;
    EXPECT_EQ(ocrEstimatePitchByCentre(l, c.flag), c.pitch) << c.what;
    EXPECT_EQ(l->char_pitch, c.pitch) << c.what;
  }
}

TEST_F(SegStatsTest, pitch_by_space_from_narrow_or_wide_samples) {
  struct Case {
    int gap;
    int32_t pitch;
  } cases[] = {{4, 24}, {15, 35}};
  for (const Case& c : cases) {
    ocrseg_line* l = line(0, 30, evenly(6, 20, c.gap));
    l->char_width = 20;
    // The pitch is width plus gap: 20 + 4 and 20 + 15.
    EXPECT_EQ(ocrEstimatePitchBySpace(l), c.pitch) << c.gap;
  }
  ocrseg_line* l = line(0, 30, {{0, 20}});
  l->char_width = 20;
  EXPECT_EQ(ocrEstimatePitchBySpace(l), 0);
}

TEST_F(SegStatsTest, space_histogram_with_one_sample_falls_back_to_steps) {
  ocrseg_line* l = line(0, 20, {{0, 20}, {30, 20}});
  // A width that fits no piece, set to make the reset visible. The pitch of 30 is the distance
  // between the two starts.
  l->char_width = 7;
  EXPECT_EQ(ocrEstimatePitchBySpaceHist(l), 30);
  EXPECT_EQ(l->char_pitch, 30);
  EXPECT_EQ(l->char_width, 20) << "the step estimate resets the width";
}

TEST_F(SegStatsTest, space_histogram_averages_the_chosen_band) {
  ocrseg_line* l = line(0, 20, evenly(5, 20, 10));  // spaces 50 % of S
  l->char_width = 20;
  EXPECT_EQ(ocrEstimatePitchBySpaceHist(l), 20 + 10 + 1);
}

TEST_F(SegStatsTest, division_round_without_long_pieces_changes_nothing) {
  ocrseg_line* l = line(0, 30, evenly(4, 20, 5));
  l->char_width = 20;
  EXPECT_EQ(ocrhDivideRound(l), 0);
  EXPECT_EQ(ocrvDivideRound(l), 0);
  EXPECT_EQ(l->piece_count, 4);
}

TEST_F(SegStatsTest, line_box_is_recomputed_from_the_pieces) {
  ocrseg_line* v = line(1, 10, {});
  // A line without pieces gets extreme values instead of a usable box, so position and thickness
  // have meaning when pieces exist.
  EXPECT_EQ(ocrvSetLineBox(v), -1);
  EXPECT_EQ(v->thickness, -32767);
  OCRSeg_AddChar(v, 10, 0, 10, 30);
  OCRSeg_AddChar(v->first_char, 25, 40, 10, 30);
  // The columns are 10..19 and 25..34: the right edge is returned, and the thickness is 34 - 10 +
  // 1 = 25.
  EXPECT_EQ(ocrvSetLineBox(v), 34);
  EXPECT_EQ(v->thickness, 25);
  EXPECT_EQ(v->char_size, 10);

  ocrseg_line* h = line(0, 10, {});
  ocrhSetLineBox(h);
  EXPECT_EQ(h->position, 32767);
  EXPECT_EQ(h->thickness, -32767);
  EXPECT_EQ(h->char_size, 0);
  OCRSeg_AddChar(h, 0, 12, 10, 20);
  OCRSeg_AddChar(h->first_char, 20, 5, 10, 18);
  ocrhSetLineBox(h);
  // Rows 12..31 and 5..22 together cover 5..31, which is 27 rows; the character size is the larger
  // height.
  EXPECT_EQ(h->position, 5);
  EXPECT_EQ(h->thickness, 27);
  EXPECT_EQ(h->char_size, 20);
}

namespace {
// Pieces (start, length) repeating every step along the line, n times.
std::vector<std::pair<int, int>> repeated(const std::vector<std::pair<int, int>>& cell, int step, int n,
                                          int from = 0) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < n; ++i)
    for (auto [start, length] : cell) out.push_back({from + i * step + start, length});
  return out;
}
}  // namespace

TEST_F(SegStatsTest, pair_width_takes_the_span_that_repeats_best) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> runs;
    int32_t width;
  } cases[] = {
      // Two pieces per box, boxes 80 apart: the pair's span.
      {"boxes of two", repeated({{0, 30}, {40, 30}}, 80, 8), 70},
      // Every span repeats cleanly: the one closest to S/sqrt(2) wins over
      // the earlier, shorter one.
      {"closest to the target", repeated({{0, 20}}, 25, 12), 70},
      // The span of 70 near the target leaves misses; the clean one of 100 wins.
      {"misses before the target", repeated({{0, 30}, {40, 30}, {75, 25}}, 110, 5), 100},
      // A stray first piece spoils the first anchor; the second one holds.
      {"stray first piece", [] {
         auto r = repeated({{0, 30}, {40, 30}}, 80, 10, 20);
         r.insert(r.begin(), {0, 5});
         return r;
       }(),
       70},
  };
  // With S = 100 the target is about 71. In the second case the spans 45, 70 and 95 all repeat,
  // and 70 is nearest.
  for (const Case& c : cases) {
    ocrseg_line* l = line(0, 100, c.runs);
    l->char_width = 1;
    EXPECT_EQ(ocrEstimatePairWidth(l), c.width) << c.what;
    EXPECT_EQ(l->char_width, c.width) << c.what;
  }
}

TEST_F(SegStatsTest, pair_width_without_a_candidate_stores_nothing) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> runs;
  } cases[] = {
      {"one piece", {{0, 60}}},
      {"no piece after the only span", {{0, 30}, {40, 30}}},
      {"every pair wider than 11S/10", evenly(6, 100, 10)},
  };
  for (const Case& c : cases) {
    ocrseg_line* l = line(0, 100, c.runs);
    // A marker that must survive. In the last case a pair spans 100 + 10 + 100 = 210, over the
    // limit of 110.
    l->char_width = 33;
    EXPECT_EQ(ocrEstimatePairWidth(l), 0) << c.what;
    EXPECT_EQ(l->char_width, 33) << c.what;
  }
  EXPECT_EQ(ocrEstimatePairWidth(nullptr), 0);
}
