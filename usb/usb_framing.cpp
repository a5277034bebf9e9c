// The two bulk framings of CZelUSB, its single transfers and stall recovery.
// Every function here runs with m_mutex held by the calling exchange.
#include <chrono>
#include <cstring>

#include "usb/usb_wire.h"
#include "usb/zel_usb.h"
#include "usb/zelusb_log.h"

using zelusb::zelusb_write_log;

namespace {
constexpr const char kWrite[] = "write";
constexpr const char kRead[] = "read";
constexpr const char kNone[] = "none";

// An empty command is logged as operation 0.
int operation_code(const uint8_t* cdb, size_t cdb_length) { return cdb_length > 0 ? cdb[0] : 0; }
}  // namespace

// ---- single transfers ----

long CZelUSB::bulk_write(const uint8_t* buffer, size_t n) {
  // libusb takes a non-const buffer for both directions; an OUT transfer never writes to it.
  return bulk_transfer(Direction::write, const_cast<uint8_t*>(buffer), n);
}

long CZelUSB::bulk_read(uint8_t* buffer, size_t n) { return bulk_transfer(Direction::read, buffer, n); }

// A transfer succeeds only if exactly n bytes moved. An error from libusb also starts the stall
// recovery, while a short transfer is just reported.
long CZelUSB::bulk_transfer(Direction direction, uint8_t* buffer, size_t n) {
  if (m_handle == nullptr) return ZELUSB_E_FAIL;  // closed, e.g. after a failed reopen
  uint8_t endpoint = direction == Direction::write ? m_endpoint_write : m_endpoint_read;
  int moved = 0;
  int result = zelusb::seam::bulk_transfer(m_handle, endpoint, buffer, static_cast<int>(n), &moved,
                                           static_cast<unsigned int>(s_timeout));
  if (result != 0) {
    if (direction == Direction::write) {
      zelusb_write_log("libusb_bulk_transfer(write) error %d", result);
    } else {
      zelusb_write_log("libusb_bulk_transfer(read)  error %d", result);
    }
    // Recovery may close and reopen the device, so m_handle can be another one or null afterwards.
    // That is why handle and endpoint are fetched anew for each transfer.
    clear_stall(direction);
    return ZELUSB_E_TRANSFER;
  }
  if (moved < 0 || static_cast<size_t>(moved) != n) {
    zelusb_write_log("ERROR:actual!=data_size: return_size is %d, data_size is  %d", moved, static_cast<int>(n));
    return ZELUSB_E_TRANSFER;
  }
  return ZELUSB_OK;
}

// Type 1 clears the halt on both endpoints, type 2 reopens the device, and any other type first
// moves one byte on the endpoint that did not fail. The exchange that failed is not repeated here.
void CZelUSB::clear_stall(Direction failed) {
  zelusb_write_log("clear_stall(%d) start", static_cast<int>(m_stall_type));
  if (m_stall_type == 1) {
    zelusb::seam::clear_halt(m_handle, m_endpoint_read);
    zelusb::seam::clear_halt(m_handle, m_endpoint_write);
  } else if (m_stall_type == 2) {
    // Works on a copy, so the reopening does not depend on what closing and opening do to
    // m_init_string.
    char saved[sizeof m_init_string];
    memcpy(saved, m_init_string, sizeof saved);
    uninit_locked();
    init_locked(saved);
  } else {
    uint8_t probe = 0;
    int moved = 0;
    uint8_t endpoint = failed == Direction::write ? m_endpoint_read : m_endpoint_write;
    // Goes to the seam directly, as a failure inside the member bulk_transfer would enter
    // clear_stall again. The result is ignored and both halts are cleared anyway.
    zelusb::seam::bulk_transfer(m_handle, endpoint, &probe, 1, &moved, static_cast<unsigned int>(s_timeout));
    zelusb::seam::clear_halt(m_handle, m_endpoint_read);
    zelusb::seam::clear_halt(m_handle, m_endpoint_write);
  }
  zelusb_write_log("clear_stall() end");
}

// ---- steps shared by both framings ----

long CZelUSB::check_write_allowed(size_t length) const {
  // Both write framings run these checks before sending anything, so a refused command never
  // reaches the device.
  if (m_buffer == nullptr) {
    zelusb_write_log("ERROR:initialize failed. buffer is not allocated.");
    return ZELUSB_E_FAIL;
  }
  if (length > zelusb::kMaxWriteData) {
    zelusb_write_log("ERROR: not supported command! data size = %d", static_cast<int>(length));
    return ZELUSB_E_FAIL;
  }
  return ZELUSB_OK;
}

long CZelUSB::send_command_block(const uint8_t* cdb, size_t cdb_length) {
  uint8_t block[zelusb::kCommandBlockSize];
  zelusb::build_command_block(block, cdb, cdb_length);
  return bulk_write(block, sizeof block);
}

long CZelUSB::read_status(size_t status_size, const uint8_t* cdb, const char* exchange) {
  // The array has the larger framing's size and serves both; status_size must not exceed it. The
  // verdict is in the first four bytes, read as a big-endian number.
  uint8_t status[zelusb::kStatusSizeFraming1] = {};
  long result = bulk_read(status, status_size);
  if (result != 0) return result;
  uint32_t value = zelusb::get_be32(status);
  if (value == zelusb::kStatusGood) return ZELUSB_OK;
  // A check condition fails the exchange like any other bad status but is not logged. cdb is used
  // for the log alone and must hold at least one byte.
  if (value != zelusb::kStatusCheckCondition) {
    zelusb_write_log("scanner_status is %d %d %s", static_cast<int>(value), operation_code(cdb, 1), exchange);
  }
  return ZELUSB_E_FAIL;
}

// ---- dispatch ----

long CZelUSB::write_exchange(const uint8_t* cdb, size_t cdb_length, const uint8_t* data, size_t length) {
  // Protocol 0 selects framing 0, and every other value selects framing 1.
  return m_protocol == 0 ? write_framing0(cdb, cdb_length, data, length)
                         : write_framing1(cdb, cdb_length, data, length);
}

long CZelUSB::read_exchange(const uint8_t* cdb, size_t cdb_length, uint8_t* data, size_t length) {
  return m_protocol == 0 ? read_framing0(cdb, cdb_length, data, length)
                         : read_framing1(cdb, cdb_length, data, length);
}

long CZelUSB::none_exchange(const uint8_t* cdb, size_t cdb_length) {
  return m_protocol == 0 ? none_framing0(cdb, cdb_length) : none_framing1(cdb, cdb_length);
}

// ---- framing 0: command block, data, 4-byte status ----

long CZelUSB::write_framing0(const uint8_t* cdb, size_t cdb_length, const uint8_t* data, size_t length) {
  long result = check_write_allowed(length);
  if (result != 0) return result;
  result = send_command_block(cdb, cdb_length);
  if (result != 0) return result;
  size_t block_size = length + zelusb::kDataBlockHeaderSize;
  // The whole buffer is cleared so that nothing of an earlier transfer remains in it. This has to
  // come before the header and the data are written.
  memset(m_buffer, 0, zelusb::kTransferBufferSize);
  zelusb::build_data_block_header(m_buffer, static_cast<uint32_t>(length + 8));
  if (length > 0) memcpy(m_buffer + zelusb::kDataBlockHeaderSize, data, length);
  result = bulk_write(m_buffer, block_size);
  if (result != 0) return result;
  return read_status(zelusb::kStatusSizeFraming0, cdb, kWrite);
}

long CZelUSB::read_framing0(const uint8_t* cdb, size_t cdb_length, uint8_t* data, size_t length) {
  long result = send_command_block(cdb, cdb_length);
  if (result != 0) {
    zelusb_write_log("bulk_write(0x%x) error", operation_code(cdb, cdb_length));
    return result;
  }
  // With no data to read the data phase is skipped, since the device goes straight to the status.
  if (length > 0) {
    result = bulk_read(data, length);
    if (result != 0) {
      zelusb_write_log("bulk_read(0x%x) error", operation_code(cdb, cdb_length));
      return result;
    }
  }
  return read_status(zelusb::kStatusSizeFraming0, cdb, kRead);
}

long CZelUSB::none_framing0(const uint8_t* cdb, size_t cdb_length) {
  long result = send_command_block(cdb, cdb_length);
  if (result != 0) return result;
  return read_status(zelusb::kStatusSizeFraming0, cdb, kNone);
}

// ---- framing 1: command block, ready reply, data, 8-byte status ----

long CZelUSB::negotiate(const uint8_t* cdb, size_t cdb_length, uint32_t* state, uint32_t* granted) {
  // A device that keeps answering busy is asked again until the transfer
  // time-out has passed or a stop is asked for; then the exchange fails.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_timeout);
  for (;;) {
    // The complete command block is sent again after each busy reply, because every round expects
    // a fresh reply to it. The stop request and the deadline are tested only after a busy reply,
    // so at least one attempt is made.
    long result = send_command_block(cdb, cdb_length);
    if (result != 0) return result;
    uint8_t reply[zelusb::kReadyReplySize];
    result = bulk_read(reply, sizeof reply);
    if (result != 0) return result;
    *state = zelusb::get_be32(reply);
    *granted = zelusb::get_be32(reply + 4);
    // Any state other than busy ends the loop with success, even an error state; judge_ready_state
    // decides about it afterwards.
    if (*state != zelusb::kReadyBusy) return ZELUSB_OK;
    if (m_stop_busy_retries.load()) {
      zelusb_write_log("busy retries of 0x%x stopped", operation_code(cdb, cdb_length));
      return ZELUSB_E_TRANSFER;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      zelusb_write_log("busy for %ld ms: 0x%x given up", s_timeout, operation_code(cdb, cdb_length));
      return ZELUSB_E_TRANSFER;
    }
  }
}

long CZelUSB::judge_ready_state(uint32_t state, const uint8_t* cdb, const char* exchange) const {
  if (state == zelusb::kReadyGoOn) return ZELUSB_OK;
  // Only the lowest byte is examined: if the error flag is set, its lower seven bits are logged as
  // the error number. Without the flag the exchange fails silently.
  uint8_t low = static_cast<uint8_t>(state);
  if (low & zelusb::kReadyDeviceErrorFlag) {
    zelusb_write_log("error(%d) %d %s", low & 0x7F, operation_code(cdb, 1), exchange);
  }
  return ZELUSB_E_FAIL;
}

long CZelUSB::wait_until_ready(const uint8_t* cdb, size_t cdb_length, const char* exchange, uint32_t* granted) {
  uint32_t state = 0;
  // A failed transfer keeps its own code, while a refusal by the device becomes ZELUSB_E_FAIL.
  // granted may be used only after success.
  const long result = negotiate(cdb, cdb_length, &state, granted);
  if (result != 0) return result;
  return judge_ready_state(state, cdb, exchange);
}

long CZelUSB::write_framing1(const uint8_t* cdb, size_t cdb_length, const uint8_t* data, size_t length) {
  long result = check_write_allowed(length);
  if (result != 0) return result;
  uint32_t granted = 0;
  result = wait_until_ready(cdb, cdb_length, kWrite, &granted);
  if (result != 0) return result;
  // The length field announces the whole data; only what the device takes is sent.
  size_t sent = length < granted ? length : granted;
  memset(m_buffer, 0, zelusb::kTransferBufferSize);
  zelusb::build_data_block_header(m_buffer, static_cast<uint32_t>(length + 8));
  if (sent > 0) memcpy(m_buffer + zelusb::kDataBlockHeaderSize, data, sent);
  result = bulk_write(m_buffer, sent + zelusb::kDataBlockHeaderSize);
  if (result != 0) return result;
  return read_status(zelusb::kStatusSizeFraming1, cdb, kWrite);
}

long CZelUSB::read_framing1(const uint8_t* cdb, size_t cdb_length, uint8_t* data, size_t length) {
  uint32_t granted = 0;
  long result = wait_until_ready(cdb, cdb_length, kRead, &granted);
  if (result != 0) return result;
  // Fewer bytes than asked are not an error; nothing beyond them is touched.
  size_t wanted = length < granted ? length : granted;
  // A grant of 0 skips the data phase, but the status is still fetched so that the exchange is
  // complete before the next command.
  if (wanted > 0) {
    result = bulk_read(data, wanted);
    if (result != 0) return result;
  }
  return read_status(zelusb::kStatusSizeFraming1, cdb, kRead);
}

long CZelUSB::none_framing1(const uint8_t* cdb, size_t cdb_length) {
  // Required by the handshake, but its value plays no part where no data is moved.
  uint32_t granted = 0;
  long result = wait_until_ready(cdb, cdb_length, kNone, &granted);
  if (result != 0) return result;
  return read_status(zelusb::kStatusSizeFraming1, cdb, kNone);
}
