// The seam over the system's libusb-1.0.
#include <libusb-1.0/libusb.h>

#include "usb/usb_seam.h"

namespace zelusb::seam {

namespace {
// Context is declared but never defined, so a Context pointer is just libusb's own pointer under
// another type. It can be passed through the seam but not dereferenced outside libusb.
libusb_context* to_libusb(Context* context) { return reinterpret_cast<libusb_context*>(context); }
// The same cast for device handles; the argument type selects the overload.
libusb_device_handle* to_libusb(Handle* handle) { return reinterpret_cast<libusb_device_handle*>(handle); }
}  // namespace

// The local pointer starts as null and is stored whatever the result, so the caller's variable
// never stays uninitialised.
int init(Context** context) {
  libusb_context* created = nullptr;
  int result = libusb_init(&created);
  *context = reinterpret_cast<Context*>(created);
  return result;
}

void exit(Context* context) { libusb_exit(to_libusb(context)); }

// Answers null both when no device matches and when the match cannot be opened; libusb gives no
// code here to tell the two apart.
Handle* open_device_with_vid_pid(Context* context, uint16_t vendor_id, uint16_t product_id) {
  return reinterpret_cast<Handle*>(libusb_open_device_with_vid_pid(to_libusb(context), vendor_id, product_id));
}

// Answers 1 when a kernel driver holds the interface, 0 when none does, and a negative code on
// failure.
int kernel_driver_active(Handle* handle, int interface_number) {
  return libusb_kernel_driver_active(to_libusb(handle), interface_number);
}

int detach_kernel_driver(Handle* handle, int interface_number) {
  return libusb_detach_kernel_driver(to_libusb(handle), interface_number);
}

// libusb requires the claim before any transfer on the interface's endpoints.
int claim_interface(Handle* handle, int interface_number) {
  return libusb_claim_interface(to_libusb(handle), interface_number);
}

int release_interface(Handle* handle, int interface_number) {
  return libusb_release_interface(to_libusb(handle), interface_number);
}

// Every handle must be closed before its context goes through exit.
void close(Handle* handle) { libusb_close(to_libusb(handle)); }

// Bit 7 of endpoint gives the direction: set reads into data, clear writes from it. A time-out of
// 0 waits without limit, and transferred can be above zero even when the call reports a time-out.
int bulk_transfer(Handle* handle, unsigned char endpoint, unsigned char* data, int length,
                  int* transferred, unsigned int timeout_ms) {
  return libusb_bulk_transfer(to_libusb(handle), endpoint, data, length, transferred, timeout_ms);
}

int clear_halt(Handle* handle, unsigned char endpoint) { return libusb_clear_halt(to_libusb(handle), endpoint); }

// The text is a constant owned by libusb and must not be freed.
const char* error_name(int code) { return libusb_error_name(code); }

}  // namespace zelusb::seam
