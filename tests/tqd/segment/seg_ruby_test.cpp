/*
 * Checks that small characters set beside a text line are split off into a line of their own, for
 * horizontal and for vertical writing. A test draws a page, builds one line of pieces over it in
 * which body and ruby may share a piece, runs a picker, and compares the pieces of the resulting
 * lines. On success the original line record holds the ruby and the next line holds the body, so
 * r.line changes its meaning after the call. When no ruby is made, the line must be left as it
 * was.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/tqd/segment/seg_fixture.h"
#include "tqd/segment/seg_block.h"
#include "tqd/segment/seg_line.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_char_extract.h"
#include "tqd/segment/seg_ruby.h"

using namespace seg_test;
using tqd_seg::kRubyMade;
using tqd_seg::kRubyNone;

namespace {

// An open block over the page with one line holding the given pieces, as
// line extraction and piece cutting leave a line whose ruby touches it.
struct RubyLine {
  Block blk;
  // Backing memory for storage, kept as 64-bit words for alignment. It must live as long as the
  // block, which is handed a pointer into it.
  std::vector<uint64_t> words;
  OCR_AreaInfo storage{};
  // Stays null if a step of the constructor failed, so tests assert on it before use.
  ocrseg_line* line = nullptr;
  // The order is fixed: initialise the block, open it with the storage, then add the line and its
  // pieces. A failing step returns early instead of throwing.
  RubyLine(const Page& page, uint8_t writing_mode, const std::vector<PieceBox>& pieces) {
    words.assign(8192 / 8 + 2, 0);
    storage = {reinterpret_cast<unsigned char*>(words.data()), 0, 8192};
    const OCR_ImageInfo* im = page.info();
    if (blk.init(im, {0, 0, im->rim_w, im->im_h}, param(writing_mode, 255)) != 0) return;
    if (OCRSeg_OpenBlock(blk.area, &storage, 1) != 0) return;
    ocrseg_line* l = ocrAddLastLine(blk.area);
    if (!l) return;
    // Starts as the line and then becomes the piece just added, so each new piece is placed behind
    // the previous one and the list keeps the given order.
    void* place = l;
    for (const PieceBox& b : pieces)
      if (!(place = OCRSeg_AddChar(place, b.x, b.y, b.w, b.h))) return;
    // Matches the 30-pixel body characters. The vertical test below changes it, because a piece's
    // length is judged against it.
    l->char_width = 30;
    // Set last, so a partly built line is never visible to a test.
    line = l;
  }
  // Copies the boxes by value, so a list taken before a pick can be compared with one taken after
  // it. It is static because it also serves the body line.
  static std::vector<PieceBox> boxes(ocrseg_line* l) {
    std::vector<PieceBox> out;
    for (ocrseg_char* c = OCRSetTopChar(l); c; c = c->next) out.push_back({c->x, c->y, c->w, c->h});
    return out;
  }
  std::vector<int16_t> boundaries() const {
    std::vector<int16_t> out;
    for (ocrseg_char* c = OCRSetTopChar(line); c; c = c->next) out.push_back(c->ruby_boundary);
    return out;
  }
};

// Three body characters 30 high on rows 40..69.
void body_row(Page& page) {
  // Box corners are inclusive: columns 20 to 49 make a width of 30, as in the piece {20, 40, 30,
  // 30}.
  page.box(20, 40, 49, 69);
  page.box(60, 40, 89, 69);
  page.box(100, 40, 129, 69);
}

// The reach lies between the two heights used here: a plain body row spans 30 rows, and one with
// ruby above spans rows 25 to 69, which is 45.
constexpr int32_t kReach = 38, kGapStart = 32;

}  // namespace

// The middle piece covers rows 25 to 69 and holds both ruby characters and the body character,
// parted by white rows 35 to 39. The picker must cut it there and also separate the two ruby
// characters from each other.
TEST(SegRuby, ruby_over_a_character_goes_to_a_line_of_its_own_first) {
  Page page(200, 120);
  body_row(page);
  page.box(62, 25, 71, 34);  // two ruby characters over the middle one
  page.box(76, 25, 85, 34);
  RubyLine r(page, 0, {{20, 40, 30, 30}, {60, 25, 30, 45}, {100, 40, 30, 30}});
  ASSERT_NE(r.line, nullptr);
  ASSERT_EQ(ocrhPickRuby(r.line, kReach, kGapStart), kRubyMade);

  ocrseg_line* ruby = OCRSetTopLine(r.blk.area);
  ASSERT_EQ(ruby, r.line) << "the ruby line takes the line's place";
  EXPECT_EQ(ruby->ruby, 1);
  EXPECT_EQ(RubyLine::boxes(ruby), (std::vector<PieceBox>{{62, 25, 10, 10}, {76, 25, 10, 10}}));
  // In horizontal writing the position is the top row, and start and end are inclusive columns: 76
  // + 10 - 1 = 85.
  EXPECT_EQ(ruby->position, 25);
  EXPECT_EQ(ruby->thickness, 10);
  EXPECT_EQ(ruby->start, 62);
  EXPECT_EQ(ruby->end, 85);
  EXPECT_EQ(ruby->char_size, 10);

  ocrseg_line* body = ruby->next;
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->ruby, 0);
  EXPECT_EQ(RubyLine::boxes(body),
            (std::vector<PieceBox>{{20, 40, 30, 30}, {60, 40, 30, 30}, {100, 40, 30, 30}}));
  EXPECT_EQ(body->position, 40);
  EXPECT_EQ(body->thickness, 30) << "no longer includes the ruby";
  EXPECT_EQ(body->char_size, 30);
  // No piece on either line may keep a boundary value or class 101 or 102 once the split is done.
  for (ocrseg_line* l : {ruby, body})
    for (ocrseg_char* c = OCRSetTopChar(l); c; c = c->next) {
      EXPECT_EQ(c->ruby_boundary, 0);
      EXPECT_EQ(c->cls == 101 || c->cls == 102, false);
    }
}

// This piece holds no body ink, so there is nothing to cut: it changes lines with its box intact
// and the three body pieces stay behind.
TEST(SegRuby, lone_ruby_piece_above_the_body_moves_whole) {
  Page page(200, 120);
  body_row(page);
  page.box(52, 25, 57, 34);  // between two body characters
  RubyLine r(page, 0, {{20, 40, 30, 30}, {52, 25, 6, 10}, {60, 40, 30, 30}, {100, 40, 30, 30}});
  ASSERT_NE(r.line, nullptr);
  ASSERT_EQ(ocrhPickRuby(r.line, kReach, kGapStart), kRubyMade);
  EXPECT_EQ(RubyLine::boxes(r.line), (std::vector<PieceBox>{{52, 25, 6, 10}}));
  EXPECT_EQ(RubyLine::boxes(r.line->next).size(), 3u);
}

TEST(SegRuby, lines_without_ruby_answer_31101_and_stay_as_they_were) {
  struct Case {
    const char* what;
    // Adds ink to the common body row, before the line is built over the page.
    void (*draw)(Page&);
    PieceBox middle;
    int32_t reach;
  } const cases[] = {
      {"every piece shorter than the reach", [](Page&) {}, {60, 40, 30, 30}, kReach},
      {"merged ruby shorter than the reach",
       [](Page& p) { p.box(62, 25, 71, 34); }, {60, 25, 30, 45}, 50},
      {"upper part too high against the body below it",
       [](Page& p) { p.box(62, 10, 71, 34); }, {60, 10, 30, 60}, kReach},
      {"narrow tall piece with no gap",
       [](Page& p) { p.box(62, 25, 81, 69); }, {62, 25, 20, 45}, kReach},
  };
  for (const Case& c : cases) {
    Page page(200, 120);
    body_row(page);
    c.draw(page);
    RubyLine r(page, 0, {{20, 40, 30, 30}, c.middle, {100, 40, 30, 30}});
    ASSERT_NE(r.line, nullptr) << c.what;
    // Taken before the call because a pick edits the line's pieces in place.
    const std::vector<PieceBox> before = RubyLine::boxes(r.line);
    EXPECT_EQ(ocrhPickRuby(r.line, c.reach, kGapStart), kRubyNone) << c.what;
    EXPECT_EQ(RubyLine::boxes(r.line), before) << c.what;
    EXPECT_EQ(static_cast<ocrseg_line*>(r.line->next), nullptr) << c.what << ": no line added";
    for (int16_t g : r.boundaries()) EXPECT_EQ(g, 0) << c.what;
  }
}

// The first piece offers no gap to cut at, but this must not end the search, or the ruby in the
// third piece would be missed.
TEST(SegRuby, wide_piece_without_gap_is_passed_over) {
  Page page(240, 120);
  page.box(20, 25, 49, 69);  // wide and tall, no gap
  page.box(60, 40, 89, 69);
  page.box(100, 40, 129, 69);
  page.box(102, 25, 111, 34);  // ruby over the third character
  RubyLine r(page, 0, {{20, 25, 30, 45}, {60, 40, 30, 30}, {100, 25, 30, 45}});
  ASSERT_NE(r.line, nullptr);
  EXPECT_EQ(ocrhPickRuby(r.line, kReach, kGapStart), kRubyMade);
  EXPECT_EQ(RubyLine::boxes(r.line), (std::vector<PieceBox>{{102, 25, 10, 10}}));
}

// In vertical writing the ruby stands to the right, so position is the right edge (75 + 10 - 1 =
// 84) and start and end are rows. The second piece holds body and ruby, parted by white columns 70
// to 74, and its body part must shrink from 46 to 30 wide.
TEST(SegRuby, vertical_ruby_right_of_the_column) {
  Page page(120, 200);
  page.box(40, 20, 69, 49);
  page.box(40, 60, 69, 89);
  page.box(75, 62, 84, 71);  // ruby beside the second character
  page.box(75, 76, 84, 85);
  RubyLine r(page, 2, {{40, 20, 30, 30}, {40, 60, 46, 30}});
  ASSERT_NE(r.line, nullptr);
  ASSERT_EQ(ocrvPickRuby_TQD(r.line, kReach, kGapStart), kRubyMade);
  ocrseg_line* ruby = r.line;
  EXPECT_EQ(RubyLine::boxes(ruby), (std::vector<PieceBox>{{75, 62, 10, 10}, {75, 76, 10, 10}}));
  EXPECT_EQ(ruby->position, 84);
  EXPECT_EQ(ruby->thickness, 10);
  EXPECT_EQ(ruby->start, 62);
  EXPECT_EQ(ruby->end, 85);
  ocrseg_line* body = ruby->next;
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(RubyLine::boxes(body), (std::vector<PieceBox>{{40, 20, 30, 30}, {40, 60, 30, 30}}));
  EXPECT_EQ(body->position, 69);
  EXPECT_EQ(body->thickness, 30);
  EXPECT_EQ(body->char_size, 30);
}

TEST(SegRuby, vertical_piece_without_gap) {
  // The second piece has no gap column: mode 1 gives up on it whatever its
  // length, mode 2 only when it is short against the character width.
  Page page(120, 200);
  page.box(40, 20, 69, 49);
  page.box(75, 22, 84, 31);  // ruby beside the first character
  page.box(40, 60, 84, 79);  // 45 wide, 20 long, no gap
  // The first piece has a usable gap at columns 70 to 74, so the outcome hangs on how the solid
  // second piece is treated.
  RubyLine r(page, 2, {{40, 20, 45, 30}, {40, 60, 45, 20}});
  ASSERT_NE(r.line, nullptr);
  EXPECT_EQ(ocrvPickRuby(r.line, kReach, kGapStart), kRubyNone);
  EXPECT_EQ(ocrvPickRuby_TQD(r.line, kReach, kGapStart), kRubyNone) << "20 <= 0.8 x 30";
  EXPECT_EQ(static_cast<ocrseg_line*>(r.line->next), nullptr);
  // The failed picks left the line untouched, so it can be used again with just the character
  // width changed: 0.8 x 20 = 16 is now below the length 20.
  r.line->char_width = 20;
  EXPECT_EQ(ocrvPickRuby(r.line, kReach, kGapStart), kRubyNone);
  EXPECT_EQ(static_cast<ocrseg_line*>(r.line->next), nullptr);
  EXPECT_EQ(ocrvPickRuby_TQD(r.line, kReach, kGapStart), kRubyMade) << "20 > 0.8 x 20";
  EXPECT_EQ(RubyLine::boxes(r.line), (std::vector<PieceBox>{{75, 22, 10, 10}}));
}
