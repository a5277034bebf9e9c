// Device and scan parameters: which commands they send, what they read and
// write, and that nothing reaches the device while a scan runs.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <string>

#include "kvdcore/src/model/tags_kvd_model.h"
#include "src/pipeline/kvd_pipeline_seam.h"
#include "src/tags/tag_state.h"
#include "src/tags/tags.h"
#include "support/log_capture.h"
#include "support/runtime_standin.h"
#include "tests/core/fake_virtual_scanner.h"

namespace {

using core_test::FakeVirtualScanner;
using core_test::get_be16;
using core_test::get_be32;
using core_test::put_be16;
using core_test::put_be32;
using core_test::SentCommand;

// Answers get_information from the facts map and gives fixed results everywhere else. AddRef and
// Release do no counting, so nothing is deleted through them and the object can live as a plain
// fixture member.
class FakeScanCtrl : public IScanCtrl {
 public:
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  long scan_start() override { return 0; }
  long get_image(IZelImage**) override { return 26; }
  long get_information(long id, void* value) override {
    // An id with no entry answers -1 and leaves the caller's value alone. A known one is stored as
    // a long long, so value must point to eight bytes.
    auto found = facts.find(id);
    if (found == facts.end()) return -1;
    *static_cast<long long*>(value) = found->second;
    return 0;
  }
  long scan_end() override { return 0; }
  long scanning() override { return 0; }
  long abort() override { return 0; }
  long stop() override { return 0; }

  std::map<long, long long> facts;
};

// Runs the parameters by id through CKvdTags, with a fake scanner below for device commands and a
// fake scan control for scan facts. A test prepares pages or facts, calls tags, then checks the
// answer, the value and scanner.sent.
class DeviceTags : public ::testing::Test {
 protected:
  void SetUp() override {
    tags = new CKvdTags(&scan, &scanner, nullptr);
    using namespace kvdtag;
    tags->add(new CLastPageSide(tags, &scan));
    tags->add(new CIsScanDone(tags, &scan));
    tags->add(new CIsBlankPage(tags, &scan));
    tags->add(new CIsMultiFed(tags, &scan));
    tags->add(new CSerialNumber(tags, &scanner));
    tags->add(new CTotalCounter(tags, &scanner));
    tags->add(new CRollerCounter(tags, &scanner));
    tags->add(new CMaxRollerCounter(tags, &scanner));
    tags->add(new CFeederLoaded_using_ObjectPosition(tags, &scanner));
    tags->add(new CFirmwareVersion(tags, &scanner));
    tags->add(new CReductionRatio(tags, &scanner));
    tags->add(new CScannerButton(tags, &scanner));
    tags->add(new CNonSeparationFeed(tags, &scanner));
    tags->add(new CDFRButtonLightControl(tags, &scanner));
    tags->add(new CEjectPaper(tags, &scanner));
    tags->add(new CCheck3DGammaFile(tags));
    // Drops whatever building the parameters sent, so that the command counts in a test cover only
    // its own calls.
    scanner.sent.clear();
  }
  // Runs before the fixture's members are destroyed, so scanner and scan still exist while tags is
  // released.
  void TearDown() override { tags->Release(); }

  // A value still at the preset -7 was not written. Get must also answer 0 here, so tests of
  // parameters that answer with a state call tags->get directly.
  long long read(int id, long long preset = -7) {
    long long value = preset;
    EXPECT_EQ(tags->get(id, &value), 0);
    return value;
  }
  // The reference points into scanner.sent, so it must be used before that list is cleared or
  // grows.
  const SentCommand& only_command() {
    EXPECT_EQ(scanner.sent.size(), 1u);
    return scanner.sent.front();
  }

  FakeVirtualScanner scanner;
  FakeScanCtrl scan;
  CKvdTags* tags = nullptr;
};

// READ(10) of data type `type` with qualifier low byte `qualifier`.
void expect_stream(const SentCommand& c, SentCommand::Kind kind, int type, int qualifier, long length) {
  EXPECT_EQ(c.kind, kind);
  // ASSERT leaves only this helper, not the calling test; it protects the byte accesses below.
  ASSERT_EQ(c.cdb.size(), 10u);
  EXPECT_EQ(c.opcode(), kind == SentCommand::kRead ? 0x28 : 0x2A);
  EXPECT_EQ(c.cdb[2], type);
  EXPECT_EQ(c.cdb[5], qualifier);
  EXPECT_EQ((c.cdb[6] << 16) | (c.cdb[7] << 8) | c.cdb[8], length);
}

TEST_F(DeviceTags, total_counter_reads_the_page_counter_of_the_counter_page) {
  put_be32(scanner.counters + 4, 123456);
  EXPECT_EQ(read(KVDP_ID_TOTAL_COUNTER), 123456);
  expect_stream(only_command(), SentCommand::kRead, 0x8C, 0, 128);
}

// The value is the total at byte 4 less the mark at byte 68: 1000 - 900 = 100. Setting 0 reads the
// page, moves the mark up to 1000, puts the time at byte 72 and sends the page back, after which
// 1000 - 1000 reads as 0.
TEST_F(DeviceTags, roller_counter_reads_pages_since_it_was_set_and_a_set_writes_counter_and_time) {
  put_be32(scanner.counters + 4, 1000);
  put_be32(scanner.counters + 68, 900);
  EXPECT_EQ(read(KVDP_ID_ROLLER_COUNTER), 100);

  scanner.sent.clear();
  // Taken before the set, so the time written can be equal or later but not earlier.
  const long before = static_cast<long>(time(nullptr));
  EXPECT_EQ(tags->set(KVDP_ID_ROLLER_COUNTER, 0), 0);
  ASSERT_EQ(scanner.sent.size(), 2u);
  expect_stream(scanner.sent[0], SentCommand::kRead, 0x8C, 0, 128);
  expect_stream(scanner.sent[1], SentCommand::kWrite, 0x8C, 0, 128);
  EXPECT_EQ(get_be32(scanner.sent[1].data.data() + 68), 1000);
  EXPECT_GE(get_be32(scanner.sent[1].data.data() + 72), before);
  EXPECT_EQ(read(KVDP_ID_ROLLER_COUNTER), 0);

  scanner.sent.clear();
  EXPECT_EQ(tags->set(KVDP_ID_ROLLER_COUNTER, 0), 0);
  EXPECT_EQ(only_command().kind, SentCommand::kRead);  // already 0: nothing written
}

// Bit 0 of byte 92 switches the warning. While it is clear the stored 50000 is hidden behind
// LLONG_MAX; once it is set, 50000 is given.
TEST_F(DeviceTags, roller_limit_reads_the_largest_long_while_the_warning_is_off) {
  put_be32(scanner.device_settings + 70, 50000);
  EXPECT_EQ(read(KVDP_ID_ROLLER_COUNTER_LIMIT), LLONG_MAX);
  expect_stream(only_command(), SentCommand::kRead, 0x8C, 1, 128);

  scanner.device_settings[92] = 0x01;
  EXPECT_EQ(read(KVDP_ID_ROLLER_COUNTER_LIMIT), 50000);
}

// The warning is not turned on here, so a get would give LLONG_MAX, yet setting 50000 sends no
// write: the comparison is with the number stored at byte 70. 70000 differs and costs a read and a
// write.
TEST_F(DeviceTags, roller_limit_set_sends_the_settings_page_only_when_it_changes) {
  put_be32(scanner.device_settings + 70, 50000);
  EXPECT_EQ(tags->set(KVDP_ID_ROLLER_COUNTER_LIMIT, 50000), 0);
  EXPECT_EQ(only_command().kind, SentCommand::kRead);

  scanner.sent.clear();
  EXPECT_EQ(tags->set(KVDP_ID_ROLLER_COUNTER_LIMIT, 70000), 0);
  ASSERT_EQ(scanner.sent.size(), 2u);
  expect_stream(scanner.sent[1], SentCommand::kWrite, 0x8C, 1, 128);
  EXPECT_EQ(get_be32(scanner.sent[1].data.data() + 70), 70000);
}

// The rows fit (device value - 32768) * 1000 / 32768, cut toward zero and held to -30..30. 32800
// gives 0.98 and so 0, 32768 - 33 gives -1.007 and so -1, and 40000 gives about 220 and is held to
// 30.
TEST_F(DeviceTags, reduction_ratio_converts_device_values_with_clamping_and_truncation) {
  const long rows[][2] = {{32768, 0}, {33752, 30}, {31000, -30}, {32800, 0},
                          {31784, -30}, {40000, 30}, {32768 + 33, 1}, {32768 - 33, -1}};
  for (const auto& row : rows) {
    put_be16(scanner.device_settings + 44, row[0]);
    EXPECT_EQ(read(KVDP_ID_REDUCTION_RATIO), row[1]) << row[0];
  }
}

// An out-of-range ratio is refused before any command, and one already set costs only the read.
// For 30 the offset written is 984, not 983: 983 * 1000 / 32768 is 29.99 and would read back as
// 29, while 984 gives 30.03 and reads back as 30.
TEST_F(DeviceTags, reduction_ratio_set_writes_the_vertical_scaling_and_refuses_out_of_range) {
  put_be16(scanner.device_settings + 44, 32768);
  struct Row {
    long long ratio;
    int answer;
    size_t commands;
    long written;
  };
  const Row rows[] = {{31, -1, 0, 0}, {-31, -1, 0, 0}, {0, 0, 1, 0}, {30, 0, 2, 33752}, {-30, 0, 2, 31784}};
  for (const Row& row : rows) {
    scanner.sent.clear();
    EXPECT_EQ(tags->set(KVDP_ID_REDUCTION_RATIO, row.ratio), row.answer) << row.ratio;
    ASSERT_EQ(scanner.sent.size(), row.commands) << row.ratio;
    if (row.commands == 2) {
      expect_stream(scanner.sent[1], SentCommand::kWrite, 0x8C, 1, 128);
      EXPECT_EQ(get_be16(scanner.sent[1].data.data() + 44), row.written);
    }
  }
  EXPECT_TRUE(vkt_test::log_contains("error: CReductionRatio::set(31) out of range"));
}

// One row holds the fake's result for the load command, the sense bytes it then offers, and what
// get must return and write. Key, asc and ascq go to bytes 2, 12 and 13, their places in
// fixed-format sense data.
struct FeederCase {
  long object_position_result;
  unsigned char key, asc, ascq;
  long long answer;
  long long written;  // -7: the caller's value untouched
};

class FeederState : public DeviceTags, public ::testing::WithParamInterface<FeederCase> {};

// Get tries to load a sheet. Success answers 0 after one command and leaves the value alone. On
// failure a REQUEST SENSE (0x03) follows and its data picks the state, which is both returned and
// written: 5/3A/00 gives 1, 3/80/01 gives 8, and the other two failing rows fall to 17.
TEST_P(FeederState, feeder_answers_from_loading_a_sheet_and_the_sense_data) {
  const FeederCase& c = GetParam();
  scanner.object_position_result = c.object_position_result;
  scanner.sense[2] = c.key;
  scanner.sense[12] = c.asc;
  scanner.sense[13] = c.ascq;
  long long value = -7;
  EXPECT_EQ(tags->get(KVDP_ID_FEEDER_LOADED, &value), c.answer);
  EXPECT_EQ(value, c.written);
  ASSERT_GE(scanner.sent.size(), 1u);
  EXPECT_EQ(scanner.sent[0].kind, SentCommand::kNone);
  EXPECT_EQ(scanner.sent[0].opcode(), 0x31);
  EXPECT_EQ(scanner.sent[0].cdb[1] & 0x07, 1);  // load the next sheet
  EXPECT_EQ(scanner.sent.size(), c.object_position_result == 0 ? 1u : 2u);
  if (scanner.sent.size() == 2) {
    EXPECT_EQ(scanner.sent[1].opcode(), 0x03);
  }
}

INSTANTIATE_TEST_SUITE_P(Feeder, FeederState,
                         ::testing::Values(FeederCase{0, 0, 0, 0, 0, -7},           // paper loaded
                                           FeederCase{2, 5, 0x3A, 0x00, 1, 1},      // no paper
                                           FeederCase{2, 3, 0x80, 0x01, 8, 8},      // cover open
                                           FeederCase{2, 3, 0x80, 0x00, 17, 17},    // jam: other
                                           FeederCase{2, 0, 0x00, 0x00, 17, 17}));  // no sense

// The feeder page form of parameter 198 (not in the model's list).
struct FeederPageCase {
  // Only bit 0 counts as paper: 0xFE has the other seven bits set and still reads as none.
  unsigned char feeder_byte0;
  long read_result;
  unsigned char key, asc, ascq;
  int answer;
  long long written;
};

class FeederPage : public DeviceTags, public ::testing::WithParamInterface<FeederPageCase> {};

// On a good read the value is the paper bit and the answer its opposite: paper gives value 1 and
// answer 0. On a failed read the value is 0 and the sense data chooses the answer; 3A/00 hands
// back the read's own result, 2, where the loading form answers 1.
TEST_P(FeederPage, feeder_answers_from_the_feeder_page_or_the_sense_data) {
  const FeederPageCase& c = GetParam();
  kvdtag::CFeederLoaded feeder(tags, &scanner);
  scanner.feeder[0] = c.feeder_byte0;
  scanner.feeder_read_result = c.read_result;
  scanner.sense[2] = c.key;
  scanner.sense[12] = c.asc;
  scanner.sense[13] = c.ascq;
  long long value = -7;
  EXPECT_EQ(feeder.get(&value), c.answer);
  EXPECT_EQ(value, c.written);
  ASSERT_GE(scanner.sent.size(), 1u);
  expect_stream(scanner.sent[0], SentCommand::kRead, 0x8B, 0, 2);
  ASSERT_EQ(scanner.sent.size(), c.read_result == 0 ? 1u : 2u);
  if (c.read_result != 0) {
    EXPECT_EQ(scanner.sent[1].opcode(), 0x03);
  }
}

INSTANTIATE_TEST_SUITE_P(Feeder, FeederPage,
                         ::testing::Values(FeederPageCase{0x01, 0, 0, 0, 0, 0, 1},         // paper
                                           FeederPageCase{0xFE, 0, 0, 0, 0, 1, 0},         // no paper bit
                                           FeederPageCase{0, 2, 3, 0x3A, 0x00, 2, 0},      // no paper: the read's result
                                           FeederPageCase{0, 2, 3, 0x80, 0x01, 8, 0},      // cover open
                                           FeederPageCase{0, 2, 3, 0x80, 0x00, 17, 0}));   // jam: other

TEST_F(DeviceTags, feeder_page_form_sends_nothing_while_scanning) {
  kvdtag::CFeederLoaded feeder(tags, &scanner);
  scanner.scanning_now = true;
  long long value = -7;
  EXPECT_EQ(feeder.get(&value), 0);
  EXPECT_EQ(value, -7);
  EXPECT_TRUE(scanner.sent.empty());
}

// Power-off (bytes 56..59) and sleep time (12..15) of the device settings
// page: 31 bits, the top bit kept on a write, nothing sent while scanning.
TEST_F(DeviceTags, power_off_and_sleep_times_read_and_write_31_bits_of_the_settings_page) {
  kvdtag::CPowerOffTime power_off(tags, &scanner);
  kvdtag::CSleepTime sleep(tags, &scanner);
  const struct {
    kvdtag::CDeviceSettingsTime* tag;
    int id;
    int offset;
  } rows[] = {{&power_off, 576, 56}, {&sleep, 577, 12}};
  for (const auto& row : rows) {
    EXPECT_EQ(row.tag->id(), row.id);
    scanner.sent.clear();
    // The top bit is set beside 240, so a read must mask it off to give 240.
    put_be32(scanner.device_settings + row.offset, 0x80000000u | 240);
    long long value = -7;
    EXPECT_EQ(row.tag->get(&value), 0);
    EXPECT_EQ(value, 240) << row.id;
    expect_stream(only_command(), SentCommand::kRead, 0x8C, 1, 128);

    scanner.sent.clear();
    // The comparison leaves the top bit out: 240 equals the stored 0x800000F0, so only the page
    // read is sent.
    EXPECT_EQ(row.tag->set(240), 0);
    EXPECT_EQ(scanner.sent.size(), 1u) << "the same value is not sent again";

    scanner.sent.clear();
    EXPECT_EQ(row.tag->set(0x12345), 0);
    ASSERT_EQ(scanner.sent.size(), 2u);
    expect_stream(scanner.sent[1], SentCommand::kWrite, 0x8C, 1, 128);
    // The new low 31 bits are joined with the stored top bit: 0x80000000 | 0x12345.
    EXPECT_EQ(static_cast<uint32_t>(get_be32(scanner.sent[1].data.data() + row.offset)), 0x80012345u) << row.id;

    scanner.sent.clear();
    scanner.scanning_now = true;
    value = -7;
    EXPECT_EQ(row.tag->get(&value), 0);
    EXPECT_EQ(row.tag->set(1), 0);
    EXPECT_EQ(value, -7);
    EXPECT_TRUE(scanner.sent.empty());
    EXPECT_TRUE(vkt_test::log_contains("ignored because of scanning"));
    // The next row uses the same scanner and needs commands to go out again.
    scanner.scanning_now = false;
  }
}

// The parameter is not given the scan control itself; it gets scan done through tags. Done 0
// answers 0 and done 1 answers 1, the same answers that mean paper and no paper outside a scan.
TEST_F(DeviceTags, feeder_during_a_scan_answers_from_scan_done_without_a_command) {
  scanner.scanning_now = true;
  scan.facts[KVDP_ID_SCAN_DONE] = 0;
  long long value = -7;
  EXPECT_EQ(tags->get(KVDP_ID_FEEDER_LOADED, &value), 0);
  EXPECT_EQ(value, 0);
  scan.facts[KVDP_ID_SCAN_DONE] = 1;
  EXPECT_EQ(tags->get(KVDP_ID_FEEDER_LOADED, &value), 1);
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(scanner.sent.empty());
}

// Each pressed key adds its own bit: 0x40 in byte 0 and 0x04 in byte 1 together give 2 + 8 = 10.
// Bits already in the caller's value stay, so the preset is 0 here; the bits set in -7 would hide
// the result.
TEST_F(DeviceTags, buttons_are_or_ed_into_the_callers_value) {
  scanner.keys[0] = 0x40;  // stop
  scanner.keys[1] = 0x04;  // non-separation
  EXPECT_EQ(read(KVDP_ID_SCANNER_BUTTON, 0), 10);
  expect_stream(only_command(), SentCommand::kRead, 0x84, 0, 8);
  scanner.keys[0] = 0x80;  // start
  scanner.keys[1] = 0x10;  // double-feed release
  EXPECT_EQ(read(KVDP_ID_SCANNER_BUTTON, 0x100), 0x100 | 1 | 4);
}

// The 16 characters in the page have no end mark, so text is filled with x to show that the
// parameter adds the zero itself. The second get sends nothing.
TEST_F(DeviceTags, serial_number_is_read_once_and_kept) {
  char text[64];
  std::memset(text, 'x', sizeof(text));
  EXPECT_EQ(tags->get(KVDP_ID_SERIAL_NUMBER, text), 0);
  EXPECT_STREQ(text, "SN0123456789ABCD");
  expect_stream(only_command(), SentCommand::kRead, 0x8C, 0, 128);
  char again[64] = {};
  EXPECT_EQ(tags->get(KVDP_ID_SERIAL_NUMBER, again), 0);
  EXPECT_STREQ(again, "SN0123456789ABCD");
  EXPECT_EQ(scanner.sent.size(), 1u);
}

// An empty number does not count as known, so the next get asks the device again: two reads for
// two gets. Once SHORT is kept, a get during a scan gives it without a third command.
TEST_F(DeviceTags, an_empty_serial_number_is_asked_again_and_the_kept_one_is_given_during_a_scan) {
  std::memset(scanner.counters + 108, 0, 16);
  char text[32] = "unchanged";
  EXPECT_EQ(tags->get(KVDP_ID_SERIAL_NUMBER, text), 0);
  EXPECT_STREQ(text, "");
  std::memcpy(scanner.counters + 108, "SHORT", 5);
  EXPECT_EQ(tags->get(KVDP_ID_SERIAL_NUMBER, text), 0);
  EXPECT_STREQ(text, "SHORT");
  EXPECT_EQ(scanner.sent.size(), 2u);

  scanner.scanning_now = true;
  char during[32] = "unchanged";
  EXPECT_EQ(tags->get(KVDP_ID_SERIAL_NUMBER, during), 0);
  EXPECT_STREQ(during, "SHORT");
  EXPECT_EQ(scanner.sent.size(), 2u);
}

// With nothing kept and no number put in the store, get answers 0 and leaves the buffer as it was,
// so the answer alone does not tell a caller that the number is missing.
TEST_F(DeviceTags, a_serial_number_not_known_yet_is_not_asked_for_during_a_scan) {
  scanner.scanning_now = true;
  char during[32] = "unchanged";
  EXPECT_EQ(tags->get(KVDP_ID_SERIAL_NUMBER, during), 0);
  EXPECT_STREQ(during, "unchanged");
  EXPECT_TRUE(scanner.sent.empty());
  scanner.scanning_now = false;
  EXPECT_EQ(tags->get(KVDP_ID_SERIAL_NUMBER, during), 0);
  EXPECT_STREQ(during, "SN0123456789ABCD");
  EXPECT_EQ(scanner.sent.size(), 1u);
}

// A handle whose first read of the number comes during its first scan: the
// number the settings store read when the scanner was opened, without a
// command; once the scan is over the device is asked as before.
TEST_F(DeviceTags, a_serial_number_not_read_yet_is_the_settings_stores_during_a_scan) {
  // Differs from the number in the fake's counter page, so each check shows which source answered.
  // The store's number is not kept: after the scan the device is still asked once.
  scanner.serial_in_store = "A220E0001234";
  scanner.scanning_now = true;
  char during[32] = "unchanged";
  EXPECT_EQ(tags->get(KVDP_ID_SERIAL_NUMBER, during), 0);
  EXPECT_STREQ(during, "A220E0001234");
  EXPECT_TRUE(scanner.sent.empty());
  scanner.scanning_now = false;
  char after[32] = {};
  EXPECT_EQ(tags->get(KVDP_ID_SERIAL_NUMBER, after), 0);
  EXPECT_STREQ(after, "SN0123456789ABCD");
  EXPECT_EQ(scanner.sent.size(), 1u);
}

// Nothing is kept between calls, unlike the serial number: after the second identify the same get
// gives the new revision.
TEST_F(DeviceTags, firmware_version_is_the_inquiry_revision_cut_at_a_blank) {
  scanner.identify("VKA 2200", "2 AB");
  char text[32] = "xxxxxxxx";
  EXPECT_EQ(tags->get(KVDP_ID_FIRMWARE_VERSION, text), 0);
  EXPECT_STREQ(text, "2");
  EXPECT_EQ(only_command().opcode(), 0x12);
  EXPECT_EQ(only_command().cdb[1] & 0x01, 0);  // standard data
  scanner.identify("VKA 2200", "1.07");
  EXPECT_EQ(tags->get(KVDP_ID_FIRMWARE_VERSION, text), 0);
  EXPECT_STREQ(text, "1.07");
}

TEST_F(DeviceTags, non_separation_key_reads_the_key_page_qualifier_low_byte) {
  scanner.keys[1] = 0x04;
  EXPECT_EQ(read(KVDP_ID_NON_SEPARATION_FEED), 1);
  expect_stream(only_command(), SentCommand::kRead, 0x84, 0, 8);
  scanner.keys[1] = 0x00;
  EXPECT_EQ(read(KVDP_ID_NON_SEPARATION_FEED), 0);
}

// The light is bit 0x10 of byte 2 in the key page, changed by reading all eight bytes and sending
// them back. Turning it off also sends 0xC7, which carries no data.
TEST_F(DeviceTags, light_off_sends_read_send_and_error_clear_light_on_only_read_and_send) {
  scanner.keys[2] = 0x10;
  EXPECT_EQ(tags->set(KVDP_ID_DFR_BUTTON_LIGHT, 0), 0);
  ASSERT_EQ(scanner.sent.size(), 3u);
  expect_stream(scanner.sent[0], SentCommand::kRead, 0x84, 0, 8);
  expect_stream(scanner.sent[1], SentCommand::kWrite, 0x84, 0, 8);
  EXPECT_EQ(scanner.sent[1].data[2] & 0x10, 0);
  EXPECT_EQ(scanner.sent[2].kind, SentCommand::kNone);
  EXPECT_EQ(scanner.sent[2].opcode(), 0xC7);

  scanner.sent.clear();
  EXPECT_EQ(tags->set(KVDP_ID_DFR_BUTTON_LIGHT, 1), 0);
  ASSERT_EQ(scanner.sent.size(), 2u);
  EXPECT_EQ(scanner.sent[1].data[2] & 0x10, 0x10);
}

// The feeder check uses the same operation code 0x31; the low three bits of byte 1 tell the two
// apart, 4 to eject and 1 to load.
TEST_F(DeviceTags, any_value_ejects_the_sheet) {
  for (long long value : {0LL, 1LL, -5LL}) {
    scanner.sent.clear();
    EXPECT_EQ(tags->set(KVDP_ID_EJECT_PAPER, value), 0);
    EXPECT_EQ(only_command().opcode(), 0x31);
    EXPECT_EQ(only_command().cdb[1] & 0x07, 4);
  }
}

// Every device parameter, read and set, while the virtual scanner scans.
TEST_F(DeviceTags, nothing_reaches_the_device_while_a_scan_runs) {
  scanner.scanning_now = true;
  const int ids[] = {KVDP_ID_TOTAL_COUNTER,     KVDP_ID_ROLLER_COUNTER,  KVDP_ID_ROLLER_COUNTER_LIMIT,
                     KVDP_ID_FEEDER_LOADED,     KVDP_ID_REDUCTION_RATIO, KVDP_ID_SCANNER_BUTTON,
                     KVDP_ID_NON_SEPARATION_FEED, KVDP_ID_DFR_BUTTON_LIGHT, KVDP_ID_EJECT_PAPER};
  for (int id : ids) {
    long long value = -7;
    tags->get(id, &value);
    if (id != KVDP_ID_FEEDER_LOADED) {
      EXPECT_EQ(value, -7) << id;
    }
    // 3 lies within the reduction ratio's range, so a range refusal of -1 cannot be mixed up with
    // the scan check.
    EXPECT_EQ(tags->set(id, 3), 0) << id;
  }
  char text[64] = "unchanged";
  EXPECT_EQ(tags->get(KVDP_ID_FIRMWARE_VERSION, text), 0);
  EXPECT_STREQ(text, "unchanged");
  EXPECT_TRUE(scanner.sent.empty());
  EXPECT_TRUE(vkt_test::log_contains("ignored because of scanning"));
}

// The single choice is the current count, 77. Asking for a default answers 0 but writes nothing,
// so callers must preset their value.
TEST_F(DeviceTags, numeric_device_parameters_offer_their_fresh_value_as_only_choice) {
  put_be32(scanner.counters + 4, 77);
  long count = 0;
  EXPECT_EQ(tags->choice_count(KVDP_ID_TOTAL_COUNTER, &count), 0);
  EXPECT_EQ(count, 1);
  long long value = 0;
  EXPECT_EQ(tags->choice(KVDP_ID_TOTAL_COUNTER, 0, &value), 0);
  EXPECT_EQ(value, 77);
  long long untouched = -7;
  EXPECT_EQ(tags->get_default(KVDP_ID_TOTAL_COUNTER, &untouched), 0);
  EXPECT_EQ(untouched, -7);
}

// Values and failures of the scan control pass through unchanged. A set is accepted with 0 but has
// no effect: blank page still reads 0 after setting 1.
TEST_F(DeviceTags, scan_parameters_answer_from_the_scan_control_with_choices_zero_one) {
  scan.facts[KVDP_ID_LAST_PAGE_SIDE] = 1;
  scan.facts[KVDP_ID_BLANK_PAGE] = 0;
  scan.facts[KVDP_ID_MULTI_FED] = 1;
  EXPECT_EQ(read(KVDP_ID_LAST_PAGE_SIDE), 1);
  EXPECT_EQ(read(KVDP_ID_BLANK_PAGE), 0);
  EXPECT_EQ(read(KVDP_ID_MULTI_FED), 1);
  long long value = -7;
  EXPECT_EQ(tags->get(KVDP_ID_SCAN_DONE, &value), -1);  // no such fact: the control's answer
  EXPECT_EQ(value, -7);
  long flag = 0, count = 0;
  tags->choice_flag(KVDP_ID_BLANK_PAGE, &flag);
  tags->choice_count(KVDP_ID_BLANK_PAGE, &count);
  EXPECT_EQ(flag, 2);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(tags->set(KVDP_ID_BLANK_PAGE, 1), 0);
  EXPECT_EQ(read(KVDP_ID_BLANK_PAGE), 0);
  EXPECT_TRUE(scanner.sent.empty());
}

// The long long given to set carries a pointer to the path, and the verdict is the answer. A null
// pointer answers 0 even while files are refused. The same path passes once
// accept_every_3d_gamma_file is on.
TEST_F(DeviceTags, custom_3d_gamma_check_refuses_an_unusable_file_and_logs_its_path) {
  vkt_test::accept_every_3d_gamma_file(false);
  const char* path = "/nonexistent/short.dat";
  EXPECT_EQ(tags->set(KVDP_ID_CHECK_3D_GAMMA_FILE, reinterpret_cast<long long>(path)), -1);
  EXPECT_TRUE(vkt_test::log_contains("\"/nonexistent/short.dat\" is invalid custom 3d gamma file"));
  EXPECT_EQ(tags->set(KVDP_ID_CHECK_3D_GAMMA_FILE, 0), 0);
  vkt_test::accept_every_3d_gamma_file(true);
  EXPECT_EQ(tags->set(KVDP_ID_CHECK_3D_GAMMA_FILE, reinterpret_cast<long long>(path)), 0);
}

// The name parameter works with null tags, so no fixture is needed. A new one is built for each
// row, so nothing can carry over from an earlier identity. Sixteen characters fill the whole
// field, so that name ends by length, not at a blank.
TEST(ScannerName, product_identification_is_cut_at_its_first_blank) {
  FakeVirtualScanner scanner;
  const char* rows[][2] = {{"VKA 2200", "VKA"}, {"SCANNER", "SCANNER"}, {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"}};
  for (const auto& row : rows) {
    scanner.identify(row[0], "1.00");
    kvdtag::CScannerName name(nullptr, &scanner);
    char text[32] = {};
    EXPECT_EQ(name.get(text), 0);
    EXPECT_STREQ(text, row[1]);
    EXPECT_EQ(name.set(reinterpret_cast<long long>("other")), 0);
  }
}

}  // namespace
