/*
 * These tests check how the character width and pitch of a line are estimated from its pieces and,
 * where those say too little, from the line above. The fixture builds lines in one block, and
 * their order matters because the estimate looks back at the preceding line. Expected values cover
 * fallbacks, corrections and the refusal of records that are not lines.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_average.h"
#include "tqd/segment/seg_list.h"

using namespace seg_test;

namespace {

// Position and extent of a piece along the writing direction: x and width when horizontal, y and
// height when vertical.
struct PieceRun {
  int start, length;
};

// Lines of pieces in one block; `previous` fields stand for a line
// estimated before.
class SegAverageTest : public ::testing::Test {
 protected:
  // Initialises the block again, which drops lines added earlier. Tests that loop over cases rely
  // on this to start without a line above.
  void open(uint8_t writing_mode) {
    ASSERT_EQ(blk.init(page.info(), {0, 0, 2000, 2000}, param(writing_mode, 255)), 0);
    vertical = writing_mode != 0;
  }
  // Each piece is added after the record returned for the one before, starting from the line
  // itself, so `runs` must be in reading order.
  ocrseg_line* line(int16_t size, const std::vector<PieceRun>& runs, int16_t thickness = 0) {
    ocrseg_line* l = ocrAddLastLine(blk.area);
    void* place = l;
    for (const PieceRun& r : runs) {
      place = vertical ? OCRSeg_AddChar(place, 0, r.start, size, r.length)
                       : OCRSeg_AddChar(place, r.start, 0, r.length, size);
      EXPECT_NE(place, nullptr);
    }
    l->char_size = size;
    l->thickness = thickness;
    return l;
  }
  // Must be called before the line under test is added, since lines are appended. It holds just
  // one real piece; the count is overwritten.
  ocrseg_line* previous(int16_t pieces, int16_t size, int16_t width, int16_t pitch) {
    ocrseg_line* l = line(size, {{0, 10}});
    l->piece_count = pieces;  // stands for a line of that many pieces
    l->char_width = width;
    l->char_pitch = pitch;
    return l;
  }
  static std::vector<PieceRun> evenly(int n, int length, int gap) {
    std::vector<PieceRun> out;
    for (int i = 0; i < n; ++i) out.push_back({i * (length + gap), length});
    return out;
  }
  Page page{2000, 2000};
  Block blk;
  bool vertical = false;
};

}  // namespace

// Width functions answer 501 and pitch functions 502 for null, a block or an unknown record.
TEST_F(SegAverageTest, anything_but_a_line_is_refused) {
  open(0);
  unsigned char stranger[96] = {9};
  for (void* r : {static_cast<void*>(nullptr), static_cast<void*>(blk.area),
                  static_cast<void*>(stranger)}) {
    EXPECT_EQ(OCRSeg_FindCharWidth(r), 501);
    EXPECT_EQ(OCRSeg_FindCharWidth_TQD(r), 501);
    EXPECT_EQ(OCRSeg_FindCharPitch(r), 502);
    EXPECT_EQ(OCRSeg_FindCharPitch_TQD(r), 502);
  }
}

TEST_F(SegAverageTest, first_line_without_estimate_falls_back_to_its_size) {
  open(0);
  ocrseg_line* l = line(45, {});
  EXPECT_EQ(ocrEvalAverage(l), 0);
  EXPECT_EQ(l->char_width, 50);
  EXPECT_EQ(l->char_pitch, 60);
}

// The pieces start 100 apart, but that distance is not taken as the pitch. Under a long line its
// 52 is used, otherwise 1.2 times the width, 48.
TEST_F(SegAverageTest, short_line_takes_over_the_pitch_of_a_long_line_above) {
  struct Case {
    bool with_previous;
    int16_t pitch;
  } cases[] = {{true, 52}, {false, 48}};
  for (const Case& c : cases) {
    open(0);
    if (c.with_previous) previous(10, 40, 40, 52);
    ocrseg_line* l = line(40, evenly(3, 40, 60));
    EXPECT_EQ(ocrEvalAverage(l), 0);
    EXPECT_EQ(l->char_width, 40);
    EXPECT_EQ(l->char_pitch, c.pitch) << c.with_previous;
  }
}

TEST_F(SegAverageTest, pitch_never_ends_below_the_width) {
  open(0);
  ocrseg_line* l = line(40, {{0, 40}, {30, 40}, {60, 40}, {90, 40}});  // centres 30 apart
  EXPECT_EQ(ocrEvalAverage(l), 0);
  EXPECT_EQ(l->char_width, 40);
  EXPECT_EQ(l->char_pitch, 40);
}

// The pieces alone give 39, nearly twice the 20 above. Mode 1 halves this to 19 in whole numbers,
// while the other function keeps 39.
TEST_F(SegAverageTest, vertical_width_twice_the_previous_one_is_halved_in_mode_1) {
  struct Case {
    uint8_t mode;
    int32_t (*find)(void*);
    int16_t width;
  } cases[] = {{1, OCRSeg_FindCharWidth, 19}, {2, OCRSeg_FindCharWidth_TQD, 39}};
  for (const Case& c : cases) {
    open(c.mode);
    previous(10, 27, 20, 24);
    ocrseg_line* l = line(27, evenly(5, 40, 10));
    EXPECT_EQ(c.find(l), 0);
    EXPECT_EQ(l->char_width, c.width) << int(c.mode);
  }
}

TEST_F(SegAverageTest, narrow_estimate_under_a_wide_line_takes_its_width) {
  open(0);
  previous(10, 40, 40, 48);
  // Two short pieces give a narrow estimate; the line is shorter than three
  // pitches of the line above, has a piece over twice that estimate and a
  // similar thickness.
  std::vector<PieceRun> runs = {{0, 15}, {20, 15}, {40, 100}};
  // The line spans 140, just under three pitches of 48, and its piece of 100 is well over twice
  // the narrow estimate of 14.
  ocrseg_line* short_line = line(40, runs, 40);
  ocrseg_line* above = OCRSetPrevLine(short_line);
  above->thickness = 40;
  EXPECT_EQ(OCRSeg_FindCharWidth(short_line), 0);
  EXPECT_EQ(short_line->char_width, 40);

  short_line->thickness = 60;  // unlike the line above: the estimate stands
  EXPECT_EQ(OCRSeg_FindCharWidth(short_line), 0);
  EXPECT_EQ(short_line->char_width, 14);
}
