// Bicubic enlargement: cubic convolution with parameter a = -8 (A = -1),
// fixed weights for twice, four times and two to three across, general
// positions otherwise; vertically over a ring of four enlarged lines.
#include <algorithm>
#include <cstring>
#include <vector>

#include "zelip/src/core/validate.h"
#include "zelip/src/geometry/resolution_convert.h"

namespace BICUBIC {

namespace {

constexpr int64_t kA = -8;

// Rounds to nearest for both signs: kA * 16384 / 27 is about -4854.52 and becomes -4855, where
// plain integer division would cut it to -4854.
constexpr int64_t RoundedDiv(int64_t n, int64_t d) { return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d); }

inline uint8_t Clamp(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The right-edge tail (and any line too short for the cubic window): source
// samples at their own positions, linear between neighbours, linear
// extrapolation beyond the last one, clamped. Position = num / den.
inline uint8_t Linear(const uint8_t* s, int64_t n, int channels, int64_t num, int64_t den) {
  if (n == 1) return s[0];
  int64_t q = num / den;
  // Holding q at the last pair lets p exceed den, which is the extrapolation. Doubling 4 samples,
  // pixel 7 has num 7 and den 2: q = 2, p = 3, and samples 100 and 110 give (-100 + 330) / 2 =
  // 115.
  if (q > n - 2) q = n - 2;
  const int64_t p = num - q * den;
  return Clamp(((den - p) * s[q * channels] + p * s[(q + 1) * channels]) / den);
}

void ExpandGeneral(uint8_t* dst, int64_t m, const uint8_t* s, int64_t n, int channels) {
  const int64_t step = (int64_t{1} << 20) / m;
  for (int64_t k = 0; k < m; ++k) {
    const int64_t pos = k * n;
    const int64_t q = pos / m, r = pos % m;
    uint8_t v;
    // The cubic needs samples q - 1 to q + 2, so the first interval is linear and the last ones go
    // to Linear.
    if (q == 0 && n >= 2) {
      v = static_cast<uint8_t>(std::min<int64_t>(255, ((m - r) * s[0] + r * s[channels]) / m));
    } else if (q >= 1 && q <= n - 3) {
      // Turns r into 64ths. The reciprocal is rounded down, so t can fall one short: for m = 6 and
      // r = 3 it is 174762 * 192 >> 20 = 31, not 32.
      const int t = static_cast<int>((step * 64 * r) >> 20);
      v = t == 0 ? s[q * channels]
                 : Mix(t, s[(q - 1) * channels], s[q * channels], s[(q + 1) * channels],
                       s[(q + 2) * channels]);
    } else {
      v = Linear(s, n, channels, pos, m);
    }
    dst[k * channels] = v;
  }
}

void ExpandTwice(uint8_t* dst, int64_t m, const uint8_t* s, int64_t n, int channels) {
  auto at = [&](int64_t i) -> int64_t { return s[i * channels]; };
  int64_t k = 0;
  if (n >= 2) {
    dst[0] = s[0];
    dst[channels] = static_cast<uint8_t>((at(0) + at(1)) >> 1);
    k = 2;
    for (int64_t i = 1; i <= n - 3; ++i, k += 2) {
      dst[k * channels] = s[i * channels];
      // The halfway weights are -64, 320, 320 and -64 over 512. Samples 0, 255, 255, 255 give
      // 146880 / 512 = 286, hence the clamp.
      dst[(k + 1) * channels] =
          Clamp(((32 - kA) * 8 * (at(i) + at(i + 1)) + kA * 8 * (at(i - 1) + at(i + 2))) / 512);
    }
  }
  // The loop above stops before its window would pass the last sample; Linear fills what is left,
  // which is the whole line when n is 1.
  for (; k < m; ++k) dst[k * channels] = Linear(s, n, channels, k, 2);
}

void ExpandQuadruple(uint8_t* dst, int64_t m, const uint8_t* s, int64_t n, int channels) {
  auto at = [&](int64_t i) -> int64_t { return s[i * channels]; };
  int64_t k = 0;
  if (n >= 2) {
    dst[0] = s[0];
    dst[channels] = static_cast<uint8_t>((3 * at(0) + at(1)) >> 2);
    dst[2 * channels] = static_cast<uint8_t>((at(0) + at(1)) >> 1);
    dst[3 * channels] = static_cast<uint8_t>((at(0) + 3 * at(1)) >> 2);
    k = 4;
    for (int64_t i = 1; i <= n - 3; ++i, k += 4) {
      const int64_t a = at(i - 1), b = at(i), c = at(i + 1), d = at(i + 2);
      dst[k * channels] = s[i * channels];
      // At a quarter the weights are -72, 456, 152 and -24, summing to 512; the three-quarter
      // pixel uses them mirrored.
      dst[(k + 1) * channels] =
          Clamp((a * 9 * kA + b * (432 - 3 * kA) + c * (80 - 9 * kA) + d * 3 * kA) / 512);
      dst[(k + 2) * channels] = Clamp(((256 - 8 * kA) * (b + c) + 8 * kA * (a + d)) / 512);
      dst[(k + 3) * channels] =
          Clamp((a * 3 * kA + b * (80 - 9 * kA) + c * (432 - 3 * kA) + d * 9 * kA) / 512);
    }
  }
  for (; k < m; ++k) dst[k * channels] = Linear(s, n, channels, k, 4);
}

void ExpandTwoToThree(uint8_t* dst, int64_t m, const uint8_t* s, int64_t n, int channels) {
  auto at = [&](int64_t i) -> int64_t { return s[i * channels]; };
  // The four weights rounded to nearest so that they sum to 8192: truncated
  // they sum to 8191 and a flat page would darken by one level.
  constexpr int64_t c = RoundedDiv((7 - 4 * kA) * 8192, 27);
  constexpr int64_t d = RoundedDiv(kA * 16384, 27);
  constexpr int64_t e = RoundedDiv((10 - kA) * 16384, 27);
  constexpr int64_t f = RoundedDiv(kA * 32768, 27);
  static_assert(c + d + e + f == 8192, "two-to-three weights keep a flat line flat");
  int64_t k = 0;
  if (n >= 3) {
    dst[0] = s[0];
    dst[channels] = static_cast<uint8_t>((341 * at(0) + 683 * at(1)) >> 10);
    dst[2 * channels] = static_cast<uint8_t>((683 * at(1) + 341 * at(2)) >> 10);
    k = 3;
    // Two source samples make three pixels, and the third reads up to i + 3, which is why i stops
    // at n - 4.
    for (int64_t i = 2; i <= n - 4; i += 2, k += 3) {
      dst[k * channels] = s[i * channels];
      dst[(k + 1) * channels] =
          Clamp((c * at(i) + d * at(i - 1) + e * at(i + 1) + f * at(i + 2)) / 8192);
      dst[(k + 2) * channels] =
          Clamp((e * at(i + 1) + f * at(i) + c * at(i + 2) + d * at(i + 3)) / 8192);
    }
  }
  // Destination pixel k lies at source position 2k / 3.
  for (; k < m; ++k) dst[k * channels] = Linear(s, n, channels, 2 * k, 3);
}

}  // namespace

// The four weights for a point t 64ths past the second sample sum to 2^18, so flat areas keep
// their level; with kA a multiple of 8 the divisions are exact. At t = 0 they are 0, 2^18, 0, 0
// and at t = 32 they are -32768, 163840, 163840, -32768.
void Weights(int t, int64_t w[4]) {
  const int64_t a = kA, x = t, y = 64 - t;
  w[0] = a * ((x + 64) * ((x + 64) * (x - 256) + 0x8000) - 0x100000) / 8;
  w[1] = ((a + 16) * x * x * x - 64 * (a + 24) * x * x + 0x200000) / 8;
  w[2] = ((a + 16) * y * y * y - 64 * (a + 24) * y * y + 0x200000) / 8;
  w[3] = (a * ((x + 192) * (x - 128) + 0x8000) * (128 - x) - a * (int64_t{1} << 20)) / 8;
}

uint8_t Mix(int t, int p0, int p1, int p2, int p3) {
  if (t == 0) return static_cast<uint8_t>(p1);
  int64_t w[4];
  Weights(t, w);
  return Clamp((w[0] * p0 + w[1] * p1 + w[2] * p2 + w[3] * p3) / (int64_t{1} << 18));
}

void ExpandLine(uint8_t* dst, int64_t dst_width, const uint8_t* src, int64_t src_width,
                int channels) {
  for (int c = 0; c < channels; ++c) {
    // Ratios are compared by multiplication, so only exact ones take the fixed-weight routines.
    // Offsetting both pointers by c and stepping by channels lets each routine work on a single
    // channel.
    if (dst_width == 2 * src_width) {
      ExpandTwice(dst + c, dst_width, src + c, src_width, channels);
    } else if (dst_width == 4 * src_width) {
      ExpandQuadruple(dst + c, dst_width, src + c, src_width, channels);
    } else if (3 * src_width == 2 * dst_width) {
      ExpandTwoToThree(dst + c, dst_width, src + c, src_width, channels);
    } else {
      ExpandGeneral(dst + c, dst_width, src + c, src_width, channels);
    }
  }
}

// Returns the number of lines written, or 0 when the source's format or the sizes cannot be
// handled. dst is written with src's channel count, so its stride must hold m * channels bytes.
int64_t ConvertPage(const tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src) {
  if (src.lBps != 8 || (src.lSpp != 1 && src.lSpp != 3)) return 0;
  if (src.lSpp == 3 && src.dwRGBOrder != 0) return 0;
  const int channels = static_cast<int>(src.lSpp);
  const int64_t m = dst.lWidth, n = src.lWidth;
  const int64_t dst_h = dst.lHeight, src_h = src.lHeight;
  if (m <= 0 || dst_h <= 0 || src_h <= 0) return 0;
  const size_t line_bytes = static_cast<size_t>(m * channels);
  // Ring of four horizontally converted source lines, by line number mod 4.
  std::vector<uint8_t> ring(line_bytes * 4);
  std::vector<int64_t> narrow_table;
  if (m < n) {
    // Narrower destination: the lines are reduced by group averaging.
    narrow_table.resize(static_cast<size_t>(n));
    RESCON::MakeSpreadCountTable(narrow_table.data(), m, n);
  }
  int64_t loaded = 0;  // source lines converted so far
  auto line = [&](int64_t y) -> const uint8_t* {
    // Lines are converted in order, even ones nothing asks for, and each overwrites the one four
    // before it. Only the newest four can be read, so requests must not go back further; k never
    // falls as j rises, which keeps this true.
    while (loaded <= y) {
      uint8_t* slot = ring.data() + static_cast<size_t>(loaded % 4) * line_bytes;
      const uint8_t* in = src.lpImage + loaded * src.lSync;
      if (m == n) {
        std::memcpy(slot, in, line_bytes);
      } else if (m > n) {
        ExpandLine(slot, m, in, n, channels);
      } else {
        RESCON::StretchData(slot, in, n, narrow_table.data(), channels);
      }
      ++loaded;
    }
    return ring.data() + static_cast<size_t>(y % 4) * line_bytes;
  };
  for (int64_t j = 0; j < dst_h; ++j) {
    uint8_t* out = dst.lpImage + j * dst.lSync;
    const int64_t pos = j * src_h;
    const int64_t k = pos / dst_h;
    if (src_h == 1) {
      std::memcpy(out, line(0), line_bytes);  // nothing to interpolate from
    } else if (k >= 1 && k <= src_h - 3) {
      const int t = static_cast<int>((pos % dst_h) * 64 / dst_h);
      const uint8_t* p0 = line(k - 1);
      const uint8_t* p1 = line(k);
      const uint8_t* p2 = line(k + 1);
      // Loading k + 2 evicts nothing newer than k - 2, so the three pointers taken before it stay
      // valid.
      const uint8_t* p3 = line(k + 2);
      for (size_t i = 0; i < line_bytes; ++i) out[i] = Mix(t, p0[i], p1[i], p2[i], p3[i]);
    } else {
      // First interval, last interval and beyond the last line: linear.
      const int64_t base = std::min(k, src_h - 2);
      // Past the last line t exceeds 64 and extrapolates: going from 4 lines to 8, j = 7 has base
      // 2 and t = (28 - 16) * 64 / 8 = 96, which gives weights -32 and 96.
      const int64_t t = (pos - base * dst_h) * 64 / dst_h;
      const uint8_t* p0 = line(base);
      const uint8_t* p1 = line(base + 1);
      for (size_t i = 0; i < line_bytes; ++i) {
        out[i] = t == 0 ? p0[i] : Clamp((p0[i] * (64 - t) + t * p1[i]) / 64);
      }
    }
  }
  return dst_h;
}

}  // namespace BICUBIC
