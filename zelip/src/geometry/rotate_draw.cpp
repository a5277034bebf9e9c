#include "zelip/src/geometry/rotate_draw.h"

#include <algorithm>
#include <cstring>

#include "zelip/src/core/cpu_features.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

constexpr int64_t kOne = 4096;
constexpr int64_t kFraction = kOne - 1;

// out = ((p0 (1 - fx) + p1 fx) (1 - fy) + (q0 (1 - fx) + q1 fx) fy) >> 24,
// distributed over four weights; every term and the sum fit 32 bits
// (255 x 2^24 at most), so the result is exact.
template <int kBytes>
inline void Blend(uint8_t* out, const uint8_t* p, const uint8_t* q, uint32_t fx, uint32_t fy) {
  const uint32_t wx0 = static_cast<uint32_t>(kOne) - fx;
  const uint32_t wy0 = static_cast<uint32_t>(kOne) - fy;
  const uint32_t w00 = wx0 * wy0, w01 = fx * wy0, w10 = wx0 * fy, w11 = fx * fy;
  const int right = fx != 0 ? kBytes : 0;  // a zero weight reads nothing beyond the sample
  if (fy == 0) q = p;
  for (int k = 0; k < kBytes; ++k) {
    out[k] = static_cast<uint8_t>((p[k] * w00 + p[k + right] * w01 + q[k] * w10 + q[k + right] * w11) >> 24);
  }
}

template <int kBytes>
void Bilinear(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  for (int64_t i = 0; i < count; ++i, x += w.ux, y += w.uy, dst += kBytes) {
    const int64_t row = y >> 12;
    const uint32_t fy = static_cast<uint32_t>(y & kFraction);
    const uint8_t* p = w.lines[row] + (x >> 12) * kBytes;
    const uint8_t* q = fy != 0 ? w.lines[row + 1] + (x >> 12) * kBytes : p;
    Blend<kBytes>(dst, p, q, static_cast<uint32_t>(x & kFraction), fy);
  }
}

#if defined(__SSE2__)

// Four pixels i = 0..3 at x + i ux over the source columns c0 .. c0 + 3 of
// the row pair (p, q), fy + i uy the lower row's weights; the exact blend of
// Blend() for every byte: A = p0 (1 - fx) + p1 fx and B likewise for q are
// below 2^20, split at bit 10 so that A (1 - fy) + B fy is two 16-bit
// multiply-adds.
template <int kBytes>
inline void BlendFour(uint8_t* out, const uint8_t* p, const uint8_t* q, __m128i wx, __m128i wy) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low10 = _mm_set1_epi32(1023);
  // Byte lanes: lane m belongs to pixel m / kBytes.
  __m128i wxl[3], wyl[3];
  if (kBytes == 1) {
    wxl[0] = wx;
    wyl[0] = wy;
  } else {
    wxl[0] = _mm_shuffle_epi32(wx, _MM_SHUFFLE(1, 0, 0, 0));
    wxl[1] = _mm_shuffle_epi32(wx, _MM_SHUFFLE(2, 2, 1, 1));
    wxl[2] = _mm_shuffle_epi32(wx, _MM_SHUFFLE(3, 3, 3, 2));
    wyl[0] = _mm_shuffle_epi32(wy, _MM_SHUFFLE(1, 0, 0, 0));
    wyl[1] = _mm_shuffle_epi32(wy, _MM_SHUFFLE(2, 2, 1, 1));
    wyl[2] = _mm_shuffle_epi32(wy, _MM_SHUFFLE(3, 3, 3, 2));
  }
  __m128i p0, p1, q0, q1;
  __m128i result[3];
  if (kBytes == 1) {
    int32_t a, b, c, d;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + 1, 4);
    std::memcpy(&c, q, 4);
    std::memcpy(&d, q + 1, 4);
    p0 = _mm_cvtsi32_si128(a);
    p1 = _mm_cvtsi32_si128(b);
    q0 = _mm_cvtsi32_si128(c);
    q1 = _mm_cvtsi32_si128(d);
  } else {
    p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3));
    q0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    q1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 3));
  }
  // (p0, p1) pairs as 16-bit values, 8 lanes per interleave.
  const __m128i pp = _mm_unpacklo_epi8(p0, p1), qq = _mm_unpacklo_epi8(q0, q1);
  const __m128i pph = _mm_unpackhi_epi8(p0, p1), qqh = _mm_unpackhi_epi8(q0, q1);
  const __m128i pairs_p[3] = {_mm_unpacklo_epi8(pp, zero), _mm_unpackhi_epi8(pp, zero),
                              _mm_unpacklo_epi8(pph, zero)};
  const __m128i pairs_q[3] = {_mm_unpacklo_epi8(qq, zero), _mm_unpackhi_epi8(qq, zero),
                              _mm_unpacklo_epi8(qqh, zero)};
  for (int g = 0; g < kBytes; ++g) {
    const __m128i A = _mm_madd_epi16(pairs_p[g], wxl[g]);
    const __m128i B = _mm_madd_epi16(pairs_q[g], wxl[g]);
    const __m128i hi = _mm_or_si128(_mm_srli_epi32(A, 10), _mm_slli_epi32(_mm_srli_epi32(B, 10), 16));
    const __m128i lo = _mm_or_si128(_mm_and_si128(A, low10), _mm_slli_epi32(_mm_and_si128(B, low10), 16));
    const __m128i v = _mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(hi, wyl[g]), 10), _mm_madd_epi16(lo, wyl[g]));
    result[g] = _mm_srli_epi32(v, 24);
  }
  if (kBytes == 1) {
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(result[0], zero), zero);
    const int32_t four = _mm_cvtsi128_si32(bytes);
    std::memcpy(out, &four, 4);
  } else {
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(result[0], result[1]), _mm_packs_epi32(result[2], zero));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 8));
    std::memcpy(out + 8, &last, 4);
  }
}

// (1 - f, f) as two 16-bit halves of each 32-bit lane.
inline __m128i WeightPairs(__m128i fraction) {
  return _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(kOne), fraction), _mm_slli_epi32(fraction, 16));
}

#endif

// Within a run the row pair stays fixed and only the fractions move.
template <int kBytes>
void BilinearRuns(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  const int64_t uy = w.uy;
#if defined(__SSE2__)
  // A group reads 16 bytes from its first column's pair (colour) or 4 from
  // the column after its last (gray): it must stay inside the line.
  const int64_t last_group_column = kBytes == 3 ? (w.width * 3 < 19 ? -1 : (w.width * 3 - 19) / 3) : w.width - 5;
  const __m128i lane = _mm_set_epi32(3, 2, 1, 0);
  const __m128i x_steps = _mm_set_epi32(static_cast<int32_t>(3 * w.ux), static_cast<int32_t>(2 * w.ux),
                                        static_cast<int32_t>(w.ux), 0);
  const __m128i y_steps = _mm_set_epi32(static_cast<int32_t>(3 * uy), static_cast<int32_t>(2 * uy),
                                        static_cast<int32_t>(uy), 0);
  const __m128i fraction = _mm_set1_epi32(static_cast<int32_t>(kFraction));
#endif
  while (count > 0) {
    const int64_t row = y >> 12;
    const int64_t fy0 = y & kFraction;
    int64_t run = uy > 0 ? (kOne - fy0 + uy - 1) / uy : fy0 / -uy + 1;
    if (run > count) run = count;
    const uint8_t* p = w.lines[row];
    // The lower row is needed unless the run's only fraction is zero.
    const uint8_t* q = (run == 1 && fy0 == 0) ? p : w.lines[row + 1];
    uint32_t fy = static_cast<uint32_t>(fy0);
    const int32_t step = static_cast<int32_t>(uy);
    int64_t i = 0;
#if defined(__SSE2__)
    // The slanted row meets new source lines at every run: ask for the pair
    // three runs ahead while this one is drawn.
    const int64_t ahead = row + (uy > 0 ? 3 : -3);
    if (ahead >= 0 && ahead + 1 < w.rows) {
      const int64_t column = ((x + 3 * run * w.ux) >> 12) * kBytes;
      for (int64_t r = ahead; r <= ahead + 1; ++r) {
        _mm_prefetch(reinterpret_cast<const char*>(w.lines[r] + column), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(w.lines[r] + column + 64), _MM_HINT_T0);
      }
    }
    for (; i + 4 <= run; i += 4) {
      const int64_t c0 = x >> 12;
      const __m128i xs = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(x)), x_steps);
      const __m128i columns = _mm_sub_epi32(_mm_srai_epi32(xs, 12), lane);
      const bool consecutive =
          _mm_movemask_epi8(_mm_cmpeq_epi32(columns, _mm_set1_epi32(static_cast<int32_t>(c0)))) == 0xFFFF;
      if (!consecutive || c0 > last_group_column) break;
      const __m128i fys = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(fy)), y_steps);
      BlendFour<kBytes>(dst, p + c0 * kBytes, q + c0 * kBytes, WeightPairs(_mm_and_si128(xs, fraction)),
                        WeightPairs(fys));
      x += 4 * w.ux;
      dst += 4 * kBytes;
      fy = static_cast<uint32_t>(static_cast<int32_t>(fy) + 4 * step);
    }
#endif
    for (; i < run; ++i, x += w.ux, dst += kBytes) {
      const int64_t c = (x >> 12) * kBytes;
      Blend<kBytes>(dst, p + c, q + c, static_cast<uint32_t>(x & kFraction), fy);
      fy = static_cast<uint32_t>(static_cast<int32_t>(fy) + step);
    }
    y += uy * run;
    count -= run;
  }
}

#if defined(__SSE2__)

// 16 bytes from `at` in the low 128-bit lane, 16 from four pixels on in the
// high one.
__attribute__((target("avx2"), always_inline)) inline __m256i PixelsFourAndFour(const uint8_t* at) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 12)), 1);
}

// Group g of eight colour pixels (pixels 0..3 in the low 128-bit lane, 4..7
// in the high one) is bytes 4 g .. 4 g + 3 of the 12 each 128-bit lane
// yields, one byte a 32-bit lane. From 16 bytes of a line starting at the
// lane's first sample (each sample's right neighbour is 3 bytes on), the
// shuffle kPairs[g] gives each 32-bit lane its byte and the right
// neighbour's as a 16-bit pair.
alignas(32) constexpr int8_t kPairs[3][32] = {
    {0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, 3, -1, 6, -1, 0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, 3, -1, 6, -1},
    {4, -1, 7, -1, 5, -1, 8, -1, 6, -1, 9, -1, 7, -1, 10, -1, 4, -1, 7, -1, 5, -1, 8, -1, 6, -1, 9, -1, 7, -1, 10, -1},
    {8, -1, 11, -1, 9, -1, 12, -1, 10, -1, 13, -1, 11, -1, 14, -1, 8, -1, 11, -1, 9, -1, 12, -1, 10, -1, 13, -1, 11,
     -1, 14, -1}};

// The top byte of each 32-bit lane of group g's results to bytes 4 g ..
// 4 g + 3 of its 128-bit lane.
alignas(32) constexpr int8_t kTopBytes[3][32] = {
    {3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
     3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, 3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1,
     -1, -1, -1, -1, 3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, 3, 7, 11, 15, -1, -1, -1, -1,
     -1, -1, -1, -1, -1, -1, -1, -1, 3, 7, 11, 15, -1, -1, -1, -1}};

__attribute__((target("avx2"), always_inline)) inline __m256i Pairs(__m256i line, int g) {
  return _mm256_shuffle_epi8(line, _mm256_load_si256(reinterpret_cast<const __m256i*>(kPairs[g])));
}

// The eight pixels from each group's pairs of the upper (p) and lower (q)
// line; wxl[g] holds each lane's (1 - fx, fx) pair and fyl[g] the fraction
// fy of its pixel. Per byte, A = p0 (1 - fx) + p1 fx and B likewise for q
// (below 2^20), and A (1 - fy) + B fy = A 2^12 + (B - A) fy, whose true
// value is below 2^32: the 32-bit wrap of the sum is that value, so its top
// byte is Blend()'s.
__attribute__((target("avx2"), always_inline)) inline void BlendEightColorPairs(uint8_t* out, const __m256i* p,
                                                                                 const __m256i* q,
                                                                                 const __m256i* wxl,
                                                                                 const __m256i* fyl) {
  // Each lane's top byte is its result: group g's go to bytes 4 g .. 4 g + 3
  // of each 128-bit lane, 12 bytes at the start of each, then those 24
  // bytes together.
  __m256i bytes = _mm256_setzero_si256();
  for (int g = 0; g < 3; ++g) {
    const __m256i A = _mm256_madd_epi16(p[g], wxl[g]);
    const __m256i B = _mm256_madd_epi16(q[g], wxl[g]);
    const __m256i v = _mm256_add_epi32(_mm256_slli_epi32(A, 12), _mm256_mullo_epi32(_mm256_sub_epi32(B, A), fyl[g]));
    const __m256i top_bytes = _mm256_load_si256(reinterpret_cast<const __m256i*>(kTopBytes[g]));
    bytes = _mm256_or_si256(bytes, _mm256_shuffle_epi8(v, top_bytes));
  }
  const __m256i packed = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
}

// A value per pixel (32-bit lane i of pixel i's 128-bit lane) spread over
// the lanes of group g.
__attribute__((target("avx2"), always_inline)) inline __m256i PerLane(__m256i pixels, int g) {
  switch (g) {
    case 0: return _mm256_shuffle_epi32(pixels, _MM_SHUFFLE(1, 0, 0, 0));
    case 1: return _mm256_shuffle_epi32(pixels, _MM_SHUFFLE(2, 2, 1, 1));
    default: return _mm256_shuffle_epi32(pixels, _MM_SHUFFLE(3, 3, 3, 2));
  }
}

// Colour in groups of eight pixels whose samples lie on consecutive columns:
// with 7 |uy| < 4096 a group's samples lie on one line or on two
// neighbouring ones, so its pixels take their row pair from three lines.
// Groups that step over a column, reach the line's end (a group reads 28
// bytes from its first sample on) and the last pixels of the row go through
// the per-pixel lookup. On consecutive columns pixel i's fractions are
// fx + i (ux - 4096) and, on one line, fy + i uy: each byte lane's weights
// are its pixel's steps (fixed for the row) added to the first pixel's.
__attribute__((target("avx2"))) void BilinearEightsColor(const RotateWindowView& w, uint8_t* dst, int64_t x,
                                                         int64_t y, int64_t count) {
  const int64_t last_column = w.width * 3 < 28 ? -1 : (w.width * 3 - 28) / 3;
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i y_steps = _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(w.uy)));
  const __m256i fraction = _mm256_set1_epi32(static_cast<int32_t>(kFraction));
  // The pixel of each 32-bit lane of group g (see kPairs).
  const __m256i pixel_of[3] = {_mm256_setr_epi32(0, 0, 0, 1, 4, 4, 4, 5), _mm256_setr_epi32(1, 1, 2, 2, 5, 5, 6, 6),
                               _mm256_setr_epi32(2, 3, 3, 3, 6, 7, 7, 7)};
  // Per pixel on, fx moves by d = ux - 4096 and 1 - fx by -d: the 16-bit
  // pair (1 - fx, fx) moves by d 2^16 - d, and fy by uy.
  const int64_t d = w.ux - kOne;
  const __m256i pair_step = _mm256_set1_epi32(static_cast<int32_t>(d * 65535));
  const __m256i fy_step = _mm256_set1_epi32(static_cast<int32_t>(w.uy));
  __m256i wx_steps[3], fy_steps[3];
  for (int g = 0; g < 3; ++g) {
    wx_steps[g] = _mm256_mullo_epi32(pixel_of[g], pair_step);
    fy_steps[g] = _mm256_mullo_epi32(pixel_of[g], fy_step);
  }
  // Pixels from one new line to the next.
  const int64_t run = w.uy == 0 ? kOne : kOne / (w.uy < 0 ? -w.uy : w.uy);
  constexpr int64_t kRunsAhead = 4;
  int64_t i = 0;
  for (; i + 8 <= count; i += 8, x += 8 * w.ux, y += 8 * w.uy, dst += 24) {
    const int64_t c0 = x >> 12;
    const int64_t fx0 = x & kFraction;
    // The eight samples lie on columns c0 .. c0 + 7 when the last one's
    // fraction stays inside its column (the fractions move linearly).
    const int64_t fx7 = fx0 + 7 * d;
    if (fx7 < 0 || fx7 > kFraction || c0 > last_column) {
      Bilinear<3>(w, dst, x, y, 8);
      continue;
    }
    const __m256i wx0 = _mm256_set1_epi32(static_cast<int32_t>((kOne - fx0) | fx0 << 16));
    const __m256i wxl[3] = {_mm256_add_epi32(wx0, wx_steps[0]), _mm256_add_epi32(wx0, wx_steps[1]),
                            _mm256_add_epi32(wx0, wx_steps[2])};
    const int64_t first_row = y >> 12, last_row = (y + 7 * w.uy) >> 12;
    const int64_t top = std::min(first_row, last_row);
    // A line past the window is read only by samples with a zero fraction:
    // any line of the window stands in for it.
    const int64_t offset = c0 * 3;
    const uint8_t* l0 = w.lines[top] + offset;
    const uint8_t* l1 = (top + 1 < w.rows ? w.lines[top + 1] : w.lines[top]) + offset;
    // The samples and their right neighbours on lines l0 and l1.
    const __m256i s0 = PixelsFourAndFour(l0), s1 = PixelsFourAndFour(l1);
    // The next destination row samples these columns one line lower: its
    // lower line is the one below this group's, asked for now (a row on).
    const int64_t below = top + (first_row == last_row ? 2 : 3);
    if (below < w.rows) _mm_prefetch(reinterpret_cast<const char*>(w.lines[below] + offset), _MM_HINT_T0);
    if (first_row == last_row) {
      const __m256i fy0 = _mm256_set1_epi32(static_cast<int32_t>(y & kFraction));
      const __m256i fyl[3] = {_mm256_add_epi32(fy0, fy_steps[0]), _mm256_add_epi32(fy0, fy_steps[1]),
                              _mm256_add_epi32(fy0, fy_steps[2])};
      const __m256i p[3] = {Pairs(s0, 0), Pairs(s0, 1), Pairs(s0, 2)};
      const __m256i q[3] = {Pairs(s1, 0), Pairs(s1, 1), Pairs(s1, 2)};
      BlendEightColorPairs(dst, p, q, wxl, fyl);
      continue;
    }
    // The slanted row has reached a new source line (l2 going down, l0 going
    // up): ask for the line it reaches kRunsAhead runs on.
    const int64_t ahead = w.uy > 0 ? top + 2 + kRunsAhead : top - kRunsAhead;
    if (ahead >= 0 && ahead < w.rows) {
      const int64_t line_bytes = w.width * 3;
      const int64_t column = std::min(((x + kRunsAhead * run * w.ux) >> 12) * 3, line_bytes - 1);
      _mm_prefetch(reinterpret_cast<const char*>(w.lines[ahead] + column), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(w.lines[ahead] + std::min(column + 64, line_bytes - 1)),
                   _MM_HINT_T0);
    }
    // The pixels on the lower pair (l1, l2) take it.
    const __m256i ys = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(y)), y_steps);
    const __m256i fy = _mm256_and_si256(ys, fraction);
    const __m256i lower = _mm256_cmpgt_epi32(_mm256_srai_epi32(ys, 12), _mm256_set1_epi32(static_cast<int32_t>(top)));
    const uint8_t* l2 = (top + 2 < w.rows ? w.lines[top + 2] : w.lines[top]) + offset;
    const __m256i s2 = PixelsFourAndFour(l2);
    __m256i p[3], q[3], fyl[3];
    for (int g = 0; g < 3; ++g) {
      const __m256i on_lower = PerLane(lower, g);
      const __m256i middle = Pairs(s1, g);
      p[g] = _mm256_blendv_epi8(Pairs(s0, g), middle, on_lower);
      q[g] = _mm256_blendv_epi8(middle, Pairs(s2, g), on_lower);
      fyl[g] = PerLane(fy, g);
    }
    BlendEightColorPairs(dst, p, q, wxl, fyl);
  }
  Bilinear<3>(w, dst, x, y, count - i);
}

#endif

template <int kBytes>
void Nearest(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  for (int64_t i = 0; i < count; ++i, x += w.ux, y += w.uy, dst += kBytes) {
    const uint8_t* p = w.lines[y >> 12] + (x >> 12) * kBytes;
    for (int k = 0; k < kBytes; ++k) dst[k] = p[k];
  }
}

}  // namespace

namespace RotateDraw {

void BilinearGray(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  Bilinear<1>(w, dst, x, y, count);
}
void BilinearColor(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  Bilinear<3>(w, dst, x, y, count);
}
void BilinearRunsGray(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  BilinearRuns<1>(w, dst, x, y, count);
}
void BilinearRunsColor(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  BilinearRuns<3>(w, dst, x, y, count);
}
bool EightsColorRun(int64_t uy) { return uy != 0 && 7 * (uy < 0 ? -uy : uy) < kOne && UseAvx2Kernels(); }
void BilinearEightsColor(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  ::BilinearEightsColor(w, dst, x, y, count);
}
void BilinearShallowColor(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  if (EightsColorRun(w.uy))
    ::BilinearEightsColor(w, dst, x, y, count);
  else
    BilinearRuns<3>(w, dst, x, y, count);
}
void NearestGray(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  Nearest<1>(w, dst, x, y, count);
}
void NearestColor(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  Nearest<3>(w, dst, x, y, count);
}

}  // namespace RotateDraw
