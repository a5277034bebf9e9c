// Variant 10 of the detection interface: corners and slant from two edge
// arrays the caller supplies (frame-slant functions); reads no pixels and
// keeps only the resolutions between calls. No bands.
#pragma once

#include <cstdint>

#include "zelip/src/detect/slant_size_base.h"

class CDetectSlantAndSize_FromFrame : public CDetectSlantAndSizeBase {
 public:
  bool CanBandProcess() override { return false; }
  // Takes the image's resolutions (a null image keeps 100 dpi).
  int InitProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;
  int ResultProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) override;

 private:
  int64_t m_lXResolution = 100;
  int64_t m_lYResolution = 100;
};
