// IScannerConnector over the emulator's device model: one exchange per
// command, the way the transport frames it. A reply status other than GOOD
// is answered as the transport's failure code; the sense then waits in the
// model for REQUEST SENSE.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/device/device_model.h"
#include "src/vs/interface/virtual_scanner.h"

class EmulatedConnector : public IScannerConnector {
 public:
  static constexpr long kFailure = static_cast<long>(0x80004005L);

  explicit EmulatedConnector(std::unique_ptr<emu::DeviceModel> model) : m_model(std::move(model)) {}

  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  long lock(long) override { return 0; }
  long unlock() override { return 0; }
  long exec_write(char* cdb, long cdb_length, char* data, long data_length) override;
  long exec_read(char* cdb, long cdb_length, char* data, long data_length) override;
  long exec_none(char* cdb, long cdb_length) override;

  emu::DeviceModel& model() { return *m_model; }
  // The model's exchange lines (violations and faults included).
  std::vector<std::string> trace() { return m_model->trace().lines(); }
  size_t violations() { return m_model->trace().violation_count(); }
  // Operation codes in the order they reached the device.
  std::vector<unsigned char> operation_codes();

 private:
  long run(const char* cdb, long cdb_length, const char* out, long out_length, char* in, long in_length);

  std::mutex m_lock;
  std::unique_ptr<emu::DeviceModel> m_model;
  std::vector<unsigned char> m_codes;
};
