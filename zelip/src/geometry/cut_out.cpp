// Cut-out: a rectangle of the source placed into a filled destination.
#include <cstring>

#include "border/bit_copy.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr long kInvalid = static_cast<long>(ZELIP_E_INVALID_ARG);

bool Fits(uint32_t position, uint32_t extent, int64_t limit) {
  return static_cast<int64_t>(position) + static_cast<int64_t>(extent) <= limit;
}

void CutOutBinary(tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src, const tagIPCUTOUTINFO& cut) {
  for (int64_t y = 0; y < dst.lHeight; ++y) {
    FillBits(dst.lpImage + y * dst.lSync, 0, static_cast<uint64_t>(dst.lWidth), cut.dwFill != 0);
  }
  for (uint32_t row = 0; row < cut.dwHeight; ++row) {
    CopyBits(dst.lpImage + (int64_t{cut.dwDstY} + row) * dst.lSync, cut.dwDstX,
             src.lpImage + (int64_t{cut.dwSrcY} + row) * src.lSync, cut.dwSrcX, cut.dwWidth);
  }
}

// 8 bits, 24 bits in pixel order, 24 bits in line order (one plane line of
// one byte per pixel at a time).
// Fills `count` pixels of a line (or plane line) from `first` on.
void FillPixels(uint8_t* line, int64_t first, int64_t count, int64_t pixel_bytes, const uint8_t* fill) {
  if (count <= 0) return;
  uint8_t* at = line + first * pixel_bytes;
  if (pixel_bytes == 1) {
    std::memset(at, fill[0], static_cast<size_t>(count));
    return;
  }
  for (int64_t x = 0; x < count; ++x) std::memcpy(at + 3 * x, fill, 3);
}

// Every pixel outside the cut takes the fill colour and every pixel inside
// the source's; each is written once.
void CutOutBytes(tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src, const tagIPCUTOUTINFO& cut) {
  const int64_t planes = PlanesPerLine(dst);
  const int64_t pixel_bytes = BitsPerPixel(dst) / 8 / planes;
  const uint8_t fill[3] = {static_cast<uint8_t>(cut.dwFill), static_cast<uint8_t>(cut.dwFill >> 8),
                           static_cast<uint8_t>(cut.dwFill >> 16)};
  const int64_t row_bytes = dst.lWidth * pixel_bytes;
  const int64_t top = cut.dwDstY, bottom = top + cut.dwHeight;
  const int64_t left = cut.dwDstX, right = left + cut.dwWidth;
  // A whole filled line of each plane, made once and copied to the others.
  const uint8_t* filled[3] = {nullptr, nullptr, nullptr};
  auto fill_line = [&](uint8_t* line, int64_t p) {
    if (filled[p]) {
      std::memcpy(line, filled[p], static_cast<size_t>(row_bytes));
      return;
    }
    const uint8_t plane_fill = fill[planes == 1 ? 0 : p];
    FillPixels(line, 0, dst.lWidth, pixel_bytes, pixel_bytes == 1 ? &plane_fill : fill);
    filled[p] = line;
  };
  for (int64_t y = 0; y < dst.lHeight; ++y) {
    for (int64_t p = 0; p < planes; ++p) {
      uint8_t* line = dst.lpImage + (y * planes + p) * dst.lSync;
      if (y < top || y >= bottom) {
        fill_line(line, p);
        continue;
      }
      const uint8_t plane_fill = fill[planes == 1 ? 0 : p];
      const uint8_t* colour = pixel_bytes == 1 ? &plane_fill : fill;
      FillPixels(line, 0, left, pixel_bytes, colour);
      FillPixels(line, right, dst.lWidth - right, pixel_bytes, colour);
      const uint8_t* in = src.lpImage + ((int64_t{cut.dwSrcY} + (y - top)) * planes + p) * src.lSync +
                          int64_t{cut.dwSrcX} * pixel_bytes;
      std::memcpy(line + left * pixel_bytes, in, static_cast<size_t>(int64_t{cut.dwWidth} * pixel_bytes));
    }
  }
}

}  // namespace

ZELIP_EXPORT long IPCutOut(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagIPCUTOUTINFO* info) {
  return GuardExport(
      [&]() -> long {
        if (dst == nullptr || src == nullptr || info == nullptr) return kInvalid;
        if (!IsUsableImage(dst, RowsNeeded::kMayBeNone) ||
            !IsUsableImage(src, RowsNeeded::kMayBeNone)) {
          return kInvalid;
        }
        const tagIPCUTOUTINFO cut = *info;
        // 64-bit sums: a 32-bit position plus extent must not wrap past the check.
        if (!Fits(cut.dwDstX, cut.dwWidth, dst->lWidth) ||
            !Fits(cut.dwDstY, cut.dwHeight, dst->lHeight) ||
            !Fits(cut.dwSrcX, cut.dwWidth, src->lWidth) ||
            !Fits(cut.dwSrcY, cut.dwHeight, src->lHeight)) {
          return kInvalid;
        }
        const int64_t bits = BitsPerPixel(*dst);
        if (bits != BitsPerPixel(*src)) return kInvalid;
        if (bits == 1) {
          CutOutBinary(*dst, *src, cut);
          return 0;
        }
        if (bits == 24 && dst->dwRGBOrder != src->dwRGBOrder) return kInvalid;
        if (bits != 8 && bits != 24) return kInvalid;
        CutOutBytes(*dst, *src, cut);
        return 0;
      },
      [](int64_t code) -> long { return static_cast<long>(code); });
}
