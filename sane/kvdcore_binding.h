// The driver-core binding: loads "<library directory>KvdCore.so", binds its
// 15 entry points (and KvdScanAheadMode where the core has it), owns the
// transport handed to the core. Called from the frontend's thread only;
// takes no locks.
#pragma once

#include <string>

#include "sane/border_types.h"
#include "sane/dl_library.h"
#include "border/iunknown.h"

namespace sanesdk {

constexpr long kMissingEntry = 0x80004005L;

class ISaneKvdCore : public IUnknown {
 public:
  virtual long KvdParGet(unsigned int id, void* value) = 0;
  virtual long KvdParSet(unsigned int id, long value) = 0;
  virtual long KvdParGetChoiceCount(unsigned int id, unsigned long* count) = 0;
  virtual long KvdParGetChoice(unsigned int id, long index, void* value) = 0;
  virtual long KvdStartScan() = 0;
  virtual long KvdReadPage(tagZELIMAGEINFO2* page) = 0;
  virtual long KvdReleaseImage(tagZELIMAGEINFO2* page) = 0;
  virtual long KvdFlashScannedImage() = 0;
  virtual long KvdStopScan() = 0;
  virtual long KvdAbortScan() = 0;
  // Ends the transport's busy retries until the next KvdStartScan; stores
  // a flag only, so a signal handler may call it.
  virtual void stop_transfers() {}
  // KvdScanAheadMode (KVD_SCAN_AHEAD_*); a core without it answers
  // kMissingEntry and always scans ahead. A signal handler may call it.
  virtual long KvdScanAheadMode(long) { return kMissingEntry; }
  ~ISaneKvdCore() override = default;
};

// Why a binding could not be made.
enum class BindFailure { kNone, kNoMemory, kUnavailable };

// A new binding (count 1), or NULL with *why set; the reason is logged and
// printed as "p->init() error %ld\r\n" on standard error.
ISaneKvdCore* create_kvdcore_for_sane(const char* device_name, tagINIT_INFORMATION* init,
                                      tagPROBE_INFORMATION* probe, BindFailure* why = nullptr);

// Init string of the USB transport: "0x%x:0x%x:%ld:%ld:%ld:%ld".
std::string usb_init_string(long vendor, long product, long protocol, long endpoint_read,
                            long endpoint_write, long clear_stall);

}  // namespace sanesdk
