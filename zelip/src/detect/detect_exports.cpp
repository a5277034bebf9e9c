// The slant and size detection exports.
#include "zelip/src/core/result.h"
#include "zelip/src/detect/slant_size_base.h"
#include "border/zelip/zelip_exports.h"

// The second lambda narrows the guard's 64-bit code to the int this export returns.
ZELIP_EXPORT int DetectSlantAndSizeEx(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  return GuardExport([&]() -> int { return DispatchDetectSlantAndSize(image, record, CreateDetectVariant); },
                     [](int64_t code) -> int { return static_cast<int>(code); });
}

// Returns 0 whatever the release does, so callers cannot tell whether an object was held.
ZELIP_EXPORT int ReleaseSlantSizeExHandle(tagDETECTSLANTSIZEEXBASIC* record) {
  GuardVoidExport([&] { ReleaseDetectObject(record); });
  return 0;
}
