// Test control of the stand-in libusb: install a device, read back every
// USB operation the host made. Exported by the stand-in libusb-1.0.so.0.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "emulator/libusb/bulk_device.h"

namespace emu_usb::stand_in {

struct UsbOperation {
  enum Kind { open, close, claim, release, detach, bulk_out, bulk_in, clear_halt } kind;
  uint8_t endpoint = 0;
  int requested = 0;           // bytes the host asked to move
  std::vector<uint8_t> bytes;  // bytes that moved (either direction)
  int result = 0;              // libusb code answered
};

// Replaces the process's device (default: the model from the environment,
// framing from VKT_EMU_USB_PROTOCOL, 1 when unset) and from then on records
// every USB operation (the default device records none).
void install(std::unique_ptr<DeviceBehaviour> behaviour, int protocol);
std::vector<UsbOperation> operations();
void clear_operations();
void set_kernel_driver_active(bool active);
int open_handles();

}  // namespace emu_usb::stand_in
