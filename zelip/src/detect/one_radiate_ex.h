// Variant 13 of the detection interface: one side, both sides, black
// backing or carrier sheet on the second-generation engines. Until its
// procedures are built every phase that needs them answers "not available".
#pragma once

#include "zelip/src/detect/slant_size_base.h"

class CDetectSlantAndSize_OneRadiateEx : public CDetectSlantAndSizeBase {
 public:
  bool CanBandProcess() override { return true; }
  int InitProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int ResultProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int ImageProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
};
