// Edge emphasis with a symmetric 5x5 kernel: refusals with the destination
// untouched, the byte copy when the gains are off, the 5x5 engine against
// the all-coefficient reference filter on both paths, the cross kernel's
// colour route against the gray engine, and where the paths part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/core/cpu_features.h"
#include "zelip/src/edge/edge_common.h"
#include "zelip/src/edge/edge_emphasis.h"
#include "border/zelip/zelip_exports.h"

namespace {

// Both codes are cast to int so that they fit Row::answer and compare directly with what
// EdgeFuncEx2 gives. The engine tests further down compare with the uncast constants.
constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);
constexpr int kUnsupported = static_cast<int>(ZELIP_E_UNSUPPORTED);

// The product's edge kernel: 8-neighbour high pass in the 5x5 field.
const std::vector<int64_t> kProductKernel = {0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, -1, 8, -1, 0,
                                             0, -1, -1, -1, 0, 0, 0, 0, 0, 0};
// The taps add up to zero (4 - 4), so a flat area gives no response and keeps its samples. Rows 1
// and 3 are equal, as the engine demands of a kernel.
const std::vector<int64_t> kCross = {0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 4, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0};
// Vertically symmetric, columns not.
const std::vector<int64_t> kWide = {1, -2, 0, 3, -1, -2, 0, -4, 1, 2, 0, -5, 20, -3, 1, -2, 0, -4, 1, 2, 1, -2, 0, 3, -1};

// Builds a parameter record from a kernel and two sets of threshold, gain numerator and gain
// denominator. A gain of n = 48 over d = 128 adds 0.375 of the response to the sample. The kernel
// must hold at least 25 values, because the copy loop doesn't look at its size.
tagEDGEINFO2 Record(const std::vector<int64_t>& kernel, int64_t t1, int64_t n1, int64_t d1, int64_t t2, int64_t n2,
                    int64_t d2) {
  // Value initialisation zeroes whatever the lines below don't set, so no test depends on stack
  // contents.
  tagEDGEINFO2 info{};
  info.dwSize = sizeof info;
  // Coefficients run row by row: index i is row i / 5, column i % 5, so the centre is 12 and rows
  // 0 and 4 start at 0 and 20.
  for (size_t i = 0; i < 25; ++i) info.lCoef[i] = kernel[i];
  info.lThreshold1 = t1;
  info.lLevel1n = n1;
  info.lLevel1d = d1;
  info.lThreshold2 = t2;
  info.lLevel2n = n2;
  info.lLevel2d = d2;
  return info;
}

// Each row departs from a valid 8x5 gray call in the point that its text names, so an expected
// code can be traced to that point. The gain numerator for level 1 is 32 throughout, which keeps
// the gains on and stops the calls from ending in the plain copy.
TEST(EdgeFuncEx2, refusals_leave_the_destination_untouched) {
  struct Row {
    const char* what;
    int answer;
    int64_t src_width, src_height, src_bps, src_spp;
    std::vector<int64_t> kernel;
    int64_t d1, n2, d2;
  };
  // Index 20 is row 4, column 0, where row 0 holds 0. Index 6 is row 1, column 1, whose partner at
  // 16 stays -1. Each change thus breaks one of the two row pairs and leaves the other intact.
  std::vector<int64_t> rows04 = kProductKernel, rows13 = kProductKernel;
  rows04[20] = 5;
  rows13[6] = 3;
  for (const Row& row : {Row{"width", kInvalid, 7, 5, 8, 1, kProductKernel, 128, 0, 128},
                         Row{"height", kInvalid, 8, 4, 8, 1, kProductKernel, 128, 0, 128},
                         Row{"16-bit samples", kInvalid, 8, 5, 16, 1, kProductKernel, 128, 0, 128},
                         Row{"row 0 differs from row 4", kInvalid, 8, 5, 8, 1, rows04, 128, 0, 128},
                         Row{"row 1 differs from row 3", kInvalid, 8, 5, 8, 1, rows13, 128, 0, 128},
                         Row{"level1 denominator 0", kInvalid, 8, 5, 8, 1, kProductKernel, 0, 0, 128},
                         Row{"gray cross, denominator 0", kInvalid, 8, 5, 8, 1, kCross, 0, 0, 128},
                         Row{"level2 denominator 0", kInvalid, 8, 5, 8, 1, kProductKernel, 128, 5, 0},
                         Row{"24 one-bit samples", kUnsupported, 8, 5, 1, 24, kProductKernel, 128, 0, 128},
                         Row{"24 one-bit samples, cross", kUnsupported, 8, 5, 1, 24, kCross, 128, 0, 128}}) {
    // The line length for 8 pixels is 8 x bps x spp / 8 bytes, hence bps x spp: 8 for gray, 16 for
    // 16-bit samples, 24 for 24 one-bit samples. The source that is 7 wide also gets 8 bytes, so
    // its width differs from the destination's but its line length doesn't.
    TestImage src(row.src_width, row.src_height, row.src_bps, row.src_spp, row.src_bps * row.src_spp);
    // The destination takes the source's format, so a format row isn't refused merely because the
    // two images differ. The 0xA5 fill is what the check for an untouched destination looks for.
    TestImage dst(8, 5, row.src_bps == 16 ? 16 : 8, row.src_bps == 16 ? 1 : row.src_spp == 24 ? 3 : 1,
                  row.src_bps * row.src_spp, 0, 0xA5);
    // The buffer was laid out as 3 samples of 8 bits. Relabelling it as 24 samples of 1 bit keeps
    // 24 bits per pixel, so the line length stays right.
    if (row.src_spp == 24) dst.info.lBps = 1, dst.info.lSpp = 24;
    FillPattern(src.pixels, 1);
    tagEDGEINFO2 info = Record(row.kernel, 0, 32, row.d1, 0, row.n2, row.d2);
    EXPECT_EQ(row.answer, EdgeFuncEx2(&dst.info, &src.info, &info)) << row.what;
    // The whole buffer is compared, so a refusal that comes after even one written byte fails
    // here.
    EXPECT_EQ(std::vector<uint8_t>(dst.pixels.size(), 0xA5), dst.pixels) << row.what;
  }
  TestImage image(8, 5, 8, 1);
  tagEDGEINFO2 info = Record(kProductKernel, 0, 32, 128, 0, 0, 128);
  // Passing one record as both images is refused. Filtering in place is done with two records that
  // point at one buffer, as the engine tests below do through EdgeFunc_5x5_Mode.
  EXPECT_EQ(kInvalid, EdgeFuncEx2(&image.info, &image.info, &info)) << "same record";
  EXPECT_EQ(kInvalid, EdgeFuncEx2(&image.info, nullptr, &info));
  TestImage other(8, 5, 8, 1);
  EXPECT_EQ(kInvalid, EdgeFuncEx2(&other.info, &image.info, nullptr));
  // One byte less than height times line length is enough for a refusal, although the pixel buffer
  // itself still has its full size.
  other.info.tImageSize -= 1;
  EXPECT_EQ(kInvalid, EdgeFuncEx2(&other.info, &image.info, &info)) << "buffer shorter than its lines";
}

TEST(EdgeFuncEx2, gains_off_copy_the_source_whatever_the_kernel) {
  std::vector<int64_t> asymmetric = kWide;
  // Row 0 now starts with 99 and row 4 with 1. Together with the zero denominators below, this
  // would be refused if a gain were on, so an answer of 0 shows that the copy is chosen before
  // those checks count.
  asymmetric[0] = 99;
  TestImage src(6, 4, 8, 3), dst(6, 4, 8, 3);
  FillPattern(src.pixels, 5);
  tagEDGEINFO2 info = Record(asymmetric, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(0, EdgeFuncEx2(&dst.info, &src.info, &info));
  EXPECT_EQ(src.pixels, dst.pixels);
}

TEST(EdgeFuncEx2, known_answer_of_the_product_kernel_on_a_bright_dot) {
  TestImage src(5, 5, 8, 1, 0, 0, 100), dst(5, 5, 8, 1);
  src.row(2)[2] = 200;
  tagEDGEINFO2 info = Record(kProductKernel, 0, 48, 128, 0, 0, 128);
  ASSERT_EQ(0, EdgeFuncEx2(&dst.info, &src.info, &info));
  // Centre: 8 x 200 - 800 = 800, 200 + 300 clamps; its eight neighbours:
  // -100 x 48 / 128 = -37; the rest respond 0.
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      const bool centre = x == 2 && y == 2, near = !centre && x >= 1 && x <= 3 && y >= 1 && y <= 3;
      // The division drops the fraction toward zero: -4800 / 128 is -37.5 and becomes -37, which
      // gives 63. Rounding down would give 62, so this value also pins the rounding of negative
      // corrections.
      EXPECT_EQ(centre ? 255 : near ? 63 : 100, dst.row(y)[x]) << x << "," << y;
    }
  }
}

// The first gain is on (100 / 128), so this call isn't the copy for gains that are off. The
// samples survive because every response is 0 and so is its correction.
TEST(EdgeFuncEx2, an_all_zero_kernel_leaves_the_image) {
  TestImage src(9, 6, 8, 1), dst(9, 6, 8, 1);
  FillPattern(src.pixels, 8);
  tagEDGEINFO2 info = Record(std::vector<int64_t>(25, 0), 0, 100, 128, 0, 0, 128);
  ASSERT_EQ(0, EdgeFuncEx2(&dst.info, &src.info, &info));
  EXPECT_EQ(src.pixels, dst.pixels);
}

// One kernel with its thresholds and gain numerators. The test supplies 128 for both denominators,
// so n1 and n2 are gains in 128ths. An n2 of 0 means a single gain.
struct EngineCase {
  const char* name;
  std::vector<int64_t> kernel;
  int64_t t1, n1, t2, n2;
};

// GoogleTest finds this overload through the namespace of EngineCase and prints the case's name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

class EdgeEngine : public ::testing::TestWithParam<EngineCase> {};

// With both denominators 128 the engine's gains equal the reference's, so
// both paths must give the reference filter's answer on every size, unless
// threshold1 < threshold2 (the engine then keeps the responses between
// them; the reference applies gain1): there the paths must still agree.
TEST_P(EdgeEngine, both_paths_give_the_reference_answer_on_every_size) {
  const EngineCase& c = GetParam();
  // With n2 == 0 there is no second gain and threshold2 plays no part, so the order of the
  // thresholds doesn't matter. Of the cases below, only gap_between_thresholds (10 < 90, n2 = 50)
  // makes this false.
  const bool reference_applies = c.t1 >= c.t2 || c.n2 == 0;
  const tagEDGEINFO2 info = Record(c.kernel, c.t1, c.n1, 128, c.t2, c.n2, 128);
  for (int64_t spp : {1, 3}) {
    // Heights 1 to 4 are smaller than the kernel's five rows, so edge lines are repeated above,
    // below or on both sides of the same output line. Widths 1 to 3 do the same for columns, while
    // 17 and 33 leave one pixel past a multiple of 16.
    for (int64_t height : {1, 2, 3, 4, 7}) {
      for (int64_t width : {1, 2, 3, 5, 17, 33}) {
        // Three spare bytes per line make a filter that confuses line length with width times
        // samples read or write the wrong places.
        TestImage src(width, height, 8, spp, width * spp + 3);
        FillPattern(src.pixels, static_cast<uint32_t>(width * 31 + height));
        TestImage reference(width, height, 8, spp, width * spp + 3), plain(width, height, 8, spp, width * spp + 3),
            vector(width, height, 8, spp, width * spp + 3);
        EdgeFunc_DebugMode(&reference.info, &src.info, info);
        ASSERT_EQ(0u, EdgeFunc_5x5_Mode(&plain.info, &src.info, info, EdgePath::kPlain));
        ASSERT_EQ(0u, EdgeFunc_5x5_Mode(&vector.info, &src.info, info, EdgePath::kProcessor));
        for (int64_t y = 0; y < height; ++y) {
          // When the reference doesn't apply, the plain path's own line becomes the expected one.
          // The first assertion below then holds by itself and the second compares the two paths.
          const uint8_t* expected = reference_applies ? reference.row(y) : plain.row(y);
          // Only the samples are compared, not the three spare bytes. The random-image test below
          // compares whole buffers, padding included.
          const std::vector<uint8_t> want(expected, expected + width * spp);
          ASSERT_EQ(want, std::vector<uint8_t>(plain.row(y), plain.row(y) + width * spp))
              << spp << " samples, " << width << "x" << height << " line " << y;
          ASSERT_EQ(want, std::vector<uint8_t>(vector.row(y), vector.row(y) + width * spp))
              << spp << " samples, " << width << "x" << height << " line " << y;
        }
      }
    }
  }
}

// The last argument turns each case's name into a test name, so names must be unique and hold just
// letters, digits and underscores. The instantiated suite is called Kernels/EdgeEngine, which
// keeps it apart from the plain TEST(EdgeEngine, ...) further down.
INSTANTIATE_TEST_SUITE_P(
    Kernels, EdgeEngine,
    ::testing::Values(EngineCase{"product_kernel_one_gain", kProductKernel, 0, 48, 0, 0},
                      EngineCase{"cross_two_gains", kCross, 60, 64, 10, 16},
                      EngineCase{"wide_softening", kWide, 30, -40, 5, -8},
                      EngineCase{"gap_between_thresholds", kWide, 10, 100, 90, 50},
                      EngineCase{"negative_thresholds", kProductKernel, -5, 200, -5, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EdgeFuncEx2, responses_between_a_lower_threshold1_and_threshold2_leave_the_sample) {
  // Cross responses on a gray image: 4 x 60 - 4 x 40 = 80 at the centre,
  // 3 x 40 - 60 - 80 = -20 at the border centres, 0 at the corners.
  TestImage src(3, 3, 8, 1, 0, 0, 40), dst(3, 3, 8, 1);
  src.row(1)[1] = 60;
  // The centre's 80 exceeds both thresholds, so gain1 adds 80 x 64 / 128 = 40 and gives 100. The
  // border centres' magnitude of 20 lies above threshold1 but not above threshold2, so they keep
  // 40. Applying gain1 there would give 30.
  tagEDGEINFO2 info = Record(kCross, 10, 64, 128, 50, 16, 128);
  ASSERT_EQ(0, EdgeFuncEx2(&dst.info, &src.info, &info));
  EXPECT_EQ((std::vector<uint8_t>{40, 40, 40, 40, 100, 40, 40, 40, 40}), dst.pixels);
}

TEST(EdgeFuncEx2, the_cross_kernel_on_colour_matches_the_gray_engine_per_channel) {
  const int64_t width = 13, height = 6;
  TestImage src(width, height, 8, 3), dst(width, height, 8, 3);
  FillPattern(src.pixels, 21);
  // threshold1 >= threshold2 and denominators 128: the class and the 5x5
  // engine apply the same formula.
  tagEDGEINFO2 info = Record(kCross, 50, 80, 128, 12, 24, 128);
  ASSERT_EQ(0, EdgeFuncEx2(&dst.info, &src.info, &info));
  for (int c = 0; c < 3; ++c) {
    TestImage gray(width, height, 8, 1), out(width, height, 8, 1);
    // Takes channel c out of the interleaved pixels. The flat index relies on both images having
    // lines without padding.
    for (int64_t i = 0; i < width * height; ++i) gray.pixels[i] = src.pixels[3 * i + c];
    ASSERT_EQ(0, EdgeFuncEx2(&out.info, &gray.info, &info));
    for (int64_t i = 0; i < width * height; ++i) ASSERT_EQ(out.pixels[i], dst.pixels[3 * i + c]) << c << " " << i;
  }
  // The order field is not examined: colour is pixel order.
  TestImage marked_src(width, height, 8, 3), marked_dst(width, height, 8, 3);
  // Assigning the vector may move its storage, so the record's pointer has to be set again before
  // the call.
  marked_src.pixels = src.pixels;
  marked_src.info.lpImage = marked_src.pixels.data();
  marked_src.info.dwRGBOrder = marked_dst.info.dwRGBOrder = 1;
  ASSERT_EQ(0, EdgeFuncEx2(&marked_dst.info, &marked_src.info, &info));
  EXPECT_EQ(dst.pixels, marked_dst.pixels);
}

// The gray image with the same kernel and a zero denominator is refused in the first test. With
// three samples per pixel the call succeeds and the correction depends on the size of the
// response: 980 is divided by 16, -245 by 32.
TEST(EdgeFuncEx2, the_cross_kernel_on_colour_with_denominator_0_takes_the_built_in_curve) {
  TestImage src(4, 3, 8, 3, 0, 0, 10), dst(4, 3, 8, 3);
  src.row(1)[3] = 255;  // pixel 1, red: 4 x 255 - 40 = 980 -> 980 / 16 = 61
  tagEDGEINFO2 info = Record(kCross, 0, 32, 0, 0, 0, 128);
  ASSERT_EQ(0, EdgeFuncEx2(&dst.info, &src.info, &info));
  // The sample is already at the top of the range, so 255 + 61 clamps back to 255.
  EXPECT_EQ(255, dst.row(1)[3]);
  // Green of the bright pixel sees only green neighbours of 10, so a change here would mean that
  // channels were mixed.
  EXPECT_EQ(10, dst.row(1)[4]);
  // The red above it: 3 x 10 - 275 = -245, over 192: -245 / 32 = -7.
  EXPECT_EQ(3, dst.row(0)[3]);
  // Green of the two: no response.
  EXPECT_EQ(10, dst.row(0)[4]);
}

// The plain form keeps the low 16 bits of a sum and the SSE2 form saturates, so they are
// interchangeable only while sums fit 16 bits.
TEST(EdgeKernels, row_sums_agree_in_range_and_part_beyond_it) {
  std::vector<uint8_t> line(40);
  FillPattern(line, 4);
  line[20] = 255;
  std::vector<int16_t> plain(line.size()), vector(line.size());
  // On samples up to 255 the positive taps reach at most 112 x 255 = 28560 and the negative ones
  // -23 x 255 = -5865, so no order of adding can leave 16 bits.
  const int in_range[5] = {-3, 7, 100, -20, 5};
  EdgeRowSumsPlain(plain.data(), line.data(), 40, in_range);
  EdgeRowSumsSse2(vector.data(), line.data(), 40, in_range);
  EXPECT_EQ(plain, vector);
  const int beyond[5] = {0, 0, 200, 0, 0};  // 200 x 255 = 51000
  EdgeRowSumsPlain(plain.data(), line.data(), 40, beyond);
  EdgeRowSumsSse2(vector.data(), line.data(), 40, beyond);
  EXPECT_EQ(static_cast<int16_t>(51000 - 65536), plain[20]) << "low 16 bits";
  EXPECT_EQ(32767, vector[20]) << "saturated";
}

TEST(EdgeKernels, pop_agrees_for_every_gain_and_threshold_in_range) {
  // 37 is four blocks of eight and five samples over, so both the vector loop and its remainder
  // run.
  const int n = 37;
  std::vector<uint8_t> noise(5 * n * 2);
  FillPattern(noise, 9);
  std::vector<int16_t> rows[5];
  for (int r = 0; r < 5; ++r) {
    rows[r].resize(n);
    for (int i = 0; i < n; ++i) {
      const int word = noise[2 * (r * n + i)] << 8 | noise[2 * (r * n + i) + 1];
      // Two noise bytes make a value from 0 to 65535, mapped to -3000 to 2999. Five such rows add
      // up to 15000 at most in magnitude, so no sum saturates and the two forms have to agree.
      rows[r][i] = static_cast<int16_t>(word % 6000 - 3000);
    }
  }
  const int16_t* pointers[5] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), rows[4].data()};
  std::vector<uint8_t> samples(n);
  FillPattern(samples, 10);
  // The fields are threshold1, gain1, threshold2, gain2. A threshold of -1 lets even a response of
  // 0 through, and a threshold1 of 32767 is never exceeded, so that set uses gain2 for magnitudes
  // above 20. With 100 and 6000, magnitudes from 101 to 6000 leave the sample alone.
  for (const EdgeGains& gains : {EdgeGains{0, 128, 0, 0}, EdgeGains{4000, 300, 500, -64}, EdgeGains{100, -900, 6000, 3},
                                 EdgeGains{-1, 32767, -1, -32768}, EdgeGains{32767, 1, 20, 5}}) {
    std::vector<uint8_t> plain = samples, vector = samples;
    EdgePopPlain(plain.data(), pointers, n, gains);
    EdgePopSse2(vector.data(), pointers, n, gains);
    EXPECT_EQ(plain, vector) << gains.threshold1 << " " << gains.gain1 << " " << gains.threshold2 << " " << gains.gain2;
  }
}

// Random lines and kernel rows whose sums fit 16 bits: the three row-sum
// forms agree on every width, channel count and line position.
TEST(EdgeKernels, row_sums_of_rows_that_fit_agree_in_every_form) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    const int channels = round % 2 == 0 ? 1 : 3, n = 1 + static_cast<int>(random() % 60);
    int k[5];
    // Taps lie between -25 and 25, so the largest sum is 5 x 25 x 255 = 31875, still below 32767.
    // The changes below only lower a tap's magnitude, set it to 1 or copy another tap, so the
    // bound holds.
    for (int& tap : k) tap = static_cast<int>(random() % 51) - 25;
    if (round % 5 == 0) k[0] = k[4] = 0;
    if (round % 7 < 3) k[1] = round % 2 == 0 ? 1 : -1;
    // Mirroring comes last so that it copies the taps as already changed. Done earlier, the line
    // above could break the symmetry again.
    if (round % 3 == 1) k[3] = k[1], k[4] = k[0];  // mirrored columns
    ASSERT_TRUE(EdgeRowFitsSixteenBits(k));
    std::vector<uint8_t> line(static_cast<size_t>(n * channels));
    FillPattern(line, static_cast<uint32_t>(round));
    std::vector<int16_t> plain(line.size()), vector(line.size()), narrow(line.size());
    EdgeRowSumsPlain(plain.data(), line.data(), n, k, channels);
    EdgeRowSumsSse2(vector.data(), line.data(), n, k, channels);
    EdgeRowSumsNarrowSse2(narrow.data(), line.data(), n, k, channels);
    ASSERT_EQ(plain, vector) << round;
    ASSERT_EQ(plain, narrow) << round;
  }
  // Any taps: the plain form keeps the low 16 bits of the exact sum.
  for (int round = 0; round < 100; ++round) {
    const int channels = round % 2 == 0 ? 1 : 3, n = 1 + static_cast<int>(random() % 40);
    int k[5];
    // Taps up to 200000 in magnitude give sums far outside 16 bits, which is why only the plain
    // form is tested here.
    for (int& tap : k) tap = static_cast<int>(random() % 400001) - 200000;
    std::vector<uint8_t> line(static_cast<size_t>(n * channels));
    FillPattern(line, static_cast<uint32_t>(round + 1000));
    std::vector<int16_t> plain(line.size());
    EdgeRowSumsPlain(plain.data(), line.data(), n, k, channels);
    for (int i = 0; i < n * channels; ++i) {
      int64_t sum = 0;
      // Sample i belongs to pixel i / channels and channel i % channels. Clamping the pixel index,
      // not the byte index, repeats the edge pixel within its own channel: with 3 channels, i = 4
      // and c = 0, pixel -1 becomes 0 and byte 1 is read.
      for (int c = 0; c < 5; ++c) sum += int64_t{k[c]} * line[std::clamp(i / channels + c - 2, 0, n - 1) * channels + i % channels];
      ASSERT_EQ(static_cast<int16_t>(static_cast<uint16_t>(sum & 0xFFFF)), plain[i]) << round << " " << i;
    }
  }
  const int limit[5] = {0, 64, 0, 64, 0}, beyond[5] = {0, 64, 1, 64, 0};
  EXPECT_TRUE(EdgeRowFitsSixteenBits(limit)) << "128 x 255 = 32640";
  EXPECT_FALSE(EdgeRowFitsSixteenBits(beyond)) << "129 x 255 = 32895";
}

// The engine's arithmetic written out from its line primitives: three
// row-sum lines per source line (edge lines repeated), five of them added
// per output line, gains as for denominators of 128.
std::vector<uint8_t> LineByLineModel(const TestImage& src, const tagEDGEINFO2& info, bool vector) {
  const int width = static_cast<int>(src.info.lWidth), channels = static_cast<int>(src.info.lSpp);
  const int height = static_cast<int>(src.info.lHeight), samples = width * channels;
  // Three rows are enough, since rows 3 and 4 of an accepted kernel equal rows 1 and 0.
  int kernel[3][5];
  for (int i = 0; i < 15; ++i) kernel[i / 5][i % 5] = static_cast<int>(info.lCoef[i]);
  // With a single gain, threshold2 is replaced by threshold1 and gain2 by 0. Otherwise a larger
  // threshold2 would still hold back responses: with thresholds 10 and 60, a magnitude of 30 must
  // get gain1.
  const bool one_gain = info.lLevel2n == 0;
  const EdgeGains gains{static_cast<int>(info.lThreshold1), static_cast<int>(info.lLevel1n),
                        static_cast<int>(one_gain ? info.lThreshold1 : info.lThreshold2),
                        static_cast<int>(one_gain ? 0 : info.lLevel2n)};
  std::vector<std::vector<int16_t>> sums(3 * static_cast<size_t>(height), std::vector<int16_t>(samples));
  for (int y = 0; y < height; ++y) {
    for (int r = 0; r < 3; ++r) {
      (vector ? EdgeRowSumsSse2 : EdgeRowSumsPlain)(sums[3 * y + r].data(), src.row(y), width, kernel[r], channels);
    }
  }
  // The pop step adds its correction to the bytes already in the output line, so the output starts
  // as a copy of the source. That copy also supplies the expected padding and any bytes after the
  // last line.
  std::vector<uint8_t> out = src.pixels;
  for (int y = 0; y < height; ++y) {
    const int16_t* rows[5];
    for (int r = 0; r < 5; ++r) {
      // For y = 0 in an image of 4 lines, the source lines are 0, 0, 0, 1, 2 and the kernel rows
      // 0, 1, 2, 1, 0. The clamp keeps the index valid even for an image of one line.
      const int line = std::clamp(y + r - 2, 0, height - 1), kernel_row = r < 3 ? r : 4 - r;
      rows[r] = sums[3 * line + kernel_row].data();
    }
    (vector ? EdgePopSse2 : EdgePopPlain)(out.data() + y * src.info.lSync, rows, samples, gains);
  }
  return out;
}

// Random kernels (with zero rows and taps, and taps large enough to leave
// 16 bits), gains, thresholds, widths, padded strides and heights: each
// path gives its line-by-line model's bytes, padding included, whether the
// destination is apart from the source or is the source's own buffer.
TEST(EdgeEngine, each_path_matches_its_line_by_line_model_on_random_images) {
  std::mt19937 random(11);
  // Both ends are included, so low must not exceed high.
  const auto pick = [&](int low, int high) { return low + static_cast<int>(random() % (high - low + 1)); };
  for (int round = 0; round < 120; ++round) {
    std::vector<int64_t> kernel(25);
    // Every fourth round allows taps up to 400, whose product with 255 is 102000. Those sums wrap
    // in the plain form and saturate in the vector form, so each path is held to its own model,
    // not to the other path.
    const int reach = round % 4 == 0 ? 400 : 20;
    // Only the first 15 taps are drawn. The rest are mirrored after all other changes, because an
    // uneven row pair would make the kernel invalid.
    for (int i = 0; i < 15; ++i) kernel[i] = pick(0, 2) == 0 ? 0 : pick(-reach, reach);
    if (round % 3 == 0) std::fill(kernel.begin(), kernel.begin() + 5, 0);
    if (round % 7 == 0) std::fill(kernel.begin() + 5, kernel.begin() + 10, 0);
    if (round % 5 < 2) {  // mirrored columns, weights of 1 and -1 among them
      for (int r = 0; r < 3; ++r) {
        if (round % 2 == 0) kernel[5 * r + 1] = r == 1 ? 1 : -1;
        kernel[5 * r + 3] = kernel[5 * r + 1];
        kernel[5 * r + 4] = kernel[5 * r];
      }
    }
    for (int i = 15; i < 25; ++i) kernel[i] = kernel[(4 - i / 5) * 5 + i % 5];  // rows 3, 4 mirror 1, 0
    const bool one_gain = round % 2 == 0;
    const tagEDGEINFO2 info = Record(kernel, pick(-50, 3000), pick(-300, 300), 128, pick(-50, 800),
                                     one_gain ? 0 : pick(-300, 300), 128);
    const int64_t spp = round % 3 == 1 ? 1 : 3, width = pick(1, 70), height = pick(1, 9);
    const int64_t stride = width * spp + pick(0, 5);
    TestImage src(width, height, 8, spp, stride);
    // The extra bytes lie after the last line and belong to no line. Resizing may move the
    // storage, so the pointer and the size in the record are renewed before the pattern is filled
    // in.
    src.pixels.resize(src.pixels.size() + static_cast<size_t>(pick(0, 7)));
    src.info.lpImage = src.pixels.data();
    src.info.tImageSize = src.pixels.size();
    FillPattern(src.pixels, static_cast<uint32_t>(round + 100));
    for (const EdgePath path : {EdgePath::kPlain, EdgePath::kProcessor}) {
      // On a processor without SSE2, kProcessor is expected to give the plain model's bytes.
      const bool vector = path == EdgePath::kProcessor && IsSSE2SupportedProc();
      const std::vector<uint8_t> want = LineByLineModel(src, info, vector);
      TestImage apart(width, height, 8, spp, stride, 0, 0x5A);
      // The destination's tail starts as 0x5A while the expected bytes hold the source's tail, so
      // the comparison passes only if the engine carries over the whole buffer.
      apart.pixels.resize(src.pixels.size(), 0x5A);
      apart.info.lpImage = apart.pixels.data();
      apart.info.tImageSize = apart.pixels.size();
      ASSERT_EQ(0u, EdgeFunc_5x5_Mode(&apart.info, &src.info, info, path));
      ASSERT_EQ(want, apart.pixels) << "round " << round << ", vector " << vector;
      std::vector<uint8_t> shared = src.pixels;
      // Two records on one buffer make the call in place. The answer must match the separate one,
      // so the engine may not read a source line after overwriting it.
      tagZELIMAGEINFO in = src.info, out = src.info;
      in.lpImage = out.lpImage = shared.data();
      ASSERT_EQ(0u, EdgeFunc_5x5_Mode(&out, &in, info, path));
      ASSERT_EQ(want, shared) << "in place, round " << round << ", vector " << vector;
    }
  }
}

// The vector pop step for one sample as 16-bit lanes compute it: rows
// added in order with saturation, thresholds and gains cut to 16 bits,
// the correction saturated before it is added.
uint8_t VectorPopSample(uint8_t sample, const int16_t* const rows[5], int i, const EdgeGains& gains) {
  const auto saturate = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -32768, 32767)); };
  int d = rows[0][i];
  // Saturating after each row makes the order matter: 30000, 10000, -10000 goes to 32767 and then
  // 22767, while the exact sum is 30000.
  for (int r = 1; r < 5; ++r) d = saturate(d + rows[r][i]);
  // Negating -32768 saturates to 32767, so the magnitude is never negative.
  const int magnitude = std::max(d, saturate(-d));
  // Thresholds are cut, not saturated: 33000 becomes -32536, which every magnitude exceeds. Gains
  // are cut the same way in the next step, where 40000 turns into -25536.
  if (magnitude <= static_cast<int16_t>(gains.threshold2)) return sample;
  const int gain = static_cast<int16_t>(magnitude > static_cast<int16_t>(gains.threshold1) ? gains.gain1 : gains.gain2);
  // The product is at most 2^30 in magnitude and fits an int. The division drops the fraction
  // toward zero before the result is saturated.
  const int correction = saturate(d * gain / 128);
  return static_cast<uint8_t>(std::clamp(saturate(sample + correction), 0, 255));
}

// Rows over the whole 16-bit range (their sums saturate) and any gains:
// whole blocks of eight follow the 16-bit lanes, the rest the plain step.
TEST(EdgeKernels, pop_over_the_whole_16_bit_range_follows_the_lanes) {
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    const int n = 1 + static_cast<int>(random() % 50);
    std::vector<int16_t> rows[5];
    // The three spreads give rows over the full 16 bits, rows within 2000 whose sums can't
    // saturate, and rows within 300 whose corrections more often stay inside the sample range.
    const int spread = round % 3 == 0 ? 65536 : round % 3 == 1 ? 4000 : 600;
    for (auto& row : rows) {
      row.resize(n);
      for (auto& v : row) v = static_cast<int16_t>(static_cast<int>(random() % spread) - spread / 2);
    }
    const int16_t* pointers[5] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), rows[4].data()};
    // Gives values from -high to high. The calls use 33000 and 40000, beyond 16 bits on purpose,
    // so that the cutting of thresholds and gains is exercised.
    const auto any = [&](int high) { return static_cast<int>(random() % (2 * high + 1)) - high; };
    const int extremes[] = {-32768, -32767, -129, -128, -127, -1, 0, 1, 63, 64, 127, 128, 129, 32767};
    // The 14 must equal the number of entries in extremes. Those entries sit around 64, 128 and
    // the ends of the 16-bit range.
    const auto gain = [&]() { return round % 2 == 0 ? extremes[random() % 14] : any(40000); };
    // Braced initialisers are evaluated from left to right, so the four draws come in a fixed
    // order and each round is repeatable.
    const EdgeGains gains{any(33000), gain(), any(33000), gain()};
    std::vector<uint8_t> samples(n);
    FillPattern(samples, static_cast<uint32_t>(round));
    std::vector<uint8_t> want = samples, got = samples;
    for (int i = 0; i < n; ++i) {
      // For n = 37 this is 32: samples 0 to 31 follow the lane model and the last five the plain
      // step, which uses the uncut thresholds and gains.
      if (i < n / 8 * 8) {
        want[i] = VectorPopSample(samples[i], pointers, i, gains);
      } else {
        // EdgePopPlain reads its rows from index 0, so each row pointer is moved to sample i for a
        // call of length 1.
        const int16_t* at[5] = {pointers[0] + i, pointers[1] + i, pointers[2] + i, pointers[3] + i, pointers[4] + i};
        EdgePopPlain(&want[i], at, 1, gains);
      }
    }
    EdgePopSse2(got.data(), pointers, n, gains);
    ASSERT_EQ(want, got) << "round " << round << ": " << gains.threshold1 << " " << gains.gain1 << " "
                         << gains.threshold2 << " " << gains.gain2;
  }
}

TEST(EdgeFuncEx2, the_paths_part_when_a_row_sum_leaves_16_bits) {
  if (!IsSSE2SupportedProc()) GTEST_SKIP() << "no SSE2";
  TestImage src(24, 5, 8, 1, 0, 0, 0), plain(24, 5, 8, 1), vector(24, 5, 8, 1);
  src.row(2)[10] = 255;
  std::vector<int64_t> kernel(25, 0);
  // A single tap on the centre puts the whole response into one row sum, 200 x 255 = 51000, so the
  // row-sum step alone decides where the paths differ.
  kernel[12] = 200;
  tagEDGEINFO2 info = Record(kernel, 0, 1, 128, 0, 0, 128);
  ASSERT_EQ(0u, EdgeFunc_5x5_Mode(&plain.info, &src.info, info, EdgePath::kPlain));
  ASSERT_EQ(0u, EdgeFunc_5x5_Mode(&vector.info, &src.info, info, EdgePath::kProcessor));
  // Plain: 255 + (51000 - 65536) / 128 clamps to 142; vector: 255 + 255.
  EXPECT_EQ(142, plain.row(2)[10]);
  EXPECT_EQ(255, vector.row(2)[10]);
}

TEST(EdgeEngineProtocol, pushes_and_pops_keep_two_lines_of_delay) {
  CZelEdgeCommon engine(EdgePath::kPlain);
  tagEDGEINFO2 info = Record(kProductKernel, 0, 16, 128, 0, 0, 128);
  ASSERT_EQ(0u, engine.Initialize(4, 1, &info));
  EXPECT_EQ(ZELIP_E_INVALID_ARG, engine.Initialize(0, 1, &info));
  // A refused Initialize is followed by a good one, so the checks below start from an engine with
  // no lines pushed.
  ASSERT_EQ(0u, engine.Initialize(4, 1, &info));
  EXPECT_EQ(ZELIP_E_UNSUPPORTED, CZelEdgeCommon(EdgePath::kPlain).Initialize(4, 2, &info));
  uint8_t line[4] = {1, 2, 3, 4};
  EXPECT_EQ(ZELIP_E_INVALID_ARG, engine.PopLine(line)) << "nothing pushed";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0u, engine.PushLine(line));
  EXPECT_EQ(ZELIP_E_INVALID_ARG, engine.PushLine(line)) << "three lines wait";
  EXPECT_EQ(0u, engine.PopLine(line));
  EXPECT_EQ(ZELIP_E_INVALID_ARG, engine.PopLine(line)) << "line 1 needs line 3";
  EXPECT_EQ(0u, engine.PushEnd());
  EXPECT_EQ(0u, engine.PopLine(line));
  EXPECT_EQ(0u, engine.PopLine(line));
  EXPECT_EQ(ZELIP_E_INVALID_ARG, engine.PopLine(line)) << "all three lines out";
}

}  // namespace

namespace {

// The box form of the 3 x 3 kernels (weight w at the centre, -1 around it)
// against the plain engine: random pages, gray and colour, widths around
// the 16-sample steps, heights from one line, padded strides, thresholds
// and gains over the 16-bit range; apart and in place.
TEST(EdgeBox, the_box_form_gives_the_plain_engines_bytes) {
  // A missing AVX2 fails the test instead of skipping it, so a run that never compared the box
  // form can't pass unnoticed.
  ASSERT_TRUE(UseAvx2Kernels()) << "the processor lacks AVX2: the box form cannot be compared";
  std::mt19937 random(23);
  const auto pick = [&](int low, int high) { return low + static_cast<int>(random() % (high - low + 1)); };
  for (int round = 0; round < 150; ++round) {
    std::vector<int64_t> kernel = kProductKernel;
    // The response equals (w + 1) x centre minus the sum of the 3 x 3 box. At the lower end, w =
    // -120, it reaches -119 x 255 - 9 x 255 = -32640, which still fits 16 bits.
    const int weights[] = {8, 8, 4, 0, -3, 60, 118, -120, 1};  // w + 1 within 119
    kernel[12] = weights[round % 9];
    const bool extreme = round % 10 == 9;
    // No magnitude exceeds a threshold1 of 32767 and every one exceeds a threshold2 of -32768, so
    // each sample gets the gain of 32767.
    const tagEDGEINFO2 info = extreme ? Record(kernel, 32767, -32768, 128, -32768, 32767, 128)
                                      : Record(kernel, pick(-50, 3000), pick(-300, 300), 128, pick(-50, 800),
                                               round % 2 == 0 ? 0 : pick(-300, 300), 128);
    // Confirms that this record selects the box path. Without the check, the comparisons below
    // could pass on the general engine and prove nothing about the box form.
    CZelEdgeCommon probe;
    ASSERT_EQ(0u, probe.Initialize(8, 3, &info));
    ASSERT_TRUE(probe.UsesBoxPath()) << "weight " << kernel[12];
    const int64_t spp = round % 3 == 1 ? 1 : 3;
    const int64_t width = round % 5 == 0 ? pick(400, 900) : pick(1, 70), height = pick(1, 9);
    const int64_t stride = width * spp + pick(0, 5);
    TestImage src(width, height, 8, spp, stride);
    FillPattern(src.pixels, static_cast<uint32_t>(round + 500));
    if (round % 4 == 0)  // flat areas and full swings
      for (auto& b : src.pixels) b = b < 128 ? 0 : (b < 200 ? 180 : 255);
    TestImage plain(width, height, 8, spp, stride), boxed(width, height, 8, spp, stride);
    ASSERT_EQ(0u, EdgeFunc_5x5_Mode(&plain.info, &src.info, info, EdgePath::kPlain));
    ASSERT_EQ(0u, EdgeFunc_5x5_Mode(&boxed.info, &src.info, info, EdgePath::kProcessor));
    ASSERT_EQ(plain.pixels, boxed.pixels) << "round " << round << " weight " << kernel[12];
    std::vector<uint8_t> shared = src.pixels;
    tagZELIMAGEINFO in = src.info, out = src.info;
    in.lpImage = out.lpImage = shared.data();
    ASSERT_EQ(0u, EdgeFunc_5x5_Mode(&out, &in, info, EdgePath::kProcessor));
    ASSERT_EQ(plain.pixels, shared) << "in place, round " << round;
  }
  // Other kernels and gains beyond 16 bits keep the general engine.
  std::vector<int64_t> two = kProductKernel;
  // Both neighbours change together, so rows 1 and 3 stay equal and Initialize accepts the kernel.
  // Only the uniform ring of -1 is lost.
  two[7] = two[17] = -2;
  for (const tagEDGEINFO2& other : {Record(two, 0, 48, 128, 0, 0, 128), Record(kCross, 0, 48, 128, 0, 0, 128),
                                    Record(kProductKernel, 0, 40000, 128, 0, 0, 128),
                                    Record(kProductKernel, 70000, 48, 128, 0, 0, 128)}) {
    CZelEdgeCommon engine;
    ASSERT_EQ(0u, engine.Initialize(8, 3, &other));
    EXPECT_FALSE(engine.UsesBoxPath());
  }
  // An engine built for the plain path stays off the box path even with the product kernel, so the
  // expected images above really come from the general code.
  CZelEdgeCommon plain_engine(EdgePath::kPlain);
  const tagEDGEINFO2 product = Record(kProductKernel, 0, 48, 128, 0, 0, 128);
  ASSERT_EQ(0u, plain_engine.Initialize(8, 3, &product));
  EXPECT_FALSE(plain_engine.UsesBoxPath());
}

}  // namespace

namespace {

// Each correction form of the box path (one gain or two, gains within 7
// bits or wider, of either sign, threshold2 at, below or above 0) against
// the plain engine on random pages: gray and colour, tiny widths and widths
// around the 16-sample steps, heights 1 to 3 and a few more (odd and even
// line counts of the two-line passes), padded strides, with the
// destination apart, in place, or overlapping the source a line further.
TEST(EdgeBox, every_correction_form_gives_the_plain_engines_bytes) {
  ASSERT_TRUE(UseAvx2Kernels()) << "the processor lacks AVX2: the box form cannot be compared";
  struct Gains {
    int64_t t1, n1, t2, n2;
  };
  const Gains forms[] = {
      {0, 48, 0, 0},        {0, 16, 0, 0},       {-40, 127, 0, 0},   {-3, -127, 0, 0},  // one narrow gain, all move
      {25, 48, 0, 0},       {300, -90, 0, 0},    {5, 1, 0, 0},                            // one narrow gain, a threshold
      {0, 128, 0, 0},       {40, -300, 0, 0},    {-5, 32767, 0, 0},  {0, -32768, 0, 0},   // one wide gain
      {10, 48, 20, 64},     {200, 30, 0, 100},   {90, 127, 40, -127},                     // two gains, threshold1 below
      {60, 48, 10, -20},    {500, -127, 30, 127}, {0, 100, -10, 5},  {300, 0, 30, 60},    // two narrow gains
      {60, 48, 10, 200},    {400, -2000, 20, 5}, {32767, 1, -32768, -32768},              // two gains, one wide
  };
  std::mt19937 random(31);
  const auto pick = [&](int low, int high) { return low + static_cast<int>(random() % (high - low + 1)); };
  int round = 0;
  for (const Gains& g : forms) {
    for (int page = 0; page < 12; ++page, ++round) {
      std::vector<int64_t> kernel = kProductKernel;
      // One weight per page modulo 6, so the twelve pages of each form use every weight twice. The
      // parity of the page also picks the channel count, so a given weight meets gray or colour,
      // not both.
      const int weights[] = {8, 4, -3, 118, -120, 1};
      kernel[12] = weights[page % 6];
      const tagEDGEINFO2 info = Record(kernel, g.t1, g.n1, 128, g.t2, g.n2, 128);
      const int64_t spp = page % 2 == 0 ? 3 : 1;
      const int64_t widths[] = {1, 2, 3, 5, 6, 11, 16, 17, 31, 33, 47, 100};
      const int64_t width = page < 8 ? widths[pick(0, 11)] : pick(120, 700), height = page < 6 ? pick(1, 3) : pick(4, 9);
      const int64_t stride = width * spp + pick(0, 4);
      TestImage src(width, height, 8, spp, stride);
      FillPattern(src.pixels, static_cast<uint32_t>(round + 900));
      if (page % 3 == 0)  // flat areas and full swings
        for (auto& b : src.pixels) b = b < 100 ? 0 : (b < 220 ? 240 : 255);
      CZelEdgeCommon probe;
      ASSERT_EQ(0u, probe.Initialize(static_cast<int>(width), static_cast<int>(spp), &info));
      ASSERT_TRUE(probe.UsesBoxPath()) << "round " << round;
      // The 0x77 fill makes any sample or padding byte that the box path fails to write show up
      // against the plain path's buffer.
      TestImage plain(width, height, 8, spp, stride), boxed(width, height, 8, spp, stride, 0, 0x77);
      ASSERT_EQ(0u, EdgeFunc_5x5_Mode(&plain.info, &src.info, info, EdgePath::kPlain));
      ASSERT_EQ(0u, EdgeFunc_5x5_Mode(&boxed.info, &src.info, info, EdgePath::kProcessor));
      ASSERT_EQ(plain.pixels, boxed.pixels) << "apart, round " << round;
      std::vector<uint8_t> shared = src.pixels;
      tagZELIMAGEINFO in = src.info, out = src.info;
      in.lpImage = out.lpImage = shared.data();
      ASSERT_EQ(0u, EdgeFunc_5x5_Mode(&out, &in, info, EdgePath::kProcessor));
      ASSERT_EQ(plain.pixels, shared) << "in place, round " << round;
      // The destination one line above the source in one buffer: the
      // responses come from the pushed lines, the samples from the copy.
      std::vector<uint8_t> plain_buffer(src.pixels.size() + static_cast<size_t>(stride));
      std::copy(src.pixels.begin(), src.pixels.end(), plain_buffer.begin() + stride);
      // Copied before either path runs, because both calls overwrite part of their own source.
      std::vector<uint8_t> vector_buffer = plain_buffer;
      for (const auto& [buffer, path] : {std::pair{&plain_buffer, EdgePath::kPlain},
                                         std::pair{&vector_buffer, EdgePath::kProcessor}}) {
        tagZELIMAGEINFO from = src.info, to = src.info;
        from.lpImage = buffer->data() + stride;
        // Output line y lands on source line y - 1. An engine that went back to the source for an
        // earlier line would read filtered bytes there.
        to.lpImage = buffer->data();
        ASSERT_EQ(0u, EdgeFunc_5x5_Mode(&to, &from, info, path));
      }
      ASSERT_EQ(plain_buffer, vector_buffer) << "overlapping, round " << round;
    }
  }
}

TEST(EdgeBox, the_whole_image_pass_is_refused_off_the_box_path_and_after_a_push) {
  const tagEDGEINFO2 product = Record(kProductKernel, 0, 48, 128, 0, 0, 128);
  // Four lines of 8 colour pixels, 24 bytes each. The destination starts at zero, which the last
  // check uses to show that the refusals wrote nothing.
  std::vector<uint8_t> src(8 * 3 * 4, 100), dst(src.size());
  CZelEdgeCommon plain(EdgePath::kPlain);
  ASSERT_EQ(0u, plain.Initialize(8, 3, &product));
  EXPECT_EQ(ZELIP_E_INVALID_ARG, plain.FilterBoxImage(src.data(), dst.data(), 4, 24));
  ASSERT_TRUE(UseAvx2Kernels()) << "the processor lacks AVX2: the box path cannot be checked";
  CZelEdgeCommon boxed;
  ASSERT_EQ(0u, boxed.Initialize(8, 3, &product));
  // One pushed line is enough to make the engine refuse the whole-image pass. The two ways of
  // feeding it don't mix after a single Initialize.
  ASSERT_EQ(0u, boxed.PushLine(src.data()));
  EXPECT_EQ(ZELIP_E_INVALID_ARG, boxed.FilterBoxImage(src.data(), dst.data(), 4, 24));
  EXPECT_EQ(std::vector<uint8_t>(dst.size(), 0), dst);
}

}  // namespace
