// Feeder and batch state machine of the device model.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/emulator/host.h"

using namespace emu_test;

namespace {

// Fetches the sense with a command of its own, so call it directly after the command that failed,
// with nothing in between.
void expect_sense(Host& h, uint8_t key, uint8_t asc, uint8_t ascq, const char* what) {
  Sense s = h.sense();
  EXPECT_EQ(s.key, key) << what;
  EXPECT_EQ(s.asc, asc) << what;
  EXPECT_EQ(s.ascq, ascq) << what;
}

// Reads the current sheet to its end and polls the eject page once.
void finish_sheet(Host& h) {
  Bytes stream;
  // A failed ASSERT leaves this helper only; the test that called it carries on.
  ASSERT_TRUE(h.read_stream(stream));
  h.read(cdb_read10(0x80, 0, 16));
  h.read(cdb_read10(0xA1, 0, 2));
}

TEST(EmuFeeder, empty_feeder_answers_no_paper_3_3a_00) {
  Host h;
  EXPECT_EQ(h.load(), 2);
  expect_sense(h, 3, 0x3A, 0x00, "empty feeder");
}

TEST(EmuFeeder, load_is_idempotent_while_the_sheet_is_unread) {
  Host h("sheets count=2\n");
  // The paper counter is the four-byte number at byte 4 of page 0x8C, qualifier 0.
  const uint32_t before = be(h.read(cdb_read10(0x8C, 0, 128)).data_in, 4, 4);
  ASSERT_EQ(h.load(), 0);
  ASSERT_EQ(h.load(), 0);
  ASSERT_EQ(h.load(), 0);
  EXPECT_EQ(be(h.read(cdb_read10(0x8C, 0, 128)).data_in, 4, 4), before + 1) << "three loads feed one sheet";
  ASSERT_EQ(h.scan({0x00}), 2) << "no window yet: sequence error";
  expect_sense(h, 5, 0x2C, 0x00, "SCAN without window");
  // The refused SCAN costs no paper: two sheets can still be read from here before the feeder is
  // empty.
  ASSERT_EQ(h.start_batch(false), 0);
  finish_sheet(h);
  EXPECT_EQ(h.load(), 0) << "the second sheet";
  finish_sheet(h);
  EXPECT_EQ(h.load(), 2) << "both sheets were fed";
}

TEST(EmuFeeder, batch_reads_every_sheet_then_reports_no_paper) {
  Host h("sheets count=3\n");
  ASSERT_EQ(h.start_batch(true, 150), 0);
  // start_batch() has already fed sheet 1, so the counter includes it. The first load() of the
  // loop finds that sheet unread and feeds nothing, which leaves two feeds to count.
  const uint32_t before = be(h.read(cdb_read10(0x8C, 0, 128)).data_in, 4, 4);
  for (int sheet = 1; sheet <= 3; ++sheet) {
    ASSERT_EQ(h.load(), 0) << "sheet " << sheet;
    finish_sheet(h);
  }
  EXPECT_EQ(h.load(), 2);
  expect_sense(h, 3, 0x3A, 0x00, "after the last sheet");
  EXPECT_EQ(be(h.read(cdb_read10(0x8C, 0, 128)).data_in, 4, 4), before + 2)
      << "sheets 2 and 3 were fed after the counter was read";
  EXPECT_EQ(h.run(cdb_object_position(0)).status, 0);
  EXPECT_EQ(h.violations(), 0u);
}

TEST(EmuFeeder, stop_batch_makes_the_next_load_fail_until_the_batch_ends) {
  Host h("sheets count=5\n");
  ASSERT_EQ(h.start_batch(false), 0);
  finish_sheet(h);
  // STOP BATCH itself succeeds and leaves four sheets in the feeder. The loads then fail with the
  // no-paper sense although there is paper, until OBJECT POSITION 0.
  EXPECT_EQ(h.run({0xD8, 0, 0, 0, 0, 0}).status, 0);
  EXPECT_EQ(h.load(), 2);
  expect_sense(h, 3, 0x3A, 0x00, "load after STOP BATCH");
  EXPECT_EQ(h.load(), 2) << "still stopped";
  EXPECT_EQ(h.run(cdb_object_position(0)).status, 0);
  EXPECT_EQ(h.load(), 0) << "a new batch feeds the remaining sheets";
}

TEST(EmuFeeder, stop_sense_of_the_scenario_replaces_no_paper) {
  // The scenario line swaps the sense of a stopped batch from 3/3A/00 to 7/09/01; the failing load
  // itself stays the same.
  Host h("sheets count=2\nstop_sense sense=cancel\n");
  ASSERT_EQ(h.start_batch(false), 0);
  h.run({0xD8, 0, 0, 0, 0, 0});
  EXPECT_EQ(h.load(), 2);
  expect_sense(h, 7, 0x09, 0x01, "cancelled batch");
}

TEST(EmuFeeder, stop_wins_over_a_loaded_unread_sheet) {
  Host h("sheets count=2\n");
  // The sheet is loaded and scanned but unread, a state in which load() would otherwise just
  // succeed again.
  ASSERT_EQ(h.start_batch(false), 0);
  h.run({0xD8, 0, 0, 0, 0, 0});
  EXPECT_EQ(h.load(), 2);
}

TEST(EmuFeeder, scan_takes_one_or_two_window_bytes) {
  struct Case {
    Bytes cdb, data;
    uint8_t status;
  };
  // Byte 4 of each block equals the number of window bytes sent, so a refusal is due to the count
  // or to an unknown window, not to a length mismatch.
  const Case cases[] = {
      {{0x1B, 0, 0, 0, 1, 0}, {0x00}, 0},
      {{0x1B, 0, 0, 0, 2, 0}, {0x00, 0x01}, 0},
      {{0x1B, 0, 0, 0, 3, 0}, {0x00, 0x01, 0x02}, 2},
      {{0x1B, 0, 0, 0, 0, 0}, {}, 2},
      {{0x1B, 0, 0, 0, 2, 0}, {0x00, 0x21}, 2},  // window 0x21 was never set
  };
  for (const Case& c : cases) {
    Host h("sheets count=1\n");
    // Windows 0x00 and 0x01 are the only ones set. The accepted scans need neither a calibration
    // nor a load() to answer 0.
    WindowSpec w;
    ASSERT_EQ(h.set_window(w), 0);
    w.window_byte = 0x01;
    ASSERT_EQ(h.set_window(w), 0);
    EXPECT_EQ(h.run(c.cdb, c.data).status, c.status) << "windows: " << c.data.size();
  }
}

TEST(EmuFeeder, image_read_outside_a_batch_is_a_sequence_error) {
  Host h("sheets count=1\n");
  EXPECT_EQ(h.read(cdb_read10(0x00, 0, 1024)).status, 2);
  expect_sense(h, 5, 0x2C, 0x00, "no batch");
  ASSERT_EQ(h.start_batch(false), 0);
  // The batch is still open here; it is the finished sheet that leaves nothing to read.
  finish_sheet(h);
  EXPECT_EQ(h.read(cdb_read10(0x00, 0, 1024)).status, 2) << "the sheet was ejected";
  expect_sense(h, 5, 0x2C, 0x00, "ejected sheet");
}

TEST(EmuFeeder, object_position_0_ends_the_batch) {
  Host h("sheets count=2\n");
  ASSERT_EQ(h.start_batch(false), 0);
  EXPECT_EQ(h.run(cdb_object_position(0)).status, 0);
  EXPECT_EQ(h.read(cdb_read10(0x00, 0, 1024)).status, 2) << "no batch after OBJECT POSITION 0";
  // Types 2 and 4 are accepted even with no batch open, while 3 is refused as an invalid field.
  EXPECT_EQ(h.run(cdb_object_position(2)).status, 0);
  EXPECT_EQ(h.run(cdb_object_position(4)).status, 0);
  EXPECT_EQ(h.run(cdb_object_position(3)).status, 2);
  expect_sense(h, 5, 0x24, 0x00, "unknown position type");
}

TEST(EmuFeeder, page_information_answers_minus_one_until_the_sheet_is_read) {
  Host h("sheets count=1 size=letter\n");
  ASSERT_EQ(h.start_batch(false), 0);
  emu::Reply info = h.read(cdb_read10(0x80, 0, 16));
  ASSERT_EQ(info.data_in.size(), 16u);
  // The page sends FF FF FF FF for a size not yet known, which is -1 once read as a signed number.
  EXPECT_EQ(static_cast<int32_t>(be(info.data_in, 8, 4)), -1);
  EXPECT_EQ(static_cast<int32_t>(be(info.data_in, 12, 4)), -1);
  EXPECT_EQ(h.read(cdb_read10(0xA1, 0, 2)).data_in[0], 0) << "not ejected before it is read";
  Bytes stream;
  ASSERT_TRUE(h.read_stream(stream));
  info = h.read(cdb_read10(0x80, 0, 16));
  // Letter is 8.5 by 11 inches: 8.5 * 1200 = 10200 and 11 * 1200 = 13200.
  EXPECT_EQ(be(info.data_in, 8, 4), 10200u) << "Letter width in 1/1200 inch";
  EXPECT_EQ(be(info.data_in, 12, 4), 13200u);
  EXPECT_EQ(h.read(cdb_read10(0xA1, 0, 2)).data_in[0], 0x01) << "ejected";
}

TEST(EmuFeeder, eject_page_reports_a_double_feed_only_while_detection_is_on) {
  struct Case {
    uint8_t page0_byte3;
    uint8_t eject_page;
  };
  // Either bit 0x01 or bit 0x04 turns the detection on, and 0x08 does not. A detected double feed
  // answers 0x80 in place of the plain 0x01.
  const Case cases[] = {{0x00, 0x01}, {0x01, 0x80}, {0x04, 0x80}, {0x08, 0x01}};
  for (const Case& c : cases) {
    Host h("sheets count=1 doublefeed=1\nsheets count=1\n");
    Bytes page0(16, 0);
    page0[3] = c.page0_byte3;
    // Page 0 is written before the batch starts, so the setting is in force when the first sheet,
    // the double one, is fed.
    ASSERT_EQ(h.run({0xE5, 0, 0x00, 0, 0, 0, 0, 0, 0x10, 0}, page0).status, 0);
    ASSERT_EQ(h.start_batch(false), 0);
    Bytes stream;
    ASSERT_TRUE(h.read_stream(stream));
    EXPECT_EQ(h.read(cdb_read10(0xA1, 0, 2)).data_in[0], c.eject_page) << "page 0 byte 3 " << int(c.page0_byte3);
    EXPECT_EQ(h.load(), 0) << "the next sheet still feeds";
  }
}

}  // namespace

namespace {

// A file that cannot be opened gives an empty string, so the comparison fails and prints the
// expected text.
std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The feeder and the output tray outlive the model (VKT_EMU_STATE): a second
// host process finds the sheets the first one left, and the tray tells the
// sheets read from those ejected unscanned.
TEST(EmuFeeder, a_state_file_keeps_the_feeder_and_the_tray_between_models) {
  const std::string path = ::testing::TempDir() + "emu_feeder_state";
  // A file left by an earlier run would make the first model start in the middle of the stack.
  std::remove(path.c_str());
  {
    // The inner block destroys this model before the second one opens the same file, as two
    // separate processes would do.
    Host h(emu::DeviceModel::from_text("sheets count=4\n"));
    h.model().keep_feeder_in(path);
    ASSERT_EQ(h.start_batch(false), 0);
    finish_sheet(h);
    ASSERT_EQ(h.load(), 0);  // sheet 2, never read
    // Ending the batch ejects the loaded sheet, which is why the tray lists sheet 2 as unscanned.
    EXPECT_EQ(h.run(cdb_object_position(0)).status, 0);
  }
  EXPECT_EQ(file_text(path),
            "next_sheet=2\ncurrent=2\nstate=ejected\npaper_counter=1202\ntray=1:scanned,2:unscanned\n");
  {
    Host h(emu::DeviceModel::from_text("sheets count=4\n"));
    h.model().keep_feeder_in(path);
    // This batch feeds sheet 3, because the position comes from the file although the scenario
    // again says four sheets. The paper counter goes on from 1202 to 1203 in the same way.
    ASSERT_EQ(h.start_batch(false), 0);
    finish_sheet(h);
    EXPECT_EQ(h.run(cdb_object_position(0)).status, 0);
    EXPECT_EQ(h.violations(), 0u);
  }
  EXPECT_EQ(file_text(path),
            "next_sheet=3\ncurrent=3\nstate=ejected\npaper_counter=1203\ntray=1:scanned,2:unscanned,3:scanned\n");
  std::remove(path.c_str());
}
