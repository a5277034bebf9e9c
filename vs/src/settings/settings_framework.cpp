/*
 * Holds one scanner's settings: what the device reports about itself, the commands handed to
 * store() and the virtual-scanner values. Construction copies the init record and, if it carries a
 * connector, reads the device through it. After that, store() sorts commands by operation code and
 * page into their copies, some kept twice and some kept per side. The object is reference counted
 * and deletes itself on the last Release.
 */
#include "vs/src/settings/settings_framework.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "src/vs/interface/vs_log.h"
#include "vs/src/commands/command_stream.h"

namespace {

constexpr unsigned char kSetWindowCode = 0x24;
constexpr unsigned char kScanCode = 0x1B;
constexpr unsigned char kSetScanParameterCode = 0xE5;

// The number travels in the pointer itself, which is not dereferenced; where long has 32 bits, the
// upper half of a 64-bit pointer is dropped.
long number_of(void* value) { return static_cast<long>(reinterpret_cast<intptr_t>(value)); }

// Reads one reply; a failed read leaves the block zeroed, as constructed,
// so that nothing half-transferred is answered later.
long read_reply(IScannerConnector* connector, CCommand& command) {
  command.I_am_in(CCommand::EXEC_READ);
  const long result =
      connector->exec_read(command.cdb(), command.cdb_size(), command.data(), command.transfer_size());
  if (result != 0 && command.data() && command.transfer_size() > 0) {
    std::memset(command.data(), 0, static_cast<size_t>(command.transfer_size()));
  }
  return result;
}

// The result is a format whose %s takes the side's name. Null marks a value without a name, and
// the caller then logs nothing.
const char* deskew_position_name(long value) {
  switch (value) {
    case LEFT_TOP:
      return "%s:LEFT_TOP";
    case RIGHT_TOP:
      return "%s:RIGHT_TOP";
    case LEFT_BOTTOM:
      return "%s:LEFT_BOTTOM";
    case RIGHT_BOTTOM:
      return "%s:RIGHT_BOTTOM";
    default:
      return nullptr;
  }
}

}  // namespace

CSettingsFramework::CSettingsFramework(const tagVSKVD_SDK_INIT_INFORMATION* record)
    : m_ref(1),
      m_info{},
      m_option(CScanParam::PAGE_OPTION, 0),
      m_margin(CScanParam::PAGE_MARGIN, 0),
      m_both(CScanParam::PAGE_BATCH, 0),
      m_bothr{CScanParam(CScanParam::PAGE_IMAGE_PROCESSING, 0), CScanParam(CScanParam::PAGE_IMAGE_PROCESSING, 0)},
      m_sep{CScanParam(CScanParam::PAGE_SIDE, 0), CScanParam(CScanParam::PAGE_SIDE, 0)},
      m_sep_rescan{CScanParam(CScanParam::PAGE_GAMMA, 0), CScanParam(CScanParam::PAGE_GAMMA, 0)} {
  vs_log("SettingsFramework::CSettingsFramework() this is 0x%lx",
         static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
  if (record) {
    // A negative size copies nothing and a larger record is cut to the size of m_info. Fields past
    // the end of a shorter record stay zero, so its connector may be null below.
    const long n = std::min(std::max(record->dwSize, 0L), static_cast<long>(sizeof m_info));
    std::memcpy(&m_info, record, static_cast<size_t>(n));
    m_info.dwSize = sizeof m_info;
  }
  if (m_info.lpConnector) read_device(m_info.lpConnector);
  last_scanner_error_string(nullptr);
}

CSettingsFramework::~CSettingsFramework() = default;

void CSettingsFramework::read_device(IScannerConnector* connector) {
  // The result is not checked: the reads below run whether or not the unit is ready.
  CTestUnitReadyCmd test_unit_ready;
  connector->exec_none(test_unit_ready.cdb(), test_unit_ready.cdb_size());

  read_reply(connector, m_mode);

  m_inquiry.allocation_length(kStandardInquiryLength);
  const bool have_inquiry = read_reply(connector, m_inquiry) == 0;

  m_inquiry_ex.evpd(true);
  m_inquiry_ex.allocation_length(kVitalProductInquiryLength);
  read_reply(connector, m_inquiry_ex);

  // This block lives only until the function returns, so the serial number is taken out of it
  // here, and only after a successful read.
  CStreamCmd counters(CStreamCmd::DT_DEVICE_SETTINGS, 0);
  if (read_reply(connector, counters) == 0) {
    command::GetNString(counters.data(), kSerialNumberOffset, kSerialNumberLength, m_serial_number);
  }
  if (have_inquiry) {
    command::GetNString(m_inquiry.data(), kFirmVersionOffset, kFirmVersionLength, m_firm_version);
  }
}

long CSettingsFramework::QueryInterface(long iid, void** object) {
  if (iid != VS_IID_IINTERNALVIRTUALSCANNER || !object) return -1;
  *object = static_cast<IInternalVirtualScanner*>(this);
  // The pointer handed out counts as a reference that the caller must release.
  AddRef();
  return 0;
}

long CSettingsFramework::AddRef() { return ++m_ref; }

long CSettingsFramework::Release() {
  // The count is kept in a local because m_ref no longer exists after the delete.
  const long count = --m_ref;
  if (count == 0) delete this;
  return count;
}

// Switches are reduced to 0 or 1, the other values are kept as given, and an unknown id is ignored
// but still answers 0.
long CSettingsFramework::set_vsvalue(long id, void* value) {
  const long v = number_of(value);
  switch (id) {
    case VSVALUE_REMOVE_SHADOW:
      m_remove_shadow = v != 0 ? 1 : 0;
      break;
    case VSVALUE_DESKEW_METHOD:
      m_deskew_method = v != 0 ? 1 : 0;
      break;
    case VSVALUE_MARGIN_LENGTH1200DPI:
      m_margin_length = v;
      break;
    case VSVALUE_A4_CARRIER_SHEET:
      m_a4_carrier_sheet = v;
      break;
    case VSVALUE_DESKEW_POSITION_FRONT:
    case VSVALUE_DESKEW_POSITION_BACK: {
      const bool front = id == VSVALUE_DESKEW_POSITION_FRONT;
      m_deskew_position[front ? 0 : 1] = v;
      if (const char* format = deskew_position_name(v)) {
        vs_log(format, front ? "DESKEW_POSITION_FRONT" : "DESKEW_POSITION_BACK");
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

// Here value is a buffer to fill, not a packed number as in set_vsvalue. It needs room for the
// text and its closing zero.
long CSettingsFramework::get_vsvalue(long id, void* value) {
  if (id == VSVALUE_LAST_SCANNER_ERROR && value) {
    std::memcpy(value, m_error_text, std::strlen(m_error_text) + 1);
  }
  if (id == VSVALUE_SERIAL_NUMBER && value) {
    std::memcpy(value, m_serial_number, std::strlen(m_serial_number) + 1);
  }
  return 0;
}

// Null empties the text, and a text longer than the buffer is cut to fit with its closing zero.
void CSettingsFramework::last_scanner_error_string(const char* text) {
  std::memset(m_error_text, 0, sizeof m_error_text);
  if (text) std::snprintf(m_error_text, sizeof m_error_text, "%s", text);
}

long CSettingsFramework::store(CCommand& command) {
  const unsigned char code = static_cast<unsigned char>(command.cdb()[0]);
  if (code == kSetWindowCode) {
    // Both copies start from the same command: [0] is read as the device's window for data bounds
    // and scan origin, [1] as the page the emulation has to produce.
    m_window[0].copy(command);
    m_window[1].copy(command);
    return 0;
  }
  if (code == kScanCode) {
    m_scancmd[0].copy(command);
    m_scancmd[1].copy(command);
    return 0;
  }
  // Other commands are accepted without being kept; only an unknown scan-parameter page answers
  // -1.
  if (code != kSetScanParameterCode) return 0;

  // The 0x01 bit of command byte 5 picks the slot, and only the side and gamma pages use it.
  const int side = command::GetBit(command.cdb(), 5, 0x01) != 0 ? 1 : 0;
  switch (command.transfer_data_type()) {
    case CScanParam::PAGE_OPTION:
      m_option.copy(command);
      return 0;
    case CScanParam::PAGE_BATCH:
      m_both.copy(command);
      return 0;
    case CScanParam::PAGE_IMAGE_PROCESSING:
      m_bothr[0].copy(command);
      m_bothr[1].copy(command);
      return 0;
    case CScanParam::PAGE_SIDE:
      m_sep[side].copy(command);
      return 0;
    case CScanParam::PAGE_GAMMA:
      m_sep_rescan[side].copy(command);
      return 0;
    case CScanParam::PAGE_MARGIN:
      m_margin.copy(command);
      return 0;
    default:
      return -1;
  }
}

// The new object starts with one reference, which belongs to the caller. A null record gives a
// store that has read nothing from a device.
IUnknown* CreateScannerDependentClass(tagVSKVD_SDK_INIT_INFORMATION* record) {
  return new CSettingsFramework(record);
}
