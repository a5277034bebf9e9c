// CZelUSB: the transport object handed out by CreateZelUSB2.
//
// Threads: any thread may call it. m_mutex serialises init, uninit and each
// whole exchange (command block, data, status); stall recovery runs inside
// the exchange that holds it and never takes it again. The reference count
// is plain: one owner (the backend's IZelSti) holds the object.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "usb/usb_seam.h"
#include "border/zelusb.h"

// Exported with its static time-out, as the library's class.
class ZELUSB_EXPORT CZelUSB : public IZelUSBLinux2 {
 public:
  // Time-out in milliseconds of every bulk transfer (and the bound of the
  // busy loop of framing 1).
  static long s_timeout;

  CZelUSB();
  ~CZelUSB() override;
  CZelUSB(const CZelUSB&) = delete;
  CZelUSB& operator=(const CZelUSB&) = delete;

  long AddRef() override;
  long Release() override;
  long init(const char* init_string) override;
  void uninit() override;
  long exec_write(const unsigned char* cdb, long cdb_length, const unsigned char* data, long length) override;
  long exec_read(const unsigned char* cdb, long cdb_length, unsigned char* data, long length) override;
  long exec_none(const unsigned char* cdb, long cdb_length) override;
  long request_sense(unsigned char* sense) override;
  long lock(long timeout) override;
  long unlock() override;
  void stop_busy_retries(bool stop) override { m_stop_busy_retries.store(stop); }

 private:
  enum class Direction { write, read };

  long init_locked(const char* init_string);
  void uninit_locked();
  long read_information(long what, unsigned char* output, long size);

  // Framings (usb_framing.cpp); the caller holds m_mutex.
  long write_exchange(const uint8_t* cdb, size_t cdb_length, const uint8_t* data, size_t length);
  long read_exchange(const uint8_t* cdb, size_t cdb_length, uint8_t* data, size_t length);
  long none_exchange(const uint8_t* cdb, size_t cdb_length);
  long write_framing0(const uint8_t* cdb, size_t cdb_length, const uint8_t* data, size_t length);
  long read_framing0(const uint8_t* cdb, size_t cdb_length, uint8_t* data, size_t length);
  long none_framing0(const uint8_t* cdb, size_t cdb_length);
  long write_framing1(const uint8_t* cdb, size_t cdb_length, const uint8_t* data, size_t length);
  long read_framing1(const uint8_t* cdb, size_t cdb_length, uint8_t* data, size_t length);
  long none_framing1(const uint8_t* cdb, size_t cdb_length);
  long check_write_allowed(size_t length) const;
  long send_command_block(const uint8_t* cdb, size_t cdb_length);
  // Command block and ready reply until the state is not busy; answers the
  // transfer result and stores the state and the device's byte count.
  long negotiate(const uint8_t* cdb, size_t cdb_length, uint32_t* state, uint32_t* granted);
  long judge_ready_state(uint32_t state, const uint8_t* cdb, const char* exchange) const;
  // negotiate, then judge_ready_state: 0 when the device is ready for the
  // exchange, with the byte count it grants.
  long wait_until_ready(const uint8_t* cdb, size_t cdb_length, const char* exchange, uint32_t* granted);
  long read_status(size_t status_size, const uint8_t* cdb, const char* exchange);

  // One bulk transfer of exactly n bytes (usb_framing.cpp).
  long bulk_write(const uint8_t* buffer, size_t n);
  long bulk_read(uint8_t* buffer, size_t n);
  long bulk_transfer(Direction direction, uint8_t* buffer, size_t n);
  void clear_stall(Direction failed);

  long m_count = 1;
  uint8_t* m_buffer = nullptr;  // transfer buffer, kTransferBufferSize bytes while open
  zelusb::seam::Context* m_ctx = nullptr;
  zelusb::seam::Handle* m_handle = nullptr;
  long m_protocol = 0;
  long m_stall_type = 0;
  uint8_t m_endpoint_read = 0x81;
  uint8_t m_endpoint_write = 2;
  char m_init_string[64] = "";
  std::mutex m_mutex;
  std::atomic<bool> m_stop_busy_retries{false};  // set from any thread or a signal handler
};
