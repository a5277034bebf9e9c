// The device scans the window it was given, and refuses or flags what the
// device cannot do: resolutions, unequal windows, a missing back window,
// automatic size off at a document SCAN.
#include <gtest/gtest.h>

#include <cmath>

#include "emulator/device/jpeg_stream.h"
#include "emulator/device/sheet_image.h"
#include "support/page_join.h"
#include "tests/emulator/host.h"

using namespace emu_test;

namespace {

// Only lines that begin with "violation" count, so the same text inside an exchange line is no
// match.
bool traced(Host& h, const std::string& text) {
  for (const std::string& line : h.model().trace().lines())
    if (line.rfind("violation", 0) == 0 && line.find(text) != std::string::npos) return true;
  return false;
}

struct Scanned {
  int32_t width = 0, length = 0;  // page information
  emu::Raster page;
  // Stays false, with both sizes 0, when the stream cannot be read; callers check it before they
  // look at the page.
  bool decoded = false;
};

// One simplex sheet scanned through both windows set to `w` (side bits apart).
Scanned scan_with(Host& h, WindowSpec w) {
  Scanned out;
  // Calibration uses the window's resolution and composition, so it must follow any change to
  // them. A simulated identity goes without it.
  if (!h.model().simulated_identity()) {
    EXPECT_EQ(h.calibrate(false, w.dpi, w.composition), 0);
  }
  // Automatic size has to be on before the SCAN, which otherwise records a violation and measures
  // nothing.
  EXPECT_EQ(h.set_automatic_size(1), 0);
  w.window_byte = 0x00;
  EXPECT_EQ(h.set_window(w), 0);
  w.window_byte = 0x01;
  EXPECT_EQ(h.set_window(w), 0);
  EXPECT_EQ(h.load(), 0);
  // Both windows are set, but the list names window 0 alone, so one side is sent.
  EXPECT_EQ(h.scan({0x00}), 0);
  Bytes stream;
  if (!h.read_stream(stream)) return out;
  // The page information holds the width in bytes 8 to 11 and the length in bytes 12 to 15, high
  // byte first, in 1/1200 inch.
  const Bytes info = h.read(cdb_read10(0x80, 0, 16)).data_in;
  out.width = static_cast<int32_t>(be(info, 8, 4));
  out.length = static_cast<int32_t>(be(info, 12, 4));
  // the device's own frame states the side's size; decode it as sent
  out.decoded = emu::decode_jpeg(stream, out.page).ok;
  return out;
}

TEST(EmuWindowScan, the_picture_follows_the_windows_offsets_width_and_length) {
  // A4 centred in the 10368-unit device width: its left edge at 223.
  struct Case {
    const char* what;
    int32_t xoffset, yoffset, width, length;
    int32_t reported_width, reported_length;
    double marker_left, marker_top;  // where the paper's corner lies in the image, in 1/1200 inch
    const char* marker;
  };
  // The reported width is the part of the paper inside the window. The paper spans 223 to 10144: a
  // window ending at 2000 leaves 1777, and one starting at 2223 leaves 10144 - 2223 = 7921. The
  // marker moves by the same offset, 223 - 2223 = -2000. The length is capped by the window's
  // length, as the 3000 of the short window shows.
  const Case cases[] = {
      {"the driver's window", 0, -472, 10368, 17000, 9921, 14031, 0, 472, "1F"},
      {"window at the paper's edge", 0, 0, 10368, 17000, 9921, 14031, 0, 0, "1F"},
      {"narrow window", 0, -472, 2000, 17000, 2000 - 223, 14031, 0, 472, "1"},  // the window ends in the marker
      {"window right of the paper's edge", 2223, -472, 8145, 17000, 7921, 14031, -2000, 472, "?F"},
      {"short window", 0, -472, 10368, 3000, 9921, 3000, 0, 472, "1F"},
  };
  for (const Case& c : cases) {
    Host h("sheets count=1 size=a4 content=gray\n");
    WindowSpec w;
    w.dpi = 150;
    w.composition = 2;
    w.xoffset = c.xoffset;
    w.yoffset = c.yoffset;
    w.width = c.width;
    w.length = c.length;
    const Scanned s = scan_with(h, w);
    ASSERT_TRUE(s.decoded) << c.what;
    EXPECT_EQ(s.width, c.reported_width) << c.what;
    EXPECT_EQ(s.length, c.reported_length) << c.what;
    EXPECT_EQ(s.page.width, static_cast<size_t>(c.reported_width * 150 / 1200)) << c.what;
    // A negative offset starts the window above the paper and adds those rows to the image; a zero
    // offset adds none.
    const int64_t top = c.yoffset < 0 ? -c.yoffset : 0;
    // The integer divisions truncate, so their order matters: 1200 * 8500 / 24500 gives 416, and
    // (472 + 14031 + 416) * 150 / 1200 gives 1864 rows.
    EXPECT_EQ(s.page.height, static_cast<size_t>((top + c.reported_length + 1200 * 8500 / 24500) * 150 / 1200))
        << c.what;
    // Positions change from 1/1200 inch to pixels: 472 * 150 / 1200 = 59.
    const std::string marker =
        emu::read_marker(s.page, c.marker_left * 150 / 1200, c.marker_top * 150 / 1200, 150, 150, 9921 / 1200.0, 2);
    // A question mark asks only that the marker no longer reads as a whole one; what the remaining
    // part decodes to is left open.
    if (c.marker[0] == '?') EXPECT_NE(marker, "1F") << c.what << ": the window cut the marker's left part";
    else EXPECT_EQ(marker, c.marker) << c.what;
    EXPECT_EQ(h.violations(), 0u) << c.what;
  }
}

// The scan is flagged but not refused: it returns status 0 and sends an image. With nothing
// measured, the size is the window itself, 10368 * 150 / 1200 = 1296 by 2125 pixels, with no rows
// added.
TEST(EmuWindowScan, without_automatic_size_the_whole_window_is_sent_and_the_scan_is_a_violation) {
  Host h("sheets count=1 size=a5\n");
  WindowSpec w;
  w.dpi = 150;
  ASSERT_EQ(h.set_automatic_size(0), 0);
  ASSERT_EQ(h.set_window(w), 0);
  w.window_byte = 0x01;
  ASSERT_EQ(h.set_window(w), 0);
  ASSERT_EQ(h.load(), 0);
  ASSERT_EQ(h.scan({0x00}), 0);
  EXPECT_TRUE(traced(h, "automatic size 0"));
  Bytes stream;
  ASSERT_TRUE(h.read_stream(stream));
  const Bytes info = h.read(cdb_read10(0x80, 0, 16)).data_in;
  EXPECT_EQ(be(info, 8, 4), 0u) << "nothing measured";
  EXPECT_EQ(be(info, 12, 4), 0u);
  emu::Raster page;
  ASSERT_TRUE(emu::decode_jpeg(stream, page).ok);
  EXPECT_EQ(page.width, 10368u * 150 / 1200);
  EXPECT_EQ(page.height, 17000u * 150 / 1200);
}

// Status 2 (CHECK CONDITION) marks what the device refuses, and 0 what it carries out but flags.
// Unsupported or unequal x and y resolutions fail at SET WINDOW and again at SCAN. A missing back
// window shows only when the SCAN names window 1. A back window that differs from the front is
// scanned all the same.
TEST(EmuWindowScan, what_the_device_cannot_scan_is_a_violation) {
  struct Case {
    const char* what;
    uint16_t front_xdpi, front_ydpi, back_dpi;
    int32_t back_width;
    Bytes scan_windows;
    bool set_back;
    uint8_t window_status, scan_status;
    const char* violation;
  };
  const Case cases[] = {
      {"100 dpi", 100, 100, 100, 10368, {0x00}, true, 2, 2, "no mode for"},
      {"x and y apart", 200, 300, 200, 10368, {0x00}, true, 2, 2, "one resolution"},
      {"no back window", 200, 200, 200, 10368, {0x00, 0x01}, false, 0, 2, "without the back window"},
      {"back window other than the front", 200, 200, 200, 5000, {0x00, 0x01}, true, 0, 0, "differs from the front"},
      {"back resolution other than the front", 200, 200, 300, 10368, {0x00, 0x01}, true, 0, 0,
       "differs from the front"},
  };
  for (const Case& c : cases) {
    Host h("sheets count=1\n");
    ASSERT_EQ(h.set_automatic_size(1), 0);
    // The block is patched directly so that x resolution at byte 10 and y resolution at byte 12
    // can differ.
    Bytes block = window_block(WindowSpec{});
    put(block, 10, 2, c.front_xdpi);
    put(block, 12, 2, c.front_ydpi);
    Bytes set = {0x24, 0, 0, 0, 0, 0, 0, 0, 52, 0};
    EXPECT_EQ(h.run(set, block).status, c.window_status) << c.what;
    if (c.set_back) {
      WindowSpec back;
      back.window_byte = 0x01;
      back.dpi = c.back_dpi;
      back.width = c.back_width;
      // The status is not checked here, as the back window may be refused too: in the first case
      // it has the same 100 dpi as the front.
      h.set_window(back);
    }
    ASSERT_EQ(h.load(), 0);
    EXPECT_EQ(h.scan(c.scan_windows), c.scan_status) << c.what;
    EXPECT_TRUE(traced(h, c.violation)) << c.what;
  }
}

// The counterpart of the table above: a check added to the model must not flag this regular duplex
// sequence.
TEST(EmuWindowScan, the_drivers_duplex_batch_is_no_violation) {
  Host h("sheets count=1 size=letter\n");
  ASSERT_EQ(h.start_batch(true, 200), 0);
  Bytes stream;
  ASSERT_TRUE(h.read_stream(stream));
  EXPECT_EQ(h.violations(), 0u);
}

// Sheets that look alike share one rendered picture: the bytes of the
// second are those a fresh rendering gives (its own marker, none of the
// first sheet's).
TEST(EmuWindowScan, a_reused_picture_carries_each_sheets_marker_and_the_fresh_bytes) {
  // Only the second sheets are compared. The first ones differ in size, so read_stream has to
  // replace the buffer's content rather than append to it.
  Bytes reused, fresh;
  {
    Host h("sheets count=2 size=a5 skew=1.5\n");
    ASSERT_EQ(h.start_batch(true, 150), 0);
    ASSERT_TRUE(h.read_stream(reused));
    h.read(cdb_read10(0x80, 0, 16));
    h.read(cdb_read10(0xA1, 0, 2));
    ASSERT_EQ(h.load(), 0);
    ASSERT_TRUE(h.read_stream(reused));
  }
  {
    // The a6 sheet comes first so that the a5 sheet is again number 2 and has the same marker, but
    // finds no picture of its look to reuse.
    Host h("sheets count=1 size=a6\nsheets count=1 size=a5 skew=1.5\n");
    ASSERT_EQ(h.start_batch(true, 150), 0);
    ASSERT_TRUE(h.read_stream(fresh));
    h.read(cdb_read10(0x80, 0, 16));
    h.read(cdb_read10(0xA1, 0, 2));
    ASSERT_EQ(h.load(), 0);
    ASSERT_TRUE(h.read_stream(fresh));
  }
  EXPECT_EQ(reused, fresh) << "sheet 2 after a sheet that looks the same is what a fresh rendering gives";
}

// A duplex side is encoded once per look and only its marker's MCU rows
// again per sheet: the stream is byte for byte the full rendering and
// encoding of each sheet.
TEST(EmuWindowScan, duplex_sheets_are_byte_for_byte_their_full_encoding) {
  // The expected stream is built with the emulator's own renderer and encoder, so the geometry
  // below must repeat the device's rounding exactly; one row more or less changes the bytes.
  Host h("sheets count=3 size=a5 content=color skew=1\n");
  ASSERT_EQ(h.start_batch(true, 150), 0);
  emu::SheetSpec sheet;
  ASSERT_TRUE(emu::paper_size("a5", sheet.width_1200, sheet.length_1200));
  sheet.skew_degrees = 1;
  double box_w = 0, box_l = 0;
  emu::paper_bounding_box(sheet, box_w, box_l);
  emu::SideGeometry back;
  back.xres = back.yres = 150;
  back.channels = 3;
  // The box is in inches; it is rounded to whole 1/1200 inch first and then cut down to whole
  // pixels.
  back.width = static_cast<size_t>(std::lround(box_w * 1200) * 150 / 1200);
  // The paper has 472 units above and below it, plus the 416 by which the two sides are shifted
  // against each other. Both sides share this height.
  back.height = static_cast<size_t>((472 + std::lround(box_l * 1200) + 1200 * 8500 / 24500 + 472) * 150 / 1200);
  back.paper_top_line = 472 * 150 / 1200;
  emu::SideGeometry front = back;
  front.paper_top_line += 150 * 8500 / 24500;
  for (uint32_t number = 1; number <= 3; ++number) {
    // start_batch has already loaded sheet 1; later sheets need the two reads and a load first.
    if (number > 1) {
      h.read(cdb_read10(0x80, 0, 16));
      h.read(cdb_read10(0xA1, 0, 2));
      ASSERT_EQ(h.load(), 0);
    }
    Bytes stream;
    ASSERT_TRUE(h.read_stream(stream));
    emu::Raster f = emu::render_side(sheet, 0, front, nullptr), b = emu::render_side(sheet, 1, back, nullptr);
    // The marker is painted after rendering because it alone depends on the sheet number; the rest
    // is the same for all three sheets.
    emu::paint_marker(f, sheet, 0, number, front);
    emu::paint_marker(b, sheet, 1, number, back);
    // Each side is encoded separately and then interleaved into one stream, whose stated height
    // covers both sides, hence twice the height.
    const Bytes full = emu::interleave_duplex(emu::encode_jpeg(f, 75, true), emu::encode_jpeg(b, 75, true),
                                              static_cast<uint16_t>(2 * back.height));
    ASSERT_FALSE(full.empty());
    EXPECT_EQ(stream, full) << "sheet " << number;
  }
}

}  // namespace
