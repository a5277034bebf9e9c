// Lifecycle of CZelUSB and its exported exchange entry points.
#include "usb/zel_usb.h"

#include <cstring>
#include <new>

#include "usb/init_field.h"
#include "usb/usb_wire.h"
#include "usb/zelusb_log.h"

using zelusb::zelusb_get_init_field;
using zelusb::zelusb_trace_scsi;
using zelusb::zelusb_write_log;

// One value for all objects: changing it alters the time-out of every open transport.
long CZelUSB::s_timeout = ZELUSB_TRANSFER_TIMEOUT_MS;

namespace {
constexpr int kInterface = 0;
constexpr unsigned char kRequestSenseCdb[6] = {0x03, 0x00, 0x00, 0x00, 0x0E, 0x00};
constexpr long kRequestSenseLength = 14;
constexpr long kInformationProtocol = 0;

// Bounds the caller's length to what a command block holds: -1 becomes 0, 6 stays 6 and 16 becomes
// 12. The trace and the exchange both use the bounded value, so neither reads more than 12 bytes
// of the CDB.
size_t cdb_size(long cdb_length) {
  if (cdb_length < 0) return 0;
  return static_cast<size_t>(cdb_length) < zelusb::kMaxCdbSize ? static_cast<size_t>(cdb_length)
                                                                : zelusb::kMaxCdbSize;
}
}  // namespace

CZelUSB::CZelUSB() = default;

// Closes a device that is still open; after an earlier uninit the pointers are null and nothing is
// released twice.
CZelUSB::~CZelUSB() { uninit(); }

long CZelUSB::AddRef() { return ++m_count; }

// The count starts at 1 for the creator, so a Release without any AddRef destroys the object.
// After the delete no member may be read, hence the literal 0.
long CZelUSB::Release() {
  if (--m_count <= 0) {
    delete this;
    return 0;
  }
  return m_count;
}

// Takes the mutex and leaves the work to init_locked, which code already holding the mutex can
// call directly.
long CZelUSB::init(const char* init_string) {
  std::lock_guard<std::mutex> guard(m_mutex);
  return init_locked(init_string);
}

// Opens in a fixed order: context, device, kernel driver, interface claim, buffer, then the
// settings. The caller holds m_mutex.
long CZelUSB::init_locked(const char* init_string) {
  const char* text = init_string != nullptr ? init_string : "";
  zelusb_write_log("CZelUSB::init(%s) start", text);
  // A second init without uninit would leak the open device.
  if (m_handle != nullptr || m_ctx != nullptr) uninit_locked();

  int result = zelusb::seam::init(&m_ctx);
  if (result != 0) {
    zelusb_write_log("libusb_init() error %d", result);
    m_ctx = nullptr;
    return ZELUSB_INIT_NOT_OPEN;
  }

  long vendor_id = zelusb_get_init_field(text, zelusb::kFieldVendorId);
  long product_id = zelusb_get_init_field(text, zelusb::kFieldProductId);
  long protocol = zelusb_get_init_field(text, zelusb::kFieldProtocol);
  long read_endpoint = zelusb_get_init_field(text, zelusb::kFieldReadEndpoint);
  long write_endpoint = zelusb_get_init_field(text, zelusb::kFieldWriteEndpoint);
  long stall_type = zelusb_get_init_field(text, zelusb::kFieldStallType);

  // Only the low 16 bits of each field are used: 0x11234 would search for 0x1234.
  uint16_t vendor16 = static_cast<uint16_t>(vendor_id);
  uint16_t product16 = static_cast<uint16_t>(product_id);
  m_handle = zelusb::seam::open_device_with_vid_pid(m_ctx, vendor16, product16);
  if (m_handle == nullptr) {
    zelusb_write_log("libusb_open_device_with_vid_pid(m_ctx, 0x%x, 0x%x) error", vendor16, product16);
    // The context stays in m_ctx here; the next init or uninit finds it there and frees it.
    return ZELUSB_INIT_NOT_OPEN;
  }
  zelusb_write_log("handle is 0x%x, product id is 0x%x",
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_handle)), product16);

  // Only 1 means a driver is attached; 0 and error codes skip the detach. A failed detach does not
  // end the open, because the claim below decides whether the interface can be used.
  if (zelusb::seam::kernel_driver_active(m_handle, kInterface) == 1) {
    zelusb_write_log("libusb_detach_kernel_driver() start");
    if (zelusb::seam::detach_kernel_driver(m_handle, kInterface) == 0) {
      zelusb_write_log("libusb_detach_kernel_driver() return 0");
    }
    zelusb_write_log("libusb_detach_kernel_driver() end");
  }

  result = zelusb::seam::claim_interface(m_handle, kInterface);
  if (result != 0) {
    // Another process holds the scanner: every exchange would fail, so the
    // open does.
    zelusb_write_log("libusb_claim_interface() errror %d (%s)", result, zelusb::seam::error_name(result));
    // The claim failed, so the handle is closed without a release. Setting it to null keeps a
    // later uninit from closing it again.
    zelusb::seam::close(m_handle);
    m_handle = nullptr;
    return ZELUSB_INIT_NOT_OPEN;
  }

  // A buffer that already exists is kept, since its size does not depend on the device.
  if (m_buffer == nullptr) m_buffer = new (std::nothrow) uint8_t[zelusb::kTransferBufferSize];

  m_stall_type = stall_type;
  m_protocol = protocol;
  zelusb_write_log("protocol version %d", static_cast<int>(m_protocol));
  zelusb_write_log("stall type %d", static_cast<int>(m_stall_type));
  // Bit 7 marks an IN endpoint in USB addressing: a field value of 1 becomes 0x81. The write
  // endpoint keeps its value, so 2 stays 2.
  m_endpoint_read = static_cast<uint8_t>(read_endpoint | 0x80);
  m_endpoint_write = static_cast<uint8_t>(write_endpoint);
  zelusb_write_log("endpoint[READ] %d", m_endpoint_read & 0x7F);
  zelusb_write_log("endpoint[WRITE] %d", m_endpoint_write);

  // Kept for the reopen of stall recovery 2; init_string may be that copy.
  if (text != m_init_string) {
    // The copy is cut to 63 characters; strncpy adds no terminator to a string that fills the
    // space, so the next line does.
    strncpy(m_init_string, text, sizeof m_init_string - 1);
    m_init_string[sizeof m_init_string - 1] = '\0';
  }
  zelusb_write_log("CZelUSB::init(%s) end", text);
  return ZELUSB_INIT_OPEN;
}

void CZelUSB::uninit() {
  std::lock_guard<std::mutex> guard(m_mutex);
  uninit_locked();
}

// Undoes init in reverse: interface, handle, context, then buffer. Each pointer is tested and set
// to null, so the call also suits a partly finished init and can be repeated. The caller holds
// m_mutex.
void CZelUSB::uninit_locked() {
  zelusb_write_log("CZelUSB::uninit() start");
  if (m_handle != nullptr) {
    zelusb::seam::release_interface(m_handle, kInterface);
    zelusb::seam::close(m_handle);
    m_handle = nullptr;
  }
  if (m_ctx != nullptr) {
    zelusb::seam::exit(m_ctx);
    m_ctx = nullptr;
  }
  delete[] m_buffer;
  m_buffer = nullptr;
  zelusb_write_log("CZelUSB::uninit() end");
}

// Traces the command before sending it, then runs the exchange under the mutex. Null data is
// accepted only with length 0; a null cdb or a negative length answers ZELUSB_E_FAIL with nothing
// sent.
long CZelUSB::exec_write(const unsigned char* cdb, long cdb_length, const unsigned char* data, long length) {
  std::lock_guard<std::mutex> guard(m_mutex);
  size_t cdb_bytes = cdb_size(cdb_length);
  zelusb_trace_scsi(cdb, static_cast<long>(cdb_bytes), data, length);
  long result = ZELUSB_E_FAIL;
  if (cdb != nullptr && length >= 0 && (data != nullptr || length == 0)) {
    result = write_exchange(cdb, cdb_bytes, data, static_cast<size_t>(length));
  }
  if (result != 0) zelusb_write_log("exec_write() error %d", static_cast<int>(result));
  return result;
}

// Serves two purposes: with a CDB it runs a read exchange, and with a null cdb it answers a
// question about the transport itself without any transfer.
long CZelUSB::exec_read(const unsigned char* cdb, long cdb_length, unsigned char* data, long length) {
  std::lock_guard<std::mutex> guard(m_mutex);
  long result = ZELUSB_E_FAIL;
  if (cdb == nullptr) {
    // In this form cdb_length is not a length but the number of the information wanted.
    result = read_information(cdb_length, data, length);
  } else {
    size_t cdb_bytes = cdb_size(cdb_length);
    if (length >= 0 && (data != nullptr || length == 0)) {
      result = read_exchange(cdb, cdb_bytes, data, static_cast<size_t>(length));
    }
    // Traced after the exchange, unlike a write, so that the log shows the bytes that came in.
    zelusb_trace_scsi(cdb, static_cast<long>(cdb_bytes), data, length);
  }
  if (result != 0) zelusb_write_log("exec_read() error %d", static_cast<int>(result));
  return result;
}

long CZelUSB::exec_none(const unsigned char* cdb, long cdb_length) {
  std::lock_guard<std::mutex> guard(m_mutex);
  size_t cdb_bytes = cdb_size(cdb_length);
  long result = cdb != nullptr ? none_exchange(cdb, cdb_bytes) : ZELUSB_E_FAIL;
  zelusb_trace_scsi(cdb, static_cast<long>(cdb_bytes), nullptr, 0);
  if (result != 0) zelusb_write_log("exec_none() error %d", static_cast<int>(result));
  return result;
}

// Takes no lock itself: exec_read locks m_mutex, which is not recursive. The caller's buffer must
// hold 14 bytes.
long CZelUSB::request_sense(unsigned char* sense) {
  if (sense == nullptr) return ZELUSB_E_FAIL;
  return exec_read(kRequestSenseCdb, sizeof kRequestSenseCdb, sense, kRequestSenseLength);
}

// Writes the protocol as a 64-bit integer, which is why size must be at least 8 whatever the width
// of long. The caller holds m_mutex.
long CZelUSB::read_information(long what, unsigned char* output, long size) {
  if (what != kInformationProtocol || output == nullptr || size < 8) return ZELUSB_E_FAIL;
  int64_t protocol = m_protocol;
  memcpy(output, &protocol, sizeof protocol);
  return ZELUSB_OK;
}

// Holds nothing between calls: each exchange takes m_mutex for itself, so lock and unlock do not
// group several exchanges.
long CZelUSB::lock(long /*timeout*/) { return 0; }

long CZelUSB::unlock() { return 0; }
