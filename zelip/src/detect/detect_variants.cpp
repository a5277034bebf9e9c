// The variant numbers of DetectSlantAndSizeEx and the objects they create.
#include "zelip/src/detect/detect_from_frame.h"
#include "zelip/src/detect/older_variants.h"
#include "zelip/src/detect/one_radiate_ex.h"
#include "zelip/src/detect/slant_size_base.h"

// Maps a variant number to a new detector object that the caller then owns. A number without a
// case, such as 9 or 12, gives nullptr, so check the result.
CDetectSlantAndSizeBase* CreateDetectVariant(uint32_t variant) {
  switch (variant) {
    case 8: return new CDetectSlantAndSize_OneRadiate();
    case 10: return new CDetectSlantAndSize_FromFrame();
    case 11: return new CDetectSlantAndSize_OneRadiate_With_Duplex();
    case 13: return new CDetectSlantAndSize_OneRadiateEx();
    default: return nullptr;
  }
}
