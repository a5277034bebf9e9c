/*
 * Converts 24-bit pixel rows between RGB and YCbCr and applies a caller's 3 x 3 matrix, all in
 * integer fixed point. The exported entries check both images, then walk the rows with each
 * image's own stride. An SSSE3 kernel takes 16 pixels (48 bytes) at a time and per-pixel code does
 * the rest. Both forms must give identical bytes, since UseVectorKernels picks between them at run
 * time, so a changed coefficient or rounding term belongs in both.
 */
#include "zelip/src/color/ycbcr.h"

#include <tmmintrin.h>

#include <algorithm>

#include "zelip/src/core/cpu_features.h"
#include "zelip/src/core/order_convert.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace {

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); }

// Every sum below saturates only in its last addition, so a saturated lane
// is one whose exact result is clamped to 0 or 255 anyway.
__attribute__((target("ssse3"))) void RGB2YCbCrGroups(uint8_t* dst, const uint8_t* src,
                                                       int64_t groups) {
  const ShuffleMasks gather(order_convert_detail::kGather);
  const ShuffleMasks scatter(order_convert_detail::kScatter);
  const __m128i zero = _mm_setzero_si128();
  // Two roles for 128: here it is half of 256, rounding the shift by 8; as offset it moves zero
  // chroma to the middle of the byte range.
  const __m128i round = _mm_set1_epi16(128);
  const __m128i offset = _mm_set1_epi16(128);
  for (int64_t g = 0; g < groups; ++g) {
    __m128i r8, g8, b8;
    load_deinterleave(gather, src + 48 * g, &r8, &g8, &b8);
    __m128i out[3][2];
    for (int half = 0; half < 2; ++half) {
      const __m128i r = half ? _mm_unpackhi_epi8(r8, zero) : _mm_unpacklo_epi8(r8, zero);
      const __m128i gr = half ? _mm_unpackhi_epi8(g8, zero) : _mm_unpacklo_epi8(g8, zero);
      const __m128i b = half ? _mm_unpackhi_epi8(b8, zero) : _mm_unpacklo_epi8(b8, zero);
      // Y: at most 65408, unsigned.
      __m128i y = _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(77)),
                                _mm_mullo_epi16(gr, _mm_set1_epi16(150)));
      // 150 G alone can reach 38250, beyond a signed word, so Y stays unsigned through these adds
      // and the logical shift below. An arithmetic shift would make bright pixels negative, and
      // packus would turn them into 0.
      y = _mm_adds_epu16(_mm_adds_epu16(y, _mm_mullo_epi16(b, _mm_set1_epi16(29))), round);
      out[0][half] = _mm_srli_epi16(y, 8);
      // Cb: -43 R - 85 G first (>= -32640), then + 128 B, then the rounding.
      __m128i cb = _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(-43)),
                                 _mm_mullo_epi16(gr, _mm_set1_epi16(-85)));
      // Pure blue reaches the limit: 128 * 255 + 128 = 32768 saturates to 32767, the shift gives
      // 127 and the offset 255. The plain form gets 256 and clamps it to 255. A wrapping add would
      // end at 0 instead.
      cb = _mm_adds_epi16(_mm_add_epi16(cb, _mm_slli_epi16(b, 7)), round);
      out[1][half] = _mm_add_epi16(_mm_srai_epi16(cb, 8), offset);
      __m128i cr = _mm_add_epi16(_mm_mullo_epi16(gr, _mm_set1_epi16(-107)),
                                 _mm_mullo_epi16(b, _mm_set1_epi16(-21)));
      // Red is the positive term here; the negative weights again total -128, so the partial sum
      // stays at or above -32640 and cannot wrap.
      cr = _mm_adds_epi16(_mm_add_epi16(cr, _mm_slli_epi16(r, 7)), round);
      out[2][half] = _mm_add_epi16(_mm_srai_epi16(cr, 8), offset);
    }
    store_interleave(scatter, dst + 48 * g, _mm_packus_epi16(out[0][0], out[0][1]),
                     _mm_packus_epi16(out[1][0], out[1][1]), _mm_packus_epi16(out[2][0], out[2][1]));
  }
}

// Works in units of 1/128 rather than 1/256, because 128 Y peaks at 32640 and still fits a signed
// word, while 256 Y would not.
__attribute__((target("ssse3"))) void YCbCr2RGBGroups(uint8_t* dst, const uint8_t* src,
                                                       int64_t groups) {
  const ShuffleMasks gather(order_convert_detail::kGather);
  const ShuffleMasks scatter(order_convert_detail::kScatter);
  const __m128i zero = _mm_setzero_si128();
  const __m128i center = _mm_set1_epi16(128);
  const __m128i round = _mm_set1_epi16(64);
  for (int64_t g = 0; g < groups; ++g) {
    __m128i y8, cb8, cr8;
    load_deinterleave(gather, src + 48 * g, &y8, &cb8, &cr8);
    __m128i out[3][2];
    for (int half = 0; half < 2; ++half) {
      const __m128i y = _mm_slli_epi16(half ? _mm_unpackhi_epi8(y8, zero) : _mm_unpacklo_epi8(y8, zero), 7);
      // Removing the bias gives -128..127, so even the largest product, 227 * -128 = -29056, fits
      // a signed word.
      const __m128i cb = _mm_sub_epi16(half ? _mm_unpackhi_epi8(cb8, zero) : _mm_unpacklo_epi8(cb8, zero), center);
      const __m128i cr = _mm_sub_epi16(half ? _mm_unpackhi_epi8(cr8, zero) : _mm_unpacklo_epi8(cr8, zero), center);
      // The colour terms and the rounding first, 128 Y last (saturating).
      const __m128i r = _mm_adds_epi16(
          _mm_add_epi16(_mm_mullo_epi16(cr, _mm_set1_epi16(179)), round), y);
      const __m128i gr = _mm_adds_epi16(
          _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(cb, _mm_set1_epi16(-44)),
                                      _mm_mullo_epi16(cr, _mm_set1_epi16(-91))),
                        round),
          y);
      const __m128i b = _mm_adds_epi16(
          _mm_add_epi16(_mm_mullo_epi16(cb, _mm_set1_epi16(227)), round), y);
      // With Y and Cr both 255 the exact red sum is 55437; it saturated to 32767, which this shift
      // brings to 255. Negative results are left for packus to raise to 0.
      out[0][half] = _mm_srai_epi16(r, 7);
      out[1][half] = _mm_srai_epi16(gr, 7);
      out[2][half] = _mm_srai_epi16(b, 7);
    }
    store_interleave(scatter, dst + 48 * g, _mm_packus_epi16(out[0][0], out[0][1]),
                     _mm_packus_epi16(out[1][0], out[1][1]), _mm_packus_epi16(out[2][0], out[2][1]));
  }
}

// Colour matrix on 16 pixels at a time. Each output is c0 p0 + c1 p1 + c2 p2
// + 512 in exact 32-bit lanes (coefficients fit 16 bits); a negative sum
// ends at 0 and a large one at 255 either way, so the arithmetic shift and
// the saturating packs give the truncating division of the plain form.
__attribute__((target("ssse3"))) void ColorMatrixGroups(uint8_t* dst, const uint8_t* src,
                                                         int64_t groups, const int32_t (&c)[3][3]) {
  const ShuffleMasks gather(order_convert_detail::kGather);
  const ShuffleMasks scatter(order_convert_detail::kScatter);
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1);
  __m128i pair01[3], pair2r[3];
  for (int k = 0; k < 3; ++k) {
    // c0 goes in the low word and c1 in the high one, so madd yields c0 p0 + c1 p1 in each lane.
    // Without the mask, the sign bits of a negative c0 would overwrite c1.
    pair01[k] = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(c[k][1]) << 16) |
                                                    (static_cast<uint32_t>(c[k][0]) & 0xFFFFu)));
    // The 512, half of 1024, is multiplied by the constant 1 interleaved with p2, so the rounding
    // needs no addition of its own.
    pair2r[k] = _mm_set1_epi32(static_cast<int32_t>((512u << 16) | (static_cast<uint32_t>(c[k][2]) & 0xFFFFu)));
  }
  for (int64_t g = 0; g < groups; ++g) {
    __m128i s0, s1, s2;
    load_deinterleave(gather, src + 48 * g, &s0, &s1, &s2);
    __m128i out[3];
    for (int k = 0; k < 3; ++k) {
      __m128i words[2];
      for (int half = 0; half < 2; ++half) {
        const __m128i p0 = half ? _mm_unpackhi_epi8(s0, zero) : _mm_unpacklo_epi8(s0, zero);
        const __m128i p1 = half ? _mm_unpackhi_epi8(s1, zero) : _mm_unpacklo_epi8(s1, zero);
        const __m128i p2 = half ? _mm_unpackhi_epi8(s2, zero) : _mm_unpacklo_epi8(s2, zero);
        __m128i sums[2];
        for (int quarter = 0; quarter < 2; ++quarter) {
          const __m128i a = quarter ? _mm_unpackhi_epi16(p0, p1) : _mm_unpacklo_epi16(p0, p1);
          const __m128i b = quarter ? _mm_unpackhi_epi16(p2, one) : _mm_unpacklo_epi16(p2, one);
          const __m128i n = _mm_add_epi32(_mm_madd_epi16(a, pair01[k]), _mm_madd_epi16(b, pair2r[k]));
          sums[quarter] = _mm_srai_epi32(n, 10);
        }
        words[half] = _mm_packs_epi32(sums[0], sums[1]);
      }
      out[k] = _mm_packus_epi16(words[0], words[1]);
    }
    store_interleave(scatter, dst + 48 * g, out[0], out[1], out[2]);
  }
}

constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);
constexpr int kUnsupported = static_cast<int>(ZELIP_E_UNSUPPORTED);

// Returns 0 if the pair can be converted. The order of the checks selects the code: a nonzero
// dwRGBOrder reports unsupported even when the depth is wrong as well.
int IsImageAvailable_RGBConvert(const tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src) {
  if (dst == nullptr || src == nullptr || dst->lpImage == nullptr || src->lpImage == nullptr ||
      dst->lWidth != src->lWidth || dst->lHeight != src->lHeight) {
    return kInvalid;
  }
  if (src->dwRGBOrder != 0 || dst->dwRGBOrder != 0) return kUnsupported;
  if (BitsPerPixel(*dst) != 24 || BitsPerPixel(*src) != 24) return kInvalid;
  if (!IsUsableImage(dst, RowsNeeded::kMayBeNone) || !IsUsableImage(src, RowsNeeded::kMayBeNone)) {
    return kInvalid;
  }
  return 0;
}

using LineConverter = void (*)(uint8_t*, const uint8_t*, int64_t);

// Runs one row function over the image pair. The kernel is chosen once, ahead of the loop, and
// vector may run only if UseVectorKernels agrees, as it executes SSSE3 instructions. The row
// functions take a count of pixels, not bytes.
int ConvertImage(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, LineConverter plain,
                 LineConverter vector) {
  const int check = IsImageAvailable_RGBConvert(dst, src);
  if (check != 0) return check;
  const LineConverter line = UseVectorKernels() ? vector : plain;
  const int64_t count = static_cast<uint32_t>(src->lWidth);
  for (int64_t y = 0; y < src->lHeight; ++y) {
    line(dst->lpImage + y * dst->lSync, src->lpImage + y * src->lSync, count);
  }
  return 0;
}

}  // namespace

// Y needs no Clamp: its weights total 256, so it peaks at 65408 >> 8 = 255. Red (255, 0, 0) gives
// Y = 19763 >> 8 = 77, Cb = (-10837 >> 8) + 128 = 85, and Cr = 256, clamped to 255.
void ConvertRGB2YCbCrLinePlain(uint8_t* dst, const uint8_t* src, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    // Reading all three samples before writing any lets dst and src be the same row.
    const int r = src[3 * i], g = src[3 * i + 1], b = src[3 * i + 2];
    dst[3 * i] = static_cast<uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
    dst[3 * i + 1] = Clamp(((128 * b - 43 * r - 85 * g + 128) >> 8) + 128);
    dst[3 * i + 2] = Clamp(((128 * r - 107 * g - 21 * b + 128) >> 8) + 128);
  }
}

// For 50 pixels, 3 groups cover 48 and the plain form finishes the last 2 from byte 144. The CPU
// is not checked here, so the caller must know that SSSE3 is present.
void ConvertRGB2YCbCrLineVector(uint8_t* dst, const uint8_t* src, int64_t count) {
  const int64_t groups = count / 16;
  RGB2YCbCrGroups(dst, src, groups);
  ConvertRGB2YCbCrLinePlain(dst + 48 * groups, src + 48 * groups, count - 16 * groups);
}

// The round trip is not exact: (77, 85, 255), which the forward form makes from pure red, has cb =
// -43 and cr = 127 and comes back as (255, 1, 1).
void ConvertYCbCr2RGBLinePlain(uint8_t* dst, const uint8_t* src, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    const int y = src[3 * i], cb = src[3 * i + 1] - 128, cr = src[3 * i + 2] - 128;
    // Arithmetic shifts: division rounded toward minus infinity.
    dst[3 * i] = Clamp((128 * y + 179 * cr + 64) >> 7);
    dst[3 * i + 1] = Clamp((128 * y - 44 * cb - 91 * cr + 64) >> 7);
    dst[3 * i + 2] = Clamp((128 * y + 227 * cb + 64) >> 7);
  }
}

void ConvertYCbCr2RGBLineVector(uint8_t* dst, const uint8_t* src, int64_t count) {
  const int64_t groups = count / 16;
  YCbCr2RGBGroups(dst, src, groups);
  ConvertYCbCr2RGBLinePlain(dst + 48 * groups, src + 48 * groups, count - 16 * groups);
}

ZELIP_EXPORT int RGBtoYCbCr(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src) {
  return GuardExport(
      [&] { return ConvertImage(dst, src, ConvertRGB2YCbCrLinePlain, ConvertRGB2YCbCrLineVector); },
      [](int64_t code) -> int { return static_cast<int>(code); });
}

ZELIP_EXPORT int YCbCrtoRGB(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src) {
  return GuardExport(
      [&] { return ConvertImage(dst, src, ConvertYCbCr2RGBLinePlain, ConvertYCbCr2RGBLineVector); },
      [](int64_t code) -> int { return static_cast<int>(code); });
}

// Row k of lMatrix, in units of 1/1024, weights the three stored samples to make output sample k.
// A null argument gives -1; a mismatch in depth or size, or an unusable buffer, gives
// kNotAvailable.
ZELIP_EXPORT int ColorGamma3D(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagCOLORGAMMA3DINFO* info) {
  constexpr int kNotAvailable = static_cast<int>(ZELIP_E_NOT_AVAILABLE);
  return GuardExport(
      [&]() -> int {
        if (dst == nullptr || info == nullptr || src == nullptr) return -1;
        if (BitsPerPixel(*src) != 24 || BitsPerPixel(*dst) != 24 || dst->lWidth != src->lWidth ||
            dst->lHeight != src->lHeight) {
          return kNotAvailable;
        }
        // An image without rows succeeds here, before the buffer checks that could refuse it.
        if (static_cast<int32_t>(src->lHeight) <= 0) return 0;
        if (!IsUsableImage(dst) || !IsUsableImage(src)) return kNotAvailable;
        int64_t c[3][3];
        bool fits_words = true;
        for (int k = 0; k < 3; ++k) {
          for (int j = 0; j < 3; ++j) {
            c[k][j] = info->lMatrix[k][j];
            fits_words = fits_words && c[k][j] >= -32768 && c[k][j] <= 32767;
          }
        }
        const int64_t width = src->lWidth;
        // The kernel multiplies 16-bit words, so a single coefficient outside -32768..32767 sets
        // groups to 0 and the 64-bit loop below handles whole rows.
        const int64_t groups = fits_words && UseVectorKernels() && width > 0 ? width / 16 : 0;
        for (int64_t y = 0; y < static_cast<int32_t>(src->lHeight); ++y) {
          const uint8_t* in = src->lpImage + y * src->lSync;
          uint8_t* out = dst->lpImage + y * dst->lSync;
          if (groups > 0) ColorMatrixGroups(out, in, groups, info->lMatrix);
          for (int64_t x = 16 * groups; x < width; ++x) {
            const int64_t p0 = in[3 * x], p1 = in[3 * x + 1], p2 = in[3 * x + 2];
            for (int k = 0; k < 3; ++k) {
              // A gain of 1.5 (1536) on sample 101 gives (155136 + 512) / 1024 = 152. Division
              // truncates toward zero where the kernel's shift rounds down, but they differ only
              // for negative sums, which end at 0 both ways.
              const int64_t v = (c[k][0] * p0 + c[k][1] * p1 + c[k][2] * p2 + 512) / 1024;
              out[3 * x + k] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
          }
        }
        return 0;
      },
      [](int64_t code) -> int { return static_cast<int>(code); });
}
