// The transport operations the core's tests do not look at, answered as an
// idle device does; test transports derive from it and add the exchanges.
#pragma once

#include "border/kvdsdk.h"

namespace core_test {

class StiStub : public IZelSti {
 public:
  long InitSTI(char*) override { return 0; }
  long UninitSTI() override { return 0; }
  long Lock(unsigned long) override { return 0; }
  long Unlock() override { return 0; }
  long SendCustom(void*, int, int, void*, int) override { return -1; }
  long GetSenseData(unsigned char*, unsigned long) override { return -1; }
  long GetInformationByte() override { return -1; }
};

}  // namespace core_test
