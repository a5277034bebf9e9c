/*
 * Passes commands to the device connector one at a time under m_exchange_lock and logs their bytes
 * in hex while the runtime's log is on. set() supplies the device connector; until then commands
 * answer -1, except a blocked write, which answers 0.
 */
#include "src/vs/scanner_connector.h"

#include <algorithm>
#include <string>

#include "src/vs/interface/vs_log.h"

namespace {
constexpr long kLoggedDataBytes = 64;

void append_hex(std::string& line, const char* bytes, long count) {
  static const char kDigits[] = "0123456789abcdef";
  for (long i = 0; i < count; ++i) {
    // Where char is signed, a byte such as 0xE5 would shift to a negative index into kDigits; as
    // unsigned it gives "e5 ".
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    line += kDigits[b >> 4];
    line += kDigits[b & 0x0F];
    line += ' ';
  }
}
}  // namespace

void CScannerConnector::log_command(const char* cdb, long cdb_length, const char* data, long data_length) {
  if (!vs_log_mode()) return;
  std::string hex;
  if (cdb) append_hex(hex, cdb, std::max(cdb_length, 0L));
  if (data) {
    std::string line = "cdb:" + hex + " data:";
    // Clamps both ends: a negative length logs no data bytes, and a block of 200 logs its first
    // 64.
    append_hex(line, data, std::min(std::max(data_length, 0L), kLoggedDataBytes));
    vs_sdk_log("%s", line.c_str());
  } else {
    vs_sdk_log("cdb:%s", hex.c_str());
  }
}

void CScannerConnector::set(IScannerConnector* inner) {
  // Waits for a running exchange, so the connector is not swapped under a command.
  std::lock_guard<std::mutex> guard(m_exchange_lock);
  m_inner = inner;
}

long CScannerConnector::lock(long n) {
  // The mutex is held for this call only, not until unlock(), so by itself it does not keep other
  // threads' commands out of the bracketed sequence.
  std::lock_guard<std::mutex> guard(m_exchange_lock);
  if (!m_inner) return -1;
  return m_inner->lock(n);
}

long CScannerConnector::unlock() {
  std::lock_guard<std::mutex> guard(m_exchange_lock);
  if (!m_inner) return 0;
  return m_inner->unlock();
}

long CScannerConnector::exec_write(char* cdb, long cdb_length, char* data, long data_length) {
  std::lock_guard<std::mutex> guard(m_exchange_lock);
  // Tested before m_inner, and for writes only: reads and commands without data still go out while
  // blocked.
  if (m_blocked) {
    vs_sdk_log("SCSI comman is blocked.");
    return 0;
  }
  if (!m_inner) return -1;
  log_command(cdb, cdb_length, data, data_length);
  return m_inner->exec_write(cdb, cdb_length, data, data_length);
}

long CScannerConnector::exec_read(char* cdb, long cdb_length, char* data, long data_length) {
  std::lock_guard<std::mutex> guard(m_exchange_lock);
  if (!m_inner) return -1;
  const long result = m_inner->exec_read(cdb, cdb_length, data, data_length);
  // Logged after the exchange, because the data block holds the reply only then; writes are logged
  // before sending.
  log_command(cdb, cdb_length, data, data_length);
  return result;
}

long CScannerConnector::exec_none(char* cdb, long cdb_length) {
  std::lock_guard<std::mutex> guard(m_exchange_lock);
  if (!m_inner) return -1;
  log_command(cdb, cdb_length, nullptr, 0);
  return m_inner->exec_none(cdb, cdb_length);
}
