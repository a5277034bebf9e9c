// Fixed edge levels of the edge-function handles: the level tables, the
// pass-through levels, steps that a level sharpens or leaves, and the
// line-order colour class filtering each plane as a gray image.
#include <gtest/gtest.h>

#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/edge/edge_levels.h"
#include "border/zelip/zelip_exports.h"

namespace {

tagEDGEINFO LevelRecord(uint64_t type, uint32_t level) {
  tagEDGEINFO info{};
  info.dwSize = ZELIP_EDGEINFO_SIZE;
  // bUseParam stays 0 from the zeroed record, so the level decides the class.
  info.dwLevel = level;
  info.hEdge = type;
  return info;
}

// EdgeFuncEx through a fresh handle of the record; the destination's bytes.
std::vector<uint8_t> Filtered(const TestImage& src, tagEDGEINFO info) {
  // The destination copies sync and order as well as size, so callers can index the result like
  // the source or compare whole buffers.
  TestImage dst(src.info.lWidth, src.info.lHeight, src.info.lBps, src.info.lSpp, src.info.lSync, src.info.dwRGBOrder);
  tagZELIMAGEINFO in = src.info;
  EXPECT_NE(nullptr, CreateEdgeFuncHandle(&info));
  EXPECT_EQ(0, EdgeFuncEx(&dst.info, &in, &info));
  ReleaseEdgeFuncHandle(&info);
  return dst.pixels;
}

TEST(FixedEdgeLevels, tables_follow_their_rules_and_are_odd) {
  struct Row {
    EdgeTable table;
    int i, level;
  };
  // Examples of the rules: kT192 gives 193 / 16 = 12 and from 256 on L / 8, so 32; kT128S gives
  // 255 / 4 = 63, then 256 / 2 = 128. The kC tables limit the input to 255 before dividing: kC16
  // turns 1000 into 255 / 16 = 15, where dividing first would give 62.
  for (const Row& row : {Row{EdgeTable::kIdentity, 300, 255}, Row{EdgeTable::kZero, 900, 0},
                         Row{EdgeTable::kD16, 31, 1},       Row{EdgeTable::kT192, 192, 0},
                         Row{EdgeTable::kT192, 193, 12},    Row{EdgeTable::kT192, 256, 32},
                         Row{EdgeTable::kT128, 128, 0},     Row{EdgeTable::kT128, 129, 8},
                         Row{EdgeTable::kT128, 1023, 127},  Row{EdgeTable::kT128S, 255, 63},
                         Row{EdgeTable::kT128S, 256, 128},  Row{EdgeTable::kT128S, 1000, 255},
                         Row{EdgeTable::kT64, 64, 0},       Row{EdgeTable::kT64, 65, 32},
                         Row{EdgeTable::kT64, 193, 193},    Row{EdgeTable::kT64, 400, 255},
                         Row{EdgeTable::kC16, 1000, 15},    Row{EdgeTable::kC8, 100, 12},
                         Row{EdgeTable::kC4, 255, 63},      Row{EdgeTable::kC2, 3, 1}}) {
    EXPECT_EQ(row.level, FixedEdgeLevel(row.table, row.i)) << static_cast<int>(row.table) << " " << row.i;
    // Oddness requires division that rounds toward zero. An arithmetic shift rounds down and would
    // turn -31 into -2 for kD16 instead of -1.
    EXPECT_EQ(-row.level, FixedEdgeLevel(row.table, -row.i)) << static_cast<int>(row.table) << " " << row.i;
  }
}

TEST(FixedEdgeLevels, gray_level_2_sharpens_a_strong_step_and_leaves_a_weak_one) {
  struct Row {
    int dark, light, dark_out, light_out;
  };
  // Beside a step, L = +-(light - dark): 200 / 16 = 12; 64 is at most 192.
  for (const Row& row : {Row{20, 220, 8, 232}, Row{100, 164, 100, 164}}) {
    TestImage src(8, 4, 8, 1);
    // All lines are equal, so the vertical neighbours cancel and just the horizontal step counts.
    // At the last dark pixel L = 4 x 20 - (3 x 20 + 220) = -200, so 20 becomes 20 - 12 = 8.
    for (int y = 0; y < 4; ++y) src.set_row(y, {row.dark, row.dark, row.dark, row.dark, row.light, row.light,
                                                row.light, row.light});
    const std::vector<uint8_t> out = Filtered(src, LevelRecord(1, 2));
    EXPECT_EQ(row.dark_out, out[8 + 3]) << row.dark;
    EXPECT_EQ(row.light_out, out[8 + 4]) << row.dark;
    // The outer columns have no step beside them and must stay, with the missing neighbour left
    // out of the sum.
    EXPECT_EQ(row.dark, out[8 + 0]);
    EXPECT_EQ(row.light, out[8 + 7]);
  }
}

// A copied line needs no line below it, so Start can return all 5 lines at once, where a filtering
// class would hold the last one back until Finish.
TEST(FixedEdgeLevels, pass_through_levels_copy_every_line_at_start) {
  struct Row {
    uint64_t type;
    uint32_t level;
    int64_t spp;
    uint32_t order;
  };
  for (const Row& row : {Row{1, 1, 1, 0}, Row{3, 2, 3, 1}}) {
    TestImage src(7, 5, 8, row.spp, 9, row.order), dst(7, 5, 8, row.spp, 9, row.order);
    FillPattern(src.pixels, 17);
    tagEDGEINFO info = LevelRecord(row.type, row.level);
    ASSERT_NE(nullptr, CreateEdgeFuncHandle(&info));
    tagZELIMAGEINFO out = dst.info;
    ASSERT_EQ(0, EdgeFuncStartEx(&out, &src.info, &info));
    EXPECT_EQ(5, out.lHeight) << "nothing is delayed";
    ReleaseEdgeFuncHandle(&info);
    for (int64_t y = 0; y < 5; ++y) {
      for (int64_t p = 0; p < row.spp; ++p) {
        // In line order plane p begins p * 9 bytes into the line, 9 being the sync; the comparison
        // covers the 7 samples and skips the padding.
        const uint8_t* in = src.row(y) + p * 9;
        EXPECT_TRUE(std::equal(in, in + 7, dst.row(y) + p * 9)) << row.type << " line " << y;
      }
    }
  }
}

// These levels add 0 to each sample after the engine has run, so the patterned image must come
// back byte for byte, with the held-back last line included.
TEST(FixedEdgeLevels, pixel_order_zero_levels_run_the_engine_and_keep_every_sample) {
  for (uint32_t level : {1u, 0x204u}) {
    TestImage src(6, 4, 8, 3);
    FillPattern(src.pixels, 23);
    EXPECT_EQ(src.pixels, Filtered(src, LevelRecord(5, level))) << level;
  }
}

// Each plane is cut out into a gray image of its own and filtered at the same level number; equal
// results show that no plane takes neighbours from another.
TEST(FixedEdgeLevels, line_order_colour_filters_each_plane_as_the_gray_level) {
  const int64_t width = 9, height = 6, sync = 11;
  TestImage src(width, height, 8, 3, sync, 1);
  FillPattern(src.pixels, 29);
  for (uint32_t level : {3u, 4u, 5u}) {
    const std::vector<uint8_t> colour = Filtered(src, LevelRecord(3, level));
    for (int64_t p = 0; p < 3; ++p) {
      TestImage plane(width, height, 8, 1);
      // The plane image has no padding while the source has a sync of 11, so the samples are
      // copied line by line.
      for (int64_t y = 0; y < height; ++y) std::copy(src.row(y) + p * sync, src.row(y) + p * sync + width, plane.row(y));
      const std::vector<uint8_t> gray = Filtered(plane, LevelRecord(1, level));
      for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
          // The two buffers have different strides: for y = 1, plane 2, x = 0 the gray index is 9
          // and the colour index 33 + 22 = 55.
          ASSERT_EQ(gray[y * width + x], colour[y * 3 * sync + p * sync + x]) << level << " plane " << p;
        }
      }
    }
  }
}

TEST(FixedEdgeLevels, line_order_colour_of_an_unknown_level_makes_no_plane_object) {
  // The destination is filled with 0x33 so that any write shows up in the final comparison.
  TestImage src(5, 3, 8, 3, 5, 1), dst(5, 3, 8, 3, 5, 1, 0x33);
  FillPattern(src.pixels, 31);
  // The class is driven directly, without a handle. For level 6 Start and Cont still answer 0, so
  // their return values don't tell that nothing was filtered; just the untouched destination does.
  CEdgeFuncColor colour;
  tagEDGEINFO info = LevelRecord(3, 6);
  EXPECT_EQ(0, colour.Start(&dst.info, &src.info, &info));
  EXPECT_EQ(0, colour.Cont(&dst.info, &src.info, &info));
  // Finish has to cope with the absent plane objects as well and must leave the destination as it
  // was.
  colour.Finish(&dst.info, nullptr, &info);
  EXPECT_EQ(std::vector<uint8_t>(dst.pixels.size(), 0x33), dst.pixels);
}

}  // namespace
