// Scenario file, trace file and faults of the device model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "emulator/device/scenario.h"
#include "tests/emulator/host.h"

using namespace emu_test;

namespace {

// Gives a path in a directory under the build tree and deletes whatever an earlier run left there,
// so a test that reads the file back sees what this run wrote. The directory is made through the
// shell; the quotes keep a build path with spaces in one piece.
std::string scratch_path(const std::string& name) {
  const std::string dir = std::string(VKT_BINARY_DIR) + "/emulator_test_files";
  std::string cmd = "mkdir -p '" + dir + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  const std::string path = dir + "/" + name;
  std::remove(path.c_str());
  return path;
}

// A file that cannot be opened yields an empty string, so a caller notices it when the expected
// text is not found.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A sheets line is expanded into one entry per sheet: count=2 fills entries 0 and 1, and the card
// from the second line becomes entry 2. Later checks rely on that order.
TEST(EmuScenario, parses_sheets_identity_and_faults) {
  emu::Scenario s = emu::parse_scenario(
      "# two kinds of sheets\n"
      "sheets count=2 size=legal content=gray skew=2.5 backing=dark\n"
      "sheets count=1 size=2400x3600 content=blank   # small card\n"
      "identity serial=\"SN 7\" window_width=4000\n"
      "fault kind=sense sense=jam op=0x31 sheet=2 text=\"JAM AT ROLLER\"\n"
      "fault kind=short op=0x28 type=0 chunk=2 length=100 phase=data_in times=0\n");
  // The message is evaluated only when the assertion fails, so front() is not called on an empty
  // list.
  ASSERT_TRUE(s.errors.empty()) << s.errors.front();
  ASSERT_EQ(s.sheets.size(), 3u);
  // Legal paper is 14 inches long: 14 * 1200 = 16800 units of 1/1200 inch.
  EXPECT_EQ(s.sheets[0].length_1200, 16800);
  EXPECT_EQ(s.sheets[1].content, emu::Content::gray);
  EXPECT_TRUE(s.sheets[1].dark_backing);
  EXPECT_DOUBLE_EQ(s.sheets[1].skew_degrees, 2.5);
  EXPECT_EQ(s.sheets[2].width_1200, 2400);
  // The quotes keep the space inside the value instead of ending it there.
  EXPECT_EQ(s.identity.serial, "SN 7");
  EXPECT_EQ(s.identity.window_width, 4000);
  ASSERT_EQ(s.faults.size(), 2u);
  EXPECT_EQ(s.faults[0].sense.key, 3);
  EXPECT_EQ(s.faults[0].sense.asc, 0x80);
  EXPECT_EQ(s.faults[0].sense.text, "JAM AT ROLLER");
  EXPECT_EQ(*s.faults[0].sheet, 2u);
  EXPECT_EQ(s.faults[1].kind, emu::FaultKind::short_transfer);
  EXPECT_EQ(*s.faults[1].chunk, 2u);
  // Zero is stored as written and does not mean "never": the test of open and claim refusals shows
  // such a fault firing repeatedly.
  EXPECT_EQ(s.faults[1].times, 0u);
}

// Each text holds one mistake and must give exactly one error. The violation is counted while the
// host is being built, before a command is sent. The product name has 17 letters, one more than
// the 16-byte product field of INQUIRY data.
TEST(EmuScenario, mistakes_are_reported_as_violations) {
  const char* const bad[] = {
      "sheets size=tabloid\n", "sheets count=x\n", "fault kind=explode\n", "fault kind=sense sense=9/99\n",
      "identity product=ABCDEFGHIJKLMNOPQ\n", "frobnicate\n", "sheets colour=red\n", "profile fancy\n",
      "fault kind=stall phase=later\n", "sheets skew=45\n", "sheets colour_gap=0.9\n"};
  for (const char* text : bad) {
    Host h(text);
    EXPECT_EQ(h.model().scenario_errors().size(), 1u) << text;
    EXPECT_EQ(h.violations(), 1u) << text;
  }
}

TEST(EmuScenario, environment_names_the_scenario_and_trace_files) {
  const std::string scenario = scratch_path("env.scenario");
  const std::string trace = scratch_path("env.trace");
  // The temporary stream is closed at the end of this statement, so the scenario is complete on
  // disk before the model reads it.
  std::ofstream(scenario) << "identity product=VK-ENV\nsheets count=1\n";
  setenv("VKT_EMU_SCENARIO", scenario.c_str(), 1);
  setenv("VKT_EMU_TRACE", trace.c_str(), 1);
  {
    // The variables must be set before this call. They stay set for the rest of the process, which
    // is why the next test sets or clears both again.
    Host h(emu::DeviceModel::from_environment());
    emu::Reply r = h.run({0x12, 0, 0, 0, 36, 0}, {}, 36);
    // The product name starts at byte 16 of the INQUIRY data; six characters are enough to tell
    // the two identities apart.
    EXPECT_EQ(std::string(r.data_in.begin() + 16, r.data_in.begin() + 22), "VK-ENV");
    EXPECT_EQ(h.load(), 0);
    // The simulated device must keep its own identity although the environment still names a
    // scenario with another product.
    Host sim(emu::DeviceModel::simulated());
    r = sim.run({0x12, 0, 0, 0, 36, 0}, {}, 36);
    EXPECT_EQ(std::string(r.data_in.begin() + 16, r.data_in.begin() + 22), "VK-SIM");
  }
  // Both hosts are gone by now, so the check does not depend on when the trace lines reach the
  // disk.
  const std::string lines = read_file(trace);
  EXPECT_NE(lines.find("exchange phase=data_in cdb=120000002400 len=36 status=00 sense=-\n"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("exchange phase=none cdb=31010000000000000000 len=0 status=00 sense=-\n"), std::string::npos);
}

// The violation has to be there without any command being run. Clearing the trace variable keeps
// this host from writing to the file named by the preceding test.
TEST(EmuScenario, missing_scenario_file_is_a_violation) {
  setenv("VKT_EMU_SCENARIO", "/nonexistent/dir/none.scenario", 1);
  unsetenv("VKT_EMU_TRACE");
  Host h(emu::DeviceModel::from_environment());
  EXPECT_EQ(h.violations(), 1u);
}

// The fault needs both the operation and the sheet to match: start_batch loads sheet 1 with no
// fault, and the next load is the one that fails. Without text= the sense carries a default text,
// and without times= the fault is used up after one hit.
TEST(EmuFaults, check_condition_selected_by_operation_and_sheet) {
  Host h("sheets count=3\nfault kind=sense sense=jam op=0x31 sheet=2\n");
  ASSERT_EQ(h.start_batch(false), 0);
  Bytes stream;
  ASSERT_TRUE(h.read_stream(stream));
  h.read(cdb_read10(0xA1, 0, 2));
  EXPECT_EQ(h.load(), 2) << "loading sheet 2 jams";
  Sense s = h.sense();
  EXPECT_EQ(s.key, 3);
  EXPECT_EQ(s.asc, 0x80);
  EXPECT_EQ(s.ascq, 0x00);
  EXPECT_EQ(s.text, "PAPER JAM");
  EXPECT_EQ(h.load(), 0) << "the fault fires once";
}

// The scenario gives a sense by name or as key/asc/ascq in hexadecimal, as in 4/80/03 for 4, 0x80,
// 3. A new host per case keeps one fault from leaking into the next. The text is given explicitly,
// so the check also proves that it replaces the default.
TEST(EmuFaults, every_named_sense_reaches_request_sense_with_its_text) {
  struct Case {
    const char* name;
    uint8_t key, asc, ascq;
  };
  const Case cases[] = {{"nopaper", 3, 0x3A, 0}, {"jam", 3, 0x80, 0},        {"cover_open", 3, 0x80, 1},
                        {"doublefeed", 3, 0x81, 1}, {"skew", 3, 0x81, 2},   {"hardware", 4, 0x80, 1},
                        {"cancel", 7, 0x09, 1},   {"nomemory", 5, 0x55, 0}, {"not_ready", 2, 0x04, 1},
                        {"power_on", 6, 0x29, 0}, {"aborted", 11, 0, 0},    {"miscompare", 14, 0x3B, 0x0D},
                        {"4/80/03", 4, 0x80, 3}};
  for (const Case& c : cases) {
    Host h(std::string("fault kind=sense op=0x00 sense=") + c.name + " text=\"CODE " + c.name + "\"\n");
    EXPECT_EQ(h.run({0, 0, 0, 0, 0, 0}).status, 2) << c.name;
    Sense s = h.sense();
    EXPECT_EQ(s.key, c.key) << c.name;
    EXPECT_EQ(s.asc, c.asc) << c.name;
    EXPECT_EQ(s.ascq, c.ascq) << c.name;
    EXPECT_EQ(s.text, std::string("CODE ") + c.name);
  }
}

// Chunks count from 1 and start again with each sheet. Sheet 1 is read completely without a hit;
// on sheet 2 two reads pass and the third returns CHECK CONDITION with no data.
TEST(EmuFaults, image_chunk_fault_hits_the_chosen_chunk_of_the_chosen_sheet) {
  Host h("sheets count=2\nfault kind=sense sense=hardware op=0x28 type=0 sheet=2 chunk=3\n");
  ASSERT_EQ(h.start_batch(false, 300), 0);
  Bytes stream;
  ASSERT_TRUE(h.read_stream(stream, 4096)) << "sheet 1 is untouched";
  h.read(cdb_read10(0xA1, 0, 2));
  ASSERT_EQ(h.load(), 0);
  EXPECT_EQ(h.read(cdb_read10(0, 0, 4096)).status, 0);
  EXPECT_EQ(h.read(cdb_read10(0, 0, 4096)).status, 0);
  emu::Reply third = h.read(cdb_read10(0, 0, 4096));
  EXPECT_EQ(third.status, 2);
  EXPECT_TRUE(third.data_in.empty());
  EXPECT_EQ(h.sense().key, 4);
}

// The exchanges are only presented to usb_fault and never executed, so matching rests on the
// command block and the phase. Without phase= a fault has a phase of its own kind: busy and
// device_error answer in the command phase, stall and short in data_in.
TEST(EmuFaults, usb_faults_are_handed_out_for_their_phase_and_count) {
  Host h("sheets count=1\n"
         "fault kind=busy op=0x00 times=2\n"
         "fault kind=stall op=0x12\n"
         "fault kind=short op=0x28 type=0x8c length=10\n"
         "fault kind=device_error op=0xd8 code=5\n"
         "fault kind=disconnect op=0x31 phase=status\n");
  emu::Exchange tur{{0, 0, 0, 0, 0, 0}, {}, 0};
  for (int i = 0; i < 2; ++i) {
    auto f = h.model().usb_fault(tur, emu::Phase::command);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, emu::UsbFault::busy);
  }
  EXPECT_FALSE(h.model().usb_fault(tur, emu::Phase::command)) << "busy twice, then ready";

  emu::Exchange inquiry{{0x12, 0, 0, 0, 36, 0}, {}, 36};
  // Asking in the wrong phase must not use up the fault, or the stall would be missing in the data
  // phase below.
  EXPECT_FALSE(h.model().usb_fault(inquiry, emu::Phase::command));
  auto stall = h.model().usb_fault(inquiry, emu::Phase::data_in);
  ASSERT_TRUE(stall);
  EXPECT_EQ(stall->kind, emu::UsbFault::stall);

  emu::Exchange counters{cdb_read10(0x8C, 0, 128), {}, 128};
  auto shortened = h.model().usb_fault(counters, emu::Phase::data_in);
  ASSERT_TRUE(shortened);
  EXPECT_EQ(shortened->kind, emu::UsbFault::short_transfer);
  // The transfer is cut from the 128 bytes asked for to the 10 named by length=.
  EXPECT_EQ(shortened->short_length, 10u);
  EXPECT_FALSE(h.model().usb_fault({cdb_read10(0x8B, 0, 2), {}, 2}, emu::Phase::data_in)) << "other data type";

  auto error = h.model().usb_fault({{0xD8, 0, 0, 0, 0, 0}, {}, 0}, emu::Phase::command);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, emu::UsbFault::device_error);
  EXPECT_EQ(error->error_code, 5);

  emu::Exchange load{cdb_object_position(1), {}, 0};
  // phase=status holds the disconnect back until the status phase; the command phase passes and
  // leaves it pending.
  EXPECT_FALSE(h.model().usb_fault(load, emu::Phase::command));
  auto gone = h.model().usb_fault(load, emu::Phase::status);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->kind, emu::UsbFault::disconnect);
}

// The order is that of a real transfer: command phase, execution, data phase. After execute one
// chunk has been read, so chunk=1 must mean that chunk and not the next one, which would be number
// 2.
TEST(EmuFaults, usb_fault_after_execute_sees_the_chunk_just_read) {
  Host h("sheets count=1\nfault kind=timeout op=0x28 type=0 chunk=1\n");
  ASSERT_EQ(h.start_batch(false), 0);
  emu::Exchange chunk{cdb_read10(0, 0, 2048), {}, 2048};
  EXPECT_FALSE(h.model().usb_fault(chunk, emu::Phase::command));
  h.model().execute(chunk);
  auto f = h.model().usb_fault(chunk, emu::Phase::data_in);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kind, emu::UsbFault::timeout);
}

// times=1 refuses the first attempt and lets the second through, while times=0 sets no limit, so
// both claims are refused.
TEST(EmuFaults, open_and_claim_refusals_count_down) {
  Host h("fault kind=fail_open times=1\nfault kind=fail_claim times=0\n");
  EXPECT_TRUE(h.model().open_refused());
  EXPECT_FALSE(h.model().open_refused());
  EXPECT_TRUE(h.model().claim_refused());
  EXPECT_TRUE(h.model().claim_refused());
  Host clean;
  EXPECT_FALSE(clean.model().open_refused());
  EXPECT_FALSE(clean.model().claim_refused());
}

// Status 0x08 is SCSI BUSY and is given once. The stop key shows as bit 0x40 in the first byte of
// the 0x84 reply; the read before loading must neither show it nor use it up.
TEST(EmuFaults, scsi_busy_status_and_stop_key) {
  Host h("sheets count=2\nfault kind=scsi_busy op=0x1a\nfault kind=stop_key sheet=1\n");
  EXPECT_EQ(h.run({0x1A, 0, 3, 0, 12, 0}, {}, 12).status, 0x08);
  EXPECT_EQ(h.run({0x1A, 0, 3, 0, 12, 0}, {}, 12).status, 0x00);
  EXPECT_EQ(h.read(cdb_read10(0x84, 0, 8)).data_in[0] & 0x40, 0) << "no sheet loaded yet";
  ASSERT_EQ(h.load(), 0);
  EXPECT_EQ(h.read(cdb_read10(0x84, 0, 8)).data_in[0] & 0x40, 0x40) << "stop key after sheet 1 was loaded";
}

// Resolutions are the two-byte fields at 5 and 7, and the log size is the last four of the 64
// bytes requested, at 60. The overlong log still transfers 4096 bytes; only its stated length is
// larger. The serial is passed on exactly as written, 11 characters from byte 108.
TEST(EmuFaults, malformed_identity_and_log) {
  Host h("fault kind=zero_resolution\nfault kind=huge_log_size\nfault kind=log_length\n"
         "identity serial=../../etc/x\n");
  emu::Reply vpd = h.run({0x12, 0x01, 0xF0, 0, 64, 0}, {}, 64);
  EXPECT_EQ(be(vpd.data_in, 5, 2), 0u);
  EXPECT_EQ(be(vpd.data_in, 7, 2), 0u);
  EXPECT_EQ(be(vpd.data_in, 60, 4), 0x7FFFFFF0u);
  emu::Reply log = h.read(cdb_read10(0xF0, 0, 4096));
  ASSERT_EQ(log.data_in.size(), 4096u);
  EXPECT_GT(be(log.data_in, 0, 4), 4096u) << "reply length past the buffer";
  emu::Reply counters = h.read(cdb_read10(0x8C, 0, 128));
  EXPECT_EQ(std::string(counters.data_in.begin() + 108, counters.data_in.begin() + 119), "../../etc/x");
}

// The stated length includes the 12-byte header, so 9 characters give 21, while the transfer stays
// at 4096 bytes. With nothing new it is 0, not 12, yet the download number still goes up. A later
// reply holds just the text added since.
TEST(EmuDeviceLog, log_reply_states_the_new_bytes_and_zero_when_nothing_is_new) {
  Host h("sheets count=1\n");
  emu::Reply log = h.read(cdb_read10(0xF0, 0, 4096));
  ASSERT_EQ(log.status, 0);
  ASSERT_EQ(log.data_in.size(), 4096u);
  EXPECT_EQ(be(log.data_in, 0, 4), 12u + 9u) << "header and \"power on\\n\"";
  EXPECT_EQ(be(log.data_in, 4, 4), 1u) << "first download";
  EXPECT_EQ(std::string(log.data_in.begin() + 12, log.data_in.begin() + 21), "power on\n");
  emu::Reply again = h.read(cdb_read10(0xF0, 0, 4096));
  EXPECT_EQ(be(again.data_in, 0, 4), 0u) << "nothing new";
  EXPECT_EQ(be(again.data_in, 4, 4), 2u);
  ASSERT_EQ(h.load(), 0);
  emu::Reply loaded = h.read(cdb_read10(0xF0, 0, 4096));
  EXPECT_EQ(be(loaded.data_in, 0, 4), 12u + 13u);
  EXPECT_EQ(std::string(loaded.data_in.begin() + 12, loaded.data_in.begin() + 25), "load sheet 1\n");
}

// A 16-byte reply has room for 4 characters after the header, so the 9 characters arrive as 4, 4
// and 1, and the fourth download states length 0.
TEST(EmuDeviceLog, a_log_larger_than_the_transfer_comes_in_partial_replies) {
  Host h("identity log_size=16\n");
  std::string text;
  for (int download = 0; download < 4; ++download) {
    emu::Reply log = h.read(cdb_read10(0xF0, 0, 16));
    ASSERT_EQ(log.data_in.size(), 16u);
    const uint32_t length = be(log.data_in, 0, 4);
    ASSERT_LE(length, 16u);
    // This has to come before the append: with length 0 the end of the range would lie before its
    // start at byte 12.
    if (length == 0) break;
    text.append(log.data_in.begin() + 12, log.data_in.begin() + length);
  }
  EXPECT_EQ(text, "power on\n") << "4 bytes per reply, in order";
}

}  // namespace
