// The C API over the core object, the catalogue and a fake virtual scanner.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "border/kvdsdk.h"
#include "kvdcore/src/api/kvdsdkmain.h"
#include "kvdcore/src/model/tags_kvd.h"
#include "src/core/kvd.h"
#include "src/pipeline/pipeline_stage_factories.h"
#include "src/tags/tag_page_size.h"
#include "support/golden.h"
#include "support/runtime_standin.h"
#include "tests/core/fake_transport.h"
#include "tests/core/fake_virtual_scanner.h"

namespace {

using core_test::fake_scanner;

// Drives the Kvd C calls against a fake transport and a fake virtual scanner. The core is shared
// by the whole process: KvdInit creates it, KvdProbeEx gives it a transport and its parameters,
// and KvdTerminate or KvdUninit takes it away, so a test has to end the core it started. The
// parameter tests leave that to the ProbedCore fixture, while the lifecycle tests make the calls
// themselves. Values go in through KvdParSetA and are read back through small helpers that prefill
// their buffer, so an answer of 0 without a written value is noticed.
tagINIT_INFORMATION init_record(const char* model = "VK-A220", const char* dir = "/opt/Norva/vka220/") {
  return tagINIT_INFORMATION{32, model, 0, dir};
}

// Names the directory after the running test, so tests do not share files; it must be called while
// a test runs. The mkdir answers are not checked: a directory left by an earlier run is used
// again, with its old files still in it. The parent comes first because mkdir makes one level at a
// time.
std::string test_dir() {
  const std::string dir = std::string(VKT_BINARY_DIR) + "/tests/core/capi-" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name();
  ::mkdir((std::string(VKT_BINARY_DIR) + "/tests/core").c_str(), 0755);
  ::mkdir(dir.c_str(), 0755);
  return dir;
}

// A file that cannot be opened reads as an empty string, without a failure of its own.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces earlier content. The stream closes on return, so the text is on file before the caller
// restores from it.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// LLONG_MIN stays in place when the call answers 0 but writes nothing, which then fails the
// caller's comparison. The answer is checked with EXPECT because ASSERT cannot be used in a
// function that returns a value.
long get_long(unsigned id) {
  long long value = LLONG_MIN;
  EXPECT_EQ(KvdParGetA(id, &value), 0) << id;
  return static_cast<long>(value);
}

// KvdParGetA is given no buffer length, so 512 bytes must hold the longest text read here. The x
// filling makes an unwritten buffer differ from an empty text, and the zero in the last byte
// bounds the string in that case.
std::string get_text(unsigned id) {
  char text[512];
  std::memset(text, 'x', sizeof(text));
  text[sizeof(text) - 1] = '\0';
  EXPECT_EQ(KvdParGetA(id, text), 0) << id;
  return text;
}

// Asks the core object itself rather than a C call, so a current core must exist.
long get_default(int id) {
  long long value = LLONG_MIN;
  EXPECT_EQ(kvdsdk_current_core()->tagget_default(id, &value), 0) << id;
  return static_cast<long>(value);
}

// Holds a core that is initialised and probed for the length of one test. If an ASSERT in SetUp
// fails, the test body is skipped but TearDown still runs.
class ProbedCore : public ::testing::Test {
 protected:
  void SetUp() override {
    tagINIT_INFORMATION init = init_record();
    ASSERT_EQ(KvdInit(&init), 0);
    tagPROBE_INFORMATION probe{32, "VK-A220", &transport, 0, {}};
    ASSERT_EQ(KvdProbeEx(&probe), 0);
    // The probe itself sends commands to the scanner; dropping them leaves a test with only those
    // it causes.
    fake_scanner().sent.clear();
  }
  // Also runs after a test that ended the core itself, which is fine because KvdTerminate without
  // a core answers 0.
  void TearDown() override { KvdTerminate(); }

  // The probed core reaches the device through this object, so it has to outlive the core.
  // TearDown ends the core before the fixture's members are destroyed.
  core_test::FakeSti transport;
};

// ----- lifecycle -------------------------------------------------------------

// Every entry point that needs a probed core, with harmless arguments.
std::vector<std::pair<const char*, std::function<long()>>> entry_points_needing_a_core() {
  // Static, so the lambdas can use these without a capture and the pointers they pass stay valid
  // after this function returns.
  static long long value;
  static unsigned long count;
  static long flags;
  static tagZELIMAGEINFO2 page{136, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  return {
      {"KvdParGetA", [] { return KvdParGetA(5, &value); }},
      {"KvdParSetA", [] { return KvdParSetA(5, 100); }},
      {"KvdParSetA(0,0)", [] { return KvdParSetA(0, 0); }},
      {"KvdParGetChoiceFlags", [] { return KvdParGetChoiceFlags(5, &flags); }},
      {"KvdParGetChoiceCount", [] { return KvdParGetChoiceCount(0, &count); }},
      {"KvdParGetChoiceA", [] { return KvdParGetChoiceA(0, 0, &value); }},
      {"KvdChangeDefaultA", [] { return KvdChangeDefaultA(5, 100); }},
      {"KvdParSaveFileA", [] { return KvdParSaveFileA(nullptr); }},
      {"KvdParRestoreFileA", [] { return KvdParRestoreFileA(nullptr); }},
      {"KvdStartScanA", [] { return KvdStartScanA(0, 0, 0); }},
      {"KvdStartPrescanA", [] { return KvdStartPrescanA(0, 0, 0); }},
      {"KvdReadPage", [] { return KvdReadPage(&page); }},
      {"KvdReleaseImage", [] { return KvdReleaseImage(&page); }},
      {"KvdFlashScannedImage", [] { return KvdFlashScannedImage(); }},
      {"KvdStopScan", [] { return KvdStopScan(); }},
      {"KvdAbortScan", [] { return KvdAbortScan(); }},
  };
}

void expect_every_entry_point_answers_no_core() {
  // The value -7 marks a variable that was not written; later tests use it in the same way.
  long long value = -7;
  for (auto& entry : entry_points_needing_a_core()) EXPECT_EQ(entry.second(), KVD3_NOMEM) << entry.first;
  EXPECT_EQ(KvdParGetA(5, &value), KVD3_NOMEM);
  EXPECT_EQ(value, -7);
}

// Probing needs a core and is refused without one, while the two calls that end a core answer 0
// even when there is none.
TEST(KvdCApi, every_call_without_a_core_answers_26_and_writes_nothing) {
  expect_every_entry_point_answers_no_core();
  core_test::FakeSti transport;
  tagPROBE_INFORMATION probe{32, "VK-A220", &transport, 0, {}};
  EXPECT_EQ(KvdProbeEx(&probe), KVD3_NOMEM);
  EXPECT_EQ(KvdTerminate(), 0);
  EXPECT_EQ(KvdUninit(), 0);
}

// KvdInit alone makes a core, but the parameter and scan calls stay closed until the probe, with
// the same answer as if there were no core.
TEST(KvdCApi, every_call_before_the_probe_answers_26) {
  tagINIT_INFORMATION init = init_record();
  ASSERT_EQ(KvdInit(&init), 0);
  expect_every_entry_point_answers_no_core();
  EXPECT_EQ(KvdUninit(), 0);
}

// Both ways of ending a core are tried in turn. The second needs a full init and probe of its own,
// because the first has already removed the fixture's core.
TEST_F(ProbedCore, every_call_after_terminate_or_uninit_answers_26) {
  EXPECT_EQ(KvdTerminate(), 0);
  expect_every_entry_point_answers_no_core();

  tagINIT_INFORMATION init = init_record();
  ASSERT_EQ(KvdInit(&init), 0);
  tagPROBE_INFORMATION probe{32, "VK-A220", &transport, 0, {}};
  ASSERT_EQ(KvdProbeEx(&probe), 0);
  EXPECT_EQ(KvdUninit(), 0);
  expect_every_entry_point_answers_no_core();
}

// An answer of 0 does not show that a record was taken: null creates no core, and a second record
// is ignored while a core exists.
TEST(KvdCApi, init_with_a_null_record_or_a_second_time_keeps_the_first_core) {
  EXPECT_EQ(KvdInit(nullptr), 0);
  EXPECT_EQ(kvdsdk_current_core(), nullptr);
  tagINIT_INFORMATION init = init_record();
  ASSERT_EQ(KvdInit(&init), 0);
  IKvdCore* first = kvdsdk_current_core();
  ASSERT_NE(first, nullptr);
  // Differs from the first record in both model and directory, so the stored names below show
  // which one was kept.
  tagINIT_INFORMATION other = init_record("VK-OTHER", "/opt/other/");
  EXPECT_EQ(KvdInit(&other), 0);
  EXPECT_EQ(kvdsdk_current_core(), first);
  EXPECT_EQ(vkt_test::stored_module_name(), "kvdcore");
  EXPECT_EQ(vkt_test::stored_library_path(), "/opt/Norva/vka220/");
  EXPECT_EQ(vkt_test::stored_scanner_name(), "vk-a220");
  KvdUninit();
}

TEST(KvdCApi, init_registers_the_product_stage_table_with_the_virtual_scanner) {
  EXPECT_EQ(core_test::registered_stage_factories(), nullptr);
  tagINIT_INFORMATION init = init_record();
  ASSERT_EQ(KvdInit(&init), 0);
  // Compared by address: the registered table must be the very object the function returns, not a
  // copy with equal content.
  EXPECT_EQ(core_test::registered_stage_factories(), &product_stage_factories());
  KvdUninit();
}

TEST(KvdCApi, probe_hands_the_virtual_scanner_a_connector_over_the_transport) {
  // The path is 5 + 300 + 1 = 306 characters, longer than the record's field, so the cut to 255 is
  // put to the test.
  const std::string long_dir = "/opt/" + std::string(300, 'd') + "/";
  tagINIT_INFORMATION init = init_record("VK-A220-WITH-A-LONG-NAME", long_dir.c_str());
  ASSERT_EQ(KvdInit(&init), 0);
  core_test::FakeSti transport;
  tagPROBE_INFORMATION probe{32, "VK-A220", &transport, 0x5A, {}};
  ASSERT_EQ(KvdProbeEx(&probe), 0);
  const tagVSKVD_SDK_INIT_INFORMATION& record = core_test::last_create_record();
  EXPECT_EQ(record.dwSize, 296);
  ASSERT_NE(record.lpConnector, nullptr);
  EXPECT_STREQ(record.szModelName, "vk-a220-with-a-");  // lower-cased, cut to 15
  EXPECT_EQ(std::string(record.szLibraryPath), long_dir.substr(0, 255));  // cut to its field

  // The connector forwards to the transport, dropping the block length of
  // reads and writes.
  char cdb[10] = {0x28};
  char data[8] = {};
  record.lpConnector->exec_read(cdb, 10, data, 8);
  cdb[0] = 0x2A;
  record.lpConnector->exec_write(cdb, 10, data, 8);
  cdb[0] = 0x00;
  record.lpConnector->exec_none(cdb, 6);
  record.lpConnector->lock(500);
  record.lpConnector->unlock();
  // The last number in an entry is the data length, 8, for reads and writes, but the command
  // length, 6, for exec_none. The 10 passed as command length for the first two calls does not
  // appear.
  EXPECT_EQ(transport.calls, (std::vector<std::string>{"read 0x28 8", "write 0x2a 8", "none 0x00 6",
                                                       "lock 500", "unlock"}));
  KvdTerminate();
}

TEST(KvdCApi, probe_sends_test_unit_ready_and_refuses_a_missing_record_or_transport) {
  tagINIT_INFORMATION init = init_record();
  ASSERT_EQ(KvdInit(&init), 0);
  EXPECT_EQ(KvdProbeEx(nullptr), KVD3_BADPARM);
  tagPROBE_INFORMATION no_transport{32, "VK-A220", nullptr, 0, {}};
  EXPECT_EQ(KvdProbeEx(&no_transport), KVD3_BADPARM);

  // Affects one creation only: the probe below fails, and the same record then succeeds on the
  // same core, so a failed probe can be repeated.
  core_test::fail_next_create(true);
  core_test::FakeSti transport;
  tagPROBE_INFORMATION probe{32, "VK-A220", &transport, 0, {}};
  EXPECT_EQ(KvdProbeEx(&probe), KVD3_NOMEM);

  // Drops whatever the failed attempts sent, so that front() is the first command of the
  // successful probe.
  fake_scanner().sent.clear();
  ASSERT_EQ(KvdProbeEx(&probe), 0);
  // Stops the test here if nothing was sent, since front() on an empty container is undefined.
  ASSERT_FALSE(fake_scanner().sent.empty());
  const core_test::SentCommand& first = fake_scanner().sent.front();
  EXPECT_EQ(first.kind, core_test::SentCommand::kNone);
  EXPECT_EQ(first.cdb, std::vector<unsigned char>(6, 0));
  KvdTerminate();
}

// The caller owns the reference it is handed and must release it. The count is compared with the
// one just before, so it does not matter how many references the core holds itself.
TEST_F(ProbedCore, passthru_zero_hands_out_the_virtual_scanner_with_a_reference) {
  IVirtualScanner* scanner = nullptr;
  const long before = fake_scanner().references;
  EXPECT_EQ(kvdsdk_current_core()->get_passthru(0, &scanner), 0);
  EXPECT_EQ(scanner, &fake_scanner());
  EXPECT_EQ(fake_scanner().references, before + 1);
  scanner->Release();
  // An address that is never dereferenced. Unlike null, it shows the difference between a pointer
  // left alone and one that was cleared, and the answer of 0 does not tell the caller which
  // happened.
  IVirtualScanner* untouched = reinterpret_cast<IVirtualScanner*>(0x1);
  EXPECT_EQ(kvdsdk_current_core()->get_passthru(5, &untouched), 0);
  EXPECT_EQ(untouched, reinterpret_cast<IVirtualScanner*>(0x1));
}

// ----- catalogue -------------------------------------------------------------

TEST_F(ProbedCore, id_zero_enumerates_the_111_parameters_in_catalogue_order) {
  unsigned long count = 0;
  ASSERT_EQ(KvdParGetChoiceCount(0, &count), 0);
  // Fatal on a mismatch because the loop uses count to index kKvdCatalogueIds and would read past
  // its end if count were larger.
  ASSERT_EQ(count, KVD_CATALOGUE_SIZE);
  for (unsigned long i = 0; i < count; ++i) {
    long long id = -1;
    ASSERT_EQ(KvdParGetChoiceA(0, static_cast<int>(i), &id), 0) << i;
    EXPECT_EQ(id, kKvdCatalogueIds[i]) << "position " << i + 1;
  }
  long long past = -7;
  // Indexes start at 0, so count itself is the first one past the end.
  EXPECT_EQ(KvdParGetChoiceA(0, static_cast<int>(count), &past), -1);
  EXPECT_EQ(past, -7);
}

// The initial value and the default are separate and may differ: 291 starts at 0 but has the
// default 6, and 345 starts at 0 with the default 86. A fresh parameter is therefore not the same
// as a reset one.
struct ValueRow {
  unsigned id;
  long initial;
  long default_value;
};

// Initial values and defaults of the numeric parameters.
const ValueRow kValues[] = {
    {183, 0, 0},     {184, 1, 1},     {185, 1, 1},     {6, 300, 300},   {12, 0, 0},
    {648, 16818, 16818}, {632, 9921, 9921}, {633, 14031, 14031}, {644, 0, 0}, {606, 0, 0},
    {607, 0, 0},     {604, 9921, 9921}, {605, 14031, 14031}, {169, 1, 1}, {20, 1, 1},
    {5, 128, 128},   {21, 128, 128},  {8, 0, 0},       {109, 90, 90},   {3, 0, 0},
    {575, 0, 0},     {291, 0, 6},     {171, 0, 0},     {301, 0, 0},     {308, 10, 10},
    {574, 0, 0},     {316, 2, 2},     {382, 2, 2},     {317, 2, 2},     {383, 2, 2},
    {309, 0, 0},     {646, 0, 0},     {59, 0, 0},      {647, 0, 0},     {325, 0, 0},
    {17, 1, 1},      {354, 0, 0},     {321, 0, 0},     {579, 0, 0},     {178, 0, 0},
    {300, 0, 0},     {174, 0, 1},     {344, 0, 0},     {345, 0, 86},    {30, 0, 0},
    {257, 0, 0},     {572, 0, 0},     {570, 10, 10},   {14, 0, 0},      {196, 0, 0},
    {50, 0, 0},      {234, 0, 0},     {488, 0, 0},     {327, 0, 0},     {56, 0, 0},
    {334, 0, 1},     {552, 1, 1},     {553, 3, 3},     {380, 0, 0},     {330, 0, 0},
    {331, 0, 0},     {302, 0, 0},     {303, 4, 4},     {53, 3, 3},      {628, 0, 0},
    {513, 0, 0},     {598, 0, 0},
};

TEST_F(ProbedCore, fresh_parameters_hold_the_catalogue_initial_values_and_defaults) {
  for (const ValueRow& row : kValues) {
    EXPECT_EQ(get_long(row.id), row.initial) << row.id;
    EXPECT_EQ(get_default(static_cast<int>(row.id)), row.default_value) << row.id;
  }
  EXPECT_EQ(get_long(7), 300);  // always the value of 6
  EXPECT_EQ(get_long(40), 0);
  // Integer division drops the fraction: 9921 * 300 / 1200 is 2480.25 and gives 2480, and 14031 *
  // 300 / 1200 is 3507.75 and gives 3507.
  EXPECT_EQ(get_long(180), 9921 * 300 / 1200);
  EXPECT_EQ(get_long(181), 14031 * 300 / 1200);
  EXPECT_EQ(get_text(323), "A4");
  for (unsigned id : {642u, 634u, 635u, 636u, 637u, 638u, 639u, 640u, 641u, 645u, 590u}) {
    EXPECT_EQ(get_text(id), "") << id;
  }
}

TEST_F(ProbedCore, adjusted_window_defaults_hold_in_every_window_while_the_values_stay_zero) {
  // Parameter 183 selects the window that later calls work on. Negative numbers pick back windows,
  // and 0 stands for all windows at once.
  for (long window : {1L, 2L, 3L, 4L, -1L, -2L, -3L, -4L}) {
    ASSERT_EQ(KvdParSetA(183, window), 0);
    EXPECT_EQ(get_long(291), 0) << window;
    EXPECT_EQ(get_default(291), 6) << window;
  }
  ASSERT_EQ(KvdParSetA(183, 0), 0);
}

TEST_F(ProbedCore, maximum_paper_length_sets_the_length_of_page_size_maximum_when_positive) {
  ASSERT_EQ(KvdParSetA(648, 20000), 0);
  long width = 0, length = 0;
  maximum_pagesize_get(&width, &length);
  EXPECT_EQ(length, 20000);
  // Zero is stored in 648 itself but is not passed on as a length, so the maximum stays at the
  // 20000 set before.
  ASSERT_EQ(KvdParSetA(648, 0), 0);
  EXPECT_EQ(get_long(648), 0);
  maximum_pagesize_get(&width, &length);
  EXPECT_EQ(length, 20000);
}

TEST_F(ProbedCore, a_second_probe_replaces_the_parameters) {
  ASSERT_EQ(KvdParSetA(5, 200), 0);
  tagPROBE_INFORMATION probe{32, "VK-A220", &transport, 0, {}};
  ASSERT_EQ(KvdProbeEx(&probe), 0);
  EXPECT_EQ(get_long(5), 128);
  // The count shows that the second probe replaced the parameters and did not add a second set,
  // which would give 222 instead of 111.
  unsigned long count = 0;
  ASSERT_EQ(KvdParGetChoiceCount(0, &count), 0);
  EXPECT_EQ(count, KVD_CATALOGUE_SIZE);
}

TEST_F(ProbedCore, resetting_everything_gives_every_parameter_its_default) {
  ASSERT_EQ(KvdParSetA(5, 200), 0);
  // Setting id 0 to 0 is the reset of all parameters. It applies the defaults and not the initial
  // values, so 291 goes to 6 here.
  ASSERT_EQ(KvdParSetA(0, 0), 0);
  for (const ValueRow& row : kValues) EXPECT_EQ(get_long(row.id), row.default_value) << row.id;
}

TEST_F(ProbedCore, unknown_ids_answer_minus_one_and_leave_the_variable) {
  for (unsigned id : {507u, 602u, 441u, 576u, 9999u}) {
    long long value = -7;
    EXPECT_EQ(KvdParGetA(id, &value), -1) << id;
    EXPECT_EQ(value, -7);
    EXPECT_EQ(KvdParSetA(id, 1), -1) << id;
  }
}

// The same answer as for an unknown id, so a caller cannot tell a null pointer from a wrong id by
// the code alone.
TEST_F(ProbedCore, null_value_pointers_answer_minus_one) {
  EXPECT_EQ(KvdParGetA(5, nullptr), -1);
  EXPECT_EQ(KvdParGetChoiceCount(5, nullptr), -1);
  EXPECT_EQ(KvdParGetChoiceA(5, 0, nullptr), -1);
  EXPECT_EQ(KvdParGetChoiceFlags(5, nullptr), -1);
  // The value argument is a long that carries the text's address for text parameters, so 0 is a
  // null pointer here, not a number.
  EXPECT_EQ(KvdParSetA(323, 0), -1);  // a text parameter given no text
  EXPECT_EQ(get_text(323), "A4");
}

// ----- choices ---------------------------------------------------------------

struct ChoiceRow {
  unsigned id;
  int index;
  long answer;
  long long written;  // -7: nothing written
};

TEST_F(ProbedCore, choice_indexes_translate_low_high_and_step) {
  // The answer and the written value are checked apart because they do not go together: 169 is a
  // list without a step, so KVDCHOICE_STEP answers 0 and still writes nothing. Its choices are 1
  // and 3, so index 1 gives 3 and index 2 is past the end. The range of 5 offers a single index,
  // 0, which gives its low value 1.
  const ChoiceRow rows[] = {
      {5, KVDCHOICE_LOW, 0, 1},    {5, KVDCHOICE_HIGH, 0, 255}, {5, KVDCHOICE_STEP, 0, 1},
      {308, KVDCHOICE_HIGH, 0, 100},
      {169, KVDCHOICE_LOW, 0, 1},  {169, KVDCHOICE_HIGH, 0, 3}, {169, KVDCHOICE_STEP, 0, -7},
      {169, 0, 0, 1},              {169, 1, 0, 3},              {169, 2, -1, -7},
      {53, 4, 0, 5},               {53, 5, -1, -7},
      {5, 0, 0, 1},                {5, 1, -1, -7},              {3, 0, 0, 0},
      {5, -4, -1, -7},             {169, INT_MIN, -1, -7},
  };
  for (const ChoiceRow& row : rows) {
    long long value = -7;
    EXPECT_EQ(KvdParGetChoiceA(row.id, row.index, &value), row.answer) << row.id << " " << row.index;
    EXPECT_EQ(value, row.written) << row.id << " " << row.index;
  }
}

TEST_F(ProbedCore, a_bad_choice_index_warns_on_stderr_never_on_stdout) {
  long long value = -7;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(KvdParGetChoiceA(5, -9, &value), -1);
  // Both captures are collected before the checks, so a failure message of the test itself cannot
  // end up in them.
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("WARNING:convert_index() return 0\r\n"), std::string::npos);
  // The index is sign-extended to 64 bits before it is printed in hex, which turns -9 into
  // fffffffffffffff7.
  EXPECT_NE(err.find("WARNING:iIndex:fffffffffffffff7\r\n"), std::string::npos);
}

TEST_F(ProbedCore, choice_flags_are_reported_as_range_list_or_other) {
  // 5 takes a range and 169 a list, while 3 is neither. The text parameter 323 reports itself as a
  // list.
  const std::pair<unsigned, long> rows[] = {{5, 0x20000}, {169, 0x40000}, {3, 0x80000}, {323, 0x40000}, {40, 0x20000}};
  for (const auto& row : rows) {
    long flags = 0;
    EXPECT_EQ(KvdParGetChoiceFlags(row.first, &flags), 0) << row.first;
    EXPECT_EQ(flags, row.second) << row.first;
  }
  // An id no parameter has still gets a flag word: "anything else".
  long flags = -7;
  // Here a failing call does write its result, so the -7 is replaced although the answer is -1.
  EXPECT_EQ(KvdParGetChoiceFlags(9999, &flags), -1);
  EXPECT_EQ(flags, 0x80000);
}

// The answer 0 does not mean that the value was taken; only reading it back tells. 169 refuses 2
// although it lies between its low 1 and high 3, because only the listed values count.
TEST_F(ProbedCore, a_refused_value_answers_zero_and_keeps_the_old_one) {
  EXPECT_EQ(KvdParSetA(5, 0), 0);
  EXPECT_EQ(get_long(5), 128);
  EXPECT_EQ(KvdParSetA(169, 2), 0);
  EXPECT_EQ(get_long(169), 1);
  EXPECT_EQ(KvdParSetA(169, 3), 0);
  EXPECT_EQ(get_long(169), 3);
}

TEST_F(ProbedCore, change_default_moves_the_default_only) {
  // The current value and the default are held apart: 5 keeps 128 while its default becomes 90.
  EXPECT_EQ(KvdChangeDefaultA(5, 90), 0);
  EXPECT_EQ(get_long(5), 128);
  EXPECT_EQ(get_default(5), 90);
}

// ----- device state through the C API ------------------------------------------

TEST_F(ProbedCore, device_parameters_reach_the_scanner_only_when_idle) {
  EXPECT_EQ(get_text(290), "SN0123456789ABCD");
  EXPECT_EQ(get_text(312), "VKA");
  EXPECT_EQ(get_text(324), "1.07");
  fake_scanner().sent.clear();
  // From here on, reading a device parameter answers 0 without writing and setting one answers 0
  // without sending, so the caller gets no sign that the scanner was not reached.
  fake_scanner().scanning_now = true;
  long long value = -7;
  EXPECT_EQ(KvdParGetA(310, &value), 0);
  EXPECT_EQ(value, -7);
  EXPECT_EQ(KvdParSetA(5003, 1), 0);
  EXPECT_TRUE(fake_scanner().sent.empty());
  // The fake scanner is shared and does not belong to the fixture, so the flag is cleared before
  // TearDown ends the core.
  fake_scanner().scanning_now = false;
}

// ----- scans before the pipeline exists -----------------------------------------

TEST_F(ProbedCore, scans_answer_no_scan_control_until_the_pipeline_exists) {
  tagZELIMAGEINFO2 page{};
  page.dwSize = 136;
  EXPECT_EQ(KvdStartScanA(0, 0, 0), KVD3_COUNTONLY);
  EXPECT_EQ(KvdStartPrescanA(0, 0, 0), KVD3_COUNTONLY);
  EXPECT_EQ(KvdReadPage(&page), KVD3_NOMEM);
  EXPECT_EQ(page.lpImage, nullptr);
  EXPECT_EQ(KvdReadPage(nullptr), KVD3_NOMEM);
  // With no page held, releasing a valid record still succeeds, and so does the flash below. A
  // null record, or a stop or abort without a scan, answers -1.
  EXPECT_EQ(KvdReleaseImage(&page), 0);
  EXPECT_EQ(KvdReleaseImage(nullptr), -1);
  EXPECT_EQ(KvdStopScan(), -1);
  EXPECT_EQ(KvdAbortScan(), -1);
  EXPECT_EQ(KvdFlashScannedImage(), 0);
  // Parameters are not locked by a scan that never started.
  EXPECT_EQ(KvdParSetA(5, 200), 0);
  EXPECT_EQ(get_long(5), 200);
}

// ----- saved parameter files ----------------------------------------------------

TEST_F(ProbedCore, the_saved_file_of_a_fresh_core_matches_the_golden_file) {
  const std::string path = test_dir() + "/fresh.kvd";
  ASSERT_EQ(KvdParSaveFileA(path.c_str()), 0);
  const std::string saved = read_file(path);
  const std::string golden = vkt_test::golden_text("tests/core/golden/fresh_core.kvd", saved);
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(saved, golden);
  // Independent of the writer: one [Kvd] section of KVDP_ keys (with a
  // window index in brackets for multi-window parameters), each once, and
  // the catalogue's defaults of a fresh core.
  std::istringstream lines(golden);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "[Kvd]");
  std::set<std::string> keys;
  // The first group takes the key together with its window index, and the index may be negative.
  // KVDP_XRESOLUTION(1)=300 gives the key KVDP_XRESOLUTION(1), so one name may appear once for
  // each window without counting as a repeat.
  const std::regex entry("(KVDP_[A-Z0-9_]+(?:\\(-?[0-9]+\\))?)=(.*)");
  while (std::getline(lines, line)) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, entry)) << line;
    EXPECT_TRUE(keys.insert(parts[1]).second) << "twice: " << line;
  }
  // The line breaks added around each entry force a whole-line match, so 300 cannot be found
  // inside 3000.
  for (const char* fresh : {"KVDP_XRESOLUTION(1)=300", "KVDP_PAGESIZE=A4", "KVDP_BRIGHTNESS(1)=128"})
    EXPECT_NE(golden.find(std::string("\n") + fresh + "\n"), std::string::npos) << fresh;
}

TEST_F(ProbedCore, restore_round_trips_a_saved_file) {
  const std::string path = test_dir() + "/changed.kvd";
  ASSERT_EQ(KvdParSetA(5, 200), 0);
  // Puts 600 into a single window. The checks at 183 = -2 and 183 = 0 after the restore then show
  // that the file keeps windows apart.
  ASSERT_EQ(KvdParSetA(183, -2), 0);
  ASSERT_EQ(KvdParSetA(6, 600), 0);  // back window 2 only
  ASSERT_EQ(KvdParSetA(183, 0), 0);
  const char* memory = "panel=3";
  // The text's address travels in the long, so the string must stay valid during the call.
  ASSERT_EQ(KvdParSetA(645, reinterpret_cast<long>(memory)), 0);
  const char* a5 = "A5";
  ASSERT_EQ(KvdParSetA(323, reinterpret_cast<long>(a5)), 0);
  ASSERT_EQ(KvdParSaveFileA(path.c_str()), 0);
  const std::string saved = read_file(path);

  // Resets everything first, so the values found afterwards can only have come from the file.
  ASSERT_EQ(KvdParSetA(0, 0), 0);
  EXPECT_EQ(get_long(5), 128);
  ASSERT_EQ(KvdParRestoreFileA(path.c_str()), 0);
  EXPECT_EQ(get_long(5), 200);
  EXPECT_EQ(get_text(645), "panel=3");
  EXPECT_EQ(get_text(323), "A5");
  // The test never sets 604; it follows the page size. A5 is 148 mm wide, and 148 / 25.4 * 1200 is
  // 6992 in whole units.
  EXPECT_EQ(get_long(604), 6992);
  ASSERT_EQ(KvdParSetA(183, -2), 0);
  EXPECT_EQ(get_long(6), 600);
  ASSERT_EQ(KvdParSetA(183, 0), 0);
  EXPECT_EQ(get_long(6), 300);

  // Saving once more and comparing the texts also covers parameters that are not read one by one
  // above.
  const std::string again = test_dir() + "/again.kvd";
  ASSERT_EQ(KvdParSaveFileA(again.c_str()), 0);
  EXPECT_EQ(read_file(again), saved);
}

TEST_F(ProbedCore, restoring_a_file_sets_every_missing_parameter_to_its_default) {
  const std::string path = test_dir() + "/partial.kvd";
  write_file(path, "[Kvd]\nKVDP_CONTRAST(1)=40\nKVDP_FEEDER=1\n");
  ASSERT_EQ(KvdParSetA(5, 200), 0);
  ASSERT_EQ(KvdParRestoreFileA(path.c_str()), 0);
  EXPECT_EQ(get_long(5), 128);    // missing: default
  EXPECT_EQ(get_long(291), 6);    // missing: default, not the initial 0
  EXPECT_EQ(get_long(3), 1);
  EXPECT_EQ(get_long(21), 40);    // window 1, read while all windows are selected
}

TEST_F(ProbedCore, the_section_without_a_known_key_sets_every_parameter_to_its_default) {
  const std::string path = test_dir() + "/section-only.kvd";
  // The section line alone is enough for the file to be accepted. Unknown keys and names without
  // the prefix are passed over, so every parameter counts as missing.
  for (const char* text : {"[Kvd]\n", "[Kvd]\nKVDP_NO_SUCH_KEY=1\ncontrast=40\n"}) {
    SCOPED_TRACE(text);
    write_file(path, text);
    ASSERT_EQ(KvdParSetA(5, 200), 0);
    ASSERT_EQ(KvdParRestoreFileA(path.c_str()), 0);
    EXPECT_EQ(get_long(5), 128);
    EXPECT_EQ(get_long(291), 6);
  }
}

TEST_F(ProbedCore, a_file_without_any_key_of_the_parameter_file_is_refused_and_changes_nothing) {
  std::string noise(4096, '\0');
  // A generator with a fixed seed, so the bytes are the same in each run and a failure can be
  // repeated. Unsigned arithmetic wraps by definition, and the byte is taken from bit 16 upwards
  // because the lowest bits of such a generator repeat after a few steps.
  unsigned state = 12345;
  for (char& byte : noise) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 16);
  }
  const struct {
    const char* name;
    std::string text;  // written to a file of its own when no path is given
    const char* path;
  } cases[] = {
      {"the process's memory map", "", "/proc/self/maps"},
      {"random bytes", noise, nullptr},
      {"keys without the section", "KVDP_CONTRAST(1)=40\nKVDP_FEEDER=1\n", nullptr},
      {"another section", "[Other]\nKVDP_CONTRAST(1)=40\n", nullptr},
      {"the section's name inside a line", "x[Kvd]\nKVDP_NO_SUCH_KEY=1\n", nullptr},
      {"an empty file", std::string(), nullptr},
  };
  // 5 and 3 are moved off their defaults while 291 keeps its initial 0. A refused file that still
  // applied its keys or the defaults would change at least one of the three.
  ASSERT_EQ(KvdParSetA(5, 200), 0);
  ASSERT_EQ(KvdParSetA(3, 1), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case reads an existing file where it is. The others share one name, and each write
    // replaces the text of the case before.
    std::string path = c.path ? c.path : test_dir() + "/not-a-parameter-file.kvd";
    if (!c.path) write_file(path, c.text);
    EXPECT_EQ(KvdParRestoreFileA(path.c_str()), KVD3_BADFILE);
    EXPECT_EQ(get_long(5), 200);
    EXPECT_EQ(get_long(3), 1);
    EXPECT_EQ(get_long(291), 0);  // not the default 6
  }
}

TEST_F(ProbedCore, a_missing_restore_file_is_refused_and_changes_nothing) {
  ASSERT_EQ(KvdParSetA(5, 200), 0);
  const std::string missing = test_dir() + "/does-not-exist.kvd";
  EXPECT_NE(KvdParRestoreFileA(missing.c_str()), 0);
  // On Linux a directory can be opened for reading and fails only at the read, so a successful
  // open is not enough to accept a path.
  EXPECT_NE(KvdParRestoreFileA(test_dir().c_str()), 0);  // a directory
  EXPECT_EQ(get_long(5), 200);
  EXPECT_EQ(get_long(291), 0);
}

TEST_F(ProbedCore, a_file_that_cannot_be_written_is_reported) {
  // Saving does not create missing directories; the parent must exist.
  const std::string path = test_dir() + "/no-such-dir/out.kvd";
  EXPECT_NE(KvdParSaveFileA(path.c_str()), 0);
  EXPECT_NE(KvdParSaveFileA(test_dir().c_str()), 0);  // a directory
}

TEST_F(ProbedCore, null_and_one_paths_push_roll_back_and_commit_every_value) {
  // Instead of naming a file, a null path remembers the current values. Restoring with null brings
  // them back, and restoring with the address 1 keeps the changes and forgets the remembered ones.
  ASSERT_EQ(KvdParSaveFileA(nullptr), 0);  // begin
  ASSERT_EQ(KvdParSetA(5, 200), 0);
  ASSERT_EQ(KvdParRestoreFileA(nullptr), 0);  // roll back
  EXPECT_EQ(get_long(5), 128);

  ASSERT_EQ(KvdParSaveFileA(nullptr), 0);
  ASSERT_EQ(KvdParSetA(5, 210), 0);
  ASSERT_EQ(KvdParRestoreFileA(reinterpret_cast<const char*>(1)), 0);  // commit
  EXPECT_EQ(get_long(5), 210);
  ASSERT_EQ(KvdParRestoreFileA(nullptr), 0);  // nothing left to roll back
  EXPECT_EQ(get_long(5), 210);
}

// ----- the window selector ------------------------------------------------------

TEST_F(ProbedCore, a_read_between_pages_never_sees_a_window_another_thread_selected) {
  // Gives back window 1 a value of its own, so that 600 and 300 tell which window a read really
  // used.
  ASSERT_EQ(KvdParSetA(183, -1), 0);
  ASSERT_EQ(KvdParSetA(6, 600), 0);  // back window 1 only
  ASSERT_EQ(KvdParSetA(183, 0), 0);
  CKvdTagsInternal& view = dynamic_cast<CKvdCore*>(kvdsdk_current_core())->guarded_view();
  std::atomic<bool> done{false};
  // The lambda captures by reference, so the thread has to be joined before the view and the flag
  // go out of scope.
  std::thread pipeline([&] {
    for (int i = 0; i < 2000; ++i) {
      long long back = 0;
      // Names its window in the call and must not leave 183 changed for the other thread.
      view.get_in_window(6, -1, &back);
      if (back != 600) ADD_FAILURE() << "back window read " << back;
    }
    done = true;
  });
  // Reads with 183 at 0 as long as the other thread runs. A window selection leaking over from
  // there would show as 600 instead of 300.
  while (!done) {
    long long front = 0;
    ASSERT_EQ(KvdParGetA(6, &front), 0);
    ASSERT_EQ(front, 300);
  }
  pipeline.join();
  EXPECT_EQ(get_long(183), 0);
}

}  // namespace
