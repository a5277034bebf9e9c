// The transport's only door to the USB stack. The product build implements
// it over libusb-1.0 (usb_seam_libusb.cpp); the simulation build swaps that
// one file for an in-process device. Codes are libusb's (0 success, negative
// LIBUSB_ERROR_*).
#pragma once

#include <cstdint>

namespace zelusb::seam {

struct Context;
struct Handle;

int init(Context** context);
void exit(Context* context);
Handle* open_device_with_vid_pid(Context* context, uint16_t vendor_id, uint16_t product_id);
int kernel_driver_active(Handle* handle, int interface_number);
int detach_kernel_driver(Handle* handle, int interface_number);
int claim_interface(Handle* handle, int interface_number);
int release_interface(Handle* handle, int interface_number);
void close(Handle* handle);
int bulk_transfer(Handle* handle, unsigned char endpoint, unsigned char* data, int length,
                  int* transferred, unsigned int timeout_ms);
int clear_halt(Handle* handle, unsigned char endpoint);
const char* error_name(int code);

}  // namespace zelusb::seam
