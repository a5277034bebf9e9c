// The simulation build of the transport: marked for the backend, and the
// simulated scanner answers without any libusb.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_config.h"
#include "border/zelusb.h"

namespace {

// Loads the simulation library afresh for each test and looks up its marker symbol and factory by
// name. The tests check that the marker is present here and absent from the product library, then
// drive an object from the factory through init, exchanges and Release. Objects must be released
// inside the test body, because TearDown unloads the code they run on.
class UsbSimulationBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = std::string(VKT_BINARY_DIR) + "/emulator/sim/ZelUSBLinux.so";
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when the handle is still null.
    if (library_ != nullptr) dlclose(library_);
  }
  void* library_ = nullptr;
};

TEST_F(UsbSimulationBuildTest, exports_the_simulation_marker_and_the_factory) {
  EXPECT_NE(dlsym(library_, ZELUSB_SIMULATION_SYMBOL), nullptr);
  EXPECT_NE(dlsym(library_, "CreateZelUSB2"), nullptr);
}

TEST_F(UsbSimulationBuildTest, product_build_has_no_simulation_marker) {
  std::string path = std::string(VKT_LIB_OUTPUT_DIR) + "/ZelUSBLinux.so";
  void* product = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(product, nullptr) << dlerror();
  // The fixture's simulation library is loaded at the same time, so the lookup goes through the
  // product's own handle.
  EXPECT_EQ(dlsym(product, ZELUSB_SIMULATION_SYMBOL), nullptr);
  dlclose(product);
}

TEST_F(UsbSimulationBuildTest, simulated_scanner_opens_and_answers_inquiry) {
  auto create = reinterpret_cast<PFN_CreateZelUSB2>(dlsym(library_, "CreateZelUSB2"));
  ASSERT_NE(create, nullptr);
  IZelUSBLinux2* usb = nullptr;
  ASSERT_EQ(create(&usb), 0);
  char init[64];
  snprintf(init, sizeof init, "0x%lx:0x%lx:1:1:2:0", static_cast<unsigned long>(VKT_USB_VENDOR_ID),
           static_cast<unsigned long>(VKT_USB_PRODUCT_ID));
  ASSERT_EQ(usb->init(init), ZELUSB_INIT_OPEN);
  const unsigned char unit_ready[6] = {};
  EXPECT_EQ(usb->exec_none(unit_ready, 6), 0);
  // Byte 4 asks for 0x60 (96) bytes, the same as the buffer size and the length passed to
  // exec_read.
  const unsigned char inquiry[6] = {0x12, 0x00, 0x00, 0x00, 0x60, 0x00};
  std::vector<unsigned char> data(0x60, 0);
  EXPECT_EQ(usb->exec_read(inquiry, 6, data.data(), 0x60), 0);
  // Built from the whole range, not as a C string, so zero bytes in the reply do not end the
  // search early.
  std::string text(data.begin(), data.end());
  EXPECT_NE(text.find("VK-SIM"), std::string::npos);
  EXPECT_EQ(usb->Release(), 0);
}

TEST_F(UsbSimulationBuildTest, simulated_scanner_keeps_to_the_configured_ids) {
  auto create = reinterpret_cast<PFN_CreateZelUSB2>(dlsym(library_, "CreateZelUSB2"));
  IZelUSBLinux2* usb = nullptr;
  ASSERT_EQ(create(&usb), 0);
  // Creation succeeds whatever the ids; the mismatch shows only in the result of init, and the
  // object still has to be released.
  EXPECT_EQ(usb->init("0x1:0x2:1:1:2:0"), ZELUSB_INIT_NOT_OPEN);
  usb->Release();
}

}  // namespace
