#include <gtest/gtest.h>

#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_frame_lines.h"
#include "tqd/segment/seg_frame_width.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_width_stats.h"

using namespace seg_test;

namespace {

// Horizontal lines of pieces 100 rows high (size S = 100 unless given) on
// one page; the default limits at 300 dpi leave pieces up to 12 pixels out.
class SegFrameWidthTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(blk.init(page.info(), {0, 0, 1000, 200}, param(0, 255)), 0); }
  ocrseg_line* line(const std::vector<std::pair<int, int>>& runs, int16_t size = 100) {
    ocrseg_line* l = ocrAddLastLine(blk.area);
    void* place = l;
    for (auto [start, length] : runs) {
      ocrseg_char* c = OCRSeg_AddChar(place, start, 0, length, size);
      EXPECT_NE(c, nullptr);
      place = c;
    }
    l->char_size = size;
    return l;
  }
  // Nine pieces of 45 columns 5 apart, then one of 100.
  static std::vector<std::pair<int, int>> boxed_digits() {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < 9; ++i) out.push_back({i * 50, 45});
    out.push_back({450, 100});
    return out;
  }
  Page page{1000, 200};
  Block blk;
};

}  // namespace

TEST_F(SegFrameWidthTest, width_follows_the_frame_marks_and_the_gaps) {
  const int32_t estimate = ocrhEstimateWidth(line(boxed_digits()), 30);
  ASSERT_GT(estimate, 0);
  ASSERT_LE(estimate, 50) << "the check needs E at most (S + 1) / 2";

  // Every piece covers frame columns: the estimate stays.
  std::vector<unsigned char> framed(1000, tqd_seg::kFrameLow);
  ocrseg_line* a = line(boxed_digits());
  EXPECT_EQ(OCRSeg_FindCharWidthFrame(a, nullptr, framed.data(), 0), 0);
  EXPECT_EQ(a->char_width, estimate);

  // No marks and a longer piece: the mean of the pieces near S.
  std::vector<unsigned char> clear(1000, 0);
  ocrseg_line* b = line(boxed_digits());
  EXPECT_EQ(OCRSeg_FindCharWidthFrame(b, nullptr, clear.data(), 0), 0);
  EXPECT_EQ(b->char_width, 100);

  // Frame lines through the gaps above and below the characters.
  page.box(0, 2, 999, 3);
  page.box(0, 95, 999, 96);
  ocrseg_line* c = line(boxed_digits());
  EXPECT_EQ(OCRSeg_FindCharWidthFrame(c, nullptr, clear.data(), 0), 0);
  EXPECT_EQ(c->char_width, estimate);
}

TEST_F(SegFrameWidthTest, width_without_estimate_falls_back_to_the_size) {
  // Every piece at most limit 6 long: no estimate and no pair width.
  ocrseg_line* l = line({{0, 10}, {20, 10}, {40, 10}}, 90);
  std::vector<unsigned char> marks(1000, 0);
  EXPECT_EQ(OCRSeg_FindCharWidthFrame(l, nullptr, marks.data(), 0), 0);
  EXPECT_EQ(l->char_width, 100);
}

TEST_F(SegFrameWidthTest, pitch_is_the_rounded_mean_of_the_densest_band) {
  struct Case {
    int16_t width;
    int16_t pitch;
  } cases[] = {{30, 49}, {49, 49}, {60, 60}};
  for (const Case& k : cases) {
    ocrseg_line* l = line({{0, 40}, {48, 40}, {96, 40}, {144, 40}}, 40);
    for (ocrseg_char* c = l->first_char; c; c = c->next) c->centre_distance = 48;
    l->char_width = k.width;
    EXPECT_EQ(OCRSeg_FindCharPitchIndividualFrame(l), 0);
    EXPECT_EQ(l->char_pitch, k.pitch) << k.width;
  }
}

TEST_F(SegFrameWidthTest, pitch_without_centre_distances_comes_from_the_previous_line) {
  std::vector<std::pair<int, int>> eight;
  for (int i = 0; i < 8; ++i) eight.push_back({i * 50, 40});
  ocrseg_line* before = line(eight, 40);
  before->piece_count = 8;
  before->char_width = 30;
  before->char_pitch = 50;
  ocrseg_line* l = line({{0, 40}, {50, 40}}, 40);
  for (ocrseg_char* c = l->first_char; c; c = c->next) c->centre_distance = 0;
  l->char_width = 32;
  EXPECT_EQ(OCRSeg_FindCharPitchIndividualFrame(l), 0);
  EXPECT_EQ(l->char_pitch, 50);

  before->char_width = 20;  // 32 lies outside 16..24
  EXPECT_EQ(OCRSeg_FindCharPitchIndividualFrame(l), 0);
  EXPECT_EQ(l->char_pitch, 38) << "W x 120 / 100";
}

TEST_F(SegFrameWidthTest, records_that_are_no_line_are_refused) {
  ocrseg_line* l = line({{0, 40}});
  std::vector<unsigned char> marks(1000, 0);
  EXPECT_EQ(OCRSeg_FindCharWidthFrame(nullptr, nullptr, marks.data(), 0), 501);
  EXPECT_EQ(OCRSeg_FindCharWidthFrame(l->first_char, nullptr, marks.data(), 0), 501);
  EXPECT_EQ(OCRSeg_FindCharWidthFrame(l, nullptr, nullptr, 0), 501);
  EXPECT_EQ(OCRSeg_FindCharPitchIndividualFrame(nullptr), 502);
  EXPECT_EQ(OCRSeg_FindCharPitchIndividualFrame(blk.area), 502);
}
