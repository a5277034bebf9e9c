// Calibration scans of the device model: raw 8-bit strips of the reference.
#include <gtest/gtest.h>

#include <numeric>

#include "tests/emulator/host.h"

using namespace emu_test;

namespace {

WindowSpec strip_window(uint16_t dpi, uint8_t composition) {
  WindowSpec w;
  w.dpi = dpi;
  w.xoffset = 0;
  w.yoffset = 0;
  w.width = 10368;
  w.length = 1200 * 32 / dpi;
  w.composition = composition;
  w.compression = 0;
  return w;
}

Bytes adjust_block(uint8_t gain, uint16_t led) {
  Bytes b(40, 0);
  for (int side = 0; side < 2; ++side) {
    b[20 * side] = gain;
    for (int k = 4; k < 8; ++k) b[20 * side + k] = 0x80;
    for (int k = 8; k <= 12; k += 2) put(b, 20 * side + k, 2, led);
  }
  return b;
}

double mean_of_strip(Host& h, bool duplex, size_t expected_size) {
  EXPECT_EQ(h.scan(duplex ? Bytes{0xFE, 0xFE} : Bytes{0xFF}), 0);
  emu::Reply r = h.read(cdb_read10(0, 0, static_cast<uint32_t>(expected_size)));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.data_in.size(), expected_size);
  EXPECT_EQ(h.run(cdb_object_position(0)).status, 0);
  return std::accumulate(r.data_in.begin(), r.data_in.end(), 0.0) / static_cast<double>(r.data_in.size());
}

TEST(EmuCalibration, strip_is_32_lines_of_line_sequential_planes_front_then_back) {
  Host h;
  ASSERT_EQ(h.set_window(strip_window(300, 5)), 0);
  const size_t width = 10368 * 300 / 1200;
  mean_of_strip(h, true, 32 * 3 * 2 * width);
  ASSERT_EQ(h.scan({0xFF}), 0);
  emu::Reply longer = h.read(cdb_read10(0, 0, static_cast<uint32_t>(32 * 3 * width + 100)));
  EXPECT_EQ(longer.status, 2) << "a buffer larger than the strip ends short";
  Sense s = h.sense();
  EXPECT_TRUE(s.ili);
  EXPECT_EQ(s.information, 100);
  EXPECT_EQ(h.violations(), 0u);
}

TEST(EmuCalibration, levels_follow_the_adjustment_registers) {
  Host h;
  ASSERT_EQ(h.set_window(strip_window(300, 2)), 0);
  const size_t size = 32 * (10368 * 300 / 1200);
  const Bytes set_adjust = {0xE1, 0, 0, 0, 0, 3, 0, 0, 40, 0};
  ASSERT_EQ(h.run(set_adjust, adjust_block(0x40, 0)).status, 0);
  const double dark = mean_of_strip(h, false, size);
  ASSERT_EQ(h.run(set_adjust, adjust_block(0x40, 2000)).status, 0);
  const double dim = mean_of_strip(h, false, size);
  ASSERT_EQ(h.run(set_adjust, adjust_block(0x80, 2000)).status, 0);
  const double gained = mean_of_strip(h, false, size);
  EXPECT_LT(dark, 20.0) << "LEDs off: only the dark level";
  EXPECT_GT(dim, dark + 20);
  EXPECT_GT(gained, dim + 10) << "more gain, more signal";
  emu::Reply back = h.read({0xE0, 0, 0, 0, 0, 3, 0, 0, 40, 0});
  EXPECT_EQ(back.data_in, adjust_block(0x80, 2000)) << "GET ADJUST answers what SET ADJUST stored";
}

}  // namespace
