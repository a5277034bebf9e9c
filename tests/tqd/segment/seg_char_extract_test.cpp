/*
 * Draws small pages of ink boxes, opens a block over them and checks the character pieces cut from
 * the first line: boxes, spacing, line extent and error codes. OpenLine keeps the needed order of
 * init, OCRSeg_OpenBlock and OCRGetLine; a test then calls OCRGetAllCharPiece on the line and
 * boxes_of reads the pieces back from its linked list. Tests that loop over kStrategies put one
 * drawing through both open modes and both piece modes. Two tests shrink the block until its pool
 * runs dry, and the last two call the size check and the single-piece search directly on
 * hand-filled records.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_block.h"
#include "tqd/segment/seg_line.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_char_extract.h"

using namespace seg_test;

namespace {

// Memory for OCRSeg_OpenBlock, held as uint64_t words to keep base 8-aligned. The two extra words
// cover sizes that are no multiple of 8: 8192 bytes take 1026 words. area is built from
// words.data(), so words has to stay declared first.
struct Storage {
  std::vector<uint64_t> words;
  OCR_AreaInfo area;
  explicit Storage(uint64_t size = 8192)
      : words(size / 8 + 2), area{reinterpret_cast<unsigned char*>(words.data()), 0, size} {}
};

struct Box {
  int16_t x, y, w, h;
  bool operator==(const Box& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "(" << b.x << "," << b.y << " " << b.w << "x" << b.h << ")";
}

// Keeps list order, so comparing with an expected vector checks the sequence of the pieces as well
// as their boxes. A line without pieces gives an empty vector.
std::vector<Box> boxes_of(ocrseg_line* l) {
  std::vector<Box> out;
  for (ocrseg_char* c = OCRSetTopChar(l); c; c = c->next) out.push_back({c->x, c->y, c->w, c->h});
  return out;
}

// An open block over a page, with its first line taken.
struct OpenLine {
  Block blk;
  Storage st;
  ocrseg_line* line = nullptr;
  // Stops at the first step that fails and leaves line null, which is why tests assert on line
  // before using it. Both memories are members so that they last as long as the line taken from
  // them.
  OpenLine(const Page& page, OCR_RectInfo rect, OCRSeg_PARAM p, uint8_t open_mode,
           OCRSeg_THRESH thresh = {})
      : blk() {
    // init hands the address of blk.thresh to OCRSeg_InitArea, so the limits must be in place
    // before that call.
    blk.thresh = thresh;
    if (blk.init(page.info(), rect, p) != 0) return;
    if (OCRSeg_OpenBlock(blk.area, &st.area, open_mode) != 0) return;
    line = OCRGetLine(blk.area);
  }
};

// Open modes and piece modes: projection mode uses the cached strategies,
// existence mode the image searches.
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

TEST(SegPieceExtraction, three_letters_give_three_pieces_left_to_right) {
  Page page(300, 100);
  page.box(20, 30, 39, 59);
  page.box(60, 30, 75, 59);
  page.box(100, 30, 129, 59);
  for (const Strategy& s : kStrategies) {
    OpenLine o(page, {0, 0, 300, 100}, param(0, 255), s.open_mode);
    ASSERT_NE(o.line, nullptr) << s.what;
    ocrseg_char* first = OCRGetAllCharPiece(o.line, s.piece_mode);
    ASSERT_NE(first, nullptr) << s.what;
    // Drawn boxes include both corners: columns 20..39 and rows 30..59 make a piece 20 wide and 30
    // high.
    const std::vector<Box> expected = {{20, 30, 20, 30}, {60, 30, 16, 30}, {100, 30, 30, 30}};
    EXPECT_EQ(boxes_of(o.line), expected) << s.what;
    // With no piece before it, the first one carries 32767, the largest signed 16-bit value, as
    // its space and 0 as its centre distance.
    EXPECT_EQ(first->space, 32767) << s.what;
    EXPECT_EQ(first->centre_distance, 0) << s.what;
    // Space runs from the column after the previous piece, 20 + 20 = 40, to this piece's start at
    // 60.
    EXPECT_EQ(first->next->space, 60 - 40) << s.what;
    // Centres are x + w / 2, here 68 and 30, so the distance is 38.
    EXPECT_EQ(first->next->centre_distance, (60 + 8) - (20 + 10)) << s.what;
    EXPECT_EQ(first->cut, s.piece_mode == 1 ? 1 : 0) << s.what;
    EXPECT_EQ(o.line->piece_count, 3) << s.what;
    EXPECT_EQ(o.line->start, 20) << s.what;
    // The end is the last inked column itself, 100 + 30 - 1, not the one after it.
    EXPECT_EQ(o.line->end, 129) << s.what;
    // The validating mode leaves a character size, here the 30 rows all three letters share; the
    // raw mode leaves 0.
    EXPECT_EQ(o.line->char_size, s.piece_mode == 1 ? 0 : 30) << s.what;
    // A second call finds nothing after the last piece.
    EXPECT_EQ(OCRGetAllCharPiece(o.line, s.piece_mode), nullptr) << s.what;
    // 255 reports the end of the line. The pieces of the first call stay in the list, as the
    // unchanged count shows.
    EXPECT_EQ(OCRSeg_GetError(o.line), 255) << s.what;
    EXPECT_EQ(o.line->piece_count, 3) << s.what;
  }
}

TEST(SegPieceExtraction, validating_cut_tightens_pieces_across_the_line) {
  Page page(300, 100);
  page.box(20, 30, 39, 59);  // sets the line's band
  page.box(60, 45, 75, 55);  // a lower, smaller glyph
  for (const Strategy& s : kStrategies) {
    OpenLine o(page, {0, 0, 300, 100}, param(0, 255), s.open_mode);
    ASSERT_NE(OCRGetAllCharPiece(o.line, s.piece_mode), nullptr) << s.what;
    // Both glyphs lie in the band of rows 30..59. A raw piece takes that whole band, while a
    // validated one shrinks to its own ink, rows 45..55, which is 11 high.
    const Box second = boxes_of(o.line)[1];
    if (s.piece_mode == 1)
      EXPECT_EQ(second, (Box{60, 30, 16, 30})) << s.what << ": raw keeps the band";
    else
      EXPECT_EQ(second, (Box{60, 45, 16, 11})) << s.what;
  }
}

TEST(SegPieceExtraction, small_dots_and_rules_are_dropped_only_when_validating) {
  struct Case {
    const char* what;
    void (*draw)(Page&);
    // Expected piece counts for the two piece modes; the tall letter at column 20 accounts for one
    // piece in each.
    size_t validating, raw;
  } cases[] = {
      {"dot below the minimum piece size",
       [](Page& p) { p.box(20, 30, 39, 59); p.box(60, 50, 61, 51); }, 1, 2},
      {"rule longer than the largest character",
       [](Page& p) { p.box(20, 30, 39, 59); p.box(60, 40, 290, 42); }, 1, 2},
      {"wide blob that is not a rule",
       [](Page& p) {
         p.box(20, 30, 39, 59);
         p.box(60, 30, 290, 59);
         // White pixels every 4 columns leave runs of at most 3 in row 45. The blob is 231 columns
         // long, like the rule in the case above, yet without an unbroken middle row it is kept.
         for (int32_t x = 60; x <= 290; x += 4) p.clear(x, 45);  // its middle row
       },
       2, 2},
  };
  for (const Case& c : cases) {
    Page page(300, 100);
    c.draw(page);
    for (const Strategy& s : kStrategies) {
      OpenLine o(page, {0, 0, 300, 100}, param(0, 255), s.open_mode);
      ASSERT_NE(o.line, nullptr) << c.what;
      ASSERT_NE(OCRGetAllCharPiece(o.line, s.piece_mode), nullptr) << c.what << ", " << s.what;
      EXPECT_EQ(boxes_of(o.line).size(), s.piece_mode == 1 ? c.raw : c.validating)
          << c.what << ", " << s.what;
    }
  }
}

TEST(SegPieceExtraction, line_of_dropped_pieces_answers_256) {
  Page page(400, 200);
  for (int32_t x = 10; x < 390; x += 12) page.box(x, 50, x + 1, 51);  // 2 x 2 dots
  for (const Strategy& s : kStrategies) {
    // A piece needs a side above limit 5, and these dots have sides of 2 against a limit of 3, so
    // validation drops every one of them.
    OCRSeg_THRESH t{};
    t.limit[0] = 1;  // the dots make a line
    t.limit[5] = 3;  // but no piece
    OpenLine o(page, {0, 0, 400, 200}, param(0, 255), s.open_mode, t);
    ASSERT_NE(o.line, nullptr) << s.what;
    // Taken before the extraction, which rewrites start and end once it has pieces.
    const int16_t start = o.line->start, end = o.line->end;
    ocrseg_char* first = OCRGetAllCharPiece(o.line, s.piece_mode);
    // Raw cutting skips the size check, so the dots come out as pieces and the checks below do not
    // apply.
    if (s.piece_mode == 1) {
      EXPECT_NE(first, nullptr) << s.what;
      continue;
    }
    EXPECT_EQ(first, nullptr) << s.what;
    // 256 tells a line whose pieces were all dropped from 255, a line with nothing further to cut.
    EXPECT_EQ(OCRSeg_GetError(o.blk.area), 256) << s.what;
    EXPECT_EQ(o.line->start, start) << s.what << ": line unchanged";
    EXPECT_EQ(o.line->end, end) << s.what;
  }
}

TEST(SegPieceExtraction, full_pool_keeps_the_pieces_cut_so_far) {
  Page page(300, 100);
  // Nine letters, 20 wide with gaps of 10, are far more than the pool can hold.
  for (int32_t x = 20; x < 280; x += 30) page.box(x, 30, x + 19, 59);
  Block blk(796);
  Storage st;
  ASSERT_EQ(blk.init(page.info(), {0, 0, 300, 100}, param(0, 255)), 0);
  // 508 bytes of pool: three spare lines and the extracted one leave room
  // for two 88-byte pieces.
  for (int i = 0; i < 3; ++i) ASSERT_NE(ocrAddLastLine(blk.area), nullptr);
  ASSERT_EQ(OCRSeg_OpenBlock(blk.area, &st.area, 1), 0);
  ocrseg_line* line = OCRGetLine(blk.area);
  ASSERT_NE(line, nullptr);
  // The answer is null although two pieces were cut, so a caller has to look at the error and the
  // list to learn what was kept.
  EXPECT_EQ(OCRGetAllCharPiece(line, 0), nullptr);
  EXPECT_EQ(OCRSeg_GetError(line), 253);
  ASSERT_EQ(boxes_of(line).size(), 2u);
  // The extent follows the kept pieces, columns 20..39 and 50..69, and not the nine letters drawn.
  EXPECT_EQ(line->start, 20);
  EXPECT_EQ(line->end, 69);
}

TEST(SegPieceExtraction, full_pool_before_the_first_piece_leaves_the_line_as_it_was) {
  Page page(300, 100);
  page.box(20, 30, 39, 59);
  Block blk(796);
  Storage st;
  ASSERT_EQ(blk.init(page.info(), {0, 0, 300, 100}, param(0, 255)), 0);
  // Six spare lines and the extracted one leave less than the 88 bytes of a single piece.
  for (int i = 0; i < 6; ++i) ASSERT_NE(ocrAddLastLine(blk.area), nullptr);
  ASSERT_EQ(OCRSeg_OpenBlock(blk.area, &st.area, 1), 0);
  ocrseg_line* line = OCRGetLine(blk.area);
  ASSERT_NE(line, nullptr);
  const int16_t start = line->start, end = line->end;
  EXPECT_EQ(OCRGetAllCharPiece(line, 0), nullptr);
  EXPECT_EQ(OCRSeg_GetError(line), 253);
  // Without a piece there is no new extent to take over, so the values from OCRGetLine must
  // survive the error.
  EXPECT_EQ(line->start, start);
  EXPECT_EQ(line->end, end);
}

TEST(SegPieceExtraction, piece_across_a_division_border_takes_both_bands) {
  Page page(400, 100);
  page.box(20, 20, 39, 49);    // division 0 band: rows 20..49
  page.box(300, 25, 319, 54);  // division 1 band: rows 25..54
  page.box(190, 30, 209, 44);  // across the border at 200
  for (const Strategy& s : kStrategies) {
    OpenLine o(page, {0, 0, 400, 100}, param(0, 2), s.open_mode);
    ASSERT_NE(o.line, nullptr) << s.what;
    // With a single division there would be no border to cross and the test would prove nothing.
    ASSERT_EQ(o.blk.area->divisions, 2);
    ASSERT_NE(OCRGetAllCharPiece(o.line, s.piece_mode), nullptr) << s.what;
    const std::vector<Box> got = boxes_of(o.line);
    ASSERT_EQ(got.size(), 3u) << s.what;
    // A raw piece joins rows 20..49 and 25..54 into 20..54, 35 high; one band alone would give 30.
    // Validation then trims it to the ink, rows 30..44.
    if (s.piece_mode == 1)
      EXPECT_EQ(got[1], (Box{190, 20, 20, 35})) << s.what;
    else
      EXPECT_EQ(got[1], (Box{190, 30, 20, 15})) << s.what;
  }
}

TEST(SegPieceExtraction, vertical_lines_are_cut_top_to_bottom) {
  Page page(100, 300);
  page.box(40, 20, 69, 39);
  page.box(45, 60, 60, 75);
  page.box(40, 100, 69, 129);
  for (const Strategy& s : kStrategies) {
    // Writing mode 2 runs lines downwards: start, end, length and space are measured in rows, and
    // the band is a range of columns.
    OpenLine o(page, {0, 0, 100, 300}, param(2, 255), s.open_mode);
    ASSERT_NE(o.line, nullptr) << s.what;
    ocrseg_char* first = OCRGetAllCharPiece(o.line, s.piece_mode);
    ASSERT_NE(first, nullptr) << s.what;
    const std::vector<Box> got = boxes_of(o.line);
    ASSERT_EQ(got.size(), 3u) << s.what;
    EXPECT_EQ(got[0], (Box{40, 20, 30, 20})) << s.what;
    // The middle glyph covers columns 45..60 of the band 40..69, so the raw piece is 30 wide and
    // the validated one 16.
    EXPECT_EQ(got[1], s.piece_mode == 1 ? (Box{40, 60, 30, 16}) : (Box{45, 60, 16, 16})) << s.what;
    EXPECT_EQ(got[2], (Box{40, 100, 30, 30})) << s.what;
    EXPECT_EQ(first->length, 20) << s.what;
    EXPECT_EQ(first->next->space, 60 - 40) << s.what;
    EXPECT_EQ(o.line->start, 20) << s.what;
    EXPECT_EQ(o.line->end, 129) << s.what;
    EXPECT_EQ(o.line->char_size, s.piece_mode == 1 ? 0 : 30) << s.what;
  }
}

TEST(SegPieceExtraction, needs_a_line_of_an_open_block) {
  Page page(300, 100);
  page.box(20, 30, 39, 59);
  OpenLine o(page, {0, 0, 300, 100}, param(0, 255), 1);
  ASSERT_NE(o.line, nullptr);
  EXPECT_EQ(OCRGetAllCharPiece(nullptr, 0), nullptr);
  // A pointer to the block's own record is refused in the same way as null.
  EXPECT_EQ(OCRGetAllCharPiece(reinterpret_cast<ocrseg_line*>(o.blk.area), 0), nullptr);
  o.blk.area->error = 77;
  ASSERT_EQ(OCRSeg_CloseBlock(o.blk.area), 0);
  // Set once more after the close, so that the 77 read at the end can only be missing if the
  // refused call wrote an error.
  o.blk.area->error = 77;
  EXPECT_EQ(OCRGetAllCharPiece(o.line, 0), nullptr);
  EXPECT_EQ(tqd_seg::error_of(o.blk.area), 77u) << "untouched";
}

TEST(SegPieceExtraction, size_test_needs_one_side_above_the_minimum_and_length_within_the_maximum) {
  OCRSeg_THRESH t{};
  t.limit[1] = 200;
  t.limit[5] = 3;
  struct Case {
    // {3, 3} only equals the minimum of 3 and fails, while a single side of 4 is enough. A length
    // of 200 equals the maximum and passes; 201 does not.
    short a, b, len;
    int32_t expected;
  } cases[] = {{3, 3, 3, 0}, {4, 1, 4, 1}, {1, 4, 1, 1}, {10, 10, 200, 1}, {10, 10, 201, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(ocrValidBlock(&t, c.a, c.b, c.len), c.expected) << c.a << " " << c.b << " " << c.len;
}

TEST(SegOneCharSearch, pieces_follow_member_divisions) {
  Page page(64, 40);
  page.box(10, 12, 29, 20);
  page.box(40, 12, 60, 20);
  OCRSeg_CONDITION c[3] = {};
  // Divisions are half-open: columns 0..23, 24..47 and 48..63. Each row run sits one lower than
  // the one before, which shows whose run a piece took.
  const int32_t starts[] = {0, 24, 48}, ends[] = {24, 48, 64};
  for (int i = 0; i < 3; ++i) {
    c[i].start = starts[i];
    c[i].end = ends[i];
    c[i].membership = 1;
    c[i].run_start = 10 + i;  // rows 10..24, 11..25, 12..26
    c[i].run_end = 25 + i;
  }
  std::vector<unsigned char> strip(64);
  OCRSeg_V_STAT cache{};
  cache.strip = strip.data();
  OCR_RectInfo box{};
  // The first piece runs over the border at 24: both divisions' runs.
  ASSERT_EQ(ocrhGetOneCharBlock(page.bits(), page.stride(), c, 2, 0, &box, &cache), 0);
  EXPECT_EQ(box.x, 10);
  EXPECT_EQ(box.w, 20);
  // Rows 10..24 of the first division and 11..25 of the second join into 10..25, 16 high.
  EXPECT_EQ(box.y, 10);
  EXPECT_EQ(box.h, 16);
  // A non-member division between two members ends the piece at its start.
  c[1].membership = 0;
  ASSERT_EQ(ocrhGetOneCharBlock(page.bits(), page.stride(), c, 2, 0, &box, &cache), 0);
  EXPECT_EQ(box.x, 10);
  // Columns 10..23 remain, since the piece stops at 24 where the non-member division starts.
  EXPECT_EQ(box.w, 14);
  // Column 25 lies in the non-member division, so the search skips to 48 and cuts columns 48..60,
  // the rest of the second glyph.
  ASSERT_EQ(ocrhGetOneCharBlock(page.bits(), page.stride(), c, 2, 25, &box, &cache), 0);
  EXPECT_EQ(box.x, 48) << "the scan resumes at the next member";
  EXPECT_EQ(box.w, 13);
  // 255 answers a start at the end of the last division, and a last index of -1, which leaves no
  // division to search.
  EXPECT_EQ(ocrhGetOneCharBlock(page.bits(), page.stride(), c, 2, 64, &box, &cache), 255);
  EXPECT_EQ(ocrhGetOneCharBlock(page.bits(), page.stride(), c, -1, 0, &box, &cache), 255);
  EXPECT_EQ(ocrvGetOneCharBlock(page.bits(), page.stride(), c, 2, 64, &box), 255);
}
