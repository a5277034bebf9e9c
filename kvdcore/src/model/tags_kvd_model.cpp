/*
 * Implements parameters that either hold a value or turn a get or set into work elsewhere. The
 * paper length passes positive values on to page size 0, and the gamma check judges a path without
 * storing it. The device controls build a command and send it through the scanner. They first ask
 * whether a scan is running and, if so, answer 0 without sending anything.
 */
#include "kvdcore/src/model/tags_kvd_model.h"

#include <cstring>

#include "border/kvd_parameter_ids.h"
#include "src/base/zellogwrite.h"
#include "src/tags/custom_3d_gamma_file.h"
#include "src/tags/tag_device_io.h"
#include "src/tags/tag_page_size.h"
#include "vs/src/commands/command_catalogue.h"
#include "vs/src/commands/command_stream.h"


namespace kvdtag {
namespace {

// The key and status page (data type 0x84); qualifier 0x100 travels as its
// low byte.
constexpr long kKeysQualifierNonSeparation = 0x100;
constexpr long kKeysQualifier = 0;
constexpr int kDfrLightByte = 2;
constexpr long kDfrLightMask = 0x10;
constexpr long kEjectPosition = 4;

}  // namespace

CColorUnevennessReduction::CColorUnevennessReduction(IKvdTags2* owner)
    : CKvdTagLong(KVDP_ID_COLOR_UNEVENNESS_REDUCTION, owner, 0) {}
const char* CColorUnevennessReduction::id_name() { return "KVDP_COLOR_UNEVENNESS_REDUCTION"; }

CColorUnevennessReductionLevel::CColorUnevennessReductionLevel(IKvdTags2* owner)
    : CKvdTagLong(KVDP_ID_COLOR_UNEVENNESS_REDUCTION_LEVEL, owner, 3) {}
const char* CColorUnevennessReductionLevel::id_name() {
  return "KVDP_COLOR_UNEVENNESS_REDUCTION_LEVEL";
}

CUIStorageAsci::CUIStorageAsci(int id, IKvdTags2* owner, const char* key)
    : CKvdTagAsci(id, owner, ""), m_key(key) {}
const char* CUIStorageAsci::id_name() { return m_key.c_str(); }

CMaxPaperLength1200dpi::CMaxPaperLength1200dpi(IKvdTags2* owner)
    : CKvdTagLong(KVDP_ID_MAXPAPERLENGTH1200DPI, owner, kDefault) {}
const char* CMaxPaperLength1200dpi::id_name() { return "KVDP_MAXPAPERLENGTH1200DPI"; }

// restore and flush call this after the base class has run, because the value to pass on is the
// one the base leaves behind. Zero or a negative value leaves the page size as it was.
void CMaxPaperLength1200dpi::publish_maximum_length() {
  if (value() > 0) maximum_pagesize_set(0, static_cast<long>(value()));
}

int CMaxPaperLength1200dpi::set(long long value) {
  // Only a positive length reaches the page size, but every value goes on to the base class, whose
  // result is the answer.
  if (value > 0) maximum_pagesize_set(0, static_cast<long>(value));
  return CKvdTagLong::set(value);
}

int CMaxPaperLength1200dpi::restore() {
  const int result = CKvdTagLong::restore();
  publish_maximum_length();
  return result;
}

int CMaxPaperLength1200dpi::flush() {
  const int result = CKvdTagLong::flush();
  publish_maximum_length();
  return result;
}

CScannerName::CScannerName(IKvdTags2* owner, IVirtualScanner* scanner)
    : CKvdTagAsciScanner(KVDP_ID_SCANNER_NAME, owner, scanner) {
  // Without a scanner the zero-filled array stays an empty text, which get then answers.
  if (!scanner) return;
  CInquiryCmd inquiry;
  tag_device_io::read(scanner, inquiry);
  tag_device_io::copy_to_first_blank(m_name, inquiry.scanner_name(), kLength);
}

int CScannerName::get(void* value) {
  if (!value) return -1;
  // The caller's buffer must have room for the terminator too, so up to 17 bytes for a
  // 16-character name.
  std::memcpy(value, m_name, std::strlen(m_name) + 1);
  return 0;
}

CLastErrorMessage::CLastErrorMessage(IKvdTags2* owner, IScanCtrl* scan)
    : CKvdTagAsciScan(KVDP_ID_LAST_ERROR_MESSAGE, owner, scan) {}

CCheck3DGammaFile::CCheck3DGammaFile(IKvdTags2* owner)
    : CKvdTagLong(KVDP_ID_CHECK_3D_GAMMA_FILE, owner, 0) {}

int CCheck3DGammaFile::get(void*) { return 0; }

int CCheck3DGammaFile::set(long long value) {
  // The integer carries a pointer to the path. Null is accepted, which is why set_default can pass
  // 0 and succeed.
  const char* path = reinterpret_cast<const char*>(value);
  if (!path || zelsdk_is_custom_3d_gamma_file_OK(path)) return 0;
  WriteLog("\"%s\" is invalid custom 3d gamma file", path);
  return -1;
}

int CCheck3DGammaFile::set_default() { return set(0); }

CNonSeparationFeed::CNonSeparationFeed(IKvdTags2* owner, IVirtualScanner* scanner)
    : CKvdTagLongScanner(KVDP_ID_NON_SEPARATION_FEED, owner, scanner) {}

int CNonSeparationFeed::get(void* value) {
  // During a scan the caller's variable stays unwritten although the answer is 0, so the caller
  // should initialise it.
  if (tag_device_io::scanning(scanner())) return 0;
  CStreamCmd keys(CStreamCmd::DT_KEYS, kKeysQualifierNonSeparation);
  tag_device_io::read(scanner(), keys);
  write_value(value, keys.non_sep_key() ? 1 : 0);
  return 0;
}

CDFRButtonLightControl::CDFRButtonLightControl(IKvdTags2* owner, IVirtualScanner* scanner)
    : CKvdTagLongScanner(KVDP_ID_DFR_BUTTON_LIGHT, owner, scanner) {}

int CDFRButtonLightControl::set(long long value) {
  if (tag_device_io::scanning(scanner())) return 0;
  CStreamCmd keys(CStreamCmd::DT_KEYS, kKeysQualifier);
  // The page is read first so that changing the one light bit writes the other bits back as the
  // device reported them.
  tag_device_io::read(scanner(), keys);
  keys.bit(kDfrLightByte, value != 0 ? 1 : 0, kDfrLightMask);
  tag_device_io::write(scanner(), keys);
  if (value == 0) {
    CErrorClear clear;
    tag_device_io::none(scanner(), clear);
  }
  return 0;
}

CEjectPaper::CEjectPaper(IKvdTags2* owner, IVirtualScanner* scanner)
    : CKvdTagLongScanner(KVDP_ID_EJECT_PAPER, owner, scanner) {}

int CEjectPaper::set(long long) {
  if (tag_device_io::scanning(scanner())) return 0;
  CObjectPositionCmd eject(kEjectPosition);
  tag_device_io::none(scanner(), eject);
  return 0;
}

}  // namespace kvdtag
