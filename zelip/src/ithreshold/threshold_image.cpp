/*
 * Builds a per-pixel threshold image for an 8-bit gray page and then packs the comparison of page
 * and threshold into 1-bit rows. CreateThresholdImage chooses the working scale, and the core
 * measures edge strength, relates it to gray level inside a four-cornered region and derives one
 * global level from that. Pixels near strong edges take the local max/min mid-range as their
 * threshold, the rest the global level. The binarising functions are a separate second step and
 * need a finished threshold image of the same size. Nothing is kept between calls, but the corners
 * in the caller's parameter record are rescaled in place when the page is reduced.
 */
#include "zelip/src/ithreshold/threshold_image.h"

#include <emmintrin.h>
#include <tmmintrin.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "zelip/src/core/bit_order.h"
#include "zelip/src/core/cpu_features.h"
#include "zelip/src/ithreshold/ithreshold_filters.h"

namespace ithreshold {
namespace {


bool IsGray8(const tagZELIMAGEINFO* image) { return image->lBps == 8 && image->lSpp == 1; }


// Shared by both binarisers, so they reject the same input. The depth of the two sources is not
// tested here, and both are read as one byte per pixel.
uint32_t CheckBinarize(const tagZELIMAGEINFO* smoothed, const tagZELIMAGEINFO* threshold,
                       const tagZELIMAGEINFO* dst) {
  if (smoothed == nullptr || threshold == nullptr || dst == nullptr) return ZELIP_E_INVALID_ARG;
  if (dst->lBps * dst->lSpp != 1) return ZELIP_E_INVALID_ARG;
  if (smoothed->lWidth != dst->lWidth || smoothed->lHeight != dst->lHeight) return ZELIP_E_INVALID_ARG;
  if (threshold->lWidth != dst->lWidth || threshold->lHeight != dst->lHeight) return ZELIP_E_INVALID_ARG;
  return ZELIP_OK;
}

// Packs pixels from..width-1, leftmost in the top bit, with 1 where the pixel is strictly darker
// than its threshold. The start must be a multiple of 8 because x / 8 picks the output byte. At
// width 10 the second byte holds pixels 8 and 9 in its top two bits and zeros below.
void BinarizeTail(const uint8_t* s, const uint8_t* t, uint8_t* out, int64_t from, int64_t width) {
  for (int64_t x = from; x < width; x += 8) {
    uint8_t bits = 0;
    for (int64_t k = 0; k < 8 && x + k < width; ++k) {
      if (s[x + k] < t[x + k]) bits |= static_cast<uint8_t>(0x80u >> k);
    }
    out[x / 8] = bits;
  }
}

// The combination writes every pixel; bytes past them (padded rows, a
// longer buffer) take the global level too, so such a buffer is filled
// first.
void FillRowEnds(tagZELIMAGEINFO& threshold, uint8_t global) {
  const int64_t w = threshold.lWidth;
  // Packed rows in a buffer of exactly w * h bytes leave nothing outside the pixels, so the fill
  // would be wasted work.
  if (threshold.lSync == w && threshold.tImageSize == static_cast<uint64_t>(w * threshold.lHeight)) return;
  std::memset(threshold.lpImage, global, static_cast<size_t>(threshold.tImageSize));
}

}  // namespace

// Returns 0 for full size, 1 for half and 2 for quarter. Sides up to 65534 are halved only from a
// resolution of 400; larger pages are reduced whatever their resolution.
int get_rescon_level(int64_t width, int64_t height, int64_t x_resolution) {
  if (width <= 65534 && height <= 65534) return x_resolution >= 400 ? 1 : 0;
  int halvings = 0;
  // Halving rounds up, as in 70000 to 35000, which takes one step and gives 1. The product is
  // formed in 128 bits because two 64-bit sides could overflow it.
  while (width > 65534 || height > 65534 ||
         static_cast<unsigned __int128>(width) * static_cast<unsigned __int128>(height) > 4294967294u) {
    width = (width + 1) / 2;
    height = (height + 1) / 2;
    ++halvings;
  }
  // Three or more halvings still give 2, the strongest reduction the caller can apply.
  return halvings <= 1 ? 1 : 2;
}

// Gives x on the line p1-p2 at row y, with the offset truncated toward zero: from (10,0) to
// (20,4), row 1 gives 10 + 10 / 4 = 12. A horizontal line has no single answer and gives a large
// constant; CountRegion's row tests ensure that the two ends it passes differ in y.
int64_t GetXValue_wz_2Point(const Zel::tagPOINT& p1, const Zel::tagPOINT& p2, int64_t y) {
  if (p1.y == p2.y) return 2147483647;
  // 128-bit so that no corner the caller gives overflows; saturated back.
  const __int128 dy = static_cast<__int128>(y) - p1.y, dx = static_cast<__int128>(p2.x) - p1.x;
  const __int128 span = static_cast<__int128>(p2.y) - p1.y;
  __int128 num = 0;
  if (__builtin_mul_overflow(dy, dx, &num)) {
    // The product did not fit even in 128 bits, so only its sign is used: the signs of dy, dx and
    // span decide which end of the range to return.
    return ((dy < 0) != (dx < 0)) != (span < 0) ? std::numeric_limits<int64_t>::min()
                                                : std::numeric_limits<int64_t>::max();
  }
  const __int128 x = p1.x + num / span;
  if (x > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (x < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

namespace {

// Four interleaved copies of the counts break the chain of increments of
// one level along runs of equal pixels; the copies are summed in the same
// 32-bit arithmetic as a single count.
struct GradientCounts {
  // Pixel counts per gray level, accumulated over the whole region.
  uint32_t histogram[4][256];
  // Edge sums per gray level for one row only. Even 65534 pixels at the 16-bit maximum of 65535
  // add up to less than 2^32, whereas sums over a whole image might not, so each row is moved into
  // 64-bit totals.
  uint32_t row_totals[4][256];
};

// Visits the pixels inside the corners, given in the order TL, TR, BL, BR, and returns how many it
// counted. It adds to totals and counts, so the caller must clear both first.
uint64_t CountRegion(const tagZELIMAGEINFO& image, const uint16_t* edges, const Zel::tagPOINT corners[4],
                     GradientCounts& counts, uint64_t totals[256]) {
  const int64_t W = image.lWidth, H = image.lHeight;
  const Zel::tagPOINT &TL = corners[0], &TR = corners[1], &BL = corners[2], &BR = corners[3];
  uint64_t count = 0;
  auto count_row = [&](int64_t y, int64_t left, int64_t right) {
    std::memset(counts.row_totals, 0, sizeof counts.row_totals);
    const uint8_t* p = Row(image, y);
    const uint16_t* e = edges + y * W;
    int64_t x = left;
    for (; x + 3 <= right; x += 4) {
      for (int k = 0; k < 4; ++k) {
        ++counts.histogram[k][p[x + k]];
        counts.row_totals[k][p[x + k]] += e[x + k];
      }
    }
    for (; x <= right; ++x) {
      ++counts.histogram[0][p[x]];
      counts.row_totals[0][p[x]] += e[x];
    }
    for (int i = 0; i < 256; ++i) {
      const uint32_t* r = &counts.row_totals[0][i];
      totals[i] += static_cast<uint32_t>(r[0] + r[256] + r[512] + r[768]);
    }
    count += static_cast<uint64_t>(right - left + 1);
  };
  if (TL.y == TR.y) {
    // With a level top edge the region is treated as an upright rectangle: BL.y gives the bottom
    // and TR.x the right side, both inclusive. The tilted case below stops before its lowest
    // corner's row instead.
    const int64_t top = std::max<int64_t>(TL.y, 0), bottom = std::min(BL.y, H - 1);
    const int64_t left = std::max<int64_t>(TL.x, 0), right = std::min(TR.x, W - 1);
    if (left > right) return 0;
    for (int64_t y = top; y <= bottom; ++y) count_row(y, left, right);
    return count;
  }
  const bool left_high = TL.y < TR.y;
  // Renames the corners so that A is the top, B the left, C the right and D the bottom one,
  // whichever way the region leans. With TL at (10,0) and TR at (50,8), A is TL, B is BL, C is TR
  // and D is BR.
  const Zel::tagPOINT A = left_high ? TL : TR, B = left_high ? BL : TL;
  const Zel::tagPOINT C = left_high ? TR : BR, D = left_high ? BR : BL;
  const int64_t first = std::max<int64_t>(A.y, 0), end = std::min(D.y, H);
  for (int64_t y = first; y < end; ++y) {
    // The left boundary follows A-B down to row B.y and B-D from there; the right one does the
    // same through C. The clamps afterwards keep the column indexes inside the row.
    int64_t left = y < B.y ? GetXValue_wz_2Point(A, B, y) : GetXValue_wz_2Point(B, D, y);
    int64_t right = y < C.y ? GetXValue_wz_2Point(A, C, y) : GetXValue_wz_2Point(C, D, y);
    left = std::min(std::max<int64_t>(left, 0), W - 1);
    right = std::min(std::max<int64_t>(right, 0), W - 1);
    if (right < left) continue;
    count_row(y, left, right);
  }
  return count;
}

}  // namespace

uint64_t BuildHistgramGradientData(const tagZELIMAGEINFO& image, const uint16_t* edges,
                                   const Zel::tagPOINT corners[4], uint32_t histogram[256],
                                   uint64_t totals[256]) {
  // CountRegion adds row by row into totals, so they must start at zero; histogram is simply
  // overwritten once the region is done.
  std::fill(totals, totals + 256, uint64_t{0});
  GradientCounts counts{};
  const uint64_t count = CountRegion(image, edges, corners, counts, totals);
  for (int i = 0; i < 256; ++i) {
    histogram[i] = static_cast<uint32_t>(counts.histogram[0][i] + counts.histogram[1][i] + counts.histogram[2][i] +
                                         counts.histogram[3][i]);
  }
  return count;
}

// Replaces each entry equal to missing with a cubic through the known entries around it, leaving
// known ones unchanged. With missing = -1, {-1, 6, -1, 2} becomes {0, 6, 4.67, 2}, where a
// straight line would have given 4.
void SplineInterpolation_for_Buffer(double* v, int n, double missing) {
  if (n <= 1) return;
  // Missing ends become known zeros.
  for (int i = 0; i < n && v[i] == missing; ++i) v[i] = 0;
  for (int i = n - 1; i >= 0 && v[i] == missing; --i) v[i] = 0;
  std::vector<int> known;
  for (int i = 0; i < n; ++i) {
    if (v[i] != missing) known.push_back(i);
  }
  const size_t m = known.empty() ? 0 : known.size() - 1;
  if (m == 0) return;
  std::vector<double> slope(m), curve(m + 1, 0.0);
  for (size_t k = 0; k < m; ++k) slope[k] = (v[known[k + 1]] - v[known[k]]) / (known[k + 1] - known[k]);
  // An estimate of the second derivative at each inner known point, taken directly from the two
  // adjoining slopes instead of solving a system of equations. The two ends stay at zero. In the
  // example above the slopes 6 and -2 give -8 / 3.
  for (size_t k = 1; k < m; ++k) curve[k] = (slope[k] - slope[k - 1]) / (known[k + 1] - known[k - 1]);
  for (size_t k = 0; k < m; ++k) {
    const int h = known[k + 1] - known[k];
    if (h <= 1) continue;
    const double y0 = v[known[k]], y1 = v[known[k + 1]], g = curve[k], f = curve[k + 1];
    // The linear coefficient is chosen so that the cubic starts at y0 and meets y1 exactly at s =
    // h, whatever the two curvatures are.
    const double b = (y1 - y0) / h - (2 * g + f) * h / 6;
    for (int s = 1; s < h; ++s) {
      v[known[k] + s] = ((f - g) / (6 * h) * s * s) * s + (g * 0.5 * s * s + (b * s + y0));
    }
  }
}

// Picks the gray level where the mean edge strength peaks, preferring peaks within the darkest
// rate / 256 of the pixels. Without such a peak it returns the first one beyond that share, or 0
// if there is none at all.
int GetThresholdFromHistgrams(uint64_t count, const uint32_t histogram[256], const uint64_t totals[256],
                              int32_t rate) {
  double mean[256];
  for (int i = 0; i < 256; ++i) {
    // A real mean is never negative, so -1 can mark levels without pixels for the interpolation
    // that follows.
    mean[i] = histogram[i] > 0 ? static_cast<double>(totals[i]) / histogram[i] : -1.0;
  }
  SplineInterpolation_for_Buffer(mean, 256, -1.0);
  if (count == 0) {
    for (int i = 0; i < 256; ++i) count += histogram[i];
  }
  // A rate of 128 with 1000 pixels gives a limit of 500, so a peak counts as within the share
  // while at most 500 pixels are at its level or darker.
  const __int128 limit = static_cast<__int128>(rate) * static_cast<__int128>(count) / 256;
  // Both comparisons are strict, so a flat top is not a peak. The neighbour reads restrict i to
  // 1..254.
  auto is_peak = [&mean](int i) { return mean[i] > mean[i - 1] && mean[i] > mean[i + 1]; };
  // The peaks within the dark share, and the first one beyond it.
  int within[254];
  int peaks = 0, beyond = 0;
  double strongest = 0;
  __int128 cum = histogram[0];
  for (int i = 1; i <= 254; ++i) {
    cum += histogram[i];
    if (!is_peak(i)) continue;
    if (cum > limit) {
      beyond = i;
      break;
    }
    within[peaks++] = i;
    strongest = std::max(strongest, mean[i]);
  }
  if (peaks == 0) return beyond;
  // The last peak within the share that reaches half the strongest one: a
  // faint peak is the boundary of a light tint (a coloured band of a form)
  // or compression ringing next to the paper, not an edge of the ink, and
  // a threshold there would blacken the tint.
  for (int k = peaks - 1; k >= 0; --k) {
    // Peaks of 40 at level 60 and 15 at level 120 give level 60, since 2 * 15 is less than 40; a
    // peak of 20 at level 120 would have won.
    if (2 * mean[within[k]] >= strongest) return within[k];
  }
  return within[peaks - 1];
}

void CombineThresholdImage(tagZELIMAGEINFO& threshold, const tagZELIMAGEINFO& mid_range, const uint16_t* edges,
                           uint16_t edge_threshold, uint8_t global) {
  const int64_t w = threshold.lWidth;
  FillRowEnds(threshold, global);
  for (int64_t y = 0; y < threshold.lHeight; ++y) {
    uint8_t* t = Row(threshold, y);
    const uint8_t* m = Row(mid_range, y);
    const uint16_t* e = edges + y * w;
    // A sum equal to the edge threshold takes the global level. The vector form must keep this
    // strict comparison to give the same pixels.
    for (int64_t x = 0; x < w; ++x) t[x] = e[x] > edge_threshold ? m[x] : global;
  }
}

__attribute__((target("ssse3"))) void CombineThresholdImage_wz_SSE(tagZELIMAGEINFO& threshold,
                                                                   const tagZELIMAGEINFO& mid_range,
                                                                   const uint16_t* edges, uint16_t edge_threshold,
                                                                   uint8_t global) {
  const int64_t w = threshold.lWidth;
  FillRowEnds(threshold, global);
  const __m128i zero = _mm_setzero_si128();
  // Both thresholds broadcast by byte shuffles; the edge threshold is
  // compared as signed after flipping the top bit.
  const __m128i fill = _mm_shuffle_epi8(_mm_cvtsi32_si128(global), zero);
  const __m128i pair = _mm_cvtsi32_si128(static_cast<uint16_t>(edge_threshold ^ 0x8000u));
  // The shuffle mask repeats bytes 0 and 1, which copies the 16-bit limit into all eight lanes.
  const __m128i limit = _mm_shuffle_epi8(pair, _mm_set1_epi16(0x0100));
  const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
  for (int64_t y = 0; y < threshold.lHeight; ++y) {
    uint8_t* t = Row(threshold, y);
    const uint8_t* m = Row(mid_range, y);
    const uint16_t* e = edges + y * w;
    int64_t x = 0;
    for (; x + 16 <= w; x += 16) {
      // SSE2 has only signed 16-bit comparisons, and flipping the top bit keeps the unsigned
      // order. A sum of 40000 would read as -25536 and lose against 100; flipped, the two are 7232
      // and -32668 and compare correctly.
      const __m128i e0 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + x)), flip);
      const __m128i e1 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + x + 8)), flip);
      // The comparison results are 0 or -1, so signed packing turns them into byte masks of 0x00
      // or 0xFF in pixel order.
      const __m128i take = _mm_packs_epi16(_mm_cmpgt_epi16(e0, limit), _mm_cmpgt_epi16(e1, limit));
      const __m128i mid = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
      const __m128i out = _mm_or_si128(_mm_and_si128(take, mid), _mm_andnot_si128(take, fill));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(t + x), out);
    }
    for (; x < w; ++x) t[x] = e[x] > edge_threshold ? m[x] : global;
  }
}

uint32_t BinarizeImage_wz_ThresholdImage(const tagZELIMAGEINFO* smoothed, const tagZELIMAGEINFO* threshold,
                                         tagZELIMAGEINFO* dst) {
  const uint32_t checked = CheckBinarize(smoothed, threshold, dst);
  if (checked != ZELIP_OK) return checked;
  for (int64_t y = 0; y < dst->lHeight; ++y) {
    BinarizeTail(Row(*smoothed, y), Row(*threshold, y), Row(*dst, y), 0, dst->lWidth);
  }
  return ZELIP_OK;
}

uint32_t BinarizeImage_wz_ThresholdImage_SSE(const tagZELIMAGEINFO* smoothed, const tagZELIMAGEINFO* threshold,
                                             tagZELIMAGEINFO* dst) {
  const uint32_t checked = CheckBinarize(smoothed, threshold, dst);
  if (checked != ZELIP_OK) return checked;
  const int64_t w = dst->lWidth;
  for (int64_t y = 0; y < dst->lHeight; ++y) {
    const uint8_t* s = Row(*smoothed, y);
    const uint8_t* t = Row(*threshold, y);
    uint8_t* out = Row(*dst, y);
    int64_t x = 0;
    for (; x + 16 <= w; x += 16) {
      const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
      const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + x));
      // s < t exactly where max(s, t) differs from s.
      const int white = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(sv, tv), sv));
      const int black = ~white & 0xFFFF;
      // The mask has the leftmost pixel in bit 0 while the output wants it in the top bit: if only
      // the first pixel is black, 0x01 has to become 0x80.
      out[x / 8] = ReverseBits(static_cast<uint8_t>(black));
      out[x / 8 + 1] = ReverseBits(static_cast<uint8_t>(black >> 8));
    }
    // x is a multiple of 16 here, which meets the tail's need for a byte boundary.
    BinarizeTail(s, t, out, x, w);
  }
  return ZELIP_OK;
}

// Does the work at one fixed scale; image, threshold and the corners in copy must already share
// it. Returns kDeclined when no counted pixel lies near the chosen level.
uint32_t CreateThresholdImageCore(const tagZELIMAGEINFO* image, tagZELIMAGEINFO* threshold,
                                  const tagBINFUNC_ITHRESHOLD_INFO* copy) {
  const int64_t w = image->lWidth, h = image->lHeight;
  // One work image serves twice: it holds the Sobel magnitudes until the box sums are taken from
  // them, then the mid-range overwrites it. The box sums must therefore be made before the max/min
  // step.
  WorkImage mid;
  if (!AllocateWorkImageInfo(&mid.info, w, h, image->lXResolution)) return ZELIP_E_OUT_OF_MEMORY;
  const bool vector = IsSSE2FeatureAvailable() && w > 32 && h > 32;
  // The combination has its own test because its byte shuffles need SSSE3, while the other vector
  // steps are chosen by SSE2.
  const bool vector_combine = vector && IsSSSE3SupportedProc();
  uint32_t rc = vector ? SobelImage_wz_SSE(image, &mid.info) : SobelImage(image, &mid.info);
  if (rc != ZELIP_OK) return rc;
  // Each sum covers 25 magnitudes of at most 255, so it reaches 6375 at most and fits 16 bits.
  std::unique_ptr<uint16_t[]> edges = vector ? GetSobelBuffer_wz_SSE(mid.info, 5) : GetSobelBuffer(mid.info, 5);
  if (!edges) return ZELIP_E_OUT_OF_MEMORY;

  uint32_t histogram[256];
  uint64_t totals[256];
  const uint64_t count = BuildHistgramGradientData(*image, edges.get(), copy->ptCorners, histogram, totals);
  const int level = GetThresholdFromHistgrams(count, histogram, totals, copy->lContrastRate);
  uint64_t pixels = 0, strength = 0;
  // Gathers the levels within two of the chosen one, cut off at the ends of the range: level 0
  // uses 0..2 and level 254 uses 252..255.
  for (int i = std::max(level, 2) - 2; i <= std::min(level, 253) + 2; ++i) {
    pixels += histogram[i];
    strength += totals[i];
  }
  // Also covers a region that held no pixels, and keeps the division below from having a zero
  // divisor.
  if (pixels == 0) return kDeclined;

  const __int128 weighted = static_cast<__int128>(strength) * copy->lThresholdFactor;
  // The mean edge sum near the level, scaled by factor / 256 and shifted by four for each step of
  // contrast away from 128. A strength of 5000 over 100 pixels with factor 128 and contrast 128
  // gives 25.
  const double edge = static_cast<double>(weighted) / (256.0 * static_cast<double>(pixels)) +
                      static_cast<double>(4 * static_cast<int64_t>(copy->lContrastLevel) - 512);
  const int32_t edge_threshold = std::max(copy->lContrastLimit, TruncToInt32(edge));
  const int64_t global = static_cast<int64_t>(level) + copy->lSliceLevel - 128;
  // The slice level shifts the result around 128: level 90 with slice 140 gives 102. Limiting
  // happens in 64 bits, before the value is narrowed to a byte.
  const int64_t fill = global <= copy->lLowerLimit ? copy->lLowerLimit : std::min<int64_t>(global, copy->lUpperLimit);

  rc = vector ? MaxMinImage_7x7_SSE(image, &mid.info) : MaxMinImage(image, &mid.info, 7);
  if (rc != ZELIP_OK) return rc;
  if (vector_combine) {
    CombineThresholdImage_wz_SSE(*threshold, mid.info, edges.get(), static_cast<uint16_t>(edge_threshold),
                                 static_cast<uint8_t>(fill));
  } else {
    CombineThresholdImage(*threshold, mid.info, edges.get(), static_cast<uint16_t>(edge_threshold),
                          static_cast<uint8_t>(fill));
  }
  return ZELIP_OK;
}

// Fills threshold, which the caller has allocated as 8-bit gray at the page's size. Large or
// high-resolution pages are processed at half or quarter size and the result is enlarged; early
// returns release the work images through their destructors.
uint32_t CreateThresholdImage(const tagZELIMAGEINFO* smoothed, tagZELIMAGEINFO* threshold,
                              tagBINFUNC_ITHRESHOLD_INFO* copy) {
  if (smoothed == nullptr || threshold == nullptr || copy == nullptr) return ZELIP_E_INVALID_ARG;
  if (smoothed->lWidth != threshold->lWidth || smoothed->lHeight != threshold->lHeight) return ZELIP_E_INVALID_ARG;
  if (!IsGray8(smoothed) || !IsGray8(threshold)) return ZELIP_E_UNSUPPORTED;
  const int level = get_rescon_level(smoothed->lWidth, smoothed->lHeight, smoothed->lXResolution);
  if (level == 0) return CreateThresholdImageCore(smoothed, threshold, copy);
  WorkImage reduced, reduced_threshold;
  uint32_t rc = level == 1 ? GetHalfImage(smoothed, &reduced.info) : GetQuarterImage(smoothed, &reduced.info);
  if (rc != ZELIP_OK) return rc;
  if (!AllocateWorkImageInfo(&reduced_threshold.info, reduced.info.lWidth, reduced.info.lHeight,
                             reduced.info.lXResolution)) {
    return ZELIP_E_OUT_OF_MEMORY;
  }
  const int64_t factor = level == 1 ? 2 : 4;
  // The corners must follow the page to its reduced scale, truncating, so 1001 becomes 500 at half
  // size. This changes the caller's record, and passing the same one again would scale the corners
  // twice.
  for (Zel::tagPOINT& corner : copy->ptCorners) {
    corner.x /= factor;
    corner.y /= factor;
  }
  rc = CreateThresholdImageCore(&reduced.info, &reduced_threshold.info, copy);
  if (rc != ZELIP_OK) return rc;
  return level == 1 ? GetDoubleImage(&reduced_threshold.info, threshold)
                    : GetQuadrupleImage(&reduced_threshold.info, threshold);
}

}  // namespace ithreshold
