/*
 * Supplies the image work around thresholding: allocation, blur, Sobel edges, window sums, window
 * max/min and rescaling by two or four on 8-bit gray images, plus averaging and comparing, which
 * take other depths too. Neighbours beyond an edge count as copies of the edge pixel. Several
 * filters exist as a scalar and an SSE2 routine; the SSE2 one handles blocks and leaves borders
 * and remainders to scalar code, so a formula changed in one must change in the other. Halving and
 * quartering allocate their output, while the other filters need it allocated beforehand.
 */
#include "zelip/src/ithreshold/ithreshold_filters.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "zelip/src/core/cpu_features.h"
#include "zelip/src/filters/sort_insert.h"

namespace ithreshold {
namespace {

bool HasPixels(const tagZELIMAGEINFO* image) { return image != nullptr && image->lpImage != nullptr; }
bool IsGray8(const tagZELIMAGEINFO& image) { return image.lBps == 8 && image.lSpp == 1; }
bool SameSize(const tagZELIMAGEINFO& a, const tagZELIMAGEINFO& b) {
  return a.lWidth == b.lWidth && a.lHeight == b.lHeight;
}

// hi is the last valid index, not a count, so callers pass width - 1 or height - 1. With hi = 9,
// an index of -2 becomes 0 and 11 becomes 9.
inline int64_t Clamp(int64_t v, int64_t hi) { return v < 0 ? 0 : v > hi ? hi : v; }

// Checks of the two-image 8-bit filters.
uint32_t CheckPair(const tagZELIMAGEINFO* src, const tagZELIMAGEINFO* dst) {
  if (!HasPixels(src) || !HasPixels(dst) || !SameSize(*src, *dst)) return ZELIP_E_INVALID_ARG;
  // Differing depths are an invalid argument, such as 8 against 24 bits; two images that agree on
  // a depth other than gray 8 are unsupported. Callers that pass this result on rely on the order
  // of the two checks.
  if (src->lBps * src->lSpp != dst->lBps * dst->lSpp) return ZELIP_E_INVALID_ARG;
  if (!IsGray8(*src) || !IsGray8(*dst)) return ZELIP_E_UNSUPPORTED;
  return ZELIP_OK;
}

// Reference form of the blur for one pixel, also used by the SSE2 version at the borders. The
// weights are in 1/256 units and sum to at most 256, so the largest sum is 256 * 255 = 65280 and
// the shift brings it back to at most 255.
uint8_t GaussianPixel(const tagZELIMAGEINFO& src, int64_t x, int64_t y, const uint32_t table[25]) {
  const int64_t w = src.lWidth - 1, h = src.lHeight - 1;
  uint32_t sum = 0;
  for (int i = -2; i <= 2; ++i) {
    const uint8_t* row = Row(src, Clamp(y + i, h));
    for (int j = -2; j <= 2; ++j) sum += table[(i + 2) * 5 + (j + 2)] * row[Clamp(x + j, w)];
  }
  return static_cast<uint8_t>(sum >> 8);
}

// Right minus left column and bottom minus top row, each weighted 1, 2, 1. Each difference is at
// most 4 * 255 = 1020 in size, so the sum of both is at most 2040 and the shift by 3 keeps it
// within a byte.
uint8_t SobelPixel(const tagZELIMAGEINFO& src, int64_t x, int64_t y) {
  const int64_t w = src.lWidth - 1, h = src.lHeight - 1;
  const uint8_t* top = Row(src, Clamp(y - 1, h));
  const uint8_t* mid = Row(src, y);
  const uint8_t* bot = Row(src, Clamp(y + 1, h));
  const int64_t l = Clamp(x - 1, w), r = Clamp(x + 1, w);
  const int gx = (top[r] + 2 * mid[r] + bot[r]) - (top[l] + 2 * mid[l] + bot[l]);
  const int gy = (bot[l] + 2 * bot[x] + bot[r]) - (top[l] + 2 * top[x] + top[r]);
  return static_cast<uint8_t>((std::abs(gx) + std::abs(gy)) >> 3);
}

// Doubles one row to 2 * w or 2 * w - 1 values; each gap between two source pixels receives two
// values, at 3:1 and 1:3. The row 10, 50 with out_width 4 becomes 10, 20, 40, 50; with out_width 3
// the final copy of the edge pixel is left out.
void HorizontalInterpolation(const uint8_t* r, int64_t w, uint8_t* out, int64_t out_width) {
  out[0] = r[0];
  for (int64_t i = 0; i + 1 < w; ++i) {
    out[2 * i + 1] = static_cast<uint8_t>((3 * r[i] + r[i + 1]) >> 2);
    out[2 * i + 2] = static_cast<uint8_t>((r[i] + 3 * r[i + 1]) >> 2);
  }
  if (out_width % 2 == 0) out[out_width - 1] = r[w - 1];
}

// One sorted-window running max/min over a line of `count` values spaced by
// `step`; padded positions repeat the edge values.
template <typename Out>
void RunningMaxMin(const uint8_t* line, int64_t count, int64_t step, int window, uint8_t* sorted, Out out) {
  const int64_t half = (window - 1) / 2;
  auto at = [&](int64_t i) { return line[Clamp(i, count - 1) * step]; };
  // The window at position 0 is half edge copies: it starts full of at(0), then the first half
  // values to the right each replace one copy. With window 5, that leaves three copies of at(0)
  // beside at(1) and at(2). The array stays ascending, so its last entry is the maximum and its
  // first the minimum.
  std::fill(sorted, sorted + window, at(0));
  for (int64_t i = 1; i <= half; ++i) sort_insert<unsigned char>(sorted, window, at(i), at(0));
  out(0, sorted[window - 1], sorted[0]);
  for (int64_t x = 1; x < count; ++x) {
    // The previous window ended at x + half - 1 and began at x - half - 1, so one value enters and
    // one leaves. For window 5 and x = 1, at(3) enters and at(-2), a copy of at(0), leaves.
    sort_insert<unsigned char>(sorted, window, at(x + half), at(x - half - 1));
    out(x, sorted[window - 1], sorted[0]);
  }
}

}  // namespace

// Converting a NaN or an out-of-range double to an integer is undefined in C++, so NaN becomes 0
// and large values stop at the int32 limits. The corner inset depends on this when its divisor is
// infinite or NaN.
int32_t TruncToInt32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

namespace {

bool AllocatePixels(tagZELIMAGEINFO* image, int64_t width, int64_t height, int type, int64_t resolution,
                    const uint8_t* fill) {
  // A record that already holds pixels is refused, because overwriting lpImage would lose the only
  // pointer to them. It has to pass through DeleteImageInfo first.
  if (image == nullptr || image->lpImage != nullptr || width <= 0 || height <= 0) return false;
  int64_t bps = 8, spp = 1, sync = width;
  if (type == 24) {
    spp = 3;
    sync = 3 * width;
  } else if (type == 1) {
    bps = 1;
    // Lines are packed to whole bytes without further padding: 10 one-bit pixels take (10 + 7) / 8
    // = 2 bytes.
    sync = (width + 7) / 8;
  } else if (type != 8) {
    return false;
  }
  int64_t size = 0;
  if (__builtin_mul_overflow(sync, height, &size)) return false;
  auto* pixels = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
  if (pixels == nullptr) return false;
  if (fill != nullptr) std::memset(pixels, *fill, static_cast<size_t>(size));
  // The record is written only once the memory is there, so a failed call leaves it as it was.
  image->cbSize = sizeof(tagZELIMAGEINFO);
  image->lpImage = pixels;
  image->lWidth = width;
  image->lHeight = height;
  image->lSync = sync;
  image->tImageSize = static_cast<uint64_t>(size);
  image->lBps = bps;
  image->lSpp = spp;
  image->lXResolution = resolution;
  image->lYResolution = resolution;
  return true;
}

}  // namespace

bool AllocateImageInfo(tagZELIMAGEINFO* image, int64_t width, int64_t height, int type,
                       int64_t resolution, uint8_t fill) {
  return AllocatePixels(image, width, height, type, resolution, &fill);
}

// The pixels stay uninitialised, so the caller has to write each of them before anything reads the
// image.
bool AllocateWorkImageInfo(tagZELIMAGEINFO* image, int64_t width, int64_t height, int64_t resolution) {
  return AllocatePixels(image, width, height, 8, resolution, nullptr);
}

// Releases with delete[], so it suits pixels from the allocators here and not a caller's own
// buffer. The record is cleared except for cbSize, which makes a second call harmless and lets the
// record be allocated again.
void DeleteImageInfo(tagZELIMAGEINFO* image) {
  if (image == nullptr) return;
  delete[] image->lpImage;
  const uint64_t size = image->cbSize;
  *image = tagZELIMAGEINFO{};
  image->cbSize = size;
}

// Needs blur_level above 0, because its square divides; GaussianFilter deals with zero and below
// before calling. A level of 256 means s = 1: the raw weights start at 10430 in the centre and sum
// to 32758, so e is about 127.96. The scaled weights are then 81 in the centre, 29 beside it, 11
// on the diagonal, 1 two steps away and 0 elsewhere, 245 in total.
void build_5x5_table_for_gaussian(uint32_t table[25], int32_t blur_level) {
  const double s = blur_level / 256.0;
  const double s2 = s * s;
  const double pi = 3.14159265358979323846;
  uint64_t sum = 0;
  for (int i = -2; i <= 2; ++i) {
    for (int j = -2; j <= 2; ++j) {
      const double w = 65536.0 / (2.0 * pi * s2) * std::exp(-(i * i + j * j) / s2);
      const uint32_t raw = w >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(w);
      table[(i + 2) * 5 + (j + 2)] = raw;
      sum += raw;
    }
  }
  const double e = static_cast<double>(sum) / 256.0;
  for (int k = 0; k < 25; ++k) {
    // Truncating each weight keeps the total at or below 256, which the 16-bit sums depend on. At
    // a very large level, such as 30000, every raw weight truncates to 0; the centre then gets 256
    // and the image passes through unchanged.
    table[k] = e > 0 ? static_cast<uint32_t>(table[k] / e) : (k == 12 ? 256u : 0u);
  }
}

void GaussianFilterCore_Normal(const tagZELIMAGEINFO& src, tagZELIMAGEINFO& dst, const uint32_t table[25]) {
  for (int64_t y = 0; y < src.lHeight; ++y) {
    uint8_t* out = Row(dst, y);
    for (int64_t x = 0; x < src.lWidth; ++x) out[x] = GaussianPixel(src, x, y, table);
  }
}

void GaussianFilterCore_SSE_5x5(const tagZELIMAGEINFO& src, tagZELIMAGEINFO& dst, const uint32_t table[25]) {
  const int64_t w = src.lWidth, h = src.lHeight;
  if (w < 32 || h < 32) return GaussianFilterCore_Normal(src, dst, table);
  __m128i weights[25];
  for (int k = 0; k < 25; ++k) weights[k] = _mm_set1_epi16(static_cast<short>(table[k]));
  const __m128i zero = _mm_setzero_si128();
  for (int64_t y = 0; y < h; ++y) {
    uint8_t* out = Row(dst, y);
    // The top and bottom two rows have neighbours outside the image, so they take the clamping
    // scalar path.
    if (y < 2 || y >= h - 2) {
      for (int64_t x = 0; x < w; ++x) out[x] = GaussianPixel(src, x, y, table);
      continue;
    }
    // A block at x reads columns x - 2 to x + 9. The loop bound keeps x + 9 inside the row, and
    // starting at 2 keeps the left reads inside; the two columns before and the rest after are
    // filled by the scalar code below.
    int64_t x = 2;
    // Weights sum to at most 256, so the 16-bit sums never wrap.
    for (; x + 8 <= w - 2; x += 8) {
      __m128i sum = zero;
      for (int i = 0; i < 5; ++i) {
        const uint8_t* row = Row(src, y + i - 2) + x - 2;
        for (int j = 0; j < 5; ++j) {
          const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + j)), zero);
          sum = _mm_add_epi16(sum, _mm_mullo_epi16(p, weights[i * 5 + j]));
        }
      }
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(_mm_srli_epi16(sum, 8), zero));
    }
    for (int64_t k = 0; k < 2; ++k) out[k] = GaussianPixel(src, k, y, table);
    for (; x < w; ++x) out[x] = GaussianPixel(src, x, y, table);
  }
}

uint32_t GaussianFilter(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, int32_t blur_level) {
  const uint32_t checked = CheckPair(src, dst);
  if (checked != ZELIP_OK) return checked;
  // No blur is a plain copy, made line by line because the two images may have different lSync
  // values.
  if (blur_level <= 0) {
    for (int64_t y = 0; y < src->lHeight; ++y) std::memcpy(Row(*dst, y), Row(*src, y), static_cast<size_t>(src->lWidth));
    return ZELIP_OK;
  }
  uint32_t table[25];
  build_5x5_table_for_gaussian(table, blur_level);
  if (IsSSE2FeatureAvailable()) {
    GaussianFilterCore_SSE_5x5(*src, *dst, table);
  } else {
    GaussianFilterCore_Normal(*src, *dst, table);
  }
  return ZELIP_OK;
}

// Averages 2 x 2 blocks into an output whose sizes are rounded up. An odd last column or row has
// just one pixel across to use, so it averages two values, and the corner of an odd by odd image
// is copied. A width of 5 gives two full blocks and a third column made from source column 4.
void GetHalfImage_Normal(const tagZELIMAGEINFO& src, tagZELIMAGEINFO& dst) {
  const int64_t w = src.lWidth, h = src.lHeight;
  for (int64_t y = 0; y < h / 2; ++y) {
    const uint8_t* a = Row(src, 2 * y);
    const uint8_t* b = Row(src, 2 * y + 1);
    uint8_t* out = Row(dst, y);
    for (int64_t x = 0; x < w / 2; ++x) {
      out[x] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]) >> 2);
    }
    if (w % 2 != 0) out[w / 2] = static_cast<uint8_t>((a[w - 1] + b[w - 1]) >> 1);
  }
  if (h % 2 != 0) {
    const uint8_t* a = Row(src, h - 1);
    uint8_t* out = Row(dst, h / 2);
    for (int64_t x = 0; x < w / 2; ++x) out[x] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 1]) >> 1);
    if (w % 2 != 0) out[w / 2] = a[w - 1];
  }
}

void GetHalfImage_SSE(const tagZELIMAGEINFO& src, tagZELIMAGEINFO& dst) {
  const int64_t w = src.lWidth, h = src.lHeight;
  const __m128i low = _mm_set1_epi16(0x00FF);
  for (int64_t y = 0; y < h / 2; ++y) {
    const uint8_t* a = Row(src, 2 * y);
    const uint8_t* b = Row(src, 2 * y + 1);
    uint8_t* out = Row(dst, y);
    int64_t x = 0;
    // Eight output pixels read 16 source bytes from 2 * x, which stays within the row because x +
    // 8 is at most w / 2.
    for (; x + 8 <= w / 2; x += 8) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * x));
      const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * x));
      // Each 16-bit lane holds two horizontal neighbours: the mask takes the first and the shift
      // the second, so adding them needs no shuffle. The pairs 10, 20 and 30, 40 give 100, and the
      // shift by 2 makes 25.
      __m128i sum = _mm_add_epi16(_mm_and_si128(p, low), _mm_srli_epi16(p, 8));
      sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_and_si128(q, low), _mm_srli_epi16(q, 8)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x),
                       _mm_packus_epi16(_mm_srli_epi16(sum, 2), _mm_setzero_si128()));
    }
    for (; x < w / 2; ++x) {
      out[x] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]) >> 2);
    }
    if (w % 2 != 0) out[w / 2] = static_cast<uint8_t>((a[w - 1] + b[w - 1]) >> 1);
  }
  if (h % 2 != 0) {
    const uint8_t* a = Row(src, h - 1);
    uint8_t* out = Row(dst, h / 2);
    for (int64_t x = 0; x < w / 2; ++x) out[x] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 1]) >> 1);
    if (w % 2 != 0) out[w / 2] = a[w - 1];
  }
}

uint32_t GetHalfImage(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst) {
  if (!HasPixels(src) || dst == nullptr || dst->lpImage != nullptr) return ZELIP_E_INVALID_ARG;
  if (!IsGray8(*src)) return ZELIP_E_UNSUPPORTED;
  // Sizes round up, so 5 pixels become 3, and the resolution is halved by integer division. Both
  // resolution fields of the result come from the source's horizontal one.
  if (!AllocateWorkImageInfo(dst, (src->lWidth + 1) / 2, (src->lHeight + 1) / 2, src->lXResolution / 2)) {
    return ZELIP_E_OUT_OF_MEMORY;
  }
  if (IsSSE2FeatureAvailable()) {
    GetHalfImage_SSE(*src, *dst);
  } else {
    GetHalfImage_Normal(*src, *dst);
  }
  return ZELIP_OK;
}

// Two halvings in a row give the size rounded up to a quarter: 10 becomes 5 and then 3.
// GetQuadrupleImage expects this same size for its source, so the two can be paired.
uint32_t GetQuarterImage(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst) {
  if (!HasPixels(src) || dst == nullptr || dst->lpImage != nullptr) return ZELIP_E_INVALID_ARG;
  WorkImage half;
  const uint32_t first = GetHalfImage(src, &half.info);
  if (first != ZELIP_OK) return first;
  return GetHalfImage(&half.info, dst);
}

// The first output row comes from source row 0 alone, and each pair of source rows then fills two
// more rows. Inside four pixels a, b, c, d the new values weigh the nearest 9, its two neighbours
// 3 and the farthest 1, over 16. With a = 160 and the others 0, the four results are 90, 30, 30
// and 10.
void GetDoubleImage_Normal(const tagZELIMAGEINFO& src, tagZELIMAGEINFO& dst) {
  const int64_t W = dst.lWidth, H = dst.lHeight, w = src.lWidth, h = src.lHeight;
  HorizontalInterpolation(Row(src, 0), w, Row(dst, 0), W);
  for (int64_t j = 0; j + 1 < h; ++j) {
    const uint8_t* u = Row(src, j);
    const uint8_t* l = Row(src, j + 1);
    uint8_t* o1 = Row(dst, 2 * j + 1);
    uint8_t* o2 = Row(dst, 2 * j + 2);
    o1[0] = static_cast<uint8_t>((3 * u[0] + l[0]) >> 2);
    o2[0] = static_cast<uint8_t>((u[0] + 3 * l[0]) >> 2);
    for (int64_t k = 0; k + 1 < w; ++k) {
      const int a = u[k], b = u[k + 1], c = l[k], d = l[k + 1];
      o1[2 * k + 1] = static_cast<uint8_t>((9 * a + 3 * b + 3 * c + d) >> 4);
      o1[2 * k + 2] = static_cast<uint8_t>((3 * a + 9 * b + c + 3 * d) >> 4);
      o2[2 * k + 1] = static_cast<uint8_t>((3 * a + b + 9 * c + 3 * d) >> 4);
      o2[2 * k + 2] = static_cast<uint8_t>((a + 3 * b + 3 * c + 9 * d) >> 4);
    }
    if (W % 2 == 0) {
      o1[W - 1] = static_cast<uint8_t>((3 * u[w - 1] + l[w - 1]) >> 2);
      o2[W - 1] = static_cast<uint8_t>((u[w - 1] + 3 * l[w - 1]) >> 2);
    }
  }
  // With an even height one row is still unwritten here, and it repeats the last source row. With
  // an odd height the loop has already reached row H - 1.
  if (H % 2 == 0) HorizontalInterpolation(Row(src, h - 1), w, Row(dst, H - 1), W);
}

void GetDoubleImage_wz_SSE(const tagZELIMAGEINFO& src, tagZELIMAGEINFO& dst) {
  const int64_t W = dst.lWidth, H = dst.lHeight, w = src.lWidth, h = src.lHeight;
  const __m128i zero = _mm_setzero_si128();
  auto load = [&](const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  };
  auto times = [](__m128i v, int n) { return _mm_mullo_epi16(v, _mm_set1_epi16(static_cast<short>(n))); };
  // Odd and even output columns of eight source columns, interleaved.
  auto store_pairs = [&](uint8_t* out, __m128i odd, __m128i even) {
    const __m128i o = _mm_packus_epi16(odd, zero), e = _mm_packus_epi16(even, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(o, e));
  };
  HorizontalInterpolation(Row(src, 0), w, Row(dst, 0), W);
  for (int64_t j = 0; j + 1 < h; ++j) {
    const uint8_t* u = Row(src, j);
    const uint8_t* l = Row(src, j + 1);
    uint8_t* o1 = Row(dst, 2 * j + 1);
    uint8_t* o2 = Row(dst, 2 * j + 2);
    o1[0] = static_cast<uint8_t>((3 * u[0] + l[0]) >> 2);
    o2[0] = static_cast<uint8_t>((u[0] + 3 * l[0]) >> 2);
    int64_t k = 0;
    // The loads reach source column k + 8 and the store reaches output column 2 * k + 16.
    // Requiring k + 9 <= w keeps both inside their rows, even when the output is 2 * w - 1 wide.
    for (; k + 9 <= w; k += 8) {
      const __m128i a = load(u + k), b = load(u + k + 1), c = load(l + k), d = load(l + k + 1);
      const __m128i a3 = times(a, 3), b3 = times(b, 3), c3 = times(c, 3), d3 = times(d, 3);
      // The weights of each sum add up to 16, so it is at most 16 * 255 = 4080 and fits a 16-bit
      // lane.
      store_pairs(o1 + 2 * k + 1, _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(times(a, 9), b3), _mm_add_epi16(c3, d)), 4),
                  _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a3, times(b, 9)), _mm_add_epi16(c, d3)), 4));
      store_pairs(o2 + 2 * k + 1, _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a3, b), _mm_add_epi16(times(c, 9), d3)), 4),
                  _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, b3), _mm_add_epi16(c3, times(d, 9))), 4));
    }
    for (; k + 1 < w; ++k) {
      const int a = u[k], b = u[k + 1], c = l[k], d = l[k + 1];
      o1[2 * k + 1] = static_cast<uint8_t>((9 * a + 3 * b + 3 * c + d) >> 4);
      o1[2 * k + 2] = static_cast<uint8_t>((3 * a + 9 * b + c + 3 * d) >> 4);
      o2[2 * k + 1] = static_cast<uint8_t>((3 * a + b + 9 * c + 3 * d) >> 4);
      o2[2 * k + 2] = static_cast<uint8_t>((a + 3 * b + 3 * c + 9 * d) >> 4);
    }
    if (W % 2 == 0) {
      o1[W - 1] = static_cast<uint8_t>((3 * u[w - 1] + l[w - 1]) >> 2);
      o2[W - 1] = static_cast<uint8_t>((u[w - 1] + 3 * l[w - 1]) >> 2);
    }
  }
  if (H % 2 == 0) HorizontalInterpolation(Row(src, h - 1), w, Row(dst, H - 1), W);
}

uint32_t GetDoubleImage(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst) {
  if (!HasPixels(src) || !HasPixels(dst) || !IsGray8(*src) || !IsGray8(*dst)) return ZELIP_E_INVALID_ARG;
  // The output's size decides: widths 9 and 10 both need a source of 5. Unlike GetHalfImage, dst
  // must arrive allocated, and its resolution fields are left alone.
  if (src->lWidth != (dst->lWidth + 1) / 2 || src->lHeight != (dst->lHeight + 1) / 2) return ZELIP_E_INVALID_ARG;
  if (IsSSE2FeatureAvailable()) {
    GetDoubleImage_wz_SSE(*src, *dst);
  } else {
    GetDoubleImage_Normal(*src, *dst);
  }
  return ZELIP_OK;
}

uint32_t GetQuadrupleImage(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst) {
  if (!HasPixels(src) || !HasPixels(dst) || !IsGray8(*src) || !IsGray8(*dst)) return ZELIP_E_INVALID_ARG;
  const int64_t W = dst->lWidth, H = dst->lHeight;
  if (src->lWidth != (W + 3) / 4 || src->lHeight != (H + 3) / 4) return ZELIP_E_INVALID_ARG;
  WorkImage middle;
  // The middle size is chosen to pass both size checks of GetDoubleImage: an output width of 10
  // gives a middle of 5 and needs a source of 3.
  if (!AllocateWorkImageInfo(&middle.info, (W + 1) / 2, (H + 1) / 2, dst->lXResolution)) {
    return ZELIP_E_OUT_OF_MEMORY;
  }
  const uint32_t first = GetDoubleImage(src, &middle.info);
  if (first != ZELIP_OK) return first;
  return GetDoubleImage(&middle.info, dst);
}

uint32_t SobelImage(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst) {
  const uint32_t checked = CheckPair(src, dst);
  if (checked != ZELIP_OK) return checked;
  for (int64_t y = 0; y < src->lHeight; ++y) {
    uint8_t* out = Row(*dst, y);
    for (int64_t x = 0; x < src->lWidth; ++x) out[x] = SobelPixel(*src, x, y);
  }
  return ZELIP_OK;
}

uint32_t SobelImage_wz_SSE(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst) {
  const uint32_t checked = CheckPair(src, dst);
  if (checked != ZELIP_OK) return checked;
  const int64_t w = src->lWidth, h = src->lHeight;
  const __m128i zero = _mm_setzero_si128();
  auto load = [&](const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  };
  // SSE2 has no 16-bit absolute value, so this takes the larger of v and -v. The differences lie
  // within 1020 of zero, so the negation cannot overflow.
  auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  for (int64_t y = 0; y < h; ++y) {
    uint8_t* out = Row(*dst, y);
    // One block needs a column on each side of its eight pixels, so narrower rows are done by the
    // scalar code alone.
    if (w < 10) {
      for (int64_t x = 0; x < w; ++x) out[x] = SobelPixel(*src, x, y);
      continue;
    }
    const uint8_t* t = Row(*src, Clamp(y - 1, h - 1));
    const uint8_t* m = Row(*src, y);
    const uint8_t* b = Row(*src, Clamp(y + 1, h - 1));
    out[0] = SobelPixel(*src, 0, y);
    int64_t x = 1;
    for (; x + 8 <= w - 1; x += 8) {
      const __m128i tl = load(t + x - 1), tc = load(t + x), tr = load(t + x + 1);
      const __m128i ml = load(m + x - 1), mr = load(m + x + 1);
      const __m128i bl = load(b + x - 1), bc = load(b + x), br = load(b + x + 1);
      const __m128i right = _mm_add_epi16(_mm_add_epi16(tr, br), _mm_slli_epi16(mr, 1));
      const __m128i left = _mm_add_epi16(_mm_add_epi16(tl, bl), _mm_slli_epi16(ml, 1));
      const __m128i bottom = _mm_add_epi16(_mm_add_epi16(bl, br), _mm_slli_epi16(bc, 1));
      const __m128i top = _mm_add_epi16(_mm_add_epi16(tl, tr), _mm_slli_epi16(tc, 1));
      const __m128i g = _mm_add_epi16(abs16(_mm_sub_epi16(right, left)), abs16(_mm_sub_epi16(bottom, top)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(_mm_srli_epi16(g, 3), zero));
    }
    for (; x < w; ++x) out[x] = SobelPixel(*src, x, y);
  }
  return ZELIP_OK;
}

// Sums each window x window square in two passes: the rows into column totals, then the totals
// across. The result has w entries per line without padding, whatever the image's lSync. An entry
// fits 16 bits up to window 15, where it is at most 225 * 255 = 57375. Null means an even or
// non-positive window, or no memory.
std::unique_ptr<uint16_t[]> GetSobelBuffer(const tagZELIMAGEINFO& image, int window) {
  if (window <= 0 || window % 2 == 0) return nullptr;
  const int64_t w = image.lWidth, h = image.lHeight, half = window / 2;
  std::unique_ptr<uint16_t[]> sums(new (std::nothrow) uint16_t[static_cast<size_t>(w * h)]);
  std::unique_ptr<uint32_t[]> columns(new (std::nothrow) uint32_t[static_cast<size_t>(w)]);
  if (!sums || !columns) return nullptr;
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) columns[x] = 0;
    for (int64_t i = -half; i <= half; ++i) {
      const uint8_t* row = Row(image, Clamp(y + i, h - 1));
      for (int64_t x = 0; x < w; ++x) columns[x] += row[x];
    }
    uint16_t* out = sums.get() + y * w;
    for (int64_t x = 0; x < w; ++x) {
      uint32_t sum = 0;
      for (int64_t j = -half; j <= half; ++j) sum += columns[Clamp(x + j, w - 1)];
      out[x] = static_cast<uint16_t>(sum);
    }
  }
  return sums;
}

std::unique_ptr<uint16_t[]> GetSobelBuffer_wz_SSE(const tagZELIMAGEINFO& image, int window) {
  // Any window other than 5 gives null rather than going to the general routine, so null here does
  // not have to mean lack of memory.
  if (window != 5) return nullptr;
  const int64_t w = image.lWidth, h = image.lHeight;
  if (w < 32 || h < 32) return GetSobelBuffer(image, window);
  std::unique_ptr<uint16_t[]> sums(new (std::nothrow) uint16_t[static_cast<size_t>(w * h)]);
  std::unique_ptr<uint16_t[]> columns(new (std::nothrow) uint16_t[static_cast<size_t>(w)]);
  if (!sums || !columns) return nullptr;
  const __m128i zero = _mm_setzero_si128();
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* rows[5];
    for (int i = 0; i < 5; ++i) rows[i] = Row(image, Clamp(y + i - 2, h - 1));
    // Five-row column sums (at most 1275).
    int64_t x = 0;
    for (; x + 8 <= w; x += 8) {
      __m128i sum = zero;
      for (int i = 0; i < 5; ++i) {
        sum = _mm_add_epi16(sum, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[i] + x)), zero));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(columns.get() + x), sum);
    }
    for (; x < w; ++x) {
      columns[x] = static_cast<uint16_t>(rows[0][x] + rows[1][x] + rows[2][x] + rows[3][x] + rows[4][x]);
    }
    // Five-column sums (at most 6375).
    uint16_t* out = sums.get() + y * w;
    auto scalar = [&](int64_t at) {
      uint32_t sum = 0;
      for (int64_t j = -2; j <= 2; ++j) sum += columns[Clamp(at + j, w - 1)];
      out[at] = static_cast<uint16_t>(sum);
    };
    scalar(0);
    scalar(1);
    x = 2;
    // Adding five loads, each one column further on, gives eight neighbouring window sums at once.
    // The last load reaches column x + 9, hence the bound of w - 2; the scalar helper clamps at
    // both ends.
    for (; x + 8 <= w - 2; x += 8) {
      const uint16_t* c = columns.get() + x - 2;
      __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
      for (int j = 1; j < 5; ++j) sum = _mm_add_epi16(sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + j)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), sum);
    }
    for (; x < w; ++x) scalar(x);
  }
  return sums;
}

uint32_t HorizontalMaxMinImage(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* max_dst,
                               tagZELIMAGEINFO* min_dst, int window) {
  if (window <= 0 || window % 2 == 0) return ZELIP_E_INVALID_ARG;
  // Every failed check becomes an invalid argument here, including a depth CheckPair reports as
  // unsupported.
  if (CheckPair(src, max_dst) != ZELIP_OK || CheckPair(src, min_dst) != ZELIP_OK) return ZELIP_E_INVALID_ARG;
  std::vector<uint8_t> sorted(static_cast<size_t>(window));
  for (int64_t y = 0; y < src->lHeight; ++y) {
    uint8_t* hi = Row(*max_dst, y);
    uint8_t* lo = Row(*min_dst, y);
    // The outputs must not share src's pixels: the running window reads the leaving value from the
    // line again after output for that position has been written.
    RunningMaxMin(Row(*src, y), src->lWidth, 1, window, sorted.data(), [&](int64_t x, uint8_t mx, uint8_t mn) {
      hi[x] = mx;
      lo[x] = mn;
    });
  }
  return ZELIP_OK;
}

uint32_t VerticalMaxMinImage(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, bool take_max, int window) {
  if (window <= 0 || window % 2 == 0) return ZELIP_E_INVALID_ARG;
  if (CheckPair(src, dst) != ZELIP_OK) return ZELIP_E_INVALID_ARG;
  std::vector<uint8_t> sorted(static_cast<size_t>(window));
  for (int64_t x = 0; x < src->lWidth; ++x) {
    // Starting at column x and stepping by lSync walks down the column, so the same running window
    // serves both directions.
    RunningMaxMin(src->lpImage + x, src->lHeight, src->lSync, window, sorted.data(),
                  [&](int64_t y, uint8_t mx, uint8_t mn) { Row(*dst, y)[x] = take_max ? mx : mn; });
  }
  return ZELIP_OK;
}

uint32_t AverageImage(const tagZELIMAGEINFO* a, tagZELIMAGEINFO* b) {
  // A null record has its own answer, apart from the invalid argument for missing pixels. One-bit
  // images are refused because averaging their bytes would mix packed pixels.
  if (a == nullptr || b == nullptr) return 0xFFFFFFFFu;
  if (!HasPixels(a) || !HasPixels(b) || !SameSize(*a, *b) || a->lBps == 1 || b->lBps == 1) {
    return ZELIP_E_INVALID_ARG;
  }
  for (int64_t y = 0; y < a->lHeight; ++y) {
    const uint8_t* p = Row(*a, y);
    uint8_t* q = Row(*b, y);
    // Halves round up: 10 and 13 give 24 >> 1 = 12. The result replaces b, so b has to hold real
    // values beforehand.
    for (int64_t x = 0; x < a->lWidth * a->lSpp; ++x) q[x] = static_cast<uint8_t>((p[x] + q[x] + 1) >> 1);
  }
  return ZELIP_OK;
}

uint32_t MaxMinImage(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, int window) {
  if (window <= 0 || window % 2 == 0) return ZELIP_E_INVALID_ARG;
  if (CheckPair(src, dst) != ZELIP_OK) return ZELIP_E_INVALID_ARG;
  WorkImage hmax, hmin, vmax;
  const int64_t w = src->lWidth, h = src->lHeight;
  if (!AllocateWorkImageInfo(&hmax.info, w, h, 0) || !AllocateWorkImageInfo(&hmin.info, w, h, 0) ||
      !AllocateWorkImageInfo(&vmax.info, w, h, 0)) {
    return ZELIP_E_OUT_OF_MEMORY;
  }
  uint32_t rc = HorizontalMaxMinImage(src, &hmax.info, &hmin.info, window);
  // A square window's extreme is the column extreme of the row extremes. dst first receives the
  // minimum, and AverageImage then blends the maximum into it, so this order matters. A window
  // spanning 20 to 201 ends as (201 + 20 + 1) >> 1 = 111.
  if (rc == ZELIP_OK) rc = VerticalMaxMinImage(&hmin.info, dst, false, window);
  if (rc == ZELIP_OK) rc = VerticalMaxMinImage(&hmax.info, &vmax.info, true, window);
  if (rc == ZELIP_OK) rc = AverageImage(&vmax.info, dst);
  return rc;
}

uint32_t MaxMinImage_7x7_SSE(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst) {
  if (CheckPair(src, dst) != ZELIP_OK) return ZELIP_E_INVALID_ARG;
  const int64_t w = src->lWidth, h = src->lHeight;
  if (h < 7) return ZELIP_E_UNSUPPORTED;
  // The row extremes of the seven rows a window spans, row r at slot r % 7:
  // one row is made ahead of each output row.
  constexpr int64_t kRing = 7;
  // Seven lines of row maxima are followed by seven of row minima, each w bytes. Row 9 uses slot 2
  // in both halves.
  std::unique_ptr<uint8_t[]> ring(new (std::nothrow) uint8_t[static_cast<size_t>(2 * kRing * w)]);
  if (!ring) return ZELIP_E_OUT_OF_MEMORY;
  auto hmax = [&](int64_t r) { return ring.get() + (r % kRing) * w; };
  auto hmin = [&](int64_t r) { return ring.get() + (kRing + r % kRing) * w; };
  // Windows cut at the edges hold the same extremes as edge-repeated ones.
  auto horizontal = [&](int64_t y) {
    const uint8_t* in = Row(*src, y);
    uint8_t* hi = hmax(y);
    uint8_t* lo = hmin(y);
    auto scalar = [&](int64_t x) {
      uint8_t mx = 0, mn = 255;
      for (int64_t k = std::max<int64_t>(0, x - 3); k <= std::min(w - 1, x + 3); ++k) {
        mx = std::max(mx, in[k]);
        mn = std::min(mn, in[k]);
      }
      hi[x] = mx;
      lo[x] = mn;
    };
    int64_t x = 0;
    for (; x < std::min<int64_t>(3, w); ++x) scalar(x);
    // The loads cover columns x - 3 to x + 18, so the block runs only while x + 18 is inside the
    // row.
    for (; x + 16 <= w - 3; x += 16) {
      __m128i mx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x - 3));
      __m128i mn = mx;
      for (int k = -2; k <= 3; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + k));
        mx = _mm_max_epu8(mx, v);
        mn = _mm_min_epu8(mn, v);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(hi + x), mx);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lo + x), mn);
    }
    for (; x < w; ++x) scalar(x);
  };
  for (int64_t r = 0; r < 3; ++r) horizontal(r);
  for (int64_t y = 0; y < h; ++y) {
    // Rows 0 to 2 were prepared before the loop, so each turn adds just row y + 3. It overwrites
    // row y - 4, which has left the window of rows y - 3 to y + 3; making rows further ahead would
    // destroy one still in use.
    if (y + 3 < h) horizontal(y + 3);
    const int64_t first = std::max<int64_t>(0, y - 3), last = std::min(h - 1, y + 3);
    uint8_t* out = Row(*dst, y);
    int64_t x = 0;
    for (; x + 16 <= w; x += 16) {
      __m128i mx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hmax(first) + x));
      __m128i mn = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hmin(first) + x));
      for (int64_t r = first + 1; r <= last; ++r) {
        mx = _mm_max_epu8(mx, _mm_loadu_si128(reinterpret_cast<const __m128i*>(hmax(r) + x)));
        mn = _mm_min_epu8(mn, _mm_loadu_si128(reinterpret_cast<const __m128i*>(hmin(r) + x)));
      }
      // _mm_avg_epu8 rounds halves up, as the scalar tail and AverageImage do, so block and tail
      // pixels agree.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_avg_epu8(mx, mn));
    }
    for (; x < w; ++x) {
      uint8_t mx = 0, mn = 255;
      for (int64_t r = first; r <= last; ++r) {
        mx = std::max(mx, hmax(r)[x]);
        mn = std::min(mn, hmin(r)[x]);
      }
      out[x] = static_cast<uint8_t>((mx + mn + 1) >> 1);
    }
  }
  return ZELIP_OK;
}

// Compares pixels only: lSync, the resolutions and any bytes after the last pixel of a line may
// differ.
bool ImageCompare(const tagZELIMAGEINFO* a, const tagZELIMAGEINFO* b) {
  if (!HasPixels(a) || !HasPixels(b)) return false;
  if (!SameSize(*a, *b) || a->lBps != b->lBps || a->lSpp != b->lSpp) return false;
  const int64_t bits = a->lWidth * a->lBps * a->lSpp;
  const int64_t whole = bits / 8;
  const int rest = static_cast<int>(bits % 8);
  // Keeps the high bits that still belong to pixels in a part-filled last byte. With 3 bits left,
  // 0xFF00 >> 3 leaves 0xE0 in the low byte, so the 5 padding bits are ignored.
  const uint8_t mask = static_cast<uint8_t>(0xFF00u >> rest);
  for (int64_t y = 0; y < a->lHeight; ++y) {
    const uint8_t* p = Row(*a, y);
    const uint8_t* q = Row(*b, y);
    if (std::memcmp(p, q, static_cast<size_t>(whole)) != 0) return false;
    if (rest != 0 && ((p[whole] ^ q[whole]) & mask) != 0) return false;
  }
  return true;
}

}  // namespace ithreshold
