/*
 * Tests the path from recognised characters to a page direction. Scores are summed for four
 * directions over the blocks of a page, leftovers of full blocks are kept in a stock for more
 * characters, and a vote on the mean scores picks 0, 90, 180 or 270 degrees. The vote and the
 * stock copy are tested alone with made-up numbers. The rest draws pages from sample glyphs and
 * runs either the block loop, which needs its areas set up first, or the whole decision in one
 * call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "support/recog_test_page.h"
#include "tqd/recognise/english/english_lines.h"
#include "tqd/recognise/english/english_path.h"
#include "tqd/segment/seg_setup.h"

namespace {

#include "support/recog_glyph_samples.inc"

TEST(EnglishVote, compares_the_mean_scores) {
  struct Case {
    const char* what;
    // Index k stands for k x 90 degrees. A tie within the first pair goes to index 1 and one
    // within the second pair to index 3, so the higher index wins inside a pair.
    int avg[4];
    // Ten characters are the least that give an answer. A count of 0 must be caught before the
    // sums are divided by it.
    int n;
    int32_t result;
    uint32_t answer;
  } cases[] = {
      {"tie of the first pair goes to 1", {120, 120, 80, 90}, 10, 0, 90},
      {"tie of the second pair goes to 3", {50, 40, 70, 70}, 10, 0, 270},
      {"upright wins", {300, 10, 20, 30}, 12, 0, 0},
      {"upside down wins", {10, 20, 300, 30}, 12, 0, 180},
      {"nine characters are too few", {300, 10, 20, 30}, 9, 5, kNoDirection},
      {"no character", {0, 0, 0, 0}, 0, 5, kNoDirection},
  };
  for (const Case& c : cases) {
    int S[4], N[4];
    for (int k = 0; k < 4; ++k) {
      S[k] = c.avg[k] * c.n;
      N[k] = c.n;
    }
    // 1 is never a direction, so the failing cases also prove that the answer is written.
    uint32_t answer = 1;
    EXPECT_EQ(rdEM_vote(S, N, &answer), c.result) << c.what;
    EXPECT_EQ(answer, c.answer) << c.what;
  }
}

// Only x and the mark matter here; x serves as a tag to tell entries apart after copying.
CHR_STOCK_ENTRY entry_at(int x, int16_t mark) {
  CHR_STOCK_ENTRY e{};
  e.x = static_cast<int16_t>(x);
  e.space = mark;
  return e;
}

TEST(EnglishStock, copy_appends_unused_entries_front_and_back) {
  CHR_STOCK from, to;
  rdEM_cstock_clear(&from);
  rdEM_cstock_clear(&to);
  // The front index names the next free entry counting up and the back index the next free one
  // counting down, so the stock is full once front has passed back.
  from.entry[from.front++] = entry_at(1, kMarkOrdinary);
  from.entry[from.front++] = entry_at(2, kMarkUsed);
  from.entry[from.front++] = entry_at(3, kMarkOrdinary);
  from.entry[from.back--] = entry_at(31, kMarkLong);
  from.entry[from.back--] = entry_at(30, kMarkUsed);
  from.entry[from.back--] = entry_at(29, kMarkLong);
  to.entry[to.front++] = entry_at(100, kMarkOrdinary);
  rdEM_cstock_copy(&from, &to);
  ASSERT_EQ(to.front, 3);
  EXPECT_EQ(to.entry[1].x, 1);
  EXPECT_EQ(to.entry[2].x, 3);
  ASSERT_EQ(to.back, 29);
  EXPECT_EQ(to.entry[31].x, 31);
  // The used entry between them is dropped and the rest close up: 29 moves from entry 29 to entry
  // 30.
  EXPECT_EQ(to.entry[30].x, 29);

  // A full stock takes nothing; the front never passes the back limit.
  CHR_STOCK full;
  rdEM_cstock_clear(&full);
  // The front now fills all the entries while the back index still names the last one. A copy that
  // checked the back index alone would overwrite entry 31.
  for (int i = 0; i < kStockEntries; ++i) full.entry[full.front++] = entry_at(200 + i, 0);
  rdEM_cstock_copy(&from, &full);
  EXPECT_EQ(full.front, kStockEntries);
  EXPECT_EQ(full.back, kStockEntries - 1);
  EXPECT_EQ(full.entry[31].x, 231);
}

// Upper-case letters of the sample set set in lines, bottoms on a baseline.
TestPage english_page(int* text_w, int* text_h) {
  std::vector<const GlyphSample*> letters;
  for (const GlyphSample& g : kEnglishGlyphs)
    if ((g.code >= 0x2341 && g.code <= 0x235A) || (g.code >= 0x2361 && g.code <= 0x237A))
      letters.push_back(&g);
  TestPage page(1000, 400);
  // The first baseline is 76, so letters up to 36 pixels high start no higher than row 40. The
  // tests place the block at (30, 30), and the returned size is chosen for that corner: it ends 10
  // pixels past the widest line and 12 below the last baseline.
  const int left = 40, top = 40, right = 960, pitch = 48;
  int x = left, baseline = top + 36, used_right = left, lines = 0;
  for (int round = 0; round < 3; ++round) {
    for (const GlyphSample* g : letters) {
      // The check comes before drawing, so a letter that would cross the right edge moves whole to
      // the next line.
      if (x + g->w > right) {
        x = left;
        baseline += pitch;
        ++lines;
      }
      const TestPage glyph = page_of(*g);
      for (int j = 0; j < g->h; ++j)
        for (int i = 0; i < g->w; ++i)
          if (glyph.ink(i, j)) page.set(x + i, baseline - g->h + j);
      x += g->w + 5;
      used_right = std::max(used_right, x);
    }
    x += 20;
  }
  *text_w = used_right - left + 20;
  *text_h = baseline + 12 - top + 10;
  return page;
}

// Gives each test its own 25 MiB work buffer, from which the recogniser takes its memory.
struct EnglishPathFixture : ::testing::Test {
  std::vector<unsigned char> work = std::vector<unsigned char>(25u << 20);
};

TEST_F(EnglishPathFixture, text_block_upright_and_upside_down_gives_the_right_vote) {
  int w = 0, h = 0;
  const TestPage upright = english_page(&w, &h);
  struct Case {
    int turns;
    uint32_t answer;
  } cases[] = {{0, 0}, {2, 180}, {1, 90}, {3, 270}};
  for (const Case& c : cases) {
    TestPage page = upright.turned_clockwise(c.turns);
    OCR_ImageInfo image = page.image();
    // Where the upright block at (30, 30) lands after the turns.
    const bool quarter = c.turns % 2 == 1;
    // A quarter turn swaps the block's width and height.
    const int bw = quarter ? h : w;
    const int bh = quarter ? w : h;
    // One clockwise turn makes the upper margin the right one, so x is measured from the right
    // edge and y stays 30. Three turns make the left margin the bottom one, so y is measured from
    // the bottom edge. Two turns do both.
    const int x = c.turns == 0 || c.turns == 3 ? 30 : page.width - 30 - bw;
    const int y = c.turns <= 1 ? 30 : page.height - 30 - bh;
    // The first field is 1 when the lines run vertically, as they do after a quarter turn.
    _text_rect block{quarter ? 1u : 0u, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                     static_cast<uint16_t>(bw), static_cast<uint16_t>(bh), 0, 0, 0};
    uint32_t answer = 0;
    EXPECT_EQ(tqd_decide_direction_e(&image, &answer, work.data(), work.size(), &block, 1), 0)
        << c.turns;
    EXPECT_EQ(answer, c.answer) << c.turns;
  }
}

TEST_F(EnglishPathFixture, block_loop_counts_blocks_and_keeps_the_stock_of_full_ones) {
  int w = 0, h = 0;
  TestPage page = english_page(&w, &h);
  OCR_ImageInfo image = page.image();
  unsigned char* cursor = work.data();
  size_t size = work.size();
  OCR_AreaInfo storage{}, area{};
  void* block_area = nullptr;
  // The block loop needs the areas prepared here; one setup serves all the runs below.
  ASSERT_EQ(tqd_oseg_init(&image, &cursor, &size, &storage, &area, &block_area), 0);
  const _text_rect text{0, 30, 30, static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, 0, 0};
  const _text_rect empty{0, 30, 30, 0, static_cast<uint16_t>(h), 0, 0, 0};
  int S[4], N[4], spare[4];
  const auto run = [&](std::vector<_text_rect> records, int block_quota, int max_blocks,
                       int stock_quota) {
    // The block loop returns 1 on success and 0 on a null argument, the reverse of the direction
    // call, where 0 means success.
    EXPECT_EQ(tqd_main_e(&image, block_area, &storage, records.data(),
                         static_cast<int>(records.size()), S, N, spare, 6, block_quota,
                         max_blocks, stock_quota),
              1);
    // A character adds a score for all four directions at once, so the four counts must agree and
    // one can stand for all.
    EXPECT_TRUE(N[0] == N[1] && N[1] == N[2] && N[2] == N[3]);
    return N[0];
  };
  // Records of width 0 are skipped and do not count as blocks.
  const int one_block = run({text}, 99, 1, 0);
  // Ten is the vote's minimum, so this block alone would be enough for an answer.
  EXPECT_GT(one_block, 9);
  // With room for one block only, the loop would stop before the text if the two empty records
  // counted.
  EXPECT_EQ(run({empty, empty, text}, 99, 1, 0), one_block);
  // A block that reaches its quota hands its leftovers to the kept stock.
  EXPECT_EQ(run({text}, 5, 1, 0), 5);
  // A stock quota of 50 lets the leftovers be recognised too, so the count goes past the block
  // quota of 5. With a stock quota of 0 it stayed at exactly 5.
  EXPECT_GT(run({text}, 5, 1, 50), 5);
  // One that falls short of it keeps nothing.
  EXPECT_EQ(run({text}, 1000, 1, 50), run({text}, 1000, 1, 0));

  EXPECT_EQ(tqd_main_e(nullptr, block_area, &storage, &text, 1, S, N, spare, 6, 99, 30, 50), 0);
  EXPECT_EQ(tqd_main_e(&image, nullptr, &storage, &text, 1, S, N, spare, 6, 99, 30, 50), 0);
  EXPECT_EQ(tqd_main_e(&image, block_area, nullptr, &text, 1, S, N, spare, 6, 99, 30, 50), 0);
  EXPECT_EQ(tqd_main_e(&image, block_area, &storage, nullptr, 1, S, N, spare, 6, 99, 30, 50), 0);
}

TEST_F(EnglishPathFixture, too_few_characters_or_no_work_buffer_gives_no_answer) {
  TestPage page(200, 200);
  // A single solid block cannot give the ten characters the vote needs, so the vote's code 5 comes
  // back.
  page.fill(50, 50, 20, 30);
  OCR_ImageInfo image = page.image();
  const _text_rect block{0, 40, 40, 60, 60, 0, 0, 0};
  uint32_t answer = 0;
  EXPECT_EQ(tqd_decide_direction_e(&image, &answer, work.data(), work.size(), &block, 1), 5);
  EXPECT_EQ(answer, kNoDirection);
  answer = 0;
  // Sixteen bytes of work memory are too few to set up, which has its own code 4. The answer was
  // reset to 0 just before, so this call must write the no-direction value itself.
  EXPECT_EQ(tqd_decide_direction_e(&image, &answer, work.data(), 16, &block, 1), 4);
  EXPECT_EQ(answer, kNoDirection);
}

}  // namespace
