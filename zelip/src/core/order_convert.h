// Pixel order (R, G, B bytes side by side) to line order (three planes)
// and back, with the 16-pixel vector load and store they are made of.
#pragma once

#include <emmintrin.h>
#include <tmmintrin.h>

#include <cstdint>

namespace order_convert_detail {
// Which bytes of the three 16-byte loads feed each plane (-1 gives 0), and
// which plane byte goes where in each of the three stores.
alignas(16) inline constexpr int8_t kGather[3][3][16] = {
    {{0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13}},
    {{1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14}},
    {{2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15}}};
alignas(16) inline constexpr int8_t kScatter[3][3][16] = {
    {{0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5},
     {-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1},
     {-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1}},
    {{-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1},
     {5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10},
     {-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1}},
    {{-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1},
     {-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1},
     {10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15}}};

}  // namespace order_convert_detail

// The nine shuffle masks of one direction, held in registers by a kernel
// for its whole loop (the tables would otherwise be reloaded after every
// store, which may alias them).
struct ShuffleMasks {
  __m128i m[3][3];
  __attribute__((target("ssse3"))) explicit ShuffleMasks(const int8_t (&table)[3][3][16]) {
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) m[i][k] = _mm_load_si128(reinterpret_cast<const __m128i*>(table[i][k]));
    }
  }
  __attribute__((target("ssse3"))) __m128i Pick(int i, __m128i a, __m128i b, __m128i c) const {
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m[i][0]), _mm_shuffle_epi8(b, m[i][1])),
                        _mm_shuffle_epi8(c, m[i][2]));
  }
};

// 48 bytes of 16 interleaved 3-byte pixels into samples 0, 1, 2 (SSSE3).
__attribute__((target("ssse3"))) inline void load_deinterleave(const ShuffleMasks& gather,
                                                               const uint8_t* src, __m128i* s0,
                                                               __m128i* s1, __m128i* s2) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
  *s0 = gather.Pick(0, a, b, c);
  *s1 = gather.Pick(1, a, b, c);
  *s2 = gather.Pick(2, a, b, c);
}

// The inverse: three vectors into 48 interleaved bytes (SSSE3).
__attribute__((target("ssse3"))) inline void store_interleave(const ShuffleMasks& scatter,
                                                              uint8_t* dst, __m128i s0, __m128i s1,
                                                              __m128i s2) {
  for (int v = 0; v < 3; ++v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * v), scatter.Pick(v, s0, s1, s2));
  }
}

// A vector holding x in its low 64 bits and 0 above.
__m128i _zel_mm_cvtsi64_si128(int64_t x);

void ConvertPixelOrder2LineOrder(uint8_t* plane0, uint8_t* plane1, uint8_t* plane2,
                                 const uint8_t* pixels, int64_t count);
void ConvertLineOrder2PixelOrder(uint8_t* pixels, const uint8_t* plane0, const uint8_t* plane1,
                                 const uint8_t* plane2, int64_t count);
