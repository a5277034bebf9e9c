#include "zelip/src/detect/one_radiate_ex.h"

int CDetectSlantAndSize_OneRadiateEx::InitProc(tagZELIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC*) {
  return static_cast<int>(ZELIP_E_NOT_AVAILABLE);
}

int CDetectSlantAndSize_OneRadiateEx::ResultProc(tagZELIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC*) {
  return static_cast<int>(ZELIP_E_NOT_AVAILABLE);
}

int CDetectSlantAndSize_OneRadiateEx::ImageProc(tagZELIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC*) {
  return static_cast<int>(ZELIP_E_NOT_AVAILABLE);
}
