/*
 * Drives a detection object, kept in the caller's record, through its phases. The dispatcher
 * checks the record, handles release, creates the object on first use and hands the call to Proc,
 * which picks the phase method and remembers the phase in m_nLastPhase. By default the band
 * methods all end in ImageProc, so a variant may override that one alone.
 */
#include "zelip/src/detect/slant_size_base.h"

namespace {

constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);

}  // namespace

int CDetectSlantAndSizeBase::FirstProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  return ImageProc(image, record);
}

int CDetectSlantAndSizeBase::MidProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  return ImageProc(image, record);
}

int CDetectSlantAndSizeBase::LastProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  return ImageProc(image, record);
}

int CDetectSlantAndSizeBase::PageProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  int code = FirstProc(image, record);
  if (code != 0) return code;
  // The last band gets a null image, so an override of LastProc or ImageProc must accept one.
  code = LastProc(nullptr, record);
  if (code != 0) return code;
  return ResultProc(image, record);
}

int CDetectSlantAndSizeBase::ImageProc(tagZELIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC*) { return 0; }

int CDetectSlantAndSizeBase::Proc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  const uint32_t phase = record->dwPhase;
  if (phase >= ZELIP_DETECT_PHASE_FIRST && phase <= ZELIP_DETECT_PHASE_LAST && !CanBandProcess()) {
    return kInvalid;
  }
  int code = 0;
  switch (phase) {
    case ZELIP_DETECT_PHASE_INIT: code = InitProc(image, record); break;
    case ZELIP_DETECT_PHASE_FIRST: code = FirstProc(image, record); break;
    case ZELIP_DETECT_PHASE_MID: code = MidProc(image, record); break;
    case ZELIP_DETECT_PHASE_LAST: code = LastProc(image, record); break;
    case ZELIP_DETECT_PHASE_RESULT: code = ResultProc(image, record); break;
    case ZELIP_DETECT_PHASE_RELEASE: return kInvalid;
    case ZELIP_DETECT_PHASE_PAGE:
      // -1 means no phase has run. A failed InitProc leaves -1 and a failed PageProc leaves 0, so
      // a repeated page call resumes at the step that failed; after a success it only asks
      // ResultProc again.
      if (m_nLastPhase == -1) {
        code = InitProc(image, record);
        if (code != 0) return code;
        m_nLastPhase = 0;
      }
      if (m_nLastPhase == 0) {
        code = PageProc(image, record);
        if (code != 0) return code;
      } else {
        code = ResultProc(image, record);
      }
      m_nLastPhase = static_cast<int>(ZELIP_DETECT_PHASE_PAGE);
      return code;
    default:
      m_nLastPhase = static_cast<int>(phase);
      return kInvalid;
  }
  m_nLastPhase = static_cast<int>(phase);
  return code;
}

void CDetectSlantAndSizeBase::Release() { delete this; }

void ReleaseDetectObject(tagDETECTSLANTSIZEEXBASIC* record) {
  if (record == nullptr || record->pHandle == nullptr) return;
  static_cast<CDetectSlantAndSizeBase*>(record->pHandle)->Release();
  record->pHandle = nullptr;
}

int DispatchDetectSlantAndSize(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record,
                               DetectVariantFactory factory) {
  // The size is tested before any other field of the record is read.
  if (record == nullptr || record->cbSize < ZELIP_DETECT_BASIC_SIZE) return kInvalid;
  if (record->dwPhase == ZELIP_DETECT_PHASE_RELEASE) {
    ReleaseDetectObject(record);
    return 0;
  }
  if (record->dwPhase == ZELIP_DETECT_PHASE_INIT && record->pHandle != nullptr) return kInvalid;
  if (record->pHandle == nullptr) {
    CDetectSlantAndSizeBase* created = factory(record->dwVariant);
    if (created == nullptr) return static_cast<int>(ZELIP_E_UNSUPPORTED);
    // Stored before Proc runs, so the object stays with the record even when the phase fails, and
    // the caller still has to send the release phase.
    record->pHandle = created;
  }
  return static_cast<CDetectSlantAndSizeBase*>(record->pHandle)->Proc(image, record);
}
