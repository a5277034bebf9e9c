// Adaptive-region binarisation (mode 8), its block-code clean-up and the
// edge extraction (mode 10) built on the same block statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/image_fixture.h"
#include "tests/zelip/text_page.h"
#include "zelip/src/binarize/adapt_region.h"
#include "zelip/src/binarize/edge_correction.h"
#include "border/zelip/zelip_exports.h"

namespace {

// The two tuning levels travel in the slice fields: the first in dwSlice, the second in
// dwCurSlice.
tagBINFUNCINFO Record(uint32_t mode, uint32_t first, uint32_t second) {
  tagBINFUNCINFO info{};
  info.dwSize = 32;
  info.dwMode = mode;
  info.dwSlice = first;
  info.dwCurSlice = second;
  return info;
}

// The record is taken by value, so changes made by the call stay in this copy, which is released
// before returning. Tests that inspect the record afterwards call BinalizeRectEx themselves. The
// return code is saved first so that the release cannot replace it.
int Binarise(TestImage& dst, TestImage& src, tagBINFUNCINFO info) {
  const int rc = BinalizeRectEx(&dst.info, &src.info, &info);
  ReleaseBinalizeHandle(&info);
  return rc;
}

// A grid from rows of codes written as text, one character per block:
// '0' flat, '7' weak edge, 'C' textured edge, 'E' textured, 'F' strong edge.
BlockGrid Grid(std::initializer_list<const char*> rows) {
  // The first row sets the column count. The list must not be empty and no later row may be
  // shorter, since the loop below reads this many characters from each.
  const int64_t cols = static_cast<int64_t>(std::strlen(*rows.begin()));
  BlockGrid grid(cols, static_cast<int64_t>(rows.size()));
  int64_t r = 0;
  for (const char* row : rows) {
    for (int64_t c = 0; c < cols; ++c) {
      const char ch = row[c];
      // Digits sort below letters in ASCII, so one comparison separates them: '7' gives 7 and 'C'
      // gives 12.
      grid.at(r, c) = static_cast<uint8_t>(ch <= '9' ? ch - '0' : ch - 'A' + 10);
    }
    ++r;
  }
  return grid;
}

// Inverse of Grid for failure messages and whole-grid comparison. Cells must be 0 to 15, as they
// index the digit string directly.
std::string Text(const BlockGrid& grid) {
  std::string text;
  for (int64_t r = 0; r < grid.rows; ++r) {
    for (int64_t c = 0; c < grid.cols; ++c) text += "0123456789ABCDEF"[grid.at(r, c)];
    text += '\n';
  }
  return text;
}

}  // namespace

TEST(AdaptRegion, parameters_follow_the_two_levels) {
  // Raising the levels lowers the limits, except variation, which stays at 100. The 126 row spells
  // out its integer arithmetic because the division truncates before the subtraction: 129 * 230 /
  // 127 is 233, less 111 gives 122. Here 129 is 255 - 126.
  struct Case {
    uint32_t first, second;
    AdaptRegionBin::Params want;
  } cases[] = {
      {128, 128, {120, 55, 60, 100, 80, 60}},
      {0, 0, {350, 300, 300, 100, 255, 255}},
      {255, 255, {1, 1, 1, 100, 1, 1}},
      {126, 126, {129 * 230 / 127 - 111, 129 * 245 / 127 - 191, 129 * 240 / 127 - 181, 100,
                  129 * 175 / 127 - 96, 129 * 195 / 127 - 136}},
  };
  for (const Case& c : cases) {
    const AdaptRegionBin::Params p = AdaptRegionBin::ParamsFromLevels(c.first, c.second);
    EXPECT_EQ(c.want.edge, p.edge) << c.first;
    EXPECT_EQ(c.want.weak_edge, p.weak_edge) << c.first;
    EXPECT_EQ(c.want.textured_edge, p.textured_edge) << c.first;
    EXPECT_EQ(c.want.variation, p.variation) << c.first;
    EXPECT_EQ(c.want.flat_level, p.flat_level) << c.first;
    EXPECT_EQ(c.want.texture_level, p.texture_level) << c.first;
  }
}

TEST(AdaptRegion, blocks_are_classed_by_contrast_and_variation) {
  const AdaptRegionBin::Params p = AdaptRegionBin::ParamsFromLevels(128, 128);
  // The limits are strict: 960, 480 and 440 for contrast and 800 for variation, eight times the
  // 120, 60, 55 and 100 expected for levels 128, 128. Contrast above 960 gives 15 whatever the
  // variation. Otherwise variation above 800 gives 12 or 14, split at contrast 480, and lower
  // variation gives 7 or 0, split at 440.
  struct Case {
    uint32_t contrast, variation;
    uint8_t code;
  } cases[] = {
      {961, 0, 15}, {960, 801, 12}, {481, 801, 12}, {480, 801, 14}, {960, 800, 7},
      {441, 0, 7},  {440, 0, 0},    {0, 0, 0},      {961, 5000, 15},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, AdaptRegionBin::ClassifyBlock({c.contrast, c.variation, 0}, p))
        << c.contrast << " " << c.variation;
    // A weak edge, code 7, does not count as an edge block; only 15 and 12 do.
    EXPECT_EQ(c.code == 15 || c.code == 12, AdaptRegionBin::IsEdgeBlock({c.contrast, c.variation, 0}, p));
  }
  // Statistics of one block: left half 0, right half 200.
  uint8_t block[8 * 8];
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) block[r * 8 + c] = c < 4 ? 0 : 200;
  }
  const AdaptRegionBin::BlockInfo info = AdaptRegionBin::GetBlockInfo(block, 8);
  // The halves differ by 200 over 32 pixels, each of the 8 rows has one jump of 200, and the
  // middle of 0 and 200 is 100.
  EXPECT_EQ(32u * 200, info.contrast);
  EXPECT_EQ(8u * 200, info.variation);
  EXPECT_EQ(100, info.mid_range);
}

TEST(AdaptRegion, threshold_rows_interpolate_between_blocks) {
  const uint8_t slices[3] = {30, 60, 90};
  uint8_t row[17];
  AdaptRegionBin::Hokan(row, 17, slices, 3);
  // The first four pixels hold the first slice. Each following group of four runs from one slice
  // to the next with both ends included, so 30 to 60 takes steps of 10 and 60 appears twice.
  // Pixels past the last group keep the last slice.
  const uint8_t want[17] = {30, 30, 30, 30, 30, 40, 50, 60, 60, 70, 80, 90, 90, 90, 90, 90, 90};
  for (int x = 0; x < 17; ++x) EXPECT_EQ(want[x], row[x]) << x;
  uint8_t one[9];
  // With a single slice there is nothing to interpolate towards, so the whole row takes it.
  AdaptRegionBin::Hokan(one, 9, slices, 1);
  for (uint8_t v : one) EXPECT_EQ(30, v);
}

TEST(AdaptRegion, lines_between_threshold_rows_use_rounded_means_by_phase) {
  const uint8_t prev[1] = {100}, next[1] = {20};
  // Phase thresholds: 100, avg(100, 60) = 80, 60, avg(20, 60) = 40.
  const int threshold[4] = {100, 80, 60, 40};
  for (int phase = 0; phase < 4; ++phase) {
    // A pixel one below the threshold is black and sets its bit; a pixel equal to the threshold is
    // white. That makes the comparison strict at each phase.
    for (int delta : {-1, 0}) {
      const uint8_t pixel[1] = {static_cast<uint8_t>(threshold[phase] + delta)};
      uint8_t out[2] = {0, 0};
      AdaptRegionBin::Binalise(out, 2, pixel, prev, next, 1, phase);
      EXPECT_EQ(delta < 0 ? 0xFF : 0x7F, out[0]) << phase;  // padding bits are 1
      EXPECT_EQ(0xFF, out[1]);
    }
  }
}

TEST(AdaptRegion, smoothing_is_a_binomial_filter_with_repeated_borders) {
  uint8_t p[3 * 3] = {0, 0, 0, 0, 160, 0, 0, 0, 0};
  AdaptRegionBin::FilterFunc(p, 3, 3, 3);
  // The weights are 1-2-1 in both directions over 16: the centre keeps 160 x 4 / 16 = 40, a side
  // gets 20 and a corner 10. The filter works in place, so it must not read neighbours it has
  // already replaced.
  const uint8_t want[9] = {10, 20, 10, 20, 40, 20, 10, 20, 10};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(want[k], p[k]) << k;
  uint8_t corner[2 * 2] = {160, 0, 0, 0};
  AdaptRegionBin::FilterFunc(corner, 2, 2, 2);
  // Repeating the border gives the corner pixel 3/4 of its own value in each direction, hence
  // 9/16. Its side neighbour gets 3/4 x 1/4 and the diagonal one 1/4 x 1/4.
  EXPECT_EQ(160 * 9 / 16, corner[0]);
  EXPECT_EQ(160 * 3 / 16, corner[1]);
  EXPECT_EQ(160 * 1 / 16, corner[3]);
}

TEST(AdaptRegion, trailing_white_lines_are_not_processed_and_come_out_white) {
  // Lines made up of exactly 250 already count as white, so the limit is inclusive and no height
  // remains.
  EXPECT_EQ(0, AdaptRegionBin::GetProcessHeight(std::vector<uint8_t>(40, 250).data(), 8, 8, 5, 250));
  TestImage src(16, 40, 8, 1, 0, 0, 255);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 16; ++x) src.row(y)[x] = (x / 4 + y / 4) % 2 ? 20 : 230;
  }
  EXPECT_EQ(20, AdaptRegionBin::GetProcessHeight(src.row(0), 16, 16, 40, 250));
  // The 0xA5 fill proves that the skipped lines are written as white and not merely left out.
  TestImage dst(16, 40, 1, 1, 0, 0, 0xA5);
  ASSERT_EQ(0, Binarise(dst, src, Record(8, 128, 128)));
  EXPECT_EQ(0, IpGetLastError());
  for (int y = 20; y < 40; ++y) EXPECT_EQ(0, dst.row(y)[0] | dst.row(y)[1]) << y;
  // Without this count, a result that cleared the whole page would also pass the white-line check.
  int black = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 16; ++x) black += dst.bit(x, y);
  }
  EXPECT_GT(black, 0);
}

TEST(AdaptRegion, an_all_white_band_clears_the_destination) {
  TestImage src(32, 32, 8, 1, 0, 0, 251);
  // The destination starts fully black, so the zeros have to come from the call itself.
  TestImage dst(32, 32, 1, 1, 0, 0, 0xFF);
  ASSERT_EQ(0, Binarise(dst, src, Record(8, 128, 128)));
  for (uint8_t b : dst.pixels) ASSERT_EQ(0, b);
}

TEST(AdaptRegion, an_eight_by_eight_band_uses_one_threshold) {
  // One strong-edge block: threshold = mid-range of the raw block (110).
  TestImage src(8, 8, 8, 1);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) src.row(y)[x] = static_cast<uint8_t>(x < 4 ? 20 : 200);
  }
  // 109 and 110 sit on either side of the mid-range of 20 and 200. Both lie between those
  // extremes, so they test the threshold without moving it.
  src.row(0)[0] = 109;
  src.row(0)[1] = 110;
  TestImage dst(8, 8, 1, 1);
  ASSERT_EQ(0, Binarise(dst, src, Record(8, 128, 128)));
  EXPECT_EQ(0xB0, dst.row(0)[0]);  // 109 black, 110 white, 20 black
  for (int y = 1; y < 4; ++y) EXPECT_EQ(0xF0, dst.row(y)[0]) << y;
  // Below the grid cell the smoothed pixels are compared: the two halves
  // stay apart.
  for (int y = 4; y < 8; ++y) EXPECT_EQ(0xC0, dst.row(y)[0] & 0xC3) << y;
}

TEST(AdaptRegion, bands_under_eight_pixels_get_a_fixed_level_in_the_callers_destination) {
  // Both modes fall back to the same level: 128 still comes out black and 129 white. The row reads
  // 1100111, and the 0xFE mask drops the one padding bit.
  for (uint32_t mode : {8u, 10u}) {
    TestImage src(7, 3, 8, 1);
    src.set_row(0, {0, 128, 129, 255, 0, 0, 0});
    TestImage dst(7, 3, 1, 1);
    ASSERT_EQ(0, Binarise(dst, src, Record(mode, 128, 128)));
    EXPECT_EQ(0, IpGetLastError());
    EXPECT_EQ(0xCE, dst.row(0)[0] & 0xFE) << mode;
  }
}

TEST(AdaptRegion, a_source_that_is_not_gray_is_reported_and_left_alone) {
  TestImage src(16, 16, 8, 3);
  TestImage dst(16, 16, 1, 1, 0, 0, 0x5A);
  // The record is kept here so that the error can be read before the release call runs. The return
  // code stays 0 for this failure, so only IpGetLastError tells the caller about it.
  tagBINFUNCINFO info = Record(8, 128, 128);
  ASSERT_EQ(0, BinalizeRectEx(&dst.info, &src.info, &info));
  EXPECT_EQ(static_cast<int>(ZELIP_E_OUT_OF_MEMORY), IpGetLastError());
  ReleaseBinalizeHandle(&info);
  for (uint8_t b : dst.pixels) ASSERT_EQ(0x5A, b);
}

TEST(AdaptRegion, first_level_replaces_the_current_slice_in_the_record) {
  TestImage src(16, 16, 8, 1, 0, 0, 200);
  TestImage dst(16, 16, 1, 1);
  // A direct call is needed because Binarise would discard the updated record. Level 90 must
  // overwrite the 40 passed in dwCurSlice.
  tagBINFUNCINFO info = Record(8, 90, 40);
  ASSERT_EQ(0, BinalizeRectEx(&dst.info, &src.info, &info));
  EXPECT_EQ(90u, info.dwCurSlice);
  EXPECT_EQ(0u, info.dwLines);
  ReleaseBinalizeHandle(&info);
}

TEST(AdaptRegion, text_on_an_uneven_background_is_recovered) {
  TextPage page(640, 480, 3);
  TestImage dst(page.width, page.height, 1, 1);
  ASSERT_EQ(0, Binarise(dst, page.gray, Record(8, 128, 128)));
  int64_t wrong = 0;
  for (int64_t y = 0; y < page.height; ++y) {
    for (int64_t x = 0; x < page.width; ++x) wrong += dst.bit(x, y) != page.ink(x, y);
  }
  // Multiplying by 100 keeps the one percent limit in integers: fewer than 3072 of the 307200
  // pixels may differ from the known ink.
  EXPECT_LT(wrong * 100, page.width * page.height) << wrong << " wrong pixels";
  // The same page at one fixed slice loses the darker background.
  TestImage fixed(page.width, page.height, 1, 1);
  // Mode 0 cuts the whole page at slice 128. Its error must exceed one percent, which shows that
  // the page is uneven enough for the adaptive check to mean something.
  ASSERT_EQ(0, Binarise(fixed, page.gray, Record(0, 128, 128)));
  int64_t fixed_wrong = 0;
  for (int64_t y = 0; y < page.height; ++y) {
    for (int64_t x = 0; x < page.width; ++x) fixed_wrong += fixed.bit(x, y) != page.ink(x, y);
  }
  EXPECT_GT(fixed_wrong * 100, page.width * page.height) << fixed_wrong;
}

// Block-code clean-up ----------------------------------------------------------

TEST(EdgeCorrection, isolated_codes_follow_their_neighbourhood) {
  // Only the centre cell is checked. Counts decide many of the cases: five textured blocks
  // touching a flat centre turn it into 14, while three touching and one two columns away leave it
  // 0. Five weak edges around a weak edge raise it to 15, but a strong edge among them keeps it at
  // 7.
  struct Case {
    const char* name;
    BlockGrid grid;
    int64_t row, col;
    uint8_t want;
  } cases[] = {
      {"flat among textured", Grid({"EEEEE", "EEEEE", "EE0EE", "EEEEE", "EEEEE"}), 2, 2, 14},
      {"weak edge among flat", Grid({"00000", "00000", "00700", "00000", "00000"}), 2, 2, 0},
      {"flat with half textured", Grid({"00000", "0EEE0", "0000E", "00000", "00000"}), 2, 2, 0},
      {"flat with five textured", Grid({"00000", "0EEE0", "0E0E0", "00000", "00000"}), 2, 2, 14},
      {"weak edge among weak and flat", Grid({"00000", "07770", "07770", "00000", "00000"}), 2, 2, 15},
      {"weak edge beside strong", Grid({"00000", "07F70", "07770", "00000", "00000"}), 2, 2, 7},
      {"weak edge in texture", Grid({"00000", "0CCE0", "0E7E0", "07EC0", "00000"}), 2, 2, 12},
      {"textured edge in texture", Grid({"EEEEE", "EEEEE", "EECEE", "EEEC0", "EEEEE"}), 2, 2, 14},
      {"textured edge among flat", Grid({"00000", "0000F", "00C00", "0F000", "00000"}), 2, 2, 0},
      {"textured edge among edges", Grid({"00000", "07F70", "0FC00", "00000", "00000"}), 2, 2, 7},
      {"textured alone", Grid({"00000", "07000", "00EF0", "00000", "00000"}), 2, 2, 0},
      {"strong edge in texture", Grid({"00000", "0CEC0", "0EFE0", "0CCE0", "00000"}), 2, 2, 12},
  };
  // The reference is not const because the clean-up rewrites the grid in place; the message prints
  // the grid after the pass.
  for (Case& c : cases) {
    ComplementEdge::RemoveIsolateInfo(c.grid);
    EXPECT_EQ(c.want, c.grid.at(c.row, c.col)) << c.name << "\n" << Text(c.grid);
  }
  // Narrow grids are left alone.
  BlockGrid narrow = Grid({"EEEE", "EE0E", "EEEE", "EEEE", "EEEE"});
  ComplementEdge::RemoveIsolateInfo(narrow);
  EXPECT_EQ(0, narrow.at(1, 2));
}

TEST(EdgeCorrection, strain_step_borrows_thresholds_from_neighbouring_edges) {
  struct Case {
    const char* name;
    BlockGrid grid;
    uint8_t want;
    bool from_edge_slice;
    int64_t source_row, source_col;
  } cases[] = {
      {"up-left strong edge", Grid({"FEE", "E0E", "EEE"}), 9, true, 0, 0},
      {"two weak edges", Grid({"070", "000", "070"}), 9, true, 2, 1},
      {"five textured", Grid({"ECE", "E0E", "000"}), 14, false, 1, 1},
      {"four textured", Grid({"ECE", "E00", "000"}), 0, false, 1, 1},
      {"textured with three edges", Grid({"00F", "7E0", "0C0"}), 11, false, 2, 1},
      {"strong edge in texture", Grid({"EEC", "EFE", "000"}), 12, false, 1, 1},
      {"strong edge at the border of texture", Grid({"EEC", "0F0", "E00"}), 15, false, 1, 1},
  };
  for (Case& c : cases) {
    // Fresh slices are needed per case because the step writes thresholds into them. Each cell
    // holds a different value, so the value found in the centre identifies the neighbour it was
    // copied from.
    BlockGrid edge_slice(3, 3), ave_slice(3, 3);
    for (size_t k = 0; k < 9; ++k) {
      edge_slice.cells[k] = static_cast<uint8_t>(10 + k);
      ave_slice.cells[k] = static_cast<uint8_t>(100 + k);
    }
    ComplementEdge::StrainEdge(c.grid, edge_slice, ave_slice);
    EXPECT_EQ(c.want, c.grid.at(1, 1)) << c.name;
    // Code 9 means that the centre took a neighbour's edge threshold, and code 11 that it took a
    // neighbour's average. With the other codes the source position has no meaning and is not
    // checked.
    if (c.want == 9) {
      EXPECT_EQ(edge_slice.at(c.source_row, c.source_col), edge_slice.at(1, 1)) << c.name;
    }
    if (c.want == 11) {
      EXPECT_EQ(ave_slice.at(c.source_row, c.source_col), ave_slice.at(1, 1)) << c.name;
    }
  }
  // Grids under 3 blocks have no inner block.
  BlockGrid small = Grid({"F0", "00"}), slices(2, 2);
  ComplementEdge::StrainEdge(small, slices, slices);
  EXPECT_EQ("F0\n00\n", Text(small));
}

TEST(EdgeCorrection, run_length_filter_turns_short_inner_runs_only) {
  struct Case {
    std::string in, out;
    int64_t max_len;
  } cases[] = {
      {"0010000", "0000000", 1}, {"0011000", "0011000", 1}, {"0011000", "0000000", 2},
      {"1000000", "1000000", 4}, {"0000001", "0000001", 4}, {"1101111", "1111111", 1},
      {"0101010", "0000000", 1},  // black runs go first, then the merged white run is long
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> cells;
    for (char ch : c.in) cells.push_back(static_cast<uint8_t>(ch - '0'));
    RunLenFilter::FilterLine(cells.data(), static_cast<int64_t>(cells.size()), 1, c.max_len);
    std::string got;
    for (uint8_t v : cells) got += static_cast<char>('0' + v);
    EXPECT_EQ(c.out, got) << c.in << " " << c.max_len;
  }
}

TEST(EdgeCorrection, a_lone_block_inside_texture_is_recoded_by_the_feedback) {
  // The flat block touches six textured blocks, one strong and one weak edge. The full correction
  // makes it textured and both edges textured edges.
  BlockGrid edge = Grid({"EEEEEEE", "EEEEEEE", "EEE0EEE", "EEEF7EE", "EEEEEEE", "EEEEEEE"});
  IpEdgeCorrection(edge);
  EXPECT_EQ(14, edge.at(2, 3));
  EXPECT_EQ(12, edge.at(3, 3));
  EXPECT_EQ(12, edge.at(3, 4));
  BlockGrid flat = Grid({"0000000", "0000000", "000E000", "0000000", "0000000"});
  IpEdgeCorrection(flat);
  EXPECT_EQ(0, flat.at(2, 3));
}

// Edge extraction --------------------------------------------------------------

TEST(ExtractEdge, marks_the_cells_of_edge_blocks_only) {
  // Vertical black bars 8 pixels wide on white.
  TestImage src(48, 24, 8, 1);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 48; ++x) src.row(y)[x] = (x / 8) % 2 ? 0 : 255;
  }
  TestImage dst(48, 24, 1, 1);
  ASSERT_EQ(0, Binarise(dst, src, Record(10, 128, 128)));
  // Blocks are 8 x 8 but advance by 4, so 48 columns give 11 positions and 24 rows give 5. Each
  // block marks only its upper left 4 x 4 cell.
  const int64_t bw = (48 - 4) / 4, bh = (24 - 4) / 4;
  for (int64_t i = 0; i < bh; ++i) {
    for (int64_t j = 0; j < bw; ++j) {
      // A block straddles a bar edge when its two 4-pixel halves differ.
      const bool edge = ((4 * j) / 8) % 2 != ((4 * j + 4) / 8) % 2;
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) ASSERT_EQ(edge, dst.bit(4 * j + c, 4 * i + r)) << i << " " << j;
      }
    }
  }
  // The last 4 rows and columns are never set.
  for (int64_t y = 4 * bh; y < 24; ++y) {
    for (int64_t x = 0; x < 48; ++x) ASSERT_FALSE(dst.bit(x, y));
  }
  for (int64_t y = 0; y < 24; ++y) {
    for (int64_t x = 4 * bw; x < 48; ++x) ASSERT_FALSE(dst.bit(x, y));
  }
}

TEST(ExtractEdge, flat_pages_give_nothing_and_every_block_column_is_reached) {
  TestImage flat(40, 40, 8, 1, 0, 0, 128);
  TestImage out(40, 40, 1, 1);
  ASSERT_EQ(0, Binarise(out, flat, Record(10, 128, 128)));
  for (uint8_t b : out.pixels) ASSERT_EQ(0, b);
  // Width 12 has two block columns and marks x below 8; width 16 has three and marks x below 12. A
  // loop that stopped one block early would leave the last of these clear.
  for (int64_t width : {12, 16}) {
    // A horizontal edge across the whole width: every block column is marked.
    TestImage src(width, 8, 8, 1);
    for (int y = 0; y < 8; ++y) {
      for (int64_t x = 0; x < width; ++x) src.row(y)[x] = y < 4 ? 0 : 255;
    }
    TestImage dst(width, 8, 1, 1);
    ASSERT_EQ(0, Binarise(dst, src, Record(10, 128, 128)));
    for (int64_t x = 0; x < width; ++x) {
      const bool in_grid = x < 4 * ((width - 4) / 4);
      EXPECT_EQ(in_grid, dst.bit(x, 0)) << width << " " << x;
    }
  }
}

// Mode 10 only adds marks and does not clear the rest, unlike mode 8. A caller who wants nothing
// but edges has to supply a cleared destination.
TEST(ExtractEdge, keeps_what_the_destination_held) {
  TestImage src(16, 16, 8, 1, 0, 0, 200);
  TestImage dst(16, 16, 1, 1, 0, 0, 0x81);
  ASSERT_EQ(0, Binarise(dst, src, Record(10, 128, 128)));
  for (uint8_t b : dst.pixels) ASSERT_EQ(0x81, b);
}
