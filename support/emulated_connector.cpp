/*
 * Carries the connector's command calls to the device model as single exchanges: exec_write,
 * exec_read and exec_none differ only in the buffer they pass to run. The lock in run lets one
 * exchange through at a time and also guards the list of operation codes.
 */
#include "support/emulated_connector.h"

#include <algorithm>
#include <cstring>

long EmulatedConnector::run(const char* cdb, long cdb_length, const char* out, long out_length, char* in,
                            long in_length) {
  std::lock_guard<std::mutex> guard(m_lock);
  emu::Exchange exchange;
  if (cdb && cdb_length > 0) exchange.cdb.assign(cdb, cdb + cdb_length);
  if (out && out_length > 0) exchange.data_out.assign(out, out + out_length);
  exchange.data_in_length = in && in_length > 0 ? static_cast<size_t>(in_length) : 0;
  if (!exchange.cdb.empty()) m_codes.push_back(exchange.cdb[0]);
  const emu::Reply reply = m_model->execute(exchange);
  // The shorter length wins: a 36-byte reply into a 96-byte buffer fills 36 bytes and leaves the
  // rest alone. Data is copied even when the status then reports failure.
  const size_t n = std::min(reply.data_in.size(), exchange.data_in_length);
  if (n > 0) std::memcpy(in, reply.data_in.data(), n);
  return reply.status == 0 ? 0 : kFailure;
}

long EmulatedConnector::exec_write(char* cdb, long cdb_length, char* data, long data_length) {
  return run(cdb, cdb_length, data, data_length, nullptr, 0);
}

long EmulatedConnector::exec_read(char* cdb, long cdb_length, char* data, long data_length) {
  return run(cdb, cdb_length, nullptr, 0, data, data_length);
}

long EmulatedConnector::exec_none(char* cdb, long cdb_length) { return run(cdb, cdb_length, nullptr, 0, nullptr, 0); }

std::vector<unsigned char> EmulatedConnector::operation_codes() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_codes;
}
