// The virtual scanner's serialising connector: every operation holds
// m_exchange_lock for its whole run, so at most one command is on its way to
// the device at any time, whichever thread sends it. A member of CVS, so it
// counts no references.
#pragma once

#include <atomic>
#include <mutex>

#include "src/vs/interface/virtual_scanner.h"

class CScannerConnector : public IScannerConnector {
 public:
  CScannerConnector() = default;
  ~CScannerConnector() override = default;
  CScannerConnector(const CScannerConnector&) = delete;
  CScannerConnector& operator=(const CScannerConnector&) = delete;

  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }

  long lock(long n) override;
  long unlock() override;
  // Blocked: answers 0 without sending.
  long exec_write(char* cdb, long cdb_length, char* data, long data_length) override;
  long exec_read(char* cdb, long cdb_length, char* data, long data_length) override;
  long exec_none(char* cdb, long cdb_length) override;

  void block() { m_blocked = true; }
  void unblock() { m_blocked = false; }
  bool blocked() const { return m_blocked; }
  // The device connector (borrowed).
  void set(IScannerConnector* inner);

 private:
  static void log_command(const char* cdb, long cdb_length, const char* data, long data_length);

  std::mutex m_exchange_lock;  // guards m_inner and every exchange
  IScannerConnector* m_inner = nullptr;
  std::atomic<bool> m_blocked{false};
};
