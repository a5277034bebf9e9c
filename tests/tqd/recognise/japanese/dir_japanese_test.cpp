/*
 * Checks how evidence for the four orientations of a page turns into an angle, first with
 * hand-made numbers and then on a rendered Japanese page. Blocks are read one after another within
 * a budget of pieces, their evidence is summed per orientation, and vote_j turns the sums into an
 * answer or leaves the page undecided. The block loop works on areas that tqd_oseg_init lays out
 * in the work buffer, so that call comes before any reading.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/tqd/direction/dir_test_page.h"
#include "tqd/recognise/japanese/japanese_path.h"
#include "tqd/segment/seg_setup.h"

using namespace tqd_direction;

namespace {

TEST(JapaneseVote, decides_by_the_mean_difference_scores_then_the_piece_counts) {
  struct Case {
    const char* what;
    // Index k stands for k quarter turns, so a decided vote answers 90k degrees. A holds the
    // summed difference scores, B the scored pieces, C the won pieces and D the scores. Means are
    // A / B: with ten pieces each, 39 against 9 is more than four times and gives 270, while 39
    // against 10 is 3.9 times and stays undecided.
    int A[4], B[4], C[4], D[4];
    int32_t result;
    uint32_t answer;
  } cases[] = {
      {"an orientation without pieces", {9, 9, 9, 9}, {5, 5, 0, 5}, {1, 1, 1, 1}, {1, 1, 1, 1}, 5,
       999},
      {"four scored pieces are too few", {400, 0, 0, 0}, {4, 4, 4, 4}, {4, 0, 0, 0}, {9, 0, 0, 0},
       5, 999},
      {"five pieces and a hundredfold mean", {0, 0, 500, 1}, {5, 5, 5, 5}, {0, 0, 5, 0},
       {0, 0, 9, 0}, 0, 180},
      {"less than a hundredfold, the score products decide", {0, 0, 500, 6}, {5, 5, 5, 5}, {0, 0, 5, 1},
       {0, 0, 9, 1}, 0, 180},
      {"twenty pieces and twice the mean", {0, 101, 50, 0}, {20, 20, 20, 20}, {0, 9, 9, 0},
       {0, 1, 1, 0}, 0, 90},
      {"equal sums of the two best", {50, 50, 0, 0}, {20, 20, 20, 20}, {5, 1, 0, 0},
       {40, 0, 0, 0}, 5, 999},
      {"best without won pieces", {100, 60, 0, 0}, {20, 20, 20, 20}, {0, 5, 0, 0},
       {0, 40, 0, 0}, 5, 999},
      {"most won pieces with good scores", {100, 60, 0, 0}, {20, 20, 20, 20}, {10, 2, 0, 0},
       {60, 0, 0, 0}, 0, 0},
      {"score products three times the next", {100, 60, 0, 0}, {20, 20, 20, 20}, {10, 3, 0, 0},
       {60, 0, 0, 0}, 0, 0},
      {"score products led by another", {100, 60, 0, 0}, {20, 20, 20, 20}, {10, 3, 0, 0},
       {20, 30, 0, 0}, 5, 999},
      {"equal means: the lower index leads", {40, 20, 0, 0}, {20, 10, 10, 10}, {5, 1, 0, 0},
       {30, 0, 0, 0}, 0, 0},
      {"ten pieces and four times the mean", {0, 0, 9, 39}, {10, 10, 10, 10}, {0, 0, 0, 0},
       {0, 0, 0, 0}, 0, 270},
      {"ten pieces and less than four times", {0, 0, 10, 39}, {10, 10, 10, 10}, {0, 0, 0, 0},
       {0, 0, 0, 0}, 5, 999},
  };
  for (const Case& c : cases) {
    // No case expects 1, so an undecided vote has to write 999 itself instead of leaving the
    // variable alone.
    uint32_t answer = 1;
    EXPECT_EQ(vote_j(c.A, c.B, c.C, c.D, &answer), c.result) << c.what;
    EXPECT_EQ(answer, c.answer) << c.what;
  }
}

TEST(JapaneseVote, block_is_trusted_by_its_scores_or_its_share_of_won_pieces) {
  struct Case {
    const char* what;
    // The arrays follow the order of the vote: difference scores, scored pieces, won pieces,
    // scores. The orientation with the largest difference score is judged. Its score counts per
    // won piece, so 4 / 1 is enough and 3 / 1 is not. Otherwise it must have won more than half of
    // the scored pieces: 2 of 3 passes, 1 of 2 does not.
    Evidence e;
    bool accepted;
  } cases[] = {
      {"no difference score", {{0, 0, 0, 0}, {3, 3, 3, 3}, {1, 1, 1, 0}, {9, 9, 9, 0}}, false},
      {"scores above 3 per piece", {{10, 0, 0, 0}, {3, 3, 3, 3}, {1, 0, 0, 0}, {4, 0, 0, 0}},
       true},
      {"scores of 3 per piece, a third of the pieces",
       {{10, 0, 0, 0}, {3, 3, 3, 3}, {1, 0, 0, 0}, {3, 0, 0, 0}}, false},
      {"half of the pieces is not enough", {{10, 5, 0, 0}, {2, 2, 2, 2}, {1, 1, 0, 0}, {1, 8, 0, 0}},
       false},
      {"two thirds of the pieces", {{0, 10, 5, 0}, {3, 3, 3, 3}, {0, 2, 1, 0}, {0, 2, 9, 0}},
       true},
      {"best scores per piece in another orientation",
       {{10, 5, 0, 0}, {4, 4, 4, 4}, {1, 1, 0, 0}, {5, 9, 0, 0}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(block_accepted(c.e), c.accepted) << c.what;
}

struct JapanesePathFixture : ::testing::Test {
  std::vector<unsigned char> work = std::vector<unsigned char>(25u << 20);
};

TEST_F(JapanesePathFixture, text_block_in_each_quarter_turn_gives_its_angle) {
  int w = 0, h = 0;
  const TestPage upright = japanese_page(&w, &h);
  for (int turns = 0; turns < 4; ++turns) {
    TestPage page = upright.turned_clockwise(turns);
    OCR_ImageInfo image = page.image();
    const bool quarter = turns % 2 == 1;
    const int bw = quarter ? h : w;
    const int bh = quarter ? w : h;
    // The block starts 30 pixels from the top left corner of the upright page, and that corner
    // travels with each clockwise turn: top right after one, bottom right after two, bottom left
    // after three. The margin is measured from whichever edges the corner has reached.
    const int x = turns == 0 || turns == 3 ? 30 : page.width - 30 - bw;
    const int y = turns <= 1 ? 30 : page.height - 30 - bh;
    const _text_rect block{quarter ? 1u : 0u, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                           static_cast<uint16_t>(bw), static_cast<uint16_t>(bh), 0, 0, 0};
    uint32_t answer = 1;
    EXPECT_EQ(tqd_decide_direction_j(&image, &answer, work.data(), work.size(), &block, 1), 0)
        << turns;
    // The answer is the clockwise turn that the page has undergone, in degrees.
    EXPECT_EQ(answer, static_cast<uint32_t>(turns * 90));
  }
}

TEST_F(JapanesePathFixture, blank_block_or_too_small_a_work_buffer_gives_no_answer) {
  TestPage page(200, 200);
  OCR_ImageInfo image = page.image();
  const _text_rect block{0, 40, 40, 60, 60, 0, 0, 0};
  // 0 would be a valid answer for an upright page, so starting from it proves that a failure
  // overwrites the answer.
  uint32_t answer = 0;
  EXPECT_EQ(tqd_decide_direction_j(&image, &answer, work.data(), work.size(), &block, 1), 5);
  EXPECT_EQ(answer, kUndecided);
  answer = 0;
  // Too little memory gives 4, distinct from the 5 of a page that was read without a decision.
  EXPECT_EQ(tqd_decide_direction_j(&image, &answer, work.data(), 16, &block, 1), 4);
  EXPECT_EQ(answer, kUndecided);
}

struct BlockLoop : JapanesePathFixture {
  // The order of these members matters. japanese_page stores the text size through the pointers
  // while page is initialised, so w and h must be declared before it or their own initialisers
  // would reset them to 0. image describes page and therefore follows it.
  int w = 0, h = 0;
  TestPage page = japanese_page(&w, &h);
  OCR_ImageInfo image = page.image();
  OCR_AreaInfo storage{}, area{};
  void* block_area = nullptr;
  int A[4], B[4], C[4], D[4];
  void SetUp() override {
    // The call takes the addresses of both, so it gets copies and the fixture's own buffer stays
    // as it is.
    unsigned char* cursor = work.data();
    size_t size = work.size();
    ASSERT_EQ(tqd_oseg_init(&image, &cursor, &size, &storage, &area, &block_area), 0);
  }
  _text_rect text(uint32_t flags = 0) const {
    return {flags, 30, 30, static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, 0, 0};
  }
  // Scored pieces of the run.
  int run(const std::vector<_text_rect>& records, int max_blocks, int budget) {
    EXPECT_EQ(tqd_main_j(&image, block_area, &storage, records.data(),
                         static_cast<int>(records.size()), A, B, C, D, max_blocks, budget),
              0);
    // A scored piece adds one to B for every orientation, so a single entry is enough to count
    // them.
    return B[0];
  }
};

TEST_F(BlockLoop, budget_bounds_the_pieces_of_each_block) {
  // Each round of a block scores its budget of pieces; a join group's
  // evidence takes the pieces of its better alternative at once, so a round
  // can end past its budget: on this page by at most one piece (its groups
  // hold two pieces).
  struct Case {
    const char* what;
    std::vector<_text_rect> records;
    int scored;  // the budgets of all rounds
    int rounds;
  };
  // All runs use a budget of 3. A single record gets three rounds of 6, which makes 18. With three
  // records the first two get two rounds each and the last one round: 6 + 6 + 3. Where the budget
  // doubles, the doubling holds from that block on, so an unusable second block gives 6 + 12 + 6.
  const Case cases[] = {
      {"one record: twice the budget, refilled twice", {text()}, 18, 3},
      {"several: the budget, refilled once for the first two blocks only", {text(), text(), text()}, 6 + 6 + 3, 5},
      {"a frame block doubles it for the rest of the call", {text(0x200), text(), text()}, 12 + 12 + 6, 5},
      {"so does an unusable block", {text(), text(0x800), text()}, 6 + 12 + 6, 5},
      {"not with few components", {text(0x300), text(), text()}, 6 + 6 + 3, 5},
  };
  for (const Case& c : cases) {
    const int scored = run(c.records, 30, 3);
    // Each round may overrun by one piece, so a single record may score 18 to 21 pieces and three
    // plain records 15 to 20.
    EXPECT_GE(scored, c.scored) << c.what;
    EXPECT_LE(scored, c.scored + c.rounds) << c.what;
  }
}

TEST_F(BlockLoop, accepted_blocks_beyond_the_maximum_are_not_read) {
  const int two = run({text(), text()}, 30, 3);
  // With a maximum of two, a third usable block must leave the count unchanged.
  EXPECT_EQ(run({text(), text(), text()}, 2, 3), two);
}

TEST_F(BlockLoop, block_outside_the_page_or_no_record_adds_nothing) {
  _text_rect outside = text();
  // The block starts 10 columns before rim_w and keeps its full width, so it runs over the right
  // edge.
  outside.x = static_cast<uint16_t>(image.rim_w - 10);
  EXPECT_EQ(run({outside}, 30, 99), 0);
  // The bitwise OR is 0 only if all four values are, whereas in a sum opposite signs could cancel
  // out.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(A[k] | B[k] | C[k] | D[k], 0);
  EXPECT_EQ(tqd_main_j(&image, block_area, &storage, nullptr, 0, A, B, C, D, 30, 99), 0);
  EXPECT_EQ(B[0], 0);
}

TEST_F(BlockLoop, reading_ends_once_the_vote_decides_on_a_budget_of_pieces) {
  const std::vector<_text_rect> records = {text(), text(), text()};
  auto read = [&](bool stop, int budget) {
    PageTotals page{};
    // The flag is the only difference between the two kinds of reading, so whatever differs in the
    // totals comes from stopping early.
    page.stop_when_decided = stop;
    EXPECT_EQ(read_blocks(&image, block_area, &storage, records.data(), 3, 30, budget, page), 0);
    return page;
  };
  const PageTotals whole = read(false, kBudget);
  const PageTotals early = read(true, kBudget);
  // The two start with different values, so votes that both failed to write an answer could not
  // pass as equal.
  uint32_t whole_answer = 1, early_answer = 2;
  ASSERT_EQ(vote_j(whole.A, whole.B, whole.C, whole.D, &whole_answer), 0);
  ASSERT_EQ(vote_j(early.A, early.B, early.C, early.D, &early_answer), 0);
  EXPECT_EQ(early_answer, whole_answer);
  EXPECT_TRUE(early.decided);
  // The early reading must have scored at least one budget of pieces before it trusts the vote,
  // yet end before the last piece of the page.
  EXPECT_GE(early.B[0], kBudget);
  EXPECT_LT(early.B[0], whole.B[0]);
  // The whole reading is what tqd_main_j reports.
  run(records, 30, kBudget);
  EXPECT_EQ(B[0], whole.B[0]);
  EXPECT_EQ(A[0], whole.A[0]);

  // Fewer scored pieces than a budget's: read to the end as before.
  const PageTotals short_whole = read(false, 5);
  const PageTotals short_early = read(true, 5);
  // With a budget of 5 the page never collects kBudget scored pieces. The flag then has no effect,
  // and every total must equal that of the full reading.
  EXPECT_FALSE(short_early.decided);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(short_early.A[k], short_whole.A[k]);
    EXPECT_EQ(short_early.B[k], short_whole.B[k]);
    EXPECT_EQ(short_early.C[k], short_whole.C[k]);
    EXPECT_EQ(short_early.D[k], short_whole.D[k]);
  }
}

}  // namespace
