// Pixel order (R, G, B bytes side by side) to line order (three planes)
// and back, with the 16-pixel vector load and store they are made of.
#pragma once

#include <emmintrin.h>

#include <cstdint>

// 48 bytes of 16 interleaved 3-byte pixels into samples 0, 1, 2 (SSSE3).
__attribute__((target("ssse3"))) void load_deinterleave(const uint8_t* src, __m128i* s0,
                                                        __m128i* s1, __m128i* s2);
// The inverse: three vectors into 48 interleaved bytes (SSSE3).
__attribute__((target("ssse3"))) void store_interleave(uint8_t* dst, __m128i s0, __m128i s1,
                                                       __m128i s2);

// A vector holding x in its low 64 bits and 0 above.
__m128i _zel_mm_cvtsi64_si128(int64_t x);

void ConvertPixelOrder2LineOrder(uint8_t* plane0, uint8_t* plane1, uint8_t* plane2,
                                 const uint8_t* pixels, int64_t count);
void ConvertLineOrder2PixelOrder(uint8_t* pixels, const uint8_t* plane0, const uint8_t* plane1,
                                 const uint8_t* plane2, int64_t count);
