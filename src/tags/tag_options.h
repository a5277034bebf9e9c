// Tags of the feeding, detection and image-processing switches and levels,
// and the four with behaviour of their own: the maximum pages scanned ahead
// (product ini), the custom 3D gamma file path (file check), the driver
// version (product ini, read-only) and the prescan option (not persisted).
#pragma once

#include <mutex>

#include "src/tags/sdk_tag.h"

VKT_DECLARE_TAG(CAutoSize, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CTextMethod, CKvdTagKeyed<CKvdTagLongMulti>);
VKT_DECLARE_TAG(CDither, CKvdTagKeyed<CKvdTagLongMulti>);
VKT_DECLARE_TAG(CSkipBlankPage, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CSkipBlankPageParam, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CPrescan, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CPrescanOption, CKvdTagLong);  // 646, no key
VKT_DECLARE_TAG(CAutoResolution, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CScanAhead, CKvdTagLong);  // 17, no key
VKT_DECLARE_TAG(CMoireRemoval, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CFolio, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CFolioOption, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CRotation, CKvdTagKeyed<CKvdTagLongMulti>);
VKT_DECLARE_TAG(CAutoRotation, CKvdTagKeyed<CKvdTagLongMulti>);
VKT_DECLARE_TAG(CDoubleFeedDetectionUltrasonic, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CDoubleFeedDetectionUltrasonicDisablePositionStart, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CDoubleFeedDetectionUltrasonicDisablePositionEnd, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CDoubleFeedDetectionLength, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CDeskew, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CDeskewMethod, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CFeedingOption, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CAutoStartWaitTime, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CDropout, CKvdTagKeyed<CKvdTagLongMulti>);
VKT_DECLARE_TAG(CColorEmphasis, CKvdTagKeyed<CKvdTagLongMulti>);
VKT_DECLARE_TAG(CBlackAndWhiteReversal, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CEraseDot, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CEraseNotch, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CRemoveShadow, CKvdTagKeyed<CKvdTagLong>);  // default 1, value 0 at creation
VKT_DECLARE_TAG(CCharacterEmphasis, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CBackgroundSmoothing, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CRapidRecovery, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CBleedthrough, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CBleedthroughLevel, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CEdgeEmphasis, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CPassport, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CCarrierSheet, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CCustom3Gamma, CKvdTagKeyed<CKvdTagLong>);

// Classes that the model's catalogue does not create.
VKT_DECLARE_TAG(CDetectBlankPage, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CPunchHoleRemoval, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CSplitImage, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CSplitImageOption, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CNoiseReduction, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CNoiseReductionLevel, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CMirror, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CMaxDocuments, CKvdTagKeyed<CKvdTagLong>);

namespace kvdsdk {
namespace single_stream {
VKT_DECLARE_TAG(CTextMethod, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CDither, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CRotation, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CAutoRotation, CKvdTagKeyed<CKvdTagLong>);
VKT_DECLARE_TAG(CDropout, CKvdTagKeyed<CKvdTagLong>);
}  // namespace single_stream
}  // namespace kvdsdk

// 570 (no key): default and value from section "KVDP" key
// "KVDP_MAX_AHEAD_PAGES" of the product ini, 10 when missing or <= 0.
VKT_DECLARE_TAG(CMaxScanAheadPages, CKvdTagLong);

// 590: the path of the custom 3D gamma file; only the empty text or a file
// that passes the check is stored.
class CCustom3GammaFilePath : public CKvdTagKeyed<CKvdTagAsci> {
 public:
  explicit CCustom3GammaFilePath(IKvdTags2* owner);
  // Null or a failing file: -1, the old path stays.
  int set(long long value) override;
};

// 649 (no key): the driver version text of the product ini; read-only.
class CDriverVersion : public CKvdTagAsci {
 public:
  static constexpr long kVersionSize = 128;
  explicit CDriverVersion(IKvdTags2* owner);
  int set(long long value) override;  // 0, no effect
};

// 441 (no key, not created by the catalogue): the scanner model text of the
// product ini, read on first use.
class CScannerModel : public CKvdTagAsciScanner {
 public:
  static constexpr long kModelSize = 16;
  CScannerModel(IKvdTags2* owner, IVirtualScanner* scanner);
  int get(void* value) override;

 private:
  std::mutex m_lock;  // guards m_model
  char m_model[kModelSize + 1];
};
