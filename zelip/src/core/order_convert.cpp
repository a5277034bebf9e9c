#include "zelip/src/core/order_convert.h"

#include <tmmintrin.h>

#include "zelip/src/core/cpu_features.h"

namespace {

// Shuffle masks: for each plane, which bytes of the three 16-byte loads
// feed it (0x80 leaves a zero).
alignas(16) const int8_t kGather[3][3][16] = {
    {{0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13}},
    {{1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14}},
    {{2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15}}};

// For each of the three output vectors, which plane byte goes where.
alignas(16) const int8_t kScatter[3][3][16] = {
    {{0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5},
     {-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1},
     {-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1}},
    {{-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1},
     {5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10},
     {-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1}},
    {{-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1},
     {-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1},
     {10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15}}};

inline __m128i Mask(const int8_t* m) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m)); }

}  // namespace

void load_deinterleave(const uint8_t* src, __m128i* s0, __m128i* s1, __m128i* s2) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
  __m128i* out[3] = {s0, s1, s2};
  for (int p = 0; p < 3; ++p) {
    *out[p] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, Mask(kGather[p][0])),
                                        _mm_shuffle_epi8(b, Mask(kGather[p][1]))),
                           _mm_shuffle_epi8(c, Mask(kGather[p][2])));
  }
}

void store_interleave(uint8_t* dst, __m128i s0, __m128i s1, __m128i s2) {
  for (int v = 0; v < 3; ++v) {
    const __m128i part = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(s0, Mask(kScatter[v][0])),
                                                   _mm_shuffle_epi8(s1, Mask(kScatter[v][1]))),
                                      _mm_shuffle_epi8(s2, Mask(kScatter[v][2])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * v), part);
  }
}

__m128i _zel_mm_cvtsi64_si128(int64_t x) { return _mm_cvtsi64_si128(x); }

void ConvertPixelOrder2LineOrder(uint8_t* plane0, uint8_t* plane1, uint8_t* plane2,
                                 const uint8_t* pixels, int64_t count) {
  int64_t i = 0;
  if (UseVectorKernels()) {
    for (; i + 16 <= count; i += 16) {
      __m128i a, b, c;
      load_deinterleave(pixels + 3 * i, &a, &b, &c);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(plane0 + i), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(plane1 + i), b);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(plane2 + i), c);
    }
  }
  for (; i < count; ++i) {
    plane0[i] = pixels[3 * i];
    plane1[i] = pixels[3 * i + 1];
    plane2[i] = pixels[3 * i + 2];
  }
}

void ConvertLineOrder2PixelOrder(uint8_t* pixels, const uint8_t* plane0, const uint8_t* plane1,
                                 const uint8_t* plane2, int64_t count) {
  int64_t i = 0;
  if (UseVectorKernels()) {
    for (; i + 16 <= count; i += 16) {
      store_interleave(pixels + 3 * i,
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane0 + i)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane1 + i)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane2 + i)));
    }
  }
  for (; i < count; ++i) {
    pixels[3 * i] = plane0[i];
    pixels[3 * i + 1] = plane1[i];
    pixels[3 * i + 2] = plane2[i];
  }
}
