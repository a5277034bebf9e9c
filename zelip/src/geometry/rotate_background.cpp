/*
 * Sums and counts the pixels that lie strictly beyond a threshold colour in all their samples.
 * Tally gives blocks of sixteen pixels to TallyVector when vector kernels are on, then passes the
 * rest, or the whole run, to TallyPlain. Both add to the caller's tally without clearing it, so
 * several runs can share one. They must compare alike, or totals would depend on the processor.
 */
#include "zelip/src/geometry/rotate_background.h"

#include "zelip/src/core/cpu_features.h"
#include "zelip/src/core/order_convert.h"

namespace {

#if defined(__SSE2__)

// Bytes whose sample is not beyond its threshold: 0xFF.
__attribute__((target("ssse3"), always_inline)) inline __m128i NotBeyond(__m128i samples, __m128i threshold,
                                                                         bool brighter) {
  // Saturating subtraction leaves zero unless the sample is strictly beyond, so equality is not
  // beyond: with brighter set and threshold 200, a sample of 200 gives 0 and 201 gives 1.
  const __m128i excess = brighter ? _mm_subs_epu8(samples, threshold) : _mm_subs_epu8(threshold, samples);
  return _mm_cmpeq_epi8(excess, _mm_setzero_si128());
}

// Adds the samples of the pixels kept (0xFF lanes of `keep`) to the two
// 64-bit halves of `sum`.
__attribute__((target("ssse3"), always_inline)) inline __m128i AddKept(__m128i sum, __m128i samples, __m128i keep) {
  // Absolute differences from zero add up eight bytes per 64-bit half, at most 2040 a step, so no
  // byte sum wraps.
  return _mm_add_epi64(sum, _mm_sad_epu8(_mm_and_si128(samples, keep), _mm_setzero_si128()));
}

__attribute__((target("ssse3"))) int64_t TallyVector(const uint8_t* pixels, int64_t count, int64_t bytes,
                                                     const uint8_t threshold[3], bool brighter,
                                                     BackgroundTally& tally) {
  const __m128i ones = _mm_set1_epi8(1);
  __m128i sums[3] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
  __m128i kept = _mm_setzero_si128();
  int64_t x = 0;
  if (bytes == 1) {
    const __m128i t = _mm_set1_epi8(static_cast<char>(threshold[0]));
    for (; x + 16 <= count; x += 16) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));
      const __m128i keep = _mm_andnot_si128(NotBeyond(p, t, brighter), _mm_set1_epi8(-1));
      sums[0] = AddKept(sums[0], p, keep);
      kept = AddKept(kept, ones, keep);
    }
  } else {
    // Sixteen pixels a step, split into their three samples.
    const ShuffleMasks gather(order_convert_detail::kGather);
    __m128i t[3];
    for (int k = 0; k < 3; ++k) t[k] = _mm_set1_epi8(static_cast<char>(threshold[k]));
    for (; x + 16 <= count; x += 16) {
      __m128i samples[3];
      load_deinterleave(gather, pixels + 3 * x, &samples[0], &samples[1], &samples[2]);
      __m128i not_beyond = _mm_setzero_si128();
      // One sample not beyond its threshold drops the whole pixel.
      for (int k = 0; k < 3; ++k) not_beyond = _mm_or_si128(not_beyond, NotBeyond(samples[k], t[k], brighter));
      const __m128i keep = _mm_andnot_si128(not_beyond, _mm_set1_epi8(-1));
      for (int k = 0; k < 3; ++k) sums[k] = AddKept(sums[k], samples[k], keep);
      kept = AddKept(kept, ones, keep);
    }
  }
  auto total = [](__m128i v) {
    return static_cast<uint64_t>(_mm_cvtsi128_si64(v)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
  };
  // For gray, sums[1] and sums[2] are still zero, so those tally entries keep their values.
  for (int k = 0; k < 3; ++k) tally.sum[k] += total(sums[k]);
  tally.count += total(kept);
  return x;
}

#endif

}  // namespace

namespace RotateBackground {

void TallyPlain(const uint8_t* pixels, int64_t count, int64_t bytes, const uint8_t threshold[3], bool brighter,
                BackgroundTally& tally) {
  const uint8_t* p = pixels;
  for (int64_t x = 0; x < count; ++x, p += bytes) {
    bool beyond = true;
    // Stops at the first sample that fails; nothing is added until all have passed.
    for (int64_t k = 0; k < bytes && beyond; ++k) beyond = brighter ? p[k] > threshold[k] : p[k] < threshold[k];
    if (!beyond) continue;
    ++tally.count;
    for (int64_t k = 0; k < bytes; ++k) tally.sum[k] += p[k];
  }
}

void Tally(const uint8_t* pixels, int64_t count, int64_t bytes, const uint8_t threshold[3], bool brighter,
           BackgroundTally& tally) {
  int64_t done = 0;
#if defined(__SSE2__)
  if (UseVectorKernels()) done = TallyVector(pixels, count, bytes, threshold, brighter, tally);
#endif
  // Of 37 pixels the vector loop takes 32 and this call the last 5; without that loop done is 0
  // and all 37 come here.
  TallyPlain(pixels + done * bytes, count - done, bytes, threshold, brighter, tally);
}

}  // namespace RotateBackground
