// The light-curve blob: its checks, the choice of a curve and the per-pixel
// correction above the base level.
#include <gtest/gtest.h>

#include <vector>

#include "tessel/adjust_light.h"
#include "tessel/adjust_light_curve.h"
#include "tests/tessel/lines.h"

using namespace calib_test;
using namespace Zel::Tessel;
using namespace Zel::Tessel::VKB190;

namespace {

void le(std::vector<unsigned char>& b, size_t at, int n, uint32_t v) {
  // Lowest byte first, with n at most 4: v = 300 with n = 2 stores 0x2C, 0x01.
  for (int i = 0; i < n; ++i) b[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

// A blob of one gray curve: 16-bit multipliers, divisor 2.
std::vector<unsigned char> blob(uint16_t dpi, const std::vector<uint16_t>& multipliers, uint32_t stamp = 7) {
  std::vector<unsigned char> b(kLightCurveBlobSize, 0);
  le(b, 0, 4, stamp);
  le(b, 8, 4, 1);
  // The stamp and the curve count come first, and the first record starts at byte 12. Its values
  // follow the 34-byte header, from byte 46 on.
  const size_t h = 12;
  le(b, h + 0, 2, 34);   // header size, with both marks
  le(b, h + 2, 2, 0);    // front
  le(b, h + 4, 2, 1);    // one channel
  le(b, h + 6, 2, 16);   // bits per value
  le(b, h + 8, 4, 2);    // divisor
  le(b, h + 12, 4, static_cast<uint32_t>(multipliers.size()));
  le(b, h + 20, 4, static_cast<uint32_t>(multipliers.size() * 2));
  le(b, h + 24, 2, dpi);
  le(b, h + 26, 2, 1);
  le(b, h + 28, 4, 1);   // usable
  for (size_t k = 0; k < multipliers.size(); ++k) le(b, h + 34 + 2 * k, 2, multipliers[k]);
  return b;
}

}  // namespace

TEST(LightCurve, blobs_of_another_size_none_or_without_curves_are_refused) {
  CLightCurveAdjustData data;
  std::vector<unsigned char> short_blob(kLightCurveBlobSize - 1, 0);
  EXPECT_EQ(data.LoadData(short_blob.data(), short_blob.size()), RTN_PAR);
  EXPECT_EQ(data.LoadData(nullptr, kLightCurveBlobSize), RTN_PAR);
  // The rest of the blob is as blob() builds it; the stamp of all ones is what gets it refused.
  auto no_curves = blob(300, {3}, 0xFFFFFFFFu);
  EXPECT_EQ(data.LoadData(no_curves.data(), no_curves.size()), RTN_PAR);
  std::vector<unsigned char> empty(kLightCurveBlobSize, 0);
  EXPECT_EQ(data.LoadData(empty.data(), empty.size()), RTN_OK) << "N = 0 loads";
  CImg line = flat16(4, 1, 300), base = flat16(4, 1, 100);
  EXPECT_EQ(data.AdjustData(base.info(), line.info(), 0, 0, 0), RTN_PAR) << "but no curve matches";
  auto stamped = blob(300, {3});
  EXPECT_EQ(data.CheckTimeStamp(stamped.data(), stamped.size(), 7), RTN_OK);
  EXPECT_EQ(data.CheckTimeStamp(stamped.data(), stamped.size(), 8), static_cast<RTN>(1));
}

TEST(LightCurve, records_running_past_the_blob_are_refused) {
  auto b = blob(300, {3});
  // Byte 32 is the record's data size. Header and size together would end past the blob.
  le(b, 12 + 20, 4, static_cast<uint32_t>(kLightCurveBlobSize));  // data size past the end
  CLightCurveAdjustData data;
  EXPECT_EQ(data.LoadData(b.data(), b.size()), RTN_PAR);
  le(b, 8, 4, 100000);  // more records than fit
  // The data size goes back to its 2 bytes for one multiplier, so the record count is now the only
  // thing wrong.
  le(b, 12 + 20, 4, 2);
  EXPECT_EQ(data.LoadData(b.data(), b.size()), RTN_PAR);
}

TEST(LightCurve, pixel_correction_rounds_half_up_above_the_base) {
  struct Case {
    uint32_t v, b, m, d;
    uint16_t out;
  };
  // The part above the base is scaled: 100 + (300 - 100) * 3 / 2 = 400. A sample under the base
  // comes up to it, 60000 * 3 / 2 = 90000 stops at 65535, and divisor 0 returns the sample
  // unchanged.
  const Case cases[] = {{300, 100, 3, 2, 400}, {50, 100, 3, 2, 100}, {60000, 0, 3, 2, 65535}, {1234, 100, 3, 0, 1234}};
  for (const Case& c : cases) EXPECT_EQ(CLightCurveAdjustData::LightCurveAdjPixel(c.v, c.b, c.m, c.d), c.out) << c.v;
}

TEST(LightCurve, a_matching_curve_corrects_the_line_and_another_resolution_does_not) {
  // One multiplier per pixel of the four-pixel line. The blob stays at 300 dpi while line and base
  // change together, so at 600 no curve matches and the line keeps its 300.
  auto b = blob(300, {3, 3, 3, 3});
  for (long dpi : {300L, 600L}) {
    SCOPED_TRACE(dpi);
    CImg line = flat16(4, 1, 300, dpi), base = flat16(4, 1, 100, dpi);
    tagADJUSTINFO r{};
    const RTN result = CAdjustLight::AdjustLightCurve(line, base, &r, SIDE_FRONT, b.data(), b.size());
    // The curve carries a special mark byte of 0 and an emphasis mark of 0.
    EXPECT_EQ(result, dpi == 300 ? RTN_OK : RTN_PAR);
    EXPECT_EQ(samples16(line), std::vector<uint16_t>(4, dpi == 300 ? 400 : 300));
  }
}
