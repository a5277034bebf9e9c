// The variant numbers of DetectSlantAndSizeEx and the objects they create.
// The first-generation variants 8 and 11 are known to the dispatcher (their
// band rules hold) but their detection is not built: they answer "not
// available".
#include "zelip/src/detect/detect_from_frame.h"
#include "zelip/src/detect/one_radiate_ex.h"
#include "zelip/src/detect/slant_size_base.h"

namespace {

template <bool kBands>
class UnavailableVariant : public CDetectSlantAndSizeBase {
 public:
  bool CanBandProcess() override { return kBands; }
  int InitProc(tagZELIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC*) override {
    return static_cast<int>(ZELIP_E_NOT_AVAILABLE);
  }
  int ResultProc(tagZELIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC*) override {
    return static_cast<int>(ZELIP_E_NOT_AVAILABLE);
  }
};

}  // namespace

CDetectSlantAndSizeBase* CreateDetectVariant(uint32_t variant) {
  switch (variant) {
    case 8: return new UnavailableVariant<true>();    // one radiate, first generation
    case 10: return new CDetectSlantAndSize_FromFrame();
    case 11: return new UnavailableVariant<true>();   // first-generation duplex
    case 13: return new CDetectSlantAndSize_OneRadiateEx();
    default: return nullptr;
  }
}
