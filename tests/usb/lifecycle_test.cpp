// Factories, reference counting, the init string and opening the scanner.
#include <climits>
#include <cstring>

#include "tests/usb/transport_fixture.h"
#include "usb/init_field.h"

namespace usbtest {
namespace {

using UsbLifecycleTest = TransportTest;

TEST_F(UsbLifecycleTest, factories_refuse_a_null_out_pointer) {
  EXPECT_EQ(create_(nullptr), ZELUSB_E_INVALIDARG);
  // The older factory is looked up by its exported name, so this also fails if the symbol
  // disappears from the library or is renamed.
  auto create_old = reinterpret_cast<PFN_CreateZelUSB>(dlsym(library_, "CreateZelUSB"));
  ASSERT_NE(create_old, nullptr);
  EXPECT_EQ(create_old(nullptr), ZELUSB_E_INVALIDARG);
  IZelUSBLinux2* object = nullptr;
  ASSERT_EQ(create_old(&object), 0);
  ASSERT_NE(object, nullptr);
  // A new object starts with a count of 1, so a single Release answers 0 and destroys it.
  EXPECT_EQ(object->Release(), 0);
}

TEST_F(UsbLifecycleTest, add_ref_then_release_keeps_the_count_and_last_release_destroys) {
  IZelUSBLinux2* object = nullptr;
  ASSERT_EQ(create_(&object), 0);
  // The count goes from 1 to 2 and back to 1. The object is still alive then, which the init below
  // relies on.
  EXPECT_EQ(object->AddRef(), 2);
  EXPECT_EQ(object->Release(), 1);
  ASSERT_EQ(object->init(default_init_string().c_str()), ZELUSB_INIT_OPEN);
  // The handle count is taken before and after the last Release, because uninit is not called
  // here: the destruction alone has to close the device.
  EXPECT_EQ(emu_usb::stand_in::open_handles(), 1);
  EXPECT_EQ(object->Release(), 0);  // destruction closes the device
  EXPECT_EQ(emu_usb::stand_in::open_handles(), 0);
}

TEST_F(UsbLifecycleTest, create_enum_scanners_answers_minus_one_and_prints_nothing_on_stdout) {
  auto enumerate = reinterpret_cast<long (*)()>(dlsym(library_, "CreateEnumScanners"));
  ASSERT_NE(enumerate, nullptr);
  // Both streams are captured before the call, and each capture is ended by its own GetCaptured
  // call below.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(enumerate(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The text is compared exactly, with its CR LF ending.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "not imple\r\n");
}

TEST_F(UsbLifecycleTest, lock_and_unlock_do_nothing_and_answer_zero) {
  open(default_init_string());
  EXPECT_EQ(usb_->lock(5000), 0);
  EXPECT_EQ(usb_->unlock(), 0);
  // The device is open here, so an empty list means that lock and unlock sent nothing. The check
  // counts on open() leaving that list empty.
  EXPECT_TRUE(emu_usb::stand_in::operations().empty());
}

// Init strings and where their fields end up: opened or not, and the
// endpoints the first exchange uses.
struct InitCase {
  const char* name;
  std::string text;
  long result;
  // The two endpoints are compared only when the device opens, so cases that stay closed put 0 in
  // both.
  uint8_t write_endpoint;
  uint8_t read_endpoint;
};
inline void PrintTo(const InitCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class UsbInitStringTest : public TransportTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(UsbInitStringTest, init_string_selects_device_and_endpoints) {
  const InitCase& c = GetParam();
  IZelUSBLinux2* object = nullptr;
  ASSERT_EQ(create_(&object), 0);
  usb_.reset(object);
  ASSERT_EQ(usb_->init(c.text.c_str()), c.result);
  // A failed init leaves a usable object whose exchanges are refused. There are no endpoints to
  // look at, so the test ends here.
  if (c.result != ZELUSB_INIT_OPEN) {
    unsigned char cdb[6] = {};
    EXPECT_EQ(usb_->exec_none(cdb, 6), ZELUSB_E_FAIL);
    return;
  }
  // Drops the operations of the opening, so that the first entry below belongs to the exchange.
  emu_usb::stand_in::clear_operations();
  unsigned char cdb[6] = {};
  // The result is ignored because the case with write endpoint 0 cannot complete an exchange. What
  // counts is where the first transfer was sent.
  usb_->exec_none(cdb, 6);
  std::vector<UsbOperation> seen = traffic();
  ASSERT_GE(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, UsbOperation::bulk_out);
  EXPECT_EQ(seen[0].endpoint, c.write_endpoint);
  // A second transfer is expected only if the command block found its endpoint. It is the first
  // read, so it shows the read endpoint.
  if (c.write_endpoint == 0x02) {
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[1].endpoint, c.read_endpoint);
  }
}

std::string hex_ids() {
  char text[64];
  // The casts make the arguments fit %lx whatever integer type the two macros have. The 0x prefix
  // makes the field reader take the numbers as hexadecimal.
  snprintf(text, sizeof text, "0x%lx:0x%lx", static_cast<unsigned long>(VKT_USB_VENDOR_ID),
           static_cast<unsigned long>(VKT_USB_PRODUCT_ID));
  return text;
}

std::string decimal_ids() {
  char text[64];
  // The same ids without a prefix, which the field reader takes as decimal.
  snprintf(text, sizeof text, "%ld:%ld", static_cast<long>(VKT_USB_VENDOR_ID), static_cast<long>(VKT_USB_PRODUCT_ID));
  return text;
}

// Hexadecimal vendor id and decimal product id, each 0x10000 too large.
std::string ids_above_16_bits() {
  // Adding 0x10000 leaves the low 16 bits as they are: 0x11209 cut to 16 bits is 0x1209 again. The
  // device is found only if the ids are cut before the search.
  char text[64];
  snprintf(text, sizeof text, "0x%lx:%ld", static_cast<unsigned long>(VKT_USB_VENDOR_ID + 0x10000),
           static_cast<long>(VKT_USB_PRODUCT_ID + 0x10000));
  return text;
}

// The fields are vendor id, product id, protocol, read endpoint, write endpoint and stall type.
// The read endpoint gets bit 7 added, so 1 becomes 0x81. With three fields the missing endpoints
// count as 0, which gives 0x00 for writes and 0x80 for reads.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsbInitStringTest,
    ::testing::Values(InitCase{"backend_default", hex_ids() + ":1:1:2:0", ZELUSB_INIT_OPEN, 0x02, 0x81},
                      InitCase{"decimal_ids", decimal_ids() + ":1:1:2:0", ZELUSB_INIT_OPEN, 0x02, 0x81},
                      // Endpoint 0 for writes: the stand-in has no such bulk endpoint.
                      InitCase{"three_fields_only", hex_ids() + ":1", ZELUSB_INIT_OPEN, 0x00, 0x80},
                      InitCase{"other_product", "0x1209:0xbeef:1:1:2:0", ZELUSB_INIT_NOT_OPEN, 0, 0},
                      InitCase{"empty", "", ZELUSB_INIT_NOT_OPEN, 0, 0},
                      InitCase{"ids_cut_to_16_bits", ids_above_16_bits() + ":1:1:2:0", ZELUSB_INIT_OPEN, 0x02,
                               0x81}),
    [](const ::testing::TestParamInfo<InitCase>& info) { return std::string(info.param.name); });

TEST_F(UsbLifecycleTest, null_init_string_opens_nothing) {
  IZelUSBLinux2* object = nullptr;
  ASSERT_EQ(create_(&object), 0);
  usb_.reset(object);
  // A null string gets the same answer as an empty one and must not be read.
  EXPECT_EQ(usb_->init(nullptr), ZELUSB_INIT_NOT_OPEN);
}

TEST_F(UsbLifecycleTest, refused_open_answers_not_open_and_exchanges_fail) {
  device_->refuse_open = true;
  IZelUSBLinux2* object = nullptr;
  ASSERT_EQ(create_(&object), 0);
  usb_.reset(object);
  EXPECT_EQ(usb_->init(default_init_string().c_str()), ZELUSB_INIT_NOT_OPEN);
  unsigned char cdb[6] = {};
  EXPECT_EQ(usb_->exec_none(cdb, 6), ZELUSB_E_FAIL);
  // Nothing was opened, so the first call already has no device to close.
  usb_->uninit();
  usb_->uninit();  // repeated uninit is harmless
}

TEST_F(UsbLifecycleTest, refused_claim_fails_the_open_and_leaves_the_device_closed) {
  // Here the open itself works and the claim after it is refused. The object must then not keep
  // the half-opened device for later exchanges.
  device_->refuse_claim = true;
  IZelUSBLinux2* object = nullptr;
  ASSERT_EQ(create_(&object), 0);
  usb_.reset(object);
  EXPECT_EQ(usb_->init(default_init_string().c_str()), ZELUSB_INIT_NOT_OPEN);
  emu_usb::stand_in::clear_operations();
  unsigned char cdb[6] = {};
  EXPECT_EQ(usb_->exec_none(cdb, 6), ZELUSB_E_FAIL);
  EXPECT_TRUE(traffic().empty());  // nothing is sent to a scanner we do not hold
  // Once the other holder lets go, the same object opens.
  device_->refuse_claim = false;
  EXPECT_EQ(usb_->init(default_init_string().c_str()), ZELUSB_INIT_OPEN);
}

TEST_F(UsbLifecycleTest, active_kernel_driver_is_detached_before_the_claim) {
  emu_usb::stand_in::set_kernel_driver_active(true);
  emu_usb::stand_in::clear_operations();
  IZelUSBLinux2* object = nullptr;
  ASSERT_EQ(create_(&object), 0);
  usb_.reset(object);
  // An interface that a kernel driver holds cannot be claimed through libusb, so the detach has to
  // come after the open, which supplies the handle, and before the claim.
  ASSERT_EQ(usb_->init(default_init_string().c_str()), ZELUSB_INIT_OPEN);
  std::vector<UsbOperation> seen = emu_usb::stand_in::operations();
  // The list was cleared before init, so exactly these three steps may appear, in this order.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].kind, UsbOperation::open);
  EXPECT_EQ(seen[1].kind, UsbOperation::detach);
  EXPECT_EQ(seen[1].result, 0);
  EXPECT_EQ(seen[2].kind, UsbOperation::claim);
}

TEST_F(UsbLifecycleTest, second_init_closes_the_first_device) {
  open(default_init_string());
  // There is no uninit between the two calls. One open handle instead of two shows that init
  // itself gave up the first.
  ASSERT_EQ(usb_->init(default_init_string().c_str()), ZELUSB_INIT_OPEN);
  EXPECT_EQ(emu_usb::stand_in::open_handles(), 1);
}

TEST_F(UsbLifecycleTest, read_without_command_block_answers_the_protocol_as_8_bytes) {
  open(default_init_string(1));
  unsigned char out[8];
  // The 0xFF filling shows whether all 8 bytes are written: if the upper ones were left alone, the
  // number below would not be 1.
  memset(out, 0xFF, sizeof out);
  // A null command of length 0 is a query and not an exchange. It is answered from the object,
  // without any traffic.
  ASSERT_EQ(usb_->exec_read(nullptr, 0, out, 8), 0);
  int64_t protocol = 0;
  // The copy avoids reading an int64_t through a byte buffer that need not be aligned for it.
  memcpy(&protocol, out, sizeof protocol);
  EXPECT_EQ(protocol, 1);
  // A null command with a length other than 0 is refused, so the query needs both.
  EXPECT_EQ(usb_->exec_read(nullptr, 1, out, 8), ZELUSB_E_FAIL);
  EXPECT_EQ(usb_->exec_read(nullptr, 0, out, 4), ZELUSB_E_FAIL);  // would not fit
  EXPECT_TRUE(traffic().empty());
}

TEST_F(UsbLifecycleTest, exchanges_before_init_fail_without_touching_usb) {
  IZelUSBLinux2* object = nullptr;
  ASSERT_EQ(create_(&object), 0);
  usb_.reset(object);
  emu_usb::stand_in::clear_operations();
  unsigned char cdb[10] = {0x28};
  unsigned char data[4] = {};
  EXPECT_EQ(usb_->exec_none(cdb, 6), ZELUSB_E_FAIL);
  EXPECT_EQ(usb_->exec_read(cdb, 10, data, 4), ZELUSB_E_FAIL);
  EXPECT_EQ(usb_->exec_write(cdb, 10, data, 4), ZELUSB_E_FAIL);
  // This looks at all operations and not only at transfers, so an attempt to open the device would
  // show as well.
  EXPECT_TRUE(emu_usb::stand_in::operations().empty());
}

// The field reader on its own.
struct FieldCase {
  const char* text;
  // Fields are counted from 0 and separated by colons.
  int field;
  long value;
};
// The null case has to be replaced by a text, since streaming a null char pointer is undefined.
inline void PrintTo(const FieldCase& c, std::ostream* os) { *os << '"' << (c.text ? c.text : "(null)") << "\" field " << c.field; }

class UsbInitFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(UsbInitFieldTest, field_is_read_as_hexadecimal_or_decimal_and_missing_is_zero) {
  const FieldCase& c = GetParam();
  EXPECT_EQ(zelusb::zelusb_get_init_field(c.text, c.field), c.value) << c.text << " field " << c.field;
}

// A fraction is cut, so 2.9 gives 2, and 1e300 is held at LONG_MAX. Text that is no number, "nan"
// included, gives 0 but does not disturb its neighbours: field 1 of "abc:7" is still 7. Empty and
// missing fields give 0 too.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsbInitFieldTest,
    ::testing::Values(FieldCase{"0x1209:0x1:1:1:2:0", 0, 0x1209}, FieldCase{"0x1209:0x1:1:1:2:0", 1, 1},
                      FieldCase{"0x1209:0x1:1:1:2:0", 4, 2}, FieldCase{"4617:0001:0", 0, 4617},
                      FieldCase{"4617:0001:0", 1, 1}, FieldCase{"4617:0001:0", 3, 0},
                      FieldCase{"1:2:", 2, 0}, FieldCase{"", 0, 0}, FieldCase{nullptr, 0, 0},
                      FieldCase{"2.9", 0, 2}, FieldCase{"abc:7", 0, 0}, FieldCase{"abc:7", 1, 7},
                      FieldCase{"1e300", 0, LONG_MAX}, FieldCase{"nan:1", 0, 0}));

TEST(UsbInitFieldLimitTest, only_the_first_255_characters_count) {
  // The 250 nines put the first colon at index 250. The 255 characters that count end at index
  // 254, which leaves room for four digits of field 1.
  std::string text(250, '9');
  text += ":12345:7";
  // Field 1 starts at 251 and is cut to "1234"; field 2 lies beyond the copy.
  EXPECT_EQ(zelusb::zelusb_get_init_field(text.c_str(), 1), 1234);
  EXPECT_EQ(zelusb::zelusb_get_init_field(text.c_str(), 2), 0);
}

}  // namespace
}  // namespace usbtest
