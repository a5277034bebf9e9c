// Band-wise brightness correction.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/image_fixture.h"
#include "zelip/src/filters/abc_filter.h"
#include "border/zelip/zelip_exports.h"

namespace {

// Identity table (A x B = 256, unit gain), class 1 = dark (v <= 50), class 2
// = bright (v >= 200), runs of 4, rule 1.
tagABCINFO Record(int32_t band) {
  // Value-initialisation zeroes the fields not set below. dwSize must carry the full record size,
  // because the filter refuses a shorter record.
  tagABCINFO info{};
  info.dwSize = sizeof(info);
  info.lMode = 1;
  info.lBandHeight = band;
  info.lWeight[0] = 38;
  info.lWeight[1] = 75;
  info.lWeight[2] = 15;
  // The limit of -1 lies under the smallest 8-bit value, so class 1 reaches down to pure black.
  info.lClass1Low = -1;
  info.lClass1High = 50;
  info.lClass2High = 255;
  info.lClass2Low = 200;
  info.lClass1Run = 4;
  info.lClass2Run = 4;
  // 16 x 16 x 16384 = 4194304 is the product at which a value maps to itself. Doubling lScaleA
  // doubles the output, and halving the gain halves it.
  info.lScaleA = 16;
  info.lScaleB = 16;
  info.lGain = 16384;
  // The steps are a quarter and an eighth of unit gain, so a dark band lowers the gain twice as
  // far as a bright band raises it.
  info.lClass1Step = -4096;
  info.lClass2Step = 2048;
  info.lClass1Count = 1;
  info.lClass2Count = 1;
  return info;
}

// The gain is passed apart from info.lGain so that a test can ask for the table of any band.
// Values are widened to int because gtest prints uint8_t as a character.
std::vector<int> Table(const tagABCINFO& info, int32_t gain) {
  uint8_t lut[256];
  CABC::BuildTable(info, gain, lut);
  return std::vector<int>(lut, lut + 256);
}

}  // namespace

TEST(ABCFilter, table_is_identity_at_unit_gain_and_saturates) {
  tagABCINFO info = Record(4);
  const auto identity = Table(info, 16384);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(v, identity[v]);
  // The argument decides here, as info.lGain still holds 16384. Fractions are cut off: 255 x 0.5
  // gives 127.
  const auto half = Table(info, 8192);
  EXPECT_EQ(0, half[1]);
  EXPECT_EQ(127, half[255]);
  info.lScaleA = 32;  // twice as bright: saturates from 128 on
  const auto doubled = Table(info, 16384);
  EXPECT_EQ(254, doubled[127]);
  EXPECT_EQ(255, doubled[128]);
  EXPECT_EQ(255, doubled[255]);
  EXPECT_EQ(0, doubled[0]);
  info.lScaleA = info.lScaleB = 100000;  // beyond 32 bits: still saturates
  EXPECT_EQ(255, Table(info, 16384)[1]);
}

// Seven rows are one short of two bands of 4, so the three rows after the first band must also use
// the initial gain.
TEST(ABCFilter, a_page_shorter_than_two_bands_keeps_the_initial_gain) {
  TestImage src(16, 7, 8, 1);
  FillPattern(src.pixels, 3);
  TestImage dst(16, 7, 8, 1);
  tagABCINFO info = Record(4);
  info.lGain = 8192;
  ASSERT_EQ(0, ABCFilter(&dst.info, &src.info, &info));
  const auto lut = Table(info, 8192);
  for (size_t i = 0; i < src.pixels.size(); ++i) ASSERT_EQ(lut[src.pixels[i]], dst.pixels[i]) << i;
  EXPECT_EQ(8192, info.lGain) << "the caller's record is not changed";
}

// The destination starts at 1, so a byte the filter skipped would show up in the check for zeros.
TEST(ABCFilter, zero_gain_writes_black_rows) {
  TestImage src(5, 6, 8, 3, 0, 0, 180), dst(5, 6, 8, 3, 0, 0, 1);
  tagABCINFO info = Record(2);
  info.lGain = 0;
  ASSERT_EQ(0, ABCFilter(&dst.info, &src.info, &info));
  EXPECT_TRUE(std::all_of(dst.pixels.begin(), dst.pixels.end(), [](uint8_t v) { return v == 0; }));
}

// Rows 12 to 19 hold 100, which is outside both classes and cannot move the gain. A band's runs
// act from the next band on, so each case begins with its initial gain.
TEST(ABCFilter, dominant_runs_step_the_gain_for_the_following_band) {
  // Bands of 4 rows: dark; mixed (one dark run, three bright runs per row);
  // bright; then mid gray to the end.
  TestImage src(16, 20, 8, 1, 0, 0, 100);
  for (int64_t y = 0; y < 4; ++y) std::fill_n(src.row(y), 16, 20);
  for (int64_t y = 4; y < 8; ++y) {
    std::fill_n(src.row(y), 4, 20);
    std::fill_n(src.row(y) + 4, 12, 220);
  }
  for (int64_t y = 8; y < 12; ++y) std::fill_n(src.row(y), 16, 220);
  struct Case {
    int32_t mode, initial_gain;
    int32_t gain[5];  // per band of 4 rows
  };
  // In the first case the dark band steps 16384 down to 12288, the mixed band has more bright runs
  // and steps up to 14336, and the bright band restores 16384. In the last case the mixed band is
  // scaled by a quarter: 220 becomes 55, in neither class, while 20 becomes 5 and still counts as
  // dark. The gain then reaches 0 and stays there instead of going negative.
  const Case cases[] = {
      {1, 16384, {16384, 12288, 14336, 16384, 16384}},  // the larger run count wins
      {2, 16384, {16384, 12288, 8192, 10240, 10240}},   // class 1 first when over its threshold
      {0, 16384, {16384, 16384, 16384, 16384, 16384}},  // fixed gain
      {1, 8192, {8192, 4096, 6144, 8192, 8192}},
      // Rule 1 on the values after the table: darkened bright rows no longer
      // count, and at gain 0 the band reads as all black.
      {-15, 8192, {8192, 4096, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TestImage dst(16, 20, 8, 1);
    tagABCINFO info = Record(4);
    info.lMode = c.mode;
    info.lGain = c.initial_gain;
    ASSERT_EQ(0, ABCFilter(&dst.info, &src.info, &info));
    for (int64_t y = 0; y < 20; ++y) {
      const auto lut = Table(info, c.gain[y / 4]);
      for (int64_t x = 0; x < 16; ++x) {
        ASSERT_EQ(lut[src.row(y)[x]], dst.row(y)[x]) << "mode " << c.mode << " row " << y << " x " << x;
      }
    }
  }
}

// Half gain turns 100 into 50; a second pass over the same pixels would give 25. Ten rows in bands
// of 3 also leave a last band of one row.
TEST(ABCFilter, in_place_applies_the_table_once) {
  TestImage page(8, 10, 8, 1, 0, 0, 100);
  tagABCINFO info = Record(3);
  info.lMode = 0;
  info.lGain = 8192;
  ASSERT_EQ(0, ABCFilter(&page.info, &page.info, &info));
  EXPECT_TRUE(std::all_of(page.pixels.begin(), page.pixels.end(), [](uint8_t v) { return v == 50; }));
}

TEST(ABCFilter, refused_records_and_images_write_nothing) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer. Each one spoils a single
    // field, so a refusal can be traced to that field.
    void (*spoil)(tagABCINFO&, tagZELIMAGEINFO&, tagZELIMAGEINFO&);
  };
  const Case cases[] = {
      {"short record", [](tagABCINFO& i, tagZELIMAGEINFO&, tagZELIMAGEINFO&) { i.dwSize = 87; }},
      {"band 0", [](tagABCINFO& i, tagZELIMAGEINFO&, tagZELIMAGEINFO&) { i.lBandHeight = 0; }},
      {"negative band", [](tagABCINFO& i, tagZELIMAGEINFO&, tagZELIMAGEINFO&) { i.lBandHeight = -2; }},
      {"negative scale A", [](tagABCINFO& i, tagZELIMAGEINFO&, tagZELIMAGEINFO&) { i.lScaleA = -1; }},
      {"negative scale B", [](tagABCINFO& i, tagZELIMAGEINFO&, tagZELIMAGEINFO&) { i.lScaleB = -1; }},
      {"negative gain", [](tagABCINFO& i, tagZELIMAGEINFO&, tagZELIMAGEINFO&) { i.lGain = -1; }},
      {"destination too small",
       [](tagABCINFO&, tagZELIMAGEINFO& d, tagZELIMAGEINFO&) { d.tImageSize -= 1; }},
      {"16-bit source", [](tagABCINFO&, tagZELIMAGEINFO&, tagZELIMAGEINFO& s) { s.lBps = 16; }},
  };
  for (const Case& c : cases) {
    // Images are built anew for each case because the spoiler edits their descriptors. The fill of
    // 7 reveals any write made before the refusal.
    TestImage src(8, 6, 8, 1, 0, 0, 90), dst(8, 6, 8, 1, 0, 0, 7);
    tagABCINFO info = Record(2);
    c.spoil(info, dst.info, src.info);
    EXPECT_EQ(static_cast<int>(ZELIP_E_INVALID_ARG), ABCFilter(&dst.info, &src.info, &info)) << c.name;
    EXPECT_TRUE(std::all_of(dst.pixels.begin(), dst.pixels.end(), [](uint8_t v) { return v == 7; })) << c.name;
  }
  TestImage page(4, 4, 8, 1);
  tagABCINFO info = Record(2);
  EXPECT_EQ(static_cast<int>(ZELIP_E_INVALID_ARG), ABCFilter(nullptr, &page.info, &info));
  // Sharing one descriptor for source and destination is allowed, so the null record is what
  // causes this refusal.
  EXPECT_EQ(static_cast<int>(ZELIP_E_INVALID_ARG), ABCFilter(&page.info, &page.info, nullptr));
}
