// The five-column edge engine: zero-sum kernels at every column and line
// kind, the zero levels and flat images left alone, a lone bright pixel,
// and the weights of the first pixel of the first and the last line.
#include <gtest/gtest.h>

#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/edge/edge_five_column.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr uint32_t kLevels[] = {0x401, 0x402, 0x403, 0x404, 0x405, 0xC01, 0xC02, 0xC03, 0xC04, 0xC05};

std::vector<uint8_t> Filtered(const TestImage& src, uint32_t level) {
  TestImage dst(src.info.lWidth, src.info.lHeight, 8, 1);
  tagEDGEINFO info{};
  info.dwSize = ZELIP_EDGEINFO_SIZE;
  info.dwLevel = level;
  info.hEdge = 1;
  tagZELIMAGEINFO in = src.info;
  EXPECT_NE(nullptr, CreateEdgeFuncHandle(&info)) << level;
  EXPECT_EQ(0, EdgeFuncEx(&dst.info, &in, &info));
  ReleaseEdgeFuncHandle(&info);
  return dst.pixels;
}

TEST(FiveColumnEngine, every_kernel_sums_to_zero_and_stays_inside_the_line) {
  for (int64_t n : {4, 5, 9}) {
    for (int line = 0; line < 3; ++line) {
      for (int64_t x = 0; x < n; ++x) {
        const FiveColumnKernel kernel = FiveColumnWeights(line, x, n);
        int sum = 0;
        for (int r = 0; r < 3; ++r) {
          for (int c = 0; c < 5; ++c) {
            sum += kernel.w[r][c];
            const int64_t column = x + c - 2;
            if (column < 0 || column >= n) {
              EXPECT_EQ(0, kernel.w[r][c]) << n << " " << line << " " << x;
            }
          }
        }
        EXPECT_EQ(0, sum) << n << " line kind " << line << " x " << x;
        // The first line has no line above, the last none below.
        for (int c = 0; c < 5; ++c) {
          EXPECT_TRUE(line != 0 || kernel.w[0][c] == 0);
          EXPECT_TRUE(line != 2 || kernel.w[2][c] == 0);
        }
      }
    }
  }
}

TEST(FiveColumnEngine, zero_levels_and_flat_images_are_left_unchanged) {
  TestImage noise(11, 6, 8, 1);
  FillPattern(noise.pixels, 41);
  EXPECT_EQ(noise.pixels, Filtered(noise, 0x401));
  EXPECT_EQ(noise.pixels, Filtered(noise, 0xC01));
  for (uint32_t level : kLevels) {
    TestImage flat(9, 5, 8, 1, 0, 0, 137);
    EXPECT_EQ(flat.pixels, Filtered(flat, level)) << level;
  }
}

TEST(FiveColumnEngine, a_lone_bright_pixel_keeps_itself_and_lights_its_row_neighbours) {
  TestImage src(9, 5, 8, 1);
  src.row(2)[4] = 255;
  const std::vector<uint8_t> out = Filtered(src, 0x403);
  // L = 12 x 255 at the pixel, 2 x 255 beside it, negative elsewhere.
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 9; ++x) {
      const bool lit = y == 2 && x >= 3 && x <= 5;
      EXPECT_EQ(lit ? 255 : 0, out[y * 9 + x]) << x << "," << y;
    }
  }
}

TEST(FiveColumnEngine, first_pixels_of_the_first_and_last_lines_weigh_their_neighbour_line_apart) {
  TestImage src(6, 6, 8, 1, 0, 0, 100);
  src.row(1)[0] = 140;
  src.row(4)[0] = 140;
  const std::vector<uint8_t> out = Filtered(src, 0x403);
  // First line: 4 x 100 + 100 - 100 - (140 + 100 + 2 x 100) = -40.
  EXPECT_EQ(60, out[0]);
  // Last line: 4 x 100 + 100 - 100 - (2 x 140 + 100 + 100) = -80.
  EXPECT_EQ(20, out[5 * 6]);
}

TEST(FiveColumnEngine, short_lines_and_one_line_images_stay_as_they_are) {
  for (const auto& [width, height] : {std::pair<int64_t, int64_t>{3, 5}, std::pair<int64_t, int64_t>{8, 1}}) {
    TestImage src(width, height, 8, 1);
    FillPattern(src.pixels, 43);
    EXPECT_EQ(src.pixels, Filtered(src, 0x405)) << width << "x" << height;
  }
}

}  // namespace
