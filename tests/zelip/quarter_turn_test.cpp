/*
 * Checks clockwise page rotation by one, two and three quarter turns on 1-bit, 8-bit and 24-bit
 * images. Turn wraps the rotation call with a correctly sized record, and the tests compare source
 * and destination by pixel formula, by whole buffers or by hand-worked bytes. The destination must
 * already have the rotated dimensions, since the call does not allocate it. The last test covers
 * the arguments that are refused and which refusal takes precedence.
 */
#include <gtest/gtest.h>

#include "support/image_fixture.h"
#include "zelip/src/geometry/quarter_turn.h"
#include "border/zelip/zelip_exports.h"

namespace {

// Reads pixel (x, y) as an integer of its bytes (or its bit).
uint32_t Pixel(const TestImage& img, int64_t x, int64_t y) {
  const int64_t bits = img.info.lBps * img.info.lSpp;
  if (bits == 1) return img.bit(x, y);
  const int64_t bytes = bits / 8;
  uint32_t v = 0;
  // Puts the first byte highest, so a 24-bit pixel whose samples were reordered by the turn
  // compares as different.
  for (int64_t k = 0; k < bytes; ++k) v = v << 8 | img.row(y)[x * bytes + k];
  return v;
}

long Turn(TestImage& dst, TestImage& src, uint32_t turns) {
  tagROTATECLOCKWISE90INFO info{8, turns};
  return RotateClockwise90(&dst.info, &src.info, &info);
}

}  // namespace

TEST(QuarterTurn, every_turn_moves_each_pixel_where_it_belongs) {
  for (int64_t bits : {1, 8, 24}) {
    for (uint32_t turns : {1u, 2u, 3u}) {
      // The sides differ and neither is a multiple of 8, so 1-bit rows end in a partial byte both
      // before and after the turn.
      const int64_t w = 13, h = 21;
      TestImage src(w, h, bits == 24 ? 8 : bits, bits == 24 ? 3 : 1);
      FillPattern(src.pixels, static_cast<uint32_t>(bits * 10 + turns));
      const std::vector<uint8_t> before = src.pixels;
      const bool quarter = turns != 2;
      TestImage dst(quarter ? h : w, quarter ? w : h, bits == 24 ? 8 : bits, bits == 24 ? 3 : 1);
      ASSERT_EQ(0, Turn(dst, src, turns));
      EXPECT_EQ(before, src.pixels) << "source left untouched";
      for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
          int64_t dx = 0, dy = 0;
          // For one turn the top-left pixel (0, 0) lands at (20, 0), the top-right corner of the
          // 21-pixel-wide result, and (12, 20) lands at (0, 12).
          if (turns == 1) dx = h - 1 - y, dy = x;
          if (turns == 2) dx = w - 1 - x, dy = h - 1 - y;
          if (turns == 3) dx = y, dy = w - 1 - x;
          ASSERT_EQ(Pixel(src, x, y), Pixel(dst, dx, dy))
              << bits << " bits, " << turns << " turns at " << x << "," << y;
        }
      }
    }
  }
}

TEST(QuarterTurn, four_turns_give_back_the_page) {
  for (int64_t bits : {1, 8, 24}) {
    const int64_t w = 29, h = 11;
    const int64_t bps = bits == 24 ? 8 : bits, spp = bits == 24 ? 3 : 1;
    TestImage a(w, h, bps, spp), b(h, w, bps, spp), c(w, h, bps, spp), d(h, w, bps, spp),
        e(w, h, bps, spp);
    FillPattern(a.pixels, 5);
    // The turns write padding bits as 0, so the random padding in the source must be cleared for
    // the whole buffers to match. Of 29 pixels, five fall in the fourth byte, and 0xF8 keeps just
    // those.
    if (bits == 1) {
      for (int64_t y = 0; y < h; ++y) a.row(y)[3] &= 0xF8;  // padding after 29 pixels
    }
    ASSERT_EQ(0, Turn(b, a, 1));
    ASSERT_EQ(0, Turn(c, b, 1));
    ASSERT_EQ(0, Turn(d, c, 1));
    ASSERT_EQ(0, Turn(e, d, 1));
    EXPECT_EQ(a.pixels, e.pixels) << bits;
  }
}

TEST(QuarterTurn, half_turn_of_thirteen_pixels_starts_at_the_first_bit) {
  TestImage src(13, 1, 1, 1);
  src.set_row(0, {0xC0, 0x08 | 0x07});  // pixels 0, 1 and 12; padding bits set
  // The destination starts as all ones, so white pixels and padding have to be written, not merely
  // skipped. Pixel x moves to 12 - x: 12 goes to 0, 1 to 11 and 0 to 12, giving 0x80 and 0x18.
  TestImage dst(13, 1, 1, 1, 0, 0, 0xFF);
  ASSERT_EQ(0, Turn(dst, src, 2));
  EXPECT_EQ(0x80, dst.row(0)[0]);  // pixel 12 first
  EXPECT_EQ(0x18, dst.row(0)[1]);  // pixels 11 and 12 of the turn, padding 0
}

// The full result is 4 1, 5 2, 6 3 from top to bottom.
TEST(QuarterTurn, small_gray_page_turned_once) {
  TestImage src(3, 2, 8, 1);
  src.set_row(0, {1, 2, 3});
  src.set_row(1, {4, 5, 6});
  TestImage dst(2, 3, 8, 1);
  ASSERT_EQ(0, Turn(dst, src, 1));
  EXPECT_EQ(1, dst.row(0)[1]);  // top-right is the source's top-left
  EXPECT_EQ(4, dst.row(0)[0]);
  EXPECT_EQ(6, dst.row(2)[0]);
}

TEST(QuarterTurn, refusals) {
  TestImage src(4, 6, 8, 1), gray_dst(6, 4, 8, 1), same(4, 6, 8, 1), colour(6, 4, 8, 3);
  // Code 0x800C000F marks shared pixel memory, 0x800C000A the other bad arguments. The last case
  // breaks the size and turn rules as well, and its code shows that the overlap is reported first.
  struct Case {
    const char* what;
    tagZELIMAGEINFO* dst;
    uint32_t size, turns;
    long code;
  } cases[] = {
      {"wrong record size", &gray_dst.info, 12, 1, 0x800C000A},
      {"no turn", &gray_dst.info, 8, 0, 0x800C000A},
      {"four turns", &gray_dst.info, 8, 4, 0x800C000A},
      {"one turn into an unturned size", &same.info, 8, 1, 0x800C000A},
      {"two turns into a turned size", &gray_dst.info, 8, 2, 0x800C000A},
      {"different depths", &colour.info, 8, 1, 0x800C000A},
      {"in place", &src.info, 8, 1, 0x800C000F},
      {"in place with a wrong size", &src.info, 12, 9, 0x800C000F},
  };
  for (const Case& c : cases) {
    tagROTATECLOCKWISE90INFO info{c.size, c.turns};
    EXPECT_EQ(c.code, RotateClockwise90(c.dst, &src.info, &info)) << c.what;
  }
  tagROTATECLOCKWISE90INFO info{8, 1};
  EXPECT_EQ(0x800C000A, RotateClockwise90(&gray_dst.info, &src.info, nullptr));
  EXPECT_EQ(0x800C000A, RotateClockwise90(nullptr, &src.info, &info));
  // Only the copied descriptor claims one byte less; the buffer is unchanged, so the refusal must
  // come from tImageSize.
  tagZELIMAGEINFO short_dst = gray_dst.info;
  short_dst.tImageSize -= 1;
  EXPECT_EQ(0x800C000A, RotateClockwise90(&short_dst, &src.info, &info));
  tagZELIMAGEINFO overlapping = gray_dst.info;
  overlapping.lpImage = src.pixels.data() + 1;  // refused before any access
  EXPECT_EQ(0x800C000F, RotateClockwise90(&overlapping, &src.info, &info));
}
