// A backend transport that is a small scanner: every exchange is answered
// by a FakeVirtualScanner used as the device, so the real virtual scanner
// can run above it. Records the operation codes that reach it.
#pragma once

#include <vector>

#include "kvdcore/src/kvdsdk.h"
#include "tests/core/fake_virtual_scanner.h"

namespace core_test {

class DeviceTransport : public IZelSti {
 public:
  long InitSTI(char*) override { return 0; }
  long UninitSTI() override { return 0; }
  long Lock(unsigned long) override { return 0; }
  long Unlock() override { return 0; }
  long SendCustom(void*, int, int, void*, int) override { return -1; }
  long ExecWrite(char* cdb, char* data, unsigned long data_length) override;
  long ExecRead(char* cdb, char* data, unsigned long data_length) override;
  long ExecNone(char* cdb, unsigned int cdb_length) override;
  long GetSenseData(unsigned char*, unsigned long) override { return -1; }
  long GetInformationByte() override { return -1; }

  // Command-block length by operation code, as the backend's transport has it.
  static long cdb_length(unsigned char opcode);

  FakeVirtualScanner device;  // its `sent` records what reached the device
};

}  // namespace core_test
