// Command blocks and lengths as strict as the device, the timing knobs of
// a sheet, fault selectors that pick one exchange among equals, and what
// the counters and settings pages hold.
#include <gtest/gtest.h>

#include "emulator/device/jpeg_stream.h"
#include "tests/emulator/host.h"

using namespace emu_test;

namespace {

// Picks the trace lines that begin with "violation", in trace order. They are copies, so the
// result stays as it was when later commands add lines.
std::vector<std::string> violations_of(Host& h) {
  std::vector<std::string> out;
  for (const std::string& line : h.model().trace().lines())
    if (line.rfind("violation", 0) == 0) out.push_back(line);
  return out;
}

// Works on its own copy of the block. at() throws on an index past the end, so a mistyped case
// fails instead of writing outside the block.
Bytes cdb_with(Bytes cdb, size_t at, uint8_t value) {
  cdb.at(at) = value;
  return cdb;
}

TEST(EmuCommandRules, blocks_and_lengths_the_device_does_not_take_are_violations) {
  Bytes set_adjust = {0xE1, 0, 0, 0, 0, 3, 0, 0, 20, 0};
  Bytes get_window = {0x25, 0x01, 0, 0, 0, 0, 0, 0, 40, 0};
  // in is the number of bytes the host is ready to take, and violation is a fragment of the
  // expected trace text. In the cases with a wrong length, the block and the data agree with each
  // other, so the length itself is the only thing to object to.
  struct Case {
    const char* what;
    Bytes cdb;
    Bytes out;
    size_t in;
    const char* violation;  // nullptr: none
  };
  const Case cases[] = {
      {"page information of 16 bytes", cdb_read10(0x80, 0, 16), {}, 16, nullptr},
      {"page information asked as 32 bytes", cdb_read10(0x80, 0, 32), {}, 32, "the page has 16"},
      {"eject page asked as 16 bytes", cdb_read10(0xA1, 0, 16), {}, 16, "the page has 2"},
      {"settings page sent as 100 bytes", cdb_send10(0x8C, 1, 100), Bytes(100, 0x80), 0, "the page has 128"},
      {"image data of any length", cdb_read10(0x00, 0, 12345), {}, 12345, nullptr},
      {"GET WINDOW of 40 bytes", get_window, {}, 40, "not 52"},
      {"SET ADJUST 3 of 20 bytes", set_adjust, Bytes(20, 0), 0, "not 40"},
      {"TEST UNIT READY with byte 1 set", {0x00, 0x01, 0, 0, 0, 0}, {}, 0, "byte 1"},
      {"READ (10) with its control byte set", cdb_with(cdb_read10(0x8B, 0, 2), 9, 0x80), {}, 2, "byte 9"},
      {"OBJECT POSITION with byte 2 set", cdb_with(cdb_object_position(1), 2, 1), {}, 0, "byte 2"},
      {"INQUIRY asking the vital-product page", {0x12, 0x01, 0xF0, 0, 64, 0}, {}, 64, nullptr},
  };
  for (const Case& c : cases) {
    // A fresh model per case keeps violations of earlier cases out of the list.
    Host h("sheets count=1\n");
    // The status is ignored on purpose: these rules are judged by the trace alone.
    h.run(c.cdb, c.out, c.in);
    const std::vector<std::string> v = violations_of(h);
    if (c.violation == nullptr) {
      EXPECT_TRUE(v.empty()) << c.what << ": " << (v.empty() ? "" : v[0]);
    } else {
      // This has to be an ASSERT, because v[0] is read next.
      ASSERT_EQ(v.size(), 1u) << c.what;
      EXPECT_NE(v[0].find(c.violation), std::string::npos) << c.what << ": " << v[0];
    }
  }
}

TEST(EmuCommandRules, settings_page_power_on_values_and_the_bits_the_setters_keep) {
  Host h;
  const Bytes settings = h.read(cdb_read10(0x8C, 1, 128)).data_in;
  ASSERT_EQ(settings.size(), 128u);
  for (size_t at : {12, 16, 56}) EXPECT_EQ(settings[at] & 0x80, 0x80) << "bit 7 of byte " << at;
  EXPECT_EQ(be(settings, 44, 2), 0x8000u) << "vertical scaling powers on neutral";
  // Bytes 6 to 8 of the block are 0, 1, 0, which asks for 256 bytes.
  const Bytes page2 = h.read({0xE4, 0, 2, 0, 0, 0, 0, 1, 0, 0}).data_in;
  ASSERT_EQ(page2.size(), 256u);
  EXPECT_EQ(page2[12] & 0x80, 0x80) << "page 2's longest paper keeps the device's bit too";

  Bytes kept = settings;
  // The number is big-endian, so its top bit is bit 7 of byte 16: 0x80000000 | 1000000 is sent as
  // 80 0F 42 40.
  put(kept, 16, 4, 0x80000000u | 1000000);
  EXPECT_EQ(h.run(cdb_send10(0x8C, 1, 128), kept).status, 0);
  EXPECT_EQ(h.violations(), 0u);
  // Starts again from the page as it was read, so bytes 12 and 56 keep their bits and byte 16
  // alone breaks the rule. The command still answers 0; the loss of the bit is only recorded.
  Bytes cleared = settings;
  put(cleared, 16, 4, 1000000);
  EXPECT_EQ(h.run(cdb_send10(0x8C, 1, 128), cleared).status, 0);
  ASSERT_EQ(violations_of(h).size(), 1u);
  EXPECT_NE(violations_of(h)[0].find("bit 7 of byte 16"), std::string::npos);
}

TEST(EmuPageSemantics, loads_count_pages_and_leave_the_roller_counter_as_its_baseline) {
  Host h("sheets count=2\n");
  // Qualifier 0 of page 0x8C holds the counters and qualifier 1 the settings. The baseline is read
  // before start_batch(), which already feeds the first sheet; the later load() feeds the second,
  // hence the + 2.
  const Bytes before = h.read(cdb_read10(0x8C, 0, 128)).data_in;
  ASSERT_EQ(h.start_batch(false, 150), 0);
  Bytes stream;
  ASSERT_TRUE(h.read_stream(stream));
  h.read(cdb_read10(0xA1, 0, 2));
  ASSERT_EQ(h.load(), 0);
  const Bytes after = h.read(cdb_read10(0x8C, 0, 128)).data_in;
  EXPECT_EQ(be(after, 4, 4), be(before, 4, 4) + 2) << "paper counter";
  EXPECT_EQ(be(after, 68, 4), be(before, 68, 4)) << "roller counter";
}

TEST(EmuPageSemantics, a_sheet_longer_than_the_longest_sheet_jams_until_the_batch_ends) {
  struct Case {
    const char* size;
    uint32_t longest_um;
    bool jams;
  };
  // The limit is in micrometres and a sheet of exactly that length still passes: legal is 14
  // inches, or 355600. The custom size is in 1/1200 inch, so 20000 is about 423333 micrometres,
  // over the first limit and under 1000000.
  const Case cases[] = {{"legal", 355600, false}, {"legal", 300000, true}, {"10200x20000", 355600, true},
                        {"10200x20000", 1000000, false}};
  for (const Case& c : cases) {
    Host h(std::string("sheets count=2 size=") + c.size + "\n");
    Bytes settings = h.read(cdb_read10(0x8C, 1, 128)).data_in;
    // The top bit has to go along with the new limit, or the write would count as a violation.
    put(settings, 16, 4, 0x80000000u | c.longest_um);
    ASSERT_EQ(h.run(cdb_send10(0x8C, 1, 128), settings).status, 0);
    // Load and scan both succeed even for a sheet that will jam; the jam first shows when the
    // image is read.
    ASSERT_EQ(h.start_batch(false, 150), 0);
    Bytes stream;
    if (!c.jams) {
      EXPECT_TRUE(h.read_stream(stream)) << c.size << " " << c.longest_um;
      continue;
    }
    EXPECT_EQ(h.read(cdb_read10(0x00, 0, 1u << 20)).status, 2) << c.size << " " << c.longest_um;
    Sense s = h.sense();
    EXPECT_EQ(s.key, 3);
    EXPECT_EQ(s.asc, 0x80);
    EXPECT_EQ(s.ascq, 0x00);
    EXPECT_EQ(h.load(), 2) << "the jammed sheet blocks the path";
    // OBJECT POSITION 0 is what clears the path. The scenario has two sheets so that the load
    // after it has something to feed.
    EXPECT_EQ(h.run(cdb_object_position(0)).status, 0);
    EXPECT_EQ(h.load(), 0) << "the end of the batch clears it; the next sheet feeds";
  }
}

// Polls of one sheet: page information, eject, and image reads.
TEST(EmuSheetTiming, page_information_eject_and_image_reads_answer_as_the_sheet_says) {
  Host h("sheets count=1 size=a6 info_polls=2 eject_polls=1 not_ready_reads=1\n");
  ASSERT_EQ(h.start_batch(false, 150), 0);
  // The not-ready answer is taken here by hand, since read_stream() gives up on a sense without
  // the ILI bit.
  EXPECT_EQ(h.read(cdb_read10(0x00, 0, 1u << 20)).status, 2);
  Sense s = h.sense();
  EXPECT_EQ(s.key, 2);
  EXPECT_EQ(s.asc, 0x04);
  EXPECT_EQ(s.ascq, 0x01);
  Bytes stream;
  ASSERT_TRUE(h.read_stream(stream)) << "the next read answers";
  // info_polls=2 makes two polls answer all ones after the sheet has been read; the third gives
  // the A6 width, 105 mm or 4960 units of 1/1200 inch.
  for (int poll = 0; poll < 2; ++poll)
    EXPECT_EQ(be(h.read(cdb_read10(0x80, 0, 16)).data_in, 8, 4), 0xFFFFFFFFu) << "poll " << poll;
  EXPECT_EQ(be(h.read(cdb_read10(0x80, 0, 16)).data_in, 8, 4), 4960u);
  // eject_polls=1 holds the ejected answer back for one poll.
  EXPECT_EQ(h.read(cdb_read10(0xA1, 0, 2)).data_in, (Bytes{0x00, 0x00}));
  EXPECT_EQ(h.read(cdb_read10(0xA1, 0, 2)).data_in, (Bytes{0x01, 0x00}));
  EXPECT_EQ(h.violations(), 0u);

  Host forever("sheets count=1 size=a6 info_polls=always eject_polls=never\n");
  ASSERT_EQ(forever.start_batch(false, 150), 0);
  ASSERT_TRUE(forever.read_stream(stream));
  for (int poll = 0; poll < 20; ++poll) {
    EXPECT_EQ(be(forever.read(cdb_read10(0x80, 0, 16)).data_in, 12, 4), 0xFFFFFFFFu);
    EXPECT_EQ(forever.read(cdb_read10(0xA1, 0, 2)).data_in, (Bytes{0x00, 0x00}));
  }
}

TEST(EmuSheetTiming, unknown_length_opens_the_frame_and_unknown_width_sends_the_window) {
  struct Case {
    const char* unknown;
    uint32_t width, length;    // page information
    size_t frame_width, frame_height;
  };
  // Integer division makes the last term 416, so the sum is 10809 units, or 1351 lines at 150 dpi.
  // The A5 sheet alone would be 9921 * 150 / 1200 = 1240 lines.
  const size_t side = (472 + 9921 + 1200 * 8500 / 24500) * 150 / 1200;
  // A known width gives a frame of 6992 * 150 / 1200 = 874 samples; an unknown one gives the full
  // window, 1296. An unknown length leaves the height in the frame header at 0.
  const Case cases[] = {
      {"length", 6992, 0, 6992 * 150 / 1200, 0},
      {"width", 0, 9921, 10368 * 150 / 1200, side},
      {"both", 0, 0, 10368 * 150 / 1200, 0},
  };
  for (const Case& c : cases) {
    Host h(std::string("sheets count=1 size=a5 unknown=") + c.unknown + "\n");
    ASSERT_EQ(h.start_batch(false, 150), 0);
    Bytes stream;
    ASSERT_TRUE(h.read_stream(stream)) << c.unknown;
    const Bytes info = h.read(cdb_read10(0x80, 0, 16)).data_in;
    EXPECT_EQ(be(info, 8, 4), c.width) << c.unknown;
    EXPECT_EQ(be(info, 12, 4), c.length) << c.unknown;
    const long sof = emu::find_frame_header(stream);
    // A negative offset means no frame header was found, and the casts below would turn it into a
    // huge index.
    ASSERT_GE(sof, 0);
    // Counted from the marker, a JPEG frame header has its height at byte 5 and its width at byte
    // 7, two bytes each.
    EXPECT_EQ(be(stream, static_cast<size_t>(sof) + 7, 2), c.frame_width) << c.unknown;
    EXPECT_EQ(be(stream, static_cast<size_t>(sof) + 5, 2), c.frame_height) << c.unknown;
    // the data still holds every line: a probe finds them
    Bytes patched = stream;
    // A height far above the real one keeps the decoder going until the data runs out. It is not
    // expected to fill the frame, so its result is ignored and only the number of lines found
    // counts.
    emu::set_frame_size(patched, static_cast<uint16_t>(c.frame_width), 65500);
    emu::Raster page;
    emu::decode_jpeg(patched, page);
    EXPECT_GE(page.height, side) << c.unknown;
    EXPECT_LE(page.height, side + 16) << c.unknown << ": at most the last MCU row's padding";
  }
}

TEST(EmuFaultSelectors, nth_and_qualifier_pick_one_exchange_among_equals) {
  // nth=2 hits the second INQUIRY and no later one, while times=0 sets no limit, so both reads
  // with qualifier 1 fail.
  Host h("fault kind=sense sense=hardware op=0x12 nth=2\n"
         "fault kind=sense sense=bad_cdb op=0x28 type=0x8c qualifier=1 times=0\n");
  const Bytes inquiry = {0x12, 0, 0, 0, 36, 0};
  const uint8_t expected_inquiry[] = {0, 2, 0, 0};
  for (uint8_t status : expected_inquiry) EXPECT_EQ(h.run(inquiry, {}, 36).status, status);
  EXPECT_EQ(h.read(cdb_read10(0x8C, 0, 128)).status, 0) << "qualifier 0 is not selected";
  EXPECT_EQ(h.read(cdb_read10(0x8C, 1, 128)).status, 2);
  EXPECT_EQ(h.read(cdb_read10(0x8C, 1, 128)).status, 2);
  EXPECT_EQ(h.read(cdb_read10(0x8C, 0, 128)).status, 0);
}

}  // namespace
