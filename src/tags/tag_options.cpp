/*
 * Builds the option tags: a typical constructor hands its base class a persistence key, a numeric
 * id, the owner and a default, and some add the values they offer as a range or list. The text
 * method keeps these facts in one shared constant, because two classes are built from it. Three
 * tags also take settings from the product ini, two while they are constructed and the scanner
 * model inside its first get(). The gamma file path is the one tag here whose set() checks its
 * input before storing it.
 */
#include "src/tags/tag_options.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "border/kvd_parameter_ids.h"
#include "src/base/global_apis.h"
#include "src/base/zellogwrite.h"
#include "src/tags/custom_3d_gamma_file.h"

namespace {

// The minimum comes first and the maximum last, the same order in which CKvdTagLongArea1200dpi
// fills its own range. A default passed along with a range has to lie inside it, as 10 does in 0
// to 100.
const long long kBlankThresholdRange[3] = {0, 1, 100};
const long long kAutoStartWaitRange[3] = {0, 1, 60};
const long long kEdgeEmphasisList[] = {1, 2, 3, 4, 5};
// The list has gaps: 5 lies between two entries but is not offered.
constexpr long long kTextMethodList[] = {0, 4, 6};
// Used by the single_stream rotation tag; the CRotation outside that namespace passes no list.
const long long kRightAngleList[] = {0, 90, 180, 270};
const long long kOffOnList[] = {0, 1};
const long long kDropoutList[] = {0, 1, 2, 3, 4, 5};

// The text method in its window form and its one-value form.
constexpr KvdKeyedLong kTextMethod{"KVDP_TEXTMODE_METHOD", KVDP_ID_TEXTMODE_METHOD, 0,
                                   KvdTagChoices::list(kTextMethodList)};

// Serves both as the constructor default and as the fallback of the ini read, so a missing key and
// an untouched tag give the same number.
constexpr int kDefaultAheadPages = 10;
constexpr const char* kProductSection = "KVDP";
constexpr const char* kDefaultDriverVersion = "1.0.12302.06001";

// Text travels through the numeric set() interface as a pointer held in a long long. The step
// through intptr_t brings the integer to pointer width before the cast.
const char* text_of(long long value) { return reinterpret_cast<const char*>(static_cast<std::intptr_t>(value)); }

}  // namespace

CAutoSize::CAutoSize(IKvdTags2* owner) : CKvdTagKeyed("KVDP_AUTOSIZE", KVDP_ID_AUTOSIZE, owner, 0) {}
// Key, id, default and list come from kTextMethod, so a change there also reaches
// single_stream::CTextMethod.
CTextMethod::CTextMethod(IKvdTags2* owner) : CKvdTagKeyed(kTextMethod, owner) {}
CDither::CDither(IKvdTags2* owner) : CKvdTagKeyed("KVDP_DITHER", KVDP_ID_DITHER, owner, 0) {}
CSkipBlankPage::CSkipBlankPage(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_SKIPBLANKPAGE", KVDP_ID_SKIPBLANKPAGE, owner, 0) {}
CSkipBlankPageParam::CSkipBlankPageParam(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_SKIPBLANKPAGEPARAM", KVDP_ID_SKIPBLANKPAGEPARAM, owner, 10,
                   KvdTagChoices::range(kBlankThresholdRange)) {}
CPrescan::CPrescan(IKvdTags2* owner) : CKvdTagKeyed("KVDP_PRESCAN", KVDP_ID_PRESCAN, owner, 0) {}
CPrescanOption::CPrescanOption(IKvdTags2* owner) : CKvdTagLong(KVDP_ID_PRESCAN_OPTION, owner, 0) {}
CAutoResolution::CAutoResolution(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_AUTORESOLUTION", KVDP_ID_AUTORESOLUTION, owner, 0) {}
// Starts at 1, unlike the switches around it that start at 0.
CScanAhead::CScanAhead(IKvdTags2* owner) : CKvdTagLong(KVDP_ID_SCAN_AHEAD, owner, 1) {}
CMoireRemoval::CMoireRemoval(IKvdTags2* owner) : CKvdTagKeyed("KVDP_MOIRE_REMOVAL", KVDP_ID_MOIRE_REMOVAL, owner, 0) {}
CFolio::CFolio(IKvdTags2* owner) : CKvdTagKeyed("KVDP_FOLIO", KVDP_ID_FOLIO, owner, 0) {}
CFolioOption::CFolioOption(IKvdTags2* owner) : CKvdTagKeyed("KVDP_FOLIO_OPTION", KVDP_ID_FOLIO_OPTION, owner, 0) {}
CRotation::CRotation(IKvdTags2* owner) : CKvdTagKeyed("KVDP_PAPER_ORIENTATION", KVDP_ID_PAPER_ORIENTATION, owner, 0) {}
CAutoRotation::CAutoRotation(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_ROTATE_BYCHARDIRECTION", KVDP_ID_ROTATE_BYCHARDIRECTION, owner, 0) {}
CDoubleFeedDetectionUltrasonic::CDoubleFeedDetectionUltrasonic(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_DBLFEEDUSS", KVDP_ID_DBLFEEDUSS, owner, 0) {}
CDoubleFeedDetectionUltrasonicDisablePositionStart::CDoubleFeedDetectionUltrasonicDisablePositionStart(
    IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_DISABLE_DBLFEEDUSS_CENTER_START_Y", KVDP_ID_DISABLE_DBLFEEDUSS_CENTER_START_Y, owner, 0) {}
CDoubleFeedDetectionUltrasonicDisablePositionEnd::CDoubleFeedDetectionUltrasonicDisablePositionEnd(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_DISABLE_DBLFEEDUSS_CENTER_END_Y", KVDP_ID_DISABLE_DBLFEEDUSS_CENTER_END_Y, owner, 0) {}
CDoubleFeedDetectionLength::CDoubleFeedDetectionLength(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_DBLFEEDLENGTH", KVDP_ID_DBLFEEDLENGTH, owner, 0) {}
CDeskew::CDeskew(IKvdTags2* owner) : CKvdTagKeyed("KVDP_DESKEW", KVDP_ID_DESKEW, owner, 0) {}
CDeskewMethod::CDeskewMethod(IKvdTags2* owner) : CKvdTagKeyed("KVDP_DESKEW_METHOD", KVDP_ID_DESKEW_METHOD, owner, 0) {}
CFeedingOption::CFeedingOption(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_FEEDINGOPTION", KVDP_ID_FEEDINGOPTION, owner, 0) {}
CAutoStartWaitTime::CAutoStartWaitTime(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_AUTOSTART_WAIT_TIME", KVDP_ID_AUTOSTART_WAIT_TIME, owner, 0,
                   KvdTagChoices::range(kAutoStartWaitRange)) {}
CDropout::CDropout(IKvdTags2* owner) : CKvdTagKeyed("KVDP_DROPCOLOR", KVDP_ID_DROPCOLOR, owner, 0) {}
CColorEmphasis::CColorEmphasis(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_COLOREMPHASIS", KVDP_ID_COLOREMPHASIS, owner, 0) {}
CBlackAndWhiteReversal::CBlackAndWhiteReversal(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_BLACK_AND_WHITE_REVERSAL", KVDP_ID_BLACK_AND_WHITE_REVERSAL, owner, 0) {}
CEraseDot::CEraseDot(IKvdTags2* owner) : CKvdTagKeyed("KVDP_ERASE_DOT", KVDP_ID_ERASE_DOT, owner, 0) {}
CEraseNotch::CEraseNotch(IKvdTags2* owner) : CKvdTagKeyed("KVDP_NOTCHERASE", KVDP_ID_NOTCHERASE, owner, 0) {}
// The base constructor receives 1 as the default, then the body replaces the current value alone.
// The tag therefore starts at 0 while its default remains 1, and the two must not be merged into
// one constructor argument.
CRemoveShadow::CRemoveShadow(IKvdTags2* owner) : CKvdTagKeyed("KVDP_REMOVE_SHADOW", KVDP_ID_REMOVE_SHADOW, owner, 1) {
  store_value(0);
}
// Key and id are worded differently here, as they are for CBackgroundSmoothing below. The key
// names the persisted value, so rewording it to match the id would lose touch with settings
// already stored.
CCharacterEmphasis::CCharacterEmphasis(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_LINE_THICKING", KVDP_ID_CHARACTER_EMPHASIS, owner, 0) {}
CBackgroundSmoothing::CBackgroundSmoothing(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_COLOR_SATURATION", KVDP_ID_BACKGROUND_SMOOTHING, owner, 0) {}
CRapidRecovery::CRapidRecovery(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_RAPID_RECOVERY", KVDP_ID_RAPID_RECOVERY, owner, 0) {}
CBleedthrough::CBleedthrough(IKvdTags2* owner) : CKvdTagKeyed("KVDP_BLEED_THROUGH", KVDP_ID_BLEED_THROUGH, owner, 0) {}
CBleedthroughLevel::CBleedthroughLevel(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_BLEED_THROUGH_LEVEL", KVDP_ID_BLEED_THROUGH_LEVEL, owner, 4) {}
// The list starts at 1, so the usual default of 0 would not be a listed value; 3 is the middle
// entry.
CEdgeEmphasis::CEdgeEmphasis(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_EDGEEMPHASIS", KVDP_ID_EDGEEMPHASIS, owner, 3, KvdTagChoices::list(kEdgeEmphasisList)) {}
CPassport::CPassport(IKvdTags2* owner) : CKvdTagKeyed("KVDP_PASSPORT", KVDP_ID_PASSPORT, owner, 0) {}
CCarrierSheet::CCarrierSheet(IKvdTags2* owner) : CKvdTagKeyed("KVDP_CARRIER_SHEET", KVDP_ID_CARRIER_SHEET, owner, 0) {}
CCustom3Gamma::CCustom3Gamma(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_CUSTOM_3D_GAMMA", KVDP_ID_CUSTOM_3D_GAMMA, owner, 0) {}

CDetectBlankPage::CDetectBlankPage(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_DETECT_BLANKPAGE", KVDP_ID_DETECT_BLANKPAGE, owner, 0) {}
CPunchHoleRemoval::CPunchHoleRemoval(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_PUNCH_HOLE_REMOVAL", KVDP_ID_PUNCH_HOLE_REMOVAL, owner, 0) {}
CSplitImage::CSplitImage(IKvdTags2* owner) : CKvdTagKeyed("KVDP_SPLITIMAGE", KVDP_ID_SPLITIMAGE, owner, 0) {}
CSplitImageOption::CSplitImageOption(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_SPLITIMAGE_OPTION", KVDP_ID_SPLITIMAGE_OPTION, owner, 0) {}
CNoiseReduction::CNoiseReduction(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_NOISE_REDUCTION", KVDP_ID_NOISE_REDUCTION, owner, 0) {}
CNoiseReductionLevel::CNoiseReductionLevel(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_NOISE_REDUCTION_LEVEL", KVDP_ID_NOISE_REDUCTION_LEVEL, owner, 2) {}
CMirror::CMirror(IKvdTags2* owner) : CKvdTagKeyed("KVDP_MIRROR", KVDP_ID_MIRROR, owner, 0) {}
CMaxDocuments::CMaxDocuments(IKvdTags2* owner) : CKvdTagKeyed("KVDP_MAXDOCUMENT", KVDP_ID_MAXDOCUMENT, owner, 0) {}

namespace kvdsdk {
namespace single_stream {
// The classes in this namespace reuse the keys and ids of their namesakes above but hold one value
// instead of the multi-value form. Keys and ids must stay equal in both places.
CTextMethod::CTextMethod(IKvdTags2* owner) : CKvdTagKeyed(kTextMethod, owner) {}
CDither::CDither(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_DITHER", KVDP_ID_DITHER, owner, 0, KvdTagChoices::list(kOffOnList)) {}
CRotation::CRotation(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_PAPER_ORIENTATION", KVDP_ID_PAPER_ORIENTATION, owner, 0,
                   KvdTagChoices::list(kRightAngleList)) {}
CAutoRotation::CAutoRotation(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_ROTATE_BYCHARDIRECTION", KVDP_ID_ROTATE_BYCHARDIRECTION, owner, 0,
                   KvdTagChoices::list(kOffOnList)) {}
CDropout::CDropout(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_DROPCOLOR", KVDP_ID_DROPCOLOR, owner, 0, KvdTagChoices::list(kDropoutList)) {}
}  // namespace single_stream
}  // namespace kvdsdk

// ---- tags with behaviour of their own --------------------------------------

CMaxScanAheadPages::CMaxScanAheadPages(IKvdTags2* owner)
    : CKvdTagLong(KVDP_ID_MAX_AHEAD_PAGES, owner, kDefaultAheadPages) {
  const int pages = zelsdk_get_private_profile_int(kProductSection, "KVDP_MAX_AHEAD_PAGES", kDefaultAheadPages);
  // Zero or a negative number leaves the constructor's 10 in place as both default and value.
  if (pages <= 0) return;
  // Default and value move together. An entry of 25 makes both 25 and writes the log line, while
  // an explicit 10 changes nothing and is not logged.
  change_default(pages);
  store_value(pages);
  if (pages != kDefaultAheadPages) SDKWriteLog("KVDP_MAX_AHEAD_PAGES was changed as %d by ini file", pages);
}

CCustom3GammaFilePath::CCustom3GammaFilePath(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_CUSTOM_3D_GAMMA_FILEPATH", KVDP_ID_CUSTOM_3D_GAMMA_FILEPATH, owner, "") {}

// The argument is a const char pointer in integer form. The checks run before store_text, which is
// why a refused path cannot disturb the stored one.
int CCustom3GammaFilePath::set(long long value) {
  const char* path = text_of(value);
  if (!path) return -1;
  // An empty path skips the checks and is stored, which clears an earlier choice. For other paths
  // strnlen looks at no more than kTextCapacity characters, and the file check runs only if the
  // length fits.
  if (path[0] != '\0') {
    // A longer path would be stored cut and name another file.
    if (strnlen(path, kTextCapacity) >= kTextCapacity || !zelsdk_is_custom_3d_gamma_file_OK(path)) {
      SDKWriteLog("\"%s\" is invalid custom 3d gamma file", path);
      return -1;
    }
  }
  store_text(path);
  return 0;
}

CDriverVersion::CDriverVersion(IKvdTags2* owner) : CKvdTagAsci(KVDP_ID_DRIVER_VERSION, owner, "") {
  // One byte more than the size given to the ini read, so 128 characters of text still leave room
  // for the NUL written at index 128.
  char version[kVersionSize + 1] = {};
  zelsdk_get_private_profile_string(kProductSection, "KVDP_DRIVER_VERSION", version, kVersionSize,
                                    kDefaultDriverVersion);
  version[kVersionSize] = '\0';
  // Stored directly, because set() of this class discards its argument.
  store_text(version);
}

// Reports success so that writing this tag is not an error for the caller.
int CDriverVersion::set(long long) { return 0; }

// An empty m_model marks the text as not read yet; get() fills it.
CScannerModel::CScannerModel(IKvdTags2* owner, IVirtualScanner* scanner)
    : CKvdTagAsciScanner(KVDP_ID_SCANNER_MODEL, owner, scanner), m_model{} {}

// The caller's buffer must hold kModelSize + 1 = 17 bytes. The lock covers both the first fill and
// the copy, so a second thread cannot copy a half-written text.
int CScannerModel::get(void* value) {
  if (!value) return -1;
  std::lock_guard<std::mutex> hold(m_lock);
  // If the read yields an empty text, the marker stays and the next call reads again.
  if (m_model[0] == '\0') {
    char model_name[kModelSize + 1] = {};
    const char* full = zelsdk_get_scanner_name_full();
    // strncpy adds no NUL when the name has 16 or more characters; the zeroed extra byte ends the
    // text. A name of 20 characters is cut to its first 16.
    if (full) std::strncpy(model_name, full, kModelSize);
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    // Only the fallback name is raised to capitals here; text from the ini is not converted.
    for (char* c = model_name; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    zelsdk_get_private_profile_string(kProductSection, "KVDP_SCANNER_MODEL", m_model, kModelSize, model_name);
    m_model[kModelSize] = '\0';
  }
  std::memcpy(value, m_model, std::strlen(m_model) + 1);
  return 0;
}
