// C entry points of the rotation and its whole-page road with the optional
// text straightening.
#include <cstring>

#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "zelip/src/geometry/rotate_image.h"
#include "zelip/src/geometry/rotate_text_slant.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr long kInvalid = static_cast<long>(ZELIP_E_INVALID_ARG);

// A zeroed full-size copy holding min(size, 296) bytes of the caller's record.
tagROTATEINFO CopyOf(const tagROTATEINFO& rec) {
  tagROTATEINFO copy;
  std::memset(&copy, 0, sizeof copy);
  // The copy stops at the size the caller declares, so a shorter record is not read past its end
  // and the fields it lacks read as zero.
  const uint64_t n = rec.cbSize < sizeof copy ? rec.cbSize : sizeof copy;
  std::memcpy(&copy, &rec, static_cast<size_t>(n));
  return copy;
}

// Works on a private copy of the record. Detection takes precedence over applying a known slant,
// and without a destination it ends after the measurement. RotateImagePage stores its temporary
// handle in the copy, so the caller's pHandle stays null.
int64_t RotateImagePageAndDetectTextSlant(tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, tagROTATEINFO* rec) {
  tagROTATEINFO copy = CopyOf(*rec);
  if (copy.bWholePage == 0) return kInvalid;
  double angle = 0;
  if (copy.dwTextFlags & ZELIP_ROTATE_TEXT_DETECT) {
    const int64_t code = ROTATEIMAGE_COMMON_FUNCTION::DetectTextSlant_for_RotateImage(src, &copy);
    if (code != 0) return code;
    if (dst == nullptr) return 0;
    angle = copy.pTextSlant->dAngle;
  } else if (copy.dwTextFlags & ZELIP_ROTATE_TEXT_APPLY) {
    // A record that declares fewer than 264 bytes or carries no slant is refused before dAngle is
    // read.
    if (copy.cbSize < 264 || copy.pTextSlant == nullptr) return kInvalid;
    angle = copy.pTextSlant->dAngle;
    ROTATEIMAGE_COMMON_FUNCTION::RotateFourPoint(copy.leftTop, copy.leftBottom, copy.rightTop, copy.rightBottom,
                                                  angle);
  }
  if (dst == nullptr) return kInvalid;
  // This call gets the caller's record; the copy was taken earlier, so a change to rec here does
  // not move the corners drawn next.
  ROTATEIMAGE_COMMON_FUNCTION::CalcNewFourPoint(rec, -angle);
  return RotateImagePage(src, dst, &copy);
}

}  // namespace

// RotateImage comes here when it has no handle, and is called again from here. The recursion ends
// because CreateRotateImageHandle has set pHandle by then.
int64_t RotateImagePage(tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, tagROTATEINFO* rec) {
  if (rec == nullptr || rec->bWholePage == 0) return kInvalid;
  const int64_t created = CreateRotateImageHandle(rec);
  if (created != 0) return created;
  const int64_t code = RotateImage(src, dst, rec);
  ReleaseRotateImageHandle(rec);
  return code;
}

ZELIP_EXPORT long RotateImage(tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, tagROTATEINFO* rec) {
  return GuardExport(
      [&]() -> long {
        if (rec == nullptr || src == nullptr) return kInvalid;
        // Clearing bit 16 lets exactly 8 and 24 bits per pixel through: 24 becomes 8, while 16
        // becomes 0 and 32 stays 32.
        if ((static_cast<uint32_t>(src->lSpp * src->lBps) & ~16u) != 8) return kInvalid;
        tagROTATEINFO copy = CopyOf(*rec);
        // Refused before anything is read or drawn: images the rotation
        // would read or write past, and colour in line order.
        if (!IsUsableImage(src, RowsNeeded::kMayBeNone)) return kInvalid;
        if (src->dwRGBOrder != 0 && BitsPerPixel(*src) == 24) return kInvalid;
        if (dst != nullptr && !RotationImagesUsable(*src, *dst, copy)) return kInvalid;
        if (copy.pHandle == nullptr) return static_cast<long>(RotateImagePageAndDetectTextSlant(src, dst, rec));
        if (dst == nullptr) return kInvalid;
        auto* rotation = static_cast<CRotateImage*>(copy.pHandle);
        const int64_t code = rotation->Rotate(src, dst, &copy);
        // Rotate worked on the copy, so the two line counts are carried back by hand; a strip
        // caller needs them to place its next strip.
        rec->lLinesWritten = copy.lLinesWritten;
        rec->lLinesConsumed = copy.lLinesConsumed;
        return static_cast<long>(code);
      },
      [](int64_t code) -> long { return static_cast<long>(code); });
}

ZELIP_EXPORT long CreateRotateImageHandle(tagROTATEINFO* rec) {
  return GuardExport(
      [&]() -> long {
        if (rec == nullptr) return kInvalid;
        std::unique_ptr<CRotateImage> rotation(new CRotateImage);
        const int64_t code = rotation->Initialize(rec);
        if (code != 0) return static_cast<long>(code);
        // Ownership passes to the record only after Initialize succeeds; before that the
        // unique_ptr frees the object on an error or exception.
        rec->pHandle = rotation.release();
        return 0;
      },
      [](int64_t code) -> long { return static_cast<long>(code); });
}

ZELIP_EXPORT long ReleaseRotateImageHandle(tagROTATEINFO* rec) {
  if (rec == nullptr) return 0;
  delete static_cast<CRotateImage*>(rec->pHandle);
  // Clearing the handle makes a second release a no-op, since deleting null does nothing.
  rec->pHandle = nullptr;
  return 0;
}

// Needs only the corners, no handle, so it can supply the lDestWidth and lDestHeight that
// Initialize requires to be positive.
ZELIP_EXPORT long GetRotateImagePaperSize(tagROTATEINFO* rec) {
  if (rec == nullptr) return kInvalid;
  int64_t width = 0, height = 0;
  CRotateImage::GetPaperSize(*rec, &width, &height);
  rec->lDestWidth = static_cast<int32_t>(width);
  rec->lDestHeight = static_cast<int32_t>(height);
  return 0;
}
