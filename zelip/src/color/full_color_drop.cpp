/*
 * Converts a colour image to 8-bit gray by sorting each pixel into coloured or neutral: coloured
 * pixels read their gray from a table indexed by quantised colour, neutral ones get their
 * luminance computed directly. The setup calls write that table and the test's thresholds, and
 * filtering only reads them, so colours must be set before the image is filtered. The exported
 * functions carry the object as a handle inside the caller's record, in the order create, set,
 * filter, release. Settings accumulate on one handle: a later set call changes just the entries
 * its hues match.
 */
#include "zelip/src/color/full_color_drop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "zelip/src/color/drop_out_gray.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr uint32_t kRecordSize = sizeof(tagFULLCOLORDROPINFO);
// Setting accepts a record from this size upward, while filtering and releasing demand exactly
// kRecordSize.
constexpr uint32_t kSmallestRecord = 44;

int max_color(int a, int b, int c) { return std::max(a, std::max(b, c)); }
int min_color(int a, int b, int c) { return std::min(a, std::min(b, c)); }

// Red takes the low four bits, then green, then blue: (255, 128, 16) gives 15 + 16 * 8 + 256 * 1 =
// 399. Initialize and SetColor unpack the index in the same order, so the three must change
// together.
int QuantisedIndex(int r, int g, int b) { return (r >> 4) + 16 * (g >> 4) + 256 * (b >> 4); }

double HueOf(uint32_t rgb) {
  double hue, saturation, value;
  CFullColorDrop::RGBtoHSV(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF, &hue, &saturation, &value);
  return hue;
}

}  // namespace

void CFullColorDrop::Initialize() {
  // Each entry uses the lower edge of its colour cell: entry 399 stands for (240, 128, 16) and
  // becomes 148.
  for (int i = 0; i < 4096; ++i) m_table[i] = DropOutGray(16 * (i & 15), 16 * ((i >> 4) & 15), 16 * (i >> 8));
  m_type = 0;
  m_mask = 0xE0;
  m_saturation = 20;
  m_brightness = 70;
}

void CFullColorDrop::RGBtoHSV(double r, double g, double b, double* hue, double* saturation, double* value) {
  const double high = std::max(r, std::max(g, b));
  const double low = std::min(r, std::min(g, b));
  const double delta = high - low;
  *value = high;
  *saturation = high == 0 ? 0 : delta / high;
  // Equal samples leave no hue, and returning here also avoids dividing by zero below.
  if (delta == 0) {
    *hue = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  double h;
  if (r == high) {
    // This sector spans -60 to 60 degrees, hence the wrap at the end: (255, 0, 128) gives about
    // -30, stored as 330.
    h = 60 * (g - b) / delta;
  } else if (g == high) {
    h = 60 * (2 + (b - r) / delta);
  } else {
    h = 60 * (4 + (r - g) / delta);
  }
  *hue = h < 0 ? h + 360 : h;
}

// Compares the hue of all 4096 quantised colours with the listed one. Where the ranges of two
// colours overlap, the later call wins; a gray listed colour changes nothing.
void CFullColorDrop::SetColor(uint32_t colour, uint32_t replacement, int32_t range) {
  const double listed = HueOf(colour);
  const uint8_t gray = DropOutGray(replacement);
  for (int i = 0; i < 4096; ++i) {
    const uint32_t quantised = static_cast<uint32_t>(16 * (i & 15)) | static_cast<uint32_t>(16 * ((i >> 4) & 15)) << 8 |
                               static_cast<uint32_t>(16 * (i >> 8)) << 16;
    // Hue is a circle, so the shorter way round counts: 350 and 10 degrees differ by 340, folded
    // to 20.
    double x = std::fabs(HueOf(quantised) - listed);
    if (x > 180) x = 360 - x;
    // A gray colour has no hue: the comparison with NaN fails.
    if (x <= range) m_table[i] = gray;
  }
}

bool CFullColorDrop::SetColors(const uint32_t* colours, const uint32_t* replacements, int32_t count, int32_t range) {
  // Checked before the first write, so a refused range leaves the table as it was.
  if (range < 0 || range > 359) return false;
  for (int32_t i = 0; i < count; ++i) SetColor(colours[i], replacements[i], range);
  return true;
}

void CFullColorDrop::BuildIsGrayTable(uint8_t* table, int size) const {
  for (int v = 0; v < size; ++v) {
    // A zero limit can never exceed a smallest sample, so pixels this dark always count as
    // neutral.
    if (v < m_brightness) {
      table[v] = 0;
      continue;
    }
    const int c = v * m_saturation / 255;
    // The limit is one above v - c because the caller compares with "less than". With share 20, v
    // = 200 gives c = 15 and limit 186, so a smallest sample up to 185 is coloured.
    table[v] = v - c >= 255 ? 0 : static_cast<uint8_t>(v + 1 - c);
  }
}

template <typename Coloured>
void CFullColorDrop::FilterMain(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, Coloured coloured) const {
  const bool planes = src->dwRGBOrder == 1;
  // In plane order a row is three consecutive runs of lSync bytes, so the next row starts three
  // runs later.
  const int64_t stride = planes ? 3 * src->lSync : src->lSync;
  for (int64_t y = 0; y < src->lHeight; ++y) {
    const uint8_t* line = src->lpImage + y * stride;
    uint8_t* out = dst->lpImage + y * dst->lSync;
    for (int64_t x = 0; x < src->lWidth; ++x) {
      int r, g, b;
      if (planes) {
        r = line[x];
        g = line[src->lSync + x];
        b = line[2 * src->lSync + x];
      } else {
        r = line[3 * x];
        g = line[3 * x + 1];
        b = line[3 * x + 2];
      }
      out[x] = coloured(r, g, b) ? m_table[QuantisedIndex(r, g, b)] : DropOutGray(r, g, b);
    }
  }
}

uint32_t CFullColorDrop::FilterImage(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst) const {
  if (src == nullptr || dst == nullptr || src->lBps != 8 || src->lSpp != 3 || dst->lBps != 8 || dst->lSpp != 1 ||
      src->lWidth != dst->lWidth || src->lHeight != dst->lHeight || src->dwRGBOrder > 1) {
    return ZELIP_E_INVALID_ARG;
  }
  if (!IsUsableImage(src, RowsNeeded::kMayBeNone) || !IsUsableImage(dst, RowsNeeded::kMayBeNone)) {
    return ZELIP_E_INVALID_ARG;
  }
  // Type 1 compares the spread of the samples; every other type value uses the mask test.
  if (m_type == 1) {
    uint8_t limit[256];
    BuildIsGrayTable(limit, 256);
    FilterMain(src, dst, [&](int r, int g, int b) { return min_color(r, g, b) < limit[max_color(r, g, b)]; });
  } else {
    const int m = m_mask;
    // Neutral means equal masked bits. Under 0xE0, (100, 110, 120) all reduce to 0x60 and are
    // neutral, while 95 beside 96 falls into another step and counts as coloured.
    FilterMain(src, dst, [m](int r, int g, int b) { return !((r & m) == (g & m) && (g & m) == (b & m)); });
  }
  return 0;
}

ZELIP_EXPORT void* CreateFullColorDropHandle() {
  return GuardExport([]() -> void* { return new CFullColorDrop(); }, [](int64_t) -> void* { return nullptr; });
}

ZELIP_EXPORT int SetFullColorDropInfo(tagFULLCOLORDROPINFO* info) {
  return GuardExport(
      [&]() -> int {
        if (info == nullptr || info->dwSize < kSmallestRecord) return static_cast<int>(ZELIP_E_INVALID_ARG);
        // Fields beyond a shorter record's end read as zero, and a longer record is cut to the
        // known size.
        tagFULLCOLORDROPINFO copy{};
        std::memcpy(&copy, info, std::min(info->dwSize, kRecordSize));
        if (copy.hHandle == nullptr || copy.pDropColor == nullptr) return static_cast<int>(ZELIP_E_INVALID_ARG);
        auto* object = static_cast<CFullColorDrop*>(copy.hHandle);
        object->SetType(copy.lType);
        // One byte serves as mask or share depending on the type; zero keeps the current setting.
        if (copy.lType == 0 && copy.bMaskOrSaturation != 0) object->SetMask(copy.bMaskOrSaturation);
        if (copy.lType == 1) {
          if (copy.bMaskOrSaturation != 0) object->SetSaturation(copy.bMaskOrSaturation);
          if (copy.bBrightness != 0) object->SetBrightness(copy.bBrightness);
        }
        const int32_t count = std::max(0, copy.lColorCount);
        // Declared outside the branch because replacements may point into it until SetColors
        // returns.
        std::vector<uint32_t> fixed;
        const uint32_t* replacements = copy.pReplaceColor;
        if (replacements == nullptr) {
          fixed.assign(static_cast<size_t>(count), copy.lReplaceWhite != 0 ? 0xFFFFFFu : 0u);
          replacements = fixed.data();
        }
        if (!object->SetColors(copy.pDropColor, replacements, count, copy.lHueRange)) {
          return static_cast<int>(ZELIP_E_INVALID_ARG);
        }
        return 0;
      },
      [](int64_t code) -> int { return static_cast<int>(code); });
}

ZELIP_EXPORT int FullColorDropFilterImage(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagFULLCOLORDROPINFO* info) {
  return GuardExport(
      [&]() -> int {
        if (info == nullptr || info->dwSize != kRecordSize || info->hHandle == nullptr) {
          return static_cast<int>(ZELIP_E_INVALID_ARG);
        }
        // The export takes the destination first, FilterImage the source first.
        return static_cast<int>(static_cast<const CFullColorDrop*>(info->hHandle)->FilterImage(src, dst));
      },
      [](int64_t code) -> int { return static_cast<int>(code); });
}

ZELIP_EXPORT int ReleaseFullColorDropHandle(tagFULLCOLORDROPINFO* info) {
  // Returns 1 only when an object was freed; a second release through the same record finds a null
  // handle and returns 0.
  if (info == nullptr || info->dwSize != kRecordSize || info->hHandle == nullptr) return 0;
  delete static_cast<CFullColorDrop*>(info->hHandle);
  info->hHandle = nullptr;  // the record must not keep a freed object
  return 1;
}
