/*
 * Remaps 8-bit samples through a brightness table whose gain is adjusted on the way down the
 * image. For each band rawABCFilter has FillNDBuffer reduce the pixels to one analysis byte each,
 * DetectLine count runs of two value classes and move the gain in m_info, and ChangeBrightness
 * write the band below with it. The first band therefore uses the caller's gain.
 * InitializeParameter must succeed before any of this, as it sets the band size, analysis buffer
 * and class table the other steps read.
 */
#include "zelip/src/filters/abc_filter.h"

#include <algorithm>
#include <cstring>

#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace {

// A gain of 1.0 with 14 fraction bits, matching the shift by 14 in BuildTable.
constexpr int32_t kUnityGain = 16384;

}  // namespace

bool CABC::CheckParameter(const tagABCINFO* info) {
  // A negative band height would index rows backwards: refused with zero.
  return info != nullptr && info->dwSize >= sizeof(tagABCINFO) && info->lBandHeight > 0 &&
         info->lScaleA >= 0 && info->lScaleB >= 0 && info->lGain >= 0;
}

void CABC::BuildTable(const tagABCINFO& info, int32_t gain, uint8_t lut[256]) {
  lut[0] = 0;
  for (int64_t v = 1; v < 256; ++v) {
    // 64-bit: large scales saturate instead of wrapping.
    const int64_t c = ((int64_t{info.lScaleA} * v * info.lScaleB) >> 8) * gain;
    // The bound is the largest product that still shifts down to 255; anything above it would wrap
    // in the uint8_t cast.
    lut[v] = c > 255 * int64_t{kUnityGain} + (kUnityGain - 1) ? 255 : static_cast<uint8_t>(c >> 14);
  }
}

bool CABC::InitializeParameter(const tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src,
                               const tagABCINFO* info) {
  if (!IsUsableImage(src) || dst == nullptr || src->lBps != 8) return false;
  m_color = BitsPerPixel(*src) == 24;
  // Colour rows are read as three adjacent samples per pixel, which only order 0 provides.
  if (m_color && src->dwRGBOrder != 0) return false;
  const int64_t row_bytes = src->lWidth * src->lSpp;
  // The destination takes the source's rows at its own stride.
  if (dst->lpImage == nullptr || dst->lSync < row_bytes || !HoldsRows(*dst, 0, src->lHeight, row_bytes)) {
    return false;
  }
  m_info = *info;
  m_width = src->lWidth;
  m_band = info->lBandHeight;
  int64_t cells = 0;
  if (!MulChecked(m_band, m_width, &cells)) ThrowZelipFault(ZELIP_E_OUT_OF_MEMORY);
  m_analysis.assign(static_cast<size_t>(cells), 0);
  for (int v = 0; v < 256; ++v) {
    // Bit 1 marks class 1 and bit 2 class 2, and a value may be in both. The lower bound is
    // outside class 1 but inside class 2: with both lows at 10, value 10 is only in class 2.
    m_class[v] = static_cast<uint8_t>((info->lClass1Low < v && v <= info->lClass1High ? 1 : 0) |
                                      (info->lClass2Low <= v && v <= info->lClass2High ? 2 : 0));
  }
  return true;
}

void CABC::FillNDBuffer(const tagZELIMAGEINFO& image, int64_t first_row) {
  uint8_t lut[256];
  // A negative mode analyses the values as the current gain would output them; otherwise the
  // source values are used.
  const bool after_table = m_info.lMode < 0;
  if (after_table) {
    if (m_info.lGain == 0) {
      std::fill(m_analysis.begin(), m_analysis.end(), 0);
      return;
    }
    BuildTable(m_info, m_info.lGain, lut);
  }
  for (int64_t r = 0; r < m_band; ++r) {
    const uint8_t* row = image.lpImage + (first_row + r) * image.lSync;
    uint8_t* out = m_analysis.data() + r * m_width;
    for (int64_t x = 0; x < m_width; ++x) {
      int value = row[x];
      if (m_color) {
        const uint8_t* p = row + 3 * x;
        // Weights are in 128ths: 38, 75 and 15 add up to 128 and keep a grey of 100 at 100. Other
        // sums or negative weights can leave the byte range, hence the clamp.
        const int64_t weighted = (int64_t{m_info.lWeight[0]} * p[0] + int64_t{m_info.lWeight[1]} * p[1] +
                                  int64_t{m_info.lWeight[2]} * p[2]) >> 7;
        value = static_cast<int>(std::min<int64_t>(255, std::max<int64_t>(0, weighted)));
      }
      out[x] = after_table ? lut[value] : static_cast<uint8_t>(value);
    }
  }
}

void CABC::DetectLine() {
  int64_t runs1 = 0, runs2 = 0;
  for (int64_t r = 0; r < m_band; ++r) {
    const uint8_t* row = m_analysis.data() + r * m_width;
    int64_t count1 = 0, count2 = 0;
    for (int64_t x = 0; x < m_width; ++x) {
      const uint8_t cls = m_class[row[x]];
      if (cls & 1) {
        // The count restarts once a run is long enough, so 25 matching pixels with a run length of
        // 10 count as two runs. Runs do not continue into the next row.
        if (++count1 >= m_info.lClass1Run) {
          ++runs1;
          count1 = 0;
        }
      } else {
        count1 = 0;
      }
      if (cls & 2) {
        if (++count2 >= m_info.lClass2Run) {
          ++runs2;
          count2 = 0;
        }
      } else {
        count2 = 0;
      }
    }
  }
  int64_t gain = m_info.lGain;
  // The low four bits select the rule even for a negative mode: -15 gives 1, while -1 gives 15 and
  // leaves the gain alone.
  switch (static_cast<uint32_t>(m_info.lMode) & 0xF) {
    case 1:
      // Here the class with more runs decides and must also exceed its own threshold; a tie
      // changes nothing. In mode 2 class 1 is simply tried first.
      if (runs1 > runs2 && runs1 > m_info.lClass1Count) {
        gain += m_info.lClass1Step;
      } else if (runs2 > runs1 && runs2 > m_info.lClass2Count) {
        gain += m_info.lClass2Step;
      }
      break;
    case 2:
      if (runs1 > m_info.lClass1Count) {
        gain += m_info.lClass1Step;
      } else if (runs2 > m_info.lClass2Count) {
        gain += m_info.lClass2Step;
      }
      break;
    default:
      break;
  }
  // Steps accumulate from band to band, so the clamp keeps the gain between 0 and 1.0.
  m_info.lGain = static_cast<int32_t>(std::min<int64_t>(kUnityGain, std::max<int64_t>(0, gain)));
}

void CABC::ChangeBrightness(tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src, int64_t first_row,
                            int64_t rows) {
  const int64_t row_bytes = m_width * (m_color ? 3 : 1);
  if (m_info.lGain <= 0) {
    for (int64_t r = first_row; r < first_row + rows; ++r) std::memset(dst.lpImage + r * dst.lSync, 0, row_bytes);
    return;
  }
  uint8_t lut[256];
  BuildTable(m_info, m_info.lGain, lut);
  for (int64_t r = first_row; r < first_row + rows; ++r) {
    const uint8_t* in = src.lpImage + r * src.lSync;
    uint8_t* out = dst.lpImage + r * dst.lSync;
    for (int64_t i = 0; i < row_bytes; ++i) out[i] = lut[in[i]];
  }
}

uint32_t CABC::rawABCFilter(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, const tagABCINFO* info) {
  if (!CheckParameter(info) || !InitializeParameter(dst, src, info)) return ZELIP_E_INVALID_ARG;
  const int64_t height = src->lHeight, band = m_band;
  int64_t written = std::min(band, height);
  ChangeBrightness(*dst, *src, 0, written);
  int64_t r = 0;
  // Runs only while the band to be written ends before the last row. Height 100 and band 30 write
  // rows 30 to 89 here and leave 90 to 99 for the final call.
  for (; r < height - 2 * band; r += band) {
    FillNDBuffer(*src, r);
    DetectLine();
    ChangeBrightness(*dst, *src, r + band, band);
    written = r + 2 * band;
  }
  // The rest with the current gain; rows written already are not written
  // again, so an in-place call does not apply the table twice.
  ChangeBrightness(*dst, *src, written, height - written);
  return ZELIP_OK;
}

ZELIP_EXPORT int ABCFilter(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagABCINFO* info) {
  return GuardExport(
      [&]() -> int {
        if (dst == nullptr || src == nullptr || info == nullptr) return static_cast<int>(ZELIP_E_INVALID_ARG);
        // A new object for each call: gain changes stay in its copy of the parameters and do not
        // reach the caller's info.
        CABC filter;
        return static_cast<int>(filter.rawABCFilter(dst, src, info));
      },
      [](int64_t code) { return static_cast<int>(code); });
}
