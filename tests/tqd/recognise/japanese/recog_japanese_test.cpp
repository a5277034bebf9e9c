/*
 * Runs the Japanese recogniser on drawn pieces and checks the dictionary it answers from. The
 * recogniser tests take an image from a page, pass it with a box and a heap-allocated work table
 * to one call, and read back four results, one for each orientation. The dictionary tests go
 * through the accessors and the raw record, so an answer's code can be looked up in the same table
 * that the last test checks for order and make-up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "support/recog_test_page.h"
#include "tqd/recognise/japanese/japanese_recogniser.h"

namespace {

TEST(JapaneseRecogniser, answers_by_piece_size) {
  TestPage page(300, 300);
  page.fill(20, 20, 200, 10);
  page.fill(100, 20, 10, 200);
  OCR_ImageInfo image = page.image();
  auto tables = std::make_unique<tqd_orrec>();
  struct Case {
    // A side above 266 gives 40000 whatever the other side is, as 267x2 shows. Otherwise both
    // sides must be positive and at least one must exceed 4: 5x1 is accepted, while 4x4 and 0x20
    // give 40001.
    int16_t w, h;
    int32_t expected;
  } cases[] = {
      {266, 266, 0}, {267, 266, 40000}, {266, 267, 40000}, {267, 2, 40000},
      {4, 4, 40001}, {4, 20, 0},        {20, 4, 0},        {0, 20, 40001},
      {20, 0, 40001}, {-1, 30, 40001},  {5, 1, 0},
  };
  for (const Case& c : cases) {
    const ocr_segchar box{10, 10, c.w, c.h};
    TQD_RecogData results[4];
    EXPECT_EQ(tqd_one_recog(&image, &box, 0, 7, results, tables.get()), c.expected)
        << c.w << "x" << c.h;
  }
}

TEST(JapaneseRecogniser, results_are_well_formed_for_every_orientation) {
  TestPage page(64, 64);
  page.fill(8, 10, 48, 5);   // a character-like cross with a foot
  page.fill(30, 10, 5, 44);
  page.fill(12, 49, 40, 5);
  OCR_ImageInfo image = page.image();
  auto tables = std::make_unique<tqd_orrec>();
  const ocr_segchar box{8, 10, 48, 44};
  TQD_RecogData results[4];
  ASSERT_EQ(tqd_one_recog(&image, &box, 0, 7, results, tables.get()), 0);
  for (const TQD_RecogData& r : results) {
    EXPECT_GE(r.distance, 1);
    EXPECT_GE(r.diffsc, 0);
    EXPECT_LE(r.candnum, kJapaneseCategories);
    bool known = false;
    // Accessor indices start at 1. Starting this scan at 0 would let a result code of 0 pass as
    // known, because an index out of range also returns 0.
    for (uint32_t i = 1; i <= ocr_dic_num_all(); ++i) known |= ocr_dic_code_all(i) == r.jiscode;
    EXPECT_TRUE(known) << std::hex << r.jiscode;
  }
}

TEST(JapaneseDictionary, header_and_accessors) {
  const ocr_dicinfo* dic = ocr_get_dicinfo();
  ASSERT_NE(dic, nullptr);
  EXPECT_STREQ(dic->name, "NRVOCR BASE INTEL_DIC v3");
  // The name field must be zero from the terminator to its end, so stale bytes there fail the
  // test.
  for (size_t i = std::strlen(dic->name); i < sizeof dic->name; ++i) EXPECT_EQ(dic->name[i], 0);
  EXPECT_EQ(dic->version, 1u);
  EXPECT_EQ(ocr_dic_num_all(), 3970u);
  EXPECT_EQ(ocr_dic_num_base(), 3970u);
  EXPECT_EQ(ocr_dic_num_user(), 0u);
  struct Case {
    uint32_t (*accessor)(int32_t);
    int32_t index;
    uint32_t expected;
  } cases[] = {
      {ocr_dic_code_all, 0, 0},         {ocr_dic_code_all, 3971, 0},
      {ocr_dic_code_all, -1, 0},        {ocr_dic_code_all, 1, dic->codes[0]},
      {ocr_dic_code_all, 3970, dic->codes[3969]},
      {ocr_dic_code_base, 0, 0},        {ocr_dic_code_base, 3971, 0},
      {ocr_dic_code_base, 2, dic->codes[1]},
      {ocr_dic_code_user, 1, 0},        {ocr_dic_code_user, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.accessor(c.index), c.expected) << c.index;
}

TEST(JapaneseDictionary, holds_the_code_set_in_ascending_order) {
  const ocr_dicinfo& dic = *ocr_get_dicinfo();
  int symbols = 0, level1 = 0, level2 = 0;
  for (uint32_t i = 0; i < dic.all_num; ++i) {
    const uint16_t code = dic.codes[i];
    // Strictly rising order also rules out duplicate codes.
    if (i > 0) {
      EXPECT_LT(dic.codes[i - 1], code);
    }
    // A code is a row byte over a cell byte: 0x3021 is row 0x30, cell 0x21.
    const int row = code >> 8;
    const int cell = code & 0xFF;
    EXPECT_TRUE(cell >= 0x21 && cell <= 0x7E) << std::hex << code;
    if (row >= 0x21 && row <= 0x27) ++symbols;
    else if (row >= 0x30 && row <= 0x4F) ++level1;
    else if (row >= 0x50 && row <= 0x74) ++level2;
    else ADD_FAILURE() << std::hex << code;
  }
  // The three counts add up to the 3970 entries, and the offsets used below follow from them.
  EXPECT_EQ(symbols, 462);
  EXPECT_EQ(level1, 2965);
  EXPECT_EQ(level2, 543);
  EXPECT_EQ(dic.codes[462], 0x3021);  // the first level-1 kanji
  EXPECT_EQ(dic.codes[462 + 2965], 0x5021);  // level-2 kanji from the start of their rows
  // Only the first 24 centres, and the first 24 runs of 64 matrix values, may be non-zero.
  for (int j = 24; j < 32; ++j) EXPECT_EQ(dic.centres[j], 0);
  for (int j = 24 * 64; j < 64 * 64; ++j) ASSERT_EQ(dic.matrix[j], 0);
}

}  // namespace
