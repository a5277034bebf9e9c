// The virtual scanner as the driver core drives it, and the command channel
// beneath it. The core sends SCSI-style command blocks through
// IVirtualScanner; the virtual scanner answers some from its settings store,
// keeps the scan settings it is sent and passes the rest through an
// IScannerConnector to the device.
//
// Every command entry point takes (command block, its length) and, for
// reads and writes, (data block, its length). Results are longs: 0 for
// success, otherwise a connector's or a tagVS3_ERROR code.
#pragma once

#include "border/iunknown.h"

// Pipeline types of the core; the virtual scanner only passes them on.
class IZelImage;
class IZelImageInformation;
class IScannedImageCtrl;
// The 296-byte init record shared by the core and the virtual scanner
// (declared in border/kvdsdk.h).
struct tagVSKVD_SDK_INIT_INFORMATION;

// Error codes answered by IVirtualScanner::image (translated into KVD3_*
// codes by the core).
enum tagVS3_ERROR : long {
  VS3_NOPAPER = 1,
  VS3_JAM = 2,
  VS3_COVEROPEN = 3,
  VS3_UNKNOWN = 4,
  VS3_NOMEM = 5,  // also: a command the virtual scanner cannot take now
  VS3_DOUBLEFEED = 6,
  VS3_NODEVICE = 7,
  VS3_HARDERROR = 9,
  VS3_ERROR_10 = 10,
  VS3_SKEWFEED = 11,
  VS3_ERROR_12 = 12,
  VS3_ERROR_15 = 15,
  VS3_CANCEL = 17,
  VS3_ERROR_18 = 18,
  VS3_EXCEPTION = 100,
};

// Ids of IVirtualScanner::set / get. The set values are numbers carried in
// the pointer argument itself: set(VSVALUE_REMOVE_SHADOW, (void*)(intptr_t)1).
enum tagVSVALUE : long {
  VSVALUE_REMOVE_SHADOW = 1,            // set: long, non-zero = on
  VSVALUE_DESKEW_METHOD = 2,            // set: long, non-zero = on
  VSVALUE_MARGIN_LENGTH1200DPI = 3,     // set: long, 1/1200 inch
  VSVALUE_A4_CARRIER_SHEET = 4,         // set: long
  VSVALUE_DESKEW_POSITION_FRONT = 5,    // set: long, tagVS_DESKEW_POSITION
  VSVALUE_DESKEW_POSITION_BACK = 6,     // set: long, tagVS_DESKEW_POSITION
  VSVALUE_LAST_SCANNER_ERROR = 8000,    // get: char[256], NUL-terminated
  VSVALUE_SERIAL_NUMBER = 8001,         // get: char[17], NUL-terminated; as read at creation
};

enum tagVS_DESKEW_POSITION : long {
  LEFT_TOP = 0,
  RIGHT_TOP = 1,
  LEFT_BOTTOM = 2,
  RIGHT_BOTTOM = 3,
};

// Size of the buffer that get(VSVALUE_LAST_SCANNER_ERROR, ...) fills.
constexpr long VS_LAST_SCANNER_ERROR_SIZE = 256;

// The command channel to the device. lock/unlock bracket a sequence of
// exchanges on the transport.
class IScannerConnector : public IUnknown {
 public:
  virtual long lock(long n) = 0;
  virtual long unlock() = 0;
  virtual long exec_write(char* cdb, long cdb_length, char* data, long data_length) = 0;
  virtual long exec_read(char* cdb, long cdb_length, char* data, long data_length) = 0;
  virtual long exec_none(char* cdb, long cdb_length) = 0;

 protected:
  ~IScannerConnector() override = default;
};

// A per-operation-code handler inside the virtual scanner: 0 handled,
// -1 the hook does not serve that direction.
class ICommandHook : public IUnknown {
 public:
  virtual long exec_write(char* cdb, long cdb_length, char* data, long data_length) = 0;
  virtual long exec_read(char* cdb, long cdb_length, char* data, long data_length) = 0;
  virtual long exec_none(char* cdb, long cdb_length) = 0;

 protected:
  ~ICommandHook() override = default;
};

// The virtual scanner. scan_start/image/scan_end are serialised by one
// mutex; image holds it while a page is built. scanning, abort and stop
// answer at once from any thread, also while image waits.
class IVirtualScanner : public IUnknown {
 public:
  virtual long scan_start(IScannedImageCtrl* limiter) = 0;
  // One page side per call; non-zero (tagVS3_ERROR) ends the batch.
  virtual long image(IZelImage** image, IZelImageInformation** information) = 0;
  virtual long scanning() = 0;
  virtual long abort() = 0;
  virtual long stop() = 0;
  virtual long scan_end() = 0;
  virtual long exec_write(char* cdb, long cdb_length, char* data, long data_length) = 0;
  // Answers VS3_NOMEM (5) without reading while a scan runs.
  virtual long exec_read(char* cdb, long cdb_length, char* data, long data_length) = 0;
  virtual long exec_none(char* cdb, long cdb_length) = 0;
  virtual long set(long id, void* value) = 0;  // tagVSVALUE; the number in the pointer
  virtual long get(long id, void* value) = 0;  // tagVSVALUE

 protected:
  ~IVirtualScanner() override = default;
};

// The settings store's face towards the virtual scanner (interface id
// IID_IInternalVirtualScanner).
class IInternalVirtualScanner : public IUnknown {
 public:
  virtual long set_vsvalue(long id, void* value) = 0;
  virtual long get_vsvalue(long id, void* value) = 0;

 protected:
  ~IInternalVirtualScanner() override = default;
};

constexpr long VS_IID_IVIRTUALSCANNER2 = 100001;
constexpr long VS_IID_IINTERNALVIRTUALSCANNER = 100002;

extern "C" {
// Exported interface ids (100002 and 100001).
extern const long IID_IInternalVirtualScanner;
extern const long IID_IVirtualScanner2;

// Makes the settings store (which reads the device at once) and the
// virtual scanner over the record's connector. 0 and *out set, or 14 for a
// missing argument, -1 / 5 when the scanner cannot be initialised.
long CreateVirtualScanner(IVirtualScanner** out, tagVSKVD_SDK_INIT_INFORMATION* info);
}

using PFN_CreateVirtualScanner = long (*)(IVirtualScanner**, tagVSKVD_SDK_INIT_INFORMATION*);

// The same with a settings store already made; its reference is adopted
// on every path (released on failure).
long VSSDKCreateVirtualScanner(IVirtualScanner** out, tagVSKVD_SDK_INIT_INFORMATION* info,
                               IUnknown* settings_store);
