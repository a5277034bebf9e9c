// Calibration scans of the device model: raw 8-bit strips of the reference
// under the sensor model, and the rules of the calibration sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "emulator/device/jpeg_stream.h"
#include "emulator/device/sensor_model.h"
#include "tests/emulator/host.h"

using namespace emu_test;

namespace {

// Bytes 6 to 8 carry the data length, 40, which has to match what adjust_block() builds.
// Host::calibrate() assembles the same ten bytes.
const Bytes kSetAdjust = {0xE1, 0, 0, 0, 0, 3, 0, 0, 40, 0};

// Offsets, width and length are in 1/1200 inch, so 1200 * 32 / dpi always comes to 32 scan lines:
// 128 units at 300 dpi, 192 at 200 dpi. Compression 0 gives raw samples, which the tests can count
// and average directly.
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

// Two halves of 20 bytes, front then back, filled alike: the gain in byte 0, one offset per
// quarter of the line in bytes 4 to 7, and three two-byte LED values from byte 8. A test that
// wants one side to differ patches the returned block.
Bytes adjust_block(uint8_t gain, uint8_t offset, uint16_t led) {
  Bytes b(40, 0);
  for (int side = 0; side < 2; ++side) {
    b[20 * side] = gain;
    for (int k = 4; k < 8; ++k) b[20 * side + k] = offset;
    for (int k = 8; k <= 12; k += 2) put(b, 20 * side + k, 2, led);
  }
  return b;
}

// Runs one whole pass: SCAN, a single read of exactly the strip, then OBJECT POSITION 0 so that
// another pass can follow. The window must be set before and stays in force, so several strips can
// share it. The checks are EXPECTs, so after a failure the caller still gets whatever data
// arrived.
Bytes strip(Host& h, uint8_t pass, bool duplex, size_t expected_size) {
  EXPECT_EQ(h.scan(duplex ? Bytes{pass, pass} : Bytes{pass}), 0);
  emu::Reply r = h.read(cdb_read10(0, 0, static_cast<uint32_t>(expected_size)));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.data_in.size(), expected_size);
  EXPECT_EQ(h.run(cdb_object_position(0)).status, 0);
  return r.data_in;
}

// An empty strip divides 0.0 by 0 and gives NaN, which fails the comparisons below instead of
// passing as a dark picture.
double mean(const Bytes& b) { return std::accumulate(b.begin(), b.end(), 0.0) / static_cast<double>(b.size()); }

TEST(EmuCalibration, strip_is_32_lines_of_line_sequential_planes_front_then_back) {
  Host h;
  ASSERT_EQ(h.set_window(strip_window(300, 5)), 0);
  // 10368 * 300 / 1200 = 2592 samples per line and plane, so the duplex colour strip holds 32 * 3
  // * 2 * 2592 = 497664 bytes.
  const size_t width = 10368 * 300 / 1200;
  strip(h, 0xFF, true, 32 * 3 * 2 * width);
  ASSERT_EQ(h.scan({0xFF}), 0);
  // One pass byte scans only the front, so the strip is half as long as the one above. Asking for
  // 100 bytes more must come back in the sense as a residue of 100.
  emu::Reply longer = h.read(cdb_read10(0, 0, static_cast<uint32_t>(32 * 3 * width + 100)));
  EXPECT_EQ(longer.status, 2) << "a buffer larger than the strip ends short";
  Sense s = h.sense();
  EXPECT_TRUE(s.ili);
  EXPECT_EQ(s.information, 100);
  EXPECT_EQ(h.violations(), 0u);
}

TEST(EmuCalibration, dark_pass_ignores_the_leds_and_lit_pass_follows_registers_and_gain) {
  Host h;
  ASSERT_EQ(h.set_window(strip_window(300, 2)), 0);
  const size_t size = 32 * (10368 * 300 / 1200);
  ASSERT_EQ(h.run(kSetAdjust, adjust_block(0, 70, 500)).status, 0);
  const double dark = mean(strip(h, 0xFF, false, size));
  const double lit = mean(strip(h, 0xFE, false, size));
  ASSERT_EQ(h.run(kSetAdjust, adjust_block(0, 70, 100)).status, 0);
  const double dim = mean(strip(h, 0xFE, false, size));
  // The gain is compared at LED value 100, not 500, because samples clipped at 255 would spoil the
  // ratio.
  ASSERT_EQ(h.run(kSetAdjust, adjust_block(7, 70, 100)).status, 0);
  const double gained = mean(strip(h, 0xFE, false, size));
  EXPECT_LT(dark, 10.0) << "0xFF: LEDs off, only the dark level";
  EXPECT_GT(lit, dim + 50);
  // 5.6 dB is a factor of 10^(5.6 / 20) = 1.905. The dark level of 4 is taken off both means
  // first, since only the signal above it grows with the gain.
  EXPECT_NEAR((gained - 4) / (dim - 4), 1.9, 0.1) << "gain register 7 is 5.6 dB";
  emu::Reply back = h.read({0xE0, 0, 0, 0, 0, 3, 0, 0, 40, 0});
  EXPECT_EQ(back.data_in, adjust_block(7, 70, 100)) << "GET ADJUST answers what SET ADJUST stored";
}

TEST(EmuCalibration, offset_register_moves_the_dark_level_and_the_back_quarters_are_mirrored) {
  Host h;
  ASSERT_EQ(h.set_window(strip_window(300, 2)), 0);
  const size_t width = 10368 * 300 / 1200;
  // LED value 0 and a dark pass leave the offsets as the only thing that moves the level; 102 is
  // 32 steps above 70.
  Bytes block = adjust_block(0, 102, 0);
  block[20 + 4] = 160;  // back segment 0: the last quarter of the back line
  ASSERT_EQ(h.run(kSetAdjust, block).status, 0);
  const Bytes data = strip(h, 0xFF, true, 32 * 2 * width);
  // A gray line has one plane, so each front line of 2592 samples is followed by its back line.
  // The lambda looks at the first line of the given side only, in quarters of 648 samples.
  auto quarter_min = [&](size_t side, size_t q) {
    const auto* line = data.data() + side * width;
    return *std::min_element(line + q * width / 4, line + (q + 1) * width / 4);
  };
  // Front segment 0 sits at register 70 for the dark target 4: 32 steps of 0.4992.
  EXPECT_NEAR(quarter_min(0, 0), 4 + 32 * 0.4992, 1.0);
  EXPECT_GT(quarter_min(1, 3), quarter_min(1, 0) + 5) << "back segment 0 reads the last quarter";
}

TEST(EmuCalibration, document_scan_needs_a_completed_calibration_on_the_real_model) {
  struct Case {
    const char* name;
    bool calibrate;
    bool simulated;
    size_t violations;
  };
  const Case cases[] = {{"calibrated", true, false, 0}, {"uncalibrated", false, false, 1}, {"simulated", false, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host h(c.simulated ? "profile simulated\nsheets count=1\n" : "sheets count=1\n");
    if (c.calibrate) {
      ASSERT_EQ(h.calibrate(false), 0);
    }
    // This comes after the calibration because its strips leave their own window behind; both
    // document windows are set afresh before the sheet is loaded.
    ASSERT_EQ(h.set_automatic_size(1), 0);
    WindowSpec w;
    ASSERT_EQ(h.set_window(w), 0);
    w.window_byte = 1;
    ASSERT_EQ(h.set_window(w), 0);
    ASSERT_EQ(h.load(), 0);
    // The scan answers 0 in the uncalibrated case as well. The missing calibration shows only in
    // the violation count.
    ASSERT_EQ(h.scan({0x00}), 0);
    EXPECT_EQ(h.violations(), c.violations);
  }
}

TEST(EmuCalibration, a_calibration_that_is_not_closed_by_a_dark_pass_and_set_adjust_is_not_complete) {
  Host h("sheets count=1\n");
  ASSERT_EQ(h.set_window(strip_window(200, 5)), 0);
  const size_t size = 32 * 3 * (10368 * 200 / 1200);
  ASSERT_EQ(h.run(kSetAdjust, emu::calibrated_adjust_block(200, true)).status, 0);
  // The passes run dark then lit, the reverse of Host::calibrate(), so the closing SET ADJUST
  // follows a lit pass and the sequence stays incomplete.
  strip(h, 0xFF, false, size);
  strip(h, 0xFE, false, size);
  ASSERT_EQ(h.run(kSetAdjust, emu::calibrated_adjust_block(200, true)).status, 0);  // after a lit pass
  ASSERT_EQ(h.set_automatic_size(1), 0);
  WindowSpec w;
  ASSERT_EQ(h.set_window(w), 0);
  ASSERT_EQ(h.load(), 0);
  ASSERT_EQ(h.scan({0x00}), 0);
  EXPECT_EQ(h.violations(), 1u);
}

TEST(EmuCalibration, batch_with_the_calibration_window_or_page_6_left_behind_is_a_violation) {
  const Bytes set_page6 = {0xE5, 0, 6, 0, 0, 0, 0, 0, 16, 0};
  for (bool page6 : {false, true}) {
    SCOPED_TRACE(page6 ? "page 6" : "window");
    Host h("sheets count=1\n");
    ASSERT_EQ(h.set_automatic_size(1), 0);
    WindowSpec doc;
    ASSERT_EQ(h.set_window(doc), 0);
    ASSERT_EQ(h.run(set_page6, Bytes(16, 0)).status, 0);
    const size_t size = 32 * 3 * (10368 * 200 / 1200);
    // Lit then dark is the complete order, so the single violation expected below can only come
    // from the window or page 6 left behind.
    for (uint8_t pass : {0xFE, 0xFF}) {
      ASSERT_EQ(h.run(kSetAdjust, emu::calibrated_adjust_block(200, true)).status, 0);
      Bytes dropout(16, 0);
      dropout[9] = 2;
      if (page6) {
        ASSERT_EQ(h.run(set_page6, dropout).status, 0);
      }
      ASSERT_EQ(h.set_window(strip_window(200, 5)), 0);
      strip(h, pass, false, size);
    }
    ASSERT_EQ(h.run(kSetAdjust, emu::calibrated_adjust_block(200, true)).status, 0);
    if (page6) {
      ASSERT_EQ(h.set_window(doc), 0);  // the window comes back, page 6 does not
    }
    ASSERT_EQ(h.load(), 0);
    ASSERT_EQ(h.scan({0x00}), page6 ? 0 : 2) << "the strip window is no JPEG window";
    EXPECT_EQ(h.violations(), 1u);
  }
}

TEST(EmuCalibration, badly_calibrated_registers_darken_the_document_pictures) {
  struct Case {
    const char* name;
    Bytes block;
    double min_white, max_white;
  };
  // max_white is exclusive: 256 still admits a sample of 255.
  const Case cases[] = {
      {"converged", emu::calibrated_adjust_block(200, true), 240, 256},
      {"LEDs at a third", adjust_block(0, 70, 200), 0, 200},
      {"LEDs off", adjust_block(0, 70, 0), 0, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host h("sheets count=1 size=a6 content=blank\n");
    // The passes run with good registers and only the closing SET ADJUST takes the case's block.
    // The calibration therefore counts as complete while the document is scanned with the bad
    // values.
    ASSERT_EQ(h.calibrate(false, 200, 5, c.block), 0);
    ASSERT_EQ(h.set_automatic_size(1), 0);
    WindowSpec w;
    ASSERT_EQ(h.set_window(w), 0);
    ASSERT_EQ(h.load(), 0);
    ASSERT_EQ(h.scan({0x00}), 0);
    Bytes stream;
    ASSERT_TRUE(h.read_stream(stream));
    emu::Raster page;
    // The first two bytes are set to the JPEG start marker before the stream goes to the decoder.
    stream[0] = 0xFF, stream[1] = 0xD8;
    ASSERT_TRUE(emu::decode_jpeg(stream, page).ok);
    const uint8_t* middle = page.row(page.height / 2);
    // One sample from the centre of a blank sheet stands for its white, well away from the edges.
    const double white = middle[(page.width / 2) * page.channels];
    EXPECT_GE(white, c.min_white);
    EXPECT_LT(white, c.max_white);
  }
}

}  // namespace
