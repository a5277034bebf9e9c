// Border of the USB transport library ZelUSBLinux.so.
//
// Callers (the SANE backend, the core's sdk_create_scanner) dlopen the library
// and bind CreateZelUSB2 by name; everything else they reach goes through the
// virtual slots below, whose order is part of the binary interface.
#pragma once

// Result codes of the transport's exchanges and factories.
constexpr long ZELUSB_OK = 0;
constexpr long ZELUSB_E_FAIL = static_cast<long>(0x80004005L);        // exchange failed / no device
constexpr long ZELUSB_E_INVALIDARG = static_cast<long>(0x80070057L);  // NULL out-pointer
// The exchange broke off in the transfer: a bulk transfer failed, timed out
// or moved another count than the framing needs, or the device never became
// ready. Unlike ZELUSB_E_FAIL (check condition and other device answers)
// nothing the device reports afterwards describes this exchange.
constexpr long ZELUSB_E_TRANSFER = static_cast<long>(0x8007045DL);

// Answers of init().
constexpr long ZELUSB_INIT_OPEN = 0;      // scanner opened
constexpr long ZELUSB_INIT_NOT_OPEN = 1;  // scanner absent or libusb unusable

// Root interface: no base class; the virtual destructor is the first slot.
class IZelUSBLinux {
 public:
  virtual ~IZelUSBLinux() = default;
  // Reference count, 1 at creation. Release answers 0 when it destroyed the object.
  virtual long AddRef() = 0;
  virtual long Release() = 0;
  // init_string: "vendor:product:protocol:endpoint_read:endpoint_write:stall_type",
  // each field hexadecimal with "0x" or decimal; missing fields count as 0.
  virtual long init(const char* init_string) = 0;
  virtual void uninit() = 0;
  // One SCSI exchange each; cdb holds 6 or 10 bytes (at most 12).
  // exec_write sends at most 10,244 data bytes.
  virtual long exec_write(const unsigned char* cdb, long cdb_length, const unsigned char* data,
                          long length) = 0;
  // cdb NULL: answers transport information instead (what = cdb_length; 0 = protocol, 8 bytes).
  virtual long exec_read(const unsigned char* cdb, long cdb_length, unsigned char* data,
                         long length) = 0;
  virtual long exec_none(const unsigned char* cdb, long cdb_length) = 0;
  // REQUEST SENSE with 14 bytes into sense.
  virtual long request_sense(unsigned char* sense) = 0;
  // No-ops answering 0; the caller serialises its own users.
  virtual long lock(long timeout) = 0;
  virtual long unlock() = 0;
};

class IZelUSBLinux2 : public IZelUSBLinux {
 public:
  // stop true: a busy device is not asked again, the exchange waiting for it
  // (and every later one) fails at once; false: busy retries run again.
  // Only stores a flag, so a signal handler may call it.
  virtual void stop_busy_retries(bool stop) { (void)stop; }
};

// Exported from ZelUSBLinux.so whatever the build's default visibility.
#define ZELUSB_EXPORT __attribute__((visibility("default")))

// Exports of the library (C linkage, bound with dlsym).
extern "C" {
// Stores a new, not yet initialised transport object (count 1) through object.
// Answers ZELUSB_OK, or ZELUSB_E_INVALIDARG when object is NULL.
ZELUSB_EXPORT long CreateZelUSB2(IZelUSBLinux2** object);
// Same contract as CreateZelUSB2.
ZELUSB_EXPORT long CreateZelUSB(IZelUSBLinux2** object);
// Not implemented: answers -1.
ZELUSB_EXPORT long CreateEnumScanners();
}

using PFN_CreateZelUSB2 = long (*)(IZelUSBLinux2** object);
using PFN_CreateZelUSB = long (*)(IZelUSBLinux2** object);

// Name of the symbol a simulation build of the transport exports; its presence
// (not its value) tells the backend to list the simulated device.
constexpr const char ZELUSB_SIMULATION_SYMBOL[] = "zelusb_simulation_mode";

// Time-out in milliseconds of every bulk transfer (value of CZelUSB::s_timeout).
constexpr long ZELUSB_TRANSFER_TIMEOUT_MS = 120000;
