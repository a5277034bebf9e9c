// The transport's USB seam in the simulation build: no libusb, the
// simulated scanner (DeviceModel::simulated) answers in-process over the
// same device-side framing as the stand-in libusb (framing 1, the backend's
// default configuration).
//
// Threads: g_simulated_mutex guards the process-wide simulated device.
#include <memory>
#include <mutex>
#include <new>

#include "build_config.h"
#include "emulator/libusb/bulk_device.h"
#include "usb/usb_seam.h"

namespace zelusb::seam {

// Carries no state. init allocates one so that success yields a non-null pointer, and
// open_device_with_vid_pid ignores it.
struct Context {
  int unused = 0;
};

// claimed is the gate for bulk_transfer: claim_interface sets it, release_interface clears it, and
// a new handle starts without it.
struct Handle {
  bool claimed = false;
};

namespace {

// These are libusb's own error numbers, written out because no libusb header is included here.
constexpr int kErrorNotFound = -5;
constexpr int kErrorBusy = -6;
constexpr int kErrorInvalidParam = -2;
constexpr int kSimulatedProtocol = 1;

// behaviour must stay declared before device: members are built in declaration order, and device
// is constructed from it.
struct SimulatedScanner {
  emu_usb::ModelBehaviour behaviour{emu::DeviceModel::simulated()};
  emu_usb::BulkDevice device{behaviour, kSimulatedProtocol};
};

std::mutex g_simulated_mutex;

// Callers hold g_simulated_mutex. The scanner is built on first use and outlives every Handle.
SimulatedScanner& simulated_scanner() {
  static SimulatedScanner* instance = new SimulatedScanner();  // lives to process end
  return *instance;
}

}  // namespace

int init(Context** context) {
  *context = new (std::nothrow) Context();
  // -11 is libusb's out-of-memory code.
  return *context != nullptr ? 0 : -11;
}

void exit(Context* context) { delete context; }

// Null stands for other ids, a refused open or a failed allocation alike. The ids are compared
// first, so a mismatch neither locks nor creates the scanner.
Handle* open_device_with_vid_pid(Context* /*context*/, uint16_t vendor_id, uint16_t product_id) {
  if (vendor_id != static_cast<uint16_t>(VKT_USB_VENDOR_ID) ||
      product_id != static_cast<uint16_t>(VKT_USB_PRODUCT_ID)) {
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(g_simulated_mutex);
  SimulatedScanner& scanner = simulated_scanner();
  if (scanner.behaviour.open_refused()) return nullptr;
  // Closing a handle leaves the scanner untouched, so both calls run at each open.
  scanner.device.reconnect();
  scanner.device.reset();
  return new (std::nothrow) Handle();
}

int kernel_driver_active(Handle* /*handle*/, int /*interface_number*/) { return 0; }

// Consistent with kernel_driver_active answering 0: there is no driver to detach.
int detach_kernel_driver(Handle* /*handle*/, int /*interface_number*/) { return kErrorNotFound; }

int claim_interface(Handle* handle, int interface_number) {
  if (handle == nullptr) return kErrorInvalidParam;
  if (interface_number != 0) return kErrorNotFound;
  std::lock_guard<std::mutex> guard(g_simulated_mutex);
  if (simulated_scanner().behaviour.claim_refused()) return kErrorBusy;
  handle->claimed = true;
  return 0;
}

// Needs an earlier claim; a second release in a row answers kErrorNotFound.
int release_interface(Handle* handle, int interface_number) {
  if (handle == nullptr || !handle->claimed || interface_number != 0) return kErrorNotFound;
  handle->claimed = false;
  return 0;
}

void close(Handle* handle) { delete handle; }

// transferred must not be null: it is zeroed before the checks, so early errors report 0 bytes.
// The lock lasts for the whole transfer, holding up other transfers, claims and opens meanwhile.
int bulk_transfer(Handle* handle, unsigned char endpoint, unsigned char* data, int length, int* transferred,
                  unsigned int timeout_ms) {
  *transferred = 0;
  if (handle == nullptr) return kErrorInvalidParam;
  if (!handle->claimed) return kErrorBusy;
  std::lock_guard<std::mutex> guard(g_simulated_mutex);
  return simulated_scanner().device.transfer(endpoint, data, length, transferred, timeout_ms);
}

// Unlike bulk_transfer, this works on an unclaimed handle.
int clear_halt(Handle* handle, unsigned char endpoint) {
  if (handle == nullptr) return kErrorInvalidParam;
  std::lock_guard<std::mutex> guard(g_simulated_mutex);
  return simulated_scanner().device.clear_halt(endpoint);
}

const char* error_name(int code) { return emu_usb::error_name(code); }

}  // namespace zelusb::seam
