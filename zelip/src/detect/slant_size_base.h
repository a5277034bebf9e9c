// The detection object behind DetectSlantAndSizeEx and the phase switch that
// drives it. One object per caller record; not for two threads at once.
#pragma once

#include <cstdint>

#include "border/zelip/records/detect_record.h"

class CDetectSlantAndSizeBase {
 public:
  CDetectSlantAndSizeBase() = default;
  CDetectSlantAndSizeBase(const CDetectSlantAndSizeBase&) = delete;
  CDetectSlantAndSizeBase& operator=(const CDetectSlantAndSizeBase&) = delete;
  virtual ~CDetectSlantAndSizeBase() = default;

  virtual bool CanBandProcess() = 0;
  virtual int InitProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) = 0;
  virtual int FirstProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
  virtual int MidProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
  virtual int LastProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
  virtual int ResultProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) = 0;
  // First band (the whole page), an empty last band, then the result.
  virtual int PageProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
  virtual int ImageProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
  // The phase switch on an existing object (no record checks, no creation).
  virtual int Proc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
  virtual void Release();

  int last_phase() const { return m_nLastPhase; }

 protected:
  int m_nLastPhase = -1;
};

// Creates the object of a variant number, null for an unknown variant.
// Throws std::bad_alloc when it cannot be allocated.
using DetectVariantFactory = CDetectSlantAndSizeBase* (*)(uint32_t variant);
CDetectSlantAndSizeBase* CreateDetectVariant(uint32_t variant);

// The export's body: record checks, release, creation through `factory`,
// then the phase switch. Answers 0 or a ZELIP_E_* code.
int DispatchDetectSlantAndSize(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record,
                               DetectVariantFactory factory);

// Releases the record's object and clears pHandle.
void ReleaseDetectObject(tagDETECTSLANTSIZEEXBASIC* record);
