/*
 * Exercises the adaptive binarisation from its entry point down to its single steps. Page tests
 * draw text with a known ink mask on unevenly lit paper, run the whole method and count the pixels
 * that disagree with the mask. The remaining tests follow the stages: copying the caller's record,
 * moving and trimming the region corners, choosing the working scale, building the histogram of
 * levels and edge strengths, picking a level from it, and combining and applying the threshold
 * image. Corners are held in the order top left, top right, bottom left, bottom right. Set bits in
 * a result mean black.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/ithreshold/ithreshold.h"
#include "zelip/src/ithreshold/ithreshold_filters.h"
#include "zelip/src/ithreshold/threshold_image.h"
#include "border/zelip/zelip_exports.h"

using namespace ithreshold;

namespace {

// The record the driver core fills for a whole page with its defaults.
tagBINFUNC_ITHRESHOLD_INFO CoreRecord(int64_t width, int64_t height, int level = 128) {
  // Fields not set here stay zero, among them the contrast rate, threshold factor and blur level,
  // for which the record copy fills in its defaults. The lower and right corners lie at the page
  // size itself, one past the last pixel.
  tagBINFUNC_ITHRESHOLD_INFO info{};
  info.dwSize = 120;
  info.lSliceLevel = level;
  info.lContrastLevel = level;
  info.lUpperLimit = 255;
  info.ptCorners[0] = {0, 0};
  info.ptCorners[1] = {width, 0};
  info.ptCorners[2] = {0, height};
  info.ptCorners[3] = {width, height};
  return info;
}

// Dark gray text (strokes 3 pixels wide) on a background that drifts from
// about 100 to 240 across the page, softened as by the optics, with noise;
// `ink` marks the text.
struct UnevenTextPage {
  // The mask records the ink before softening and noise, so it is the exact answer that a result
  // is compared with.
  UnevenTextPage(int64_t w, int64_t h) : gray(w, h, 8, 1), ink(static_cast<size_t>(w * h), 0) {
    uint32_t state = 17;
    auto next = [&state] {
      // A xorshift generator; it never reaches zero from a nonzero seed.
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      return state;
    };
    for (int64_t top = 30; top + 24 < h; top += 44) {
      for (int64_t left = 30; left + 16 < w - 30; left += 22) {
        // The result is 1 to 63, so at least one of the six stroke bits is set and no cell stays
        // empty.
        const uint32_t strokes = next() % 63 + 1;
        for (int k = 0; k < 6; ++k) {
          if (!(strokes & (1u << k))) continue;
          // Bits 0 to 2 are upright bars at offsets 0, 6 and 12; bits 3 to 5 are level bars at 0,
          // 10 and 20. Together they span 15 x 23 pixels, inside the 22 x 44 spacing of the cells.
          const int64_t x0 = k < 3 ? left + k * 6 : left, x1 = k < 3 ? x0 + 3 : left + 15;
          const int64_t y0 = k < 3 ? top : top + (k - 3) * 10, y1 = k < 3 ? top + 23 : y0 + 3;
          for (int64_t y = y0; y < y1; ++y) {
            for (int64_t x = x0; x < x1; ++x) ink[static_cast<size_t>(y * w + x)] = 1;
          }
        }
      }
    }
    std::vector<int> sharp(static_cast<size_t>(w * h));
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        // One sine period runs across the width, so the paper ranges from 172 - 60 - 10 = 102 to
        // 242. At its darkest it lies below the slice level 128, yet still well above the ink at
        // 45.
        const double paper = 172 + 60 * std::sin(x * 6.2832 / w) + 10 * std::cos(y * 0.013);
        sharp[static_cast<size_t>(y * w + x)] = ink[static_cast<size_t>(y * w + x)] ? 45 : static_cast<int>(paper);
      }
    }
    // The optics soften every edge over about a pixel.
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        int sum = 0;
        for (int64_t dy = -1; dy <= 1; ++dy) {
          for (int64_t dx = -1; dx <= 1; ++dx) {
            const int64_t yy = std::min(std::max<int64_t>(y + dy, 0), h - 1), xx = std::min(std::max<int64_t>(x + dx, 0), w - 1);
            // The centre weighs 8 and its eight neighbours 1 each, 16 in all. Along a straight
            // edge with paper at 172, the ink pixel becomes (13 x 45 + 3 x 172) / 16 = 68 and the
            // paper pixel next to it 148.
            sum += sharp[static_cast<size_t>(yy * w + xx)] * (dx == 0 && dy == 0 ? 8 : 1);
          }
        }
        // The noise adds -4 to 4.
        const int v = sum / 16 + static_cast<int>(next() % 9) - 4;
        gray.row(y)[x] = static_cast<uint8_t>(std::min(255, std::max(0, v)));
      }
    }
  }
  TestImage gray;
  std::vector<uint8_t> ink;
};

}  // namespace

// Each case starts from a valid call and spoils one condition. The destination is filled with
// 0x5A, so a write before the refusal would show.
TEST(ActiveThreshold, arguments_are_checked_before_any_work_and_nothing_is_written) {
  struct Case {
    const char* what;
    // Lambdas without captures convert to this plain function pointer, so a case can change just
    // the argument it is about.
    void (*spoil)(TestImage& dst, TestImage& src, tagBINFUNC_ITHRESHOLD_INFO& info);
    int expected;
  } cases[] = {
      {"destination pixels missing", [](TestImage& d, TestImage&, tagBINFUNC_ITHRESHOLD_INFO&) { d.info.lpImage = nullptr; },
       int(ZELIP_E_INVALID_ARG)},
      {"source pixels missing", [](TestImage&, TestImage& s, tagBINFUNC_ITHRESHOLD_INFO&) { s.info.lpImage = nullptr; },
       int(ZELIP_E_INVALID_ARG)},
      {"widths differ", [](TestImage& d, TestImage&, tagBINFUNC_ITHRESHOLD_INFO&) { d.info.lWidth = 100; }, int(ZELIP_E_INVALID_ARG)},
      {"heights differ", [](TestImage&, TestImage& s, tagBINFUNC_ITHRESHOLD_INFO&) { s.info.lHeight = 150; }, int(ZELIP_E_INVALID_ARG)},
      {"destination 8-bit", [](TestImage& d, TestImage&, tagBINFUNC_ITHRESHOLD_INFO&) { d.info.lBps = 8; }, int(ZELIP_E_INVALID_ARG)},
      {"source colour", [](TestImage&, TestImage& s, tagBINFUNC_ITHRESHOLD_INFO&) { s.info.lSpp = 3; }, int(ZELIP_E_UNSUPPORTED)},
      {"source 1-bit", [](TestImage&, TestImage& s, tagBINFUNC_ITHRESHOLD_INFO&) { s.info.lBps = 1; }, int(ZELIP_E_UNSUPPORTED)},
      {"record of 111 bytes", [](TestImage&, TestImage&, tagBINFUNC_ITHRESHOLD_INFO& i) { i.dwSize = 111; }, int(ZELIP_E_INVALID_ARG)},
      {"small page, record of 111 bytes",
       [](TestImage& d, TestImage& s, tagBINFUNC_ITHRESHOLD_INFO& i) {
         // A page 20 pixels wide could be small enough for the fixed slice, so this shows that the
         // record size is checked on that path too.
         d.info.lWidth = s.info.lWidth = 20;
         i.dwSize = 111;
       },
       int(ZELIP_E_INVALID_ARG)},
      {"source buffer too short", [](TestImage&, TestImage& s, tagBINFUNC_ITHRESHOLD_INFO&) { s.info.tImageSize -= 1; },
       int(ZELIP_E_INVALID_ARG)},
      {"destination rows too short", [](TestImage& d, TestImage&, tagBINFUNC_ITHRESHOLD_INFO&) { d.info.lSync = 10; },
       int(ZELIP_E_INVALID_ARG)},
  };
  for (const Case& c : cases) {
    // Rows of 200 one-bit pixels take 25 bytes, which is why the case with a stride of 10 must be
    // refused.
    TestImage src(200, 160, 8, 1, 0, 0, 90), dst(200, 160, 1, 1, 0, 0, 0x5A);
    tagBINFUNC_ITHRESHOLD_INFO info = CoreRecord(200, 160);
    c.spoil(dst, src, info);
    EXPECT_EQ(c.expected, Binalize_iThreshold(&dst.info, &src.info, &info)) << c.what;
    for (uint8_t b : dst.pixels) ASSERT_EQ(0x5A, b) << c.what;
  }
  TestImage src(200, 160, 8, 1), dst(200, 160, 1, 1);
  tagBINFUNC_ITHRESHOLD_INFO info = CoreRecord(200, 160);
  EXPECT_EQ(int(ZELIP_E_INVALID_ARG), Binalize_iThreshold(nullptr, &src.info, &info));
  EXPECT_EQ(int(ZELIP_E_INVALID_ARG), Binalize_iThreshold(&dst.info, nullptr, &info));
  EXPECT_EQ(int(ZELIP_E_INVALID_ARG), Binalize_iThreshold(&dst.info, &src.info, nullptr));
}

// Compares the adaptive result with the mask, then shows that a fixed slice fails on the same
// page. Without that second half, the page might simply be too easy.
TEST(ActiveThreshold, uneven_background_text_page_comes_out_with_under_one_percent_error) {
  UnevenTextPage page(640, 420);
  // Starting from all black makes rows that are never written count as errors.
  TestImage dst(640, 420, 1, 1, 0, 0, 0xFF);
  tagBINFUNC_ITHRESHOLD_INFO info = CoreRecord(640, 420);
  const tagBINFUNC_ITHRESHOLD_INFO before = info;
  ASSERT_EQ(0, Binalize_iThreshold(&dst.info, &page.gray.info, &info));
  EXPECT_EQ(0, std::memcmp(&before, &info, sizeof info)) << "the caller's record is never written";
  int64_t wrong = 0, ink = 0;
  for (int64_t y = 0; y < 420; ++y) {
    for (int64_t x = 0; x < 640; ++x) {
      const bool text = page.ink[static_cast<size_t>(y * 640 + x)] != 0;
      ink += text;
      wrong += dst.bit(x, y) != text;
    }
  }
  // More than 13440 ink pixels against an allowance of 2688 errors means that an all-white result
  // cannot pass.
  ASSERT_GT(ink, 640 * 420 / 20);
  EXPECT_LT(wrong, 640 * 420 / 100) << wrong << " pixels wrong";
  // The fixed slice of the same levels blackens the dark side of the paper.
  TestImage fixed(640, 420, 1, 1);
  ASSERT_EQ(0u, binarize_simple(&fixed.info, &page.gray.info, &info));
  int64_t fixed_wrong = 0;
  for (int64_t y = 0; y < 420; ++y) {
    for (int64_t x = 0; x < 640; ++x) fixed_wrong += fixed.bit(x, y) != (page.ink[static_cast<size_t>(y * 640 + x)] != 0);
  }
  // Where the sine is near -1 the paper is about 112, so the slice at 128 turns whole bands of it
  // black.
  EXPECT_GT(fixed_wrong, 640 * 420 / 20);
}

// A resolution of 400 is the lowest that selects pyramid level 1, so the threshold image is worked
// out small and enlarged again. The result must still meet the same error limit at full size.
TEST(ActiveThreshold, pages_of_400_dpi_are_analysed_at_half_size) {
  UnevenTextPage page(640, 420);
  page.gray.info.lXResolution = page.gray.info.lYResolution = 400;
  TestImage dst(640, 420, 1, 1);
  tagBINFUNC_ITHRESHOLD_INFO info = CoreRecord(640, 420);
  ASSERT_EQ(0, Binalize_iThreshold(&dst.info, &page.gray.info, &info));
  int64_t wrong = 0;
  for (int64_t y = 0; y < 420; ++y) {
    for (int64_t x = 0; x < 640; ++x) wrong += dst.bit(x, y) != (page.ink[static_cast<size_t>(y * 640 + x)] != 0);
  }
  EXPECT_LT(wrong, 640 * 420 / 100) << wrong << " pixels wrong";
}

// 203 pixels are 25 full bytes and 3 bits, so byte 25 has 5 padding bits under the mask 0x1F.
// Bytes 26 to 31 belong to the stride only and must keep their 0xFF.
TEST(ActiveThreshold, padding_bits_of_each_row_are_zero_and_bytes_beyond_untouched) {
  UnevenTextPage page(203, 160);
  TestImage dst(203, 160, 1, 1, 32, 0, 0xFF);
  tagBINFUNC_ITHRESHOLD_INFO info = CoreRecord(203, 160);
  ASSERT_EQ(0, Binalize_iThreshold(&dst.info, &page.gray.info, &info));
  for (int64_t y = 0; y < 160; ++y) {
    ASSERT_EQ(0, dst.row(y)[25] & 0x1F) << y;
    for (int b = 26; b < 32; ++b) ASSERT_EQ(0xFF, dst.row(y)[b]) << y;
  }
}

TEST(ActiveThreshold, pages_of_one_centimetre_or_less_take_the_fixed_slice) {
  // Dark square on a mid-gray page, blurred so that its edges pass through
  // the levels between: the fixed slice 128 blackens the whole page, the
  // full method keeps the background white.
  struct Case {
    int64_t width, height, resolution;
    bool full;
  } cases[] = {{39, 60, 100, false}, {40, 60, 100, true}, {60, 39, 100, false}, {60, 40, 100, true},
               {118, 130, 300, false}, {119, 130, 300, true}, {30, 30, 0, true}};
  for (const Case& c : cases) {
    TestImage src(c.width, c.height, 8, 1, 0, 0, 100), dst(c.width, c.height, 1, 1);
    src.info.lXResolution = src.info.lYResolution = c.resolution;
    for (int64_t y = c.height / 3; y < 2 * c.height / 3; ++y) {
      for (int64_t x = c.width / 3; x < 2 * c.width / 3; ++x) src.row(y)[x] = 20;
    }
    tagBINFUNC_ITHRESHOLD_INFO info = CoreRecord(c.width, c.height);
    info.lBlurLevel = 400;
    ASSERT_EQ(0, Binalize_iThreshold(&dst.info, &src.info, &info));
    // The background of 100 is below the slice 128, so pixel (1, 1) is black exactly when the
    // fixed slice was used.
    EXPECT_EQ(!c.full, dst.bit(1, 1)) << c.width << "x" << c.height << " at " << c.resolution;
    EXPECT_TRUE(dst.bit(c.width / 2, c.height / 2));
  }
}

// Both pages fall back to the fixed slice, by different routes. A width of 200 fills whole bytes,
// so the results can be compared bytewise without padding bits.
TEST(ActiveThreshold, a_page_without_levels_near_the_chosen_one_is_binarised_with_the_fixed_slice) {
  // Uniform page: no strict maximum, level 0 chosen, nothing at 0..2.
  TestImage src(200, 160, 8, 1, 0, 0, 120), dst(200, 160, 1, 1);
  tagBINFUNC_ITHRESHOLD_INFO info = CoreRecord(200, 160, 130);
  ASSERT_EQ(0, Binalize_iThreshold(&dst.info, &src.info, &info));
  for (uint8_t b : dst.pixels) ASSERT_EQ(0xFF, b) << "120 is below the slice level 130";
  // Only the last row is not uniform: trimming declines the page.
  src.row(159)[7] = 250;
  info = CoreRecord(200, 160, 110);
  // The destination still holds 0xFF from the first call, so the zeros prove that the second call
  // wrote the page.
  ASSERT_EQ(0, Binalize_iThreshold(&dst.info, &src.info, &info));
  for (uint8_t b : dst.pixels) ASSERT_EQ(0x00, b) << "120 is above the slice level 110";
}

// The copy is always a full 120-byte record, whatever shorter size the caller passed.
TEST(ActiveThresholdRegion, record_copy_fills_defaults_clamps_limits_and_reads_no_more_than_given) {
  struct {
    tagBINFUNC_ITHRESHOLD_INFO info;
    uint8_t beyond[8];
  } caller;
  std::memset(&caller, 0x7F, sizeof caller);
  caller.info = CoreRecord(100, 100);
  // A size of 112 leaves out the 8 reserved bytes. They are set to 0x7F below, so zeros in the
  // copy show that they were not taken from the caller.
  caller.info.dwSize = 112;
  caller.info.lLowerLimit = -5;
  caller.info.lUpperLimit = 300;
  std::memset(caller.info.reserved, 0x7F, 8);
  tagBINFUNC_ITHRESHOLD_INFO copy;
  ASSERT_EQ(ZELIP_OK, Load_iThreashold_Info(&copy, &caller.info, 300));
  EXPECT_EQ(120u, copy.dwSize);
  EXPECT_EQ(0, copy.lLowerLimit);
  EXPECT_EQ(255, copy.lUpperLimit);
  // The caller left the contrast rate and the threshold factor at zero, which stands for the
  // defaults 38 and 51.
  EXPECT_EQ(38, copy.lContrastRate);
  EXPECT_EQ(51, copy.lThresholdFactor);
  EXPECT_EQ(0, copy.lBlurLevel);
  for (uint8_t b : copy.reserved) EXPECT_EQ(0, b);
  // 112 is the smallest accepted size; one byte less is refused.
  caller.info.dwSize = 111;
  EXPECT_EQ(ZELIP_E_INVALID_ARG, Load_iThreashold_Info(&copy, &caller.info, 300));
}

// In the snapping case the inner coordinate of each pair counts: left max(3, 0) = 3, top max(0, 2)
// = 2, right min(600, 597) = 597, bottom min(400, 398) = 398. The inset of 5 then gives 8, 7, 592
// and 393. Tilted corners move separately, by 5 on one axis and 7 on the other.
TEST(ActiveThresholdRegion, corner_inset_snapping_and_refusals) {
  struct Case {
    const char* what;
    Zel::tagPOINT in[4];
    int64_t resolution;
    Zel::tagPOINT out[4];
  } cases[] = {
      {"A4 at 300 dpi moves in by one pixel", {{0, 0}, {2480, 0}, {0, 3508}, {2480, 3508}}, 300,
       {{1, 1}, {2479, 1}, {1, 3507}, {2479, 3507}}},
      {"no resolution: base 59", {{0, 0}, {590, 0}, {0, 400}, {590, 400}}, 0,
       {{5, 5}, {585, 5}, {5, 395}, {585, 395}}},
      {"nearly upright corners snap inward", {{3, 0}, {600, 2}, {0, 400}, {597, 398}}, 300,
       {{8, 7}, {592, 7}, {8, 393}, {592, 393}}},
      {"tilted corners are not snapped", {{100, 0}, {600, 100}, {0, 500}, {500, 600}}, 300,
       {{105, 7}, {593, 105}, {7, 495}, {495, 593}}},
      {"a region too small for the inset stays", {{0, 0}, {4, 0}, {0, 4}, {4, 4}}, 300,
       {{0, 0}, {4, 0}, {0, 4}, {4, 4}}},
  };
  for (const Case& c : cases) {
    tagBINFUNC_ITHRESHOLD_INFO copy{};
    std::memcpy(copy.ptCorners, c.in, sizeof c.in);
    CordinateFourPoint(&copy, c.resolution);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(c.out[k].x, copy.ptCorners[k].x) << c.what << " corner " << k;
      EXPECT_EQ(c.out[k].y, copy.ptCorners[k].y) << c.what << " corner " << k;
    }
  }
}

// The bottom corner comes in as 12, one past the last row, but leaves as an included row of at
// most 11. Content in rows 4 to 6 therefore gives 3 and 7, and content that touches the page edge
// gets no extra row there.
TEST(ActiveThresholdRegion, trimming_keeps_one_blank_row_around_the_content) {
  struct Case {
    const char* what;
    std::vector<int> content_rows;
    int64_t top, bottom;
    bool go_on;
    int64_t new_top, new_bottom;
  } cases[] = {
      {"content in the middle", {4, 5, 6}, 0, 12, true, 3, 7},
      {"content from the first row", {0, 1}, 0, 12, true, 0, 2},
      {"content down to the last row", {8, 11}, 0, 12, true, 7, 11},
      {"blank page: the single bottom row", {}, 0, 12, true, 11, 11},
      {"only the last row: declined", {11}, 0, 12, false, 10, 11},
      {"region below the page", {3}, 12, 12, true, 12, 11},
      {"one content row at the top", {2}, 2, 12, true, 2, 3},
  };
  for (const Case& c : cases) {
    TestImage src(10, 12, 8, 1, 0, 0, 200);
    // A single differing pixel is enough to make a row count as content.
    for (int y : c.content_rows) src.row(y)[5] = 10;
    tagBINFUNC_ITHRESHOLD_INFO copy{};
    copy.ptCorners[0] = {0, c.top};
    copy.ptCorners[1] = {10, c.top};
    copy.ptCorners[2] = {0, c.bottom};
    copy.ptCorners[3] = {10, c.bottom};
    // The corners are checked even where the page is declined: the rows 10 and 11 have been stored
    // by then.
    EXPECT_EQ(c.go_on, TrimWhite(src.info, &copy)) << c.what;
    EXPECT_EQ(c.new_top, copy.ptCorners[0].y) << c.what;
    EXPECT_EQ(c.new_top, copy.ptCorners[1].y) << c.what;
    EXPECT_EQ(c.new_bottom, copy.ptCorners[2].y) << c.what;
    EXPECT_EQ(c.new_bottom, copy.ptCorners[3].y) << c.what;
  }
  // Uniform rows count as blank even when dark; tilted regions stay.
  TestImage dark(10, 12, 8, 1, 0, 0, 0);
  // The top corners differ in y by 1, so the region is not level and must come back unchanged with
  // the go-ahead.
  tagBINFUNC_ITHRESHOLD_INFO tilted{};
  tilted.ptCorners[0] = {0, 0};
  tilted.ptCorners[1] = {10, 1};
  tilted.ptCorners[2] = {0, 12};
  tilted.ptCorners[3] = {10, 12};
  EXPECT_TRUE(TrimWhite(dark.info, &tilted));
  EXPECT_EQ(1, tilted.ptCorners[1].y);
  EXPECT_EQ(12, tilted.ptCorners[3].y);
}

// Two conditions raise the level: a resolution of at least 400, or a side above 65534. A side of
// 131069 halves, rounded up, to 65535, which is still too long, so it needs level 2.
TEST(ThresholdImage, pyramid_level_follows_resolution_and_oversize_pages) {
  struct Case {
    int64_t w, h, dpi;
    int level;
  } cases[] = {{2480, 3508, 300, 0}, {2480, 3508, 399, 0}, {4960, 7016, 400, 1}, {65534, 100, 600, 1},
               {65535, 100, 100, 1}, {100, 131069, 100, 2}, {65534, 65534, 0, 0}, {140000, 100, 0, 2}};
  for (const Case& c : cases) EXPECT_EQ(c.level, get_rescon_level(c.w, c.h, c.dpi)) << c.w << "x" << c.h;
}

// The histogram counts pixels per gray level, and the totals add up the edge strengths of those
// pixels: 16 pixels of strength 3 give 48.
TEST(ThresholdImage, region_histogram_counts_upright_and_tilted_regions) {
  TestImage image(10, 10, 8, 1, 0, 0, 7);
  std::vector<uint16_t> edges(100, 3);
  uint32_t histogram[256];
  uint64_t totals[256];
  const Zel::tagPOINT upright[4] = {{2, 1}, {5, 1}, {-3, 4}, {20, 40}};  // TL.y = TR.y: a rectangle
  // Rows 1 to 4, columns 2 to 5.
  EXPECT_EQ(16u, BuildHistgramGradientData(image.info, edges.data(), upright, histogram, totals));
  EXPECT_EQ(16u, histogram[7]);
  EXPECT_EQ(48u, totals[7]);
  const Zel::tagPOINT diamond[4] = {{0, 4}, {4, 0}, {4, 8}, {8, 4}};
  EXPECT_EQ(40u, BuildHistgramGradientData(image.info, edges.data(), diamond, histogram, totals));
  // A level line has no single x at a given y, and the largest 32-bit value is returned for it.
  EXPECT_EQ(2147483647, GetXValue_wz_2Point({1, 3}, {9, 3}, 5));
  // The exact answers are 2.5 and -2.5; both are cut toward zero.
  EXPECT_EQ(2, GetXValue_wz_2Point({0, 0}, {5, 10}, 5));
  EXPECT_EQ(-2, GetXValue_wz_2Point({0, 0}, {-5, 10}, 5));
  // Corners far outside the page neither overflow nor count pixels outside it.
  const int64_t big = INT64_MAX / 2;
  // The true x is far beyond 64 bits, so the result must stop at the largest value instead of
  // wrapping round.
  EXPECT_EQ(INT64_MAX, GetXValue_wz_2Point({-big, -big}, {big, -big + 1}, big));
  const Zel::tagPOINT far[4] = {{-big, -big}, {big, -big + 3}, {-big, big}, {big, big}};
  // The page has 100 pixels, so a larger count would mean that pixels were read outside it.
  EXPECT_LE(BuildHistgramGradientData(image.info, edges.data(), far, histogram, totals), 100u);
  tagBINFUNC_ITHRESHOLD_INFO copy{};
  std::memcpy(copy.ptCorners, far, sizeof far);
  // No result is compared here; the call only has to get through such corners.
  CordinateFourPoint(&copy, 300);
}

// Both region borders are included, so a row has right - 2 pixels: 2, 3, 4, 5, 6 and 28, which
// covers every remainder modulo 4.
TEST(ThresholdImage, region_histogram_of_mixed_pixels_matches_a_pixel_by_pixel_count) {
  // Runs of equal and of differing levels, rows of every length modulo 4.
  for (int64_t right : {4, 5, 6, 7, 8, 30}) {
    // The image stride is 40 while the edge buffer is packed at the width of 33, so the two need
    // separate row offsets.
    TestImage image(33, 6, 8, 1, 40);
    FillPattern(image.pixels, static_cast<uint32_t>(right));
    // This run of equal levels lies in columns 10 to 19 and is reached only when the right border
    // is 30.
    for (int64_t x = 10; x < 20; ++x) image.row(2)[x] = 200;
    std::vector<uint16_t> edges(33 * 6);
    // The values stay within 0 to 6375, the range of a 5 x 5 sum of bytes.
    for (size_t i = 0; i < edges.size(); ++i) edges[i] = static_cast<uint16_t>((i * 2654435761u) % 6376);
    const Zel::tagPOINT region[4] = {{3, 1}, {right, 1}, {3, 4}, {right, 4}};
    uint32_t histogram[256];
    uint64_t totals[256];
    uint32_t want_histogram[256] = {};
    uint64_t want_totals[256] = {};
    for (int64_t y = 1; y <= 4; ++y) {
      for (int64_t x = 3; x <= right; ++x) {
        ++want_histogram[image.row(y)[x]];
        want_totals[image.row(y)[x]] += edges[static_cast<size_t>(y * 33 + x)];
      }
    }
    ASSERT_EQ(static_cast<uint64_t>(4 * (right - 2)),
              BuildHistgramGradientData(image.info, edges.data(), region, histogram, totals));
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(want_histogram[i], histogram[i]) << "level " << i << " right " << right;
      ASSERT_EQ(want_totals[i], totals[i]) << "level " << i << " right " << right;
    }
  }
}

// The value -1 marks an unknown entry. Unknown entries at the two ends become 0, while those
// between known ones follow a curve.
TEST(ThresholdImage, gap_filling_keeps_known_entries_and_fills_lines_exactly) {
  std::vector<double> v = {-1, 2, -1, -1, 8, -1, 14, -1};
  SplineInterpolation_for_Buffer(v.data(), 8, -1);
  EXPECT_EQ(0, v[0]);
  EXPECT_EQ(2, v[1]);
  EXPECT_EQ(8, v[4]);
  EXPECT_EQ(14, v[6]);
  EXPECT_EQ(0, v[7]);
  EXPECT_GT(v[2], 2);
  EXPECT_LT(v[3], 8);
  // The known entries lie on the line v[i] = i, which the curve must reproduce, so the gaps have
  // exact answers.
  std::vector<double> line = {0, -1, -1, 3, -1, 5, 6};
  SplineInterpolation_for_Buffer(line.data(), 7, -1);
  EXPECT_DOUBLE_EQ(1, line[1]);
  EXPECT_DOUBLE_EQ(2, line[2]);
  EXPECT_DOUBLE_EQ(4, line[4]);
}

// A peak is a level whose mean edge strength, total divided by count, exceeds that of its
// neighbours. The share is a limit on the cumulative pixel count from the dark end.
TEST(ThresholdImage, chosen_level_is_the_last_edge_peak_within_the_dark_share) {
  uint32_t histogram[256] = {};
  uint64_t totals[256] = {};
  auto level = [&](int i, uint32_t count, uint64_t mean) {
    histogram[i] = count;
    totals[i] = count * mean;
  };
  level(40, 10, 1);
  level(60, 10, 50);  // peak, cumulative 20
  level(80, 10, 5);
  level(100, 10, 90);  // peak, cumulative 40
  level(120, 10, 2);
  level(200, 960, 0);
  // limit = rate x 1000 / 256: 38 gives 148 (both peaks inside), 5 gives 19.
  EXPECT_EQ(100, GetThresholdFromHistgrams(1000, histogram, totals, 38));
  // The limit is 6 x 1000 / 256 = 23: the peak at 60 with 20 pixels fits, and the one at 100 with
  // 40 does not.
  EXPECT_EQ(60, GetThresholdFromHistgrams(1000, histogram, totals, 6));
  EXPECT_EQ(60, GetThresholdFromHistgrams(1000, histogram, totals, 1)) << "first peak beyond the share";
  // The histogram adds up to 1010, which gives a limit of 149 and so the same choice as before.
  EXPECT_EQ(100, GetThresholdFromHistgrams(0, histogram, totals, 38)) << "count 0: the histogram's sum";
  uint32_t flat[256] = {};
  uint64_t none[256] = {};
  // One level without any edge strength forms no peak, and the answer is 0.
  flat[128] = 50;
  EXPECT_EQ(0, GetThresholdFromHistgrams(50, flat, none, 38));
}

// At 214 the cumulative count is 212 single levels plus 10 + 100 + 2 = 324, inside the limit in
// both cases. Only the strength of the ink peak therefore decides whether the later, fainter peak
// is taken.
TEST(ThresholdImage, a_faint_edge_peak_of_a_light_tint_within_the_dark_share_is_passed_over) {
  // Every level known (one pixel of edge strength 2), the ink's edge peak at
  // 60, a light tint at 209 and, between it and the paper at 230, the faint
  // peak its boundary leaves; the tint lies within the dark share.
  struct Case {
    uint64_t ink_peak;
    int expected;
  } cases[] = {{500, 60}, {80, 214}};  // 214's 40 reaches half of 80, not of 500
  for (const Case& c : cases) {
    uint32_t histogram[256];
    uint64_t totals[256];
    std::fill(histogram, histogram + 256, 1u);
    std::fill(totals, totals + 256, uint64_t{2});
    auto level = [&](int i, uint32_t count, uint64_t mean) {
      histogram[i] = count;
      totals[i] = count * mean;
    };
    level(60, 10, c.ink_peak);
    level(209, 100, 1);
    level(214, 2, 40);
    level(230, 800, 0);
    // limit = 60 x 2000 / 256 = 468; the cumulative count at 214 is 324.
    EXPECT_EQ(c.expected, GetThresholdFromHistgrams(2000, histogram, totals, 60)) << c.ink_peak;
  }
}

// Pixels whose edge strength exceeds 100 take the local level from the middle image; the others
// take the global level 77.
TEST(ThresholdImage, combination_keeps_the_global_level_up_to_the_edge_threshold) {
  for (int64_t w : {1, 7, 15, 16, 17, 40}) {
    TestImage a(w, 3, 8, 1), b(w, 3, 8, 1), mid(w, 3, 8, 1);
    FillPattern(mid.pixels, 5);
    std::vector<uint16_t> edges(static_cast<size_t>(w * 3));
    // The strengths are equal to the limit, one above it, and 60000. The last would be negative as
    // a signed 16-bit number, so it catches a vector comparison that treats the values as signed.
    for (size_t i = 0; i < edges.size(); ++i) edges[i] = static_cast<uint16_t>(i % 3 == 0 ? 100 : i % 3 == 1 ? 101 : 60000);
    CombineThresholdImage(a.info, mid.info, edges.data(), 100, 77);
    CombineThresholdImage_wz_SSE(b.info, mid.info, edges.data(), 100, 77);
    ASSERT_EQ(a.pixels, b.pixels) << w;
    for (size_t i = 0; i < edges.size(); ++i) {
      ASSERT_EQ(edges[i] > 100 ? mid.pixels[i] : 77, a.pixels[i]) << i;
    }
  }
}

// The widths lie around 8 and 16 pixels, so rows end within an output byte, at its end and just
// after it.
TEST(ThresholdImage, binarisation_is_strictly_below_the_threshold_on_both_forms) {
  for (int64_t w : {1, 7, 8, 9, 15, 16, 17, 33}) {
    TestImage s(w, 4, 8, 1), t(w, 4, 8, 1), a(w, 4, 1, 1, 8, 0, 0xAB), b(w, 4, 1, 1, 8, 0, 0xAB);
    FillPattern(s.pixels, 11);
    FillPattern(t.pixels, 12);
    for (int64_t x = 0; x < w; x += 3) t.row(0)[x] = s.row(0)[x];  // equal: white
    ASSERT_EQ(ZELIP_OK, BinarizeImage_wz_ThresholdImage(&s.info, &t.info, &a.info));
    ASSERT_EQ(ZELIP_OK, BinarizeImage_wz_ThresholdImage_SSE(&s.info, &t.info, &b.info));
    ASSERT_EQ(a.pixels, b.pixels) << w;
    for (int64_t y = 0; y < 4; ++y) {
      for (int64_t x = 0; x < w; ++x) ASSERT_EQ(s.row(y)[x] < t.row(y)[x], a.bit(x, y)) << x;
      // For a width of 15 the mask is 0xFF >> 7 = 0x01, the one spare bit of the second byte.
      if (w % 8) {
        ASSERT_EQ(0, a.row(y)[w / 8] & (0xFF >> (w % 8)));
      }
      // The stride is 8 bytes, so bytes past the packed row must keep the fill value; at width 33
      // these are bytes 5 to 7.
      for (int64_t k = (w + 7) / 8; k < 8; ++k) ASSERT_EQ(0xAB, a.row(y)[k]);
    }
  }
  // The result must be a one-bit image; an 8-bit destination of the right size is refused.
  TestImage s(8, 1, 8, 1), gray_dst(8, 1, 8, 1);
  EXPECT_EQ(ZELIP_E_INVALID_ARG, BinarizeImage_wz_ThresholdImage(&s.info, &s.info, &gray_dst.info));
}
