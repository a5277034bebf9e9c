// The fast forms behind blank-page edge counting against their plain twins
// on random pages: block statistics from grid cells against GetBlockInfo,
// the cell rows' vector form against the plain one, mode 10's marking, and
// the word-wide transition count against the byte one.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "zelip/src/analysis/count_edge.h"
#include "zelip/src/binarize/adapt_region.h"
#include "zelip/src/binarize/block_cells.h"
#include "border/zelip/zelip_records.h"

namespace {

// A gray page of regions with their own level and noise amplitude, and
// dark bars: flat, textured and edge blocks all occur.
std::vector<uint8_t> random_gray(std::mt19937& rng, int64_t width, int64_t height, int64_t sync) {
  // Bytes past the width keep this fill, since the regions and bars below stop at width; only a
  // row's first width bytes are picture.
  std::vector<uint8_t> page(static_cast<size_t>(sync * height), 0xA5);
  std::uniform_int_distribution<int> level(0, 255), amplitude(0, 90), coin(0, 99);
  // Thirteen is no multiple of the 4-pixel cell, so region borders wander through the cells: they
  // start at 0, 13, 26 and 39, which are offsets 0, 1, 2 and 3 within a cell.
  const int64_t region = 13;
  for (int64_t ry = 0; ry < height; ry += region)
    for (int64_t rx = 0; rx < width; rx += region) {
      // About 40 of 100 regions get amplitude 0 and are perfectly flat. The amplitude is drawn
      // only for the others, so the number of draws differs from region to region, and a change
      // here shifts every later random value of the seed.
      const int base = level(rng), amp = coin(rng) < 40 ? 0 : amplitude(rng);
      for (int64_t y = ry; y < std::min(height, ry + region); ++y)
        for (int64_t x = rx; x < std::min(width, rx + region); ++x) {
          // The remainder is cast to int before amp is taken off, because the subtraction has to
          // go negative: with amp 10 it yields 0 to 20, then -10 to 10. The sum can leave the byte
          // range and is clamped when stored.
          const int v = base + (amp ? static_cast<int>(rng() % (2 * amp + 1)) - amp : 0);
          page[static_cast<size_t>(y * sync + x)] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    }
  for (int k = 0; k < 6; ++k) {
    // The start always lies inside the page, while the 1 to 9 columns and 1 to 30 rows may run
    // past it; the loops cut them at the page's edge.
    const int64_t x0 = rng() % width, y0 = rng() % height, w = 1 + rng() % 9, h = 1 + rng() % 30;
    for (int64_t y = y0; y < std::min(height, y0 + h); ++y)
      for (int64_t x = x0; x < std::min(width, x0 + w); ++x) page[static_cast<size_t>(y * sync + x)] = 10;
  }
  return page;
}

// Dimensions are in pixels; padding is the number of extra bytes that end each gray row.
struct Size {
  int64_t width, height, padding;
};
// Widths that are multiples of 4, 8 or 16 stand beside odd ones, so the vector forms meet full
// strides as well as leftover columns.
constexpr Size kSizes[] = {{8, 8, 0},   {12, 9, 3},    {16, 16, 0},  {21, 13, 5},
                           {67, 41, 1}, {131, 77, 13}, {259, 35, 0}, {37, 12, 2}};

// A random gray band of a size and its block grid.
struct Band {
  Band(std::mt19937& rng, const Size& s)
      : sync(s.width + s.padding),
        bw(AdaptRegionBin::GridCount(s.width)),
        bh(AdaptRegionBin::GridCount(s.height)),
        page(random_gray(rng, s.width, s.height, sync)) {}
  // These must stay declared before page: members are initialised in declaration order, and the
  // initialiser of page reads sync.
  int64_t sync, bw, bh;
  std::vector<uint8_t> page;
};

// Every cell row of the band is computed by the plain form and then by each vector form from the
// same arguments, and the results are compared field by field. All four combinations of the two
// optional parts are run.
TEST(BlockCells, cell_rows_vector_form_equals_the_plain_form) {
  std::mt19937 rng(1);
  for (const Size& s : kSizes) {
    const Band band(rng, s);
    const int64_t sync = band.sync, bw = band.bw, bh = band.bh;
    const std::vector<uint8_t>& page = band.page;
    // A block spans two cell rows, so bh rows of blocks need bh + 1 rows of cells, and likewise bw
    // + 1 cells across.
    for (int64_t i = 0; i <= bh; ++i)
      for (int flags = 0; flags < 4; ++flags) {
        // Bit 0 asks for down and bit 1 for extremes. The last cell row has no successor in the
        // grid, so down is withheld there: at i == bh, flags 3 asks for extremes alone.
        const bool down = (flags & 1) && i < bh, extremes = flags & 2;
        const AdaptRegionBin::CellRowArgs args{&page[static_cast<size_t>(4 * i * sync)], sync, s.width, bw + 1, down,
                                               extremes};
        AdaptRegionBin::CellRow plain;
        plain.resize(bw + 1);
        AdaptRegionBin::CellRowPlain(plain, args);
        for (auto form : {AdaptRegionBin::CellRowVector, AdaptRegionBin::CellRowAvx2}) {
          // Running the AVX2 form on a processor without those instructions would end the test
          // program, so it is passed over there.
          if (form == AdaptRegionBin::CellRowAvx2 && !__builtin_cpu_supports("avx2")) continue;
          AdaptRegionBin::CellRow vector;
          vector.resize(bw + 1);
          form(vector, args);
          SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " row " + std::to_string(i) +
                       (form == AdaptRegionBin::CellRowAvx2 ? " avx2" : " ssse3"));
          EXPECT_EQ(plain.sum, vector.sum);
          EXPECT_EQ(plain.inner, vector.inner);
          EXPECT_EQ(plain.right, vector.right);
          EXPECT_EQ(plain.down, vector.down);
          // The lo and hi fields are compared only when the arguments asked for them.
          if (extremes) {
            EXPECT_EQ(plain.lo, vector.lo);
            EXPECT_EQ(plain.hi, vector.hi);
          }
        }
      }
  }
}

// Cells are computed once per row and shared by the neighbouring blocks, whereas GetBlockInfo
// reads each block from the pixels again. The statistics must agree exactly, with no tolerance.
TEST(BlockCells, blocks_combined_from_cells_equal_the_blocks_own_statistics) {
  std::mt19937 rng(2);
  for (const Size& s : kSizes) {
    const Band band(rng, s);
    const int64_t sync = band.sync, bw = band.bw, bh = band.bh;
    const std::vector<uint8_t>& page = band.page;
    std::vector<AdaptRegionBin::CellRow> rows(static_cast<size_t>(bh + 1));
    for (int64_t i = 0; i <= bh; ++i) {
      rows[static_cast<size_t>(i)].resize(bw + 1);
      // Extremes are requested for every row because CombineCells is called below with its last
      // argument true.
      AdaptRegionBin::ComputeCellRow(rows[static_cast<size_t>(i)],
                                     {&page[static_cast<size_t>(4 * i * sync)], sync, s.width, bw + 1, i < bh, true});
    }
    for (int64_t i = 0; i < bh; ++i)
      for (int64_t j = 0; j < bw; ++j) {
        // Blocks start every 4 pixels in both directions: block (1, 2) begins at row 4, column 8,
        // and is combined from cell rows 1 and 2 starting at cell 2.
        const AdaptRegionBin::BlockInfo want =
            AdaptRegionBin::GetBlockInfo(&page[static_cast<size_t>(4 * i * sync + 4 * j)], sync);
        const AdaptRegionBin::BlockInfo got = AdaptRegionBin::CombineCells(
            rows[static_cast<size_t>(i)], rows[static_cast<size_t>(i + 1)], j, true);
        ASSERT_EQ(want.contrast, got.contrast) << i << "," << j;
        ASSERT_EQ(want.variation, got.variation) << i << "," << j;
        ASSERT_EQ(want.mid_range, got.mid_range) << i << "," << j;
      }
  }
}

TEST(BlockCells, edge_marking_from_cells_equals_the_marking_block_by_block) {
  std::mt19937 rng(3);
  // The pairs cover equal levels at both ends and in the middle, and a second level below and
  // above the first.
  const uint32_t levels[][2] = {{128, 128}, {0, 0}, {255, 255}, {128, 40}, {128, 200}};
  for (const Size& s : kSizes) {
    for (const auto& level : levels) {
      // A binary row is rounded up to whole 32-bit words: 67 pixels need 9 bytes and get (67 + 31)
      // / 32 * 4 = 12.
      const int64_t sync = s.width + s.padding, dst_sync = (s.width + 31) / 32 * 4;
      const std::vector<uint8_t> page = random_gray(rng, s.width, s.height, sync);
      const AdaptRegionBin::Params params = AdaptRegionBin::ParamsFromLevels(level[0], level[1]);
      // The destination is ORed into: start from the same random bits.
      std::vector<uint8_t> plain(static_cast<size_t>(dst_sync * s.height));
      // Combining three draws leaves a bit set about one time in eight, so most marks land on
      // clear bits and show up, while the set bits reveal a form that overwrites instead of
      // merging.
      for (uint8_t& b : plain) b = static_cast<uint8_t>(rng() & rng() & rng());
      std::vector<uint8_t> cells = plain;
      ExtractEdge::IpDetectEdgeInfo(plain.data(), dst_sync, page.data(), sync, s.width, s.height, params);
      AdaptRegionBin::DetectEdgeCellsFromCells(cells.data(), dst_sync, page.data(), sync, s.width, s.height, params);
      EXPECT_EQ(plain, cells) << s.width << "x" << s.height << " levels " << level[0] << "/" << level[1];
    }
  }
}

TEST(BlockCells, word_wide_transition_count_equals_the_byte_count) {
  std::mt19937 rng(4);
  for (int round = 0; round < 300; ++round) {
    const int64_t width = 1 + rng() % 200, height = 1 + rng() % 20;
    // The row's own bytes are followed by 0, 4 or 8 spare ones; the remainder is taken before the
    // multiplication.
    const int64_t stride = (width + 7) / 8 + rng() % 3 * 4;
    std::vector<uint8_t> bits(static_cast<size_t>(stride * height));
    // Each extra AND halves the share of set bits, from about 1/2 at density 0 to 1/16 at 3, which
    // goes from busy rows to long runs of zeros.
    const int density = static_cast<int>(rng() % 4);
    for (uint8_t& b : bits) {
      b = static_cast<uint8_t>(rng());
      for (int d = 0; d < density; ++d) b &= static_cast<uint8_t>(rng());
    }
    // The remainders run up to and including width and height, so a side may lie on the image's
    // end.
    int64_t left = rng() % (width + 1), right = rng() % (width + 1), top = rng() % (height + 1),
            bottom = rng() % (height + 1);
    // Every third round counts the whole image; the others take a rectangle at arbitrary bit
    // offsets.
    if (round % 3 == 0) left = 0, right = width, top = 0, bottom = height;
    // Only the order is repaired: 7 and 3 become 3 and 7, while equal sides stay and give an empty
    // rectangle.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const EdgeCounts plain = CountTransitionsPlain(bits.data(), stride, width, height, left, top, right, bottom);
    const EdgeCounts words = CountTransitionsWords(bits.data(), stride, width, height, left, top, right, bottom);
    ASSERT_EQ(plain.horizontal, words.horizontal) << "round " << round;
    ASSERT_EQ(plain.vertical, words.vertical) << "round " << round;
  }
}

}  // namespace

namespace {

// Both forms read the same plain cell rows, so a mismatch points to the marking and not to the
// cells. The levels include a pair beyond the byte range.
TEST(BlockCells, edge_marks_vector_form_equals_the_plain_form) {
  std::mt19937 rng(5);
  const uint32_t levels[][2] = {{128, 128}, {0, 0}, {255, 255}, {128, 40}, {300, 400}};
  for (const Size& s : kSizes) {
    const Band band(rng, s);
    const int64_t sync = band.sync, bw = band.bw, bh = band.bh;
    const std::vector<uint8_t>& page = band.page;
    for (const auto& level : levels) {
      const AdaptRegionBin::Params params = AdaptRegionBin::ParamsFromLevels(level[0], level[1]);
      AdaptRegionBin::CellRow rows[2];
      for (auto& r : rows) r.resize(bw + 1);
      for (int64_t i = 0; i < bh; ++i) {
        // Row i of blocks needs cell rows i and i + 1, both computed afresh on each step; extremes
        // are not requested.
        for (int k = 0; k < 2; ++k)
          AdaptRegionBin::CellRowPlain(rows[k], {&page[static_cast<size_t>(4 * (i + k) * sync)], sync, s.width,
                                                 bw + 1, i + k < bh, false});
        // The two fills are complements of each other, so a bit that both forms leave unwritten
        // differs and fails the comparison. The length is half the block count rounded up: 5
        // blocks take 3 bytes.
        std::vector<uint8_t> plain(static_cast<size_t>((bw + 1) / 2), 0x5A), vector(plain.size(), 0xA5);
        const bool any_plain = AdaptRegionBin::EdgeMarksPlain(plain.data(), rows[0], rows[1], bw, params);
        const bool any_vector = AdaptRegionBin::EdgeMarksVector(vector.data(), rows[0], rows[1], bw, params);
        EXPECT_EQ(plain, vector) << s.width << "x" << s.height << " row " << i;
        EXPECT_EQ(any_plain, any_vector);
      }
    }
  }
}

// The whole colour count both ways, both flags, on random colour pages
// whose planes differ.
TEST(BlockCells, colour_count_in_one_pass_equals_the_count_plane_by_plane) {
  std::mt19937 rng(6);
  for (const Size& s : kSizes) {
    for (uint32_t flags : {0u, 1u}) {
      const int64_t sync = 3 * s.width + s.padding;
      std::vector<uint8_t> pixels(static_cast<size_t>(sync * s.height));
      for (int k = 0; k < 3; ++k) {
        // Each plane is drawn separately without padding and then spread over every third byte, so
        // sample k of pixel x lands at 3 * x + k.
        const std::vector<uint8_t> plane = random_gray(rng, s.width, s.height, s.width);
        for (int64_t y = 0; y < s.height; ++y)
          for (int64_t x = 0; x < s.width; ++x)
            pixels[static_cast<size_t>(y * sync + 3 * x + k)] = plane[static_cast<size_t>(y * s.width + x)];
      }
      tagZELIMAGEINFO page{};
      page.cbSize = sizeof page;
      page.lpImage = pixels.data();
      page.lWidth = s.width;
      page.lHeight = s.height;
      page.lSync = sync;
      page.tImageSize = pixels.size();
      page.lBps = 8;
      page.lSpp = 3;
      page.lXResolution = page.lYResolution = 300;
      tagCOUNT_EDGE_INFO rec{};
      rec.dwSize = sizeof rec;
      rec.dwMethod = 10;
      rec.dwLevel1 = rec.dwLevel2 = 128;
      rec.lLeft = s.width / 5;
      rec.lTop = s.height / 7;
      rec.lRight = s.width - s.width / 6;
      rec.lBottom = s.height;
      rec.dwFlags = flags;
      const EdgeCounts planes = CountColourByPlanes(page, rec), cells = CountColourEdgeCells(page, rec);
      EXPECT_EQ(planes.horizontal, cells.horizontal) << s.width << "x" << s.height << " flags " << flags;
      EXPECT_EQ(planes.vertical, cells.vertical) << s.width << "x" << s.height << " flags " << flags;
    }
  }
}

}  // namespace
