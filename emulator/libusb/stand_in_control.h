// Test control of the stand-in libusb: install a device, read back every
// USB operation the host made. Exported by the stand-in libusb-1.0.so.0.
#pragma once

#include <cstddef>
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

// The default device (the model from the environment, created on first
// use): its pre-rendered mode, the streams it keeps and its feeder
// (emu::DeviceModel). False or empty when a test installed its own device.
bool keep_streams(bool keep);
std::vector<std::vector<uint8_t>> kept_streams();
bool reload_feeder();
bool reload_feeder(size_t first, size_t count);  // count sheets from sheet first + 1 on

// From measure_device_cpu(true) on, the CPU time the calling threads spend
// inside the device's bulk transfers and halt clearing is summed: the
// device's own cost, which a benchmark of the host takes off.
void measure_device_cpu(bool measure);
uint64_t device_cpu_ns();

}  // namespace emu_usb::stand_in
