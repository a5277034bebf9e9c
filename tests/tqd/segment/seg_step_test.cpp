/*
 * Checks cutting a line into pieces one call at a time, and making a line from a caller's
 * rectangle, on synthetic pages of filled boxes. Opened sets up and opens a block over the page; a
 * test then takes a line from OCRGetLine or OCRSetOneLine and hands it to cut_stepwise. A null
 * answer leaves its reason in the block's error: 255 when no ink is left, 256 for a rejected
 * candidate, 26 for a rectangle outside the block. Calls on a closed block return null and leave
 * that error alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_block.h"
#include "tqd/segment/seg_line.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_char_extract.h"
#include "tqd/segment/seg_step.h"

using namespace seg_test;

namespace {

// Memory handed to OCRSeg_OpenBlock. The 64-bit words keep the byte pointer aligned, and two extra
// words leave slack past the announced size. words must be declared before area, which takes its
// pointer from it.
struct Storage {
  std::vector<uint64_t> words;
  OCR_AreaInfo area;
  explicit Storage(uint64_t size = 8192)
      : words(size / 8 + 2), area{reinterpret_cast<unsigned char*>(words.data()), 0, size} {}
};

// An open block over the whole page.
struct Opened {
  Block blk;
  Storage st;
  bool ok = false;
  // ok stays false if init or opening fails, so tests assert it before they ask for a line.
  Opened(const Page& page, OCRSeg_PARAM p, uint8_t open_mode, OCRSeg_THRESH thresh = {}) {
    blk.thresh = thresh;
    const OCR_ImageInfo* im = page.info();
    if (blk.init(im, {0, 0, im->rim_w, im->im_h}, p) != 0) return;
    ok = OCRSeg_OpenBlock(blk.area, &st.area, open_mode) == 0;
  }
  int32_t error() { return OCRSeg_GetError(blk.area); }
};

// Cuts the line one piece at a time until a call answers null.
std::vector<PieceBox> cut_stepwise(ocrseg_line* line, uint8_t mode) {
  // Null ends the loop for a rejected piece as well as at the end of the line, so callers read the
  // error afterwards to tell them apart.
  std::vector<PieceBox> out;
  while (ocrseg_char* c = OCRGetCharPiece(line, mode)) out.push_back({c->x, c->y, c->w, c->h});
  return out;
}

// The two modes vary independently; running one page through the four pairs shows which results
// depend on the route.
struct Strategy {
  const char* what;
  uint8_t open_mode, piece_mode;
} const kStrategies[] = {
    {"cached, validating", 1, 0},
    {"cached, raw", 1, 1},
    {"image search, validating", 0, 0},
    {"image search, raw", 0, 1},
};

}  // namespace

TEST(SegStepCut, one_new_piece_per_call_then_255) {
  Page page(300, 100);
  page.box(20, 30, 39, 59);
  page.box(60, 35, 75, 54);
  page.box(100, 30, 129, 59);
  for (const Strategy& s : kStrategies) {
    Opened o(page, param(0, 255), s.open_mode);
    ASSERT_TRUE(o.ok) << s.what;
    ocrseg_line* line = OCRGetLine(o.blk.area);
    ASSERT_NE(line, nullptr) << s.what;
    // page.box takes inclusive corners, PieceBox a position and a size. The middle box fills rows
    // 35..54 of a line at 30..59: raw, it keeps the line's height of 30; validated, it shrinks to
    // its own 20 rows.
    const std::vector<PieceBox> middle_raw = {{20, 30, 20, 30}, {60, 30, 16, 30}, {100, 30, 30, 30}};
    const std::vector<PieceBox> middle_tight = {{20, 30, 20, 30}, {60, 35, 16, 20}, {100, 30, 30, 30}};
    EXPECT_EQ(cut_stepwise(line, s.piece_mode), s.piece_mode == 1 ? middle_raw : middle_tight)
        << s.what;
    EXPECT_EQ(o.error(), 255) << s.what;
    EXPECT_EQ(line->start, 20) << s.what;
    EXPECT_EQ(line->end, 129) << s.what;
    const bool cached = s.open_mode == 1;
    // Raw cutting on the cached route leaves the character size at 0; the other three combinations
    // set it to the tallest height.
    EXPECT_EQ(line->char_size, s.piece_mode == 1 && cached ? 0 : 30) << s.what;
    EXPECT_EQ(OCRSetTopChar(line)->cut, s.piece_mode == 1 ? 1 : 0) << s.what;
    EXPECT_EQ(OCRGetCharPiece(line, s.piece_mode), nullptr) << s.what << ": stays at the end";
  }
}

TEST(SegStepCut, vertical_line_is_cut_top_to_bottom) {
  Page page(100, 300);
  page.box(40, 20, 69, 39);
  page.box(45, 60, 60, 75);
  for (const Strategy& s : kStrategies) {
    Opened o(page, param(2, 255), s.open_mode);
    ASSERT_TRUE(o.ok) << s.what;
    ocrseg_line* line = OCRGetLine(o.blk.area);
    ASSERT_NE(line, nullptr) << s.what;
    // The raw second piece takes the column's whole width, 40..69, while validation narrows it to
    // its own ink at 45..60, which is 16 wide.
    const std::vector<PieceBox> expected = {
        {40, 20, 30, 20}, s.piece_mode == 1 ? PieceBox{40, 60, 30, 16} : PieceBox{45, 60, 16, 16}};
    EXPECT_EQ(cut_stepwise(line, s.piece_mode), expected) << s.what;
    EXPECT_EQ(o.error(), 255) << s.what;
  }
}

TEST(SegStepCut, rejected_candidate_answers_256_and_blocks_the_scan) {
  Page page(300, 100);
  page.box(20, 30, 39, 59);
  page.box(60, 50, 61, 51);  // a dot below the minimum piece size
  page.box(100, 30, 129, 59);
  for (const Strategy& s : kStrategies) {
    if (s.piece_mode == 1) continue;
    Opened o(page, param(0, 255), s.open_mode);
    ASSERT_TRUE(o.ok) << s.what;
    ocrseg_line* line = OCRGetLine(o.blk.area);
    ASSERT_NE(line, nullptr) << s.what;
    ASSERT_NE(OCRGetCharPiece(line, 0), nullptr) << s.what;
    // A rejection does not move the scan past the dot, so the second call fails alike and the box
    // at 100 is not reached.
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(OCRGetCharPiece(line, 0), nullptr) << s.what;
      EXPECT_EQ(o.error(), 256) << s.what;
    }
    EXPECT_EQ(line->piece_count, 1) << s.what << ": earlier pieces stay";
  }
}

TEST(SegStepCut, needs_a_line_of_an_open_block) {
  Page page(300, 100);
  page.box(20, 30, 39, 59);
  Opened o(page, param(0, 255), 1);
  ASSERT_TRUE(o.ok);
  ocrseg_line* line = OCRGetLine(o.blk.area);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(OCRGetCharPiece(nullptr, 0), nullptr);
  EXPECT_EQ(OCRGetCharPiece(reinterpret_cast<ocrseg_line*>(o.blk.area), 0), nullptr);
  ASSERT_EQ(OCRSeg_CloseBlock(o.blk.area), 0);
  // A marker value: a refused call that recorded an error would overwrite it.
  o.blk.area->error = 77;
  EXPECT_EQ(OCRGetCharPiece(line, 0), nullptr);
  EXPECT_EQ(tqd_seg::error_of(o.blk.area), 77u) << "untouched";
}

TEST(SegSetOneLine, line_covers_only_the_ink_inside_the_rectangle) {
  Page page(300, 200);
  page.box(20, 30, 39, 59);    // first line
  page.box(60, 35, 79, 54);
  page.box(20, 100, 39, 129);  // second line, outside the rectangle
  for (uint8_t open_mode : {0, 1}) {
    Opened o(page, param(0, 255), open_mode);
    ASSERT_TRUE(o.ok);
    // The rectangle covers columns 10..209 and rows 20..79. Position and thickness come from the
    // ink at rows 30..59, but start and end are at first the rectangle's own edges, 10 and 10 +
    // 200 - 1.
    OCR_RectInfo r{10, 20, 200, 60};
    ocrseg_line* line = OCRSetOneLine(o.blk.area, &r);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(o.error(), 0);
    EXPECT_EQ(line->position, 30);
    EXPECT_EQ(line->thickness, 30);
    EXPECT_EQ(line->start, 10);
    EXPECT_EQ(line->end, 209);
    EXPECT_EQ(OCRSetLastLine(o.blk.area), line);
    EXPECT_NE(static_cast<ocrseg_line*>(o.blk.area->held_line), line);
    // Its pieces come from the image, one per call.
    const std::vector<PieceBox> expected = {{20, 30, 20, 30}, {60, 35, 20, 20}};
    EXPECT_EQ(cut_stepwise(line, 0), expected) << +open_mode;
    EXPECT_EQ(o.error(), 255);
    EXPECT_EQ(line->start, 20) << "narrowed to its pieces";
    EXPECT_EQ(line->end, 79);
  }
}

TEST(SegSetOneLine, vertical_line_from_a_rectangle) {
  Page page(200, 300);
  page.box(40, 20, 69, 39);
  page.box(45, 60, 60, 75);
  page.box(120, 20, 149, 49);  // a column outside the rectangle
  Opened o(page, param(2, 255), 0);
  ASSERT_TRUE(o.ok);
  OCR_RectInfo r{30, 10, 60, 200};
  ocrseg_line* line = OCRSetOneLine(o.blk.area, &r);
  ASSERT_NE(line, nullptr);
  // For a vertical line, position is the rightmost ink column, and thickness is 69 - 40 + 1 = 30.
  EXPECT_EQ(line->position, 69);
  EXPECT_EQ(line->thickness, 30);
  EXPECT_EQ(line->start, 10);
  EXPECT_EQ(line->end, 209);
}

TEST(SegSetOneLine, rectangle_outside_the_block_answers_26) {
  Page page(300, 200);
  page.box(20, 30, 39, 59);
  struct Case {
    const char* what;
    OCR_RectInfo r;
  } const cases[] = {
      {"left", {-1, 0, 100, 100}},
      {"top", {0, -1, 100, 100}},
      {"right", {201, 0, 100, 100}},
      {"bottom", {0, 101, 100, 100}},
  };
  // The cases overstep one edge by a single pixel, such as 201 + 100 = 301 against a width of 300.
  // Touching the edges is allowed, as the whole page shows.
  Opened o(page, param(0, 255), 1);
  ASSERT_TRUE(o.ok);
  for (const Case& c : cases) {
    OCR_RectInfo r = c.r;
    EXPECT_EQ(OCRSetOneLine(o.blk.area, &r), nullptr) << c.what;
    EXPECT_EQ(o.error(), 26) << c.what;
  }
  EXPECT_EQ(OCRSetLastLine(o.blk.area), nullptr);
  OCR_RectInfo whole{0, 0, 300, 200};
  EXPECT_NE(OCRSetOneLine(o.blk.area, &whole), nullptr) << "the block itself is inside";
}

TEST(SegSetOneLine, empty_rectangle_answers_255_and_leaves_no_line) {
  Page page(300, 200);
  page.box(20, 30, 39, 59);
  Opened o(page, param(0, 255), 0);
  ASSERT_TRUE(o.ok);
  OCR_RectInfo r{100, 100, 100, 50};
  EXPECT_EQ(OCRSetOneLine(o.blk.area, &r), nullptr);
  EXPECT_EQ(o.error(), 255);
  EXPECT_EQ(OCRSetLastLine(o.blk.area), nullptr);
}

TEST(SegSetOneLine, needs_an_open_block) {
  Page page(300, 200);
  page.box(20, 30, 39, 59);
  Opened o(page, param(0, 255), 0);
  ASSERT_TRUE(o.ok);
  OCR_RectInfo r{0, 0, 100, 100};
  EXPECT_EQ(OCRSetOneLine(nullptr, &r), nullptr);
  ASSERT_EQ(OCRSeg_CloseBlock(o.blk.area), 0);
  o.blk.area->error = 77;
  EXPECT_EQ(OCRSetOneLine(o.blk.area, &r), nullptr);
  EXPECT_EQ(tqd_seg::error_of(o.blk.area), 77u) << "untouched";
}

TEST(SegStepCut, earlier_line_is_cut_from_its_own_runs) {
  Page page(300, 200);
  page.box(20, 30, 39, 59);
  page.box(60, 30, 79, 59);
  page.box(20, 100, 49, 129);
  Opened o(page, param(0, 255), 0);
  ASSERT_TRUE(o.ok);
  ocrseg_line* first = OCRGetLine(o.blk.area);
  ASSERT_NE(first, nullptr);
  // Taking the second line moves the block on, yet the first must still give its own two boxes and
  // not the one at row 100.
  ASSERT_NE(OCRGetLine(o.blk.area), nullptr);
  const std::vector<PieceBox> expected = {{20, 30, 20, 30}, {60, 30, 20, 30}};
  EXPECT_EQ(cut_stepwise(first, 0), expected);
}
