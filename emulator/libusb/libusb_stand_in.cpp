// Stand-in libusb-1.0: the functions the transport uses, answered by the
// emulated scanner (BulkDevice over the device model). Only the build's
// vendor and product id open; any other pair is an absent scanner.
//
// Threads: every entry point takes g_device_mutex; the device state lives
// under it.
#include <libusb-1.0/libusb.h>

#include <time.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#include "build_config.h"
#include "emulator/libusb/bulk_device.h"
#include "emulator/libusb/stand_in_control.h"

// Carries no state; it only gives libusb_init() something to hand out and libusb_exit() something
// to delete.
struct libusb_context {
  int unused = 0;
};

// claim_refused is copied from the behaviour at open, so it holds for the life of the handle.
// Transfers are let through only while claimed is set.
struct libusb_device_handle {
  bool claimed = false;
  bool claim_refused = false;
};

namespace {

using emu_usb::stand_in::UsbOperation;

// The one emulated scanner of the process, shared by all handles. device keeps a reference to
// *behaviour, so behaviour has to outlive it whenever either is replaced.
struct EmulatedScanner {
  std::unique_ptr<emu_usb::DeviceBehaviour> behaviour;
  emu::DeviceModel* model = nullptr;  // the default device's model (owned by behaviour), null once installed
  std::unique_ptr<emu_usb::BulkDevice> device;
  std::vector<UsbOperation> operations;
  // Only a test that installed its device reads the operations back; a
  // frontend's long batch records nothing, so its memory stays flat.
  bool recording = false;
  bool kernel_driver_active = false;
  int open_handles = 0;
};

std::mutex g_device_mutex;
// The two measuring variables are atomics because they are read and written without
// g_device_mutex.
std::atomic<bool> g_measure_device_cpu{false};
std::atomic<uint64_t> g_device_cpu_ns{0};

// Counts only time this thread spends on a CPU, so being blocked on the mutex adds nothing.
uint64_t thread_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// Adds the CPU time of the calling thread between construction and
// destruction to the device's, while measuring.
class DeviceCpuSpan {
 public:
  // A start of 0 marks a span that is not measured. The flag is read only here, so a span begun
  // while measuring is counted even if measuring stops before it ends.
  DeviceCpuSpan() : m_start(g_measure_device_cpu.load(std::memory_order_relaxed) ? thread_cpu_ns() : 0) {}
  ~DeviceCpuSpan() {
    if (m_start != 0) g_device_cpu_ns.fetch_add(thread_cpu_ns() - m_start, std::memory_order_relaxed);
  }
  DeviceCpuSpan(const DeviceCpuSpan&) = delete;
  DeviceCpuSpan& operator=(const DeviceCpuSpan&) = delete;

 private:
  uint64_t m_start;
};

EmulatedScanner& scanner() {
  // Never destroyed: libusb users may call in from exit handlers.
  static EmulatedScanner* instance = new EmulatedScanner();
  return *instance;
}

// Only the exact text "0" selects protocol 0; unset, empty, "1" or "00" all give protocol 1.
int protocol_from_environment() {
  const char* text = getenv("VKT_EMU_USB_PROTOCOL");
  return text != nullptr && text[0] == '0' && text[1] == '\0' ? 0 : 1;
}

// The caller must hold g_device_mutex. The default device is built from the environment on first
// need; once install() has set a device, this just returns it.
emu_usb::BulkDevice& device_locked() {
  EmulatedScanner& s = scanner();
  if (!s.device) {
    std::unique_ptr<emu::DeviceModel> model = emu::DeviceModel::from_environment();
    // The plain pointer is taken before the move, while model still owns the object; behaviour
    // owns it afterwards.
    s.model = model.get();
    s.behaviour = std::make_unique<emu_usb::ModelBehaviour>(std::move(model));
    s.device = std::make_unique<emu_usb::BulkDevice>(*s.behaviour, protocol_from_environment());
  }
  return *s.device;
}

// The caller must hold g_device_mutex. The bytes are copied, so the host may reuse its buffer; a
// null buffer or a moved count of 0 or less records none.
void record(UsbOperation::Kind kind, uint8_t endpoint, int requested, const uint8_t* bytes, int moved, int result) {
  if (!scanner().recording) return;
  UsbOperation operation{kind, endpoint, requested, {}, result};
  if (bytes != nullptr && moved > 0) operation.bytes.assign(bytes, bytes + moved);
  scanner().operations.push_back(std::move(operation));
}

}  // namespace

namespace emu_usb::stand_in {

void install(std::unique_ptr<DeviceBehaviour> behaviour, int protocol) {
  std::lock_guard<std::mutex> guard(g_device_mutex);
  EmulatedScanner& s = scanner();
  // The old device goes first, because it refers to the behaviour that is replaced two lines down.
  // With model null, the stream and feeder calls answer false or empty. Operations recorded
  // earlier and the count of open handles are kept.
  s.device.reset();
  s.model = nullptr;
  s.behaviour = std::move(behaviour);
  s.device = std::make_unique<BulkDevice>(*s.behaviour, protocol);
  s.recording = true;
}

std::vector<UsbOperation> operations() {
  std::lock_guard<std::mutex> guard(g_device_mutex);
  return scanner().operations;
}

void clear_operations() {
  std::lock_guard<std::mutex> guard(g_device_mutex);
  scanner().operations.clear();
}

void set_kernel_driver_active(bool active) {
  std::lock_guard<std::mutex> guard(g_device_mutex);
  scanner().kernel_driver_active = active;
}

int open_handles() {
  std::lock_guard<std::mutex> guard(g_device_mutex);
  return scanner().open_handles;
}

bool keep_streams(bool keep) {
  std::lock_guard<std::mutex> guard(g_device_mutex);
  // Called for its side effect: it builds the default device if there is none, so that a null
  // model below can only mean an installed one.
  device_locked();
  if (scanner().model == nullptr) return false;
  scanner().model->keep_streams(keep);
  return true;
}

std::vector<std::vector<uint8_t>> kept_streams() {
  std::lock_guard<std::mutex> guard(g_device_mutex);
  device_locked();
  return scanner().model == nullptr ? std::vector<std::vector<uint8_t>>() : scanner().model->kept_streams();
}

// Takes no lock itself: the overload it calls locks g_device_mutex, which is not recursive.
bool reload_feeder() { return reload_feeder(0, SIZE_MAX); }

bool reload_feeder(size_t first, size_t count) {
  std::lock_guard<std::mutex> guard(g_device_mutex);
  device_locked();
  if (scanner().model == nullptr) return false;
  scanner().model->reload_feeder(first, count);
  return true;
}

void measure_device_cpu(bool measure) { g_measure_device_cpu.store(measure); }

// A running total that is never set back, so a single stretch is measured as the difference of two
// readings.
uint64_t device_cpu_ns() { return g_device_cpu_ns.load(); }

}  // namespace emu_usb::stand_in

extern "C" {

int libusb_init(libusb_context** context) {
  // A null context asks for libusb's default context; nothing is allocated for it.
  if (context != nullptr) {
    *context = new (std::nothrow) libusb_context();
    if (*context == nullptr) return LIBUSB_ERROR_NO_MEM;
  }
  return LIBUSB_SUCCESS;
}

void libusb_exit(libusb_context* context) { delete context; }

libusb_device_handle* libusb_open_device_with_vid_pid(libusb_context* /*context*/, uint16_t vendor_id,
                                                      uint16_t product_id) {
  std::lock_guard<std::mutex> guard(g_device_mutex);
  // Checked before device_locked(), so asking for another id neither builds the device nor leaves
  // a record.
  if (vendor_id != static_cast<uint16_t>(VKT_USB_VENDOR_ID) ||
      product_id != static_cast<uint16_t>(VKT_USB_PRODUCT_ID)) {
    return nullptr;
  }
  emu_usb::BulkDevice& device = device_locked();
  if (scanner().behaviour->open_refused()) {
    // The caller only sees a null handle; the reason is kept in the recorded operation.
    record(UsbOperation::open, 0, 0, nullptr, 0, LIBUSB_ERROR_ACCESS);
    return nullptr;
  }
  // Opening acts like plugging the scanner in again: reconnect() ends an earlier disconnect fault,
  // which reset() alone would leave standing.
  device.reconnect();
  device.reset();
  auto* handle = new (std::nothrow) libusb_device_handle();
  if (handle == nullptr) return nullptr;
  handle->claim_refused = scanner().behaviour->claim_refused();
  ++scanner().open_handles;
  record(UsbOperation::open, 0, 0, nullptr, 0, LIBUSB_SUCCESS);
  return handle;
}

// The device state is left alone; an exchange cut off by closing is dropped by the reset() of the
// next open.
void libusb_close(libusb_device_handle* handle) {
  if (handle == nullptr) return;
  std::lock_guard<std::mutex> guard(g_device_mutex);
  --scanner().open_handles;
  record(UsbOperation::close, 0, 0, nullptr, 0, LIBUSB_SUCCESS);
  delete handle;
}

int libusb_kernel_driver_active(libusb_device_handle* handle, int interface_number) {
  if (handle == nullptr || interface_number != 0) return LIBUSB_ERROR_NOT_FOUND;
  std::lock_guard<std::mutex> guard(g_device_mutex);
  return scanner().kernel_driver_active ? 1 : 0;
}

int libusb_detach_kernel_driver(libusb_device_handle* handle, int interface_number) {
  if (handle == nullptr || interface_number != 0) return LIBUSB_ERROR_NOT_FOUND;
  std::lock_guard<std::mutex> guard(g_device_mutex);
  // The result is taken before the flag is cleared, so a first detach succeeds and a second one
  // answers LIBUSB_ERROR_NOT_FOUND.
  int result = scanner().kernel_driver_active ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
  scanner().kernel_driver_active = false;
  record(UsbOperation::detach, 0, 0, nullptr, 0, result);
  return result;
}

// For claim and release the interface number is recorded in the operation's requested-length
// field.
int libusb_claim_interface(libusb_device_handle* handle, int interface_number) {
  if (handle == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  std::lock_guard<std::mutex> guard(g_device_mutex);
  int result = LIBUSB_SUCCESS;
  if (interface_number != 0) {
    result = LIBUSB_ERROR_NOT_FOUND;
  } else if (handle->claim_refused) {
    result = LIBUSB_ERROR_BUSY;
  } else {
    handle->claimed = true;
  }
  record(UsbOperation::claim, 0, interface_number, nullptr, 0, result);
  return result;
}

int libusb_release_interface(libusb_device_handle* handle, int interface_number) {
  if (handle == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  std::lock_guard<std::mutex> guard(g_device_mutex);
  // Releasing an interface that was not claimed, or was already released, answers
  // LIBUSB_ERROR_NOT_FOUND.
  int result = handle->claimed && interface_number == 0 ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
  if (result == LIBUSB_SUCCESS) handle->claimed = false;
  record(UsbOperation::release, 0, interface_number, nullptr, 0, result);
  return result;
}

int libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
                         int* transferred, unsigned int timeout) {
  // Declared before the lock guard, so it is destroyed after it and the span covers the whole
  // call, recording included.
  const DeviceCpuSpan device_cpu;
  int moved = 0;
  if (transferred != nullptr) *transferred = 0;
  if (handle == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  std::lock_guard<std::mutex> guard(g_device_mutex);
  emu_usb::BulkDevice& device = device_locked();
  // The top bit of the address gives the direction: 0x81 is IN, 0x02 is OUT.
  UsbOperation::Kind kind = (endpoint & LIBUSB_ENDPOINT_IN) ? UsbOperation::bulk_in : UsbOperation::bulk_out;
  int result;
  if (!handle->claimed) {
    // Interface held by another process: the kernel refuses the transfer.
    result = LIBUSB_ERROR_BUSY;
  } else {
    result = device.transfer(endpoint, data, length, &moved, timeout);
  }
  // An OUT transfer records what the host offered, an IN what the device gave.
  if (kind == UsbOperation::bulk_out) {
    // The full offered length is recorded even when the transfer failed or was cut short; the
    // result shows which.
    record(kind, endpoint, length, data, length, result);
  } else {
    record(kind, endpoint, length, data, moved, result);
  }
  // Written on failure too, where moved is 0 unless the device counted some bytes.
  if (transferred != nullptr) *transferred = moved;
  return result;
}

int libusb_clear_halt(libusb_device_handle* handle, unsigned char endpoint) {
  if (handle == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
  const DeviceCpuSpan device_cpu;
  std::lock_guard<std::mutex> guard(g_device_mutex);
  int result = device_locked().clear_halt(endpoint);
  record(UsbOperation::clear_halt, endpoint, 0, nullptr, 0, result);
  return result;
}

const char* libusb_error_name(int code) { return emu_usb::error_name(code); }

}  // extern "C"
