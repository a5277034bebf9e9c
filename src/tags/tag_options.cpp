#include "src/tags/tag_options.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "src/base/global_apis.h"
#include "src/base/zellogwrite.h"
#include "src/tags/custom_3d_gamma_file.h"

namespace {

const long long kBlankThresholdRange[3] = {0, 1, 100};
const long long kAutoStartWaitRange[3] = {0, 1, 60};
const long long kEdgeEmphasisList[] = {1, 2, 3, 4, 5};
constexpr long long kTextMethodList[] = {0, 4, 6};
const long long kRightAngleList[] = {0, 90, 180, 270};
const long long kOffOnList[] = {0, 1};
const long long kDropoutList[] = {0, 1, 2, 3, 4, 5};

// The text method in its window form and its one-value form.
constexpr KvdKeyedLong kTextMethod{"KVDP_TEXTMODE_METHOD", 291, 0, KvdTagChoices::list(kTextMethodList)};

constexpr int kDefaultAheadPages = 10;
constexpr const char* kProductSection = "KVDP";
constexpr const char* kDefaultDriverVersion = "1.0.12302.06001";

const char* text_of(long long value) { return reinterpret_cast<const char*>(static_cast<std::intptr_t>(value)); }

}  // namespace

CAutoSize::CAutoSize(IKvdTags2* owner) : CKvdTagKeyed("KVDP_AUTOSIZE", 12, owner, 0) {}
CTextMethod::CTextMethod(IKvdTags2* owner) : CKvdTagKeyed(kTextMethod, owner) {}
CDither::CDither(IKvdTags2* owner) : CKvdTagKeyed("KVDP_DITHER", 171, owner, 0) {}
CSkipBlankPage::CSkipBlankPage(IKvdTags2* owner) : CKvdTagKeyed("KVDP_SKIPBLANKPAGE", 301, owner, 0) {}
CSkipBlankPageParam::CSkipBlankPageParam(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_SKIPBLANKPAGEPARAM", 308, owner, 10, KvdTagChoices::range(kBlankThresholdRange)) {}
CPrescan::CPrescan(IKvdTags2* owner) : CKvdTagKeyed("KVDP_PRESCAN", 309, owner, 0) {}
CPrescanOption::CPrescanOption(IKvdTags2* owner) : CKvdTagLong(646, owner, 0) {}
CAutoResolution::CAutoResolution(IKvdTags2* owner) : CKvdTagKeyed("KVDP_AUTORESOLUTION", 325, owner, 0) {}
CScanAhead::CScanAhead(IKvdTags2* owner) : CKvdTagLong(17, owner, 1) {}
CMoireRemoval::CMoireRemoval(IKvdTags2* owner) : CKvdTagKeyed("KVDP_MOIRE_REMOVAL", 354, owner, 0) {}
CFolio::CFolio(IKvdTags2* owner) : CKvdTagKeyed("KVDP_FOLIO", 321, owner, 0) {}
CFolioOption::CFolioOption(IKvdTags2* owner) : CKvdTagKeyed("KVDP_FOLIO_OPTION", 579, owner, 0) {}
CRotation::CRotation(IKvdTags2* owner) : CKvdTagKeyed("KVDP_PAPER_ORIENTATION", 178, owner, 0) {}
CAutoRotation::CAutoRotation(IKvdTags2* owner) : CKvdTagKeyed("KVDP_ROTATE_BYCHARDIRECTION", 300, owner, 0) {}
CDoubleFeedDetectionUltrasonic::CDoubleFeedDetectionUltrasonic(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_DBLFEEDUSS", 174, owner, 0) {}
CDoubleFeedDetectionUltrasonicDisablePositionStart::CDoubleFeedDetectionUltrasonicDisablePositionStart(
    IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_DISABLE_DBLFEEDUSS_CENTER_START_Y", 344, owner, 0) {}
CDoubleFeedDetectionUltrasonicDisablePositionEnd::CDoubleFeedDetectionUltrasonicDisablePositionEnd(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_DISABLE_DBLFEEDUSS_CENTER_END_Y", 345, owner, 0) {}
CDoubleFeedDetectionLength::CDoubleFeedDetectionLength(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_DBLFEEDLENGTH", 30, owner, 0) {}
CDeskew::CDeskew(IKvdTags2* owner) : CKvdTagKeyed("KVDP_DESKEW", 257, owner, 0) {}
CDeskewMethod::CDeskewMethod(IKvdTags2* owner) : CKvdTagKeyed("KVDP_DESKEW_METHOD", 572, owner, 0) {}
CFeedingOption::CFeedingOption(IKvdTags2* owner) : CKvdTagKeyed("KVDP_FEEDINGOPTION", 14, owner, 0) {}
CAutoStartWaitTime::CAutoStartWaitTime(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_AUTOSTART_WAIT_TIME", 196, owner, 0, KvdTagChoices::range(kAutoStartWaitRange)) {}
CDropout::CDropout(IKvdTags2* owner) : CKvdTagKeyed("KVDP_DROPCOLOR", 50, owner, 0) {}
CColorEmphasis::CColorEmphasis(IKvdTags2* owner) : CKvdTagKeyed("KVDP_COLOREMPHASIS", 234, owner, 0) {}
CBlackAndWhiteReversal::CBlackAndWhiteReversal(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_BLACK_AND_WHITE_REVERSAL", 488, owner, 0) {}
CEraseDot::CEraseDot(IKvdTags2* owner) : CKvdTagKeyed("KVDP_ERASE_DOT", 327, owner, 0) {}
CEraseNotch::CEraseNotch(IKvdTags2* owner) : CKvdTagKeyed("KVDP_NOTCHERASE", 56, owner, 0) {}
CRemoveShadow::CRemoveShadow(IKvdTags2* owner) : CKvdTagKeyed("KVDP_REMOVE_SHADOW", 334, owner, 1) {
  store_value(0);
}
CCharacterEmphasis::CCharacterEmphasis(IKvdTags2* owner) : CKvdTagKeyed("KVDP_LINE_THICKING", 380, owner, 0) {}
CBackgroundSmoothing::CBackgroundSmoothing(IKvdTags2* owner) : CKvdTagKeyed("KVDP_COLOR_SATURATION", 330, owner, 0) {}
CRapidRecovery::CRapidRecovery(IKvdTags2* owner) : CKvdTagKeyed("KVDP_RAPID_RECOVERY", 331, owner, 0) {}
CBleedthrough::CBleedthrough(IKvdTags2* owner) : CKvdTagKeyed("KVDP_BLEED_THROUGH", 302, owner, 0) {}
CBleedthroughLevel::CBleedthroughLevel(IKvdTags2* owner) : CKvdTagKeyed("KVDP_BLEED_THROUGH_LEVEL", 303, owner, 4) {}
CEdgeEmphasis::CEdgeEmphasis(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_EDGEEMPHASIS", 53, owner, 3, KvdTagChoices::list(kEdgeEmphasisList)) {}
CPassport::CPassport(IKvdTags2* owner) : CKvdTagKeyed("KVDP_PASSPORT", 628, owner, 0) {}
CCarrierSheet::CCarrierSheet(IKvdTags2* owner) : CKvdTagKeyed("KVDP_CARRIER_SHEET", 513, owner, 0) {}
CCustom3Gamma::CCustom3Gamma(IKvdTags2* owner) : CKvdTagKeyed("KVDP_CUSTOM_3D_GAMMA", 598, owner, 0) {}

CDetectBlankPage::CDetectBlankPage(IKvdTags2* owner) : CKvdTagKeyed("KVDP_DETECT_BLANKPAGE", 507, owner, 0) {}
CPunchHoleRemoval::CPunchHoleRemoval(IKvdTags2* owner) : CKvdTagKeyed("KVDP_PUNCH_HOLE_REMOVAL", 328, owner, 0) {}
CSplitImage::CSplitImage(IKvdTags2* owner) : CKvdTagKeyed("KVDP_SPLITIMAGE", 602, owner, 0) {}
CSplitImageOption::CSplitImageOption(IKvdTags2* owner) : CKvdTagKeyed("KVDP_SPLITIMAGE_OPTION", 603, owner, 0) {}
CNoiseReduction::CNoiseReduction(IKvdTags2* owner) : CKvdTagKeyed("KVDP_NOISE_REDUCTION", 624, owner, 0) {}
CNoiseReductionLevel::CNoiseReductionLevel(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_NOISE_REDUCTION_LEVEL", 625, owner, 2) {}
CMirror::CMirror(IKvdTags2* owner) : CKvdTagKeyed("KVDP_MIRROR", 651, owner, 0) {}
CMaxDocuments::CMaxDocuments(IKvdTags2* owner) : CKvdTagKeyed("KVDP_MAXDOCUMENT", 172, owner, 0) {}

namespace kvdsdk {
namespace single_stream {
CTextMethod::CTextMethod(IKvdTags2* owner) : CKvdTagKeyed(kTextMethod, owner) {}
CDither::CDither(IKvdTags2* owner) : CKvdTagKeyed("KVDP_DITHER", 171, owner, 0, KvdTagChoices::list(kOffOnList)) {}
CRotation::CRotation(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_PAPER_ORIENTATION", 178, owner, 0, KvdTagChoices::list(kRightAngleList)) {}
CAutoRotation::CAutoRotation(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_ROTATE_BYCHARDIRECTION", 300, owner, 0, KvdTagChoices::list(kOffOnList)) {}
CDropout::CDropout(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_DROPCOLOR", 50, owner, 0, KvdTagChoices::list(kDropoutList)) {}
}  // namespace single_stream
}  // namespace kvdsdk

// ---- tags with behaviour of their own --------------------------------------

CMaxScanAheadPages::CMaxScanAheadPages(IKvdTags2* owner) : CKvdTagLong(570, owner, kDefaultAheadPages) {
  const int pages = zelsdk_get_private_profile_int(kProductSection, "KVDP_MAX_AHEAD_PAGES", kDefaultAheadPages);
  if (pages <= 0) return;
  change_default(pages);
  store_value(pages);
  if (pages != kDefaultAheadPages) SDKWriteLog("KVDP_MAX_AHEAD_PAGES was changed as %d by ini file", pages);
}

CCustom3GammaFilePath::CCustom3GammaFilePath(IKvdTags2* owner)
    : CKvdTagKeyed("KVDP_CUSTOM_3D_GAMMA_FILEPATH", 590, owner, "") {}

int CCustom3GammaFilePath::set(long long value) {
  const char* path = text_of(value);
  if (!path) return -1;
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

CDriverVersion::CDriverVersion(IKvdTags2* owner) : CKvdTagAsci(649, owner, "") {
  char version[kVersionSize + 1] = {};
  zelsdk_get_private_profile_string(kProductSection, "KVDP_DRIVER_VERSION", version, kVersionSize,
                                    kDefaultDriverVersion);
  version[kVersionSize] = '\0';
  store_text(version);
}

int CDriverVersion::set(long long) { return 0; }

CScannerModel::CScannerModel(IKvdTags2* owner, IVirtualScanner* scanner)
    : CKvdTagAsciScanner(441, owner, scanner), m_model{} {}

int CScannerModel::get(void* value) {
  if (!value) return -1;
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_model[0] == '\0') {
    char model_name[kModelSize + 1] = {};
    const char* full = zelsdk_get_scanner_name_full();
    if (full) std::strncpy(model_name, full, kModelSize);
    for (char* c = model_name; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    zelsdk_get_private_profile_string(kProductSection, "KVDP_SCANNER_MODEL", m_model, kModelSize, model_name);
    m_model[kModelSize] = '\0';
  }
  std::memcpy(value, m_model, std::strlen(m_model) + 1);
  return 0;
}
