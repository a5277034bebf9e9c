// The colour-mode choice: colour, gray or black and white among the modes a
// caller allows, colour tested first, then gray.
#include <algorithm>
#include <cstring>

#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr uint32_t kKnownModes = ZELIP_MODE_COLOR | ZELIP_MODE_GRAY | ZELIP_MODE_BW;
// A caller record this short holds no decided-mode field to write.
constexpr uint32_t kHoldsDecidedMode = 12;

bool IsSingleMode(uint32_t mode) {
  return mode == ZELIP_MODE_COLOR || mode == ZELIP_MODE_GRAY || mode == ZELIP_MODE_BW;
}

// Runs the colour detector on a private full-size copy of the caller's
// record and hands back its two results.
long TestColor(tagZELIMAGEINFO* image, tagDETECT_COLOR_INFO* caller, bool* colour) {
  // The copy keeps the caller's own detector, operation code and reduced-resolution fields
  // untouched. Its handle must be cleared before the create, which deletes whatever the field
  // holds.
  tagDETECT_COLOR_INFO copy{};
  std::memcpy(&copy, caller, std::min<size_t>(caller->dwSize, sizeof copy));
  copy.hDetectColor = nullptr;
  copy.ulOperation = 0;
  long answer = IsColorImage(image, &copy);
  if (answer == 0) {
    copy.ulOperation = 5;
    answer = IsColorImage(image, &copy);
  }
  // Runs after success and failure alike, so the private detector never outlives this call.
  copy.ulOperation = 4;
  IsColorImage(image, &copy);
  if (answer != 0) return answer;
  if (caller->dwSize >= kHoldsDecidedMode) {
    caller->dwColor = copy.dwColor;
    caller->dwGroupCount = copy.dwGroupCount;
  }
  *colour = copy.dwColor != 0;
  return 0;
}

// Narrows the requested set until one mode is left; each pass returns or drops a mode. The set
// lives in dwDecidedMode itself, through the reference. A single requested mode is accepted
// without looking at the image.
long ChooseMode(tagZELIMAGEINFO* image, tagDETECTCOLORMODEINFO* info) {
  const uint32_t requested = info->dwRequestedModes & kKnownModes;
  uint32_t& mode = info->dwDecidedMode;
  mode = requested;
  for (;;) {
    if (mode == 0) return ZELIP_E_INVALID_ARG;
    if (IsSingleMode(mode)) return 0;
    if (mode & ZELIP_MODE_COLOR) {
      if (BitsPerPixel(*image) != 24 || info->pColorInfo == nullptr) return ZELIP_E_INVALID_ARG;
      bool colour = false;
      const long answer = TestColor(image, info->pColorInfo, &colour);
      if (answer != 0) {
        mode = 0;
        return answer;
      }
      if (colour) {
        mode = ZELIP_MODE_COLOR;
      } else {
        // If only colour and gray were requested, this leaves gray, which the next pass accepts
        // without running the gray test.
        mode &= ~ZELIP_MODE_COLOR;
      }
      continue;
    }
    if ((requested & ZELIP_MODE_GRAY) == 0 || (requested & ZELIP_MODE_BW) == 0) {
      mode = 0;
      return ZELIP_E_INVALID_ARG;
    }
    if (info->pGrayInfo == nullptr) return ZELIP_E_INVALID_ARG;
    const long answer = IsGrayImage(image, info->pGrayInfo);
    if (answer != 0) {
      mode = 0;
      return answer;
    }
    // Both gray and black-and-white are still candidates here, so dropping one settles the choice.
    mode &= info->pGrayInfo->dwGray != 0 ? ~ZELIP_MODE_BW : ~ZELIP_MODE_GRAY;
  }
}

}  // namespace

ZELIP_EXPORT long DetectColorMode(tagZELIMAGEINFO* image, tagDETECTCOLORMODEINFO* info) {
  if (image == nullptr || info == nullptr || info->dwSize < ZELIP_DETECTCOLORMODEINFO_SIZE) {
    return ZELIP_E_INVALID_ARG;
  }
  return GuardExport([&] { return ChooseMode(image, info); },
                     [&](int64_t code) -> long {
                       info->dwDecidedMode = 0;
                       // Only the low 32 bits go back, zero-extended where long has 64 bits: -4
                       // becomes 4294967292. Callers should test for nonzero, not for negative.
                       return static_cast<uint32_t>(code);
                     });
}
