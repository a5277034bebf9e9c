// The light-adjustment steps: analog offsets, gains, LED register decision
// with its limit, light-source masks and the step table.
#include <gtest/gtest.h>

#include <cstring>

#include "tessel/adjust_light.h"
#include "tests/tessel/lines.h"

using namespace calib_test;
using namespace Zel::Tessel;
using namespace Zel::Tessel::VKB190;

namespace {

tagADJUSTINFO record(long dpi, uint32_t mode = 2, bool duplex = false) {
  tagADJUSTINFO r{};
  r.ulSize = sizeof r;
  r.bDuplex = duplex;
  r.lXResolution = dpi;
  r.ScanMode = mode;
  return r;
}

// Runs steps 1..5 with the lines of a decision that gives red 700,
// green 500, blue 300 before the limit (Lm 0, t 154 from e = 163).
RTN run_to_decision(CAdjustLight& light, tagADJUSTINFO& r) {
  CImg none;
  light.AdjustLightFirst(&r, 0);
  // light counts the steps itself, so the lines must come in this order. Level 4 leaves the start
  // offset of 102 unchanged.
  CImg offset = flat16(8, 3, 4);
  CImg dark = flat16(8, 3, 0), saturation = flat16(8, 3, 163), light_dark = flat16(8, 3, 0);
  // The results fit a straight line from register 150 at level 0 to registers 450, 600 and 400 at
  // these levels. At target 154 that is 150 + 300 * 154 / 84 = 700 for red, 150 + 450 * 154 / 198
  // = 500 for green and 150 + 250 * 154 / 255 = 300 for blue, fraction cut.
  CImg reference = line16({std::vector<uint16_t>(8, 84), std::vector<uint16_t>(8, 198), std::vector<uint16_t>(8, 255)});
  EXPECT_EQ(light.AdjustLightNext(offset, none, &r), RTN_OK);
  EXPECT_EQ(light.AdjustLightNext(dark, none, &r), RTN_OK);
  EXPECT_EQ(light.AdjustLightNext(saturation, none, &r), RTN_OK);
  EXPECT_EQ(light.AdjustLightNext(light_dark, none, &r), RTN_OK);
  return light.AdjustLightNext(reference, none, &r);
}

}  // namespace

TEST(LightAdjustment, offset_step_moves_each_segment_by_its_quarter_minimum) {
  // Each level above 4 takes 2 off the start offset: 20 gives 102 - 32 = 70, and 100 gives 102 -
  // 192 = -90, read back as 256 - 90 = 166. 255 would give -400, so the clamp to -103 applies,
  // read back as 153.
  struct Case {
    uint16_t minimum;
    long offset;
  };
  // Model 0, gain 0, start 102; -90 is stored as its low byte.
  const Case cases[] = {{20, 70}, {4, 102}, {100, 166}, {255, 153}};  // 255: clamped to -103
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minimum);
    CAdjustLight light;
    tagADJUSTINFO r = record(300);
    light.AdjustLightFirst(&r, 0);
    CImg line = flat16(8, 3, c.minimum), none;
    ASSERT_EQ(light.AdjustLightNext(line, none, &r), RTN_OK);
    for (long segment = 0; segment < 4; ++segment) EXPECT_EQ(AdjustLightData_GetOffset(r, segment, true), c.offset);
  }
}

TEST(LightAdjustment, back_segments_read_the_mirrored_quarters) {
  CAdjustLight light;
  tagADJUSTINFO r = record(300, 2, true);
  light.AdjustLightFirst(&r, 0);
  CImg front = flat16(8, 1, 4);
  // Two samples make a quarter, with minima 20, 4, 100 and 4. Segment n reads quarter 3 - n, so
  // the unequal values at quarters 0 and 2 show up at segments 3 and 1.
  CImg back = line16({{20, 20, 4, 4, 100, 100, 4, 4}});
  ASSERT_EQ(light.AdjustLightNext(front, back, &r), RTN_OK);
  EXPECT_EQ(AdjustLightData_GetOffset(r, 0, false), 102) << "segment 0 sees quarter 3";
  EXPECT_EQ(AdjustLightData_GetOffset(r, 1, false), 166) << "segment 1 sees quarter 2";
  EXPECT_EQ(AdjustLightData_GetOffset(r, 2, false), 102);
  EXPECT_EQ(AdjustLightData_GetOffset(r, 3, false), 70) << "segment 3 sees quarter 0";
}

TEST(LightAdjustment, a_line_narrower_than_four_pixels_is_a_parameter_error) {
  CAdjustLight light;
  tagADJUSTINFO r = record(300);
  light.AdjustLightFirst(&r, 0);
  // Three pixels over four segments leave none per segment. Level 20 would have moved the offset
  // to 70, so 102 below shows that the line was not used.
  CImg narrow = flat16(3, 3, 20), none;
  EXPECT_EQ(light.AdjustLightNext(narrow, none, &r), RTN_PAR);
  EXPECT_EQ(AdjustLightData_GetOffset(r, 0, true), 102) << "nothing measured";
}

TEST(LightAdjustment, register_decision_is_scaled_to_the_resolution_limit) {
  struct Case {
    long dpi;
    RTN result;
    uint16_t red, green, blue;
  };
  // Above the limit all three registers shrink by one factor, which keeps their ratio: 686 / 700 =
  // 0.98 turns 500 into 490 and 300 into 294.
  const Case cases[] = {
      {300, RTN_OK, 686, 490, 294},   // limit 686
      {150, RTN_OK, 700, 500, 300},   // limit 940: unchanged
      {240, RTN_SEQ, 450, 600, 400},  // no limit: the reference registers stay
      {100, RTN_SEQ, 0, 0, 0},        // no constants: dark reference registers stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    CAdjustLight light;
    tagADJUSTINFO r = record(c.dpi);
    EXPECT_EQ(run_to_decision(light, r), c.result);
    EXPECT_EQ(r.FrontAdjustInfo.RedLED, c.red);
    EXPECT_EQ(r.FrontAdjustInfo.GreenLED, c.green);
    EXPECT_EQ(r.FrontAdjustInfo.BlueLED, c.blue);
    EXPECT_EQ(r.FrontAdjustInfo.Reserved3, 0) << "LED current 0 for the gain scan";
  }
}

TEST(LightAdjustment, gain_step_picks_the_highest_gain_below_the_white_target) {
  struct Case {
    long gain_before;
    uint16_t maximum;
    long gain;
  };
  // A maximum of 192 at gain 0 has no room left, 100 leaves room for 7 and 50 for 14. The last
  // case starts from gain 3, so its 150 counts as measured with that gain on.
  const Case cases[] = {{0, 100, 7}, {0, 192, 0}, {0, 50, 14}, {3, 150, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maximum);
    CAdjustLight light;
    tagADJUSTINFO r = record(300);
    run_to_decision(light, r);
    AdjustLightData_SetGain(r, true, c.gain_before);
    CImg line = flat16(8, 3, c.maximum), none;
    EXPECT_EQ(light.AdjustLightNext(line, none, &r), RTN_OK);
    EXPECT_EQ(AdjustLightData_GetGain(r, true), c.gain);
    EXPECT_EQ(r.ScanInfo, SCANINFO_DARK);
  }
}

TEST(LightAdjustment, step_seven_masks_the_leds_of_the_light_source_and_finishes) {
  struct Case {
    uint32_t source;
    bool red, green, blue;  // lit after the mask
  };
  // Sources 1 to 3 keep one LED; 4 to 6 put out the one that the source three lower keeps, so 5
  // drops green, which 2 keeps alone.
  const Case cases[] = {{0, true, true, true},  {1, true, false, false}, {2, false, true, false},
                        {3, false, false, true}, {4, false, true, true},  {5, true, false, true},
                        {6, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    CAdjustLight light;
    tagADJUSTINFO r = record(300);
    r.FrontLightSorce = c.source;
    r.BackLightSorce = c.source;
    run_to_decision(light, r);
    // The sixth line sets the gain and the seventh ends the sequence; run_to_decision used the
    // first five.
    CImg white = flat16(8, 3, 180), dark = flat16(8, 3, 4), none;
    light.AdjustLightNext(white, none, &r);
    EXPECT_EQ(light.AdjustLightNext(dark, none, &r), RTN_OK);
    EXPECT_EQ(r.bDone, 1);
    EXPECT_EQ(r.ScanInfo, SCANINFO_DONE);
    EXPECT_EQ(r.FrontAdjustInfo.RedLED != 0, c.red);
    EXPECT_EQ(r.FrontAdjustInfo.GreenLED != 0, c.green);
    EXPECT_EQ(r.FrontAdjustInfo.BlueLED != 0, c.blue);
    EXPECT_EQ(r.BackAdjustInfo.GreenLED != 0, c.green) << "both sides, also in simplex";
    const tagADJUSTINFO before = r;
    EXPECT_EQ(light.AdjustLightNext(dark, none, &r), RTN_SEQ) << "an eighth step";
    EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0);
  }
}

TEST(LightAdjustment, first_step_sets_offsets_and_each_step_names_the_next_scan) {
  CAdjustLight light;
  tagADJUSTINFO r = record(300, 1);
  std::memset(&r.FrontAdjustInfo, 0xAB, sizeof r.FrontAdjustInfo);
  EXPECT_EQ(light.AdjustLightFirst(&r, 0), 0);
  EXPECT_EQ(r.FrontAdjustInfo.RedLED, 0) << "the blocks are cleared";
  EXPECT_EQ(AdjustLightData_GetOffset(r, 3, true), 102);
  EXPECT_EQ(r.ScanInfo, SCANINFO_DARK);
  CImg line = flat16(8, 3, 4), none;
  // Each call evaluates the scan just made and then loads the registers for the next one. What is
  // read after a call therefore belongs to the coming scan: LEDs 0, then 8191, 150 and 450.
  light.AdjustLightNext(line, none, &r);
  EXPECT_EQ(r.ScanInfo, SCANINFO_LIT);
  EXPECT_EQ(r.FrontAdjustInfo.Reserved3, 4) << "gray: LED current 4 in model 0";
  EXPECT_EQ(r.BackAdjustInfo.Reserved3, 0) << "the back only in duplex";
  EXPECT_EQ(r.FrontAdjustInfo.RedLED, 0) << "sensor dark: LEDs off";
  light.AdjustLightNext(line, none, &r);
  EXPECT_EQ(r.FrontAdjustInfo.GreenLED, 8191);
  light.AdjustLightNext(line, none, &r);
  EXPECT_EQ(r.FrontAdjustInfo.BlueLED, 150) << "light dark at 300 dpi";
  CImg gray = flat16(8, 1, 4);
  EXPECT_EQ(light.AdjustLightNext(gray, none, &r), RTN_PAR) << "levels need colour lines";
  EXPECT_EQ(r.FrontAdjustInfo.RedLED, 450) << "the next initialisation runs anyway";
}

TEST(LightAdjustment, get_rate_shares_the_white_target_among_the_three_leds) {
  // The levels fit a line from 40 at register 150 to 120 at register 450. A third of 192 is 64,
  // reached at 150 + 24 * 300 / 80 = 240, and 240 / 450 equals 64 / 120.
  const double rate = CAdjustLight::DecideTargetRegister_for_KroffGrayProc::GetRate(150, 450, 40, 120, 5, 95, 192);
  EXPECT_NEAR(rate, 64.0 / 120.0, 1e-12);
  // The cast cuts the fraction, so a product just under 240 would give 239.
  EXPECT_EQ(static_cast<long>(450 * rate), 240);
  EXPECT_EQ(CAdjustLight::DecideTargetRegister_for_KroffGrayProc::GetRate(150, 150, 40, 5, 5, 95, 192), 0.0)
      << "no light between the samples";
}
