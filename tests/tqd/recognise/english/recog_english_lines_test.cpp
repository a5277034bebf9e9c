/*
 * Tests how the English recogniser works through one text line. The early tests feed hand-made
 * boxes to the measuring steps: thresholds from line size and resolution, length marks, piece
 * classes, skew and the scan for a middle piece. The later ones draw solid blocks on a page and
 * run the recognition passes over them. The first pass works on the line's pieces and puts what it
 * does not recognise into a stock; two later passes take up the entries at the stock's front and
 * back. The object must be initialised and given a line size before a step uses it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "support/recog_test_page.h"
#include "tqd/recognise/english/english_dictionary.h"
#include "tqd/recognise/english/english_lines.h"
#include "tqd/recognise/english/english_path.h"
#include "tqd/recognise/english/english_split.h"

namespace {

// A line record with pieces chained the way the segmenter links them.
struct HandLine {
  ocrseg_line line{};
  std::vector<ocrseg_char> pieces;

  // The vector gets its full size at once, so the addresses stored in the links stay valid. A
  // copied HandLine would still point into the original.
  explicit HandLine(const std::vector<OCR_RectInfo>& boxes) : pieces(boxes.size()) {
    line.kind = tqd_seg::kKindLine;
    line.piece_count = static_cast<int16_t>(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
      ocrseg_char& p = pieces[i];
      p.kind = tqd_seg::kKindChar;
      p.x = static_cast<int16_t>(boxes[i].x);
      p.y = static_cast<int16_t>(boxes[i].y);
      p.w = static_cast<int16_t>(boxes[i].w);
      p.h = static_cast<int16_t>(boxes[i].h);
      p.next = i + 1 < boxes.size() ? &pieces[i + 1] : nullptr;
      // The first piece points back to the line record, not to null, so a walk backward cannot
      // rely on a null to stop.
      p.prev = i == 0 ? static_cast<void*>(&line) : &pieces[i - 1];
    }
    line.first_char = pieces.empty() ? nullptr : pieces.data();
  }
};

// An object with a line quota of 6 and a block quota of 99 but no stock, enough for the steps that
// only measure and mark.
_rdem_obj make_obj(int dpi = 300) {
  _rdem_obj obj;
  seg_blockdata block{};
  block.image.im_dpi = dpi;
  rdEM_initobj(&obj, &block, 0, 6, 99, nullptr, nullptr);
  return obj;
}

TEST(EnglishLineThresholds, follow_the_line_size_and_resolution) {
  struct Case {
    // The scale is 30000 / dpi and s = size x scale: 300 dpi gives 100, so size 40 is s = 4000;
    // 1200 dpi gives 25 and s = 1000, the same thresholds as size 10 at 300 dpi. A resolution
    // outside the range falls back to 100.
    int dpi, size;
    // With s = 4000, long is 5/6 of s = 3333, thin 1/4 = 1000, small 4/7 = 2285 and wide2 5/7 =
    // 2857. Three are capped: short is s / 4 up to 400, low s / 3 up to 1200, narrow s / 6 up to
    // 400. At s = 1000 no cap applies: 250, 333 and 166.
    int scale, long_len, short_len, low, narrow, thin, small, wide2;
  } cases[] = {
      {300, 40, 100, 3333, 400, 1200, 400, 1000, 2285, 2857},
      {300, 10, 100, 833, 250, 333, 166, 250, 571, 714},
      {300, 16, 100, 1333, 400, 533, 266, 400, 914, 1142},  // s = 1600: short still s / 4
      {600, 40, 50, 1666, 400, 666, 333, 500, 1142, 1428},
      {1200, 40, 25, 833, 250, 333, 166, 250, 571, 714},
      {1300, 40, 100, 3333, 400, 1200, 400, 1000, 2285, 2857},  // outside 75..1200
      {50, 40, 100, 3333, 400, 1200, 400, 1000, 2285, 2857},
  };
  for (const Case& c : cases) {
    _rdem_obj obj = make_obj(c.dpi);
    // Leftovers from a previous line, which setting the size must clear.
    obj.line_start = obj.line_end = obj.coverage = 7;
    rdEM_set_lparam(&obj, c.size);
    EXPECT_EQ(obj.y_scale, c.scale) << c.dpi;
    EXPECT_EQ(obj.th.long_len, c.long_len) << c.dpi << " " << c.size;
    EXPECT_EQ(obj.th.short_len, c.short_len) << c.dpi << " " << c.size;
    EXPECT_EQ(obj.th.low, c.low) << c.dpi << " " << c.size;
    EXPECT_EQ(obj.th.comp_limit, c.low) << c.dpi << " " << c.size;
    EXPECT_EQ(obj.th.narrow, c.narrow) << c.dpi << " " << c.size;
    EXPECT_EQ(obj.th.thin, c.thin) << c.dpi << " " << c.size;
    EXPECT_EQ(obj.th.small, c.small) << c.dpi << " " << c.size;
    EXPECT_EQ(obj.th.wide2, c.wide2) << c.dpi << " " << c.size;
    EXPECT_EQ(obj.line_start + obj.line_end + obj.coverage, 0);
  }
}

TEST(EnglishLengthFilter, marks_long_ordinary_and_ignorable_pieces) {
  _rdem_obj obj = make_obj();
  rdEM_set_lparam(&obj, 40);
  // At 100 units a pixel no whole length could land on 3333. The vertical cases use this scale
  // too: a height of 399 at 100 units a pixel would be far from ignorable.
  obj.x_scale = 1;  // lengths in scaled units directly
  struct Case {
    int vertical, w, h, expected;
  } cases[] = {
      {0, 3333, 5, kMarkOrdinary},  // exactly the long threshold
      {0, 3334, 5, kMarkLong},
      {0, 400, 5, kMarkOrdinary},   // exactly the short threshold
      {0, 399, 5, kMarkIgnore},
      {1, 5, 3334, kMarkLong},      // vertical lines measure the height
      {1, 3334, 399, kMarkIgnore},
  };
  for (const Case& c : cases) {
    obj.vertical = c.vertical;
    ocrseg_char piece{};
    piece.w = static_cast<int16_t>(c.w);
    piece.h = static_cast<int16_t>(c.h);
    EXPECT_EQ(rdEM_getflag(&obj, &piece), c.expected) << c.w << "x" << c.h;
  }
}

TEST(EnglishPieceClass, first_matching_rule_wins) {
  _rdem_obj obj = make_obj();
  rdEM_set_lparam(&obj, 40);  // s = 4000
  struct Case {
    // One pixel is 100 units here. A 20 x 11 box is 1100 across, below the low limit of 1200, so
    // it is class 5 although its 2000 along would also count as short. A 3 x 12 box is narrow at
    // 300 but not tall, so it falls through to the thin rule.
    int vertical, w, h, expected;
  } cases[] = {
      {0, 20, 11, 5},  // across below the low threshold
      {0, 3, 20, 4},   // narrow and tall
      {0, 3, 12, 3},   // narrow but not tall enough: thin
      {0, 9, 30, 3},
      {0, 20, 30, 1},  // short along the line
      {0, 40, 37, 1},  // square and line-high
      {0, 30, 35, 2},
      {0, 30, 20, 6},  // wide 2 and flat
      {0, 34, 36, 6},  // beyond wide
      {1, 30, 20, 1},  // vertical: along is the height
  };
  for (const Case& c : cases) {
    obj.vertical = c.vertical;
    const OCR_RectInfo box{0, 0, c.w, c.h};
    EXPECT_EQ(rdEM_getclass(&obj, &box), c.expected) << c.w << "x" << c.h;
  }
}

// The correction needs the pieces to lie in different bands of the block and their top and bottom
// edges to shift the same way.
TEST(EnglishSkew, correction_from_first_and_last_piece) {
  struct Case {
    const char* what;
    int divisions, vertical;
    // In the fourth case the tops move by +2 and the bottoms by -2, so the shifts disagree and the
    // answer is 0. In the rising case both are -10, and -80 / 6 is cut toward zero to -13.
    OCR_RectInfo first, last;
    int expected;
  } cases[] = {
      {"one division", 1, 0, {0, 10, 10, 20}, {300, 20, 10, 20}, 0},
      {"falling line", 4, 0, {0, 10, 10, 20}, {300, 20, 10, 20}, 13},  // (10 + 10) * 4 / 6
      {"rising line", 4, 0, {0, 20, 10, 20}, {300, 10, 10, 20}, -13},
      {"top falls, bottom rises", 4, 0, {0, 10, 10, 20}, {300, 12, 10, 16}, 0},
      {"same band", 4, 0, {0, 10, 10, 20}, {50, 20, 10, 20}, 0},
      {"vertical", 4, 1, {10, 0, 20, 10}, {20, 300, 20, 10}, 13},
  };
  for (const Case& c : cases) {
    seg_blockdata block{};
    block.divisions = static_cast<int8_t>(c.divisions);
    // The block is 400 long, so four divisions are 100 each: pieces at 0 and 300 are in different
    // bands, pieces at 0 and 50 share the first.
    block.rect = c.vertical ? OCR_RectInfo{0, 0, 40, 400} : OCR_RectInfo{0, 0, 400, 40};
    HandLine line({c.first, c.last});
    EXPECT_EQ(rdEM_eval_skewdlt(&block, &line.pieces[0], &line.pieces[1], c.vertical), c.expected)
        << c.what;
  }
}

TEST(EnglishLineScan, middle_piece_and_long_coverage) {
  _rdem_obj obj = make_obj();
  rdEM_set_lparam(&obj, 40);  // long above 33 pixels, ignorable below 4
  {
    // Long 10..54, ordinary 55..69, ignorable: coverage 45 / 60.
    HandLine line({{10, 0, 45, 30}, {55, 0, 15, 30}, {72, 0, 2, 30}});
    // The return value counts usable pieces, so the ignorable one is left out. The middle is found
    // by counting half the line's pieces, here 3 / 2 = 1, along the usable ones.
    EXPECT_EQ(rdEM_00parse(&obj, &line.line), 2);
    EXPECT_EQ(obj.middle, &line.pieces[1]);
    EXPECT_EQ(obj.coverage, 75);
    EXPECT_EQ(line.pieces[0].space, kMarkLong);
    EXPECT_EQ(line.pieces[1].space, kMarkOrdinary);
    EXPECT_EQ(line.pieces[2].space, kMarkIgnore);
  }
  {
    // Half of 4 is 2: the third usable piece.
    rdEM_set_lparam(&obj, 40);
    HandLine line({{10, 0, 20, 30}, {40, 0, 2, 30}, {50, 0, 20, 30}, {80, 0, 20, 30}});
    EXPECT_EQ(rdEM_00parse(&obj, &line.line), 3);
    EXPECT_EQ(obj.middle, &line.pieces[3]);
    // Setting the line size again cleared the 75 from the block above, and no piece here exceeds
    // 33 pixels.
    EXPECT_EQ(obj.coverage, 0);
  }
  {
    // Too few usable pieces: no middle piece, the first pass does nothing.
    rdEM_set_lparam(&obj, 40);
    HandLine line({{10, 0, 2, 30}, {20, 0, 2, 30}, {30, 0, 2, 30}, {40, 0, 20, 30}});
    EXPECT_EQ(rdEM_00parse(&obj, &line.line), 1);
    EXPECT_EQ(obj.middle, nullptr);
    // With no middle piece to start from, the pass returns before it needs the context, so null
    // will do.
    EXPECT_EQ(rdEM_01recloop(&obj, nullptr), 0);
  }
}

// Page, stock and recogniser context for the tests that really recognise. The object has no usable
// state until start has run.
struct OrderFixture : ::testing::Test {
  std::unique_ptr<alldata> context = std::make_unique<alldata>();
  TestPage page{420, 60};
  CHR_STOCK stock{};
  _rdem_obj obj;

  void SetUp() override {
    // The context is zeroed before the dictionary is set up; the other way round would wipe the
    // dictionary.
    std::memset(context.get(), 0, sizeof(alldata));
    EM_dic_setup(context.get());
    rdEM_cstock_clear(&stock);
  }
  void start(int line_quota, int block_quota) {
    seg_blockdata block{};
    block.image = page.image();
    rdEM_initobj(&obj, &block, 0, line_quota, block_quota, &stock, nullptr);
    rdEM_set_lparam(&obj, 40);
  }
  // Reads only the front half of the stock. Long pieces fill the other half from the last entry
  // downward and do not show up here.
  std::vector<int> front_x() const {
    std::vector<int> xs;
    for (int i = 0; i < stock.front; ++i) xs.push_back(stock.entry[i].x);
    return xs;
  }
};

TEST_F(OrderFixture, first_pass_works_outward_from_the_middle_and_stocks_the_rest) {
  // Nine pieces 40 pixels apart; piece 7 is long.
  std::vector<OCR_RectInfo> boxes;
  for (int i = 0; i < 9; ++i) {
    // A width of 36 is 3600 units, above the long threshold of 3333; 30 gives 3000 and stays
    // ordinary.
    const int w = i == 7 ? 36 : 30;
    page.fill(10 + 40 * i, 10, w, 30);
    boxes.push_back({10 + 40 * i, 10, w, 30});
  }
  const auto x_of = [](int i) { return 10 + 40 * i; };
  struct Case {
    const char* what;
    // The answer is 1 when the block quota stopped the pass and 0 otherwise. A line quota of 2
    // still lets three pieces through, so both cases recognise three.
    int line_quota, block_quota, answer;
    std::vector<int> front;  // piece indices in stock order
  } cases[] = {
      // 4, 5, 3 recognised; then 6, 2, (7 long), 1, 8, 0 stocked as visited.
      {"line quota used up", 2, 99, 0, {6, 2, 1, 8, 0}},
      // The block quota ends the pass at piece 3: the rest of the line,
      // backward first, is stocked.
      {"block quota reached", 6, 3, 1, {2, 1, 0, 6, 8}},
  };
  for (const Case& c : cases) {
    rdEM_cstock_clear(&stock);
    // The pass writes marks into the pieces, so each case needs a new line as well as an empty
    // stock.
    HandLine line(boxes);
    start(c.line_quota, c.block_quota);
    ASSERT_EQ(rdEM_00parse(&obj, &line.line), 9);
    EXPECT_EQ(rdEM_01recloop(&obj, context.get()), c.answer) << c.what;
    EXPECT_EQ(obj.block_count, 3) << c.what;
    std::vector<int> expected;
    for (int i : c.front) expected.push_back(x_of(i));
    EXPECT_EQ(front_x(), expected) << c.what;
    EXPECT_EQ(stock.back, 30) << c.what;
    // The long piece takes the last entry and the back index steps down to 30, the next free one.
    EXPECT_EQ(stock.entry[31].x, x_of(7)) << c.what;
    EXPECT_EQ(stock.entry[31].space, kMarkLong) << c.what;
    // An entry carries its line size because the later passes mix pieces from lines of different
    // sizes.
    EXPECT_EQ(stock.entry[0].line_size, 40) << c.what;
    for (int i : {3, 4, 5}) EXPECT_EQ(line.pieces[i].space, kMarkUsed) << c.what;
  }
}

TEST_F(OrderFixture, thin_stroke_is_recognised_only_through_splitting) {
  page.fill(100, 10, 6, 30);  // class 3 at a 40-pixel line
  start(6, 99);
  HandLine line({{99, 5, 8, 40}});  // along: 8 pixels
  // The piece counts as dealt with and is marked used, but no character is recognised: 8 pixels
  // are 800 units, under the thin limit of 1000.
  EXPECT_EQ(rdEM_rec_norm(&obj, &line.pieces[0], context.get()), 0);
  EXPECT_EQ(obj.block_count, 0);
  EXPECT_EQ(line.pieces[0].space, kMarkUsed);
  EXPECT_EQ(line.pieces[0].y, 10);  // tightened across the line
  EXPECT_EQ(line.pieces[0].h, 30);

  CHR_STOCK_ENTRY entry{};
  entry.x = 99;
  entry.y = 5;
  entry.w = 8;
  entry.h = 40;
  // The same stroke, passed as a stock entry with its loose box, goes through the splitting path
  // and adds one to the block count.
  EXPECT_EQ(rdEM_rec_bulk(&obj, &entry, context.get()), 0);
  EXPECT_EQ(obj.block_count, 1);
}

TEST_F(OrderFixture, later_passes_take_unused_stock_entries_with_their_line_size) {
  page.fill(10, 10, 30, 30);
  page.fill(60, 10, 30, 30);
  page.fill(110, 10, 30, 30);
  start(6, 99);
  // All entries are 30 pixels wide, so it is the mark and the half of the stock, not the size,
  // that decide which pass takes them.
  const auto put = [&](int index, int x, int16_t mark) {
    CHR_STOCK_ENTRY& e = stock.entry[index];
    e = CHR_STOCK_ENTRY{};
    e.x = static_cast<int16_t>(x);
    e.y = 5;
    e.w = 30;
    e.h = 40;
    e.space = mark;
    e.line_size = 40;
  };
  put(0, 10, kMarkOrdinary);
  put(1, 60, kMarkUsed);
  stock.front = 2;
  put(31, 110, kMarkLong);
  stock.back = 30;
  // With size 3 the long threshold would be 300 x 5 / 6 = 250, and a 30-pixel piece at 3000 units
  // would look far too wide.
  obj.line_size = 3;  // the entries' own size must be used
  EXPECT_EQ(rdEM_02recloop(&obj, context.get()), 0);
  // Only entry 0 was taken: entry 1 is already used and entry 31 is in the half left to the next
  // pass.
  EXPECT_EQ(obj.block_count, 1);
  EXPECT_EQ(rdEM_03recloop(&obj, context.get()), 0);
  EXPECT_EQ(obj.block_count, 2);
  EXPECT_EQ(stock.entry[31].space, kMarkUsed);
  // With the quota reached both passes answer at once.
  obj.block_quota = 2;
  EXPECT_EQ(rdEM_02recloop(&obj, context.get()), 1);
  EXPECT_EQ(rdEM_03recloop(&obj, context.get()), 1);
}

}  // namespace
