// Parameters without a value of their own: device parameters answer what
// the scanner says at the moment of the call (nothing is sent while the
// virtual scanner is scanning), scan parameters what the running batch
// says. No key: never saved or restored.
//
// Threads: called from the application's thread, between batches and
// during them (the virtual scanner's scanning() answers at once); the
// virtual scanner serialises their device commands. The serial-number
// cache is under its own lock.
#pragma once

#include <mutex>

#include "border/kvd_parameter_ids.h"
#include "src/tags/sdk_tag.h"
#include "vs/src/commands/command_stream.h"

// Bits of the scanner-button value.
constexpr long KVD_BUTTON_START = 1;
constexpr long KVD_BUTTON_STOP = 2;
constexpr long KVD_BUTTON_DOUBLE_FEED_RELEASE = 4;
constexpr long KVD_BUTTON_NON_SEPARATION = 8;

// Answers of the feeder parameter 198.
constexpr long KVD_FEEDER_LOADED = 0;
constexpr long KVD_FEEDER_EMPTY = 1;
constexpr long KVD_FEEDER_COVER_OPEN = 8;
constexpr long KVD_FEEDER_OTHER_FAILURE = 17;

namespace kvdtag {

// A scan fact with the choices {0, 1}.
class CKvdTagScanFlag : public CKvdTagLongScan {
 public:
  CKvdTagScanFlag(int id, IKvdTags2* owner, IScanCtrl* scan);
};

class CLastPageSide : public CKvdTagScanFlag {
 public:
  CLastPageSide(IKvdTags2* owner, IScanCtrl* scan)
      : CKvdTagScanFlag(KVDP_ID_LAST_PAGE_SIDE, owner, scan) {}
};

class CIsScanDone : public CKvdTagScanFlag {
 public:
  CIsScanDone(IKvdTags2* owner, IScanCtrl* scan) : CKvdTagScanFlag(KVDP_ID_SCAN_DONE, owner, scan) {}
};

class CIsBlankPage : public CKvdTagScanFlag {
 public:
  CIsBlankPage(IKvdTags2* owner, IScanCtrl* scan) : CKvdTagScanFlag(KVDP_ID_BLANK_PAGE, owner, scan) {}
};

class CIsMultiFed : public CKvdTagScanFlag {
 public:
  CIsMultiFed(IKvdTags2* owner, IScanCtrl* scan) : CKvdTagScanFlag(KVDP_ID_MULTI_FED, owner, scan) {}
};

// Page counter (0x8C page, qualifier 0).
class CTotalCounter : public CKvdTagLongScanner {
 public:
  CTotalCounter(IKvdTags2* owner, IVirtualScanner* scanner);
  int get(void* value) override;
};

// Pages fed since the roller counter was last set.
class CRollerCounter : public CKvdTagLongScanner {
 public:
  CRollerCounter(IKvdTags2* owner, IVirtualScanner* scanner);
  int get(void* value) override;
  int set(long long value) override;
};

// The roller counter limit; the largest long when the warning is off.
class CMaxRollerCounter : public CKvdTagLongScanner {
 public:
  CMaxRollerCounter(IKvdTags2* owner, IVirtualScanner* scanner);
  int get(void* value) override;
  int set(long long value) override;
};

// Paper in the feeder, by loading the next sheet: answers (and writes,
// except when loaded) KVD_FEEDER_*.
class CFeederLoaded_using_ObjectPosition : public CKvdTagLongScanner {
 public:
  CFeederLoaded_using_ObjectPosition(IKvdTags2* owner, IVirtualScanner* scanner);
  int get(void* value) override;
};

// Paper in the feeder, from the feeder page (0x8B): answers 0 and writes 1
// with paper, answers 1 and writes 0 without. A failed read writes 0 and
// answers by the sense data: the read's result for no paper, else
// KVD_FEEDER_COVER_OPEN or KVD_FEEDER_OTHER_FAILURE. The model's list does
// not create it.
class CFeederLoaded : public CKvdTagLongScanner {
 public:
  CFeederLoaded(IKvdTags2* owner, IVirtualScanner* scanner);
  int get(void* value) override;
};

// A 31-bit time of the device settings page (0x8C, qualifier 1); the top
// bit of the field stays as the device has it. No range check. The model's
// list does not create these.
class CDeviceSettingsTime : public CKvdTagLongScanner {
 public:
  using Getter = long (CStreamCmd::*)() const;
  using Setter = void (CStreamCmd::*)(long);
  CDeviceSettingsTime(int id, IKvdTags2* owner, IVirtualScanner* scanner, Getter getter, Setter setter);
  int get(void* value) override;
  int set(long long value) override;

 private:
  Getter m_getter;
  Setter m_setter;
};

class CPowerOffTime : public CDeviceSettingsTime {
 public:
  CPowerOffTime(IKvdTags2* owner, IVirtualScanner* scanner);
};

class CSleepTime : public CDeviceSettingsTime {
 public:
  CSleepTime(IKvdTags2* owner, IVirtualScanner* scanner);
};

// The product revision of INQUIRY, cut at its first blank.
class CFirmwareVersion : public CKvdTagAsciScanner {
 public:
  CFirmwareVersion(IKvdTags2* owner, IVirtualScanner* scanner);
  int get(void* value) override;

 private:
  char m_cache[16] = {};  // nothing fills it
};

// Vertical scaling of the device as a ratio -30..30.
class CReductionRatio : public CKvdTagLongScanner {
 public:
  static constexpr long kMinimum = -30;
  static constexpr long kMaximum = 30;

  CReductionRatio(IKvdTags2* owner, IVirtualScanner* scanner);
  int get(void* value) override;
  int set(long long value) override;

  // The 16-bit device value of a ratio (clamped) and back.
  static long to_device(long ratio);
  static long from_device(long device_value);
};

// Pressed keys as KVD_BUTTON_* bits, or-ed into the caller's value.
class CScannerButton : public CKvdTagLongScanner {
 public:
  CScannerButton(IKvdTags2* owner, IVirtualScanner* scanner);
  int get(void* value) override;
};

// The serial number, kept after the first read that gave one; during a
// scan the kept number, else the one the virtual scanner's settings store
// read at creation, or nothing written when neither is known.
class CSerialNumber : public CKvdTagAsciScanner {
 public:
  static constexpr std::size_t kLength = 16;

  CSerialNumber(IKvdTags2* owner, IVirtualScanner* scanner);
  int get(void* value) override;

 private:
  std::mutex m_lock;
  char m_cache[kLength + 1] = {};
};

}  // namespace kvdtag
