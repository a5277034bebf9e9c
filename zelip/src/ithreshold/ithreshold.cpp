/*
 * Turns an 8-bit page into a 1-bit page of the same size. The exported entry checks the images and
 * the parameter record, then sends pages longer than one centimetre on both axes to the adaptive
 * method and the rest to a fixed-slice call. The adaptive method works on its own copy of the
 * record: it insets the corners, trims flat rows from the region, blurs if asked, builds a
 * threshold image and compares the page with it into dst. Trimming can decline the page before dst
 * is touched, so the fixed-slice call can still take over.
 */
#include "zelip/src/ithreshold/ithreshold.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "zelip/src/core/cpu_features.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "zelip/src/ithreshold/ithreshold_filters.h"
#include "zelip/src/ithreshold/threshold_image.h"
#include "border/zelip/zelip_exports.h"

namespace ithreshold {
namespace {

enum Corner { kTL = 0, kTR = 1, kBL = 2, kBR = 3 };

// The argument checks both methods share; the first failing one decides.
uint32_t CheckImages(const tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src) {
  if (dst == nullptr || src == nullptr || dst->lpImage == nullptr || src->lpImage == nullptr) {
    return ZELIP_E_INVALID_ARG;
  }
  if (dst->lWidth != src->lWidth || dst->lHeight != src->lHeight) return ZELIP_E_INVALID_ARG;
  if (BitsPerPixel(*dst) != 1) return ZELIP_E_INVALID_ARG;
  if (BitsPerPixel(*src) != 8) return ZELIP_E_UNSUPPORTED;
  // Rows are read and written from lpImage at lSync: the buffers must hold them.
  if (!IsUsableImage(src) || !IsUsableImage(dst)) return ZELIP_E_INVALID_ARG;
  return ZELIP_OK;
}

// More pixels than one centimetre holds at the resolution (truncated).
bool LongerThanOneCentimetre(int64_t pixels, int64_t resolution) {
  // At 300 pixels per inch the limit is 3000000 / 25400 = 118, so 118 pixels are too short and 119
  // pass. A resolution of 0 gives limit 0, which any positive length passes.
  const __int128 limit = static_cast<__int128>(resolution) * 10000 / 25400;
  return pixels > limit;
}

// Corner arithmetic in 128 bits, saturated back to 64: corners come from
// the caller unchecked.
int64_t Saturate(__int128 v) {
  if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}
int64_t Add(int64_t a, int64_t b) { return Saturate(static_cast<__int128>(a) + b); }
__int128 Gap(int64_t a, int64_t b) {
  const __int128 d = static_cast<__int128>(a) - b;
  return d < 0 ? -d : d;
}

// Blank means one flat value, whatever it is: a wholly black row counts as well as a white one. An
// empty column range is blank too.
bool IsBlankRow(const tagZELIMAGEINFO& src, int64_t y, int64_t left, int64_t right) {
  if (left >= right) return true;
  const uint8_t* row = src.lpImage + y * src.lSync;
  return CheckLine(row + left, row + right);
}

void SetRows(Zel::tagPOINT* c, int64_t top, int64_t bottom) {
  c[kTL].y = c[kTR].y = top;
  c[kBL].y = c[kBR].y = bottom;
}

}  // namespace

bool CheckLine(const uint8_t* first, const uint8_t* end) {
  for (const uint8_t* p = first; p < end; ++p) {
    if (*p != *first) return false;
  }
  return true;
}

// One nearly straight edge out of four is enough, so a region with just its left side within 4
// pixels of upright is snapped on all sides.
bool IsRectType(const Zel::tagPOINT c[4]) {
  return Gap(c[kTL].x, c[kBL].x) <= 4 || Gap(c[kTL].y, c[kTR].y) <= 4 || Gap(c[kTR].x, c[kBR].x) <= 4 ||
         Gap(c[kBL].y, c[kBR].y) <= 4;
}

// Each side moves to the inner one of its two corners: left corners at x 10 and 13 both become 13.
void SetRectTypeFourPoint(Zel::tagPOINT c[4]) {
  c[kTL].x = c[kBL].x = std::max(c[kTL].x, c[kBL].x);
  c[kTL].y = c[kTR].y = std::max(c[kTL].y, c[kTR].y);
  c[kTR].x = c[kBR].x = std::min(c[kTR].x, c[kBR].x);
  c[kBL].y = c[kBR].y = std::min(c[kBL].y, c[kBR].y);
}

void CordinateFourPoint(tagBINFUNC_ITHRESHOLD_INFO* copy, int64_t x_resolution) {
  Zel::tagPOINT* c = copy->ptCorners;
  // Half a centimetre in pixels: 300 gives 1500000 / 25400 = 59, the same as the default for 0.
  // Resolutions 1 to 5 truncate to 0; e is then infinite or NaN, every shift becomes 0 and the
  // corners stay.
  const int32_t f = x_resolution == 0 ? 59 : static_cast<int32_t>(x_resolution * 5000 / 25400);
  if (IsRectType(c)) SetRectTypeFourPoint(c);
  const double dx = static_cast<double>(static_cast<__int128>(c[kTR].x) - c[kTL].x);
  const double dy = static_cast<double>(static_cast<__int128>(c[kTR].y) - c[kTL].y);
  const double length = std::sqrt(dx * dx + dy * dy);
  const double e = length / f;
  if (e == 0) return;
  // b and cc are the top edge's direction scaled to length f. For a level edge of 1180 pixels and
  // f = 59, e is 20 and b is 59, so t1 and t2 are 2, t3 and t4 are -2, and each corner moves 2
  // pixels inwards on both axes.
  const int64_t b = TruncToInt32(dx / e), cc = TruncToInt32(dy / e);
  const int64_t t1 = TruncToInt32((b - cc) / e), t2 = TruncToInt32((b + cc) / e);
  const int64_t t3 = TruncToInt32((-b - cc) / e), t4 = TruncToInt32((cc - b) / e);
  const Zel::tagPOINT tl{Add(c[kTL].x, t1), Add(c[kTL].y, t2)}, tr{Add(c[kTR].x, t3), Add(c[kTR].y, t1)};
  const Zel::tagPOINT bl{Add(c[kBL].x, t2), Add(c[kBL].y, t4)}, br{Add(c[kBR].x, t4), Add(c[kBR].y, t3)};
  // All four corners move or none does: an inset that would make opposite sides meet or cross is
  // dropped.
  if (bl.x < br.x && tl.y < bl.y && tl.x < tr.x && tr.y < br.y) {
    c[kTL] = tl;
    c[kTR] = tr;
    c[kBL] = bl;
    c[kBR] = br;
  }
}

bool TrimWhite(const tagZELIMAGEINFO& src, tagBINFUNC_ITHRESHOLD_INFO* copy) {
  Zel::tagPOINT* c = copy->ptCorners;
  const int64_t W = src.lWidth, H = src.lHeight;
  // Trimming works on whole rows, so a slanted region, or one reaching outside the page's rows, is
  // accepted untrimmed.
  if (c[kTL].x != c[kBL].x || c[kTR].x != c[kBR].x || c[kTL].y != c[kTR].y || c[kBL].y != c[kBR].y ||
      c[kTL].y < 0 || c[kBR].y > H) {
    return true;
  }
  const int64_t left = std::max<int64_t>(c[kTL].x, 0), right = std::min(c[kTR].x, W);
  const int64_t top = c[kTL].y, bottom = std::min(c[kBR].y, H - 1);
  if (bottom < top) {
    c[kBL].y = c[kBR].y = bottom;
    return true;
  }
  int64_t y1 = top;
  while (y1 <= bottom && IsBlankRow(src, y1, left, right)) ++y1;
  if (y1 > bottom) {
    SetRows(c, bottom, bottom);
    return true;
  }
  // One flat row is kept above the first row with content: top 10 and content at 14 give 13.
  const int64_t new_top = y1 > top ? y1 - 1 : top;
  // Two remaining rows decline the page, for instance when content starts on the bottom row: y1 =
  // bottom = 50 gives new_top 49.
  if (bottom == new_top + 1) {
    SetRows(c, new_top, bottom);
    return false;
  }
  if (bottom <= new_top) {
    SetRows(c, new_top, bottom);
    return true;
  }
  int64_t new_bottom = new_top + 1;
  // The same one-row margin is kept below: bottom 50 with the last content at 40 gives 41.
  for (int64_t y = bottom; y > new_top; --y) {
    if (!IsBlankRow(src, y, left, right)) {
      new_bottom = y < bottom ? y + 1 : bottom;
      break;
    }
  }
  SetRows(c, new_top, new_bottom);
  return true;
}

uint32_t Load_iThreashold_Info(tagBINFUNC_ITHRESHOLD_INFO* copy, const tagBINFUNC_ITHRESHOLD_INFO* info,
                               int64_t x_resolution) {
  if (info == nullptr || info->dwSize < ZELIP_ITHRESHOLD_INFO_MIN_SIZE) return ZELIP_E_INVALID_ARG;
  std::memset(copy, 0, sizeof *copy);
  std::memcpy(copy, info, static_cast<size_t>(std::min<uint64_t>(info->dwSize, sizeof *copy)));
  // Set after the copy, since a longer caller's record brings its own size along.
  copy->dwSize = ZELIP_ITHRESHOLD_INFO_SIZE;
  copy->lLowerLimit = std::max(copy->lLowerLimit, 0);
  copy->lUpperLimit = std::min(copy->lUpperLimit, 255);
  if (copy->lContrastRate == 0) copy->lContrastRate = 38;
  if (copy->lThresholdFactor == 0) copy->lThresholdFactor = 51;
  CordinateFourPoint(copy, x_resolution);
  return ZELIP_OK;
}

uint32_t binarize_simple(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, const tagBINFUNC_ITHRESHOLD_INFO* info) {
  tagBINFUNCINFO simple{};
  simple.dwSize = ZELIP_BINFUNCINFO_SIZE;
  simple.dwMode = 0;
  simple.dwSlice = static_cast<uint32_t>(info->lSliceLevel);
  simple.dwCurSlice = static_cast<uint32_t>(info->lContrastLevel);
  const int rc = BinalizeRectEx(dst, src, &simple);
  ReleaseBinalizeHandle(&simple);
  return static_cast<uint32_t>(rc);
}

uint32_t BinFunc_for_iThreshold(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src,
                                const tagBINFUNC_ITHRESHOLD_INFO* info) {
  uint32_t rc = CheckImages(dst, src);
  if (rc != ZELIP_OK) return rc;
  tagBINFUNC_ITHRESHOLD_INFO copy;
  rc = Load_iThreashold_Info(&copy, info, src->lXResolution);
  if (rc != ZELIP_OK) return rc;
  if (!TrimWhite(*src, &copy)) return kDeclined;
  // Both work images are written whole: by the pre-filter and by the
  // threshold image. Without blur the pre-filter is a copy, so the page is
  // read in place.
  WorkImage smoothed, threshold;
  const tagZELIMAGEINFO* filtered = src;
  if (copy.lBlurLevel > 0) {
    if (!AllocateWorkImageInfo(&smoothed.info, src->lWidth, src->lHeight, src->lXResolution)) {
      return ZELIP_E_OUT_OF_MEMORY;
    }
    rc = GaussianFilter(src, &smoothed.info, copy.lBlurLevel);
    if (rc != ZELIP_OK) return rc;
    filtered = &smoothed.info;
  }
  if (!AllocateWorkImageInfo(&threshold.info, src->lWidth, src->lHeight, src->lXResolution)) {
    return ZELIP_E_OUT_OF_MEMORY;
  }
  rc = CreateThresholdImage(filtered, &threshold.info, &copy);
  if (rc == ZELIP_OK) {
    rc = IsSSE2FeatureAvailable() ? BinarizeImage_wz_ThresholdImage_SSE(filtered, &threshold.info, dst)
                                  : BinarizeImage_wz_ThresholdImage(filtered, &threshold.info, dst);
  }
  return rc;
}

}  // namespace ithreshold

ZELIP_EXPORT int Binalize_iThreshold(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNC_ITHRESHOLD_INFO* info) {
  using namespace ithreshold;
  return GuardExport(
      [&]() -> int {
        uint32_t rc = CheckImages(dst, src);
        // The record is checked before either method reads it.
        if (rc == ZELIP_OK && (info == nullptr || info->dwSize < ZELIP_ITHRESHOLD_INFO_MIN_SIZE)) {
          rc = ZELIP_E_INVALID_ARG;
        }
        if (rc != ZELIP_OK) return static_cast<int>(rc);
        const bool full = LongerThanOneCentimetre(src->lWidth, src->lXResolution) &&
                          LongerThanOneCentimetre(src->lHeight, src->lYResolution);
        if (full) {
          rc = BinFunc_for_iThreshold(dst, src, info);
          // Just a decline falls through; a failure such as lack of memory is the final answer and
          // is not retried with the fixed slice.
          if (rc != kDeclined) return static_cast<int>(rc);
        }
        return static_cast<int>(binarize_simple(dst, src, info));
      },
      [](int64_t code) { return static_cast<int>(code); });
}
