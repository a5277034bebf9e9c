/*
 * Checks that IPCutOut copies a rectangle from one image into another and sets the remaining
 * destination pixels to a fill colour. Each expected pixel is recomputed from the source, the
 * offsets and the fill, for binary, gray, interleaved and planar images. The bit-level copy is
 * compared on its own with a bit-by-bit routine. Further checks pin that line padding survives and
 * that a rectangle outside either image is refused before anything is written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "border/bit_copy.h"
#include "border/zelip/zelip_exports.h"
#include "support/image_fixture.h"

TEST(CutOut, bit_copy_matches_the_bit_by_bit_copy_at_every_offset) {
  std::vector<uint8_t> src(12);
  FillPattern(src, 3);
  for (uint64_t a = 0; a < 16; ++a) {
    for (uint64_t b = 0; b < 16; ++b) {
      for (uint64_t n : {0, 1, 7, 8, 9, 20, 64}) {
        // Both buffers start with the same pattern and are compared whole, so a bit written
        // outside the range shows up too. The longest run ends at bit 15 + 64 = 79 of 96.
        std::vector<uint8_t> fast(12, 0x5A), slow(12, 0x5A);
        CopyBits(fast.data(), a, src.data(), b, n);
        membitscopy0(slow.data(), a, src.data(), b, n);
        ASSERT_EQ(slow, fast) << a << " " << b << " " << n;
      }
    }
  }
}

TEST(CutOut, binary_rectangle_at_unaligned_offsets_lands_among_the_fill) {
  TestImage src(40, 3, 1, 1);
  FillPattern(src.pixels, 9);
  TestImage dst(30, 4, 1, 1, 0, 0, 0x00);
  // 30 pixels take three full bytes and six bits of the fourth, which leaves two bits that the
  // fill must not touch.
  dst.row(0)[3] = 0x3F;  // padding after 30 pixels
  // After the leading 32 come source x and y, destination x and y, width, height and fill. Source
  // pixel (13, 1) lands at (5, 2).
  tagIPCUTOUTINFO cut{32, 13, 1, 5, 2, 20, 2, 0xFFFFFF};
  ASSERT_EQ(0, IPCutOut(&dst.info, &src.info, &cut));
  for (int64_t y = 0; y < 4; ++y) {
    for (int64_t x = 0; x < 30; ++x) {
      const bool inside = y >= 2 && x >= 5 && x < 25;
      // The white fill sets the bit of every pixel outside the rectangle.
      const bool expect = inside ? src.bit(x - 5 + 13, y - 2 + 1) : true;
      ASSERT_EQ(expect, dst.bit(x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(0x3F, dst.row(0)[3] & 0x3F) << "padding bits keep their value";
}

TEST(CutOut, gray_and_colour_fill_then_copy) {
  for (uint32_t order : {0u, 1u}) {
    for (int64_t spp : {1, 3}) {
      // Planar order needs three samples per pixel, so there is no gray variant of it.
      if (spp == 1 && order == 1) continue;
      TestImage src(6, 5, 8, spp, 0, order);
      FillPattern(src.pixels, 4);
      TestImage dst(7, 4, 8, spp, 0, order);
      tagIPCUTOUTINFO cut{32, 1, 2, 3, 1, 4, 3, 0x332211};
      ASSERT_EQ(0, IPCutOut(&dst.info, &src.info, &cut));
      const int64_t planes = order == 1 ? 3 : 1;
      const int64_t px = order == 1 ? 1 : spp;
      for (int64_t y = 0; y < 4; ++y) {
        for (int64_t p = 0; p < planes; ++p) {
          for (int64_t x = 0; x < 7; ++x) {
            for (int64_t s = 0; s < px; ++s) {
              // In planar order the three planes of a line follow one another, each lSync bytes
              // long. In the other layouts p stays 0.
              const uint8_t got = dst.row(y)[p * dst.info.lSync + x * px + s];
              // The rectangle reaches the right and bottom edges, 3 + 4 = 7 and 1 + 3 = 4, so the
              // lower bounds are enough.
              const bool inside = y >= 1 && x >= 3;
              const int sample = order == 1 ? static_cast<int>(p) : static_cast<int>(s);
              const uint8_t want =
                  inside ? src.row(y - 1 + 2)[p * src.info.lSync + (x - 3 + 1) * px + s]
                         : static_cast<uint8_t>(0x332211 >> (8 * sample));
              ASSERT_EQ(want, got) << spp << " order " << order << " at " << x << "," << y;
            }
          }
        }
      }
    }
  }
}

// Random rectangles (at the edges, whole lines, single pixels) into padded
// pages whose bytes start stale: every pixel is the source's inside and the
// fill outside, and the line padding keeps its bytes.
TEST(CutOut, random_rectangles_write_each_pixel_and_leave_the_padding) {
  // A fixed seed makes each run repeat the same rectangles, so a failing round number can be
  // reproduced.
  std::mt19937 random(21);
  // Gives 0 to n - 1; n must be at least 1, or the remainder divides by zero.
  auto below = [&random](int64_t n) { return static_cast<int64_t>(random() % static_cast<uint32_t>(n)); };
  for (int round = 0; round < 300; ++round) {
    // Rounds cycle through gray, interleaved colour and planar colour.
    const uint32_t order = round % 3 == 2 ? 1u : 0u;
    const int64_t spp = order == 1 || round % 3 == 1 ? 3 : 1;
    const int64_t px = order == 1 ? 1 : spp, planes = order == 1 ? 3 : 1;
    const int64_t sw = 1 + below(40), sh = 1 + below(12), dw = 1 + below(40), dh = 1 + below(12);
    const int64_t w = 1 + below(std::min(sw, dw)), h = 1 + below(std::min(sh, dh));
    // The + 1 allows the last offset that still fits, so rectangles can touch the far edge. It
    // also keeps the argument at 1 when w equals sw.
    const uint32_t sx = static_cast<uint32_t>(below(sw - w + 1)), sy = static_cast<uint32_t>(below(sh - h + 1));
    const uint32_t dx = static_cast<uint32_t>(below(dw - w + 1)), dy = static_cast<uint32_t>(below(dh - h + 1));
    const int64_t pad = below(5);
    TestImage src(sw, sh, 8, spp, sw * px + below(5), order);
    for (uint8_t& b : src.pixels) b = static_cast<uint8_t>(random());
    TestImage dst(dw, dh, 8, spp, dw * px + pad, order);
    for (uint8_t& b : dst.pixels) b = static_cast<uint8_t>(random());
    const std::vector<uint8_t> before = dst.pixels;
    const uint32_t fill = static_cast<uint32_t>(random()) & 0xFFFFFF;
    tagIPCUTOUTINFO cut{32, sx, sy, dx, dy, static_cast<uint32_t>(w), static_cast<uint32_t>(h), fill};
    ASSERT_EQ(0, IPCutOut(&dst.info, &src.info, &cut));
    for (int64_t y = 0; y < dh; ++y) {
      for (int64_t p = 0; p < planes; ++p) {
        const uint8_t* line = dst.row(y) + p * dst.info.lSync;
        for (int64_t x = 0; x < dw; ++x) {
          for (int64_t k = 0; k < px; ++k) {
            const bool inside = y >= dy && y < dy + h && x >= dx && x < dx + w;
            const int sample = order == 1 ? static_cast<int>(p) : static_cast<int>(k);
            const uint8_t want = inside ? src.row(y - dy + sy)[p * src.info.lSync + (x - dx + sx) * px + k]
                                        : static_cast<uint8_t>(fill >> (8 * sample));
            ASSERT_EQ(want, line[x * px + k]) << "round " << round << " at " << x << "," << y;
          }
        }
        // The position of this plane's line in the whole buffer, needed to find the same bytes in
        // the saved copy.
        const size_t at = static_cast<size_t>(line - dst.pixels.data());
        for (int64_t b = dw * px; b < dst.info.lSync; ++b)
          ASSERT_EQ(before[at + b], line[b]) << "padding, round " << round;
      }
    }
  }
}

TEST(CutOut, rectangle_must_fit_both_images_without_wrapping) {
  TestImage src(20, 10, 8, 1), dst(20, 10, 8, 1, 0, 0, 0x44);
  struct Case {
    tagIPCUTOUTINFO cut;
    long code;
  } cases[] = {
      {{32, 0, 0, 0, 0, 20, 10, 0}, 0},
      {{32, 0, 0, 1, 0, 20, 10, 0}, 0x800C000A},
      {{32, 0, 0, 0, 1, 20, 10, 0}, 0x800C000A},
      {{32, 1, 0, 0, 0, 20, 10, 0}, 0x800C000A},
      {{32, 0xFFFFFFF0u, 0, 0, 0, 0x20, 1, 0}, 0x800C000A},  // wraps in 32 bits
      {{32, 0, 0, 0xFFFFFFFFu, 0, 2, 1, 0}, 0x800C000A},
  };
  for (const Case& c : cases) {
    // The accepted case overwrites the destination, so the pattern is restored before each call.
    std::fill(dst.pixels.begin(), dst.pixels.end(), 0x44);
    tagIPCUTOUTINFO cut = c.cut;
    EXPECT_EQ(c.code, IPCutOut(&dst.info, &src.info, &cut)) << cut.dwSrcX << " " << cut.dwDstX;
    if (c.code != 0) {
      EXPECT_EQ(std::vector<uint8_t>(200, 0x44), dst.pixels);
    }
  }
  TestImage binary(20, 10, 1, 1);
  // A single pixel fits both images, which leaves the difference in depth as the reason for the
  // refusal.
  tagIPCUTOUTINFO cut{32, 0, 0, 0, 0, 1, 1, 0};
  EXPECT_EQ(0x800C000A, IPCutOut(&binary.info, &src.info, &cut)) << "different depths";
  EXPECT_EQ(0x800C000A, IPCutOut(&dst.info, &src.info, nullptr));
}
