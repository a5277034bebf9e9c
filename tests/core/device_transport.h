// A backend transport that is a small scanner: every exchange is answered
// by a FakeVirtualScanner used as the device, so the real virtual scanner
// can run above it. Records the operation codes that reach it.
#pragma once

#include <vector>

#include "tests/core/fake_virtual_scanner.h"
#include "tests/core/sti_stub.h"

namespace core_test {

class DeviceTransport : public StiStub {
 public:
  long ExecWrite(char* cdb, char* data, unsigned long data_length) override;
  long ExecRead(char* cdb, char* data, unsigned long data_length) override;
  long ExecNone(char* cdb, unsigned int cdb_length) override;

  // Command-block length by operation code, as the backend's transport has it.
  static long cdb_length(unsigned char opcode);

  FakeVirtualScanner device;  // its `sent` records what reached the device
};

}  // namespace core_test
