#include "zelip/src/edge/edge_common.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "zelip/src/core/cpu_features.h"
#include "zelip/src/core/settings.h"
#include "border/zelip/records/image_record.h"

namespace {

constexpr int kRingLines = 5;

// Sample i of a line of n pixels of `channels` interleaved samples: the
// same channel of pixels x - 2 .. x + 2, edge pixels repeated.
int16_t RowSumAt(const uint8_t* p, int n, int channels, int i, const int k[5]) {
  const int x = i / channels, c0 = i % channels;
  int64_t sum = 0;
  for (int c = 0; c < 5; ++c) sum += static_cast<int64_t>(k[c]) * p[std::clamp(x + c - 2, 0, n - 1) * channels + c0];
  return static_cast<int16_t>(static_cast<uint16_t>(sum & 0xFFFF));
}

// A sample moved by its response d.
uint8_t CorrectedSample(int sample, int d, const EdgeGains& gains) {
  const int64_t magnitude = d < 0 ? -static_cast<int64_t>(d) : d;
  if (magnitude <= gains.threshold2) return static_cast<uint8_t>(sample);
  const int64_t gain = magnitude > gains.threshold1 ? gains.gain1 : gains.gain2;
  const int64_t v = sample + static_cast<int64_t>(d) * gain / 128;
  return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

// Sample i from `in` into `out` (the same line or another).
void PopSamplePlain(const uint8_t* in, uint8_t* out, const int16_t* const rows[5], int i, const EdgeGains& gains) {
  const int d = rows[0][i] + rows[1][i] + rows[2][i] + rows[3][i] + rows[4][i];
  out[i] = CorrectedSample(in[i], d, gains);
}

void PopPlain(const uint8_t* in, uint8_t* out, const int16_t* const rows[5], int n, const EdgeGains& gains) {
  for (int i = 0; i < n; ++i) PopSamplePlain(in, out, rows, i, gains);
}

// Low 32 bits of the lane products (SSE2 has no 32-bit multiply).
__m128i MulLo32(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_si128(a, 4), _mm_srli_si128(b, 4));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// The vector pop over the Count rows of `active` (added in order; rows
// left out hold only zeros, which saturating adds leave unchanged); the
// samples after the last whole block of eight take the plain step over
// all five rows.
template <int Count>
void PopSse2(const uint8_t* in, uint8_t* out, const int16_t* const active[5], const int16_t* const rows[5], int n,
             const EdgeGains& gains) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i threshold1 = _mm_set1_epi16(static_cast<int16_t>(gains.threshold1));
  const __m128i threshold2 = _mm_set1_epi16(static_cast<int16_t>(gains.threshold2));
  // Gains as magnitude and sign. The sample moves by at most 255, so the
  // correction is exact below 256 and only keeps its sign from there up:
  // clamp(s + c, 0, 255) is the same for every c of 255 or more.
  const auto magnitude_of = [](int gain) { return _mm_set1_epi16(static_cast<int16_t>(std::abs(int{static_cast<int16_t>(gain)}))); };
  const auto sign_of = [](int gain) { return _mm_set1_epi16(static_cast<int16_t>(gain) < 0 ? -1 : 0); };
  const __m128i gain1 = magnitude_of(gains.gain1), gain2 = magnitude_of(gains.gain2);
  const __m128i sign1 = sign_of(gains.gain1), sign2 = sign_of(gains.gain2);
  const __m128i at_least_256 = _mm_set1_epi16(256);
  const auto response = [&](int i) {
    if (Count == 0) return zero;
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(active[0] + i));
    for (int r = 1; r < Count; ++r) d = _mm_adds_epi16(d, _mm_loadu_si128(reinterpret_cast<const __m128i*>(active[r] + i)));
    return d;
  };
  const auto correction = [&](__m128i d) {
    // -32768 counts as 32767: with any gain its correction is 255 or more.
    const __m128i magnitude = _mm_max_epi16(d, _mm_subs_epi16(zero, d));
    const __m128i strong = _mm_cmpgt_epi16(magnitude, threshold1);
    const __m128i moved = _mm_cmpgt_epi16(magnitude, threshold2);
    const __m128i gain = _mm_or_si128(_mm_and_si128(strong, gain1), _mm_andnot_si128(strong, gain2));
    const __m128i sign = _mm_xor_si128(_mm_srai_epi16(d, 15),
                                       _mm_or_si128(_mm_and_si128(strong, sign1), _mm_andnot_si128(strong, sign2)));
    // |d| x |gain| / 128 from the 32-bit product's halves.
    const __m128i low = _mm_mullo_epi16(magnitude, gain), high = _mm_mulhi_epu16(magnitude, gain);
    const __m128i size = _mm_or_si128(_mm_srli_epi16(low, 7), _mm_andnot_si128(_mm_cmpeq_epi16(high, zero), at_least_256));
    return _mm_and_si128(moved, _mm_sub_epi16(_mm_xor_si128(size, sign), sign));
  };
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i lo = _mm_adds_epi16(_mm_unpacklo_epi8(samples, zero), correction(response(i)));
    const __m128i hi = _mm_adds_epi16(_mm_unpackhi_epi8(samples, zero), correction(response(i + 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  for (; i + 8 <= n; i += 8) {
    const __m128i samples = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i)), zero);
    const __m128i result = _mm_packus_epi16(_mm_adds_epi16(samples, correction(response(i))), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), result);
  }
  for (; i < n; ++i) PopSamplePlain(in, out, rows, i, gains);
}

// Row sums of R kernel rows that each fit 16 bits, over one line: each
// sample is loaded once for all rows, zero taps of every row left out.
template <int R>
void NarrowRowSumsSse2(int16_t* const out[], const int* const k[], const uint8_t* p, int n, int channels) {
  const int samples = n * channels, reach = 2 * channels, head = std::min(reach, samples);
  for (int r = 0; r < R; ++r) {
    for (int i = 0; i < head; ++i) out[r][i] = RowSumAt(p, n, channels, i, k[r]);
  }
  // Terms of one tap, or of two mirrored taps when every row is symmetric
  // (their samples added first). All partial sums stay within the row's
  // 16-bit bound.
  bool symmetric = true;
  for (int r = 0; r < R; ++r) symmetric = symmetric && k[r][0] == k[r][4] && k[r][1] == k[r][3];
  struct Term {
    int left, right;  // sample offsets; right unused for a single tap
    bool paired;
    __m128i lanes[R];
  };
  Term terms[5];
  int count = 0;
  for (int c = 0; c < (symmetric ? 3 : 5); ++c) {
    bool used = false;
    for (int r = 0; r < R; ++r) used = used || k[r][c] != 0;
    if (!used) continue;
    Term& term = terms[count++];
    term.left = (c - 2) * channels;
    term.right = (2 - c) * channels;
    term.paired = symmetric && c != 2;
    for (int r = 0; r < R; ++r) {
      term.lanes[r] = _mm_set1_epi16(static_cast<int16_t>(k[r][c]));
    }
  }
  const __m128i zero = _mm_setzero_si128();
  int16_t* sums[R];
  for (int r = 0; r < R; ++r) sums[r] = out[r];
  // Sixteen outputs at `at` read samples at - reach .. at + 15 + reach.
  const auto sixteen = [&terms, count, p, &sums, zero](int at) {
    __m128i lo[R], hi[R];
    for (int r = 0; r < R; ++r) lo[r] = hi[r] = zero;
    for (int t = 0; t < count; ++t) {
      const Term& term = terms[t];
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + term.left));
      __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
      if (term.paired) {
        const __m128i mirror = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + term.right));
        low = _mm_add_epi16(low, _mm_unpacklo_epi8(mirror, zero));
        high = _mm_add_epi16(high, _mm_unpackhi_epi8(mirror, zero));
      }
      for (int r = 0; r < R; ++r) {
        lo[r] = _mm_add_epi16(lo[r], _mm_mullo_epi16(low, term.lanes[r]));
        hi[r] = _mm_add_epi16(hi[r], _mm_mullo_epi16(high, term.lanes[r]));
      }
    }
    for (int r = 0; r < R; ++r) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sums[r] + at), lo[r]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sums[r] + at + 8), hi[r]);
    }
  };
  int i = head;
  const int middle_end = samples - reach;
  if (middle_end - i >= 16) {
    for (; i + 16 <= middle_end; i += 16) sixteen(i);
    // The last block overlaps the one before it.
    if (i < middle_end) sixteen(middle_end - 16), i = middle_end;
  }
  for (int r = 0; r < R; ++r) {
    for (int j = i; j < samples; ++j) out[r][j] = RowSumAt(p, n, channels, j, k[r]);
  }
}

// The AVX2 twins of the two kernels above: the same lane arithmetic on
// sixteen samples a step; what is left after the last whole step goes to
// the SSE2 form, which gives the same bytes.
struct EdgeLanes256 {
  __m256i threshold1, threshold2, gain1, gain2, sign1, sign2;
};

__attribute__((target("avx2"))) inline __m256i Correction256(__m256i d, const EdgeLanes256& k) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i magnitude = _mm256_max_epi16(d, _mm256_subs_epi16(zero, d));
  const __m256i strong = _mm256_cmpgt_epi16(magnitude, k.threshold1);
  const __m256i moved = _mm256_cmpgt_epi16(magnitude, k.threshold2);
  const __m256i gain = _mm256_blendv_epi8(k.gain2, k.gain1, strong);
  const __m256i sign = _mm256_xor_si256(_mm256_srai_epi16(d, 15), _mm256_blendv_epi8(k.sign2, k.sign1, strong));
  const __m256i low = _mm256_mullo_epi16(magnitude, gain), high = _mm256_mulhi_epu16(magnitude, gain);
  const __m256i size = _mm256_or_si256(_mm256_srli_epi16(low, 7),
                                       _mm256_andnot_si256(_mm256_cmpeq_epi16(high, zero), _mm256_set1_epi16(256)));
  return _mm256_and_si256(moved, _mm256_sub_epi16(_mm256_xor_si256(size, sign), sign));
}

template <int Count>
__attribute__((target("avx2"))) void PopAvx2(const uint8_t* in, uint8_t* out, const int16_t* const active[5],
                                             const int16_t* const rows[5], int n, const EdgeGains& gains) {
  const auto magnitude_of = [](int gain) { return static_cast<int16_t>(std::abs(int{static_cast<int16_t>(gain)})); };
  const auto sign_of = [](int gain) { return static_cast<int16_t>(static_cast<int16_t>(gain) < 0 ? -1 : 0); };
  const EdgeLanes256 lanes = {_mm256_set1_epi16(static_cast<int16_t>(gains.threshold1)),
                              _mm256_set1_epi16(static_cast<int16_t>(gains.threshold2)),
                              _mm256_set1_epi16(magnitude_of(gains.gain1)),
                              _mm256_set1_epi16(magnitude_of(gains.gain2)),
                              _mm256_set1_epi16(sign_of(gains.gain1)),
                              _mm256_set1_epi16(sign_of(gains.gain2))};
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i d = _mm256_setzero_si256();
    if (Count > 0) {
      d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(active[0] + i));
      for (int r = 1; r < Count; ++r)
        d = _mm256_adds_epi16(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(active[r] + i)));
    }
    const __m256i samples = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    const __m256i moved = _mm256_adds_epi16(samples, Correction256(d, lanes));
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(moved, moved), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
  }
  if (i == n) return;
  const int16_t* active_rest[5] = {};
  const int16_t* rows_rest[5];
  for (int r = 0; r < Count; ++r) active_rest[r] = active[r] + i;
  for (int r = 0; r < 5; ++r) rows_rest[r] = rows[r] + i;
  PopSse2<Count>(in + i, out + i, active_rest, rows_rest, n - i, gains);
}

// Sixteen row sums at `at` for each of R rows from Count tap terms.
struct RowTerm256 {
  int left, right;
  bool paired;
  __m256i lanes[3];
};

template <int R>
__attribute__((target("avx2"))) inline void SixteenRowSums256(int16_t* const sums[], const RowTerm256* terms, int count,
                                                              const uint8_t* p, int at) {
  __m256i acc[R];
  for (int r = 0; r < R; ++r) acc[r] = _mm256_setzero_si256();
  for (int t = 0; t < count; ++t) {
    const RowTerm256& term = terms[t];
    __m256i words = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + term.left)));
    if (term.paired)
      words = _mm256_add_epi16(
          words, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + term.right))));
    for (int r = 0; r < R; ++r) acc[r] = _mm256_add_epi16(acc[r], _mm256_mullo_epi16(words, term.lanes[r]));
  }
  for (int r = 0; r < R; ++r) _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums[r] + at), acc[r]);
}

template <int R>
__attribute__((target("avx2"))) void NarrowRowSumsAvx2(int16_t* const out[], const int* const k[], const uint8_t* p,
                                                       int n, int channels) {
  const int samples = n * channels, reach = 2 * channels, head = std::min(reach, samples);
  const int middle_end = samples - reach;
  if (middle_end - head < 16) {
    NarrowRowSumsSse2<R>(out, k, p, n, channels);
    return;
  }
  for (int r = 0; r < R; ++r) {
    for (int i = 0; i < head; ++i) out[r][i] = RowSumAt(p, n, channels, i, k[r]);
  }
  bool symmetric = true;
  for (int r = 0; r < R; ++r) symmetric = symmetric && k[r][0] == k[r][4] && k[r][1] == k[r][3];
  RowTerm256 terms[5];
  int count = 0;
  for (int c = 0; c < (symmetric ? 3 : 5); ++c) {
    bool used = false;
    for (int r = 0; r < R; ++r) used = used || k[r][c] != 0;
    if (!used) continue;
    RowTerm256& term = terms[count++];
    term.left = (c - 2) * channels;
    term.right = (2 - c) * channels;
    term.paired = symmetric && c != 2;
    for (int r = 0; r < R; ++r) term.lanes[r] = _mm256_set1_epi16(static_cast<int16_t>(k[r][c]));
  }
  int i = head;
  for (; i + 16 <= middle_end; i += 16) SixteenRowSums256<R>(out, terms, count, p, i);
  // The last block overlaps the one before it.
  if (i < middle_end) SixteenRowSums256<R>(out, terms, count, p, middle_end - 16), i = middle_end;
  for (int r = 0; r < R; ++r) {
    for (int j = i; j < samples; ++j) out[r][j] = RowSumAt(p, n, channels, j, k[r]);
  }
}

// The 3 x 3 kernel of weight w at the centre and -1 around it: the
// response is (w + 1) x the sample minus the 3 x 3 box sum, which adds the
// three-sample sums of the lines above, at and below.
//
__attribute__((target("avx2"))) inline __m256i SixteenWords(const uint8_t* q) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
}

__attribute__((target("avx2"))) inline __m256i SixteenSums(const int16_t* q) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

// Three-sample sums of samples at .. at + 15, away from the line's edges.
__attribute__((target("avx2"))) inline __m256i SixteenBoxSumsOf(const uint8_t* p, int at, int channels) {
  return _mm256_add_epi16(_mm256_add_epi16(SixteenWords(p + at - channels), SixteenWords(p + at)),
                          SixteenWords(p + at + channels));
}

__attribute__((target("avx2"))) inline void SixteenBoxSums(int16_t* out, const uint8_t* p, int at, int channels) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), SixteenBoxSumsOf(p, at, channels));
}

// The three-sample sum of sample i of a line of `samples` samples, edge
// pixels repeated.
int16_t BoxRowSumAt(const uint8_t* p, int samples, int channels, int i) {
  const int left = i >= channels ? p[i - channels] : p[i], right = i + channels < samples ? p[i + channels] : p[i];
  return static_cast<int16_t>(left + p[i] + right);
}

// Three-sample sums of one line, each channel within itself, edge pixels
// repeated.
__attribute__((target("avx2"))) void BoxRowSumsAvx2(int16_t* out, const uint8_t* p, int n, int channels) {
  const int samples = n * channels;
  const auto at = [p, samples, channels](int i) { return BoxRowSumAt(p, samples, channels, i); };
  const int head = std::min(channels, samples), middle_end = samples - channels;
  int i = 0;
  for (; i < head; ++i) out[i] = at(i);
  if (middle_end - i >= 16) {
    for (; i + 16 <= middle_end; i += 16) SixteenBoxSums(out, p, i, channels);
    // The last block overlaps the one before it.
    if (i < middle_end) SixteenBoxSums(out, p, middle_end - 16, channels), i = middle_end;
  }
  for (; i < samples; ++i) out[i] = at(i);
}

// How the box form moves a sample by its response d (|d| <= 119 x 255 +
// 9 x 255 = 32640, so |d| and -d never saturate). kOne*: every moved
// sample takes gain1 (threshold2 >= threshold1); kOneNarrow and kTwoNarrow:
// every |gain| <= 127, so |d| x |gain| / 128 is the high half of the
// 16-bit product of |d| and |gain| x 512 and needs no wider form;
// kOneNarrowAll: besides, threshold2 <= 0, so every sample with d != 0
// moves and d = 0 moves by 0 anyway; kOneNarrow*: the sign of gain1 by
// template (a negative gain subtracts the magnitude's correction).
enum class BoxCorrection { kOneNarrowAll, kOneNarrow, kTwoNarrow, kOneWide, kTwoWide };

struct BoxLanes {
  EdgeLanes256 wide;
  __m256i narrow1, narrow2;  // |gain| x 512
  __m256i sign1, sign2;      // -1 for a negative gain, else 0
};

// Sixteen samples moved by (weight x sample - box sum).
template <BoxCorrection Form, bool Negative>
__attribute__((target("avx2"))) inline __m256i BoxMoved(__m256i samples, __m256i box, __m256i centre,
                                                        const BoxLanes& lanes) {
  const __m256i d = _mm256_sub_epi16(_mm256_mullo_epi16(samples, centre), box);
  const EdgeLanes256& wide = lanes.wide;
  if (Form == BoxCorrection::kTwoWide) return _mm256_adds_epi16(samples, Correction256(d, wide));
  const __m256i magnitude = _mm256_abs_epi16(d);
  if (Form == BoxCorrection::kOneWide) {
    // Correction256 with the strong mask set in every lane.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i moved = _mm256_cmpgt_epi16(magnitude, wide.threshold2);
    const __m256i sign = _mm256_xor_si256(_mm256_srai_epi16(d, 15), wide.sign1);
    const __m256i low = _mm256_mullo_epi16(magnitude, wide.gain1), high = _mm256_mulhi_epu16(magnitude, wide.gain1);
    const __m256i size = _mm256_or_si256(_mm256_srli_epi16(low, 7),
                                         _mm256_andnot_si256(_mm256_cmpeq_epi16(high, zero), _mm256_set1_epi16(256)));
    return _mm256_adds_epi16(samples, _mm256_and_si256(moved, _mm256_sub_epi16(_mm256_xor_si256(size, sign), sign)));
  }
  if (Form == BoxCorrection::kTwoNarrow) {
    // A negative gain turns d into ~d = -d - 1: the opposite sign, except
    // for d = -1, whose size 1 x |gain| / 128 is 0.
    const __m256i strong = _mm256_cmpgt_epi16(magnitude, wide.threshold1);
    const __m256i moved = _mm256_cmpgt_epi16(magnitude, wide.threshold2);
    const __m256i gain = _mm256_blendv_epi8(lanes.narrow2, lanes.narrow1, strong);
    const __m256i size = _mm256_and_si256(moved, _mm256_mulhi_epu16(magnitude, gain));
    const __m256i signed_d = _mm256_xor_si256(d, _mm256_blendv_epi8(lanes.sign2, lanes.sign1, strong));
    return _mm256_adds_epi16(samples, _mm256_sign_epi16(size, signed_d));
  }
  __m256i size = _mm256_mulhi_epu16(magnitude, lanes.narrow1);
  if (Form == BoxCorrection::kOneNarrow) size = _mm256_and_si256(size, _mm256_cmpgt_epi16(magnitude, wide.threshold2));
  const __m256i correction = _mm256_sign_epi16(size, d);
  return Negative ? _mm256_subs_epi16(samples, correction) : _mm256_adds_epi16(samples, correction);
}

// Sixteen results of the box form from the source samples and the
// three-sample sums of the lines above, at and below.
template <BoxCorrection Form, bool Negative>
__attribute__((target("avx2"))) inline __m256i SixteenBoxResults(const uint8_t* in, const int16_t* up,
                                                                 const int16_t* middle, const int16_t* down,
                                                                 __m256i centre, const BoxLanes& lanes) {
  const __m256i box = _mm256_add_epi16(_mm256_add_epi16(SixteenSums(up), SixteenSums(middle)), SixteenSums(down));
  return BoxMoved<Form, Negative>(SixteenWords(in), box, centre, lanes);
}

__attribute__((target("avx2"))) BoxLanes BoxLanesOf(const EdgeGains& gains) {
  const auto narrow = [](int gain) { return static_cast<int16_t>(std::abs(gain) << 9); };
  const auto sign = [](int gain) { return static_cast<int16_t>(gain < 0 ? -1 : 0); };
  return {{_mm256_set1_epi16(static_cast<int16_t>(gains.threshold1)),
           _mm256_set1_epi16(static_cast<int16_t>(gains.threshold2)),
           _mm256_set1_epi16(static_cast<int16_t>(std::abs(gains.gain1))),
           _mm256_set1_epi16(static_cast<int16_t>(std::abs(gains.gain2))), _mm256_set1_epi16(sign(gains.gain1)),
           _mm256_set1_epi16(sign(gains.gain2))},
          _mm256_set1_epi16(narrow(gains.gain1)),
          _mm256_set1_epi16(narrow(gains.gain2)),
          _mm256_set1_epi16(sign(gains.gain1)),
          _mm256_set1_epi16(sign(gains.gain2))};
}

// One output line of n samples from the source line and the three-sample
// sums of the lines above, at and below it.
template <BoxCorrection Form, bool Negative>
__attribute__((target("avx2"))) void BoxPopAvx2(const uint8_t* in, uint8_t* out, const int16_t* up,
                                                const int16_t* middle, const int16_t* down, int n, int weight,
                                                const EdgeGains& gains) {
  const BoxLanes lanes = BoxLanesOf(gains);
  const __m256i centre = _mm256_set1_epi16(static_cast<int16_t>(weight));
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i first = SixteenBoxResults<Form, Negative>(in + i, up + i, middle + i, down + i, centre, lanes);
    const __m256i second =
        SixteenBoxResults<Form, Negative>(in + i + 16, up + i + 16, middle + i + 16, down + i + 16, centre, lanes);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
  }
  for (; i + 16 <= n; i += 16) {
    const __m256i moved = SixteenBoxResults<Form, Negative>(in + i, up + i, middle + i, down + i, centre, lanes);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(moved, moved), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
  }
  for (; i < n; ++i) out[i] = CorrectedSample(in[i], weight * in[i] - (up[i] + middle[i] + down[i]), gains);
}

// Two output lines y and y + 1 of n pixels in one pass, from the source
// lines y, y + 1 and y + 2 (or y + 1 again below the last line) and the
// three-sample sums of lines y - 1 and y; the sums of lines y + 1 and y + 2
// are made on the way into `next` and `after`. The box sums of the two
// lines share the sum of lines y and y + 1. The source lines lie apart
// from the output lines. in[3] and in[4] are the source lines the next
// pass reads first, fetched into the cache on the way.
template <BoxCorrection Form, bool Negative>
__attribute__((target("avx2"))) void BoxPairAvx2(const uint8_t* const in[5], uint8_t* const out[2], const int16_t* up,
                                                 const int16_t* middle, int16_t* next, int16_t* after, int n,
                                                 int channels, int weight, const EdgeGains& gains) {
  const BoxLanes lanes = BoxLanesOf(gains);
  const __m256i centre = _mm256_set1_epi16(static_cast<int16_t>(weight));
  const uint8_t *line0 = in[0], *line1 = in[1], *line2 = in[2], *ahead1 = in[3], *ahead2 = in[4];
  uint8_t *out0 = out[0], *out1 = out[1];
  const int samples = n * channels;
  const auto sums_at = [&](int j) {
    next[j] = BoxRowSumAt(line1, samples, channels, j);
    after[j] = BoxRowSumAt(line2, samples, channels, j);
  };
  int i = 0;
  for (; i + 16 <= samples; i += 16) {
    __m256i sums1, sums2;
    _mm_prefetch(reinterpret_cast<const char*>(ahead1 + i), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(ahead2 + i), _MM_HINT_T0);
    if (i >= channels && i + 16 + channels <= samples) {
      sums1 = SixteenBoxSumsOf(line1, i, channels);
      sums2 = SixteenBoxSumsOf(line2, i, channels);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(next + i), sums1);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(after + i), sums2);
    } else {  // the block meets an edge of the line
      for (int j = i; j < i + 16; ++j) sums_at(j);
      sums1 = SixteenSums(next + i);
      sums2 = SixteenSums(after + i);
    }
    const __m256i pair = _mm256_add_epi16(SixteenSums(middle + i), sums1);
    const __m256i first = BoxMoved<Form, Negative>(SixteenWords(line0 + i), _mm256_add_epi16(SixteenSums(up + i), pair),
                                                   centre, lanes);
    const __m256i second = BoxMoved<Form, Negative>(SixteenWords(line1 + i), _mm256_add_epi16(pair, sums2), centre, lanes);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out0 + i), _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out1 + i), _mm256_extracti128_si256(packed, 1));
  }
  for (; i < samples; ++i) {
    sums_at(i);
    out0[i] = CorrectedSample(line0[i], weight * line0[i] - (up[i] + middle[i] + next[i]), gains);
    out1[i] = CorrectedSample(line1[i], weight * line1[i] - (middle[i] + next[i] + after[i]), gains);
  }
}

using BoxPop = void (*)(const uint8_t*, uint8_t*, const int16_t*, const int16_t*, const int16_t*, int, int,
                        const EdgeGains&);
using BoxPair = void (*)(const uint8_t* const[5], uint8_t* const[2], const int16_t*, const int16_t*, int16_t*,
                         int16_t*, int, int, int, const EdgeGains&);

struct BoxKernels {
  BoxPop pop;
  BoxPair pair;
};

template <BoxCorrection Form, bool Negative>
constexpr BoxKernels kBoxKernels = {BoxPopAvx2<Form, Negative>, BoxPairAvx2<Form, Negative>};

// The cheapest form that gives the plain step's bytes for these gains
// (thresholds and gains of 16 bits).
BoxKernels BoxKernelsFor(const EdgeGains& gains) {
  const bool one = gains.threshold2 >= gains.threshold1, negative = gains.gain1 < 0;
  const auto narrow = [](int gain) { return gain >= -127 && gain <= 127; };
  if (one && narrow(gains.gain1)) {
    if (gains.threshold2 <= 0)
      return negative ? kBoxKernels<BoxCorrection::kOneNarrowAll, true> : kBoxKernels<BoxCorrection::kOneNarrowAll, false>;
    return negative ? kBoxKernels<BoxCorrection::kOneNarrow, true> : kBoxKernels<BoxCorrection::kOneNarrow, false>;
  }
  if (one) return kBoxKernels<BoxCorrection::kOneWide, false>;
  if (narrow(gains.gain1) && narrow(gains.gain2)) return kBoxKernels<BoxCorrection::kTwoNarrow, false>;
  return kBoxKernels<BoxCorrection::kTwoWide, false>;
}

bool FitsSixteenBits(int64_t v) { return v >= -32768 && v <= 32767; }

bool Avx2Available() { return UseAvx2Kernels(); }

void PopSse2(const uint8_t* in, uint8_t* out, const int16_t* const active[5], const int16_t* const rows[5], int count,
             int n, const EdgeGains& gains) {
  static constexpr decltype(&PopSse2<0>) kPops[6] = {PopSse2<0>, PopSse2<1>, PopSse2<2>,
                                                    PopSse2<3>, PopSse2<4>, PopSse2<5>};
  static constexpr decltype(&PopAvx2<0>) kWidePops[6] = {PopAvx2<0>, PopAvx2<1>, PopAvx2<2>,
                                                        PopAvx2<3>, PopAvx2<4>, PopAvx2<5>};
  (Avx2Available() ? kWidePops : kPops)[count](in, out, active, rows, n, gains);
}

// The set of line buffers the thread's last released engine gave back.
EdgeLineBuffers& SpareLineBuffers() {
  thread_local EdgeLineBuffers spare;
  return spare;
}

bool VectorPathCancelled() {
  CReg reg;
  return reg.Open(nullptr, "Software\\Norvex\\Zelip\\EdgeFunc") == 0 && reg.GetDW("cancelsse", 0) != 0;
}

}  // namespace

void EdgeRowSumsPlain(int16_t* out, const uint8_t* p, int n, const int k[5], int channels) {
  const int samples = n * channels, reach = 2 * channels;
  int i = 0;
  for (; i < std::min(reach, samples); ++i) out[i] = RowSumAt(p, n, channels, i, k);
  // Away from the edges: the low 16 bits of the sum are those of its
  // 32-bit wrap.
  uint32_t weight[5];
  for (int c = 0; c < 5; ++c) weight[c] = static_cast<uint32_t>(k[c]);
  for (; i + reach < samples; ++i) {
    const uint32_t sum = weight[0] * p[i - reach] + weight[1] * p[i - channels] + weight[2] * p[i] +
                         weight[3] * p[i + channels] + weight[4] * p[i + reach];
    out[i] = static_cast<int16_t>(static_cast<uint16_t>(sum));
  }
  for (; i < samples; ++i) out[i] = RowSumAt(p, n, channels, i, k);
}

bool EdgeRowFitsSixteenBits(const int k[5]) {
  int64_t reach = 0;
  for (int c = 0; c < 5; ++c) reach += 255 * std::abs(static_cast<int64_t>(k[c]));
  return reach <= 32767;
}

void EdgeRowSumsNarrowSse2(int16_t* out, const uint8_t* p, int n, const int k[5], int channels) {
  NarrowRowSumsSse2<1>(&out, &k, p, n, channels);
}

void EdgeRowSumsSse2(int16_t* out, const uint8_t* p, int n, const int k[5], int channels) {
  const int samples = n * channels, reach = 2 * channels;
  int i = 0;
  for (; i < std::min(reach, samples); ++i) out[i] = RowSumAt(p, n, channels, i, k);
  // Taps that fit 16 bits multiply as 16-bit lanes with 32-bit products;
  // zero taps are left out.
  bool narrow[5];
  __m128i weight16[5], weight32[5];
  for (int c = 0; c < 5; ++c) {
    narrow[c] = k[c] >= -32768 && k[c] <= 32767;
    weight16[c] = _mm_set1_epi16(static_cast<int16_t>(k[c]));
    weight32[c] = _mm_set1_epi32(k[c]);
  }
  const __m128i zero = _mm_setzero_si128();
  // Eight outputs read samples i - reach .. i + 7 + reach.
  for (; i + 8 + reach <= samples; i += 8) {
    __m128i lo = zero, hi = zero;
    for (int c = 0; c < 5; ++c) {
      if (k[c] == 0) continue;
      const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i + (c - 2) * channels));
      const __m128i words = _mm_unpacklo_epi8(bytes, zero);
      if (narrow[c]) {
        const __m128i low = _mm_mullo_epi16(words, weight16[c]), high = _mm_mulhi_epi16(words, weight16[c]);
        lo = _mm_add_epi32(lo, _mm_unpacklo_epi16(low, high));
        hi = _mm_add_epi32(hi, _mm_unpackhi_epi16(low, high));
      } else {
        lo = _mm_add_epi32(lo, MulLo32(_mm_unpacklo_epi16(words, zero), weight32[c]));
        hi = _mm_add_epi32(hi, MulLo32(_mm_unpackhi_epi16(words, zero), weight32[c]));
      }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(lo, hi));
  }
  for (; i < samples; ++i) out[i] = RowSumAt(p, n, channels, i, k);
}

void EdgePopPlain(uint8_t* line, const int16_t* const rows[5], int n, const EdgeGains& gains) {
  PopPlain(line, line, rows, n, gains);
}

void EdgePopSse2(uint8_t* line, const int16_t* const rows[5], int n, const EdgeGains& gains) {
  PopSse2(line, line, rows, rows, 5, n, gains);
}

bool EdgeLineBuffers::ReserveZeroLine(size_t samples) {
  if (zero_samples >= samples) return true;
  zero_line.reset();
  zero_samples = 0;
  zero_line.reset(new (std::nothrow) int16_t[samples]());
  if (!zero_line) return false;
  zero_samples = samples;
  return true;
}

bool EdgeLineBuffers::ReserveRing(int k, size_t samples) {
  if (ring_samples[k] >= samples) return true;
  rings[k].reset();
  ring_samples[k] = 0;
  rings[k].reset(new (std::nothrow) int16_t[samples]);
  if (!rings[k]) return false;
  ring_samples[k] = samples;
  return true;
}

size_t EdgeLineBuffers::Samples() const { return zero_samples + ring_samples[0] + ring_samples[1] + ring_samples[2]; }

// The processor's answer is asked once per process.
CZelEdgeCommon::CZelEdgeCommon(EdgePath path)
    : m_vector(path == EdgePath::kProcessor && IsSSE2FeatureAvailable()), m_path(path) {}

CZelEdgeCommon::~CZelEdgeCommon() { Release(); }

void CZelEdgeCommon::Release() {
  // The thread keeps the larger of its spare set and this one.
  EdgeLineBuffers& spare = SpareLineBuffers();
  if (m_buffers.Samples() > spare.Samples()) spare = std::move(m_buffers);
  m_buffers = EdgeLineBuffers{};
  for (auto& ring : m_ring) ring = nullptr;
  m_zero_line = nullptr;
  m_narrow_rows = 0;
  m_box = false;
  m_box_weight = 0;
  m_width = 0;
  m_pushed = m_popped = m_real_lines = 0;
  m_channels = 0;
  m_ended = false;
}

uint32_t CZelEdgeCommon::Initialize(int width, int channels, const tagEDGEINFO2* info) {
  Release();
  const int64_t* coef = info->lCoef;
  for (int c = 0; c < 5; ++c) {
    if (coef[c] != coef[20 + c] || coef[5 + c] != coef[15 + c]) return ZELIP_E_INVALID_ARG;
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 5; ++c) m_kernel[r][c] = static_cast<int>(coef[5 * r + c]);
  }
  int threshold1 = static_cast<int>(info->lThreshold1), numerator1 = static_cast<int>(info->lLevel1n);
  int denominator1 = static_cast<int>(info->lLevel1d), threshold2 = static_cast<int>(info->lThreshold2);
  int numerator2 = static_cast<int>(info->lLevel2n), denominator2 = static_cast<int>(info->lLevel2d);
  if (numerator2 == 0) {
    threshold2 = threshold1;
    denominator2 = 1;
  }
  if (denominator1 == 0 || (denominator2 == 0 && numerator2 != 0)) return ZELIP_E_INVALID_ARG;
  // numerator x 128 / denominator, cut to 32 bits.
  const auto gain = [](int numerator, int denominator) {
    if (denominator == 128) return numerator;
    return static_cast<int>(static_cast<int64_t>(numerator) * 128 / denominator);
  };
  m_gains = {threshold1, gain(numerator1, denominator1), threshold2, gain(numerator2, denominator2)};
  m_vector = m_path == EdgePath::kProcessor && IsSSE2FeatureAvailable() && !VectorPathCancelled();
  return InitializeBuffer(width, channels);
}

uint32_t CZelEdgeCommon::InitializeBuffer(int width, int channels) {
  if (m_width != 0 || width <= 0) return ZELIP_E_INVALID_ARG;
  if (channels != 1 && channels != 3) return ZELIP_E_UNSUPPORTED;
  const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(channels);
  m_narrow_rows = 0;
  bool all_narrow = m_vector;
  // The set the thread's last engine gave back (Release gave this
  // engine's own back first).
  std::swap(m_buffers, SpareLineBuffers());
  if (!m_buffers.ReserveZeroLine(samples)) {
    Release();
    return ZELIP_E_OUT_OF_MEMORY;
  }
  m_zero_line = m_buffers.zero_line.get();
  for (int k = 0; k < 3; ++k) {
    const int* row = m_kernel[k];
    if (std::all_of(row, row + 5, [](int tap) { return tap == 0; })) {
      m_row_sums[k] = nullptr;
      continue;
    }
    // A row whose sums always fit 16 bits gives the exact sum on both paths.
    m_row_sums[k] = !m_vector ? EdgeRowSumsPlain : EdgeRowFitsSixteenBits(row) ? EdgeRowSumsNarrowSse2 : EdgeRowSumsSse2;
    all_narrow = all_narrow && m_row_sums[k] == EdgeRowSumsNarrowSse2;
    m_narrow_row[m_narrow_rows++] = k;
    // Every slot is written by a push before a pop reads it.
    if (!m_buffers.ReserveRing(k, samples * kRingLines)) {
      Release();
      return ZELIP_E_OUT_OF_MEMORY;
    }
    m_ring[k] = m_buffers.rings[k].get();
  }
  // Rows that all fit 16 bits are summed together in one pass.
  if (!all_narrow) m_narrow_rows = 0;
  m_box_weight = BoxWeight();
  m_box = m_box_weight != 0;
  m_width = width;
  m_channels = channels;
  return 0;
}

int64_t CZelEdgeCommon::SlotOffset(int64_t line) const { return (line % kRingLines) * m_width * m_channels; }

int16_t* CZelEdgeCommon::Slot(int16_t* ring, int64_t line) const { return ring + SlotOffset(line); }

const int16_t* CZelEdgeCommon::SumsOf(const int16_t* ring, int64_t line) const {
  return ring == nullptr ? m_zero_line : ring + SlotOffset(line);
}

uint32_t CZelEdgeCommon::PushLine(const uint8_t* line) {
  if (m_channels != 1 && m_channels != 3) return ZELIP_E_UNSUPPORTED;
  if (m_ended || m_pushed - m_popped > 2) return ZELIP_E_INVALID_ARG;
  // Each channel is filtered within itself, its neighbours `channels`
  // samples apart. An all-zero kernel row sums to zero on either path and
  // reads the zero line instead.
  if (m_box) {
    BoxRowSumsAvx2(Slot(m_ring[1], m_pushed), line, m_width, m_channels);
  } else if (m_narrow_rows > 0) {
    int16_t* out[3];
    const int* kernel[3];
    for (int r = 0; r < m_narrow_rows; ++r) {
      out[r] = Slot(m_ring[m_narrow_row[r]], m_pushed);
      kernel[r] = m_kernel[m_narrow_row[r]];
    }
    const bool wide = Avx2Available();
    const auto row_sums = m_narrow_rows == 1   ? (wide ? NarrowRowSumsAvx2<1> : NarrowRowSumsSse2<1>)
                          : m_narrow_rows == 2 ? (wide ? NarrowRowSumsAvx2<2> : NarrowRowSumsSse2<2>)
                                               : (wide ? NarrowRowSumsAvx2<3> : NarrowRowSumsSse2<3>);
    row_sums(out, kernel, line, m_width, m_channels);
  } else {
    for (int k = 0; k < 3; ++k) {
      if (m_row_sums[k] != nullptr) m_row_sums[k](Slot(m_ring[k], m_pushed), line, m_width, m_kernel[k], m_channels);
    }
  }
  ++m_pushed;
  return 0;
}

int64_t CZelEdgeCommon::ClampedLine(int64_t y) const {
  y = std::max<int64_t>(y, 0);
  if (m_ended) y = std::min(y, m_real_lines - 1);
  return y;
}

int CZelEdgeCommon::BoxWeight() const {
  // Lines 0 and 4 zero, line 1 (and 3) 0, -1, -1, -1, 0 and line 2
  // 0, -1, w, -1, 0, on the vector path with AVX2.
  if (!m_vector || !Avx2Available()) return 0;
  const int ring[5] = {0, -1, -1, -1, 0};
  for (int c = 0; c < 5; ++c) {
    if (m_kernel[0][c] != 0 || m_kernel[1][c] != ring[c]) return 0;
    if (c != 2 && m_kernel[2][c] != ring[c]) return 0;
  }
  // Every response and partial sum fits 16 bits, and with thresholds and
  // gains of 16 bits the lanes give the plain step's bytes.
  const int64_t weight = int64_t{m_kernel[2][2]} + 1;
  if (weight == 0 || std::abs(weight) > 119) return 0;
  if (!FitsSixteenBits(m_gains.threshold1) || !FitsSixteenBits(m_gains.threshold2) ||
      !FitsSixteenBits(m_gains.gain1) || !FitsSixteenBits(m_gains.gain2))
    return 0;
  return static_cast<int>(weight);
}

void CZelEdgeCommon::PreparePopLine(const int16_t* rows[5]) const {
  const int64_t n = m_popped;
  const auto line = [this](int64_t y) { return ClampedLine(y); };
  rows[0] = SumsOf(m_ring[0], line(n - 2));
  rows[1] = SumsOf(m_ring[1], line(n - 1));
  rows[2] = SumsOf(m_ring[2], line(n));
  rows[3] = SumsOf(m_ring[1], line(n + 1));
  rows[4] = SumsOf(m_ring[0], line(n + 2));
}

uint32_t CZelEdgeCommon::PopLine(uint8_t* line) { return PopLine(line, line); }

uint32_t CZelEdgeCommon::PopLine(const uint8_t* source, uint8_t* line) {
  if (m_channels != 1 && m_channels != 3) return ZELIP_E_UNSUPPORTED;
  if (m_pushed - m_popped < 3) return ZELIP_E_INVALID_ARG;
  if (m_box) {
    const int64_t n = m_popped;
    BoxKernelsFor(m_gains).pop(source, line, Slot(m_ring[1], ClampedLine(n - 1)), Slot(m_ring[1], ClampedLine(n)),
        Slot(m_ring[1], ClampedLine(n + 1)), m_width * m_channels, m_box_weight, m_gains);
    ++m_popped;
    return 0;
  }
  const int16_t* rows[5];
  PreparePopLine(rows);
  if (m_vector) {
    const int16_t* active[5];
    int count = 0;
    for (int r = 0; r < 5; ++r) {
      if (rows[r] != m_zero_line) active[count++] = rows[r];
    }
    PopSse2(source, line, active, rows, count, m_width * m_channels, m_gains);
  } else {
    PopPlain(source, line, rows, m_width * m_channels, m_gains);
  }
  ++m_popped;
  return 0;
}

uint32_t CZelEdgeCommon::FilterBoxImage(const uint8_t* src, uint8_t* dst, int64_t lines, int64_t step) {
  if (!m_box || m_pushed != 0 || lines < 0) return ZELIP_E_INVALID_ARG;
  if (lines == 0) return 0;
  const BoxKernels kernels = BoxKernelsFor(m_gains);
  // Sums of line y in slot y % 4: a pass reads two slots and fills the
  // other two.
  const auto sums = [this](int64_t y) { return Slot(m_ring[1], y % 4); };
  const auto source = [src, step](int64_t y) { return src + y * step; };
  BoxRowSumsAvx2(sums(0), src, m_width, m_channels);
  int64_t y = 0;
  for (; y + 1 < lines; y += 2) {
    const auto line = [lines](int64_t at) { return std::min(at, lines - 1); };
    const uint8_t* in[5] = {source(y), source(y + 1), source(line(y + 2)), source(line(y + 3)), source(line(y + 4))};
    uint8_t* out[2] = {dst + y * step, dst + (y + 1) * step};
    kernels.pair(in, out, sums(std::max<int64_t>(y - 1, 0)), sums(y), sums(y + 1), sums(y + 2), m_width, m_channels,
                 m_box_weight, m_gains);
  }
  if (y < lines) {  // the last line of an odd count: its sums are made
    kernels.pop(source(y), dst + y * step, sums(std::max<int64_t>(y - 1, 0)), sums(y), sums(y),
                m_width * m_channels, m_box_weight, m_gains);
  }
  return 0;
}

uint32_t CZelEdgeCommon::PushEnd() {
  if (!m_ended) {
    m_real_lines = m_pushed;
    m_ended = true;
    m_pushed += 2;
  }
  return 0;
}
