/*
 * Feeds small hand-made profiles to the frame-line routines and compares the numbers, lists and
 * marks that come back. The first two tests call the mean and the solid-run search directly. The
 * others go through segment(), which runs the classifier once, copies its linked list into vectors
 * and frees the list, so the checks work on plain values. The classifier gives a mark per profile
 * position, a list of stretches with their maximum, and a count as its answer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tqd/segment/seg_frame_lines.h"

using namespace tqd_seg;

TEST(SegFrameLines, mean_leaves_weak_runs_out) {
  const int32_t p[] = {1, 1, 0, 5, 5, 0};
  // The total 17 and the count 6 come from the caller, not from the profile, whose own sum is 12.
  // Leaving out the run 1, 1 takes 2 from both, which gives 15 / 4 = 3.
  EXPECT_EQ(ocrFrameMean(p, 6, 17, 6, 2), 3) << "15 / 4";
  EXPECT_EQ(ocrFrameMean(p, 6, 17, 6, 0), 2) << "nothing left out: 17 / 6";
  EXPECT_EQ(ocrFrameMean(p, 6, 12, 2, 5), 0) << "every run left out";
  EXPECT_EQ(ocrFrameMean(p, 0, 17, 6, 2), 2) << "no profile";
  EXPECT_EQ(ocrFrameMean(p, 6, 0, 6, 2), 0);
  EXPECT_EQ(ocrFrameMean(p, 6, 17, 0, 2), 0);
}

TEST(SegFrameLines, solid_runs_need_seven_black_pixels_per_byte) {
  // Column 0: 0xFE, 0xFF, 0x7F, 0x00, 0xFF; column 1 holds no solid row.
  const unsigned char rows[] = {0xFE, 0x01, 0xFF, 0x3F, 0x7F, 0x00, 0x00, 0x00, 0xFF, 0x00};
  // Column 1 reads 0x01, 0x3F, 0x00, 0x00, 0x00. 0x3F has six black pixels, one short of solid, so
  // that column keeps its entry but with a null run list.
  ocrseg_solid_column* cols = ocrGetSolidRuns(rows, 2, 2, 5);
  ASSERT_NE(cols, nullptr);
  EXPECT_EQ(cols[0].prev, nullptr);
  EXPECT_EQ(cols[0].next, &cols[1]);
  EXPECT_EQ(cols[1].prev, &cols[0]);
  EXPECT_EQ(cols[1].next, nullptr);
  ocrseg_solid_run* r = cols[0].runs;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->first, 0u);
  EXPECT_EQ(r->last, 2u);
  ASSERT_NE(r->next, nullptr);
  EXPECT_EQ(r->next->first, 4u);
  EXPECT_EQ(r->next->last, 4u);
  EXPECT_EQ(r->next->next, nullptr);
  EXPECT_EQ(cols[1].runs, nullptr);
  ocrFreeSolidRuns(cols);
  EXPECT_EQ(ocrGetSolidRuns(rows, 2, 0, 5), nullptr);
}

namespace {

struct Segmented {
  std::vector<unsigned char> marks;
  std::vector<std::vector<int32_t>> nodes;
  int32_t answer;
};

Segmented segment(const std::vector<int32_t>& p, int32_t full, int32_t threshold, int32_t flag,
                  int32_t spacing) {
  Segmented out;
  // Filled beforehand with 0xEE, so a position the call leaves unwritten cannot pass for a mark of
  // zero.
  out.marks.assign(p.size(), 0xEE);
  ocrseg_frame_segment* list = nullptr;
  out.answer = ocrFrameLineSegments(p.data(), out.marks.data(), static_cast<int32_t>(p.size()),
                                    full, threshold, &list, flag, spacing);
  for (ocrseg_frame_segment* n = list; n; n = n->next) out.nodes.push_back({n->first, n->last, n->max});
  free_frame_segments(list);
  return out;
}

// Three frame lines of full height with a character between each pair.
const std::vector<int32_t> kBoxes = {0, 20, 20, 0, 0, 12, 12, 12, 0, 0, 20,
                                     20, 0, 0, 12, 12, 0, 0, 20, 20, 0};

}  // namespace

TEST(SegFrameLines, regular_frame_marks_the_characters_between_its_lines) {
  // The full-height lines start at 1, 10 and 18: 17 positions over two gaps, or 85 in tenths. That
  // stays within 20 x 5 = 100, so the lines count as a regular frame and the answer is their
  // number, not the number of peaks.
  const Segmented s = segment(kBoxes, 20, 10, 0, 5);
  EXPECT_EQ(s.answer, 3);
  EXPECT_EQ(s.nodes, (std::vector<std::vector<int32_t>>{
                         {1, 2, 20}, {5, 7, 12}, {10, 11, 20}, {14, 15, 12}, {18, 19, 20}}));
  for (int i : {5, 6, 7, 14, 15}) EXPECT_EQ(s.marks[i], kFrameText) << i;
  for (int i : {1, 2, 10, 11, 18, 19}) EXPECT_EQ(s.marks[i], kFrameKept) << i;
  for (int i : {0, 3, 4, 8, 9, 12, 13, 16, 17, 20}) EXPECT_EQ(s.marks[i], kFrameBackground) << i;
}

TEST(SegFrameLines, lines_too_far_apart_for_the_spacing_count_every_peak) {
  // D / (K - 1) = 85 > L x 4.
  const Segmented s = segment(kBoxes, 20, 10, 0, 4);
  EXPECT_EQ(s.answer, 5);
  EXPECT_EQ(s.marks[5], kFrameKept);
}

TEST(SegFrameLines, weak_and_gentle_stretches_are_marked) {
  // 0..2 stays below the threshold; 4..9 is one peak whose positions below
  // 9/10 of its maximum are its flanks.
  const std::vector<int32_t> p = {6, 8, 6, 0, 6, 7, 8, 20, 20, 10, 0};
  const Segmented s = segment(p, 40, 10, 0, 5);
  EXPECT_EQ(s.answer, 1) << "one peak that is no long line";
  EXPECT_EQ(s.marks[0], kFrameLow);
  EXPECT_EQ(s.marks[2], kFrameLow);
  EXPECT_EQ(s.marks[3], kFrameBackground);
  for (int i : {4, 5, 6, 9}) EXPECT_EQ(s.marks[i], kFramePeakFlank) << i;
  EXPECT_EQ(s.marks[7], kFrameKept);
  EXPECT_EQ(s.nodes, (std::vector<std::vector<int32_t>>{{7, 8, 20}}));

  // A top that rises in small steps is no line.
  const std::vector<int32_t> gentle = {0, 9, 12, 14, 16, 18, 20, 18, 16, 0};
  // Positions 5 to 7 hold 18, 20, 18 and reach 9/10 of the maximum, but after the first step the
  // profile climbs by at most 3 at a time. The peak above jumps from 8 to 20 instead and is kept.
  const Segmented g = segment(gentle, 40, 10, 0, 5);
  EXPECT_EQ(g.answer, 0);
  for (int i : {5, 6, 7}) EXPECT_EQ(g.marks[i], kFrameGentle) << i;
  EXPECT_TRUE(g.nodes.empty());
}
