#include "src_ip/zelsdk_tone_pass.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZELSDK_TONE_PASS_AVX2 1
#endif

namespace {

constexpr std::size_t kWord = 8;

#if ZELSDK_TONE_PASS_AVX2
constexpr std::size_t kVector = 32;
constexpr int kSlices = 16;

// Slice k holds table[16k .. 16k+15] in both lanes. A byte b takes its entry
// from slice b >> 4: b ^ (k << 4) has a zero high nibble only there, and the
// saturating add of 0x70 keeps bit 7 clear (shuffle reads the low nibble)
// for that slice alone; every other slice sees bit 7 set and gives 0.
__attribute__((target("avx2"))) void tone_pass_avx2(unsigned char* bytes, std::size_t count,
                                                    const unsigned char* table) {
  __m256i slices[kSlices];
  __m256i selectors[kSlices];
  for (int k = 0; k < kSlices; ++k) {
    const __m128i slice = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k));
    slices[k] = _mm256_broadcastsi128_si256(slice);
    selectors[k] = _mm256_set1_epi8(static_cast<char>(k << 4));
  }
  const __m256i bias = _mm256_set1_epi8(0x70);
  std::size_t i = 0;
  for (; i + kVector <= count; i += kVector) {
    auto* at = reinterpret_cast<__m256i*>(bytes + i);
    const __m256i in = _mm256_loadu_si256(at);
    __m256i out = _mm256_setzero_si256();
    for (int k = 0; k < kSlices; ++k) {
      const __m256i index = _mm256_adds_epu8(_mm256_xor_si256(in, selectors[k]), bias);
      out = _mm256_or_si256(out, _mm256_shuffle_epi8(slices[k], index));
    }
    _mm256_storeu_si256(at, out);
  }
  zelsdk_tone_pass_words(bytes + i, count - i, table);
}

bool has_avx2() {
  static const bool answer = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return answer;
}
#endif

}  // namespace

void zelsdk_tone_pass_plain(unsigned char* bytes, std::size_t count, const unsigned char* table) {
  for (std::size_t i = 0; i < count; ++i) bytes[i] = table[bytes[i]];
}

void zelsdk_tone_pass_words(unsigned char* bytes, std::size_t count, const unsigned char* table) {
  std::size_t i = 0;
  for (; i + kWord <= count; i += kWord) {
    std::uint64_t in;
    std::memcpy(&in, bytes + i, kWord);
    std::uint64_t out = 0;
    for (unsigned shift = 0; shift < 64; shift += 8)
      out |= static_cast<std::uint64_t>(table[(in >> shift) & 0xFF]) << shift;
    std::memcpy(bytes + i, &out, kWord);
  }
  zelsdk_tone_pass_plain(bytes + i, count - i, table);
}

bool zelsdk_tone_pass_vector(unsigned char* bytes, std::size_t count, const unsigned char* table) {
#if ZELSDK_TONE_PASS_AVX2
  if (has_avx2()) {
    tone_pass_avx2(bytes, count, table);
    return true;
  }
#else
  (void)bytes;
  (void)count;
  (void)table;
#endif
  return false;
}

void zelsdk_tone_pass(unsigned char* bytes, std::size_t count, const unsigned char* table) {
  if (!zelsdk_tone_pass_vector(bytes, count, table)) zelsdk_tone_pass_words(bytes, count, table);
}
