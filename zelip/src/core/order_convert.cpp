/*
 * Converts between interleaved three-byte pixels and three separate planes. Each conversion lets a
 * vector kernel handle whole groups of 16 pixels when UseVectorKernels allows it, then a scalar
 * loop carries on from the index the kernel returned, or from 0 without it.
 */
#include "zelip/src/core/order_convert.h"

#include "zelip/src/core/cpu_features.h"

namespace {

// The target attribute allows SSSE3 here even if the rest of the build does not, so call this only
// after UseVectorKernels says yes.
__attribute__((target("ssse3"))) int64_t SplitGroups(uint8_t* p0, uint8_t* p1, uint8_t* p2,
                                                      const uint8_t* pixels, int64_t count) {
  const ShuffleMasks gather(order_convert_detail::kGather);
  int64_t i = 0;
  // Only full groups are taken: a count of 35 stops at 32, having read 96 bytes, and leaves 3
  // pixels to the caller.
  for (; i + 16 <= count; i += 16) {
    __m128i a, b, c;
    load_deinterleave(gather, pixels + 3 * i, &a, &b, &c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p0 + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p1 + i), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p2 + i), c);
  }
  return i;
}

__attribute__((target("ssse3"))) int64_t JoinGroups(uint8_t* pixels, const uint8_t* p0,
                                                     const uint8_t* p1, const uint8_t* p2,
                                                     int64_t count) {
  const ShuffleMasks scatter(order_convert_detail::kScatter);
  int64_t i = 0;
  for (; i + 16 <= count; i += 16) {
    store_interleave(scatter, pixels + 3 * i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + i)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + i)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + i)));
  }
  return i;
}

}  // namespace

__m128i _zel_mm_cvtsi64_si128(int64_t x) { return _mm_cvtsi64_si128(x); }

void ConvertPixelOrder2LineOrder(uint8_t* plane0, uint8_t* plane1, uint8_t* plane2,
                                 const uint8_t* pixels, int64_t count) {
  int64_t i = UseVectorKernels() ? SplitGroups(plane0, plane1, plane2, pixels, count) : 0;
  for (; i < count; ++i) {
    plane0[i] = pixels[3 * i];
    plane1[i] = pixels[3 * i + 1];
    plane2[i] = pixels[3 * i + 2];
  }
}

// Output advances three bytes for each byte read from a plane, so pixels must not overlap the
// planes: with pixels equal to plane0, the first scalar step would overwrite plane0[1] and
// plane0[2] before they are read.
void ConvertLineOrder2PixelOrder(uint8_t* pixels, const uint8_t* plane0, const uint8_t* plane1,
                                 const uint8_t* plane2, int64_t count) {
  int64_t i = UseVectorKernels() ? JoinGroups(pixels, plane0, plane1, plane2, count) : 0;
  for (; i < count; ++i) {
    pixels[3 * i] = plane0[i];
    pixels[3 * i + 1] = plane1[i];
    pixels[3 * i + 2] = plane2[i];
  }
}
