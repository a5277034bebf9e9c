// The model's own small parameter classes: colour-unevenness reduction,
// the user-interface text slots, the maximum paper length, the scanner
// name, the last error message, the custom 3D gamma file check and the
// key, light and ejection controls of the device.
//
// Threads: like every tag (sdk_tag.h); the device controls are called from
// the application's thread, their commands serialised by the virtual scanner.
#pragma once

#include <string>

#include "border/kvd_parameter_ids.h"
#include "src/tags/sdk_tag.h"

namespace kvdtag {

class CColorUnevennessReduction : public CKvdTagLong {
 public:
  explicit CColorUnevennessReduction(IKvdTags2* owner);
  const char* id_name() override;
};

class CColorUnevennessReductionLevel : public CKvdTagLong {
 public:
  explicit CColorUnevennessReductionLevel(IKvdTags2* owner);
  const char* id_name() override;
};

// A text an application keeps with the parameters; the key is given.
class CUIStorageAsci : public CKvdTagAsci {
 public:
  CUIStorageAsci(int id, IKvdTags2* owner, const char* key);
  const char* id_name() override;

 private:
  const std::string m_key;
};

// The maximum paper length; a positive value also becomes the length of
// page size "Maximum".
class CMaxPaperLength1200dpi : public CKvdTagLong {
 public:
  static constexpr long long kDefault = 16818;

  explicit CMaxPaperLength1200dpi(IKvdTags2* owner);
  const char* id_name() override;
  int set(long long value) override;
  int restore() override;
  int flush() override;

 private:
  void publish_maximum_length();
};

// The product identification of INQUIRY up to its first blank, read once.
class CScannerName : public CKvdTagAsciScanner {
 public:
  static constexpr std::size_t kLength = 16;

  CScannerName(IKvdTags2* owner, IVirtualScanner* scanner);
  int get(void* value) override;

 private:
  char m_name[kLength + 1] = {};
};

// The last error text of the current page, answered by the scan control.
class CLastErrorMessage : public CKvdTagAsciScan {
 public:
  CLastErrorMessage(IKvdTags2* owner, IScanCtrl* scan);
};

// A check, not a store: set(path) answers -1 for an unusable file.
class CCheck3DGammaFile : public CKvdTagLong {
 public:
  explicit CCheck3DGammaFile(IKvdTags2* owner);
  int get(void* value) override;
  int set(long long value) override;
  int set_default() override;
};

// The state of the non-separation key (0 or 1).
class CNonSeparationFeed : public CKvdTagLongScanner {
 public:
  CNonSeparationFeed(IKvdTags2* owner, IVirtualScanner* scanner);
  int get(void* value) override;
};

// Light of the double-feed-release key: non-zero on, 0 off (and clears
// the device's error).
class CDFRButtonLightControl : public CKvdTagLongScanner {
 public:
  CDFRButtonLightControl(IKvdTags2* owner, IVirtualScanner* scanner);
  int set(long long value) override;
};

// Any value ejects the sheet in the transport.
class CEjectPaper : public CKvdTagLongScanner {
 public:
  CEjectPaper(IKvdTags2* owner, IVirtualScanner* scanner);
  int set(long long value) override;
};

}  // namespace kvdtag
