// The virtual scanner's settings store. At creation it reads from the
// device what INQUIRY and MODE SENSE are later answered with, the serial
// number and the firmware version; during use it keeps the window, SCAN and
// scan-parameter pages the core sends, the settings values set by id and the
// last device error text.
//
// Threads: written by the core's threads through the hooks while a scan is
// prepared and by the device scan sequence; read by the device end
// sequence. No lock: the pipeline's order keeps writers and readers apart;
// the serial number and firmware version are written at creation only.
#pragma once

#include "border/kvdsdk.h"
#include "src/vs/interface/virtual_scanner.h"
#include "vs/src/commands/command_catalogue.h"
#include "vs/src/commands/command_scanparam.h"

class CSettingsFramework : public IInternalVirtualScanner {
 public:
  static constexpr long kErrorTextSize = 256;
  static constexpr long kSerialNumberLength = 16;
  static constexpr long kFirmVersionLength = 16;
  static constexpr long kSerialNumberOffset = 108;  // in the 0x8C counters page
  static constexpr long kFirmVersionOffset = 32;    // in the standard INQUIRY data
  static constexpr long kStandardInquiryLength = 36;
  static constexpr long kVitalProductInquiryLength = 64;
  static constexpr long kTopMargin1200dpi = 472;

  // record may be null; with a connector in it the device is read at once.
  explicit CSettingsFramework(const tagVSKVD_SDK_INIT_INFORMATION* record);

  long QueryInterface(long iid, void** object) override;
  long AddRef() override;
  long Release() override;
  long set_vsvalue(long id, void* value) override;
  long get_vsvalue(long id, void* value) override;

  // Keeps a captured command: 0 kept or ignored, -1 for a scan-parameter
  // page the store does not keep.
  long store(CCommand& command);

  tagVSKVD_SDK_INIT_INFORMATION& info() { return m_info; }
  CWindow& window(long side) { return m_window[index_of(side)]; }
  CScanCmd& scancmd(long index) { return m_scancmd[index_of(index)]; }
  CMode& mode() { return m_mode; }
  CScanParam& scanParam_option() { return m_option; }
  CScanParam& scanParam_margin() { return m_margin; }
  CScanParam& scanParam_both() { return m_both; }
  CScanParam& scanParam_bothr(long index) { return m_bothr[index_of(index)]; }
  CScanParam& scanParam_sep(long side) { return m_sep[index_of(side)]; }
  CScanParam& scanParam_sep_rescan(long side) { return m_sep_rescan[index_of(side)]; }
  CInquiryCmd& inquiry() { return m_inquiry; }
  CInquiryCmd& inquiry_ex() { return m_inquiry_ex; }
  const char* serial_number() const { return m_serial_number; }
  const char* firm_version() const { return m_firm_version; }
  long remove_shadow() const { return m_remove_shadow; }
  long a4_carrier_sheet() const { return m_a4_carrier_sheet; }
  long margin_length1200dpi_from_client() const { return m_margin_length; }
  long deskew_method() const { return m_deskew_method; }
  long deskew_position(long side) const { return m_deskew_position[index_of(side)]; }
  const char* last_scanner_error_string() const { return m_error_text; }

  static long margin_1200dpi() { return kTopMargin1200dpi; }
  // The distance between the front and back reading positions in lines of
  // resolution n.
  static long get_scanner_specific_offset(long n) { return n * 8500 / 24500; }

  // Keeps at most 255 characters; null clears the text.
  void last_scanner_error_string(const char* text);

 protected:
  virtual ~CSettingsFramework();

 private:
  // Copy [0] is what the device gets, [1] what the core asked for; any
  // index but 1 selects [0].
  static int index_of(long i) { return i == 1 ? 1 : 0; }
  void read_device(IScannerConnector* connector);

  long m_ref;
  tagVSKVD_SDK_INIT_INFORMATION m_info;
  CWindow m_window[2];
  CScanCmd m_scancmd[2];
  CMode m_mode;
  CScanParam m_option;
  CScanParam m_margin;
  CScanParam m_both;
  CScanParam m_bothr[2];
  CScanParam m_sep[2];
  CScanParam m_sep_rescan[2];
  CInquiryCmd m_inquiry;
  CInquiryCmd m_inquiry_ex;
  long m_deskew_method = 0;
  long m_deskew_position[2] = {0, 0};
  long m_remove_shadow = 0;
  long m_margin_length = 0;
  long m_a4_carrier_sheet = 0;
  char m_error_text[kErrorTextSize] = {};
  char m_serial_number[kSerialNumberLength + 1] = {};
  char m_firm_version[kFirmVersionLength + 1] = {};
};

// The model's settings store (count 1); reads the device during creation.
IUnknown* CreateScannerDependentClass(tagVSKVD_SDK_INIT_INFORMATION* record);
