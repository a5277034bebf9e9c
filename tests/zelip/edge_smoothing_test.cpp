// The colour smoothing levels of the edge-function handles: a lone sample
// spreads toward its neighbours by the level's fraction, corners use their
// two neighbours, flat areas stay.
#include <gtest/gtest.h>

#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/edge/edge_smoothing.h"
#include "border/zelip/zelip_exports.h"

namespace {

std::vector<uint8_t> Smoothed(const TestImage& src, uint32_t level) {
  TestImage dst(src.info.lWidth, src.info.lHeight, 8, 3);
  tagEDGEINFO info{};
  info.dwSize = ZELIP_EDGEINFO_SIZE;
  info.dwLevel = level;
  info.hEdge = 5;
  tagZELIMAGEINFO in = src.info;
  EXPECT_NE(nullptr, CreateEdgeFuncHandle(&info)) << level;
  EXPECT_EQ(0, EdgeFuncEx(&dst.info, &in, &info));
  ReleaseEdgeFuncHandle(&info);
  return dst.pixels;
}

// Byte of channel c at pixel (x, y) of a 5-pixel-wide image.
size_t At(int x, int y, int c) { return static_cast<size_t>((y * 5 + x) * 3 + c); }

TEST(ColourSmoothing, a_lone_sample_moves_toward_its_neighbours_by_the_level) {
  struct Row {
    uint32_t level;
    int centre, neighbour;
  };
  // L = -800 at the sample, 200 at each direct neighbour.
  for (const Row& row : {Row{0x201, 100, 25}, Row{0x202, 100, 25}, Row{0x203, 150, 12}}) {
    TestImage src(5, 5, 8, 3);
    src.pixels[At(2, 2, 1)] = 200;
    const std::vector<uint8_t> out = Smoothed(src, row.level);
    EXPECT_EQ(row.centre, out[At(2, 2, 1)]) << row.level;
    for (const auto& [x, y] : {std::pair{1, 2}, std::pair{3, 2}, std::pair{2, 1}, std::pair{2, 3}}) {
      EXPECT_EQ(row.neighbour, out[At(x, y, 1)]) << row.level;
    }
    EXPECT_EQ(0, out[At(1, 1, 1)]) << "diagonal";
    EXPECT_EQ(0, out[At(2, 2, 0)]) << "other channel";
  }
}

TEST(ColourSmoothing, a_corner_uses_its_two_neighbours_and_flat_areas_stay) {
  TestImage src(5, 5, 8, 3, 0, 0, 90);
  src.pixels[At(0, 0, 2)] = 250;  // L = 90 + 90 - 500 = -320
  const std::vector<uint8_t> out = Smoothed(src, 0x201);
  EXPECT_EQ(250 - 40, out[At(0, 0, 2)]);
  EXPECT_EQ(90, out[At(0, 0, 0)]);
  EXPECT_EQ(90, out[At(4, 4, 2)]);
  EXPECT_EQ(90 + 20, out[At(1, 0, 2)]) << "L = 250 + 90 + 90 - 270 = 160";
}

}  // namespace
