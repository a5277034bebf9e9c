// The transport against the emulator's device model (default profile)
// through the stand-in libusb: the framing on both sides agrees, so the
// model's trace holds exchanges and no violation.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "build_config.h"
#include "emulator/libusb/stand_in_control.h"
#include "border/zelusb.h"

namespace {

// Sends one TEST UNIT READY and one INQUIRY through the freshly loaded transport library, once for
// each framing number, 0 and 1. The environment variables that name the trace file and the framing
// are set before the library is loaded. The trace is read back only after Release and dlclose, so
// the whole session is over by then. Return codes show the host's view of the exchanges and the
// trace text shows the device model's.
class UsbModelRoundTripTest : public ::testing::TestWithParam<int> {};

TEST_P(UsbModelRoundTripTest, inquiry_and_test_unit_ready_pass_without_framing_violations) {
  const int protocol = GetParam();
  // The framing number and process id keep the two parameter runs, and test processes running side
  // by side, from sharing a trace file.
  std::string trace_path = std::string(VKT_BINARY_DIR) + "/tests/usb/model_round_trip_" +
                           std::to_string(protocol) + "_" + std::to_string(getpid()) + ".trace";
  setenv("VKT_EMU_TRACE", trace_path.c_str(), 1);
  setenv("VKT_EMU_USB_PROTOCOL", protocol == 0 ? "0" : "1", 1);
  unsetenv("VKT_EMU_SCENARIO");

  std::string library_path = std::string(VKT_LIB_OUTPUT_DIR) + "/ZelUSBLinux.so";
  void* library = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto create = reinterpret_cast<PFN_CreateZelUSB2>(dlsym(library, "CreateZelUSB2"));
  ASSERT_NE(create, nullptr);
  IZelUSBLinux2* usb = nullptr;
  ASSERT_EQ(create(&usb), 0);
  char init[64];
  // For framing 1 the string ends in ":1:1:2:0"; the third field carries the framing under test
  // and must match VKT_EMU_USB_PROTOCOL above.
  snprintf(init, sizeof init, "0x%lx:0x%lx:%d:1:2:0", static_cast<unsigned long>(VKT_USB_VENDOR_ID),
           static_cast<unsigned long>(VKT_USB_PRODUCT_ID), protocol);
  ASSERT_EQ(usb->init(init), ZELUSB_INIT_OPEN);
  ASSERT_EQ(emu_usb::stand_in::open_handles(), 1);  // the emulated scanner, not a real one

  const unsigned char unit_ready[6] = {};
  EXPECT_EQ(usb->exec_none(unit_ready, 6), 0);
  // Standard INQUIRY data is 36 bytes; framing 0 reads exactly what is asked.
  const unsigned char inquiry[6] = {0x12, 0x00, 0x00, 0x00, 36, 0x00};
  std::vector<unsigned char> data(36, 0);
  EXPECT_EQ(usb->exec_read(inquiry, 6, data.data(), 36), 0);
  EXPECT_NE(std::string(data.begin(), data.end()).find("VK-"), std::string::npos);
  EXPECT_EQ(usb->Release(), 0);
  dlclose(library);

  std::ifstream in(trace_path);
  std::stringstream trace;
  trace << in.rdbuf();
  std::string text = trace.str();
  // A missing or empty trace also holds no "violation", so this check keeps the next one from
  // passing on nothing.
  EXPECT_NE(text.find("exchange"), std::string::npos) << text;
  EXPECT_EQ(text.find("violation"), std::string::npos) << text;
  unlink(trace_path.c_str());
}

INSTANTIATE_TEST_SUITE_P(BothFramings, UsbModelRoundTripTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "framing" + std::to_string(info.param);
                         });

}  // namespace
