// Test double of the USB transport: opens "the scanner" unless
// VKT_FAKEUSB_INIT_RESULT says otherwise, and answers every exchange with 0.
// With VKT_FAKEUSB_INIT_RECORD set, init writes its init string to that file.
// Built twice: as is, and with FAKEUSB_SIMULATION exporting the symbol that
// marks a simulation build.
#include <cstdio>
#include <cstdlib>

#include "sane/ref_counted.h"
#include "border/zelusb.h"

namespace {

class CFakeUsb : public sanesdk::RefCounted<IZelUSBLinux2> {
 public:
  long init(const char* init_string) override {
    const char* record = getenv("VKT_FAKEUSB_INIT_RECORD");
    if (record && *record) {
      if (FILE* f = fopen(record, "w")) {
        fputs(init_string ? init_string : "(null)", f);
        fclose(f);
      }
    }
    const char* result = getenv("VKT_FAKEUSB_INIT_RESULT");
    return result && *result ? strtol(result, nullptr, 0) : ZELUSB_INIT_OPEN;
  }
  void uninit() override {}
  long exec_write(const unsigned char*, long, const unsigned char*, long) override { return ZELUSB_OK; }
  long exec_read(const unsigned char*, long, unsigned char*, long) override { return ZELUSB_OK; }
  long exec_none(const unsigned char*, long) override { return ZELUSB_OK; }
  long request_sense(unsigned char*) override { return ZELUSB_OK; }
  long lock(long) override { return 0; }
  long unlock() override { return 0; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) long CreateZelUSB2(IZelUSBLinux2** object) {
  if (object == nullptr) return ZELUSB_E_INVALIDARG;
  *object = new CFakeUsb;
  return ZELUSB_OK;
}

#ifdef FAKEUSB_SIMULATION
extern "C" {
__attribute__((visibility("default"))) int zelusb_simulation_mode = 1;
}
#endif
