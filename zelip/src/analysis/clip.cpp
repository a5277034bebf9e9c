// Rectangle copies between images and into an image's own buffer.
#include <algorithm>
#include <cstring>

#include "zelip/src/analysis/clip.h"
#include "border/bit_copy.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

void MemStepCopy(uint8_t* dst, const uint8_t* src, int64_t length, int64_t count, int64_t dst_step,
                 int64_t src_step) {
  if (length <= 0 || count <= 0) return;
  // Runs without gaps on both sides form one block, so a single move does.
  if (length == dst_step && length == src_step) {
    std::memmove(dst, src, static_cast<size_t>(length * count));
    return;
  }
  // memmove handles overlap within one run, but the runs go in rising order: a destination placed
  // after an overlapping source can overwrite runs not yet read.
  for (int64_t i = 0; i < count; ++i) {
    std::memmove(dst + i * dst_step, src + i * src_step, static_cast<size_t>(length));
  }
}

void BitStepCopy(uint8_t* dst, int64_t dst_bit, const uint8_t* src, int64_t src_bit, int64_t width,
                 int64_t height, int64_t dst_step, int64_t src_step) {
  if (width <= 0 || height <= 0) return;
  // Whole bytes work only if both starts and the width fall on byte borders. A width of 24 moves 3
  // bytes; a width of 20 would drag in four neighbouring pixels and so goes through CopyBits.
  if (dst_bit % 8 == 0 && src_bit % 8 == 0 && width % 8 == 0) {
    MemStepCopy(dst + dst_bit / 8, src + src_bit / 8, width / 8, height, dst_step, src_step);
    return;
  }
  for (int64_t y = 0; y < height; ++y) {
    CopyBits(dst + y * dst_step, static_cast<uint64_t>(dst_bit), src + y * src_step,
             static_cast<uint64_t>(src_bit), static_cast<uint64_t>(width));
  }
}

// Returns 1 when the rectangle was accepted, even if nothing was left to copy, and 0 when refused.
// Refusals by the checks below leave the last error at 0 unless a called function sets it.
ZELIP_EXPORT int ClipView(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagCLIPVIEWINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> int {
        if (info == nullptr || !IsUsableImage(dst, RowsNeeded::kMayBeNone) ||
            !IsUsableImage(src, RowsNeeded::kMayBeNone)) {
          return 0;
        }
        if (dst->lBps != src->lBps || dst->lSpp != src->lSpp) return 0;
        // Copying between pixel and line order would mix the layouts.
        if (dst->lSpp == 3 && dst->dwRGBOrder != src->dwRGBOrder) return 0;
        tagCLIPVIEWINFO& c = *info;
        // An origin equal to the width or height is accepted and leads to an empty copy.
        if (c.lDstX < 0 || c.lDstX > dst->lWidth || c.lDstY < 0 || c.lDstY > dst->lHeight ||
            c.lSrcX < 0 || c.lSrcX > src->lWidth || c.lSrcY < 0 || c.lSrcY > src->lHeight) {
          return 0;
        }
        if (dst->lBps != 1 && dst->lBps != 8) return 0;
        // The clipped size goes back to the caller through the record. Asking for 30 at x 80 of a
        // 100 wide target, from x 10 of a 50 wide source, gives min(30, 20, 40) = 20; a negative
        // size becomes 0.
        c.lWidth = std::max<int64_t>(0, std::min({c.lWidth, dst->lWidth - c.lDstX, src->lWidth - c.lSrcX}));
        c.lHeight = std::max<int64_t>(0, std::min({c.lHeight, dst->lHeight - c.lDstY, src->lHeight - c.lSrcY}));
        if (dst->lBps == 1) {
          // The x positions travel as bit offsets, since they need not fall on a byte.
          BitStepCopy(dst->lpImage + c.lDstY * dst->lSync, c.lDstX, src->lpImage + c.lSrcY * src->lSync,
                      c.lSrcX, c.lWidth, c.lHeight, dst->lSync, src->lSync);
        } else if (dst->lSpp == 1) {
          MemStepCopy(dst->lpImage + c.lDstY * dst->lSync + c.lDstX,
                      src->lpImage + c.lSrcY * src->lSync + c.lSrcX, c.lWidth, c.lHeight, dst->lSync,
                      src->lSync);
        } else if (dst->dwRGBOrder == 0) {
          MemStepCopy(dst->lpImage + c.lDstY * dst->lSync + 3 * c.lDstX,
                      src->lpImage + c.lSrcY * src->lSync + 3 * c.lSrcX, 3 * c.lWidth, c.lHeight,
                      dst->lSync, src->lSync);
        } else {
          MemStepCopy(dst->lpImage + 3 * c.lDstY * dst->lSync + c.lDstX,
                      src->lpImage + 3 * c.lSrcY * src->lSync + c.lSrcX, c.lWidth, 3 * c.lHeight,
                      dst->lSync, src->lSync);
        }
        return 1;
      },
      [](int64_t code) -> int {
        StoreLastError(static_cast<int32_t>(code));
        return 0;
      });
}

int ClipViewOwnBuffer(tagZELIMAGEINFO* img, tagCLIPVIEWINFO* info) {
  if (img == nullptr || info == nullptr || !IsUsableImage(img, RowsNeeded::kMayBeNone)) return -1;
  if (img->lSpp == 3 && img->dwRGBOrder == 1) return -1;
  tagCLIPVIEWINFO& c = *info;
  if (c.lDstX != 0 || c.lDstY != 0) return -1;
  if (c.lSrcX < 0 || c.lSrcX > img->lWidth || c.lSrcY < 0 || c.lSrcY > img->lHeight) return -1;
  const int64_t width = std::max<int64_t>(0, std::min(c.lWidth, img->lWidth - c.lSrcX));
  const int64_t height = std::max<int64_t>(0, std::min(c.lHeight, img->lHeight - c.lSrcY));
  // Rounds the new line up to four bytes: 10 pixels of 24 bits are 240 bits, giving 32 bytes.
  const int64_t stride = ((img->lBps * width * img->lSpp + 31) >> 5) * 4;
  // New lines may not be longer than the old ones; otherwise moving them in rising order would
  // overwrite lines still to be read.
  if (img->lBps != 8 || stride > img->lSync) return -1;
  const int64_t start = img->lSpp * c.lSrcX;
  for (int64_t y = 0; y < height; ++y) {
    // The last line's stride may reach past the row's end: move what is there.
    const int64_t from = (c.lSrcY + y) * img->lSync + start;
    // One 100 byte line with source x 43 and width 57 has a stride of 60, but only 57 bytes
    // remain, so 57 are moved.
    const int64_t n = std::min<int64_t>(stride, static_cast<int64_t>(img->tImageSize) - from);
    std::memmove(img->lpImage + y * stride, img->lpImage + from, static_cast<size_t>(n));
  }
  // The records change only after the last check has passed, which is why a -1 leaves both as they
  // were.
  c.lWidth = width;
  c.lHeight = height;
  img->lWidth = width;
  img->lSync = stride;
  img->lHeight = height;
  img->tImageSize = static_cast<uint64_t>(stride * height);
  return 0;
}
