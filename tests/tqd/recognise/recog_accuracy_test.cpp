// Characters of the training fonts at a size the dictionaries were not
// trained on: recognised as themselves upright, and the orientation the
// recogniser ranks first is the one the character stands in.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "support/recog_test_page.h"
#include "tqd/recognise/english/english_recogniser.h"
#include "tqd/recognise/japanese/japanese_recogniser.h"

namespace {

#include "support/recog_glyph_samples.inc"

// Gives the index of the smallest distance. The comparison is strict, so a tie goes to the lower
// orientation: distances 90, 40, 40, 70 give 1.
int nearest_orientation(const TQD_RecogData results[4]) {
  int best = 0;
  for (int k = 1; k < 4; ++k)
    if (results[k].distance < results[best].distance) best = k;
  return best;
}

TEST(JapaneseRecognition, untrained_size_reads_upright_and_ranks_the_true_orientation_first) {
  auto tables = std::make_unique<tqd_orrec>();
  int samples = 0, read = 0, oriented = 0, turned_total = 0;
  for (const GlyphSample& glyph : kJapaneseGlyphs) {
    ++samples;
    for (int k = 0; k < 4; ++k) {
      // The character stands turned k quarter turns clockwise on the page.
      TestPage page = page_of(glyph).turned_clockwise(k);
      OCR_ImageInfo image = page.image();
      // The sides are read after the turn, since a quarter turn swaps the width and height of a
      // piece that is not square.
      const ocr_segchar box{0, 0, static_cast<int16_t>(page.width),
                            static_cast<int16_t>(page.height)};
      TQD_RecogData results[4];
      ASSERT_EQ(tqd_one_recog(&image, &box, 0, 7, results, tables.get()), 0);
      // Only the upright pass counts towards reading, so read is divided by the number of glyphs,
      // while oriented is divided by four tries for each glyph.
      if (k == 0 && results[0].jiscode == glyph.code) ++read;
      ++turned_total;
      if (nearest_orientation(results) == k) ++oriented;
    }
  }
  const double read_rate = 100.0 * read / samples;
  const double orientation_rate = 100.0 * oriented / turned_total;
  std::fprintf(stderr, "japanese: %d glyphs, read %.1f%%, orientation first %.1f%%\n", samples,
               read_rate, orientation_rate);
  EXPECT_GE(read_rate, 80.0);
  EXPECT_GE(orientation_rate, 85.0);
}

TEST(EnglishRecognition, untrained_size_reads_upright_and_tells_upright_from_upside_down) {
  auto context = std::make_unique<alldata>();
  // The dictionary is set up once, before the loop, because the distance calls below depend on
  // this context.
  EM_dic_setup(context.get());
  int samples = 0, read = 0, oriented = 0, telling = 0, telling_right = 0;
  for (const GlyphSample& glyph : kEnglishGlyphs) {
    ++samples;
    const bool reads_alike_turned = tqd::recog::rotation_class(glyph.code) == 255;
    // Each glyph is tried twice, so one that can be told apart adds two tries. Class 255 glyphs
    // add none here but still count in the overall rate.
    telling += reads_alike_turned ? 0 : 2;
    for (int turns : {0, 2}) {
      TestPage page = page_of(glyph).turned_clockwise(turns);
      OCR_ImageInfo image = page.image();
      int16_t feature[64];
      ASSERT_EQ(Mocr_get_feat_bw(&image, 0, 0, page.width, page.height, feature, context.get()), 0);
      uint16_t codes[2], distances[2];
      EM_dcalc(feature, codes, distances, context.get());
      if (turns == 0 && codes[0] == glyph.code) ++read;
      // Index 0 is the upright answer and index 1 the upside-down one. A tie counts as upside
      // down, so a glyph that ties both ways scores one of its two tries.
      const bool upright_first = distances[0] < distances[1];
      if (upright_first == (turns == 0)) {
        ++oriented;
        if (!reads_alike_turned) ++telling_right;
      }
    }
  }
  const double read_rate = 100.0 * read / samples;
  // There are two tries for each glyph, hence 50 and not 100: 80 glyphs with 120 right answers
  // give 75%.
  const double orientation_rate = 50.0 * oriented / samples;
  // The rate without class 255 glyphs is only printed; the limits below apply to the other two.
  std::fprintf(stderr,
               "english: %d glyphs, read %.1f%%, upright/upside down right %.1f%% "
               "(%.1f%% without the always-dropped codes)\n",
               samples, read_rate, orientation_rate, 100.0 * telling_right / telling);
  EXPECT_GE(read_rate, 60.0);
  EXPECT_GE(orientation_rate, 75.0);
}

}  // namespace
