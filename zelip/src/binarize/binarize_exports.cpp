// The binarisation entry points.
#include <cstring>

#include "zelip/src/binarize/bfunc.h"
#include "zelip/src/binarize/bfunc_registry.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr int kFailed = -1;

// Source read one byte per pixel at least, destination 1-bit rows for every
// source line (times the mode's scale), both from their lYpos.
bool ImagesFitMode(const tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src, int64_t scale) {
  if (!IsUsableImage(src, RowsNeeded::kMayBeNone, FirstRow::kYpos)) return false;
  if (dst == nullptr || dst->lpImage == nullptr || dst->lYpos < 0) return false;
  if (src->lSync < src->lWidth) return false;
  int64_t width = 0, rows = 0;
  // The scaled size is checked for overflow, since a wrapped product could pass the buffer tests
  // below.
  if (!MulChecked(src->lWidth, scale, &width) || !MulChecked(src->lHeight, scale, &rows)) {
    return false;
  }
  // Rounds up without adding to the width first, which could overflow near the top of the range:
  // 17 pixels give 2 + 1 = 3 bytes.
  const int64_t row_bytes = width / 8 + (width % 8 != 0);
  return dst->lSync >= row_bytes && HoldsRows(*dst, dst->lYpos, rows, dst->lSync);
}

int RunMode(CBFunc* mode, tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info) {
  if (!ImagesFitMode(dst, src, mode->OutputScale())) return kFailed;
  mode->Rect(dst, src, info);
  return 0;
}

int MapToMinusOne(int64_t code) {
  StoreLastError(static_cast<int32_t>(code));
  return kFailed;
}

// br2th: slice level of a brightness.
int SliceLevelOf(int brightness) {
  // Adding half the divisor rounds to the nearest level. This half runs from 35 at brightness 0 to
  // 131 at 127; the other goes on from 132 at 128 to 244 at 254.
  if (brightness < 128) return 35 + (brightness * 97 + 64) / 128;
  return 132 + (2 * (brightness - 128) * 113 + 127) / 254;
}

}  // namespace

ZELIP_EXPORT void* CreateBinalizeHandle(tagBINFUNCINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> void* {
        // The handle field lies beyond a legacy record: refuse short records.
        if (info == nullptr || info->dwSize < ZELIP_BINFUNCINFO_SIZE) return nullptr;
        // An existing object is kept even if dwMode has changed since; the handle must be released
        // before another mode can take effect.
        if (info->hBFunc == nullptr) info->hBFunc = CreateBFunc(info->dwMode);
        return info->hBFunc;
      },
      [](int64_t code) -> void* {
        StoreLastError(static_cast<int32_t>(code));
        return nullptr;
      });
}

ZELIP_EXPORT int BinalizeRectEx(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> int {
        if (info == nullptr) return kFailed;
        if (info->dwSize == ZELIP_BINFUNCINFO_SIZE) {
          if (dst == nullptr || src == nullptr) return kFailed;
          if (info->hBFunc == nullptr) info->hBFunc = CreateBFunc(info->dwMode);
          if (info->hBFunc == nullptr) return kFailed;
          return RunMode(static_cast<CBFunc*>(info->hBFunc), dst, src, info);
        }
        if (info->dwSize == ZELIP_BINFUNCINFO_LEGACY_SIZE) {
          // A legacy record with both images null asks for defaults: its first four bytes are
          // kept, the next 16 are cleared, and both levels become 128.
          if (dst == nullptr && src == nullptr) {
            std::memset(reinterpret_cast<unsigned char*>(info) + 4, 0, 16);
            info->dwSlice = 128;
            info->dwCurSlice = 128;
            return 0;
          }
          CBFunc* mode = LegacyBFunc(info->dwMode);
          if (mode == nullptr || dst == nullptr || src == nullptr) return kFailed;
          return RunMode(mode, dst, src, info);
        }
        return kFailed;
      },
      MapToMinusOne);
}

ZELIP_EXPORT int BinalizeLineEx(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> int {
        if (info == nullptr || info->dwSize < ZELIP_BINFUNCINFO_SIZE) return kFailed;
        // Uses the shared object and not hBFunc, so modes 7 and above fail here even with a full
        // record.
        CBFunc* mode = LegacyBFunc(info->dwMode);
        if (mode == nullptr || dst == nullptr || src == nullptr) return kFailed;
        // One line from each image's lYpos.
        tagZELIMAGEINFO one_src = *src;
        // The copy limits the size check to one line, so the destination needs room for one source
        // line times the scale. Line() then gets the caller's own record.
        one_src.lHeight = 1;
        if (!ImagesFitMode(dst, &one_src, mode->OutputScale())) return kFailed;
        mode->Line(dst, src, info);
        return 0;
      },
      MapToMinusOne);
}

ZELIP_EXPORT void ReleaseBinalizeHandle(tagBINFUNCINFO* info) {
  StoreLastError(0);
  GuardVoidExport([&] {
    if (info == nullptr || info->dwSize < ZELIP_BINFUNCINFO_SIZE) return;
    delete static_cast<CBFunc*>(info->hBFunc);
    // With the handle cleared, a second release does nothing and a later BinalizeRectEx creates an
    // object for the dwMode of that moment.
    info->hBFunc = nullptr;
  });
}

ZELIP_EXPORT int BrightnessToSlicelevel(int brightness) {
  StoreLastError(0);
  // The cast turns negative values into very large ones, so one comparison refuses both ends: -1
  // becomes 4294967295, and 255 is refused as well.
  if (static_cast<unsigned>(brightness) > 254u) return kFailed;
  return SliceLevelOf(brightness);
}
