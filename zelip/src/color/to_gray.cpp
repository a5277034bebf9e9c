/*
 * Produces 8-bit gray rows from colour images by three separate routes. ToGrayFunc validates both
 * images, then converts row by row with the caller's mode and weights, through either a vector or
 * a plain kernel that must give identical bytes. ToGrayRect uses fixed luma tables and also
 * accepts 8-bit and 1-bit sources; its converter is started first, then walks the image with
 * source and destination cursors that each row advances. The plane extractor copies every third
 * byte and reports nothing when it refuses an image.
 */
#include "zelip/src/color/to_gray.h"

#include <tmmintrin.h>

#include <algorithm>

#include "zelip/src/core/cpu_features.h"
#include "zelip/src/core/order_convert.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/settings.h"
#include "zelip/src/core/validate.h"
#include "zelip/src/files/debug_bitmap.h"
#include "border/zelip/zelip_exports.h"

namespace {

inline uint8_t WeightedGray(int r, int g, int b, const uint16_t w[3]) {
  // Weights are in 1/256. Even three weights of 65535 give a sum below 2^26, so 32 bits suffice;
  // weights summing to 512 turn white into 510, which the clamp brings to 255.
  const uint32_t sum = uint32_t{w[0]} * r + uint32_t{w[1]} * g + uint32_t{w[2]} * b;
  return static_cast<uint8_t>(std::min<uint32_t>(255, sum >> 8));
}

// Full 32-bit products of eight 16-bit samples with one 16-bit weight.
__attribute__((target("ssse3"))) inline void Products(__m128i samples, __m128i weight,
                                                       __m128i* low, __m128i* high) {
  // Interleaving the low and high product halves rebuilds 32-bit values: 255 * 300 = 76500 is low
  // 10964 and high 1. The high half must be the unsigned variant because weights may exceed 32767.
  const __m128i lo = _mm_mullo_epi16(samples, weight);
  const __m128i hi = _mm_mulhi_epu16(samples, weight);
  *low = _mm_unpacklo_epi16(lo, hi);
  *high = _mm_unpackhi_epi16(lo, hi);
}

__attribute__((target("ssse3"))) inline __m128i WeightedHalf(__m128i r, __m128i g, __m128i b,
                                                              const __m128i w[3]) {
  __m128i rl, rh, gl, gh, bl, bh;
  Products(r, w[0], &rl, &rh);
  Products(g, w[1], &gl, &gh);
  Products(b, w[2], &bl, &bh);
  // The shift follows the full sum, as in WeightedGray; shifting each product first would drop
  // carries and make the two paths differ.
  const __m128i low = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(rl, gl), bl), 8);
  const __m128i high = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(rh, gh), bh), 8);
  // Sums stay below 2^26: signed packing saturates at 32767, then at 255.
  return _mm_packs_epi32(low, high);
}

// Each group reads 48 bytes and writes 16, so the caller must pass only whole groups and run this
// only on a processor with SSSE3.
__attribute__((target("ssse3"))) void ToGrayGroupsVector(uint8_t* dst, const uint8_t* src,
                                                          int64_t groups, uint32_t mode,
                                                          const uint16_t weights[3]) {
  const ShuffleMasks gather(order_convert_detail::kGather);
  const __m128i zero = _mm_setzero_si128();
  // The cast to short keeps the bit pattern, and the multiplications read it back as unsigned.
  const __m128i w[3] = {_mm_set1_epi16(static_cast<short>(weights[0])),
                        _mm_set1_epi16(static_cast<short>(weights[1])),
                        _mm_set1_epi16(static_cast<short>(weights[2]))};
  // The bound is exact: 255 * 257 = 65535 still fits 16 bits, whereas 258 would give 65790 and
  // wrap. The sum is taken in 32 bits so that large weights cannot wrap into passing.
  const bool narrow = uint32_t{weights[0]} + weights[1] + weights[2] <= 257;
  for (int64_t g = 0; g < groups; ++g) {
    __m128i r, gr, b;
    load_deinterleave(gather, src + 48 * g, &r, &gr, &b);
    __m128i out;
    if (mode == 1) {
      out = _mm_min_epu8(_mm_min_epu8(r, gr), b);
    } else if (mode == 2) {
      out = _mm_max_epu8(_mm_max_epu8(r, gr), b);
    } else if (narrow) {
      // Weights summing to at most 257: every 16-bit sum is exact.
      __m128i half[2];
      for (int h = 0; h < 2; ++h) {
        const __m128i rr = h ? _mm_unpackhi_epi8(r, zero) : _mm_unpacklo_epi8(r, zero);
        const __m128i gg = h ? _mm_unpackhi_epi8(gr, zero) : _mm_unpacklo_epi8(gr, zero);
        const __m128i bb = h ? _mm_unpackhi_epi8(b, zero) : _mm_unpacklo_epi8(b, zero);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(rr, w[0]), _mm_mullo_epi16(gg, w[1])),
                                          _mm_mullo_epi16(bb, w[2]));
        // The shift must be logical, since sums above 32767 have the top bit set. The result is at
        // most 255, so the packing below does not alter it.
        half[h] = _mm_srli_epi16(sum, 8);
      }
      out = _mm_packus_epi16(half[0], half[1]);
    } else {
      // The low halves hold pixels 0 to 7 and the high halves 8 to 15; packing them in this order
      // restores the pixel order.
      const __m128i lo = WeightedHalf(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(gr, zero),
                                      _mm_unpacklo_epi8(b, zero), w);
      const __m128i hi = WeightedHalf(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(gr, zero),
                                      _mm_unpackhi_epi8(b, zero), w);
      out = _mm_packus_epi16(lo, hi);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * g), out);
  }
}

constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);
constexpr int kNoMemory = static_cast<int>(ZELIP_E_OUT_OF_MEMORY);
const char kToGrayKey[] = "Software\\Norvex\\Zelip\\ToGrayFunc";

// The debug image counter of the settings (0: no dumps).
uint32_t DebugImageCounter() {
  CReg reg;
  if (reg.Open(nullptr, kToGrayKey) != 0) return 0;
  const uint32_t counter = reg.GetDW("image", 0);
  // Advancing the stored value gives the next call its own number. Zero is never advanced, so
  // dumps stay off until the setting is made positive.
  if (counter > 0) reg.PutDW("image", counter + 1);
  return counter;
}

bool VectorPathCancelled() {
  CReg reg;
  // A key that cannot be opened means not cancelled.
  return reg.Open(nullptr, kToGrayKey) == 0 && reg.GetDW("CancelSSE", 0) != 0;
}

}  // namespace

void ToGrayLinePlain(uint8_t* dst, const uint8_t* src, int64_t width, uint32_t mode,
                     const uint16_t weights[3]) {
  // Serves whole rows when the vector path is off and the leftover pixels when it is on, so any
  // change to the arithmetic here must be matched in ToGrayGroupsVector.
  for (int64_t x = 0; x < width; ++x) {
    const int r = src[3 * x], g = src[3 * x + 1], b = src[3 * x + 2];
    if (mode == 1) {
      dst[x] = static_cast<uint8_t>(std::min({r, g, b}));
    } else if (mode == 2) {
      dst[x] = static_cast<uint8_t>(std::max({r, g, b}));
    } else {
      dst[x] = WeightedGray(r, g, b, weights);
    }
  }
}

void ToGrayLineVector(uint8_t* dst, const uint8_t* src, int64_t width, uint32_t mode,
                      const uint16_t weights[3]) {
  // A width of 100 gives 6 groups, covering 96 pixels and 288 source bytes, and leaves 4 pixels to
  // the plain loop. Widths below 16 go there entirely.
  const int64_t groups = width / 16;
  ToGrayGroupsVector(dst, src, groups, mode, weights);
  ToGrayLinePlain(dst + 16 * groups, src + 48 * groups, width - 16 * groups, mode, weights);
}

ZELIP_EXPORT int ToGrayFunc(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagGRAYFUNCSTRUCT* info) {
  return GuardExport(
      [&]() -> int {
        if (dst == nullptr || src == nullptr) return kInvalid;
        // Missing pixel memory has its own error code, and this test precedes the size and depth
        // tests, so it decides the code when several would fail.
        if (dst->lpImage == nullptr || src->lpImage == nullptr) return kNoMemory;
        if (dst->lWidth != src->lWidth || dst->lHeight != src->lHeight) return kInvalid;
        if (BitsPerPixel(*src) != 24 || BitsPerPixel(*dst) != 8) return kInvalid;
        // The record must be at least 18 bytes long before its mode and weights are read.
        if (info == nullptr || info->cbSize <= 17) return kInvalid;
        if (!IsUsableImage(src, RowsNeeded::kMayBeNone) ||
            !IsUsableImage(dst, RowsNeeded::kMayBeNone)) {
          return kInvalid;
        }
        // Read once so that the source and destination dumps of one call share a number. The
        // source is dumped before the mode is checked, the destination only after a completed
        // conversion.
        const uint32_t counter = DebugImageCounter();
        if (counter > 0) WriteDebugBitmap(src, "tograyfunc_src", counter);
        const uint32_t mode = info->dwMode;
        if (mode > 2) return kInvalid;
        const uint16_t weights[3] = {info->wWeight[0], info->wWeight[1], info->wWeight[2]};
        // Chosen once per call, which keeps the settings lookup out of the row loop.
        const bool vector = UseVectorKernels() && !VectorPathCancelled();
        for (int64_t y = 0; y < src->lHeight; ++y) {
          uint8_t* out = dst->lpImage + y * dst->lSync;
          const uint8_t* in = src->lpImage + y * src->lSync;
          if (vector) {
            ToGrayLineVector(out, in, src->lWidth, mode, weights);
          } else {
            ToGrayLinePlain(out, in, src->lWidth, mode, weights);
          }
        }
        if (counter > 0) WriteDebugBitmap(dst, "tograyfunc_dst", counter);
        return 0;
      },
      [](int64_t code) -> int { return static_cast<int>(code); });
}

// Luma-table conversion -------------------------------------------------------

bool CGFunc::Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagTOGRAYFUNCINFO* info) {
  // Only pointers are kept, so both image records and the info record must outlive the conversion.
  // The two cursors start at the first row.
  m_pDstInfo = dst;
  m_pSrcInfo = src;
  m_pInfo = info;
  m_pDst = dst->lpImage;
  m_pSrc = src->lpImage;
  return true;
}

void CGFunc::Rect() {
  // Added rather than assigned, so a record reused over several calls collects the total of source
  // rows.
  m_pInfo->lLines += m_pSrcInfo->lHeight;
  for (int64_t y = 0; y < m_pSrcInfo->lHeight; ++y) Line();
}

// Converts the row under the cursors and then moves both to the next one. An unsupported depth or
// sample order returns early, leaving both cursors in place and writing nothing.
void CGFunc::Line() {
  const tagZELIMAGEINFO& src = *m_pSrcInfo;
  const int64_t width = src.lWidth;
  const int64_t bits = BitsPerPixel(src);
  if (bits == 24) {
    if (src.dwRGBOrder == 0) {
      for (int64_t x = 0; x < width; ++x) {
        // Each share is rounded in its own table before the addition: (200, 100, 50) gives 58 + 59
        // + 6 = 123. The largest sum is 253, so the byte cannot overflow.
        m_pDst[x] = static_cast<uint8_t>(RedToGray[m_pSrc[3 * x]] + GreenToGray[m_pSrc[3 * x + 1]] +
                                         BlueToGray[m_pSrc[3 * x + 2]]);
      }
      m_pSrc += src.lSync;
    } else if (src.dwRGBOrder == 1) {
      // The green and blue runs of a row follow the red one at lSync intervals, which is why the
      // cursor later moves by three of them.
      const uint8_t* g = m_pSrc + src.lSync;
      const uint8_t* b = m_pSrc + 2 * src.lSync;
      for (int64_t x = 0; x < width; ++x) {
        m_pDst[x] = static_cast<uint8_t>(RedToGray[m_pSrc[x]] + GreenToGray[g[x]] + BlueToGray[b[x]]);
      }
      m_pSrc += 3 * src.lSync;
    } else {
      return;
    }
  } else if (bits == 8) {
    std::copy(m_pSrc, m_pSrc + width, m_pDst);
    m_pSrc += src.lSync;
  } else if (bits == 1) {
    for (int64_t x = 0; x < width; ++x) {
      // The leftmost pixel is the highest bit, and a set bit is black. Pixel 10 is in byte 1,
      // shifted right by 5.
      m_pDst[x] = ((m_pSrc[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 255;
    }
    m_pSrc += src.lSync;
  } else {
    return;
  }
  m_pDst += m_pDstInfo->lSync;
}

ZELIP_EXPORT int ToGrayRect(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagTOGRAYFUNCINFO* info) {
  // Every path returns 0, so the return value tells nothing. The stored error is cleared first,
  // then set for a refused destination or a failure that reaches the handler.
  StoreLastError(0);
  return GuardExport(
      [&]() -> int {
        if (info == nullptr || info->dwSize <= 15 || src == nullptr) return 0;
        const int64_t bits = BitsPerPixel(*src);
        if (bits != 1 && bits != 8 && bits != 24) {
          info->lLines += src->lHeight;  // counted, nothing converted
          return 0;
        }
        // Returning here, or at the destination check below, leaves lLines unchanged, unlike the
        // unsupported depths above.
        if (!IsUsableImage(src, RowsNeeded::kMayBeNone)) return 0;
        // The destination must hold 8-bit lines of the source's width.
        if (dst == nullptr || dst->lpImage == nullptr || dst->lSync < src->lWidth ||
            !HoldsRows(*dst, 0, src->lHeight, src->lWidth)) {
          StoreLastError(static_cast<int32_t>(ZELIP_E_INVALID_ARG));  // nothing converted
          return 0;
        }
        // A converter per call: the conversion keeps no state between calls.
        CGFunc converter;
        // Start must come first, because Rect works through the pointers it stores.
        converter.Start(dst, src, info);
        converter.Rect();
        return 0;
      },
      [](int64_t code) -> int {
        StoreLastError(static_cast<int32_t>(code));
        return 0;
      });
}

// Ignores its arguments and gives -1 for every option.
ZELIP_EXPORT int GetCustomizedOption(const char*, const char*, int) { return -1; }

// Plane extraction ------------------------------------------------------------

void CExtractRGBElementFromColor::Rect(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, int plane) {
  // The plane number becomes a byte offset within the pixel, so a value outside 0 to 2 would read
  // from a neighbouring pixel.
  if (plane < 0 || plane > 2) return;
  Extract(dst, src, plane);
}

void CExtractRGBElementFromColor::Extract(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, int plane) {
  if (dst == nullptr || src == nullptr || dst->lWidth != src->lWidth ||
      dst->lHeight != src->lHeight) {
    return;
  }
  if (!IsUsableImage(src, RowsNeeded::kMayBeNone) || BitsPerPixel(*src) != 24 ||
      src->dwRGBOrder != 0 || !IsUsableImage(dst, RowsNeeded::kMayBeNone)) {
    return;
  }
  for (int64_t y = 0; y < src->lHeight; ++y) {
    // Starting at the plane's offset lets the inner loop step by whole pixels: plane 2 of pixel 4
    // is byte 2 + 12 = 14 of the row.
    const uint8_t* in = src->lpImage + y * src->lSync + plane;
    uint8_t* out = dst->lpImage + y * dst->lSync;
    for (int64_t x = 0; x < src->lWidth; ++x) out[x] = in[3 * x];
  }
}
