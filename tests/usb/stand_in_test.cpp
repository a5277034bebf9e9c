// The stand-in libusb as any libusb user sees it.
#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>

#include "build_config.h"

namespace {

// Calls the libusb C API directly, without the transport library. One parameterised test tries
// vendor and product pairs and compares whether a handle comes back with the opens flag of the
// case. A separate test covers the device list and error names. Each case has its own context, and
// a handle is closed before that context is shut down.
struct IdCase {
  const char* name;
  uint16_t vendor;
  uint16_t product;
  bool opens;
};
inline void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

class UsbStandInOpenTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(UsbStandInOpenTest, only_the_configured_vendor_and_product_open) {
  const IdCase& c = GetParam();
  libusb_context* context = nullptr;
  ASSERT_EQ(libusb_init(&context), 0);
  libusb_device_handle* handle = libusb_open_device_with_vid_pid(context, c.vendor, c.product);
  EXPECT_EQ(handle != nullptr, c.opens);
  if (handle != nullptr) libusb_close(handle);
  libusb_exit(context);
}

// Narrowed to 16 bits because libusb takes vendor and product ids as uint16_t.
constexpr uint16_t kVendor = static_cast<uint16_t>(VKT_USB_VENDOR_ID);
constexpr uint16_t kProduct = static_cast<uint16_t>(VKT_USB_PRODUCT_ID);

// Adding 1 promotes to int; the cast back wraps 0xFFFF to 0, so the neighbouring id differs from
// the configured one for any value.
INSTANTIATE_TEST_SUITE_P(Ids, UsbStandInOpenTest,
                         ::testing::Values(IdCase{"configured", kVendor, kProduct, true},
                                           IdCase{"other_product", kVendor, static_cast<uint16_t>(kProduct + 1), false},
                                           IdCase{"other_vendor", static_cast<uint16_t>(kVendor + 1), kProduct, false},
                                           IdCase{"zero", 0, 0, false}),
                         [](const ::testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

TEST(UsbStandInTest, device_list_is_empty_and_error_names_are_libusb_names) {
  libusb_device** list = nullptr;
  EXPECT_EQ(libusb_get_device_list(nullptr, &list), 0);
  ASSERT_NE(list, nullptr);
  // The count is 0, yet the array exists and holds its terminating null entry, so it still has to
  // be freed.
  EXPECT_EQ(list[0], nullptr);
  libusb_free_device_list(list, 1);
  EXPECT_STREQ(libusb_error_name(LIBUSB_ERROR_PIPE), "LIBUSB_ERROR_PIPE");
  EXPECT_STREQ(libusb_error_name(LIBUSB_ERROR_TIMEOUT), "LIBUSB_ERROR_TIMEOUT");
}

}  // namespace
