// The driver core's C API and the records that cross its borders.
//
// Included by the SANE backend (which binds the entry points by name with
// dlsym), by the core itself and by the virtual scanner (init record).
// All records are little-endian with 64-bit fields (x86-64 LP64).
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Result codes of the C API. 0 is success; -1 (not a KVD3_* code) answers a
// parameter id that no parameter has, or a change refused during a scan.
constexpr long KVD3_OK = 0;
constexpr long KVD3_NOPAGE = 1;  // no more paper: the normal end of a batch
constexpr long KVD3_NODEVICE = 2;
constexpr long KVD3_BADPARMNO = 3;
constexpr long KVD3_BADFILE = 4;
constexpr long KVD3_BADPARM = 5;
constexpr long KVD3_NOPAPER = 6;
constexpr long KVD3_JAM = 7;
constexpr long KVD3_COVEROPEN = 8;
constexpr long KVD3_POWERON = 9;
constexpr long KVD3_BADFILE0 = 10;
constexpr long KVD3_BADFILE1 = 11;
constexpr long KVD3_COUNTONLY = 12;
constexpr long KVD3_COUNTMISS = 13;
constexpr long KVD3_ABORTED = 14;
constexpr long KVD3_RESFAIL = 15;
constexpr long KVD3_NOTREADY = 16;
constexpr long KVD3_HARDERROR = 17;
constexpr long KVD3_NOTSELECTED = 18;
constexpr long KVD3_NEWFILE = 19;
constexpr long KVD3_DOUBLEFEED = 20;
constexpr long KVD3_SKEWFEED = 21;
constexpr long KVD3_FILMEND = 22;
constexpr long KVD3_NOCAMERA = 23;
constexpr long KVD3_BADLOGFILE = 24;
constexpr long KVD3_FILMERROR = 25;
constexpr long KVD3_NOMEM = 26;  // also: no core exists
constexpr long KVD3_UNKNOWN = 27;
constexpr long KVD3_ENDOFPAGE = 28;
constexpr long KVD3_CANCEL = 29;
constexpr long KVD3_NOCARTRIDGE = 30;
constexpr long KVD3_COUNTMISSTOOMANY = 31;
constexpr long KVD3_COUNTMISSTOOFEW = 32;
constexpr long KVD3_STAPLEDETECTED = 33;
constexpr long KVD3_DELIVERYFULL = 34;
constexpr long KVD3_DETECTED_BATCHSEP = 35;
constexpr long KVD3_COMM = 36;
constexpr long KVD3_SCANNER_NOMEM = 37;
constexpr long KVD3_FEEDERRORDETECTED = 38;
constexpr long KVD3_CONNECT_ERROR_WIFI = 39;
constexpr long KVD3_CONNECT_ERROR_USB = 40;
// 41, 42 and 49 have no name.
constexpr long KVD3_SCAN_LOCK_FAILED = 41;  // the core-side scan sequence failed to take its lock
constexpr long KVD3_PASSPORT_NO_CARRIER = 42;  // passport scan without carrier sheet, non-separation key off
constexpr long KVD3_VS_ERROR_18 = 49;  // virtual-scanner error 18
constexpr long KVD3_SOFTWARE = 1000;
constexpr long KVD3_NOTFINDMODULE = 1001;
constexpr long KVD3_DRIVERBUSY = 1002;
constexpr long KVD3_SEQUENCEERR = 1003;
constexpr long KVD3_BADPATH = 2000;
constexpr long KVD3_BADACCESS = 2001;
constexpr long KVD3_DISKFULL = 2002;

// A text parameter's value with its NUL never exceeds this many bytes:
// the buffer a caller hands KvdParGetA for a text.
constexpr std::size_t KVD_TEXT_SIZE = 512;

// Choice indexes of KvdParGetChoiceA (0 and above: the n-th list entry).
constexpr int KVDCHOICE_LOW = -1;   // lowest value / first list entry
constexpr int KVDCHOICE_HIGH = -2;  // highest value / last list entry
constexpr int KVDCHOICE_STEP = -3;  // step of a range

// Flag words of KvdParGetChoiceFlags.
constexpr long KVDCHOICEFLAG_RANGE = 0x20000;
constexpr long KVDCHOICEFLAG_LIST = 0x40000;
constexpr long KVDCHOICEFLAG_OTHER = 0x80000;

// Value of tagZELIMAGEINFO2::lCompression for a compressed page.
constexpr long KVD_IMAGE_COMPRESSED = 0x80;

// ---------------------------------------------------------------------------
// The backend's transport, handed to the core in the probe record. Not
// reference-counted; the backend owns it. Results: 0 or the transport's code.
class IZelSti {
 public:
  virtual long InitSTI(char* init_text) = 0;
  virtual long UninitSTI() = 0;  // also destroys the object
  virtual long Lock(unsigned long timeout) = 0;
  virtual long Unlock() = 0;
  virtual long SendCustom(void* in, int in_length, int code, void* out, int out_length) = 0;
  // The command-block length is taken from the operation code (first byte).
  virtual long ExecWrite(char* cdb, char* data, unsigned long data_length) = 0;
  virtual long ExecRead(char* cdb, char* data, unsigned long data_length) = 0;
  virtual long ExecNone(char* cdb, unsigned int cdb_length) = 0;
  virtual long GetSenseData(unsigned char* sense, unsigned long sense_length) = 0;
  virtual long GetInformationByte() = 0;
  virtual ~IZelSti() = default;
};

// Argument of KvdInit (written by the backend).
struct tagINIT_INFORMATION {
  long dwSize;           // 32; ignored by the core
  const char* lpModel;   // model name, e.g. "VK-A220"
  long lReserved;        // 0
  const char* lpLibDir;  // library directory, normally ending in '/'
};

// Argument of KvdProbeEx (written by the backend).
struct tagPROBE_INFORMATION {
  long dwSize;           // 32; ignored by the core
  const char* lpModel;   // not read by the core
  IZelSti* lpSti;        // borrowed: the core never releases it
  unsigned char bFlag;   // copied into the core's init record
  unsigned char bPadding[7];
};

class IScannerConnector;

// Init record shared by the core and the virtual scanner. Every copier
// copies min(dwSize, 296) bytes, then sets its own copy's dwSize to 296.
constexpr std::size_t VSKVD_LIBRARY_PATH_SIZE = 256;
constexpr std::size_t VSKVD_MODEL_NAME_SIZE = 16;
struct tagVSKVD_SDK_INIT_INFORMATION {
  long dwSize;                                // 296
  IScannerConnector* lpConnector;             // null in the record KvdInit makes
  char szLibraryPath[VSKVD_LIBRARY_PATH_SIZE];  // NUL-terminated
  char szModelName[VSKVD_MODEL_NAME_SIZE];      // lower-cased, NUL-terminated
  unsigned char bFlag;                        // from the probe record
  unsigned char bPadding[7];
};

// The page record KvdReadPage fills. The first 104 bytes have the layout of
// the image library's tagZELIMAGEINFO (thirteen 8-byte fields); the caller
// sets dwSize, and the trailing fields are written only when dwSize > 135.
constexpr long ZELIMAGEINFO_SIZE = 104;
constexpr long ZELIMAGEINFO2_SIZE = 136;
struct tagZELIMAGEINFO2 {
  long dwSize;
  unsigned char* lpImage;
  long lXpos;
  long lYpos;
  long lWidth;
  long lHeight;
  long lSync;  // bytes per line
  long tImageSize;
  long lBps;
  long lSpp;
  long dwRGBOrder;
  long lXResolution;
  long lYResolution;
  // tagZELIMAGEINFO2 only:
  long lReserved1;
  long lCompression;      // KVD_IMAGE_COMPRESSED or 0
  long lCompressionInfo;  // JPEG quality when compressed
  long lReserved2;
};

static_assert(sizeof(tagINIT_INFORMATION) == 32, "tagINIT_INFORMATION is 32 bytes");
static_assert(offsetof(tagINIT_INFORMATION, lpLibDir) == 24, "library directory at 24");
static_assert(sizeof(tagPROBE_INFORMATION) == 32, "tagPROBE_INFORMATION is 32 bytes");
static_assert(offsetof(tagPROBE_INFORMATION, lpSti) == 16, "transport at 16");
static_assert(offsetof(tagPROBE_INFORMATION, bFlag) == 24, "flag at 24");
static_assert(sizeof(tagVSKVD_SDK_INIT_INFORMATION) == 296, "init record is 296 bytes");
static_assert(offsetof(tagVSKVD_SDK_INIT_INFORMATION, szLibraryPath) == 16, "path at 16");
static_assert(offsetof(tagVSKVD_SDK_INIT_INFORMATION, szModelName) == 272, "model at 272");
static_assert(offsetof(tagVSKVD_SDK_INIT_INFORMATION, bFlag) == 288, "flag at 288");
static_assert(sizeof(tagZELIMAGEINFO2) == ZELIMAGEINFO2_SIZE, "tagZELIMAGEINFO2 is 136 bytes");
static_assert(offsetof(tagZELIMAGEINFO2, lReserved1) == ZELIMAGEINFO_SIZE,
              "tagZELIMAGEINFO part is 104 bytes");
static_assert(offsetof(tagZELIMAGEINFO2, lCompression) == 112, "compression flag at 112");

// Persistence callbacks of the parameters.
// Save: 0 = written.
typedef int (*KvdSaveValueProc)(const char* key, char* value_text, void* user);
// Restore: 0 = out (out_size bytes) holds the value to use.
typedef int (*KvdRestoreValueProc)(const char* key, char* out, long out_size, char* default_text,
                                   void* user);

// Exported from KvdCore.so whatever the build's default visibility.
#define KVDSDK_EXPORT __attribute__((visibility("default")))

// ---------------------------------------------------------------------------
// Entry points. Before a successful KvdProbeEx and after KvdTerminate or
// KvdUninit every entry point but KvdInit, KvdUninit, KvdTerminate (and
// KvdProbeEx once a core exists) answers KVD3_NOMEM (26) and does nothing.
// A null value pointer answers -1 and writes nothing.
extern "C" {
KVDSDK_EXPORT long KvdInit(tagINIT_INFORMATION* info);
KVDSDK_EXPORT long KvdUninit();
KVDSDK_EXPORT long KvdProbeEx(tagPROBE_INFORMATION* probe);
KVDSDK_EXPORT long KvdTerminate();
// Numeric parameters write a long; text parameters copy their text (at most
// KVD_TEXT_SIZE bytes).
KVDSDK_EXPORT long KvdParGetA(unsigned int id, void* value);
// Text parameters take a pointer to their text in value. (0, 0) resets all.
KVDSDK_EXPORT long KvdParSetA(unsigned int id, long value);
KVDSDK_EXPORT long KvdParGetChoiceFlags(unsigned int id, long* flags);
// Id 0: the number of parameters.
KVDSDK_EXPORT long KvdParGetChoiceCount(unsigned int id, unsigned long* count);
// Index: KVDCHOICE_* or 0 and above; another negative index or one past the
// last choice answers -1 and writes nothing. Id 0: the id of the index-th
// parameter.
KVDSDK_EXPORT long KvdParGetChoiceA(unsigned int id, int index, void* value);
KVDSDK_EXPORT long KvdChangeDefaultA(unsigned int id, long value);
// Null path: push every value (begin). Otherwise write the "[Kvd]" file;
// KVD3_BADFILE when it cannot be written.
KVDSDK_EXPORT long KvdParSaveFileA(const char* path);
// Null path: pop (roll back); (const char*)1: commit; otherwise read the
// file (missing keys take their defaults); KVD3_BADFILE and no change when
// it cannot be read.
KVDSDK_EXPORT long KvdParRestoreFileA(const char* path);
// Arguments are ignored (the backend passes three zeros).
KVDSDK_EXPORT long KvdStartScanA(long reserved1, long reserved2, long reserved3);
KVDSDK_EXPORT long KvdStartPrescanA(long reserved1, long reserved2, long reserved3);
// The page stays the core's until the next read, release, flash or
// terminate. A record whose dwSize is below 104 answers KVD3_BADPARM.
KVDSDK_EXPORT long KvdReadPage(tagZELIMAGEINFO2* page);
KVDSDK_EXPORT long KvdReleaseImage(tagZELIMAGEINFO2* page);
KVDSDK_EXPORT long KvdFlashScannedImage();
KVDSDK_EXPORT long KvdStopScan();
KVDSDK_EXPORT long KvdAbortScan();
// How far the scanner may feed sheets ahead of the application, for this
// and later batches: KVD_SCAN_AHEAD_BATCH (up to the scan-ahead limit, the
// default), KVD_SCAN_AHEAD_ON_DEMAND (a sheet only once the application
// has released every page it got; pages must be released before the next
// KvdReadPage) or KVD_SCAN_AHEAD_STOP (no further sheet; the scan stops as
// with KvdStopScan, which the application still calls). A lock-free store:
// may be called from a signal handler. Another mode answers KVD3_BADPARM.
KVDSDK_EXPORT long KvdScanAheadMode(long mode);
// The core's last result code (one per process).
KVDSDK_EXPORT int IpGetLastError();
KVDSDK_EXPORT void IpSetLastError(int code);
}

#define KVD_SCAN_AHEAD_ON_DEMAND 0
#define KVD_SCAN_AHEAD_BATCH 1
#define KVD_SCAN_AHEAD_STOP 2

// Types of the entry points, for binding them with dlsym.
typedef long (*PFN_KvdInit)(tagINIT_INFORMATION*);
typedef long (*PFN_KvdUninit)();
typedef long (*PFN_KvdProbeEx)(tagPROBE_INFORMATION*);
typedef long (*PFN_KvdTerminate)();
typedef long (*PFN_KvdParGetA)(unsigned int, void*);
typedef long (*PFN_KvdParSetA)(unsigned int, long);
typedef long (*PFN_KvdParGetChoiceFlags)(unsigned int, long*);
typedef long (*PFN_KvdParGetChoiceCount)(unsigned int, unsigned long*);
typedef long (*PFN_KvdParGetChoiceA)(unsigned int, int, void*);
typedef long (*PFN_KvdChangeDefaultA)(unsigned int, long);
typedef long (*PFN_KvdParSaveFileA)(const char*);
typedef long (*PFN_KvdParRestoreFileA)(const char*);
typedef long (*PFN_KvdStartScanA)(long, long, long);
typedef long (*PFN_KvdStartPrescanA)(long, long, long);
typedef long (*PFN_KvdReadPage)(tagZELIMAGEINFO2*);
typedef long (*PFN_KvdReleaseImage)(tagZELIMAGEINFO2*);
typedef long (*PFN_KvdFlashScannedImage)();
typedef long (*PFN_KvdStopScan)();
typedef long (*PFN_KvdAbortScan)();
typedef long (*PFN_KvdScanAheadMode)(long);
typedef int (*PFN_IpGetLastError)();
typedef void (*PFN_IpSetLastError)(int);
