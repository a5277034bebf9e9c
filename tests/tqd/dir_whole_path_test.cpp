// The whole direction path on printed-looking pages: layout analysis, block
// selection, segmentation and recognition, through the exported entries.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/tqd/text_page_composer.h"
#include "tqd/direction/ocr_direction.h"

namespace {

using Entry = uint32_t (*)(OCR_ImageInfo*, uint32_t*);

// A5 at 300 dpi, sides rounded to 32 pixels so every turn keeps a stride
// that is a multiple of 4.
constexpr int kWidth = 1760, kHeight = 2464;

struct Outcome {
  uint32_t code;
  uint32_t answer;
};

Outcome recognise(Entry entry, const TestPage& page) {
  TestPage copy = page;
  OCR_ImageInfo image = copy.image();
  Outcome run{0, 12345};
  run.code = entry(&image, &run.answer);
  return run;
}

void expect_each_turn_found(text_page::Script script, Entry entry, const char* name) {
  const TestPage upright = text_page::compose(script, kWidth, kHeight);
  for (int turns = 0; turns < 4; ++turns) {
    const Outcome run = recognise(entry, upright.turned_clockwise(turns));
    std::fprintf(stderr, "%s, turned %d: code %u answer %u\n", name, turns * 90, run.code, run.answer);
    EXPECT_EQ(run.code, 0u) << name << " turned " << turns * 90;
    EXPECT_EQ(run.answer, static_cast<uint32_t>(turns * 90)) << name << " turned " << turns * 90;
  }
}

}  // namespace

TEST(DirWholePath, japanese_page_in_each_quarter_turn) {
  expect_each_turn_found(text_page::Script::japanese, OcrRecognizeDirection, "japanese page");
}

TEST(DirWholePath, english_page_in_each_quarter_turn_through_the_plain_entry) {
  expect_each_turn_found(text_page::Script::english, OcrRecognizeDirection, "english page, plain entry");
}

TEST(DirWholePath, english_page_in_each_quarter_turn_through_the_english_entry) {
  expect_each_turn_found(text_page::Script::english, OcrRecognizeDirection_E, "english page, english entry");
}

TEST(DirWholePath, blank_page_is_undecided) {
  const Outcome run = recognise(OcrRecognizeDirection, TestPage(kWidth, kHeight));
  EXPECT_EQ(run.code, 5u);
  EXPECT_EQ(run.answer, 999u);
}
