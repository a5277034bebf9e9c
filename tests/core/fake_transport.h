// A backend transport for the core's tests: records what reaches it.
#pragma once

#include <string>
#include <vector>

#include "tests/core/sti_stub.h"

namespace core_test {

class FakeSti : public StiStub {
 public:
  long Lock(unsigned long timeout) override;
  long Unlock() override;
  long ExecWrite(char* cdb, char* data, unsigned long data_length) override;
  long ExecRead(char* cdb, char* data, unsigned long data_length) override;
  long ExecNone(char* cdb, unsigned int cdb_length) override;

  std::vector<std::string> calls;  // "write 0x2a len=8", ...
  long answer = 0;
};

}  // namespace core_test
