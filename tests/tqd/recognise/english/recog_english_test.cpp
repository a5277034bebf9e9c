/*
 * Checks the English recogniser from its tables up to the final vote. The dictionary hangs off the
 * context, and a one-category replacement makes the distances predictable. rdEM_recognition
 * measures the feature in obj upright and upside down, leaves distances, direction index and score
 * in obj, and calls the callback unless the winning code is one that is always dropped. Setup has
 * to run before a test replaces dictionary pointers, since it fills the whole record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "tqd/recognise/english/english_recogniser.h"

namespace {

TEST(EnglishRotationClasses, decide_which_matches_count) {
  // The code with the smaller distance wins. The result is 0 if that match counts, 1 if the
  // winner's code is always dropped and 2 if winner and loser are a half-turn pair. Only the
  // winner matters for 1: H at 100 against A at 300 gives 1, A at 100 against H at 300 gives 0.
  struct Case {
    uint16_t code0;
    uint32_t d0;
    uint16_t code1;
    uint32_t d1;
    int32_t expected;
  } cases[] = {
      {0x2336, 100, 0x2339, 200, 2},   // 6 over 9: a half-turn pair
      {0x2339, 100, 0x2336, 200, 2},   // 9 over 6
      {0x2336, 200, 0x2339, 200, 2},   // a tie goes to the second code
      {0x2362, 100, 0x2371, 300, 2},   // b / q
      {0x2364, 100, 0x2370, 300, 2},   // d / p
      {0x2356, 100, 0x262B, 300, 2},   // V / Lambda
      {0x2368, 100, 0x2739, 300, 2},   // h / Che
      {0x2739, 100, 0x2769, 300, 0},   // both members of one side of a pair
      {0x2348, 100, 0x2341, 300, 1},   // H wins: always dropped
      {0x2341, 300, 0x2349, 100, 1},   // I wins upside down
      {0x2341, 100, 0x2348, 300, 0},   // A wins: kept whatever the loser
      {0x2341, 100, 0x2336, 300, 0},
      {0x2336, 100, 0x2341, 300, 0},   // 6 against an unrelated loser
      {0x2336, 100, 0x2364, 300, 0},   // members of different pairs
      {0x3021, 100, 0x2339, 300, 0},   // codes outside the class table
      {0x2B78, 100, 0x2348, 300, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rdEM_chkcode(c.code0, c.d0, c.code1, c.d1), c.expected)
        << std::hex << c.code0 << " " << c.code1;
}

TEST(EnglishDictionary, setup_fills_the_record) {
  auto context = std::make_unique<alldata>();
  // With every byte preset to 0x5A, a field that setup leaves unwritten shows up as garbage
  // instead of passing as zero.
  std::memset(context.get(), 0x5A, sizeof(alldata));
  ASSERT_EQ(EM_dic_setup(context.get()), 1);
  EXPECT_EQ(EM_dic_read(), 1);
  const EM_DICREC& dic = *context->dic;
  // The record and its buffers lie inside the context itself, so a bytewise copy of a context
  // would still point into the original.
  EXPECT_EQ(context->dic, &context->dicrec);
  EXPECT_STREQ(dic.name, "EMLDIC.4");
  for (size_t i = std::strlen(dic.name); i < sizeof dic.name; ++i) EXPECT_EQ(dic.name[i], 0);
  EXPECT_EQ(dic.count, 295u);
  EXPECT_EQ(dic.candidates, context->candidates);
  EXPECT_EQ(dic.marks, context->marks);
  EXPECT_EQ(dic.candidate_count, 0u);
  for (int j = 24; j < 32; ++j) EXPECT_EQ(dic.centres[j], 0);
}

TEST(EnglishDictionary, holds_the_code_set_by_row) {
  auto context = std::make_unique<alldata>();
  EM_dic_setup(context.get());
  const EM_DICREC& dic = *context->dic;
  std::set<uint16_t> codes(dic.codes, dic.codes + dic.count);
  // Strictly ascending order also rules out duplicates, so the set below holds as many codes as
  // the dictionary.
  for (uint32_t i = 1; i < dic.count; ++i) EXPECT_LT(dic.codes[i - 1], dic.codes[i]);
  int by_row[0x2C] = {};
  for (uint16_t code : codes) {
    // A hard stop, because the high byte indexes by_row, which has entries only up to 0x2B.
    ASSERT_TRUE(code >= 0x2121 && code < 0x2C00) << std::hex << code;
    ++by_row[code >> 8];
  }
  // The high byte of a code is its row. The expected counts add up to the full dictionary: 40 + 13
  // + 62 + 45 + 62 + 73 = 295.
  EXPECT_EQ(by_row[0x21], 40);
  EXPECT_EQ(by_row[0x22], 13);
  EXPECT_EQ(by_row[0x23], 62);
  EXPECT_EQ(by_row[0x26], 45);
  EXPECT_EQ(by_row[0x27], 62);
  EXPECT_EQ(by_row[0x29] + by_row[0x2A] + by_row[0x2B], 73);
  // Every code with a rotation class of its own is a category.
  for (uint32_t code = 0x2100; code < 0x2B78; ++code)
    if (tqd::recog::rotation_class(code) != 0) {
      EXPECT_TRUE(codes.count(code)) << std::hex << code;
    }
  int dropped = 0;
  for (uint16_t code : codes) dropped += tqd::recog::rotation_class(code) == 255;
  EXPECT_EQ(dropped, 48);
}

// A one-category dictionary whose distances the test controls:
// v0 = f[0], v1 = weight * f[15], reference (r0, 0, ...).
struct TinyDictionary {
  uint32_t masks[1] = {0};
  int16_t centres[32] = {};
  int16_t matrix[64 * 64] = {};
  uint16_t codes[1];
  int16_t vectors[24] = {};

  TinyDictionary(uint16_t code, int16_t r0, int16_t weight) : codes{code} {
    // The matrix is fixed point with 4096 for 1.0 and has 64 entries per row, so index 64 + 15 is
    // row 1, column 15. The weight has to stay below 8, as 8 * 4096 = 32768 no longer fits an
    // int16_t.
    matrix[0] = 4096;
    matrix[64 + 15] = static_cast<int16_t>(4096 * weight);
    vectors[0] = r0;
  }
  // Setup comes first because it also provides the candidate and mark buffers, which are kept. The
  // other pointers then lead into this object, so it must outlive every use of the context.
  void install(alldata& context) {
    EM_dic_setup(&context);
    context.dic->count = 1;
    context.dic->masks = masks;
    context.dic->centres = centres;
    context.dic->matrix = matrix;
    context.dic->codes = codes;
    context.dic->vectors = vectors;
  }
};

// The callback is a plain function without captures, so it reports through a global that each test
// resets first. The -1 values show that no call has arrived.
struct Report {
  int calls = 0;
  int score = -1;
  int index = -1;
};
Report g_report;
void record(int score, int index, alldata*) {
  ++g_report.calls;
  g_report.score = score;
  g_report.index = index;
}

TEST(EnglishRecogniser, scores_the_better_of_upright_and_upside_down) {
  // A half turn keeps the plane and reverses its 16 cells, so f[0] and f[15] trade places. With r0
  // = 0 and weight 3, 3000 in f[0] is 3000 away upright and 3 * 3000 = 9000 away upside down:
  // (9000 - 3000) * 10000 / 12000 = 5000. In a vertical line a quarter turn comes first and brings
  // f[35] to f[0].
  struct Case {
    const char* what;
    uint16_t code;
    int16_t r0, weight;
    int feature_index;  // where the 3000 goes
    int vertical;
    int index;
    uint32_t score;
    bool reported;
  } cases[] = {
      {"upright 3000 against 9000", 0x2341, 0, 3, 0, 0, 0, 5000, true},
      {"vertical line, upright wins", 0x2341, 0, 3, 35, 1, 1, 5000, true},
      {"upside down wins", 0x2341, 0, 3, 15, 0, 2, 5000, true},
      {"perfect match counts as distance 1", 0x2341, 3000, 2, 0, 0, 0, 8999 * 10000 / 9001, true},
      {"always-dropped winner", 0x2348, 0, 3, 0, 0, 0, 5000, false},
  };
  for (const Case& c : cases) {
    auto context = std::make_unique<alldata>();
    TinyDictionary dic(c.code, c.r0, c.weight);
    dic.install(*context);
    _rdem_obj obj{};
    obj.vertical = c.vertical;
    obj.callback = record;
    obj.feat[c.feature_index] = 3000;
    g_report = {};
    EXPECT_EQ(rdEM_recognition(&obj, context.get()), 1) << c.what;
    EXPECT_EQ(obj.dir_index, c.index) << c.what;
    EXPECT_EQ(obj.score, c.score) << c.what;
    // A dropped winner still leaves its index and score in obj; only the callback is withheld.
    EXPECT_EQ(g_report.calls, c.reported ? 1 : 0) << c.what;
    if (c.reported) {
      EXPECT_EQ(g_report.index, c.index) << c.what;
    }
  }
}

TEST(EnglishRecogniser, perfect_upright_match_against_9000_votes_upright) {
  // d0 = 0 counts as 1 (not as an absent 10000, which would let the
  // upside-down 9000 win): (9000 - 1) * 10000 / 9001.
  auto context = std::make_unique<alldata>();
  TinyDictionary dic(0x2341, 3000, 2);
  dic.install(*context);
  _rdem_obj obj{};
  obj.callback = record;
  obj.feat[0] = 3000;
  g_report = {};
  rdEM_recognition(&obj, context.get());
  // The stored distance stays 0, and 1 takes its place only in the score and the vote. Upside
  // down, v0 = 0 is 3000 from the reference and v1 = 2 * 3000, together 9000.
  EXPECT_EQ(obj.dist[0], 0);
  EXPECT_EQ(obj.dist[1], 9000);
  EXPECT_EQ(obj.dir_index, 0);
  EXPECT_EQ(obj.score, 8999u * 10000 / 9001);
  EXPECT_EQ(g_report.calls, 1);
  EXPECT_EQ(g_report.index, 0);
}

TEST(EnglishRecogniser, no_candidate_reports_65535_and_category_0) {
  auto context = std::make_unique<alldata>();
  TinyDictionary dic(0x2341, 0, 3);
  // With all mask bits set, the only category never becomes a candidate.
  dic.masks[0] = 0xFFFFFFFF;
  dic.install(*context);
  int16_t feature[64] = {};
  feature[0] = 1234;
  uint16_t codes[2], distances[2];
  EM_dcalc(feature, codes, distances, context.get());
  EXPECT_EQ(distances[0], 65535);
  EXPECT_EQ(distances[1], 65535);
  EXPECT_EQ(codes[0], 0x2341);
  EXPECT_EQ(context->dic->candidate_count, 0u);

  _rdem_obj obj{};
  obj.callback = record;
  obj.feat[0] = 1234;
  g_report = {};
  rdEM_recognition(&obj, context.get());
  // Both directions are absent and therefore equal. The tie goes to upside down, index 2, with a
  // score of 0.
  EXPECT_EQ(obj.dir_index, 2);
  EXPECT_EQ(obj.score, 0u);
}

TEST(EnglishRecogniser, distances_beyond_16_bits_report_as_absent) {
  auto context = std::make_unique<alldata>();
  TinyDictionary dic(0x2341, -30000, 1);
  dic.install(*context);
  int16_t feature[64] = {};
  feature[0] = 30000;
  feature[15] = 30000;  // v1 = 30000 too: distance 60000 + 30000
  uint16_t codes[2], distances[2];
  EM_dcalc(feature, codes, distances, context.get());
  // The sum of 90000 exceeds 16 bits. Plain truncation would report 90000 - 65536 = 24464, a
  // plausible distance, so the result is 65535 although the category was examined and marked.
  EXPECT_EQ(distances[0], 65535);
  EXPECT_EQ(context->dic->candidate_count, 1u);
  EXPECT_EQ(context->marks[0], 1);
}

TEST(EnglishRecogniser, quarter_turn_in_place) {
  auto context = std::make_unique<alldata>();
  int16_t feature[64];
  for (int i = 0; i < 64; ++i) feature[i] = static_cast<int16_t>(i);
  rdEM_rot90_fvec(feature, context.get());
  // new[16p + 4r + c] = old[16((p + 2) % 4) + 4c + 3 - r]
  EXPECT_EQ(feature[0], 32 + 3);
  EXPECT_EQ(feature[16 + 4 * 1 + 2], 48 + 8 + 2);
  EXPECT_EQ(feature[48 + 15], 16 + 12);
  // Together with the turn above this makes four, which must restore every value. Two turns alone
  // give back the plane with its cells reversed.
  for (int t = 0; t < 3; ++t) rdEM_rot90_fvec(feature, context.get());
  for (int i = 0; i < 64; ++i) EXPECT_EQ(feature[i], i);
}

}  // namespace
