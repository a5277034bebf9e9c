// The virtual scanner against a device model behind a fake connector.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "border/kvdsdk.h"
#include "src/vs/vs.h"
#include "support/log_capture.h"
#include "support/vs_log_standin.h"
#include "tests/vs/fake_device.h"
#include "tests/vs/fake_scan_control.h"
#include "vs/src/commands/command_catalogue.h"
#include "vs/src/commands/command_scanparam.h"
#include "vs/src/commands/command_stream.h"
#include "vs/src/settings/settings_framework.h"

namespace {

using Bytes = std::vector<unsigned char>;

void* as_value(long v) { return reinterpret_cast<void*>(static_cast<intptr_t>(v)); }

// A CVS over the fake device, made the way CreateVirtualScanner makes it but
// with a chosen scan-control factory.
struct Scanner {
  // The store is made first and does the reads of creation, then init hands it to the scanner
  // together with its one reference. Forgetting those reads at the end lets each test count only
  // the commands it causes.
  explicit Scanner(const CStageFactories& stages = fake_scan_control_stages()) : record(record_for(&device)) {
    store = dynamic_cast<CSettingsFramework*>(CreateScannerDependentClass(&record));
    vs = new CVS(stages);
    EXPECT_EQ(vs->init(&record, store), 0);
    device.forget();
  }
  // Releasing the scanner releases the store as well, so the store must not be released here. The
  // device is a member and is destroyed after this body, so it outlives both.
  ~Scanner() { vs->Release(); }
  // Must stay declared before record, whose initializer takes its address.
  FakeDevice device;
  tagVSKVD_SDK_INIT_INFORMATION record;
  // Borrowed from the scanner and valid only as long as vs is.
  CSettingsFramework* store = nullptr;
  CVS* vs = nullptr;
};

TEST(VirtualScannerCreation, reads_the_device_once_in_order) {
  FakeDevice device;
  auto record = record_for(&device);
  IVirtualScanner* scanner = nullptr;
  ASSERT_EQ(CreateVirtualScanner(&scanner, &record), 0);
  ASSERT_NE(scanner, nullptr);
  const auto sent = device.sent();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].cdb[0], 0x00);
  EXPECT_EQ(sent[1].cdb[0], 0x1A);
  EXPECT_EQ(sent[2].cdb, (Bytes{0x12, 0, 0, 0, 0x24, 0}));
  EXPECT_EQ(sent[3].cdb, (Bytes{0x12, 0x01, 0xF0, 0, 0x40, 0}));
  EXPECT_EQ(sent[4].cdb, (Bytes{0x28, 0, 0x8C, 0, 0, 0, 0, 0, 0x80, 0}));
  EXPECT_EQ(vkt_test::runtime_start_library_path(), "/opt/Norva/vka220/");
  EXPECT_EQ(vkt_test::runtime_start_model_name(), "vka220");

  // Later INQUIRY and MODE SENSE come from the store.
  device.forget();
  // Fresh commands with empty data blocks, so the name and the 600 below have to come from what
  // the scanner copies into them.
  CInquiryCmd inquiry;
  inquiry.allocation_length(36);
  EXPECT_EQ(scanner->exec_read(inquiry.cdb(), inquiry.cdb_size(), inquiry.data(), 36), 0);
  CMode mode;
  EXPECT_EQ(scanner->exec_read(mode.cdb(), mode.cdb_size(), mode.data(), 12), 0);
  EXPECT_TRUE(device.sent().empty());
  EXPECT_EQ(std::string(inquiry.scanner_name()), "MODEL-SCANNER-01");
  EXPECT_EQ(mode.mud(), 600);
  // 0 means that this was the last reference and nothing else still holds the scanner.
  EXPECT_EQ(scanner->Release(), 0);
}

TEST(VirtualScannerCreation, missing_arguments_answer_14_with_messages_on_stderr) {
  FakeDevice device;
  auto record = record_for(&device);
  IVirtualScanner* scanner = nullptr;
  struct Row {
    IVirtualScanner** out;
    tagVSKVD_SDK_INIT_INFORMATION* info;
    bool with_store;
    const char* message;
  };
  // Each row leaves out one argument and passes the other two, so the message names exactly the
  // missing one.
  const std::vector<Row> rows = {
      {nullptr, &record, true, "ppOut is NULL\r\n"},
      {&scanner, nullptr, true, "pInfo is NULL\r\n"},
      {&scanner, &record, false, "handle is NULL\r\n"},
  };
  for (const Row& r : rows) {
    // Made anew for every row because the call takes it over even when it fails. Releasing it here
    // would release it twice.
    IUnknown* store = r.with_store ? CreateScannerDependentClass(nullptr) : nullptr;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(VSSDKCreateVirtualScanner(r.out, r.info, store), 14);  // the store is adopted
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A failed call must not write the output pointer. The next rows pass the same variable, so a
    // value left behind would show there too.
    EXPECT_EQ(scanner, nullptr);
  }
  // Here only stdout is captured, so the check is that the shorter factory also keeps its messages
  // off it.
  testing::internal::CaptureStdout();
  EXPECT_EQ(CreateVirtualScanner(nullptr, &record), 14);
  EXPECT_EQ(CreateVirtualScanner(&scanner, nullptr), 14);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The exported factory wires its scanners through the table the core
// registers: none before, the registered one after.
TEST(VirtualScannerCreation, the_factorys_scanners_scan_through_the_registered_stage_table) {
  FakeDevice device;
  auto record = record_for(&device);
  IVirtualScanner* before = nullptr;
  ASSERT_EQ(CreateVirtualScanner(&before, &record), 0);
  // Nothing here undoes the registration, so the first scanner has to be created before it.
  vs_register_stage_factories(fake_scan_control_stages());
  IVirtualScanner* after = nullptr;
  ASSERT_EQ(CreateVirtualScanner(&after, &record), 0);

  // Asked after the registration and still 12: a scanner keeps the table it was created with.
  EXPECT_EQ(before->scan_start(nullptr), 12);
  // Reset so that a control found afterwards must have been made by the next scan_start and not by
  // an earlier test.
  FakeScanControl::last_made = nullptr;
  ASSERT_EQ(after->scan_start(nullptr), 0);
  ASSERT_NE(FakeScanControl::last_made, nullptr);
  EXPECT_EQ(FakeScanControl::last_made->scan_starts, 1);
  after->scan_end();
  EXPECT_EQ(after->Release(), 0);
  EXPECT_EQ(before->Release(), 0);
}

TEST(VirtualScannerCreation, init_copies_the_record_by_its_size_field) {
  FakeDevice device;
  auto record = record_for(&device);
  // 16 bytes cover the size and the connector only, so the path must stay empty although the
  // caller's record holds one.
  record.dwSize = 16;
  CVS* vs = new CVS(no_stages());
  // A missing record is refused with -1, and the same object can still be initialised by the next
  // call.
  EXPECT_EQ(vs->init(nullptr, nullptr), -1);
  EXPECT_EQ(vs->init(&record, CreateScannerDependentClass(nullptr)), 0);
  EXPECT_EQ(vs->info().dwSize, 296);
  EXPECT_EQ(vs->info().lpConnector, &device);
  EXPECT_EQ(vs->info().szLibraryPath[0], '\0');
  vs->Release();
}

TEST(VirtualScannerCreation, the_store_is_released_with_the_scanner) {
  FakeDevice device;
  auto record = record_for(&device);
  IUnknown* store = CreateScannerDependentClass(nullptr);
  // The store now has two references, the one handed to the scanner and the test's own. If the
  // scanner kept its reference, the last Release would answer 1.
  store->AddRef();
  IVirtualScanner* scanner = nullptr;
  ASSERT_EQ(VSSDKCreateVirtualScanner(&scanner, &record, store), 0);
  EXPECT_EQ(scanner->Release(), 0);
  EXPECT_EQ(store->Release(), 0);  // only the test's own reference was left
}

TEST(VirtualScannerHooks, inquiry_is_answered_from_the_store_bounded_by_the_request) {
  Scanner s;
  // The number of bytes copied is the smallest of three: the allocation in the command, the
  // caller's block and the stored reply. With 64 asked, 64 offered and 36 stored it is 36; with 64
  // asked but only 20 offered it is 20.
  struct Row {
    bool vital;
    unsigned char allocation;
    long data_length;
    long expected_copied;
    std::vector<unsigned char>* reply;
  };
  const std::vector<Row> rows = {
      {true, 64, 64, 64, &s.device.vital_product_inquiry},
      {false, 64, 64, 36, &s.device.standard_inquiry},  // the 36 bytes as read
      {false, 36, 64, 36, &s.device.standard_inquiry},
      {true, 10, 64, 10, &s.device.vital_product_inquiry},
      {true, 64, 20, 20, &s.device.vital_product_inquiry},  // never past the caller's block
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.vital << " " << int(r.allocation) << " " << r.data_length);
    // Eight spare bytes follow the block the scanner is told about, all 0x7B. The byte just after
    // the expected copy can thus be checked in every row, also where the copy fills the block.
    std::vector<char> data(static_cast<size_t>(r.data_length) + 8, 0x7B);
    // In an INQUIRY command the low bit of byte 1 asks for vital product data, and byte 4 is the
    // allocation length.
    char cdb[6] = {0x12, static_cast<char>(r.vital ? 1 : 0), 0, 0, static_cast<char>(r.allocation), 0};
    EXPECT_EQ(s.vs->exec_read(cdb, 6, data.data(), r.data_length), 0);
    EXPECT_EQ(std::memcmp(data.data(), r.reply->data(), static_cast<size_t>(r.expected_copied)), 0);
    EXPECT_EQ(data[static_cast<size_t>(r.expected_copied)], 0x7B);
  }
  // Checked once for all rows, since a single inquiry that slipped through to the device would
  // stay in this list.
  EXPECT_TRUE(s.device.sent().empty());
}

TEST(VirtualScannerHooks, mode_sense_is_answered_from_the_store) {
  Scanner s;
  char cdb[6] = {0x1A, 0, 0x03, 0, 0x0C, 0};
  // The block is 16 bytes while the command asks for 12, so byte 12 must keep its filling.
  std::vector<char> data(16, 0x7B);
  EXPECT_EQ(s.vs->exec_read(cdb, 6, data.data(), 16), 0);
  EXPECT_EQ(std::memcmp(data.data(), s.device.mode_sense.data(), 12), 0);
  EXPECT_EQ(data[12], 0x7B);
  EXPECT_TRUE(s.device.sent().empty());
}

TEST(VirtualScannerHooks, window_and_scan_are_stored_not_sent) {
  Scanner s;
  CWindow window;
  window.I_am_in(CCommand::EXEC_WRITE);
  // Changed from its default so that the stored copies can be told from untouched ones.
  window.ydpi(400);
  EXPECT_EQ(s.vs->exec_write(window.cdb(), 10, window.data(), 52), 0);
  EXPECT_EQ(s.store->window(0).ydpi(), 400);
  EXPECT_EQ(s.store->window(1).ydpi(), 400);
  // A scan of window 0 and one of window 1 are treated alike when the store knows the command:
  // both are kept, and neither leaves the connector blocked.
  for (char first_window : {char(0), char(1)}) {
    CScanCmd scan;
    scan.duplex(false);
    scan.main_window(first_window);
    EXPECT_EQ(s.vs->exec_write(scan.cdb(), 6, scan.data(), 1), 0);
    EXPECT_EQ(s.store->scancmd(1).main_window(), first_window);
    EXPECT_FALSE(s.vs->connector().blocked());
  }
  EXPECT_TRUE(s.device.sent().empty());
}

TEST(VirtualScannerHooks, a_window_longer_than_the_stored_block_is_cut_to_it) {
  Scanner s;
  // 0xC8 is 200, while a stored window holds 52 bytes, so index 51 checked below is the last one
  // that may be written.
  char cdb[10] = {0x24, 0, 0, 0, 0, 0, 0, 0, static_cast<char>(0xC8), 0};  // claims 200 bytes
  std::vector<char> data(200, 0x2D);
  EXPECT_EQ(s.vs->exec_write(cdb, 10, data.data(), 200), 0);  // ASan catches an overrun
  EXPECT_EQ(s.store->window(1).data()[51], 0x2D);
  char short_cdb[10] = {0x24, 0, 0, 0, 0, 0, 0, 0, 0x34, 0};
  std::vector<char> short_data(20, 0x11);  // claims 52, holds 20
  // The command claims 0x34, which is 52, but the length argument says 20. The shorter one must
  // win, so bytes 0 to 19 change and the rest keep the previous window's 0x2D.
  EXPECT_EQ(s.vs->exec_write(short_cdb, 10, short_data.data(), 20), 0);
  EXPECT_EQ(s.store->window(0).data()[19], 0x11);
  EXPECT_EQ(s.store->window(0).data()[20], 0x2D);  // nothing read past the caller's 20
}

// A store the model's hooks do not know: every code goes to the device.
class ForeignStore : public IUnknown {
 public:
  // Refuses every id, so a scanner looking for the internal interface finds none.
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return ++ref; }
  long Release() override {
    const long count = --ref;
    if (count == 0) delete this;
    return count;
  }
  // This first reference is the one that init takes over, so the test does not release the store
  // itself.
  long ref = 1;
};

TEST(VirtualScannerHooks, scan_of_window_zero_runs_with_the_device_writes_blocked) {
  FakeDevice device;
  auto record = record_for(&device);
  CVS* vs = new CVS(fake_scan_control_stages());
  ASSERT_EQ(vs->init(&record, new ForeignStore()), 0);
  vkt_test::clear_captured_logs();
  // The data byte that follows this command names the window to scan, and its value decides
  // between the two cases of this test.
  char scan[6] = {0x1B, 0, 0, 0, 1, 0};
  char first_window[1] = {0};
  // The 0 comes from the blocked connector and not from the device, as the log line shows. The
  // block lasts only for this one write and has to be gone when the call returns.
  EXPECT_EQ(vs->exec_write(scan, 6, first_window, 1), 0);
  EXPECT_TRUE(device.sent().empty());
  const auto log = vkt_test::captured_log(vkt_test::LogSource::sdk);
  EXPECT_NE(std::find(log.begin(), log.end(), "SCSI comman is blocked."), log.end());
  EXPECT_FALSE(vs->connector().blocked());
  char other_window[1] = {1};
  // A result of 3 can only come from the device, so getting it back shows that a scan of window 1
  // is really sent.
  device.results[0x1B] = 3;
  EXPECT_EQ(vs->exec_write(scan, 6, other_window, 1), 3);
  EXPECT_EQ(device.sent().size(), 1u);
  EXPECT_EQ(vs->set(1, as_value(1)), 0);  // no internal interface: nothing, 0
  vs->Release();
}

TEST(VirtualScannerHooks, scan_parameter_page_one_reaches_the_device_others_are_stored) {
  Scanner s;
  // Failing this code at the device serves both halves: page one must bring the error back, and
  // the 0 of the other pages cannot be the device's answer.
  s.device.results[0xE5] = 0x80004005L;
  CScanParam zone(CScanParam::PAGE_NO_DFD_ZONE, 0);
  zone.indifferent_start_position_of_Y_axis(100);
  EXPECT_EQ(s.vs->exec_write(zone.cdb(), 10, zone.data(), 16), 0x80004005L);  // the device's answer
  auto sent = s.device.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].cdb, (Bytes{0xE5, 0, 0x01, 0, 0, 0, 0, 0, 0x10, 0}));
  // The position is stored with its high byte first, so 100 becomes 0 in byte 7 and 100 in byte 8.
  EXPECT_EQ(sent[0].data[7], 0);
  EXPECT_EQ(sent[0].data[8], 100);
  s.device.forget();
  // These are the pages the store keeps, so each must answer 0 without reaching the device.
  for (long page : {0L, 2L, 3L, 4L, 6L, 18L}) {
    CScanParam p(static_cast<CScanParam::tagPAGE_CODE_TYPE>(page), 0);
    EXPECT_EQ(s.vs->exec_write(p.cdb(), 10, p.data(), 16), 0) << page;
  }
  EXPECT_TRUE(s.device.sent().empty());
}

TEST(VirtualScannerHooks, mapped_codes_do_not_fall_back_to_the_device) {
  Scanner s;
  char inquiry[6] = {0x12, 0, 0, 0, 0x24, 0};
  char data[36] = {};
  // A code the hooks know is decided by them alone. Used in a direction they do not serve, it
  // answers -1 and is not passed on.
  EXPECT_EQ(s.vs->exec_write(inquiry, 6, data, 36), -1);  // INQUIRY serves reads only
  char scan[6] = {0x1B, 0, 0, 0, 1, 0};
  EXPECT_EQ(s.vs->exec_none(scan, 6), -1);
  char window[10] = {0x24, 0, 0, 0, 0, 0, 0, 0, 0x34, 0};
  std::vector<char> window_data(52, 0);
  EXPECT_EQ(s.vs->exec_read(window, 10, window_data.data(), 52), -1);
  EXPECT_TRUE(s.device.sent().empty());
  // A null command is refused before its first byte is looked at.
  EXPECT_EQ(s.vs->exec_read(nullptr, 6, data, 36), -1);
  EXPECT_EQ(s.vs->exec_write(nullptr, 6, data, 36), -1);
}

TEST(VirtualScannerHooks, unmapped_codes_go_to_the_device) {
  Scanner s;
  CStreamCmd page(0x84L, 0L);
  EXPECT_EQ(s.vs->exec_read(page.cdb(), 10, page.data(), 8), 0);
  EXPECT_EQ(static_cast<unsigned char>(page.data()[0]), 0x5E);
  // The same object now serves as a write, and its first byte changes from 0x28 to 0x2A as the
  // list below shows.
  page.I_am_in(CCommand::EXEC_WRITE);
  EXPECT_EQ(s.vs->exec_write(page.cdb(), 10, page.data(), 8), 0);
  CObjectPositionCmd load(1L);
  // An unusual result shows that the device's answer is handed back as it is.
  s.device.results[0x31] = 9;
  EXPECT_EQ(s.vs->exec_none(load.cdb(), 10), 9);
  CTestUnitReadyCmd tur;
  EXPECT_EQ(s.vs->exec_none(tur.cdb(), 6), 0);
  CWindow get_window;  // GET WINDOW 0x25 is not mapped
  EXPECT_EQ(s.vs->exec_read(get_window.cdb(), 10, get_window.data(), 52), 0);
  const auto sent = s.device.sent();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].cdb[0], 0x28);
  EXPECT_EQ(sent[1].cdb[0], 0x2A);
  EXPECT_EQ(sent[2].cdb, (Bytes{0x31, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(sent[3].cdb[0], 0x00);
  EXPECT_EQ(sent[4].cdb[0], 0x25);
}

TEST(VirtualScannerScan, without_a_device_scan_sequence_scan_start_answers_12) {
  Scanner s(no_stages());
  vkt_test::clear_captured_logs();
  EXPECT_EQ(s.vs->scan_start(nullptr), 12);
  EXPECT_EQ(s.vs->scanning(), 0);
  IZelImage* image = nullptr;
  // Without a control image answers 0 and leaves the pointer null, so a caller must look at the
  // pointer as well as the result.
  EXPECT_EQ(s.vs->image(&image, nullptr), 0);
  EXPECT_EQ(image, nullptr);
  const auto log = vkt_test::captured_log(vkt_test::LogSource::sdk);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "CVS::scan_start() start");
  // rfind with position 0 compares only the start of the line; what follows the prefix is left
  // open.
  EXPECT_EQ(log[1].rfind("m_scan is NULL: L:", 0), 0u);
}

TEST(VirtualScannerScan, reads_during_a_scan_answer_5_and_reach_the_device_after_it) {
  Scanner s;
  ASSERT_EQ(s.vs->scan_start(nullptr), 0);
  EXPECT_EQ(s.vs->scanning(), 1);
  CStreamCmd page(0x80L, 0L);
  // During a scan the device belongs to the scan control, so a read is refused with 5 and not
  // queued.
  EXPECT_EQ(s.vs->exec_read(page.cdb(), 10, page.data(), 16), 5);
  CInquiryCmd inquiry;  // even reads the store would answer
  EXPECT_EQ(s.vs->exec_read(inquiry.cdb(), 6, inquiry.data(), 64), 5);
  EXPECT_TRUE(s.device.sent().empty());
  // The counter is shared by all controls of the whole run, so only the difference between before
  // and after has a meaning.
  const int ends_before = FakeScanControl::scan_ends;
  EXPECT_EQ(s.vs->scan_end(), 0);
  EXPECT_EQ(FakeScanControl::scan_ends, ends_before + 1);
  EXPECT_EQ(s.vs->scanning(), 0);
  // The same command that was refused above now passes, so scan_end has really lifted the refusal.
  EXPECT_EQ(s.vs->exec_read(page.cdb(), 10, page.data(), 16), 0);
  EXPECT_EQ(s.device.sent().size(), 1u);
}

TEST(VirtualScannerScan, reads_answer_5_at_once_while_image_waits_for_a_page) {
  Scanner s;
  ASSERT_EQ(s.vs->scan_start(nullptr), 0);
  FakeScanControl* control = FakeScanControl::last_made;
  // A plain bool, so it is set before the thread starts. Starting the thread makes the value
  // visible to it.
  control->hold_images = true;
  IZelImage* image = nullptr;
  std::thread scan_thread([&] { s.vs->image(&image, nullptr); });
  control->wait_until_in_get_image();  // image now holds the CVS mutex
  CStreamCmd page(0x80L, 0L);
  // This runs on the thread that must later release the page. A read that waited for the scanner's
  // mutex would therefore never return, as release_images comes after it.
  EXPECT_EQ(s.vs->exec_read(page.cdb(), 10, page.data(), 16), 5);
  control->release_images();
  scan_thread.join();
  EXPECT_NE(image, nullptr);
  EXPECT_TRUE(s.device.sent().empty());
}

// What other threads ask while image waits for a page nobody has asked for
// yet answers at once. The page is released after a generous guard either
// way, so an operation that waits for it fails instead of hanging the test.
struct AskedWhileImageWaits {
  const char* name;
  // A pointer to a member of the interface lets one test body run three methods. Calling through
  // it still reaches the scanner's own override.
  long (IVirtualScanner::*operation)();
  long answer;
};

// GoogleTest finds this by the argument's namespace and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const AskedWhileImageWaits& asked, std::ostream* out) { *out << asked.name; }

class VirtualScannerAskedDuringImage : public ::testing::TestWithParam<AskedWhileImageWaits> {};

TEST_P(VirtualScannerAskedDuringImage, answers_at_once_while_image_waits_for_a_page) {
  Scanner s;
  ASSERT_EQ(s.vs->scan_start(nullptr), 0);
  FakeScanControl* control = FakeScanControl::last_made;
  control->hold_images = true;
  IZelImage* image = nullptr;
  std::thread scan_thread([&] { s.vs->image(&image, nullptr); });
  control->wait_until_in_get_image();  // image now holds the CVS mutex
  IVirtualScanner* vs = s.vs;
  auto operation = GetParam().operation;
  // Run on a thread of its own, so that an operation stuck on the mutex cannot stop this thread
  // from releasing the page.
  auto asked = std::async(std::launch::async, [vs, operation] { return (vs->*operation)(); });
  // Recorded before the page is released. Afterwards even an operation that had waited would
  // finish, and the failure would go unseen.
  const bool answered = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  control->release_images();
  scan_thread.join();
  EXPECT_TRUE(answered) << GetParam().name << " waited for the page";
  // get may wait, which is harmless here because the page has been released and the operation can
  // finish either way.
  EXPECT_EQ(asked.get(), GetParam().answer);
  EXPECT_NE(image, nullptr);
}

// The expected answers are those of the fake control: 1 for a running scan, 22 for stop and 21 for
// abort. They show that each call reached the control and did not merely return early.
INSTANTIATE_TEST_SUITE_P(VirtualScannerScan, VirtualScannerAskedDuringImage,
                         ::testing::Values(AskedWhileImageWaits{"scanning", &IVirtualScanner::scanning, 1},
                                           AskedWhileImageWaits{"stop", &IVirtualScanner::stop, 22},
                                           AskedWhileImageWaits{"abort", &IVirtualScanner::abort, 21}),
                         [](const ::testing::TestParamInfo<AskedWhileImageWaits>& info) {
                           // The name becomes part of the test's name, so it has to be unique in
                           // the list and made of letters, digits or underscores.
                           return std::string(info.param.name);
                         });

TEST(VirtualScannerScan, object_position_zero_ends_a_running_scan_without_being_sent) {
  Scanner s;
  ASSERT_EQ(s.vs->scan_start(nullptr), 0);
  // A shared counter like scan_ends, so it is compared by difference.
  const int released_before = FakeScanControl::released;
  CAbortCmd end_of_batch;
  // This command is 0x31 with position 0. While a scan runs it is taken as the end of the scan and
  // answered with 0 by the scanner itself.
  EXPECT_EQ(s.vs->exec_none(end_of_batch.cdb(), 10), 0);
  EXPECT_TRUE(s.device.sent().empty());
  EXPECT_EQ(FakeScanControl::released, released_before + 1);  // scan_end released the control
  EXPECT_EQ(s.vs->scanning(), 0);

  // Without a scan it is sent, its result answered, and the scan is ended too.
  s.device.results[0x31] = 4;
  EXPECT_EQ(s.vs->exec_none(end_of_batch.cdb(), 10), 4);
  ASSERT_EQ(s.device.sent().size(), 1u);
  EXPECT_EQ(s.device.sent()[0].cdb, (Bytes{0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(VirtualScannerScan, object_position_one_during_a_scan_is_sent) {
  Scanner s;
  ASSERT_EQ(s.vs->scan_start(nullptr), 0);
  CObjectPositionCmd load(1L);
  EXPECT_EQ(s.vs->exec_none(load.cdb(), 10), 0);
  EXPECT_EQ(s.device.sent().size(), 1u);
  // Only position 0 ends a scan. Position 1 goes to the device and the scan stays up.
  EXPECT_EQ(s.vs->scanning(), 1);
}

TEST(VirtualScannerScan, image_hands_out_page_and_information_only_on_success) {
  Scanner s;
  ASSERT_EQ(s.vs->scan_start(nullptr), 0);
  FakeScanControl* control = FakeScanControl::last_made;
  IZelImage* image = nullptr;
  IZelImageInformation* information = nullptr;
  EXPECT_EQ(s.vs->image(&image, &information), 0);
  // Compared by address only, since both tokens are plain integers inside the control.
  EXPECT_EQ(static_cast<void*>(image), static_cast<void*>(&control->page_token));
  EXPECT_EQ(static_cast<void*>(information), static_cast<void*>(&control->information_token));
  EXPECT_EQ(control->last_information_id, 0);
  control->image_result = VS3_NOPAPER;
  // Set back to null, otherwise the pointer from the first page would hide whether the failed call
  // wrote one.
  information = nullptr;
  EXPECT_EQ(s.vs->image(&image, &information), 1);
  EXPECT_EQ(information, nullptr);
  // Still 1 from the first page: after a failed page the control is not even asked for the
  // information.
  EXPECT_EQ(control->information_calls, 1);
  EXPECT_EQ(s.vs->stop(), 22);
  EXPECT_EQ(s.vs->abort(), 21);
}

TEST(VirtualScannerScan, a_new_scan_replaces_and_releases_the_previous_control) {
  Scanner s;
  ASSERT_EQ(s.vs->scan_start(nullptr), 0);
  const int released_before = FakeScanControl::released;
  FakeScanControl* first = FakeScanControl::last_made;
  // Started again without scan_end. The scanner must let go of the old control itself, exactly
  // once, or it would leak.
  ASSERT_EQ(s.vs->scan_start(nullptr), 0);
  EXPECT_NE(FakeScanControl::last_made, first);
  EXPECT_EQ(FakeScanControl::released, released_before + 1);
}

TEST(VirtualScannerValues, set_and_get_reach_the_store) {
  Scanner s;
  // 5 is kept as 1 because this value is a switch, while the margin below keeps its 118.
  EXPECT_EQ(s.vs->set(VSVALUE_REMOVE_SHADOW, as_value(5)), 0);
  EXPECT_EQ(s.store->remove_shadow(), 1);
  EXPECT_EQ(s.vs->set(VSVALUE_MARGIN_LENGTH1200DPI, as_value(118)), 0);
  EXPECT_EQ(s.store->margin_length1200dpi_from_client(), 118);
  s.store->last_scanner_error_string("Cover open");
  char text[256];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(s.vs->get(VSVALUE_LAST_SCANNER_ERROR, text), 0);
  EXPECT_STREQ(text, "Cover open");
  // Filled again so that the text of the previous call cannot pass for a buffer left alone.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(s.vs->get(7, text), 0);
  EXPECT_EQ(text[0], 'x');
  // Never initialised, so it has neither store nor connector. Setting and getting still answer 0
  // and change nothing, while the exchanges answer 5.
  CVS* bare = new CVS(no_stages());
  EXPECT_EQ(bare->set(1, as_value(1)), 0);
  EXPECT_EQ(bare->get(8000, text), 0);
  EXPECT_EQ(text[0], 'x');
  char tur[6] = {};
  EXPECT_EQ(bare->exec_write(tur, 6, nullptr, 0), 5);  // no router
  EXPECT_EQ(bare->exec_read(tur, 6, nullptr, 0), 5);
  bare->Release();
}

TEST(VirtualScannerExports, interface_ids) {
  // Callers ask for interfaces by these numbers, so a changed value would break them without a
  // compile error. The store answers 100002 and refuses 100001.
  EXPECT_EQ(IID_IInternalVirtualScanner, 100002);
  EXPECT_EQ(IID_IVirtualScanner2, 100001);
}

}  // namespace
