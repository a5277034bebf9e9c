// Loads the transport library (linked against the stand-in libusb, which
// this test executable loads first) and installs a scripted scanner.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "build_config.h"
#include "emulator/libusb/stand_in_control.h"
#include "tests/usb/scripted_device.h"
#include "border/zelusb.h"

namespace usbtest {

using Bytes = std::vector<uint8_t>;
using emu_usb::stand_in::UsbOperation;

// Builds the colon-separated string for init: vendor and product in hex, the framing, the fixed
// fields 1 and 2, then the stall type. The defaults end in ":1:1:2:0", and default_init_string(1,
// 2) ends in ":1:1:2:2".
inline std::string default_init_string(int protocol = 1, int stall_type = 0) {
  char text[128];
  snprintf(text, sizeof text, "0x%lx:0x%lx:%d:1:2:%d", static_cast<unsigned long>(VKT_USB_VENDOR_ID),
           static_cast<unsigned long>(VKT_USB_PRODUCT_ID), protocol, stall_type);
  return text;
}

// Ends an object through its own Release instead of delete, since it was created inside the loaded
// library.
struct UsbObjectDeleter {
  void operator()(IZelUSBLinux2* object) const {
    if (object != nullptr) object->Release();
  }
};
using UsbObject = std::unique_ptr<IZelUSBLinux2, UsbObjectDeleter>;

// Prepares the library, its factory and a scripted scanner for framing 1, but opens nothing. A
// test scripts device_ first and then calls open; for another framing it calls install_device
// before that.
class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = std::string(VKT_LIB_OUTPUT_DIR) + "/ZelUSBLinux.so";
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    create_ = reinterpret_cast<PFN_CreateZelUSB2>(dlsym(library_, "CreateZelUSB2"));
    ASSERT_NE(create_, nullptr);
    // The mangled name of the static member CZelUSB::s_timeout. dlsym gives its address, so reads
    // and writes through timeout_ reach the library's live value.
    timeout_ = static_cast<long*>(dlsym(library_, "_ZN7CZelUSB9s_timeoutE"));
    ASSERT_NE(timeout_, nullptr);
    install_device(1);
  }

  void TearDown() override {
    // Must come before dlclose: Release runs code in the library, and the member would otherwise
    // be destroyed only after the unload.
    usb_.reset();
    if (library_ != nullptr) dlclose(library_);
  }

  // Installs a fresh scripted scanner speaking the given framing; answers it.
  ScriptedDevice& install_device(int protocol) {
    auto device = std::make_unique<ScriptedDevice>();
    device_ = device.get();
    emu_usb::stand_in::install(std::move(device), protocol);
    return *device_;
  }

  // Creates and opens the transport; clears the recorded operations.
  void open(const std::string& init_string) {
    IZelUSBLinux2* object = nullptr;
    ASSERT_EQ(create_(&object), 0);
    // Ownership is taken before init, so an object whose init fails is still released.
    usb_.reset(object);
    ASSERT_EQ(usb_->init(init_string.c_str()), ZELUSB_INIT_OPEN);
    // Removes what init itself recorded, so tests see only the operations of their own exchanges.
    emu_usb::stand_in::clear_operations();
  }

  // Bulk transfers and halt clears recorded since the last clear.
  static std::vector<UsbOperation> traffic() {
    std::vector<UsbOperation> result;
    for (const UsbOperation& operation : emu_usb::stand_in::operations()) {
      // Leaves out open, close, claim and release, which are not transfers; tests of reopening
      // read the full list instead.
      if (operation.kind == UsbOperation::bulk_out || operation.kind == UsbOperation::bulk_in ||
          operation.kind == UsbOperation::clear_halt) {
        result.push_back(operation);
      }
    }
    return result;
  }

  void* library_ = nullptr;
  PFN_CreateZelUSB2 create_ = nullptr;
  long* timeout_ = nullptr;
  ScriptedDevice* device_ = nullptr;
  UsbObject usb_;
};

// Gives the expected 24-byte command block: 12 header bytes, the CDB, then zeros. A 6-byte CDB
// fills bytes 12 to 17 and leaves 6 zeros. The CDB may have at most 12 bytes, as the final resize
// would cut a longer one.
inline Bytes command_block(const Bytes& cdb) {
  // Built by appending into reserved room: GCC 12 at -O3 warns falsely on
  // vector::insert into a vector made from an initializer list.
  static const uint8_t header[] = {0x00, 0x00, 0x00, 0x14, 0x00, 0x01, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00};
  Bytes block;
  block.reserve(sizeof header + cdb.size() + 24);
  block.assign(header, header + sizeof header);
  for (uint8_t byte : cdb) block.push_back(byte);
  block.resize(24, 0x00);
  return block;
}

// Writes length_field big-endian, so 18 becomes 00 00 00 12, followed by 8 fixed bytes and the
// data. The length is a separate argument and is not checked against data.size().
inline Bytes data_block(uint32_t length_field, const Bytes& data) {
  const uint8_t header[] = {static_cast<uint8_t>(length_field >> 24), static_cast<uint8_t>(length_field >> 16),
                            static_cast<uint8_t>(length_field >> 8), static_cast<uint8_t>(length_field),
                            0x00, 0x02, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x00};
  Bytes block;
  block.reserve(sizeof header + data.size());
  block.assign(header, header + sizeof header);
  for (uint8_t byte : data) block.push_back(byte);
  return block;
}

// For example, value 6 and size 8 give 00 00 00 06 00 00 00 00. A size below 4 would cut the value
// itself.
inline Bytes be32_then_zero(uint32_t value, size_t size) {
  Bytes bytes = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                 static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  bytes.resize(size, 0x00);
  return bytes;
}

}  // namespace usbtest
