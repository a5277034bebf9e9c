/*
 * Answers scanner parameters by reading a command page from the device on request and picking one
 * field out of it. The setters read the page first, change their field and write the whole page
 * back only if the value differs, so the other fields return to the device as it gave them. Before
 * any command goes out, the code checks for a running scan; the usual answer then is 0 with the
 * caller's value untouched, so callers should initialise it. Feeder state and serial number have
 * other sources to fall back on during a scan.
 */
#include "src/tags/tag_state.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>

#include "src/base/zellogwrite.h"
#include "src/pipeline/interface/scan_ctrl.h"
#include "src/tags/tag_device_io.h"
#include "vs/src/commands/command_catalogue.h"
#include "vs/src/commands/command_stream.h"

namespace kvdtag {
namespace {

constexpr long long kScanFlagChoices[] = {0, 1};

// The 0x8C page: counters (qualifier 0) or device settings (qualifier 1).
constexpr long kCounters = 0;
constexpr long kDeviceSettings = 1;

long long* as_long_long(void* value) { return static_cast<long long*>(value); }

}  // namespace

CKvdTagScanFlag::CKvdTagScanFlag(int id, IKvdTags2* owner, IScanCtrl* scan)
    : CKvdTagLongScan(id, owner, scan, KvdTagChoices::list(kScanFlagChoices)) {}

// ----- counters ------------------------------------------------------------

CTotalCounter::CTotalCounter(IKvdTags2* owner, IVirtualScanner* scanner)
    : CKvdTagLongScanner(KVDP_ID_TOTAL_COUNTER, owner, scanner) {}

// The count comes fresh from the device on each call. During a scan the 0 returned says nothing
// about the count, because value keeps whatever the caller had in it.
int CTotalCounter::get(void* value) {
  if (tag_device_io::scanning(scanner())) return 0;
  CStreamCmd page(CStreamCmd::DT_DEVICE_SETTINGS, kCounters);
  tag_device_io::read(scanner(), page);
  write_value(value, page.paper_counter());
  return 0;
}

CRollerCounter::CRollerCounter(IKvdTags2* owner, IVirtualScanner* scanner)
    : CKvdTagLongScanner(KVDP_ID_ROLLER_COUNTER, owner, scanner) {}

// The device holds no separate roller count: it is the running paper counter minus the mark stored
// in parts1_counter. With 5000 sheets fed and a mark of 4800 the answer is 200.
int CRollerCounter::get(void* value) {
  if (tag_device_io::scanning(scanner())) return 0;
  CStreamCmd page(CStreamCmd::DT_DEVICE_SETTINGS, kCounters);
  tag_device_io::read(scanner(), page);
  write_value(value, page.paper_counter() - page.parts1_counter());
  return 0;
}

// Setting moves the mark, since the paper counter itself is left alone. With 5000 sheets fed,
// set(0) stores a mark of 5000 and set(200) stores 4800, after which get gives the requested value
// back.
int CRollerCounter::set(long long value) {
  if (tag_device_io::scanning(scanner())) return 0;
  CStreamCmd page(CStreamCmd::DT_DEVICE_SETTINGS, kCounters);
  tag_device_io::read(scanner(), page);
  if (page.paper_counter() - page.parts1_counter() != value) {
    page.parts1_counter(static_cast<long>(page.paper_counter() - value));
    // The time of the change goes into the same page as the new mark, so one write carries both.
    // Setting the count it already has leaves the old time in place.
    page.parts1_time(static_cast<long>(std::time(nullptr)));
    tag_device_io::write(scanner(), page);
  }
  return 0;
}

CMaxRollerCounter::CMaxRollerCounter(IKvdTags2* owner, IVirtualScanner* scanner)
    : CKvdTagLongScanner(KVDP_ID_ROLLER_COUNTER_LIMIT, owner, scanner) {}

int CMaxRollerCounter::get(void* value) {
  if (tag_device_io::scanning(scanner())) return 0;
  CStreamCmd page(CStreamCmd::DT_DEVICE_SETTINGS, kDeviceSettings);
  tag_device_io::read(scanner(), page);
  // With the warning off the stored limit is not reported; LLONG_MAX stands for no limit, so a
  // count compared with it stays below.
  write_value(value, page.enable_parts1_warning() != 0 ? page.parts1_counter_limit() : LLONG_MAX);
  return 0;
}

// Only the limit field changes. The warning switch goes back as it was read, and get consults that
// switch before it reports the limit.
int CMaxRollerCounter::set(long long value) {
  if (tag_device_io::scanning(scanner())) return 0;
  CStreamCmd page(CStreamCmd::DT_DEVICE_SETTINGS, kDeviceSettings);
  tag_device_io::read(scanner(), page);
  if (page.parts1_counter_limit() != value) {
    page.parts1_counter_limit(static_cast<long>(value));
    tag_device_io::write(scanner(), page);
  }
  return 0;
}

// ----- feeder --------------------------------------------------------------

CFeederLoaded_using_ObjectPosition::CFeederLoaded_using_ObjectPosition(IKvdTags2* owner,
                                                                       IVirtualScanner* scanner)
    : CKvdTagLongScanner(KVDP_ID_FEEDER_LOADED, owner, scanner) {}

// Outside a scan this call acts on the device: it asks for the next sheet to be loaded and judges
// the feeder by whether that worked. Use it only where moving paper is acceptable.
int CFeederLoaded_using_ObjectPosition::get(void* value) {
  if (tag_device_io::scanning(scanner())) {
    // No load command may be sent during a scan, so the batch's scan-done tag decides: not done
    // means loaded, done means empty. Without a parent collection or that tag the answer stays
    // empty.
    long r = KVD_FEEDER_EMPTY;
    if (IKvdTag* scan_done = parent() ? parent()->get(KVDP_ID_SCAN_DONE) : nullptr) {
      long long done = 0;
      scan_done->get(&done);
      r = done != 0 ? KVD_FEEDER_EMPTY : KVD_FEEDER_LOADED;
    }
    write_value(value, r);
    return static_cast<int>(r);
  }
  CObjectPositionCmd load(1L);
  if (tag_device_io::none(scanner(), load) == 0) return static_cast<int>(KVD_FEEDER_LOADED);
  // Sense data describes the command that just failed, so it is read straight after the load
  // attempt with no other command between. No paper is tested before an open cover and wins if
  // both are reported.
  CSenseCmd sense;
  tag_device_io::read(scanner(), sense);
  const long r = sense.is_no_paper()     ? KVD_FEEDER_EMPTY
                 : sense.is_cover_open() ? KVD_FEEDER_COVER_OPEN
                                         : KVD_FEEDER_OTHER_FAILURE;
  write_value(value, r);
  return static_cast<int>(r);
}

CFeederLoaded::CFeederLoaded(IKvdTags2* owner, IVirtualScanner* scanner)
    : CKvdTagLongScanner(KVDP_ID_FEEDER_LOADED, owner, scanner) {}

// Unlike the variant above, this one reads the feeder page and moves no sheet. The written value
// and the return value run opposite ways: paper gives value 1 and answer 0.
int CFeederLoaded::get(void* value) {
  if (tag_device_io::scanning(scanner())) return 0;
  CStreamCmd feeder(CStreamCmd::DT_FEEDER, 0);
  const long result = tag_device_io::read(scanner(), feeder);
  if (result == 0) {
    const bool paper = feeder.paper_is_detected() != 0;
    write_value(value, paper ? 1 : 0);
    return paper ? static_cast<int>(KVD_FEEDER_LOADED) : static_cast<int>(KVD_FEEDER_EMPTY);
  }
  write_value(value, 0);
  // The failed read gives no paper state, so the reason is taken from the sense data, which must
  // be fetched before another command replaces it.
  CSenseCmd sense;
  tag_device_io::read(scanner(), sense);
  if (sense.is_no_paper()) return static_cast<int>(result);
  return static_cast<int>(sense.is_cover_open() ? KVD_FEEDER_COVER_OPEN : KVD_FEEDER_OTHER_FAILURE);
}

// ----- identification ------------------------------------------------------

CFirmwareVersion::CFirmwareVersion(IKvdTags2* owner, IVirtualScanner* scanner)
    : CKvdTagAsciScanner(KVDP_ID_FIRMWARE_VERSION, owner, scanner) {}

int CFirmwareVersion::get(void* value) {
  if (!value) return -1;
  char* out = static_cast<char*>(value);
  if (m_cache[0] != '\0') {
    tag_device_io::copy_to_first_blank(out, m_cache, sizeof(m_cache) - 1);
    return 0;
  }
  if (tag_device_io::scanning(scanner())) return 0;
  CInquiryCmd inquiry;
  tag_device_io::read(scanner(), inquiry);
  // The revision field of INQUIRY data is four characters wide with no terminating NUL, hence the
  // explicit length.
  tag_device_io::copy_to_first_blank(out, inquiry.product_revision_level(), 4);
  return 0;
}

CSerialNumber::CSerialNumber(IKvdTags2* owner, IVirtualScanner* scanner)
    : CKvdTagAsciScanner(KVDP_ID_SERIAL_NUMBER, owner, scanner) {}

int CSerialNumber::get(void* value) {
  if (!value) return -1;
  // The lock is held across the device read too, so callers arriving together wait and then find
  // the number in the cache instead of each sending a command.
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_cache[0] == '\0') {
    // Nothing read yet, and the device is not free during a scan: the
    // number the settings store read when the scanner was opened.
    if (tag_device_io::scanning(scanner())) {
      char stored[kLength + 1] = {};
      scanner()->get(VSVALUE_SERIAL_NUMBER, stored);
      // Terminates the text whatever the store put in the buffer, so the strlen below stays inside
      // it.
      stored[kLength] = '\0';
      if (stored[0] != '\0') std::memcpy(value, stored, std::strlen(stored) + 1);
      return 0;
    }
    CStreamCmd page(CStreamCmd::DT_DEVICE_SETTINGS, kCounters);
    tag_device_io::read(scanner(), page);
    // The device field may fill all 16 characters without a NUL, so the length is bounded here and
    // the terminator added by hand. An empty number leaves the cache empty, and the next call
    // reads again.
    const std::size_t length = strnlen(page.serial_number(), kLength);
    std::memcpy(m_cache, page.serial_number(), length);
    m_cache[length] = '\0';
  }
  std::memcpy(value, m_cache, std::strlen(m_cache) + 1);
  return 0;
}

// ----- device settings -----------------------------------------------------

CReductionRatio::CReductionRatio(IKvdTags2* owner, IVirtualScanner* scanner)
    : CKvdTagLongScanner(KVDP_ID_REDUCTION_RATIO, owner, scanner) {}

// Maps -30..30 linearly onto 984 steps either side of 0x8000, the unscaled middle. Ratio 10 gives
// 0x8000 + 9840 / 30 = 33096, and -30 gives 31784. Multiplying before dividing keeps the fraction
// until the last step.
long CReductionRatio::to_device(long ratio) {
  const long clamped = std::clamp(ratio, kMinimum, kMaximum);
  return 0x8000 + clamped * 984 / 30;
}

// Device values outside the 984-step band are clamped first, so the result stays within -30..30.
// For 33096 the offset is 328, and 328 * 30 / 984 gives 10.
long CReductionRatio::from_device(long device_value) {
  const long clamped = std::clamp(device_value, 0x8000L - 984, 0x8000L + 984);
  return (clamped - 0x8000) * 30 / 984;
}

int CReductionRatio::get(void* value) {
  if (tag_device_io::scanning(scanner())) {
    WriteLog("ignored because of scanning");
    return 0;
  }
  CStreamCmd page(CStreamCmd::DT_DEVICE_SETTINGS, kDeviceSettings);
  tag_device_io::read(scanner(), page);
  write_value(value, from_device(page.vertical_scaling() & 0xFFFF));
  return 0;
}

int CReductionRatio::set(long long value) {
  if (tag_device_io::scanning(scanner())) {
    WriteLog("ignored because of scanning");
    return 0;
  }
  // Out-of-range ratios are refused here rather than clamped by to_device, and before the cast to
  // long could shorten the value.
  if (value < kMinimum || value > kMaximum) {
    WriteLog("error: CReductionRatio::set(%d) out of range", static_cast<int>(value));
    return -1;
  }
  CStreamCmd page(CStreamCmd::DT_DEVICE_SETTINGS, kDeviceSettings);
  tag_device_io::read(scanner(), page);
  const long wanted = to_device(static_cast<long>(value));
  // The comparison is made in device units on the low 16 bits, the same part that get decodes, so
  // an unchanged setting causes no write.
  if ((page.vertical_scaling() & 0xFFFF) != wanted) {
    page.vertical_scaling(wanted);
    tag_device_io::write(scanner(), page);
  }
  return 0;
}

// The two member pointers name the page field, so get and set serve any such time. Subclasses pass
// the same overloaded name twice; the Getter and Setter types select the reading and the writing
// form.
CDeviceSettingsTime::CDeviceSettingsTime(int id, IKvdTags2* owner, IVirtualScanner* scanner, Getter getter,
                                         Setter setter)
    : CKvdTagLongScanner(id, owner, scanner), m_getter(getter), m_setter(setter) {}

int CDeviceSettingsTime::get(void* value) {
  if (tag_device_io::scanning(scanner())) {
    WriteLog("ignored because of scanning");
    return 0;
  }
  CStreamCmd page(CStreamCmd::DT_DEVICE_SETTINGS, kDeviceSettings);
  tag_device_io::read(scanner(), page);
  write_value(value, (page.*m_getter)());
  return 0;
}

int CDeviceSettingsTime::set(long long value) {
  if (tag_device_io::scanning(scanner())) {
    WriteLog("ignored because of scanning");
    return 0;
  }
  CStreamCmd page(CStreamCmd::DT_DEVICE_SETTINGS, kDeviceSettings);
  tag_device_io::read(scanner(), page);
  if ((page.*m_getter)() != value) {
    (page.*m_setter)(static_cast<long>(value));
    tag_device_io::write(scanner(), page);
  }
  return 0;
}

CPowerOffTime::CPowerOffTime(IKvdTags2* owner, IVirtualScanner* scanner)
    : CDeviceSettingsTime(KVDP_ID_POWER_OFF_TIME, owner, scanner, &CStreamCmd::poweroff_time,
                          &CStreamCmd::poweroff_time) {}

CSleepTime::CSleepTime(IKvdTags2* owner, IVirtualScanner* scanner)
    : CDeviceSettingsTime(KVDP_ID_SLEEP_TIME, owner, scanner, &CStreamCmd::sleep_time, &CStreamCmd::sleep_time) {}

// ----- keys ----------------------------------------------------------------

CScannerButton::CScannerButton(IKvdTags2* owner, IVirtualScanner* scanner)
    : CKvdTagLongScanner(KVDP_ID_SCANNER_BUTTON, owner, scanner) {}

// Bits are added and never cleared, so the caller must start from 0 to see only the keys reported
// now. Start and double-feed release together turn 0 into 5. The null check comes first because
// out is dereferenced directly.
int CScannerButton::get(void* value) {
  if (!value) return -1;
  if (tag_device_io::scanning(scanner())) return 0;
  CStreamCmd keys(CStreamCmd::DT_KEYS, 0);
  tag_device_io::read(scanner(), keys);
  long long* out = as_long_long(value);
  if (keys.start_key()) *out |= KVD_BUTTON_START;
  if (keys.stop_key()) *out |= KVD_BUTTON_STOP;
  if (keys.dfr_key()) *out |= KVD_BUTTON_DOUBLE_FEED_RELEASE;
  if (keys.non_sep_key()) *out |= KVD_BUTTON_NON_SEPARATION;
  return 0;
}

}  // namespace kvdtag
