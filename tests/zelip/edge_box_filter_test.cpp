// The weighted 5x5 box filter: refused records, pass-through and identity
// weights, single-tap weights that shift the image and show how lines and
// samples beyond it are repeated, per-channel weight sets, clamping, and the
// vector line function against the plain one.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/edge/box_filter.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);

// Owns the weight sets and the pointer table that the record refers to, so it must outlive the
// filter call that gets info.
struct Weights {
  std::vector<std::vector<int64_t>> sets;
  std::vector<int64_t*> pointers;
  tagBOXFILTERINFO info{};

  Weights(uint64_t type, std::vector<std::vector<int64_t>> given) : sets(std::move(given)) {
    // The pointers are taken from the member after the move, not from the argument, and the table
    // is handed to the record once it has stopped growing.
    for (auto& set : sets) pointers.push_back(set.data());
    info.dwSize = ZELIP_BOXFILTERINFO_SIZE;
    info.lType = type;
    info.lSetCount = sets.size();
    // The count comes from the first set and stands for all of them, so the sets should be equally
    // long.
    info.lCoefCount = sets.empty() ? 0 : sets[0].size();
    info.ppCoef = pointers.data();
  }
  // A copied record would still point at the table of the object it was copied from, and dangle
  // once that one is gone.
  Weights(const Weights&) = delete;
  Weights& operator=(const Weights&) = delete;
};

// 4096 at (row, column) of the window.
std::vector<int64_t> Tap(int row, int column, int64_t weight = 4096) {
  std::vector<int64_t> set(25, 0);
  // The window is stored line by line, so Tap(0, 3) fills index 3 and Tap(2, 2) index 12, the
  // centre. The filter divides by 4096, which makes the default weight a gain of one.
  set[5 * row + column] = weight;
  return set;
}

TEST(BoxFilter, refusals_leave_the_destination_untouched) {
  struct Row {
    const char* what;
    int answer;
    int64_t spp;
    uint64_t type;
    std::vector<std::vector<int64_t>> sets;
    uint32_t size;
  };
  const std::vector<int64_t> centre = Tap(2, 2);
  for (const Row& row :
       {Row{"24 weights", kInvalid, 1, 1, {std::vector<int64_t>(24, 0)}, 40},
        Row{"two sets on colour", kInvalid, 3, 1, {centre, centre}, 40},
        Row{"three sets on gray", kInvalid, 1, 1, {centre, centre, centre}, 40},
        Row{"unknown type", kInvalid, 1, 2, {centre}, 40},
        Row{"type 0 with 25 weights", kInvalid, 1, 0, {centre}, 40},
        Row{"short record", kInvalid, 1, 1, {centre}, 31},
        Row{"no weight set", kInvalid, 1, 1, {}, 40}}) {
    TestImage src(6, 4, 8, row.spp), dst(6, 4, 8, row.spp, 0, 0, 0x5A);
    FillPattern(src.pixels, 2);
    Weights weights(row.type, row.sets);
    // Set after the constructor, which fills in the valid size, so the short record is short in
    // this field alone.
    weights.info.dwSize = row.size;
    EXPECT_EQ(row.answer, BoxFilter(&dst.info, &src.info, &weights.info)) << row.what;
    // Looks at the whole buffer, so a refusal that comes after some lines were written would fail
    // here.
    EXPECT_EQ(std::vector<uint8_t>(dst.pixels.size(), 0x5A), dst.pixels) << row.what;
  }
  TestImage src(6, 4, 8, 1), narrow(5, 4, 8, 1), short_dst(6, 3, 8, 1);
  Weights weights(1, {centre});
  EXPECT_EQ(kInvalid, BoxFilter(&narrow.info, &src.info, &weights.info));
  EXPECT_EQ(kInvalid, BoxFilter(&short_dst.info, &src.info, &weights.info)) << "lines past the destination";
  EXPECT_EQ(kInvalid, BoxFilter(&src.info, &src.info, nullptr));
  // The same weights as before, now without their table; the null pointer has to be noticed before
  // a weight is read.
  weights.info.ppCoef = nullptr;
  EXPECT_EQ(kInvalid, BoxFilter(&src.info, &src.info, &weights.info));
  // 24 samples of one bit take 24 bits a pixel, as many as three bytes of colour, and 6 * 24 / 8 =
  // 18 bytes a line. This layout is answered as unsupported, not as an invalid argument.
  TestImage odd(6, 4, 1, 24, 18), odd_dst(6, 4, 1, 24, 18);
  Weights one(1, {centre});
  EXPECT_EQ(static_cast<int>(ZELIP_E_UNSUPPORTED), BoxFilter(&odd_dst.info, &odd.info, &one.info));
}

TEST(BoxFilter, pass_through_and_identity_weights_copy_the_source) {
  for (int64_t spp : {1, 3}) {
    for (uint64_t type : {0, 1}) {
      // Type 0 goes with a single weight and type 1 with 25; the table of refusals shows that type
      // 0 does not accept 25.
      Weights weights(type, {type == 0 ? std::vector<int64_t>{1} : Tap(2, 2)});
      TestImage src(11, 5, 8, spp, 11 * spp + 2), dst(11, 5, 8, spp, 11 * spp + 2);
      FillPattern(src.pixels, 6);
      ASSERT_EQ(0, BoxFilter(&dst.info, &src.info, &weights.info));
      for (int64_t y = 0; y < 5; ++y) {
        // Compares the pixels and leaves out the two padding bytes at the end of each line.
        EXPECT_TRUE(std::equal(src.row(y), src.row(y) + 11 * spp, dst.row(y))) << spp << " line " << y;
      }
    }
  }
}

// Output (x, y) of a single tap at (row, column) is the source at
// (x + column - 2, y + row - 2), clamped into the image.
TEST(BoxFilter, a_single_tap_shifts_the_image_repeating_its_edge_lines_and_samples) {
  // Heights 1 to 3 are less than the five lines of the window, so an output line can need repeats
  // above and below at once. Widths 1 and 3 do the same sideways.
  for (int64_t height : {1, 2, 3, 7}) {
    for (int64_t width : {1, 3, 9, 20}) {
      TestImage src(width, height, 8, 1);
      FillPattern(src.pixels, static_cast<uint32_t>(height * 40 + width));
      for (const auto& [row, column] : {std::pair{0, 0}, std::pair{4, 4}, std::pair{0, 3}, std::pair{4, 1}}) {
        TestImage dst(width, height, 8, 1);
        Weights weights(1, {Tap(row, column)});
        ASSERT_EQ(0, BoxFilter(&dst.info, &src.info, &weights.info));
        for (int64_t y = 0; y < height; ++y) {
          for (int64_t x = 0; x < width; ++x) {
            const int64_t sy = std::clamp<int64_t>(y + row - 2, 0, height - 1);
            const int64_t sx = std::clamp<int64_t>(x + column - 2, 0, width - 1);
            ASSERT_EQ(src.row(sy)[sx], dst.row(y)[x])
                << width << "x" << height << " tap " << row << "," << column << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(BoxFilter, colour_channels_take_their_own_set_or_the_one_set) {
  const int64_t width = 10, height = 4;
  TestImage src(width, height, 8, 3);
  FillPattern(src.pixels, 12);
  const std::vector<int64_t> left = Tap(2, 0), up = Tap(0, 2), same = Tap(2, 2);
  TestImage three(width, height, 8, 3), one(width, height, 8, 3);
  // The sets go to the channels in order: the first is copied, the second reads two pixels to the
  // left, the third two lines up.
  Weights per_channel(1, {same, left, up});
  Weights shared(1, {left});
  ASSERT_EQ(0, BoxFilter(&three.info, &src.info, &per_channel.info));
  ASSERT_EQ(0, BoxFilter(&one.info, &src.info, &shared.info));
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      const int64_t lx = std::max<int64_t>(x - 2, 0), uy = std::max<int64_t>(y - 2, 0);
      EXPECT_EQ(src.row(y)[3 * x], three.row(y)[3 * x]);
      // The shift counts pixels and not bytes: two pixels to the left are six bytes, so a channel
      // does not pick up its neighbour's values.
      EXPECT_EQ(src.row(y)[3 * lx + 1], three.row(y)[3 * x + 1]);
      EXPECT_EQ(src.row(uy)[3 * x + 2], three.row(y)[3 * x + 2]);
      for (int c = 0; c < 3; ++c) EXPECT_EQ(src.row(y)[3 * lx + c], one.row(y)[3 * x + c]);
    }
  }
}

TEST(BoxFilter, the_product_blur_keeps_flat_areas_and_sums_clamp) {
  struct Row {
    std::vector<int64_t> weights;
    uint8_t fill, expected;
  };
  std::vector<int64_t> blur(25, 164);
  // 24 * 164 + 160 = 4096, so the weights add up to exactly one and a flat area keeps its value.
  blur[24] = 160;
  // The sums before clamping are 200 * 10000 / 4096 = 488 and 200 * -2500 / 4096 = -122. The half
  // weight gives 201 / 2 = 100.5, which is cut to 100 and not rounded up.
  for (const Row& row : {Row{blur, 77, 77}, Row{std::vector<int64_t>(25, 400), 200, 255},
                         Row{std::vector<int64_t>(25, -100), 200, 0}, Row{Tap(2, 2, 2048), 201, 100}}) {
    TestImage src(12, 6, 8, 1, 0, 0, row.fill), dst(12, 6, 8, 1);
    Weights weights(1, {row.weights});
    ASSERT_EQ(0, BoxFilter(&dst.info, &src.info, &weights.info));
    EXPECT_EQ(std::vector<uint8_t>(dst.pixels.size(), row.expected), dst.pixels) << int(row.fill);
  }
}

TEST(BoxFilterLine, vector_and_plain_agree_for_16_bit_weights) {
  const int64_t width = 29;
  // Each line is four samples longer than the output: output x uses samples x to x + 4, so the
  // line functions expect two extra samples at both ends and do no repeating of their own.
  std::vector<uint8_t> padded(5 * (width + 4));
  FillPattern(padded, 13);
  const uint8_t* rows[5];
  for (int r = 0; r < 5; ++r) rows[r] = padded.data() + r * (width + 4);
  std::vector<uint8_t> noise(50);
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    FillPattern(noise, seed);
    std::vector<int64_t> weights(25);
    // Mixed signs; the last seed spans the whole 16-bit range.
    for (int i = 0; i < 25; ++i) {
      // Two noise bytes make a number from 0 to 65535. Seed 4 shifts it to -32768 to 32767, both
      // ends of a signed 16-bit weight; the others reduce it to -200 to 499.
      const int word = noise[2 * i] << 8 | noise[2 * i + 1];
      weights[i] = seed == 4 ? word - 32768 : word % 700 - 200;
    }
    std::vector<uint8_t> plain(width), vector(width);
    BoxFilter_W5_DIV4096_Simple(rows, width, plain.data(), weights.data());
    BoxFilter_W5_DIV4096_Sse2(rows, width, vector.data(), weights.data());
    // A width of 29 is no multiple of 8 or 16, so the samples left after the last full vector are
    // compared too.
    EXPECT_EQ(plain, vector) << seed;
  }
}

}  // namespace
