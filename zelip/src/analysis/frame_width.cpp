// Frame and width detection of the light area of a page.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "zelip/src/analysis/frame_width.h"
#include "zelip/src/analysis/run_width.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr uint32_t kLimitsSize = 56;
constexpr uint32_t kThresholdSize = 60;

// The larger of the two lengths applies. A record too short to hold the limits is not read there
// and passes 0 for both.
int64_t EraseOf(const tagDETWAKUINFO& info, int64_t resolution) {
  const bool has = info.dwSize >= kLimitsSize;
  return std::max(FrameEraseLength(resolution, has ? info.dwErase1 : 0),
                  FrameEraseLength(resolution, has ? info.dwErase2 : 0));
}

// 0 stands for no threshold given; DarkLine then falls back to its own level.
uint32_t ThresholdOf(const tagDETWAKUINFO& info) {
  return info.dwSize >= kThresholdSize ? info.dwThreshold : 0;
}

// Bits of line y of a 1-sample page with set = dark: 1-bit as stored, 8-bit
// below the threshold (1..255, else 80).
bool DarkLine(const tagZELIMAGEINFO& page, int64_t y, uint32_t threshold, std::vector<uint8_t>& out) {
  const uint8_t* line = page.lpImage + y * page.lSync;
  if (page.lBps == 1) {
    out.assign(line, line + (page.lWidth + 7) / 8);
    return true;
  }
  // Leaves out unchanged. The two line detections ignore the result because UsableLinePage has
  // already limited the depth to 1 or 8.
  if (page.lBps != 8) return false;
  const uint32_t level = threshold >= 1 && threshold <= 255 ? threshold : 80;
  std::vector<uint8_t> flags(static_cast<size_t>(page.lWidth));
  for (int64_t x = 0; x < page.lWidth; ++x) flags[x] = line[x] < level;
  out = PackBits(flags);
  return true;
}

bool UsableLinePage(const tagZELIMAGEINFO* page) {
  return IsUsableImage(page) && page->lSpp == 1 && (page->lBps == 1 || page->lBps == 8);
}

}  // namespace

// Finds the light extent of each row, then tests columns from both sides with LineExtent and the
// same erase length. A column becomes a limit when LineExtent finds an extent among the rows that
// reach it. The result is true even if nothing was found, which shows only as zero fields.
bool DetectWidthOf(const tagZELIMAGEINFO& dark, int64_t erase, Zel::tagRECT* out) {
  const int64_t w = dark.lWidth, h = dark.lHeight;
  std::vector<int64_t> first(static_cast<size_t>(h)), last(static_cast<size_t>(h));
  std::vector<uint8_t> has(static_cast<size_t>(h));
  for (int64_t y = 0; y < h; ++y) {
    const RunExtent e = LineExtent(dark.lpImage + y * dark.lSync, w, erase);
    has[y] = e.found;
    first[y] = e.first;
    last[y] = e.first + e.count - 1;
  }
  std::vector<uint8_t> column(static_cast<size_t>(h));
  int64_t left = 0;
  for (int64_t k = 0; k < w; ++k) {
    // Set marks a row that has no extent or starts right of k, so the clear bits are rows whose
    // light area has begun by column k.
    for (int64_t y = 0; y < h; ++y) column[y] = !has[y] || first[y] > k;
    const std::vector<uint8_t> bits = PackBits(column);
    if (LineExtent(bits.data(), h, erase).found) {
      left = k;
      break;
    }
  }
  int64_t right = -1;
  for (int64_t v = w - 1; v >= 0; --v) {
    // Mirror of the left search: set marks a row that ends before v. A row without an extent
    // counts as ending at column 0, so it is set for each v above 0.
    for (int64_t y = 0; y < h; ++y) column[y] = (has[y] ? last[y] : 0) < v;
    const std::vector<uint8_t> bits = PackBits(column);
    if (LineExtent(bits.data(), h, erase).found) {
      right = v;
      break;
    }
  }
  *out = Zel::tagRECT{0, 0, 0, 0};
  // The right field takes a width: limits 2 and 7 are stored as 2 and 6. A missing right limit or
  // an area one column wide leaves both fields 0.
  if (right >= 0 && left < right) {
    out->left = left;
    out->right = right - left + 1;
  }
  // The vertical range depends on the rows' extents alone, so it can be filled while left and
  // right stay 0.
  for (int64_t y = 0; y < h; ++y) column[y] = !has[y];
  const std::vector<uint8_t> bits = PackBits(column);
  const RunExtent rows = LineExtent(bits.data(), h, erase);
  if (rows.found) {
    out->top = rows.first;
    out->bottom = rows.count;
  }
  return true;
}

ZELIP_EXPORT int64_t* DetectWidth(tagZELIMAGEINFO* img, tagDETWAKUINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> int64_t* {
        if (img == nullptr || info == nullptr) return nullptr;
        // Tested ahead of the other checks because this case reports an error code; the refusals
        // below return null with the last error at 0.
        if (img->lpImage == nullptr) {
          StoreLastError(static_cast<int32_t>(ZELIP_E_OUT_OF_MEMORY));
          return nullptr;
        }
        const int64_t bits = BitsPerPixel(*img);
        if ((bits != 1 && bits != 8 && bits != 24) || !IsUsableImage(img)) return nullptr;
        // Owns the binarised copy that dark may point to, so it has to outlive the detection. A
        // 1-bit page is used as stored, with set bits taken as dark.
        std::unique_ptr<CImageInfo> binary;
        const tagZELIMAGEINFO* dark = img;
        if (bits != 1) {
          binary = BinarizeDark(*img, ThresholdOf(*info));
          if (!binary) ThrowZelipFault(ZELIP_E_OUT_OF_MEMORY);
          dark = binary->Info();
        }
        Zel::tagRECT rect{};
        DetectWidthOf(*dark, EraseOf(*info, img->lXResolution), &rect);
        // Written even when nothing was found, so the caller gets a valid pointer to zero fields
        // and must test the width and height.
        info->lLeft = rect.left;
        info->lTop = rect.top;
        info->lWidth = rect.right;
        info->lHeight = rect.bottom;
        return &info->lLeft;
      },
      [](int64_t code) -> int64_t* {
        StoreLastError(static_cast<int32_t>(code));
        return nullptr;
      });
}

// Looks at the first line of the page alone. Unlike DetectWidth it neither resets nor stores the
// last error.
ZELIP_EXPORT int64_t* DetectLineWidth(tagZELIMAGEINFO* img, tagDETWAKUINFO* info) {
  return GuardExport(
      [&]() -> int64_t* {
        if (info == nullptr || !UsableLinePage(img)) return nullptr;
        std::vector<uint8_t> line;
        DarkLine(*img, 0, ThresholdOf(*info), line);
        const RunExtent e = LineExtent(line.data(), img->lWidth, EraseOf(*info, img->lXResolution));
        // Without an extent the fields keep the caller's values, yet the pointer is still
        // returned.
        if (e.found) {
          info->lLeft = e.first;
          info->lWidth = e.first + e.count - 1;
        }
        return &info->lLeft;
      },
      [](int64_t) -> int64_t* { return nullptr; });
}

ZELIP_EXPORT int64_t* DetectLinesWidth(tagZELIMAGEINFO* img, tagDETWAKUINFO* info) {
  return GuardExport(
      [&]() -> int64_t* {
        if (info == nullptr || !UsableLinePage(img)) return nullptr;
        const int64_t erase = EraseOf(*info, img->lXResolution);
        const uint32_t threshold = ThresholdOf(*info);
        int64_t left = 0, right = -1;
        bool any = false;
        std::vector<uint8_t> line;
        for (int64_t sixth : {1, 3, 5}) {
          DarkLine(*img, img->lHeight * sixth / 6, threshold, line);
          const RunExtent e = LineExtent(line.data(), img->lWidth, erase);
          if (!e.found) continue;
          const int64_t last = e.first + e.count - 1;
          // Joins the extents found so far. The first one replaces the starting values, which
          // would otherwise pull the left limit to 0.
          left = any ? std::min(left, e.first) : e.first;
          right = any ? std::max(right, last) : last;
          any = true;
        }
        // With no extent, or one a single column wide, the record stays untouched.
        if (!any || left >= right) return nullptr;
        info->lLeft = std::max<int64_t>(0, left);
        info->lWidth = std::min(img->lWidth - 1, right - left + 1);
        return &info->lLeft;
      },
      [](int64_t) -> int64_t* { return nullptr; });
}
