#include "zelip/src/analysis/count_edge.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "zelip/src/color/to_gray.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "zelip/src/zelip_exports.h"

EdgeCounts CountTransitions(const uint8_t* bits, int64_t stride, int64_t width, int64_t height,
                            int64_t left, int64_t top, int64_t right, int64_t bottom) {
  EdgeCounts counts;
  if (left >= right || top >= bottom) return counts;
  // Pixels [left, right) of each byte.
  std::vector<uint8_t> mask(static_cast<size_t>(stride), 0);
  for (int64_t x = left; x < right; ++x) mask[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
  const int64_t first = left >> 3, last = (right - 1) >> 3;
  const int64_t last_pixel = width - 1;
  for (int64_t y = top; y < bottom; ++y) {
    const uint8_t* line = bits + y * stride;
    const uint8_t* below = y + 1 < height ? line + stride : nullptr;
    for (int64_t k = first; k <= last; ++k) {
      const uint8_t m = mask[k];
      if (below != nullptr) counts.vertical += __builtin_popcount((line[k] ^ below[k]) & m);
      uint8_t shifted = static_cast<uint8_t>(line[k] << 1);
      if (k + 1 < stride) shifted |= static_cast<uint8_t>(line[k + 1] >> 7);
      if (width >= 2 && k == (last_pixel >> 3)) {
        // The last pixel also counts as its own right neighbour.
        shifted |= static_cast<uint8_t>(line[k] & (0x80u >> (last_pixel & 7)));
      }
      counts.horizontal += __builtin_popcount((shifted ^ line[k]) & m);
    }
  }
  return counts;
}

namespace {

constexpr long kFailed = -1;
constexpr uint32_t kMinRecordSize = 56;  // up to the counts; flags may be absent

// A failing step throws its code for the last result code.
void Fail(int32_t code) { ThrowZelipFault(code); }

// Binarises an 8-bit page with the record's mode and counts it.
EdgeCounts CountGray(const tagZELIMAGEINFO& gray, const tagCOUNT_EDGE_INFO& rec) {
  const int64_t width = gray.lWidth, height = gray.lHeight;
  const int64_t stride = (width + 31) / 32 * 4;
  std::vector<uint8_t> bits;
  try {
    bits.assign(static_cast<size_t>(stride * height), 0);
  } catch (...) {
    Fail(static_cast<int32_t>(ZELIP_E_OUT_OF_MEMORY));
  }
  tagZELIMAGEINFO src = gray;
  src.lXpos = 0;
  src.lYpos = 0;
  tagZELIMAGEINFO dst{};
  dst.cbSize = sizeof(tagZELIMAGEINFO);
  dst.lpImage = bits.empty() ? reinterpret_cast<uint8_t*>(&dst) : bits.data();
  dst.lWidth = width;
  dst.lHeight = height;
  dst.lSync = stride;
  dst.tImageSize = bits.size();
  dst.lBps = 1;
  dst.lSpp = 1;
  dst.lXResolution = gray.lXResolution;
  dst.lYResolution = gray.lYResolution;
  EdgeCounts counts;
  if (height == 0) return counts;
  tagBINFUNCINFO bin{};
  bin.dwSize = ZELIP_BINFUNCINFO_SIZE;
  bin.dwMode = rec.dwMethod;
  bin.dwSlice = rec.dwLevel1;
  bin.dwCurSlice = rec.dwLevel2;
  const int rc = BinalizeRectEx(&dst, &src, &bin);
  const int32_t error = IpGetLastError();
  ReleaseBinalizeHandle(&bin);
  // A page whose binarisation failed must not pass for a blank one.
  if (rc != 0 || error != 0) Fail(error);
  return CountTransitions(bits.data(), stride, width, height, rec.lLeft, rec.lTop, rec.lRight,
                          rec.lBottom);
}

EdgeCounts CountColour(const tagZELIMAGEINFO& page, const tagCOUNT_EDGE_INFO& rec) {
  const int64_t width = page.lWidth, height = page.lHeight;
  const int64_t stride = (width + 3) / 4 * 4;
  std::vector<uint8_t> plane;
  try {
    plane.assign(static_cast<size_t>(stride * height), 0);
  } catch (...) {
    Fail(static_cast<int32_t>(ZELIP_E_OUT_OF_MEMORY));
  }
  tagZELIMAGEINFO gray = page;
  gray.lpImage = plane.empty() ? reinterpret_cast<uint8_t*>(&gray) : plane.data();
  gray.lXpos = 0;
  gray.lYpos = 0;
  gray.lSync = stride;
  gray.tImageSize = plane.size();
  gray.lBps = 8;
  gray.lSpp = 1;
  gray.dwRGBOrder = 0;
  tagZELIMAGEINFO colour = page;
  colour.lXpos = 0;
  colour.lYpos = 0;
  CExtractRGBElementFromColor extractor;
  EdgeCounts planes[3];
  const int order[3] = {0, 2, 1};  // red, blue, green
  for (int k = 0; k < 3; ++k) {
    extractor.Rect(&gray, &colour, order[k]);
    planes[k] = CountGray(gray, rec);
  }
  EdgeCounts counts;
  if (rec.dwFlags & ZELIP_COUNT_EDGE_MAXIMUM) {
    for (const EdgeCounts& c : planes) {
      counts.horizontal = std::max(counts.horizontal, c.horizontal);
      counts.vertical = std::max(counts.vertical, c.vertical);
    }
  } else {
    const uint32_t samples = static_cast<uint32_t>(page.lSpp);
    counts.horizontal = (planes[0].horizontal + planes[1].horizontal + planes[2].horizontal) / samples;
    counts.vertical = (planes[0].vertical + planes[1].vertical + planes[2].vertical) / samples;
  }
  return counts;
}

}  // namespace

ZELIP_EXPORT long CountEdge(tagZELIMAGEINFO* page, tagCOUNT_EDGE_INFO* info) {
  StoreLastError(0);
  auto fail = [](int32_t code) {
    StoreLastError(code);
    return kFailed;
  };
  try {
    // The size is the only field read before it is checked.
    if (info == nullptr || info->dwSize < kMinRecordSize) return fail(-1);
    tagCOUNT_EDGE_INFO rec{};
    std::memcpy(&rec, info, std::min<size_t>(info->dwSize, sizeof rec));
    if (page == nullptr || page->lpImage == nullptr) return fail(-1);
    int64_t depth = 0;
    if (!MulChecked(page->lBps, page->lSpp, &depth) || (depth != 1 && depth != 8 && depth != 24)) {
      return 0;
    }
    if (!IsUsableImage(page, RowsNeeded::kMayBeNone) || (depth == 24 && page->dwRGBOrder != 0)) {
      return fail(static_cast<int32_t>(ZELIP_E_INVALID_ARG));
    }
    rec.lLeft = std::clamp<int64_t>(rec.lLeft, 0, page->lWidth);
    rec.lRight = std::clamp<int64_t>(rec.lRight, 0, page->lWidth);
    rec.lTop = std::clamp<int64_t>(rec.lTop, 0, page->lHeight);
    rec.lBottom = std::clamp<int64_t>(rec.lBottom, 0, page->lHeight);
    EdgeCounts counts;
    if (depth == 1) {
      counts = CountTransitions(page->lpImage, page->lSync, page->lWidth, page->lHeight, rec.lLeft,
                                rec.lTop, rec.lRight, rec.lBottom);
    } else if (depth == 8) {
      counts = CountGray(*page, rec);
    } else {
      counts = CountColour(*page, rec);
    }
    info->dwCountX = counts.horizontal;
    info->dwCountY = counts.vertical;
    return 0;
  } catch (const ZelipFault& fault) {
    return fail(static_cast<int32_t>(fault.code));
  } catch (...) {
    return fail(0);
  }
}
