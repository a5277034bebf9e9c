// C exports of ZelUSBLinux.so. Nothing thrown leaves them.
#include <cstdio>
#include <new>

#include "usb/zel_usb.h"
#include "border/zelusb.h"
#include "usb/zelusb_log.h"

using zelusb::zelusb_write_log;

// The new object carries a reference count of 1 that belongs to the caller, who gives it back
// through Release. On failure *object is left as it was.
extern "C" long CreateZelUSB2(IZelUSBLinux2** object) {
  zelusb_write_log("CreateZelUSB2() start");
  if (object == nullptr) {
    zelusb_write_log("ppObject is NULL");
    return ZELUSB_E_INVALIDARG;
  }
  // The nothrow form turns an exhausted heap into a null pointer and so into a return code.
  CZelUSB* created = new (std::nothrow) CZelUSB();
  if (created == nullptr) return ZELUSB_E_FAIL;
  *object = created;
  zelusb_write_log("CreateZelUSB2() end");
  return ZELUSB_OK;
}

// Creates the same object as CreateZelUSB2, with the same result codes.
extern "C" long CreateZelUSB(IZelUSBLinux2** object) {
  zelusb_write_log("CreateZelUSB() start");
  long result = CreateZelUSB2(object);
  zelusb_write_log("CreateZelUSB() end");
  return result;
}

extern "C" long CreateEnumScanners() {
  fprintf(stderr, "not imple\r\n");
  return -1;
}
