// Show-through erase and paper-colour detection on 24-bit colour pages.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/filters/erase_back_page.h"
#include "border/zelip/zelip_exports.h"

namespace {

using Rgb = std::array<int, 3>;

// Writes bytes at 3 * x + k, so the image must hold three 8-bit samples a pixel in pixel order; on
// a line-order page the channels would land in the wrong planes.
void Fill(TestImage& image, Rgb c) {
  for (int64_t y = 0; y < image.info.lHeight; ++y) {
    for (int64_t x = 0; x < image.info.lWidth; ++x) {
      for (int k = 0; k < 3; ++k) image.row(y)[3 * x + k] = static_cast<uint8_t>(c[k]);
    }
  }
}

Rgb At(const TestImage& image, int64_t x, int64_t y) {
  const uint8_t* p = image.row(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

// The caller gives the record size itself, so that short and odd lengths can be tried. Fields not
// set here stay zero, which leaves dwFlags clear.
tagERASEBACKPAGEINFO Record(uint32_t size, uint32_t level, uint32_t threshold = 30, uint32_t paper = 0) {
  tagERASEBACKPAGEINFO info{};
  info.dwSize = size;
  info.dwLevel = level;
  info.dwThreshold = threshold;
  info.dwBackground = paper;
  return info;
}

// Erases a single pixel in place, with one image as source and destination. EXPECT_EQ is needed
// because the ASSERT macros return without a value and compile only in void functions.
Rgb ErasedPixel(Rgb in, tagERASEBACKPAGEINFO info) {
  TestImage image(1, 1, 8, 3);
  Fill(image, in);
  EXPECT_EQ(EraseBackPage(&image.info, &image.info, &info), 1);
  return At(image, 0, 0);
}

struct PixelCase {
  const char* what;
  uint32_t size;
  uint32_t level;
  // Channel 0 sits in the low byte. In a 44-byte record 0 takes the plain engine and a nonzero
  // colour the per-channel one.
  uint32_t paper;
  Rgb in;
  Rgb out;
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// PixelCase; without it a failing case would print as raw bytes.
void PrintTo(const PixelCase& c, std::ostream* out) { *out << c.what; }

class ErasePixels : public ::testing::TestWithParam<PixelCase> {};

// For 150 in all three channels the product term is 3375000 >> 12 = 823: coefficient 256 adds 51
// and gives 201, while gain 526 adds 105 and gives exactly 255. For 60 the term is 52 and gain 526
// adds only 6, which is not above 30, so the pixel stays.
TEST_P(ErasePixels, known_answers) {
  const PixelCase c = GetParam();
  EXPECT_EQ(ErasedPixel(c.in, Record(c.size, c.level, 30, c.paper)), c.out) << c.what;
}

// Plain engine, index 3 (coefficient 256): g = ((c0 c1 c2) >> 12) x 256 >> 12.
// Per-channel engine, paper 0xFFFFFF at level 4: R' = G' = B' = 150, gain
// (256 - 150) x 2^24 / 150^3 = 526.
INSTANTIATE_TEST_SUITE_P(
    Table, ErasePixels,
    ::testing::Values(PixelCase{"white stays white", 44, 3, 0, {255, 255, 255}, {255, 255, 255}},
                      PixelCase{"light gray g = 122 turns white", 12, 3, 0, {200, 200, 200}, {255, 255, 255}},
                      PixelCase{"middle gray g = 51 is lifted", 8, 3, 0, {150, 150, 150}, {201, 201, 201}},
                      PixelCase{"dark gray g = 15 stays below 30", 12, 3, 0, {100, 100, 100}, {100, 100, 100}},
                      PixelCase{"index 5 lifts more: g = 61", 12, 5, 0, {100, 100, 100}, {161, 161, 161}},
                      PixelCase{"undecided paper: the normalised paper reaches white", 44, 4, 0xFFFFFF,
                                {150, 150, 150}, {255, 255, 255}},
                      PixelCase{"undecided paper: dark content stays", 44, 4, 0xFFFFFF, {60, 60, 60}, {60, 60, 60}},
                      PixelCase{"level 8 behaves as level 4", 44, 8, 0xFFFFFF, {150, 150, 150}, {255, 255, 255}},
                      PixelCase{"level 0 behaves as level 4", 44, 0, 0xFFFFFF, {60, 60, 60}, {60, 60, 60}}));

// The added amount grows with the product of the three samples, so light paper moves far and ink
// hardly at all. Text of 30, 30, 40 has the term 36000 >> 12 = 8; even a gain of 4095 would add 7,
// under the threshold of 30.
TEST(EraseBackPage, per_channel_engine_takes_the_paper_colour_to_white_and_keeps_ink) {
  // A cream paper with a faint show-through and dark text.
  const Rgb paper = {236, 226, 200};
  // With channel 0 in the low byte the cream paper packs to 0xC8E2EC, the value the vector test
  // uses again.
  const uint32_t packed = 236 | 226 << 8 | 200 << 16;
  for (uint32_t level = 1; level <= 7; ++level) {
    const ChannelErase erase = DeriveChannelErase(packed, level, 30);
    for (int k = 0; k < 3; ++k) EXPECT_LE(erase.gain[k], 4095u);
  }
  const tagERASEBACKPAGEINFO info = Record(44, 4, 30, packed);
  EXPECT_EQ(ErasedPixel(paper, info), (Rgb{255, 255, 255}));
  // These samples are 20 to 22 steps darker than the paper. They must end above 240 but need not
  // reach 255.
  const Rgb show_through = ErasedPixel({214, 204, 180}, info);
  for (int k = 0; k < 3; ++k) EXPECT_GT(show_through[k], 240) << "show-through lightened, channel " << k;
  EXPECT_EQ(ErasedPixel({30, 30, 40}, info), (Rgb{30, 30, 40})) << "text stays";
}

// With dwFlags at 1 the record's own gains and thresholds count: the gray paper 0x808080 would
// treat three equal samples alike, yet the channels part here. Channel 0 adds nothing, channel 1
// reaches 150 + 205 and is clamped to 255, and channel 2 stays because 822 does not exceed 900.
TEST(EraseBackPage, direct_gains_and_thresholds_decide_each_channel) {
  tagERASEBACKPAGEINFO info = Record(44, 4, 30, 0x808080);
  info.dwFlags = 1;
  info.dwGain[0] = 0;
  info.dwGain[1] = 1024;
  info.dwGain[2] = 4095;
  info.dwThresholds[0] = 0;
  info.dwThresholds[1] = 200;  // add = 1024 x 823 >> 12 = 205 > 200
  info.dwThresholds[2] = 900;  // add = 4095 x 823 >> 12 = 822, not above 900
  EXPECT_EQ(ErasedPixel({150, 150, 150}, info), (Rgb{150, 255, 150}));
}

// A line-order row holds w samples of channel 0, then w of channel 1, then w of channel 2. With w
// = 7, channel 1 of pixel 2 moves from byte 3 * 2 + 1 = 7 to byte 7 + 2 = 9.
TEST(EraseBackPage, line_order_gives_the_pixel_order_result_plane_by_plane) {
  const int64_t w = 7, h = 5;
  // Paper 0 runs the plain engine and the other colour the per-channel engine, so both are
  // compared across the two orders.
  for (uint32_t paper : {0u, 0xD0E0F0u}) {
    TestImage pixel(w, h, 8, 3, 0, 0);
    FillPattern(pixel.pixels, 3);
    TestImage line(w, h, 8, 3, 0, 1);
    for (int64_t y = 0; y < h; ++y)
      for (int64_t x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) line.row(y)[k * w + x] = pixel.row(y)[3 * x + k];
    tagERASEBACKPAGEINFO info = Record(44, 2, 30, paper);
    // Works in place, so the line-order copy has to be taken before this call changes the
    // pixel-order page.
    ASSERT_EQ(EraseBackPage(&pixel.info, &pixel.info, &info), 1);
    ASSERT_EQ(EraseBackPage(&line.info, &line.info, &info), 1);
    for (int64_t y = 0; y < h; ++y)
      for (int64_t x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(line.row(y)[k * w + x], pixel.row(y)[3 * x + k]) << x << "," << y << " paper " << paper;
  }
}

// The plain function is the reference: a difference in rounding, clamping or the end of a row
// shows up as a differing byte.
TEST(EraseBackPage, the_vector_path_equals_the_plain_path) {
  struct Gains {
    uint32_t gain[3];
    uint32_t threshold[3];
  };
  // 65535 is the largest value that fits in 16 bits. Larger ones expose arithmetic that cuts a
  // setting to 16 bits, where a threshold of 70000 would turn into 4464 and let additions through.
  const Gains direct[] = {{{0, 1024, 4095}, {0, 200, 900}},
                          {{40000, 65535, 70000}, {30, 70000, 0}},  // beyond the derived range
                          {{4095, 4095, 4095}, {65535, 65536, 1}}};
  std::vector<ChannelErase> settings;
  for (uint32_t paper : {0xFFFFFFu, 0xC8E2ECu, 0x102030u})
    for (uint32_t level : {1u, 4u, 7u}) settings.push_back(DeriveChannelErase(paper, level, 30));
  for (const Gains& g : direct) {
    ChannelErase e{};
    for (int k = 0; k < 3; ++k) {
      e.gain[k] = g.gain[k];
      e.threshold[k] = g.threshold[k];
    }
    settings.push_back(e);
  }
  for (uint32_t order : {0u, 1u}) {
    // The widths lie below, at and past 16; 33 leaves one pixel after two groups of 16.
    for (int64_t width : {1, 15, 16, 33, 64}) {
      for (const ChannelErase& erase : settings) {
        TestImage src(width, 6, 8, 3, 0, order);
        FillPattern(src.pixels, static_cast<uint32_t>(width * 7 + order));
        // Light pixels too, where the erase acts.
        for (size_t i = 0; i < src.pixels.size(); i += 3) src.pixels[i] = static_cast<uint8_t>(src.pixels[i] | 0xC0);
        TestImage plain(width, 6, 8, 3, 0, order), vector(width, 6, 8, 3, 0, order);
        // Both channel functions answer 0 on success, unlike EraseBackPage, which answers 1.
        ASSERT_EQ(EraseBackPageChannelsPlain(plain.info, src.info, erase), 0);
        ASSERT_EQ(EraseBackPageChannels(vector.info, src.info, erase), 0);
        ASSERT_EQ(vector.pixels, plain.pixels) << "order " << order << " width " << width << " gain "
                                               << erase.gain[0] << "/" << erase.gain[1] << "/" << erase.gain[2];
      }
    }
  }
}

// Looks at the last pixel of the last row, so a loop that stops a row or column early is noticed.
// 200 gains 122 and is clamped to 255.
TEST(EraseBackPage, a_distinct_destination_receives_the_result_and_the_source_stays) {
  TestImage src(4, 3, 8, 3);
  Fill(src, {200, 200, 200});
  TestImage dst(4, 3, 8, 3);
  tagERASEBACKPAGEINFO info = Record(12, 3);
  ASSERT_EQ(EraseBackPage(&dst.info, &src.info, &info), 1);
  EXPECT_EQ(At(dst, 3, 2), (Rgb{255, 255, 255}));
  EXPECT_EQ(At(src, 3, 2), (Rgb{200, 200, 200}));
}

// A bad record or image answers -1, an unsupported order 0. The page is the destination of several
// refused calls, and level 3 would turn its 200 into 255, so the closing look at pixel (0, 0)
// covers those calls too.
TEST(EraseBackPage, refused_records_orders_and_images) {
  TestImage page(4, 3, 8, 3);
  Fill(page, {200, 200, 200});
  for (uint32_t size : {0u, 7u, 16u, 43u, 56u}) {
    tagERASEBACKPAGEINFO info = Record(size, 3);
    EXPECT_EQ(EraseBackPage(&page.info, &page.info, &info), -1) << "size " << size;
  }
  EXPECT_EQ(EraseBackPage(&page.info, &page.info, nullptr), -1);
  // A 12-byte record refuses levels 0 and 8, whereas a 44-byte record with a paper colour takes
  // both as level 4.
  tagERASEBACKPAGEINFO plain = Record(12, 0);
  EXPECT_EQ(EraseBackPage(&page.info, &page.info, &plain), -1) << "plain level outside 1..7";
  plain.dwLevel = 8;
  EXPECT_EQ(EraseBackPage(&page.info, &page.info, &plain), -1);

  tagERASEBACKPAGEINFO info = Record(12, 3);
  TestImage gray(4, 3, 8, 1);
  EXPECT_EQ(EraseBackPage(&gray.info, &gray.info, &info), -1) << "one sample per pixel";
  TestImage other(5, 3, 8, 3);
  EXPECT_EQ(EraseBackPage(&other.info, &page.info, &info), -1) << "images differ";
  // 16 pixels of three 1-bit samples need 6 bytes a row, against 48 at three bytes a pixel.
  TestImage bits(16, 3, 1, 3);
  EXPECT_EQ(EraseBackPage(&bits.info, &bits.info, &info), -1) << "rows too short for three bytes a pixel";
  TestImage truncated(4, 3, 8, 3);
  truncated.info.tImageSize -= 1;
  EXPECT_EQ(EraseBackPage(&truncated.info, &truncated.info, &info), -1) << "buffer shorter than its rows";

  page.info.dwRGBOrder = 2;
  EXPECT_EQ(EraseBackPage(&page.info, &page.info, &info), 0) << "unsupported order";
  EXPECT_EQ(At(page, 0, 0), (Rgb{200, 200, 200}));
}

// DetectBackGround over a page of `paper` with a share of other pixels.
struct DetectCase {
  const char* what;
  Rgb paper;
  Rgb other;
  int other_per_ten;  // columns of ten that hold `other`
  // Counted in 128ths of the sampled pixels; 0 selects the default.
  uint32_t share;
  uint32_t answer;
};

// Takes the record by value, so a caller can adjust and reuse its own copy between calls without
// seeing the answer in it.
uint32_t Detect(const TestImage& image, tagDETECTBACKGROUNDINFO info) {
  EXPECT_EQ(DetectBackGround(const_cast<tagZELIMAGEINFO*>(&image.info), &info), 0);
  return info.dwColor;
}

tagDETECTBACKGROUNDINFO WholePage(const TestImage& image, uint32_t share) {
  tagDETECTBACKGROUNDINFO info{};
  info.dwSize = sizeof info;
  info.lRight = image.info.lWidth;
  info.lBottom = image.info.lHeight;
  info.dwStepX = 1;
  info.dwStepY = 1;
  info.dwShare = share;
  return info;
}

void PrintTo(const DetectCase& c, std::ostream* out) { *out << c.what; }

class DetectPaper : public ::testing::TestWithParam<DetectCase> {};

// With other_per_ten at 4 the paper covers 60 % of the page, enough for the default share but not
// for 62.5 %. The peak cases rely on that gap: the share of 80 is met only if the other colour is
// counted into the paper's peak.
TEST_P(DetectPaper, the_peaks_decide_the_paper_colour) {
  const DetectCase c = GetParam();
  TestImage page(40, 20, 8, 3);
  for (int64_t y = 0; y < 20; ++y)
    for (int64_t x = 0; x < 40; ++x)
      for (int k = 0; k < 3; ++k)
        page.row(y)[3 * x + k] = static_cast<uint8_t>(x % 10 < c.other_per_ten ? c.other[k] : c.paper[k]);
  EXPECT_EQ(Detect(page, WholePage(page, c.share)), c.answer) << c.what;
}

// Default share 38/128 (30 %); 80/128 is 62.5 %.
INSTANTIATE_TEST_SUITE_P(
    Table, DetectPaper,
    ::testing::Values(
        DetectCase{"uniform cream", {236, 226, 200}, {236, 226, 200}, 0, 0, 236 | 226 << 8 | 200 << 16},
        DetectCase{"paper with 40 % ink", {236, 226, 200}, {20, 20, 20}, 4, 0, 236 | 226 << 8 | 200 << 16},
        DetectCase{"paper under the share", {236, 226, 200}, {20, 20, 20}, 4, 80, 0xFFFFFF},
        DetectCase{"black has no brightness", {0, 0, 0}, {0, 0, 0}, 0, 0, 0xFFFFFF},
        DetectCase{"peak 255 counts 251..255", {255, 255, 240}, {251, 251, 240}, 4, 80, 0xF0FFFF},
        DetectCase{"peak 255 leaves 250 out", {255, 255, 240}, {250, 250, 240}, 4, 80, 0xFFFFFF},
        DetectCase{"peak 0 counts 0..3", {0, 200, 200}, {3, 200, 200}, 4, 80, 0 | 200 << 8 | 200 << 16},
        DetectCase{"peak 0 leaves 4 out", {0, 200, 200}, {4, 200, 200}, 4, 80, 0xFFFFFF}));

// The left half is 30 and the right half 220, so the answer tells which half was sampled. The
// first rectangle clips to the right half, 0xDC in each channel; the second starts at -3, clips to
// column 0 and finds 0x1E.
TEST(DetectBackGround, the_rectangle_is_clipped_and_sampled_by_its_steps) {
  TestImage page(40, 20, 8, 3);
  Fill(page, {30, 30, 30});
  for (int64_t y = 0; y < 20; ++y)
    for (int64_t x = 20; x < 40; ++x)
      for (int k = 0; k < 3; ++k) page.row(y)[3 * x + k] = 220;
  tagDETECTBACKGROUNDINFO info = WholePage(page, 0);
  info.lLeft = 20;
  info.lTop = -5;
  info.lRight = 1000;
  info.lBottom = 1000;
  EXPECT_EQ(Detect(page, info), 0xDCDCDCu);
  info.lLeft = -3;
  info.lRight = 20;
  info.dwStepX = 0xFFFFFFFF;  // one column
  info.dwStepY = 0xFFFFFFFF;
  EXPECT_EQ(Detect(page, info), 0x1E1E1Eu);
}

// 0xFFFFFFFF means that no detection took place, as distinct from the white 0xFFFFFF given when no
// peak reaches the share. A missing image still gets that answer written to the record, which held
// 0 before.
TEST(DetectBackGround, non_colour_pages_and_missing_records) {
  TestImage gray(8, 8, 8, 1);
  EXPECT_EQ(Detect(gray, WholePage(gray, 0)), 0xFFFFFFFFu);
  TestImage line(8, 8, 8, 3, 0, 1);
  EXPECT_EQ(Detect(line, WholePage(line, 0)), 0xFFFFFFFFu);
  tagDETECTBACKGROUNDINFO info = WholePage(gray, 0);
  EXPECT_EQ(DetectBackGround(nullptr, &info), 0);
  EXPECT_EQ(info.dwColor, 0xFFFFFFFFu);
  EXPECT_EQ(DetectBackGround(&gray.info, nullptr), -1);
}

}  // namespace
