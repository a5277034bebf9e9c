// A backend transport for the core's tests: records what reaches it.
#pragma once

#include <string>
#include <vector>

#include "kvdcore/src/kvdsdk.h"

namespace core_test {

class FakeSti : public IZelSti {
 public:
  long InitSTI(char*) override { return 0; }
  long UninitSTI() override { return 0; }
  long Lock(unsigned long timeout) override;
  long Unlock() override;
  long SendCustom(void*, int, int, void*, int) override { return -1; }
  long ExecWrite(char* cdb, char* data, unsigned long data_length) override;
  long ExecRead(char* cdb, char* data, unsigned long data_length) override;
  long ExecNone(char* cdb, unsigned int cdb_length) override;
  long GetSenseData(unsigned char*, unsigned long) override { return -1; }
  long GetInformationByte() override { return -1; }

  std::vector<std::string> calls;  // "write 0x2a len=8", ...
  long answer = 0;
};

}  // namespace core_test
