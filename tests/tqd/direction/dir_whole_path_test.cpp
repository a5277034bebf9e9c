// The whole direction path on printed-looking pages: layout analysis, block
// selection, segmentation and recognition, through the exported entries.
#include <gtest/gtest.h>

#include "support/text_page_composer.h"
#include "tqd/direction/ocr_direction.h"

namespace {

using Entry = uint32_t (*)(OCR_ImageInfo*, uint32_t*);

// Pages at 300 dpi, sides rounded to 32 pixels so every turn keeps a
// stride that is a multiple of 4.
constexpr int kA5Width = 1760, kA5Height = 2464;
constexpr int kA4Width = 2496, kA4Height = 3520;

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

struct PageCase {
  const char* what;
  text_page::Script script;
  int width, height, lines;
  Entry entry;
};

}  // namespace

// The plain entry is the one the driver core binds (its configured name is
// not exported, so it falls back to the plain one); the English entry reads
// English pages.
TEST(DirWholePath, text_page_in_each_quarter_turn_gives_its_angle) {
  const PageCase cases[] = {
      {"japanese A5, plain entry", text_page::Script::japanese, kA5Width, kA5Height, 12, OcrRecognizeDirection},
      {"japanese A5 of four lines, plain entry", text_page::Script::japanese, kA5Width, kA5Height, 4,
       OcrRecognizeDirection},
      {"japanese A4 full page, plain entry", text_page::Script::japanese, kA4Width, kA4Height, 40,
       OcrRecognizeDirection},
      {"english A5, plain entry", text_page::Script::english, kA5Width, kA5Height, 12, OcrRecognizeDirection},
      {"english A5, english entry", text_page::Script::english, kA5Width, kA5Height, 12, OcrRecognizeDirection_E},
      {"english A5 landscape, english entry", text_page::Script::english, kA5Height, kA5Width, 12,
       OcrRecognizeDirection_E},
  };
  for (const PageCase& c : cases) {
    const TestPage upright = text_page::compose(c.script, c.width, c.height, c.lines);
    for (int turns = 0; turns < 4; ++turns) {
      const Outcome run = recognise(c.entry, upright.turned_clockwise(turns));
      EXPECT_EQ(run.code, 0u) << c.what << ", turned " << turns * 90;
      EXPECT_EQ(run.answer, static_cast<uint32_t>(turns * 90)) << c.what << ", turned " << turns * 90;
    }
  }
}

TEST(DirWholePath, blank_page_is_undecided) {
  const Outcome run = recognise(OcrRecognizeDirection, TestPage(kA5Width, kA5Height));
  EXPECT_EQ(run.code, 5u);
  EXPECT_EQ(run.answer, 999u);
}
