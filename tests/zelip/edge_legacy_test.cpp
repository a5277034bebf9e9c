// The oldest edge engine behind 12-byte records: first and last lines and
// pixels copied, the level kernels on a bright pixel, bands against the
// whole image (gray, line-order colour, gray stored as colour), in place.
#include <gtest/gtest.h>

#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/edge/edge_legacy.h"
#include "border/zelip/zelip_exports.h"

namespace {

// The last field is dwLinesDone. It starts at 0 because the engine keeps its progress through the
// image in the record itself, not in a handle.
tagEDGEINFO12 Record(uint32_t level) { return {ZELIP_EDGEINFO12_SIZE, level, 0}; }

// The band exports take the handle record's type; a 12-byte record is
// told apart by its size.
tagEDGEINFO* AsRecord(tagEDGEINFO12* info) { return reinterpret_cast<tagEDGEINFO*>(info); }

std::vector<uint8_t> Whole(const TestImage& src, uint32_t level) {
  TestImage dst(src.info.lWidth, src.info.lHeight, 8, src.info.lSpp, src.info.lSync, src.info.dwRGBOrder & 1);
  // The constructor gets just the line-order bit; the full order value goes into the descriptor
  // afterwards, so that the gray-stored-as-colour bit reaches the engine.
  dst.info.dwRGBOrder = src.info.dwRGBOrder;
  tagZELIMAGEINFO in = src.info;
  tagEDGEINFO12 info = Record(level);
  EXPECT_EQ(0, EdgeFuncEx(&dst.info, &in, AsRecord(&info)));
  return dst.pixels;
}

// Beside the pixel, -155 is divided by 16, 4 and 2 at levels 3, 4 and 5 with the fraction dropped:
// 100 - 9 = 91, 100 - 38 = 62, 100 - 77 = 23. Level 1 softens instead: 255 - 620 / 16 = 217 at the
// pixel and 100 + 9 = 109 on its diagonals.
TEST(LegacyEdge, the_levels_on_a_bright_pixel) {
  struct Row {
    uint32_t level;
    int centre, left, below, diagonal;
  };
  // Cross levels: L = 620 at the pixel, -155 beside it; level 1 weighs the
  // diagonal neighbours: -620 at the pixel, 155 on its diagonals.
  for (const Row& row : {Row{3, 255, 91, 91, 100}, Row{4, 255, 62, 62, 100}, Row{5, 255, 23, 23, 100},
                         Row{1, 217, 100, 100, 109}, Row{2, 255, 100, 100, 100}}) {
    TestImage src(5, 4, 8, 1, 0, 0, 100);
    src.row(1)[2] = 255;
    const std::vector<uint8_t> out = Whole(src, row.level);
    EXPECT_EQ(row.centre, out[5 + 2]) << row.level;
    EXPECT_EQ(row.left, out[5 + 1]) << row.level;
    EXPECT_EQ(row.below, out[10 + 2]) << row.level;
    EXPECT_EQ(row.diagonal, out[10 + 1]) << row.level;
    // This pixel lies directly above the bright one, so a cross level that filtered the first line
    // would darken it.
    EXPECT_EQ(100, out[2]) << "the first line is copied";
    EXPECT_EQ(100, out[5 + 0]) << "the first pixel is copied";
  }
}

TEST(LegacyEdge, a_two_line_image_is_copied_and_a_one_line_band_refused) {
  TestImage src(6, 2, 8, 1);
  FillPattern(src.pixels, 51);
  // Both lines are border lines here, the first and the last, so no line is left to filter.
  EXPECT_EQ(src.pixels, Whole(src, 3));
  TestImage one(6, 1, 8, 1), dst(6, 1, 8, 1);
  tagEDGEINFO12 info = Record(3);
  EXPECT_EQ(-1, EdgeFuncStartEx(&dst.info, &one.info, AsRecord(&info)));
  EXPECT_EQ(-1, EdgeFuncContEx(&dst.info, &one.info, AsRecord(&info))) << "no image in work";
}

TEST(LegacyEdge, level_2_copies_every_line) {
  TestImage src(7, 6, 8, 1);
  FillPattern(src.pixels, 52);
  EXPECT_EQ(src.pixels, Whole(src, 2));
}

// Level 4 and count 77 differ from the values expected afterwards, so the checks show that the
// call wrote both fields: level back to 1, count back to 0.
TEST(LegacyEdge, whole_image_call_without_images_resets_the_record) {
  tagEDGEINFO12 info{ZELIP_EDGEINFO12_SIZE, 4, 77};
  EXPECT_EQ(0, EdgeFuncEx(nullptr, nullptr, AsRecord(&info)));
  EXPECT_EQ(1u, info.dwLevel);
  EXPECT_EQ(0u, info.dwLinesDone);
}

// Unlike the handle classes, this engine's Finish takes a source band: the four bands of 3, 1, 2
// and 3 lines make up all 9 lines, and the last of them goes to Finish.
TEST(LegacyEdge, bands_give_the_whole_image_answer) {
  struct Row {
    int64_t spp;
    uint32_t order;
  };
  // The sync is wider than the line, so each line ends in 2 padding bytes; code that steps by
  // width instead of sync would drift and fail the comparison.
  const int64_t width = 8, height = 9, sync = 10;
  for (const Row& row : {Row{1, 0}, Row{3, 1}, Row{3, 3}}) {
    // Order 3: line order with the gray-stored-as-colour bit.
    TestImage src(width, height, 8, row.spp, sync, row.order & 1);
    src.info.dwRGBOrder = row.order;
    FillPattern(src.pixels, 53);
    const std::vector<uint8_t> whole = Whole(src, 3);
    TestImage banded(width, height, 8, row.spp, sync, row.order & 1);
    banded.info.dwRGBOrder = row.order;
    tagEDGEINFO12 info = Record(3);
    // One image line holds a sync-wide stretch per plane: 10 bytes for gray, 30 for line-order
    // colour.
    const int64_t step = sync * row.spp;
    int64_t taken = 0, written = 0;
    const int64_t bands[] = {3, 1, 2, 3};
    for (size_t b = 0; b < 4; ++b) {
      tagZELIMAGEINFO in = src.info, out = banded.info;
      in.lpImage = src.pixels.data() + taken * step;
      // The size shrinks with the advance of the pointer, so the descriptor doesn't claim bytes
      // beyond the end of the buffer.
      in.tImageSize = src.pixels.size() - taken * step;
      in.lHeight = bands[b];
      out.lpImage = banded.pixels.data() + written * step;
      out.tImageSize = banded.pixels.size() - written * step;
      long answer = 0;
      if (b == 0) {
        answer = EdgeFuncStartEx(&out, &in, AsRecord(&info));
      } else if (b == 3) {
        answer = EdgeFuncFinishEx(&out, &in, AsRecord(&info));
      } else {
        answer = EdgeFuncContEx(&out, &in, AsRecord(&info));
      }
      ASSERT_EQ(0, answer) << b;
      taken += bands[b];
      // The lines written may differ from the lines taken in one call, so the two positions
      // advance separately and meet at the height after Finish.
      written += out.lHeight;
    }
    EXPECT_EQ(height, written);
    EXPECT_EQ(static_cast<uint32_t>(height), info.dwLinesDone);
    EXPECT_EQ(whole, banded.pixels) << row.spp << " order " << row.order;
    if (row.order == 3) {
      for (int64_t y = 0; y < height; ++y) {
        for (int64_t p = 1; p < 3; ++p) {
          // The source planes are filled with a pattern, yet planes 1 and 2 of the result must
          // equal plane 0. Padding is left out of this comparison.
          EXPECT_TRUE(std::equal(whole.begin() + y * step, whole.begin() + y * step + width,
                                 whole.begin() + y * step + p * sync))
              << "gray stored as colour: plane " << p << " line " << y;
        }
      }
    }
  }
}

// In place, a finished line overwrites source samples that the next line still needs as its upper
// neighbours, so the engine has to work from the unfiltered values.
TEST(LegacyEdge, the_destination_may_be_the_source) {
  TestImage src(9, 7, 8, 1);
  FillPattern(src.pixels, 54);
  // The expected bytes must be computed first, since the next call overwrites src.
  const std::vector<uint8_t> expected = Whole(src, 4);
  tagEDGEINFO12 info = Record(4);
  ASSERT_EQ(0, EdgeFuncEx(&src.info, &src.info, AsRecord(&info)));
  EXPECT_EQ(expected, src.pixels);
}

}  // namespace
