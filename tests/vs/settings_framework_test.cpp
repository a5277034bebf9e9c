// The settings store: what it reads at creation, what it keeps, its values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "border/kvdsdk.h"
#include "support/log_capture.h"
#include "tests/vs/fake_device.h"
#include "vs/src/commands/command_stream.h"
#include "vs/src/settings/settings_framework.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The store counts its references, so the pointer gives one back with Release and does not delete
// the object itself.
struct StoreDeleter {
  void operator()(CSettingsFramework* s) const { s->Release(); }
};
using StorePtr = std::unique_ptr<CSettingsFramework, StoreDeleter>;

// The factory's result is first cast across to the internal interface with a check, then down to
// the concrete store without one. The second cast holds only while the factory makes a
// CSettingsFramework. A failed first cast gives an empty pointer.
StorePtr make_store(tagVSKVD_SDK_INIT_INFORMATION* record) {
  return StorePtr(static_cast<CSettingsFramework*>(
      dynamic_cast<IInternalVirtualScanner*>(CreateScannerDependentClass(record))));
}

// Values travel in a pointer argument. Going through intptr_t keeps the sign, so -3 arrives as -3.
void* as_value(long v) { return reinterpret_cast<void*>(static_cast<intptr_t>(v)); }

TEST(SettingsStoreCreation, reads_the_device_in_order) {
  FakeDevice device;
  auto record = record_for(&device);
  auto store = make_store(&record);
  // Checks the whole exchange list, since the order is part of the rule: ready check, mode data,
  // standard inquiry, vital product inquiry, then the counter read. Each allocation in the command
  // equals the block offered: 0x0C is 12, 0x24 is 36, 0x40 is 64 and 0x80 is 128.
  const auto sent = device.sent();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].direction, DeviceCommand::NONE);
  EXPECT_EQ(sent[0].cdb, (Bytes{0x00, 0, 0, 0, 0, 0}));
  EXPECT_EQ(sent[1].direction, DeviceCommand::READ);
  EXPECT_EQ(sent[1].cdb, (Bytes{0x1A, 0, 0x03, 0, 0x0C, 0}));
  EXPECT_EQ(sent[1].data_length, 12);
  EXPECT_EQ(sent[2].cdb, (Bytes{0x12, 0, 0x00, 0, 0x24, 0}));
  EXPECT_EQ(sent[2].data_length, 36);
  EXPECT_EQ(sent[3].cdb, (Bytes{0x12, 0x01, 0xF0, 0, 0x40, 0}));
  EXPECT_EQ(sent[3].data_length, 64);
  EXPECT_EQ(sent[4].cdb, (Bytes{0x28, 0, 0x8C, 0, 0, 0, 0, 0, 0x80, 0}));
  EXPECT_EQ(sent[4].data_length, 128);
  for (const auto& c : sent) EXPECT_NE(c.direction, DeviceCommand::WRITE);
}

TEST(SettingsStoreCreation, keeps_replies_serial_number_and_firmware_version) {
  FakeDevice device;
  auto record = record_for(&device);
  auto store = make_store(&record);
  EXPECT_EQ(std::string(store->serial_number()), FakeDevice::kSerial);
  // 16 bytes from offset 32 of the standard data: 4 revision bytes, then zeros.
  EXPECT_EQ(std::string(store->firm_version()), "FW-R");
  EXPECT_EQ(store->mode().mud(), 600);
  EXPECT_EQ(std::string(store->inquiry().scanner_name()), "MODEL-SCANNER-01");
  EXPECT_EQ(store->inquiry().data_size(), 36);
  // The fake numbers these bytes from 0x80, so the last of 64 is 128 + 63 = 191. The cast is
  // needed because a signed char would read as -65.
  EXPECT_EQ(static_cast<unsigned char>(store->inquiry_ex().data()[63]), 0x80 + 63);
  EXPECT_STREQ(store->last_scanner_error_string(), "");
}

// The serial-number parameter answers this number while a scan holds the
// device: the number read at creation, or empty when that read failed.
TEST(SettingsStoreCreation, the_serial_number_read_at_creation_is_given_by_its_value_id) {
  // One row lets the 0x28 read succeed and the other makes it fail, and the value is asked for the
  // same way in both.
  struct Case {
    const char* name;
    bool counters_fail;
    std::string expected;
  };
  for (const Case& c : {Case{"read", false, FakeDevice::kSerial}, Case{"read failed", true, ""}}) {
    SCOPED_TRACE(c.name);
    FakeDevice device;
    if (c.counters_fail) device.results[0x28] = 0x80004005L;
    auto record = record_for(&device);
    auto store = make_store(&record);
    char out[32];
    // Filled with x and ended by hand, so the comparison stays inside the buffer. If the call
    // wrote nothing, the text would be 31 x characters and not the empty string the failed read
    // expects.
    std::memset(out, 'x', sizeof out);
    out[sizeof out - 1] = '\0';
    EXPECT_EQ(store->get_vsvalue(VSVALUE_SERIAL_NUMBER, out), 0);
    EXPECT_EQ(std::string(out), c.expected);
  }
}

TEST(SettingsStoreCreation, failed_reads_leave_the_constructed_zeroed_data) {
  FakeDevice device;
  // Both inquiry reads start with 0x12, so this one entry fails the standard and the vital product
  // data together. The 0x28 entry fails the read that brings the serial number.
  device.results[0x12] = 0x80004005L;
  device.results[0x28] = 0x80004005L;
  auto record = record_for(&device);
  auto store = make_store(&record);
  EXPECT_EQ(device.sent().size(), 5u);  // results are ignored: every read is tried
  for (int i = 0; i < 64; ++i) ASSERT_EQ(store->inquiry_ex().data()[i], 0) << i;
  for (int i = 0; i < 36; ++i) ASSERT_EQ(store->inquiry().data()[i], 0) << i;
  EXPECT_STREQ(store->serial_number(), "");
  EXPECT_STREQ(store->firm_version(), "");
  EXPECT_EQ(store->mode().mud(), 600);  // MODE SENSE succeeded
}

TEST(SettingsStoreCreation, without_connector_nothing_is_sent_and_blocks_are_zero) {
  auto record = record_for(nullptr);
  auto store = make_store(&record);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(store->inquiry().data()[i], 0);
  // With no mode data mud() answers 1200, not 0, so the 600 in the tests above can only have come
  // from the device.
  EXPECT_EQ(store->mode().mud(), 1200);
  // A null record is allowed and gives a usable store whose copy of the record stays zero.
  auto no_record = make_store(nullptr);
  EXPECT_EQ(no_record->info().dwSize, 0);  // nothing copied
  EXPECT_EQ(no_record->info().lpConnector, nullptr);
}

TEST(SettingsStoreCreation, record_copy_takes_only_the_size_field_bytes) {
  FakeDevice device;
  auto record = record_for(&device);
  record.dwSize = 32;  // size, connector, the first 16 path bytes
  auto store = make_store(&record);
  // The copy's size field is set to the full 296 whatever the caller's record said, so it does not
  // tell how many bytes were copied.
  EXPECT_EQ(store->info().dwSize, 296);
  EXPECT_EQ(store->info().lpConnector, &device);
  // Size and connector take the first 16 bytes, which leaves 32 - 16 = 16 for the path. It is cut
  // inside its last directory name, and the byte after the cut is still zero.
  EXPECT_EQ(std::string(store->info().szLibraryPath, 16), "/opt/Norva/vka22");
  EXPECT_EQ(store->info().szLibraryPath[16], '\0');
  EXPECT_EQ(store->info().szModelName[0], '\0');

  auto full = record_for(nullptr);
  full.bFlag = 7;
  // The size comes from the caller, so the copy has to be limited to the record itself or it would
  // read far past its end.
  full.dwSize = 5000;  // never more than 296
  auto full_store = make_store(&full);
  EXPECT_EQ(full_store->info().bFlag, 7);
  EXPECT_STREQ(full_store->info().szModelName, "vka220");
}

TEST(SettingsStoreCreation, answers_its_internal_interface_only) {
  auto store = make_store(nullptr);
  void* out = nullptr;
  // A refused id must also leave the output pointer null, not just answer -1.
  EXPECT_EQ(store->QueryInterface(100001, &out), -1);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(store->QueryInterface(100002, &out), 0);
  // The caller gets a void pointer and casts it straight to the interface, so it must be the
  // address of that base and not merely of the object.
  EXPECT_EQ(out, static_cast<IInternalVirtualScanner*>(store.get()));
  EXPECT_EQ(store->Release(), 1);  // the reference QueryInterface added
}

TEST(SettingsStoreKeeping, window_and_scan_fill_both_copies) {
  auto store = make_store(nullptr);
  CWindow window;
  // Turns the window command into its write form, whose first byte is the 0x24 checked below.
  window.I_am_in(CCommand::EXEC_WRITE);
  window.xdpi(300);
  window.width(10200);
  EXPECT_EQ(store->store(window), 0);
  // Index 0 and index 1 are separate copies, and one store call must fill both of them.
  for (long i : {0L, 1L}) {
    EXPECT_EQ(store->window(i).xdpi(), 300);
    EXPECT_EQ(store->window(i).width(), 10200);
    EXPECT_EQ(static_cast<unsigned char>(store->window(i).cdb()[0]), 0x24);
  }
  CScanCmd scan;
  scan.duplex(true);
  EXPECT_EQ(store->store(scan), 0);
  EXPECT_TRUE(store->scancmd(0).duplex());
  EXPECT_TRUE(store->scancmd(1).duplex());
  // With duplex on, the stored scan also names window 1 as its second window.
  EXPECT_EQ(store->scancmd(1).sub_window(), 1);
}

// Each row gives a page, the side flag, the places that must receive the page and some that must
// stay zero. The places are functions, not pointers, because every row runs on a store of its own.
TEST(SettingsStoreKeeping, scan_parameter_pages_by_page_and_side) {
  struct Row {
    CScanParam::tagPAGE_CODE_TYPE page;
    bool back;
    std::function<std::vector<CScanParam*>(CSettingsFramework&)> filled;
    std::function<std::vector<CScanParam*>(CSettingsFramework&)> untouched;
  };
  // The side flag matters for the side and gamma pages, which go to index 1 for the back and index
  // 0 for the front. The image processing page goes to both copies though its flag says front.
  const std::vector<Row> rows = {
      {CScanParam::PAGE_OPTION, false, [](CSettingsFramework& s) { return std::vector<CScanParam*>{&s.scanParam_option()}; },
       [](CSettingsFramework& s) { return std::vector<CScanParam*>{&s.scanParam_both(), &s.scanParam_margin()}; }},
      {CScanParam::PAGE_BATCH, false, [](CSettingsFramework& s) { return std::vector<CScanParam*>{&s.scanParam_both()}; },
       [](CSettingsFramework& s) { return std::vector<CScanParam*>{&s.scanParam_option()}; }},
      {CScanParam::PAGE_IMAGE_PROCESSING, false,
       [](CSettingsFramework& s) { return std::vector<CScanParam*>{&s.scanParam_bothr(0), &s.scanParam_bothr(1)}; },
       [](CSettingsFramework& s) { return std::vector<CScanParam*>{&s.scanParam_both()}; }},
      {CScanParam::PAGE_SIDE, true, [](CSettingsFramework& s) { return std::vector<CScanParam*>{&s.scanParam_sep(1)}; },
       [](CSettingsFramework& s) { return std::vector<CScanParam*>{&s.scanParam_sep(0)}; }},
      {CScanParam::PAGE_SIDE, false, [](CSettingsFramework& s) { return std::vector<CScanParam*>{&s.scanParam_sep(0)}; },
       [](CSettingsFramework& s) { return std::vector<CScanParam*>{&s.scanParam_sep(1)}; }},
      {CScanParam::PAGE_GAMMA, true,
       [](CSettingsFramework& s) { return std::vector<CScanParam*>{&s.scanParam_sep_rescan(1)}; },
       [](CSettingsFramework& s) { return std::vector<CScanParam*>{&s.scanParam_sep_rescan(0)}; }},
      {CScanParam::PAGE_MARGIN, false, [](CSettingsFramework& s) { return std::vector<CScanParam*>{&s.scanParam_margin()}; },
       [](CSettingsFramework& s) { return std::vector<CScanParam*>{&s.scanParam_option()}; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "page " << r.page << (r.back ? " back" : " front"));
    // A fresh store per row keeps pages from earlier rows out of the places expected to be
    // untouched.
    auto store = make_store(nullptr);
    CScanParam page(r.page, 0);
    page.side(r.back);
    // Bytes 0 and 15 are the ends of the 16-byte page. Two different values show that the whole
    // page was copied and in the right order.
    page.byte1(0, 0x6D);
    page.byte1(15, 0x3C);
    EXPECT_EQ(store->store(page), 0);
    for (CScanParam* kept : r.filled(*store)) {
      EXPECT_EQ(kept->byte1(0), 0x6D);
      EXPECT_EQ(kept->byte1(15), 0x3C);
      EXPECT_EQ(kept->page_code(), r.page);
    }
    for (CScanParam* other : r.untouched(*store)) EXPECT_EQ(other->byte1(0), 0);
  }
}

TEST(SettingsStoreKeeping, pages_the_store_does_not_keep_are_refused) {
  auto store = make_store(nullptr);
  // A refused page answers -1, while a command that is no page at all answers 0 below. A caller
  // can therefore tell a bad page from a command the store has no interest in.
  for (long page : {1L, 5L, 7L, 17L, 19L}) {
    CScanParam p(static_cast<CScanParam::tagPAGE_CODE_TYPE>(page), 0);
    EXPECT_EQ(store->store(p), -1) << page;
  }
  CStreamCmd read(0x80L, 0L);  // any other command: nothing, 0
  EXPECT_EQ(store->store(read), 0);
}

TEST(SettingsStoreKeeping, page_codes_are_set_at_creation) {
  // Nothing is stored first, so these codes come from construction and a page is labelled
  // correctly even while its data is still zero.
  auto store = make_store(nullptr);
  EXPECT_EQ(store->scanParam_option().page_code(), 0);
  EXPECT_EQ(store->scanParam_margin().page_code(), 18);
  EXPECT_EQ(store->scanParam_both().page_code(), 2);
  EXPECT_EQ(store->scanParam_bothr(1).page_code(), 3);
  EXPECT_EQ(store->scanParam_sep(1).page_code(), 4);
  EXPECT_EQ(store->scanParam_sep_rescan(0).page_code(), 6);
}

TEST(SettingsStoreValues, values_by_id) {
  auto store = make_store(nullptr);
  struct Row {
    long id, value;
    std::function<long(CSettingsFramework&)> read;
    long stored;
  };
  // Ids 1 and 2 are switches, where any nonzero value is kept as 1: 5 and -3 both read back as 1.
  // Ids 3 to 6 keep the number as given, with no range check, so position 7 stays 7. The rows
  // share one store, so the second row also shows that 0 clears a switch set before.
  const std::vector<Row> rows = {
      {1, 5, [](CSettingsFramework& s) { return s.remove_shadow(); }, 1},
      {1, 0, [](CSettingsFramework& s) { return s.remove_shadow(); }, 0},
      {2, -3, [](CSettingsFramework& s) { return s.deskew_method(); }, 1},
      {3, 5, [](CSettingsFramework& s) { return s.margin_length1200dpi_from_client(); }, 5},
      {4, 9, [](CSettingsFramework& s) { return s.a4_carrier_sheet(); }, 9},
      {5, 2, [](CSettingsFramework& s) { return s.deskew_position(0); }, 2},
      {5, 7, [](CSettingsFramework& s) { return s.deskew_position(0); }, 7},
      {6, 3, [](CSettingsFramework& s) { return s.deskew_position(1); }, 3},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(store->set_vsvalue(r.id, as_value(r.value)), 0);
    EXPECT_EQ(r.read(*store), r.stored) << r.id << "=" << r.value;
  }
  // An id with nothing to set answers 0 like the others, so the result does not tell whether a
  // value was kept.
  EXPECT_EQ(store->set_vsvalue(7, as_value(1)), 0);
  EXPECT_EQ(store->set_vsvalue(8000, as_value(1)), 0);
}

TEST(SettingsStoreValues, deskew_positions_are_logged_by_name) {
  auto store = make_store(nullptr);
  // Done after the store is made so that lines written at creation do not join the list.
  vkt_test::clear_captured_logs();
  // Id 5 is the front and id 6 the back. The positions are 0 left top, 1 right top, 2 left bottom
  // and 3 right bottom.
  store->set_vsvalue(5, as_value(2));
  store->set_vsvalue(6, as_value(0));
  store->set_vsvalue(6, as_value(3));
  store->set_vsvalue(5, as_value(1));
  store->set_vsvalue(5, as_value(7));  // stored without a line
  EXPECT_EQ(vkt_test::captured_log(vkt_test::LogSource::core),
            (std::vector<std::string>{"DESKEW_POSITION_FRONT:LEFT_BOTTOM", "DESKEW_POSITION_BACK:LEFT_TOP",
                                      "DESKEW_POSITION_BACK:RIGHT_BOTTOM", "DESKEW_POSITION_FRONT:RIGHT_TOP"}));
}

TEST(SettingsStoreValues, last_error_text_is_cut_and_copied_with_its_terminator) {
  auto store = make_store(nullptr);
  // 300 characters are cut to 255, which with the terminator fill the 256 bytes that a caller of
  // id 8000 provides.
  store->last_scanner_error_string(std::string(300, 'e').c_str());
  EXPECT_EQ(std::string(store->last_scanner_error_string()), std::string(255, 'e'));
  char out[256];
  // The x filling makes a missing terminator show up in the comparison that follows.
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(store->get_vsvalue(8000, out), 0);
  EXPECT_EQ(std::string(out), std::string(255, 'e'));
  store->last_scanner_error_string("Paper jam");
  store->get_vsvalue(8000, out);
  EXPECT_STREQ(out, "Paper jam");
  // Null is accepted and clears the text.
  store->last_scanner_error_string(nullptr);
  store->get_vsvalue(8000, out);
  EXPECT_STREQ(out, "");
  std::memset(out, 'x', sizeof out);
  // Id 1 can be set but not read back this way: the answer is 0 and the buffer is left alone.
  EXPECT_EQ(store->get_vsvalue(1, out), 0);
  EXPECT_EQ(out[0], 'x');
}

TEST(SettingsStoreGeometry, constants_and_front_back_offset) {
  EXPECT_EQ(CSettingsFramework::margin_1200dpi(), 472);
  struct Row {
    long dpi, lines;
  };
  // The offset follows the resolution from 416 lines at 1200 dpi. 300 dpi gives 416 * 300 / 1200 =
  // 104, and 200 dpi gives 69.33, which becomes 69. Zero dpi must give 0.
  for (const Row& r : {Row{300, 104}, Row{600, 208}, Row{200, 69}, Row{1200, 416}, Row{0, 0}}) {
    EXPECT_EQ(CSettingsFramework::get_scanner_specific_offset(r.dpi), r.lines) << r.dpi;
  }
}

}  // namespace
