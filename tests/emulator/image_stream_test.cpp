// Image data of the device model, consumed the way the host builds pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "emulator/device/jpeg_stream.h"
#include "emulator/device/sheet_image.h"
#include "support/page_join.h"
#include "tests/emulator/host.h"

using namespace emu_test;

namespace {

// Takes the sheet's measured size from bytes 8 to 15 of the page information, in 1/1200 inch, and
// adds the resolution and duplex mode of the scan. Every caller reads the image stream first, so
// the answer describes the sheet just sent.
PageGeometry geometry_of(Host& h, uint16_t dpi, bool duplex) {
  emu::Reply info = h.read(cdb_read10(0x80, 0, 16));
  PageGeometry g;
  g.xres = g.yres = dpi;
  g.autosize_width = static_cast<int32_t>(be(info.data_in, 8, 4));
  g.autosize_length = static_cast<int32_t>(be(info.data_in, 12, 4));
  g.duplex = duplex;
  return g;
}

// Pixels and decoder results of both sides, kept together so that a test can check for failures
// and warnings before it compares any pixels.
struct Sides {
  emu::Raster front, back;
  emu::DecodeResult front_result, back_result;
};

// Joins the device's data into one picture, then separates the sides. With duplex set in g,
// height() counts the lines of both sides, so each side is given half of it. A geometry made for
// simplex would halve the page wrongly.
Sides decode_duplex(const Bytes& stream, const PageGeometry& g) {
  Bytes joined = join_stream(stream, g), front, back;
  split_duplex(joined, static_cast<uint16_t>(g.height() / 2), front, back);
  Sides s;
  s.front_result = emu::decode_jpeg(front, s.front);
  s.back_result = emu::decode_jpeg(back, s.back);
  return s;
}

// The front loses its first offset lines, the back its last ones.
emu::Raster cut(const emu::Raster& r, int32_t offset, bool front) {
  // The copy brings width and channels along; height and pixels are replaced below. The offset may
  // not exceed the height, since the unsigned subtraction would wrap.
  emu::Raster out = r;
  out.height = r.height - static_cast<size_t>(offset);
  const size_t stride = r.width * r.channels;
  const size_t first = front ? static_cast<size_t>(offset) : 0;
  out.pixels.assign(r.pixels.begin() + static_cast<long>(first * stride),
                    r.pixels.begin() + static_cast<long>((first + out.height) * stride));
  return out;
}

TEST(EmuImageStream, simplex_stream_has_the_size_the_host_computes_and_ends_with_ili_residue) {
  struct Case {
    uint16_t dpi;
    uint8_t composition;
    size_t channels;
  };
  // Composition 5 gives three channels and composition 2 gives one. The three resolutions check
  // that the line arithmetic of host and device rounds the same way.
  const Case cases[] = {{200, 5, 3}, {300, 2, 1}, {150, 5, 3}};
  for (const Case& c : cases) {
    Host h("sheets count=1 size=a4\n");
    ASSERT_EQ(h.start_batch(false, c.dpi, c.composition), 0);
    Bytes stream;
    size_t chunks = 0;
    // Chunks of 64 KiB force the page over several reads, so the loop up to the short read is
    // exercised too.
    ASSERT_TRUE(h.read_stream(stream, 65536, &chunks)) << c.dpi;
    EXPECT_GT(chunks, 1u) << "chunks of the requested length";
    const PageGeometry g = geometry_of(h, c.dpi, false);
    // A4 is 210 x 297 mm. In 1/1200 inch that is 210 / 25.4 * 1200 = 9921.3 and 14031.5, both cut
    // to whole units.
    EXPECT_EQ(g.autosize_width, 9921);
    EXPECT_EQ(g.autosize_length, 14031);
    emu::Raster page;
    emu::DecodeResult r = emu::decode_jpeg(join_stream(stream, g), page);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.warned) << c.dpi;
    EXPECT_EQ(page.width, g.width());
    EXPECT_EQ(page.height, g.height()) << "every line the frame states is in the data";
    EXPECT_EQ(page.channels, c.channels);
    // a simplex side shows the paper from the top margin on
    const double top = g.margin_lines();
    // The marker names the sheet and the side, so "1F" is the front of sheet 1. The paper width is
    // passed in inches, 9921 / 1200 = 8.27.
    EXPECT_EQ(emu::read_marker(page, 0, top, c.dpi, c.dpi, 9921 / 1200.0), "1F") << c.dpi;
    EXPECT_EQ(h.violations(), 0u);
  }
}

TEST(EmuImageStream, exact_multiple_of_the_chunk_ends_with_an_empty_short_read) {
  Host h("sheets count=1 size=a6\n");
  ASSERT_EQ(h.start_batch(false, 150), 0);
  // The first host serves only to learn the size of the stream. The second runs the same scenario,
  // and its single read must return the same bytes, so the data depends neither on the run nor on
  // the chunk size.
  Bytes whole;
  ASSERT_TRUE(h.read_stream(whole));
  Host again("sheets count=1 size=a6\n");
  ASSERT_EQ(again.start_batch(false, 150), 0);
  emu::Reply first = again.read(cdb_read10(0, 0, static_cast<uint32_t>(whole.size())));
  // A read that is filled completely ends with good status even though nothing is left. The host
  // learns that the page is over only from the next read.
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.data_in, whole);
  emu::Reply last = again.read(cdb_read10(0, 0, 4096));
  EXPECT_EQ(last.status, 2);
  EXPECT_TRUE(last.data_in.empty());
  Sense s = again.sense();
  EXPECT_TRUE(s.ili);
  // The residue is the requested length minus the delivered one, here 4096 - 0.
  EXPECT_EQ(s.information, 4096);
}

TEST(EmuImageStream, duplex_stream_splits_into_two_decodable_sides_in_sheet_order) {
  Host h("sheets count=2 size=a5 content=color\nsheets count=1 size=letter content=gray\n");
  ASSERT_EQ(h.start_batch(true, 200), 0);
  const char* const expected[][2] = {{"1F", "1B"}, {"2F", "2B"}, {"3F", "3B"}};
  for (int sheet = 0; sheet < 3; ++sheet) {
    // start_batch has already loaded the first sheet, so in the first round this load must leave
    // it in place. If it moved on, the marker would read "2F" instead of "1F".
    ASSERT_EQ(h.load(), 0);
    Bytes stream;
    ASSERT_TRUE(h.read_stream(stream, 1u << 20));
    // Read anew for each sheet, because the feeder changes from A5 to Letter and the height at
    // which the stream is split changes with it.
    const PageGeometry g = geometry_of(h, 200, true);
    Sides s = decode_duplex(stream, g);
    ASSERT_TRUE(s.front_result.ok && s.back_result.ok);
    EXPECT_FALSE(s.front_result.warned);
    EXPECT_FALSE(s.back_result.warned);
    EXPECT_EQ(s.front.width, g.width());
    EXPECT_EQ(s.back.width, g.width());
    EXPECT_EQ(s.front.height, g.height() / 2u);
    EXPECT_EQ(s.back.height, g.height() / 2u);
    // Front and back are shifted against each other along the feed. Cutting opposite ends lines
    // them up, so the same margin finds the marker on both sides.
    const emu::Raster front = cut(s.front, g.offset_lines(), true);
    const emu::Raster back = cut(s.back, g.offset_lines(), false);
    const double width_inch = g.autosize_width / 1200.0;
    EXPECT_EQ(emu::read_marker(front, 0, g.margin_lines(), 200, 200, width_inch), expected[sheet][0]);
    EXPECT_EQ(emu::read_marker(back, 0, g.margin_lines(), 200, 200, width_inch), expected[sheet][1]);
    EXPECT_EQ(h.read(cdb_read10(0xA1, 0, 2)).data_in[0], 0x01);
  }
  EXPECT_EQ(h.violations(), 0u);
}

TEST(EmuImageStream, duplex_restart_intervals_alternate_under_one_header) {
  Host h("sheets count=1 size=a6\n");
  ASSERT_EQ(h.start_batch(true, 150), 0);
  Bytes stream;
  ASSERT_TRUE(h.read_stream(stream));
  emu::JpegParts parts;
  ASSERT_TRUE(emu::split_jpeg(stream, parts));
  EXPECT_EQ(parts.intervals.size() % 2, 0u) << "one front and one back interval per MCU row";
  int soi = 0, restarts = 0;
  // Restart markers run from 0xD0 to 0xD7 and then begin again. One counter covers the whole
  // stream, so a device that numbered each side by itself would fail at the second marker.
  uint8_t expected = 0xD0;
  // Inside the coded image data a real 0xFF byte is followed by 0x00, so a plain search for byte
  // pairs does not take picture data for markers.
  for (size_t i = 0; i + 1 < stream.size(); ++i) {
    if (stream[i] != 0xFF) continue;
    if (stream[i + 1] == 0xD8) ++soi;
    if (stream[i + 1] >= 0xD0 && stream[i + 1] <= 0xD7) {
      EXPECT_EQ(stream[i + 1], expected) << "restart markers count on across both sides";
      expected = static_cast<uint8_t>(expected == 0xD7 ? 0xD0 : expected + 1);
      ++restarts;
    }
    if (stream[i + 1] == 0xE0) ADD_FAILURE() << "the host writes the JFIF marker itself";
  }
  EXPECT_EQ(soi, 1);
  // Markers stand between intervals, so there is one fewer of them: four intervals have three
  // markers.
  EXPECT_EQ(static_cast<size_t>(restarts) + 1, parts.intervals.size());
}

TEST(EmuImageStream, skewed_sheet_on_dark_backing_reports_its_bounding_box) {
  Host h("sheets count=1 size=a5 skew=3 backing=dark\n");
  ASSERT_EQ(h.start_batch(false, 150), 0);
  Bytes stream;
  ASSERT_TRUE(h.read_stream(stream));
  const PageGeometry g = geometry_of(h, 150, false);
  // Upright A5 is 148 x 210 mm, which is 6992 x 9921 in 1/1200 inch. The box around a tilted sheet
  // is larger in both directions.
  EXPECT_GT(g.autosize_width, 6992);
  EXPECT_GT(g.autosize_length, 9921);
  emu::Raster page;
  ASSERT_TRUE(emu::decode_jpeg(join_stream(stream, g), page).ok);
  EXPECT_LT(page.row(2)[0], 60) << "backing is dark above the paper";
  const size_t mid = (g.margin_lines()) + page.height / 3;
  // The picture has three bytes per pixel, so the column is multiplied by 3 and the value read is
  // red. The middle of the line is covered by paper despite the tilt.
  EXPECT_GT(page.row(mid)[3 * (page.width / 2)], 200) << "the paper is light";
}

TEST(EmuImageStream, blank_and_bw_sheets_carry_what_they_say) {
  Host blank("sheets count=1 size=a6 content=blank\n");
  ASSERT_EQ(blank.start_batch(false, 150, 2), 0);
  Bytes stream;
  ASSERT_TRUE(blank.read_stream(stream));
  PageGeometry g = geometry_of(blank, 150, false);
  emu::Raster page;
  ASSERT_TRUE(emu::decode_jpeg(join_stream(stream, g), page).ok);
  // Two lines below the paper's edge, and two columns in from each side in the loop, so that the
  // transition from backing to paper is not counted as ink.
  const size_t top = static_cast<size_t>(g.margin_lines()) + 2;
  int dark = 0;
  // Writing the column limit as x + 2 < width avoids an unsigned subtraction, which would wrap for
  // a very narrow picture.
  for (size_t y = top; y < page.height; ++y)
    for (size_t x = 2; x + 2 < page.width; ++x) dark += page.row(y)[x] < 128;
  EXPECT_EQ(dark, 0) << "a blank sheet has no ink";
  // Taking the 2 off again gives the paper's first line, where the marker search has to start.
  // 4960 is the A6 width of 105 mm in 1/1200 inch.
  EXPECT_EQ(emu::read_marker(page, 0, top - 2, 150, 150, 4960 / 1200.0), "");

  Host bw("sheets count=1 size=a6 content=bw\n");
  ASSERT_EQ(bw.start_batch(false, 150, 2), 0);
  ASSERT_TRUE(bw.read_stream(stream));
  g = geometry_of(bw, 150, false);
  ASSERT_TRUE(emu::decode_jpeg(join_stream(stream, g), page).ok);
  // top still comes from the blank sheet. It holds here because both sheets are A6 at 150 dpi and
  // so have the same margin.
  EXPECT_EQ(emu::read_marker(page, 0, top - 2, 150, 150, 4960 / 1200.0), "1F");
}

TEST(EmuImageStream, pnm_side_gives_the_paper_size_and_picture) {
  const std::string dir = std::string(VKT_BINARY_DIR) + "/emulator_test_files";
  // With -p an existing directory is no error, so the test can run again in the same build tree.
  // The quotes keep a path with spaces in one piece.
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  {
    // The inner block ends the stream's life, which flushes and closes the file before the device
    // model opens it. The comment line in the header makes the reader prove that it skips one.
    std::ofstream pgm(dir + "/half_black.pgm", std::ios::binary);
    pgm << "P5\n# test picture\n300 400\n255\n";
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 300; ++x) pgm.put(static_cast<char>(y < 200 ? 0 : 255));
  }
  // The directory is passed separately, so the scenario can name the picture by its bare file
  // name. At 100 dpi, 300 x 400 pixels make a sheet of 3 x 4 inches.
  Host h(emu::DeviceModel::from_text("sheets count=1 front=half_black.pgm front_dpi=100\n", "", dir));
  ASSERT_EQ(h.start_batch(false, 150, 2), 0);
  Bytes stream;
  ASSERT_TRUE(h.read_stream(stream));
  const PageGeometry g = geometry_of(h, 150, false);
  EXPECT_EQ(g.autosize_width, 3600) << "3 inches";
  EXPECT_EQ(g.autosize_length, 4800) << "4 inches";
  emu::Raster page;
  ASSERT_TRUE(emu::decode_jpeg(join_stream(stream, g), page).ok);
  const size_t top = static_cast<size_t>(g.margin_lines());
  EXPECT_LT(page.row(top + 75)[225], 40);
  EXPECT_GT(page.row(top + 525)[225], 215);
  EXPECT_EQ(h.violations(), 0u);
}

TEST(EmuImageStream, missing_pnm_file_is_a_violation) {
  Host h("sheets count=1 front=/nonexistent/picture.ppm\n");
  ASSERT_EQ(h.start_batch(false, 150), 0);
  Bytes stream;
  // The batch still runs to its end with a missing picture. Only the trace tells of it, and
  // exactly once, however many chunks are read.
  EXPECT_TRUE(h.read_stream(stream));
  EXPECT_EQ(h.violations(), 1u);
}

TEST(EmuImageStream, simulated_duplex_sends_one_side_of_the_duplex_height) {
  Host h("profile simulated\nsheets count=1 size=a6\n");
  ASSERT_EQ(h.start_batch(true, 150), 0);
  Bytes stream;
  ASSERT_TRUE(h.read_stream(stream));
  const PageGeometry g = geometry_of(h, 150, true);
  // one side whose window length holds both margins
  const int32_t length = g.autosize_length + 1200 * 8500 / 24500 + 2 * 472;
  emu::Raster page;
  // The stream is decoded without join_stream, because the height stated by the device itself is
  // what is being tested.
  emu::DecodeResult r = emu::decode_jpeg(stream, page);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.frame_height, static_cast<size_t>(length * 150 / 1200)) << "stated height as the device sent it";
  EXPECT_EQ(page.height, r.frame_height);
  EXPECT_EQ(emu::read_marker(page, 0, g.margin_lines(), 150, 150, 4960 / 1200.0), "1F");
  emu::JpegParts parts;
  ASSERT_TRUE(emu::split_jpeg(stream, parts));
  EXPECT_EQ(parts.intervals.size(), 1u) << "no restart markers";
}

TEST(EmuMalformedStream, wrong_width_truncation_and_missing_restarts_break_what_they_should) {
  {
    Host h("sheets count=1 size=a6\nfault kind=jpeg_width sheet=1\n");
    ASSERT_EQ(h.start_batch(false, 150), 0);
    Bytes stream;
    ASSERT_TRUE(h.read_stream(stream));
    const PageGeometry g = geometry_of(h, 150, false);
    emu::Raster raw;
    // Decoded raw, so the width is the one in the device's own frame header. It can then be held
    // against the width computed from the page information, which the fault leaves alone.
    ASSERT_TRUE(emu::decode_jpeg(stream, raw).ok);
    EXPECT_EQ(raw.width, g.width() + 16u) << "the stream is wider than the page information says";
  }
  {
    Host h("sheets count=1 size=a6\nfault kind=truncated\n");
    ASSERT_EQ(h.start_batch(false, 150), 0);
    Bytes stream;
    ASSERT_TRUE(h.read_stream(stream));
    const PageGeometry g = geometry_of(h, 150, false);
    emu::Raster page;
    // A cut-off stream need not make the decoder fail. It shows as a warning and as missing lines,
    // so r.ok is deliberately not asserted.
    emu::DecodeResult r = emu::decode_jpeg(join_stream(stream, g), page);
    EXPECT_TRUE(r.warned);
    EXPECT_LT(page.height, g.height());
  }
  {
    Host h("sheets count=1 size=a6\nfault kind=no_restart\n");
    ASSERT_EQ(h.start_batch(true, 150), 0);
    Bytes stream;
    ASSERT_TRUE(h.read_stream(stream));
    const PageGeometry g = geometry_of(h, 150, true);
    Bytes joined = join_stream(stream, g), front, back;
    // The split tells the sides apart by their restart intervals. With none in the stream there is
    // nothing to hand to the back, although the batch is duplex and the geometry says so.
    split_duplex(joined, static_cast<uint16_t>(g.height() / 2), front, back);
    EXPECT_LT(back.size(), 1024u) << "without restart markers the back gets only a header";
  }
}

TEST(EmuMalformedStream, segment_length_past_the_end_and_oversized_residue) {
  {
    Host h("sheets count=1 size=a6\nfault kind=segment_length\n");
    ASSERT_EQ(h.start_batch(false, 150), 0);
    Bytes stream;
    ASSERT_TRUE(h.read_stream(stream));
    size_t sos = 0;
    // The last match wins. The limit i + 3 keeps the two length bytes after the marker inside the
    // stream, so the read of them below stays in range.
    for (size_t i = 0; i + 3 < stream.size(); ++i)
      if (stream[i] == 0xFF && stream[i + 1] == 0xDA) sos = i;
    // Zero stands for not found. It cannot be a real position, because a JPEG stream begins with
    // its start-of-image marker.
    ASSERT_GT(sos, 0u);
    // A segment's length counts its own two bytes but not the marker, so the segment ends at sos +
    // 2 + length.
    EXPECT_GT(sos + 2 + be(stream, sos + 2, 2), stream.size());
    emu::Raster page;
    // The decoder may refuse the stream or accept it with no lines. Only a picture with content
    // would be wrong.
    EXPECT_FALSE(emu::decode_jpeg(stream, page).ok && page.height > 0);
  }
  {
    Host h("sheets count=1 size=a6\nfault kind=residue\n");
    ASSERT_EQ(h.start_batch(false, 150), 0);
    // A single read is issued by hand so that the raw residue can be inspected. A true residue is
    // at most the 1048576 bytes requested, so a larger value is one a host must not subtract
    // unchecked.
    emu::Reply r = h.read(cdb_read10(0, 0, 1u << 20));
    EXPECT_EQ(r.status, 2);
    Sense s = h.sense();
    EXPECT_TRUE(s.ili);
    EXPECT_GT(s.information, 1 << 20) << "residue larger than the transfer";
  }
}

}  // namespace

namespace {

// Geometry for rendering just the paper, without margins. The product is formed before the
// division, since dpi / 1200 alone would be 0 in integers. A6 at 150 dpi gives 4960 * 150 / 1200 =
// 620 by 6992 * 150 / 1200 = 874 pixels.
emu::SideGeometry whole_paper(const emu::SheetSpec& sheet, int32_t dpi, size_t channels) {
  emu::SideGeometry g;
  g.xres = g.yres = dpi;
  g.width = static_cast<size_t>(sheet.width_1200 * dpi / 1200);
  g.height = static_cast<size_t>(sheet.length_1200 * dpi / 1200);
  g.channels = channels;
  return g;
}

}  // namespace

TEST(EmuSheetPicture, colour_scans_carry_the_sensor_colour_gap_along_the_feed) {
  emu::Scenario s = emu::parse_scenario("sheets size=a6 content=bw colour_gap=0.25\nsheets size=a6 content=bw\n"
                                        "sheets size=a6 content=bw colour_gap=0\n");
  ASSERT_TRUE(s.errors.empty()) << s.errors.front();
  // The second sheet sets no gap and is used only for this check of the default.
  EXPECT_DOUBLE_EQ(s.sheets[1].colour_gap_lines, emu::SheetSpec::kDefaultColourGap);
  // Ink is 16 in every channel, and paper is 246, 244 and 238 in red, green and blue. With a gap
  // of a quarter line green reads 64/256 into the next line and blue 128/256. On the last ink line
  // that gives green 18816 >> 8 = 73 and blue 32640 >> 8 = 127, a colour fringe at the edge. The
  // value -1 marks channels that are not compared.
  struct Case {
    size_t sheet, channels;
    int green, blue;  // the last ink line above paper, red being ink (16)
  } cases[] = {
      {0, 3, (192 * 16 + 64 * 244 + 128) >> 8, (128 * 16 + 128 * 238 + 128) >> 8},  // a quarter line per LED
      {2, 3, 16, 16},                                                                // no gap: neutral
      {0, 1, -1, -1},                                                                // gray scans have none
  };
  for (const Case& c : cases) {
    const emu::SheetSpec& sheet = s.sheets[c.sheet];
    const emu::SideGeometry g = whole_paper(sheet, 150, c.channels);
    // The side is taken straight from the renderer and never passes through JPEG, so exact values
    // can be compared.
    const emu::Raster page = emu::render_side(sheet, 0, g, nullptr);
    // Down a column through the words, to the first line whose next line is paper.
    const size_t x = g.width / 10 + 2;
    // The search begins 68 percent down the page. The height test comes first in the condition, so
    // line y + 1 is in range when it is read, and the assertion after the loop catches a search
    // that found no edge.
    size_t y = g.height * 68 / 100;
    while (y + 1 < g.height && !(page.row(y)[x * c.channels] < 100 && page.row(y + 1)[x * c.channels] > 200)) ++y;
    ASSERT_LT(y + 1, g.height) << c.sheet;
    const uint8_t* edge = page.row(y) + x * c.channels;
    EXPECT_EQ(edge[0], 16) << c.sheet;
    // In a gray picture edge[1] would be the next pixel, not another channel.
    if (c.channels == 3) {
      EXPECT_EQ(edge[1], c.green) << c.sheet;
      EXPECT_EQ(edge[2], c.blue) << c.sheet;
    }
    // The red channel, and every channel inside the ink and the paper, reads its own line.
    const uint8_t* paper = page.row(y + 1) + x * c.channels;
    EXPECT_EQ(paper[0], c.channels == 3 ? 246 : 243) << c.sheet;  // the paper, or its luma
  }
}

TEST(EmuSheetPicture, gray_sheets_hold_photographs_of_continuous_tones) {
  emu::Scenario s = emu::parse_scenario("sheets size=a6 content=gray\n");
  ASSERT_TRUE(s.errors.empty()) << s.errors.front();
  const emu::SideGeometry g = whole_paper(s.sheets[0], 150, 1);
  const emu::Raster page = emu::render_side(s.sheets[0], 0, g, nullptr);
  bool seen[256] = {};
  // The area is a band one fifth of the page width high, starting at two fifths of the page height
  // and leaving a tenth of the width free on either side.
  const size_t top = g.height * 2 / 5, bottom = top + g.width / 5;
  for (size_t y = top; y < bottom; ++y)
    for (size_t x = g.width / 10; x < g.width * 9 / 10; ++x) seen[page.row(y)[x]] = true;
  // Counts how many of the 256 gray values occur at all. Flat patches or a coarse pattern would
  // give only a few, so a count above 150 needs smooth gradients.
  int levels = 0;
  for (bool b : seen) levels += b;
  EXPECT_GT(levels, 150) << "three squares sweeping from dark to light";
}
