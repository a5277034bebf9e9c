// Minimum, median and maximum filters against a brute-force reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "border/zelip/zelip_exports.h"
#include "support/image_fixture.h"

namespace {

// Rank `rank` of the `size` samples around each one of a sequence, the ends
// repeated.
std::vector<int> RankLine(const std::vector<int>& in, int size, int rank) {
  // An odd size reaches the same distance both ways: size 5 gives half 2 and the window k - 2 to k
  // + 2, while size 1 gives half 0 and a window of one sample.
  const int n = static_cast<int>(in.size()), half = size / 2;
  std::vector<int> out(in.size());
  for (int k = 0; k < n; ++k) {
    std::vector<int> window;
    // Clamping the index repeats the end samples, so the window holds 2 x half + 1 values
    // everywhere. With four samples, size 5 at k = 0 reads indices 0, 0, 0, 1, 2. An empty
    // sequence never gets here.
    for (int j = k - half; j <= k + half; ++j) window.push_back(in[std::min(n - 1, std::max(0, j))]);
    std::sort(window.begin(), window.end());
    out[k] = window[rank];
  }
  return out;
}

// Rows first, then columns, each channel on its own.
std::vector<uint8_t> Reference(const TestImage& image, int size, int rank) {
  const int64_t w = image.info.lWidth, h = image.info.lHeight, spp = image.info.lSpp,
                sync = image.info.lSync;
  // Both passes work on this copy, so the column pass reads what the row pass left. That order
  // matters for the median, where columns first can give other values. Padding bytes keep the
  // source's content.
  std::vector<uint8_t> out = image.pixels;
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t c = 0; c < spp; ++c) {
      std::vector<int> line;
      for (int64_t x = 0; x < w; ++x) line.push_back(out[y * sync + x * spp + c]);
      const auto done = RankLine(line, size, rank);
      for (int64_t x = 0; x < w; ++x) out[y * sync + x * spp + c] = static_cast<uint8_t>(done[x]);
    }
  }
  // No channel loop is needed here: bytes one stride apart belong to the same channel, so each
  // byte column is a sequence of its own.
  for (int64_t b = 0; b < w * spp; ++b) {
    std::vector<int> column;
    for (int64_t y = 0; y < h; ++y) column.push_back(out[y * sync + b]);
    const auto done = RankLine(column, size, rank);
    for (int64_t y = 0; y < h; ++y) out[y * sync + b] = static_cast<uint8_t>(done[y]);
  }
  return out;
}

// Smallest or largest sample of the whole size x size window, edges clamped:
// what the separable minimum and maximum must equal.
uint8_t WindowExtreme(const TestImage& image, int64_t x, int64_t y, int64_t c, int size, bool largest) {
  const int64_t w = image.info.lWidth, h = image.info.lHeight, spp = image.info.lSpp;
  int best = largest ? 0 : 255;
  // The minus binds before the division, which truncates toward zero, so size 3 runs from -1 to 1
  // and size 1 from 0 to 0.
  for (int64_t dy = -size / 2; dy <= size / 2; ++dy) {
    for (int64_t dx = -size / 2; dx <= size / 2; ++dx) {
      const int64_t yy = std::min(h - 1, std::max<int64_t>(0, y + dy));
      const int64_t xx = std::min(w - 1, std::max<int64_t>(0, x + dx));
      const int v = image.row(yy)[xx * spp + c];
      best = largest ? std::max(best, v) : std::min(best, v);
    }
  }
  return static_cast<uint8_t>(best);
}

struct Shape {
  int64_t width, height, spp, sync;
};

// A width of 7 in a stride of 8, and 13 x 3 = 39 bytes in 44, leave padding at the row ends. Each
// height is below 21, so the largest window, reaching 10 rows either way, overruns both the top
// and the bottom of some column.
const Shape kShapes[] = {{1, 1, 1, 0}, {7, 5, 1, 8}, {13, 9, 3, 44}, {3, 17, 3, 0}, {32, 2, 1, 0}};

enum class Kind { kMinimum, kMedian, kMaximum };

// Hides the differing argument orders from the tests: the maximum takes its destination first, the
// other two their source. Swapping the arguments would still compile, since both have the same
// type.
int RunFilter(Kind kind, tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, int size) {
  switch (kind) {
    case Kind::kMinimum: return MinimumFilter(src, dst, size);
    case Kind::kMedian: return MedianFilter(src, dst, size);
    case Kind::kMaximum: return MaximumFilter(dst, src, size);
  }
  return -1;
}

// Index into the ascending window that RankLine sorts: size 5 gives 0, 2 and 4 for the three
// kinds, and size 1 gives 0 for each.
int RankOf(Kind kind, int size) {
  return kind == Kind::kMinimum ? 0 : kind == Kind::kMedian ? size / 2 : size - 1;
}

}  // namespace

TEST(RankFilters, every_filter_matches_the_separable_brute_force_rank_on_random_images) {
  uint32_t seed = 1;
  for (const Shape& shape : kShapes) {
    for (int size : {1, 3, 5, 9, 21}) {
      for (Kind kind : {Kind::kMinimum, Kind::kMedian, Kind::kMaximum}) {
        TestImage src(shape.width, shape.height, 8, shape.spp, shape.sync);
        FillPattern(src.pixels, ++seed);
        TestImage dst(shape.width, shape.height, 8, shape.spp, shape.sync);
        // Reference reads src after the filter has run, so the expected values hold only if the
        // filter left the source alone. The comparison with this copy establishes that.
        const std::vector<uint8_t> original = src.pixels;
        ASSERT_EQ(0, RunFilter(kind, &src.info, &dst.info, size));
        const std::vector<uint8_t> expected = Reference(src, size, RankOf(kind, size));
        EXPECT_EQ(original, src.pixels) << "the source stays as it was";
        for (int64_t y = 0; y < shape.height; ++y) {
          for (int64_t b = 0; b < shape.width * shape.spp; ++b) {
            ASSERT_EQ(expected[y * src.info.lSync + b], dst.row(y)[b])
                << "shape " << shape.width << "x" << shape.height << "x" << shape.spp << " size " << size
                << " rank " << RankOf(kind, size) << " at byte " << b << " row " << y;
            // A minimum of row minima is the minimum of the whole square, and likewise for the
            // maximum, so these two get a second, independent check. A median of row medians need
            // not be the median of the square, so it is left out.
            if (kind != Kind::kMedian) {
              // Byte b splits into pixel and channel: with three samples, byte 7 is pixel 2,
              // channel 1.
              ASSERT_EQ(WindowExtreme(src, b / shape.spp, y, b % shape.spp, size, kind == Kind::kMaximum),
                        dst.row(y)[b]);
            }
          }
        }
      }
    }
  }
}

TEST(RankFilters, size_one_copies_the_source_unchanged) {
  TestImage src(9, 4, 8, 3);
  FillPattern(src.pixels, 77);
  // The 0x5A fill differs from the patterned source, so a call that answers 0 without writing
  // would show.
  TestImage dst(9, 4, 8, 3, 0, 0, 0x5A);
  ASSERT_EQ(0, MedianFilter(&src.info, &dst.info, 1));
  EXPECT_EQ(src.pixels, dst.pixels);
}

TEST(RankFilters, three_by_three_minimum_grows_one_black_pixel_into_a_block) {
  TestImage page(7, 6, 8, 1, 0, 0, 255);
  page.row(2)[4] = 0;
  // The windows must see the old pixels although the output replaces them. If rows already written
  // were read again, the black would spread past the three by three block.
  ASSERT_EQ(0, MinimumFilter(&page.info, &page.info, 3));  // one record: in place
  for (int64_t y = 0; y < 6; ++y) {
    for (int64_t x = 0; x < 7; ++x) {
      const bool in_block = y >= 1 && y <= 3 && x >= 3 && x <= 5;
      EXPECT_EQ(in_block ? 0 : 255, page.row(y)[x]) << x << "," << y;
    }
  }
}

TEST(RankFilters, maximum_takes_the_destination_first) {
  TestImage a(6, 5, 8, 1, 0, 0, 10);
  TestImage b(6, 5, 8, 1, 0, 0, 10);
  a.row(2)[2] = 200;
  a.row(3)[4] = 1;
  TestImage a_copy(6, 5, 8, 1);
  // Assigning a vector may move its storage, so the record's pointer is set again afterwards.
  a_copy.pixels = a.pixels;
  a_copy.info.lpImage = a_copy.pixels.data();
  // Both calls read `a` and write `b`.
  ASSERT_EQ(0, MaximumFilter(&b.info, &a.info, 3));
  // The window around row 1, column 1 reaches the 200 at row 2, column 2. The one around row 4,
  // column 4 holds the 1 from row 3, but a maximum ignores it and stays at 10.
  EXPECT_EQ(200, b.row(1)[1]);
  EXPECT_EQ(10, b.row(4)[4]);
  ASSERT_EQ(0, MinimumFilter(&a.info, &b.info, 3));
  EXPECT_EQ(a_copy.pixels, a.pixels);
  // Row 4, column 5 touches the 1 at row 3, column 4, so the minimum has overwritten b's earlier
  // result there.
  EXPECT_EQ(1, b.row(4)[5]);
  EXPECT_EQ(10, b.row(0)[0]);
}

TEST(RankFilters, refused_calls_answer_their_codes_and_write_nothing) {
  struct Case {
    const char* name;
    int size;
    int64_t dst_bps, dst_spp, src_bps, src_spp;
    uint32_t src_order;
    int64_t src_height;
    bool null_pixels;
    uint32_t code;
  };
  const Case cases[] = {
      {"even size", 4, 8, 1, 8, 1, 0, 3, false, ZELIP_E_INVALID_ARG},
      {"size zero", 0, 8, 1, 8, 1, 0, 3, false, ZELIP_E_INVALID_ARG},
      {"negative size", -3, 8, 1, 8, 1, 0, 3, false, ZELIP_E_INVALID_ARG},
      {"null pixels", 3, 8, 1, 8, 1, 0, 3, true, ZELIP_E_OUT_OF_MEMORY},
      {"pixel sizes differ", 3, 8, 3, 8, 1, 0, 3, false, ZELIP_E_INVALID_ARG},
      {"one-bit images", 3, 1, 1, 1, 1, 0, 3, false, ZELIP_E_INVALID_ARG},
      {"16-bit samples", 3, 16, 1, 16, 1, 0, 3, false, ZELIP_E_INVALID_ARG},
      {"line-order colour", 3, 8, 3, 8, 3, 1, 3, false, ZELIP_E_INVALID_ARG},
      {"image sizes differ", 3, 8, 1, 8, 1, 0, 2, false, ZELIP_E_INVALID_ARG},
  };
  for (const Case& c : cases) {
    // Source and destination get different fills, 9 and 7, so copied source values would show up
    // in the destination.
    TestImage src(8, c.src_height, c.src_bps, c.src_spp, 0, c.src_order, 9);
    TestImage dst(8, 3, c.dst_bps, c.dst_spp, 0, c.src_order, 7);
    if (c.null_pixels) src.info.lpImage = nullptr;
    // The three filters share one destination, which is checked once after the last of them, so a
    // write by any one is caught.
    for (Kind kind : {Kind::kMinimum, Kind::kMedian, Kind::kMaximum}) {
      EXPECT_EQ(static_cast<int>(c.code), RunFilter(kind, &src.info, &dst.info, c.size)) << c.name;
    }
    EXPECT_TRUE(std::all_of(dst.pixels.begin(), dst.pixels.end(), [](uint8_t v) { return v == 7; }))
        << c.name;
  }
  TestImage page(4, 4, 8, 1);
  EXPECT_EQ(static_cast<int>(ZELIP_E_INVALID_ARG), MedianFilter(nullptr, &page.info, 3));
  EXPECT_EQ(static_cast<int>(ZELIP_E_INVALID_ARG), MaximumFilter(&page.info, nullptr, 3));
}
