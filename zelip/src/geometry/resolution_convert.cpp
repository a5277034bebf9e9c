/*
 * Scales pages of 1, 8 or 24 bits per pixel to a given width and height. A spread-count table per
 * axis tells what each source sample does: 0 adds it to a group, and a nonzero count closes an
 * open group or, with none open, repeats the sample. The converter takes source lines in order;
 * when the height shrinks it gathers sums over several lines and writes their means, otherwise it
 * stretches each line and copies it as often as needed. Mode, ratios and output must be set before
 * the conversion starts. The exported call picks between a plain copy, this converter and a
 * bicubic one.
 */
#include "zelip/src/geometry/resolution_convert.h"

#include <tmmintrin.h>

#include <algorithm>
#include <cstring>

#include "zelip/src/core/cpu_features.h"

#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace RESCON {

// Spreads dst_count outputs over src_count entries with an integer error term (e - f), so no
// fractions are needed. Reducing 4 to 2 gives 0, 1, 0, 1; enlarging 2 to 5 gives 3, 2. The caller
// provides src_count entries; with a source count of 0 or less the table is left untouched.
void MakeSpreadCountTable(int64_t* table, int64_t dst_count, int64_t src_count) {
  const int64_t d = dst_count, s = src_count;
  if (s <= 0) return;
  if (s == d) {
    std::fill(table, table + s, int64_t{1});
    return;
  }
  int64_t e = 0, f = 0;
  if (s > d) {
    for (int64_t k = 0; k < s; ++k) {
      e += d - 1;
      table[k] = 0;
      if (e - f >= s - d) {
        table[k] = 1;
        f += s - 1;
      }
    }
    // On the last sample the error is d - 1, which reaches s - d only if 2 * d > s. Otherwise the
    // loop leaves the final group open and it is closed here, as in 4 to 2, where the last entry
    // would stay 0.
    if (!(2 * d > s)) table[s - 1] += 1;
    return;
  }
  std::fill(table, table + s, int64_t{0});
  int64_t j = 0;
  // Here the roles are swapped: the loop runs over outputs, counts each one to source j and moves
  // to the next source when the error is large enough. A single source sample never advances and
  // receives all d outputs.
  for (int64_t k = 0; k < d && j < s; ++k) {
    e += s - 1;
    table[j] += 1;
    if (e - f >= d - s) {
      f += d - 1;
      ++j;
    }
  }
}

// Positions are in 1/256 of a sample and run from the first source sample to the last: 4 outputs
// over 6 samples give 0, 426, 853 and 1280, which is 5 * 256. A single output takes position 0,
// which also avoids dividing by zero.
void MakeLinearCountTable(int64_t* table, int64_t dst_count, int64_t src_count) {
  for (int64_t i = 0; i < dst_count; ++i) {
    table[i] = dst_count > 1 ? i * (src_count - 1) * 256 / (dst_count - 1) : 0;
  }
}

bool IsStretch2_3(int64_t dst_width, int64_t src_width) {
  if (src_width <= 0) return false;
  // Truncation puts an exact 2:3 at 170 (200 * 256 / 300), and 171 admits widths slightly above
  // it, such as 201 from 300.
  const int64_t ratio = dst_width * 256 / src_width;
  return ratio == 170 || ratio == 171;
}

// Channels are interleaved and handled one at a time. The sample that closes a group is part of
// its mean, which truncates: 10 and 21 under the table 0, 1 give 15. The output needs room for the
// sum of the table's entries.
void StretchData(uint8_t* dst, const uint8_t* src, int64_t src_width, const int64_t* table,
                 int channels) {
  for (int c = 0; c < channels; ++c) {
    uint8_t* out = dst + c;
    int64_t group_sum = 0, group_size = 0;
    for (int64_t x = 0; x < src_width; ++x) {
      const int v = src[x * channels + c];
      const int64_t k = table[x];
      if (k == 0) {
        group_sum += v;
        ++group_size;
      } else if (group_size > 0) {
        *out = static_cast<uint8_t>((group_sum + v) / (group_size + 1));
        out += channels;
        group_sum = 0;
        group_size = 0;
      } else {
        for (int64_t j = 0; j < k; ++j, out += channels) *out = static_cast<uint8_t>(v);
      }
    }
  }
}

void StretchBinData(uint8_t* dst, const uint8_t* src, int64_t src_width, const int64_t* table) {
  int64_t d = 0, group_black = 0, group_size = 0;
  auto put = [dst](int64_t i, bool black) {
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (i & 7));
    // Writes the bit either way but keeps its neighbours, so bits after the last output pixel keep
    // what the buffer held.
    dst[i >> 3] = black ? (dst[i >> 3] | mask) : (dst[i >> 3] & static_cast<uint8_t>(~mask));
  };
  for (int64_t x = 0; x < src_width; ++x) {
    const bool black = (src[x >> 3] >> (7 - (x & 7))) & 1;
    const int64_t k = table[x];
    if (k == 0) {
      group_black += black;
      ++group_size;
    } else if (group_size > 0) {
      // The closing pixel weighs double against the size of the whole group. Two black pixels give
      // 1 + 2 = 3 > 2 and stay black; white then black gives 2 and turns white.
      put(d++, group_black + 2 * black > group_size + 1);
      group_black = 0;
      group_size = 0;
    } else {
      for (int64_t j = 0; j < k; ++j) put(d++, black);
    }
  }
}

bool StretchFix2_3Data(uint8_t* dst, int64_t dst_width, const uint8_t* src, int64_t src_width,
                       int channels) {
  const int64_t m = dst_width, n = src_width;
  const int64_t g = std::min(n / 3, m / 2);
  // All but the last group use fixed weights; the rest of the line, rm outputs from rn samples, is
  // interpolated to absorb widths that are not exact multiples. For 200 from 300 that is 99 groups
  // and a tail of 2 from 3.
  const int64_t rm = m - 2 * (g - 1), rn = n - 3 * (g - 1);
  // Returns before anything is written, so the caller can run another method on the same output.
  if (g <= 1 || rm <= 1 || rn <= 2) return false;
  std::vector<int64_t> positions(static_cast<size_t>(rm));
  MakeLinearCountTable(positions.data(), rm, rn);
  for (int c = 0; c < channels; ++c) {
    const uint8_t* in = src + c;
    uint8_t* out = dst + c;
    for (int64_t k = 0; k < g - 1; ++k, in += 3 * channels, out += 2 * channels) {
      const int s0 = in[0], s1 = in[channels], s2 = in[2 * channels];
      // The weights 171 and 85 stand for two thirds and one third and add up to 256, so a flat
      // area keeps its value.
      out[0] = static_cast<uint8_t>((s0 * 171 + s1 * 85) >> 8);
      out[channels] = static_cast<uint8_t>((s1 * 85 + s2 * 171) >> 8);
    }
    for (int64_t i = 0; i < rm - 1; ++i) {
      const int64_t q = positions[static_cast<size_t>(i)] / 256;
      const int64_t f = positions[static_cast<size_t>(i)] % 256;
      out[i * channels] = static_cast<uint8_t>(
          ((256 - f) * in[q * channels] + f * in[(q + 1) * channels] + 128) >> 8);
    }
    // The last output is copied directly, because interpolating at position rn - 1 would read one
    // sample past the line.
    out[(rm - 1) * channels] = in[(rn - 1) * channels];
  }
  return true;
}

void PairSumsPlain(uint16_t* sums, const uint8_t* line, int64_t pairs) {
  for (int64_t d = 0; d < pairs; ++d) sums[d] = static_cast<uint16_t>(line[2 * d] + line[2 * d + 1]);
}

// Completes 2 x 2 means from the first line's sums and the second line's samples. Four samples
// reach at most 1020, which shifts down to 255; the result truncates.
void PairMeansPlain(uint8_t* out, const uint16_t* sums, const uint8_t* line, int64_t pairs) {
  for (int64_t d = 0; d < pairs; ++d) {
    out[d] = static_cast<uint8_t>((sums[d] + line[2 * d] + line[2 * d + 1]) >> 2);
  }
}

namespace {

// Compiled for SSSE3 regardless of the rest of the file, so it may run only on a processor that
// has it. Returns how many pairs were done, a multiple of 8, and leaves the remainder to the plain
// loop.
__attribute__((target("ssse3"))) int64_t PairSumGroups(uint16_t* sums, const uint8_t* line,
                                                        int64_t pairs) {
  const __m128i ones = _mm_set1_epi8(1);
  int64_t d = 0;
  for (; d + 8 <= pairs; d += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 2 * d));
    // The samples must be the first operand, which is read as unsigned; the ones are the signed
    // operand. A pair sum of at most 510 cannot saturate.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + d), _mm_maddubs_epi16(v, ones));
  }
  return d;
}

__attribute__((target("ssse3"))) int64_t PairMeanGroups(uint8_t* out, const uint16_t* sums,
                                                         const uint8_t* line, int64_t pairs) {
  const __m128i ones = _mm_set1_epi8(1);
  int64_t d = 0;
  for (; d + 16 <= pairs; d += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 2 * d));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 2 * d + 16));
    const __m128i lo = _mm_add_epi16(_mm_maddubs_epi16(a, ones),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + d)));
    const __m128i hi = _mm_add_epi16(_mm_maddubs_epi16(b, ones),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + d + 8)));
    // Packing puts the eight means of lo before those of hi, which keeps the pixel order.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + d),
                     _mm_packus_epi16(_mm_srli_epi16(lo, 2), _mm_srli_epi16(hi, 2)));
  }
  return d;
}

}  // namespace

void PairSumsVector(uint16_t* sums, const uint8_t* line, int64_t pairs) {
  const int64_t done = PairSumGroups(sums, line, pairs);
  PairSumsPlain(sums + done, line + 2 * done, pairs - done);
}

void PairMeansVector(uint8_t* out, const uint16_t* sums, const uint8_t* line, int64_t pairs) {
  const int64_t done = PairMeanGroups(out, sums, line, pairs);
  PairMeansPlain(out + done, sums + done, line + 2 * done, pairs - done);
}

}  // namespace RESCON

// General converter -------------------------------------------------------------

bool CZelResolutionConvert::SetMode(int64_t bits_per_sample, int64_t samples_per_pixel) {
  if (bits_per_sample == 8 && samples_per_pixel == 1) {
    m_mode = kGray;
  } else if (bits_per_sample == 8 && samples_per_pixel == 3) {
    m_mode = kRGB;
  } else if (bits_per_sample == 1 && samples_per_pixel == 1) {
    m_mode = kBinary;
  } else {
    return false;
  }
  return true;
}

// Needs the mode first: it decides how many sums a pixel has and whether the group and 2:3
// shortcuts may be used.
bool CZelResolutionConvert::SetXRatio(int64_t dst_width, int64_t src_width) {
  if (dst_width <= 0 || src_width <= 0) return false;
  m_dstWidth = dst_width;
  m_srcWidth = src_width;
  m_xTable.assign(static_cast<size_t>(src_width), 0);
  RESCON::MakeSpreadCountTable(m_xTable.data(), dst_width, src_width);
  const int64_t samples = dst_width * (m_mode == kRGB ? 3 : 1);
  m_sums.assign(static_cast<size_t>(samples), 0);
  m_counts.assign(static_cast<size_t>(dst_width + 1), 0);
  m_stretch2_3 = m_mode != kBinary && RESCON::IsStretch2_3(dst_width, src_width);
  m_groupStart.clear();
  // With no entry above 1, each output covers one run of source pixels, so the run boundaries are
  // stored: the table 0, 1, 0, 1 gives 0, 2, 4. Without exactly dst_width runs the list is cleared
  // and Accumulate walks the table instead.
  if (m_mode != kBinary && std::all_of(m_xTable.begin(), m_xTable.end(), [](int64_t e) { return e <= 1; })) {
    m_groupStart.reserve(static_cast<size_t>(dst_width + 1));
    m_groupStart.push_back(0);
    for (int64_t x = 0; x < src_width; ++x) {
      if (m_xTable[static_cast<size_t>(x)] != 0) m_groupStart.push_back(x + 1);
    }
    if (static_cast<int64_t>(m_groupStart.size()) != dst_width + 1) m_groupStart.clear();
  }
  if (m_reciprocal.empty()) {
    m_reciprocal.resize(kReciprocals);
    // Rounded up so that exact multiples do not fall one short: for n = 3 the entry is 1431655766,
    // and 3 times that shifted right by 32 is 1, where a value rounded down would give 0. Entry 0
    // is not computed.
    for (uint64_t n = 1; n < kReciprocals; ++n) m_reciprocal[n] = ((uint64_t{1} << 32) + n - 1) / n;
  }
  return true;
}

bool CZelResolutionConvert::SetYRatio(int64_t dst_height, int64_t src_height) {
  if (dst_height <= 0 || src_height <= 0) return false;
  m_dstHeight = dst_height;
  m_srcHeight = src_height;
  m_yTable.assign(static_cast<size_t>(src_height), 0);
  RESCON::MakeSpreadCountTable(m_yTable.data(), dst_height, src_height);
  return true;
}

bool CZelResolutionConvert::StartConvert() {
  // Gray pages halved both ways take the pair path: same means, fewer steps.
  m_halving = m_mode == kGray && m_srcWidth == 2 * m_dstWidth && m_srcHeight == 2 * m_dstHeight &&
              m_yTable.size() == static_cast<size_t>(m_srcHeight);
  // The sizes alone are not enough; both tables must really alternate 0, 1, since the pair path
  // does not consult them.
  for (int64_t k = 0; m_halving && k < m_srcWidth; ++k) m_halving = m_xTable[static_cast<size_t>(k)] == k % 2;
  for (int64_t k = 0; m_halving && k < m_srcHeight; ++k) m_halving = m_yTable[static_cast<size_t>(k)] == k % 2;
  if (m_halving) m_pairSums.assign(static_cast<size_t>(m_dstWidth), 0);
  m_currentLine = 0;
  m_linesAccumulated = 0;
  m_linesWritten = 0;
  std::fill(m_sums.begin(), m_sums.end(), 0);
  std::fill(m_counts.begin(), m_counts.end(), 0);
  return true;
}

// Returns the number of output lines this source line finished, which may be 0, or -1 without an
// output or with the wrong width. Equal heights take the expanding path, where each line is
// written once.
int64_t CZelResolutionConvert::WriteLine(const uint8_t* line, int64_t width) {
  if (m_pOut == nullptr || width != m_srcWidth) return -1;
  const int64_t written = m_dstHeight < m_srcHeight ? WriteReductLine(line) : WriteExpandLine(line);
  // Advances only after the line is handled, as both paths use m_currentLine as index into the
  // vertical table.
  ++m_currentLine;
  m_linesWritten += written;
  return written;
}

// Closes a group that Accumulate began but no table entry has ended, for input that stops before
// the last source line.
int64_t CZelResolutionConvert::WriteLastLine() {
  if (m_linesAccumulated == 0 || m_pOut == nullptr) return 0;
  EmitReduction();
  WriteToNextLine();
  ++m_linesWritten;
  return 1;
}

// Adds one source line to the running sums and counts, which persist until EmitReduction. A group
// 2 pixels wide over 2 lines ends with a count of 4, and the colour channels share one count per
// pixel.
void CZelResolutionConvert::Accumulate(const uint8_t* line) {
  const int64_t* table = m_xTable.data();
  uint64_t* sums = m_sums.data();
  uint32_t* counts = m_counts.data();
  const int64_t limit = m_dstWidth;
  if (m_mode == kBinary) {
    int64_t d = 0, group_black = 0, group_size = 0;
    for (int64_t x = 0; x < m_srcWidth && d < limit; ++x) {
      const int black = (line[x >> 3] >> (7 - (x & 7))) & 1;
      const int64_t k = table[x];
      if (k == 0) {
        group_black += black;
        ++group_size;
      } else if (group_size > 0) {
        // The closing black pixel adds 2 to the sum but only 1 to the count, so it weighs more
        // than the others in the black decision.
        sums[d] += static_cast<uint64_t>(group_black + 2 * black);
        counts[d] += static_cast<uint32_t>(group_size + 1);
        ++d;
        group_black = group_size = 0;
      } else {
        // Reached when the width grows while the height shrinks: the pixel feeds k separate
        // outputs, and the limit keeps the writes inside the sums.
        for (int64_t j = 0; j < k && d < limit; ++j, ++d) {
          sums[d] += static_cast<uint64_t>(black);
          counts[d] += 1;
        }
      }
    }
  } else if (!m_groupStart.empty()) {
    const int channels = m_mode == kRGB ? 3 : 1;
    const int64_t* start = m_groupStart.data();
    for (int64_t d = 0; d < limit; ++d) {
      const int64_t first = start[d], end = start[d + 1];
      for (int c = 0; c < channels; ++c) {
        uint64_t sum = 0;
        for (int64_t x = first; x < end; ++x) sum += line[x * channels + c];
        sums[d * channels + c] += sum;
      }
      counts[d] += static_cast<uint32_t>(end - first);
    }
  } else {
    const int channels = m_mode == kRGB ? 3 : 1;
    int64_t d = 0, group_size = 0;
    uint64_t group[3] = {0, 0, 0};
    for (int64_t x = 0; x < m_srcWidth && d < limit; ++x) {
      const uint8_t* px = line + x * channels;
      const int64_t k = table[x];
      if (k == 0) {
        for (int c = 0; c < channels; ++c) group[c] += px[c];
        ++group_size;
      } else if (group_size > 0) {
        for (int c = 0; c < channels; ++c) {
          sums[d * channels + c] += group[c] + px[c];
          group[c] = 0;
        }
        counts[d] += static_cast<uint32_t>(group_size + 1);
        ++d;
        group_size = 0;
      } else {
        for (int64_t j = 0; j < k && d < limit; ++j, ++d) {
          for (int c = 0; c < channels; ++c) sums[d * channels + c] += px[c];
          counts[d] += 1;
        }
      }
    }
  }
  ++m_linesAccumulated;
}

void CZelResolutionConvert::EmitReduction() {
  uint8_t* out = WriteToPtr();
  const uint32_t* counts = m_counts.data();
  const uint64_t* sums = m_sums.data();
  if (m_mode == kBinary) {
    std::memset(out, 0, static_cast<size_t>((m_dstWidth + 7) / 8));
    // A zero count ends the line, which also rules out a division by zero.
    for (int64_t d = 0; d < m_dstWidth && counts[d] != 0; ++d) {
      // Black when the weighted sum is at least half the count. In a 2 x 2 group one black closing
      // pixel gives 2 * 2 / 4 = 1 and is black; one black leading pixel gives 2 * 1 / 4 = 0 and
      // stays white.
      if (2 * sums[d] / counts[d] != 0) out[d >> 3] |= static_cast<uint8_t>(0x80u >> (d & 7));
    }
  } else {
    const int channels = m_mode == kRGB ? 3 : 1;
    for (int64_t d = 0; d < m_dstWidth && counts[d] != 0; ++d) {
      const uint32_t n = counts[d];
      for (int c = 0; c < channels; ++c) {
        const uint64_t sum = sums[d * channels + c];
        out[d * channels + c] = static_cast<uint8_t>(
            n < kReciprocals ? (sum * m_reciprocal[n]) >> 32 : sum / n);
      }
    }
  }
  // The next group starts from zero; leftover sums would bleed into the following output line.
  std::fill(m_sums.begin(), m_sums.end(), 0);
  std::fill(m_counts.begin(), m_counts.end(), 0);
  m_linesAccumulated = 0;
}

int64_t CZelResolutionConvert::WriteReductLine(const uint8_t* line) {
  if (m_currentLine >= m_srcHeight) return 0;
  if (m_halving) {
    // The plain and vector versions give the same results and store the sums alike, so the choice
    // can be made anew for each line.
    const bool vector = UseVectorKernels();
    if (m_currentLine % 2 == 0) {
      (vector ? RESCON::PairSumsVector : RESCON::PairSumsPlain)(m_pairSums.data(), line, m_dstWidth);
      return 0;
    }
    (vector ? RESCON::PairMeansVector : RESCON::PairMeansPlain)(WriteToPtr(), m_pairSums.data(), line,
                                                                 m_dstWidth);
    WriteToNextLine();
    return 1;
  }
  Accumulate(line);
  // A 0 keeps the group open for the next source line; the line that carries the nonzero entry is
  // already in the sums when they are emitted.
  if (m_yTable[static_cast<size_t>(m_currentLine)] == 0) return 0;
  EmitReduction();
  WriteToNextLine();
  return 1;
}

void CZelResolutionConvert::Stretch(uint8_t* out, const uint8_t* line) const {
  if (m_mode == kBinary) {
    RESCON::StretchBinData(out, line, m_srcWidth, m_xTable.data());
    return;
  }
  const int channels = m_mode == kRGB ? 3 : 1;
  // Lines too short for the 2:3 groups fall back to group averaging.
  if (m_stretch2_3 && RESCON::StretchFix2_3Data(out, m_dstWidth, line, m_srcWidth, channels)) {
    return;
  }
  RESCON::StretchData(out, line, m_srcWidth, m_xTable.data(), channels);
}

int64_t CZelResolutionConvert::WriteExpandLine(const uint8_t* line) {
  if (m_currentLine >= m_srcHeight) return 0;
  const int64_t repeat = m_yTable[static_cast<size_t>(m_currentLine)];
  if (repeat == 0) return 0;
  uint8_t* first = WriteToPtr();
  Stretch(first, line);
  WriteToNextLine();
  // Only the first copy is computed. The others duplicate m_lOutSync bytes, so each repeated row
  // must have that much room, padding included.
  for (int64_t r = 1; r < repeat; ++r) {
    std::memcpy(WriteToPtr(), first, static_cast<size_t>(m_lOutSync));
    WriteToNextLine();
  }
  return repeat;
}

// Export -------------------------------------------------------------------------

namespace {

constexpr long kInvalid = static_cast<long>(ZELIP_E_INVALID_ARG);
constexpr long kNoLine = static_cast<long>(ZELIP_E_NOT_AVAILABLE);

int64_t RowBytes(const tagZELIMAGEINFO& image) {
  const int64_t bits = BitsPerPixel(image);
  if (bits == 1) return (image.lWidth + 7) / 8;
  if (bits == 24) return image.lWidth * 3;
  return image.lWidth;
}

// Returns the number of lines written, with 0 standing for any refusal: line-order colour, an
// unsupported depth or an empty side. The mode is set before the ratios and StartConvert follows
// both.
int64_t ConvertNormal(const tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src) {
  if (src.dwRGBOrder != 0 && src.lSpp == 3) return 0;
  CZelResolutionConvert converter;
  if (!converter.SetMode(src.lBps, src.lSpp)) return 0;
  if (!converter.SetXRatio(dst.lWidth, src.lWidth) || !converter.SetYRatio(dst.lHeight, src.lHeight)) {
    return 0;
  }
  converter.SetWriteToPtr(dst.lpImage);
  converter.SetWriteToSync(dst.lSync);
  converter.StartConvert();
  int64_t lines = 0;
  for (int64_t y = 0; y < src.lHeight; ++y) {
    const int64_t written = converter.WriteLine(src.lpImage + y * src.lSync, src.lWidth);
    if (written < 0) return 0;
    lines += written;
  }
  return lines;
}

}  // namespace

ZELIP_EXPORT long ResolutionConvert(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src,
                                    tagRESOLUTIONCONVERTINFO* info) {
  return GuardExport(
      [&]() -> long {
        if (dst == nullptr || src == nullptr || info == nullptr) return kInvalid;
        if (dst->lpImage == nullptr || src->lpImage == nullptr) return kInvalid;
        // The size is checked before dwLines is written, so a structure too short to hold it is
        // left alone.
        if (BitsPerPixel(*dst) != BitsPerPixel(*src) || info->dwSize <= 7) return kInvalid;
        if (!IsUsableImage(dst, RowsNeeded::kMayBeNone) ||
            !IsUsableImage(src, RowsNeeded::kMayBeNone)) {
          return kInvalid;
        }
        info->dwLines = 0;
        int64_t lines = 0;
        if (dst->lWidth == src->lWidth && dst->lHeight == src->lHeight) {
          // Copies only the bytes that hold pixels, since the two strides may differ: a 1-bit row
          // of 10 pixels takes 2 bytes.
          const size_t row = static_cast<size_t>(RowBytes(*src));
          for (int64_t y = 0; y < src->lHeight; ++y) {
            std::memcpy(dst->lpImage + y * dst->lSync, src->lpImage + y * src->lSync, row);
          }
          lines = src->lHeight;
        } else if (BitsPerPixel(*src) != 1 &&
                   static_cast<double>(dst->lHeight) > static_cast<double>(src->lHeight) * 1.4) {
          lines = BICUBIC::ConvertPage(*dst, *src);
        } else {
          lines = ConvertNormal(*dst, *src);
        }
        info->dwLines = static_cast<uint32_t>(lines);
        // A page without rows ends here too, as it yields no lines.
        return lines == 0 ? kNoLine : 0;
      },
      [&](int64_t code) -> long {
        // Running out of memory is reported with the same code as a conversion that wrote no line;
        // other codes pass through unchanged.
        return code == static_cast<int64_t>(ZELIP_E_OUT_OF_MEMORY) ? kNoLine : static_cast<long>(code);
      });
}
