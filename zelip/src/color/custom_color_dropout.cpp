/*
 * Replaces pixels whose hue lies in a chosen range with one colour, in place, into a second colour
 * image or into gray. CustomColorDropOut2 checks the images, has load_setting_value_drv turn the
 * settings into two line slopes and a 32-bit mask, then hands each row to one of three line
 * workers. These share IsReplaced, which looks up the pixel's region in the mask. RegionOf unpacks
 * the number DropOutHueRegion packs, so the two must change together.
 */
#include "zelip/src/color/custom_color_dropout.h"

#include <algorithm>
#include <cmath>

#include "zelip/src/color/drop_out_gray.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace {

// Negating in 64 bits keeps the smallest int32_t from overflowing. -30 leaves rest 30 and gives
// 330; -360 leaves 0, which must not become 360.
int32_t HueInCircle(int32_t degrees) {
  if (degrees >= 0) return degrees % 360;
  const int32_t rest = static_cast<int32_t>(-static_cast<int64_t>(degrees) % 360);
  return rest == 0 ? 0 : 360 - rest;
}

// Slope of the line at `degrees`, in 1/512 of D per unit of t, the hue
// angle satisfying tan H = sqrt(3) D / t.
int32_t SlopeOf(int32_t degrees) {
  // 45 degrees gives 295.6, cut to 295. 90 and 270 must not come here: their tangent is far beyond
  // int32_t.
  return static_cast<int32_t>(std::tan(degrees * M_PI / 180.0) * 512.0 / std::sqrt(3.0));
}

struct Region {
  int s, b1, b2, h;
};

Region RegionOf(int k) { return {k & 3, (k >> 2) & 1, (k >> 3) & 1, (k >> 4) & 1}; }

// d is the smaller boundary angle, c the larger. A region with t = 0 is the single hue 90 or 270,
// so angles and flags alone decide.
bool RegionInSector(const Region& k, int32_t d, int32_t c, bool flag_d, bool flag_c) {
  if (k.s == 1 || k.s == 3) {
    const int32_t a = k.h ? 270 : 90;
    return (d < a && a < c) || (a == d && flag_d) || (a == c && flag_c);
  }
  // With t < 0 the hue lies between 90 and 270, and dividing by t reverses the comparison: b1 = 1
  // means past d, b2 = 0 not past c.
  if (k.s == 2) {
    if (c <= 90 || d >= 270) return false;
    if (d > 90) return k.b1 == 1 && (c >= 270 || k.b2 == 0);
    return c >= 270 || k.b2 == 0;
  }
  // With t > 0 the bits read the other way: b1 = 0 is past d, b2 = 1 before c. f is the first
  // quadrant from d upward.
  const bool f = d < 90 && k.h == 0 && k.b1 == 0;
  if (d > 270) return k.h == 1 && k.b1 == 0 && k.b2 == 1;
  if (c >= 270) return f || (k.h == 1 && k.b2 == 1);
  if (c < 90) return k.h == 0 && k.b1 == 0 && k.b2 == 1;
  return f;
}

bool IsReplaced(const uint8_t* px, const tagDROPOUTCOREINFO& core) {
  const int r = px[0], g = px[1], b = px[2];
  const int high = std::max(r, std::max(g, b));
  const int low = std::min(r, std::min(g, b));
  if (high < core.min_brightness) return false;
  // With saturation 64 and high 200 the limit is 150: a pixel whose low is 151 is too gray and
  // stays, one with 150 goes on.
  if (static_cast<int64_t>(high) * (256 - static_cast<int64_t>(core.saturation)) / 256 < low) return false;
  return (core.mask >> DropOutHueRegion(r, g, b, core)) & 1u;
}

}  // namespace

int DropOutHueRegion(int r, int g, int b, const tagDROPOUTCOREINFO& core) {
  const int64_t t = 2 * r - g - b;
  const int64_t d = g - b;
  const int s = t > 0 ? 0 : (t == 0 ? 1 : 2);
  const int h = d < 0 ? 1 : 0;
  // Adding 1 turns < into <= between integers. For a sector from 330 to 30 the slopes are 170 and
  // -170; pure red has t = 510 and D = 0, so b1 = 1, b2 = 0 and the region is 4, which that mask
  // contains.
  const int b1 = 512 * d < core.slope1 * t + (core.flag1 ? 1 : 0) ? 1 : 0;
  const int b2 = 512 * d < core.slope2 * t + (core.flag2 ? 1 : 0) ? 1 : 0;
  return s + 4 * b1 + 8 * b2 + 16 * h;
}

void BuiledTable(uint32_t* mask, int32_t start, int32_t end, int32_t flag1, int32_t flag2) {
  *mask = 0;
  if (start == end) return;
  const int32_t d = std::min(start, end);
  const int32_t c = std::max(start, end);
  const bool wraps = start > end;
  // A wrapping sector is built as its complement, from end to start, and inverted below. The
  // boundary flags therefore swap places and sense.
  const bool flag_d = wraps ? flag2 == 0 : flag1 != 0;
  const bool flag_c = wraps ? flag1 == 0 : flag2 != 0;
  for (int k = 0; k < 32; ++k) {
    if (RegionInSector(RegionOf(k), d, c, flag_d, flag_c)) *mask |= 1u << k;
  }
  if (wraps) *mask = ~*mask;
}

void load_setting_value_drv(const tagDROPOUTINFO2* info, tagDROPOUTCOREINFO* core) {
  const int32_t start = HueInCircle(info->lStartHue);
  const int32_t end = HueInCircle(info->lEndHue);
  BuiledTable(&core->mask, start, end, info->lBoundaryFlag1, info->lBoundaryFlag2);
  const int32_t line[2] = {std::min(start, end), std::max(start, end)};
  int32_t flag[2] = {info->lBoundaryFlag1 != 0, info->lBoundaryFlag2 != 0};
  int32_t slope[2];
  for (int i = 0; i < 2; ++i) {
    // No finite slope describes a vertical line, so a fixed steep one is used. Hues exactly there
    // have t = 0 and were settled by the flags in BuiledTable.
    if (line[i] == 90 || line[i] == 270) {
      slope[i] = start == end ? 16383 : -16383;
      flag[i] = 0;
    } else {
      slope[i] = SlopeOf(line[i]);
    }
  }
  core->slope1 = slope[0];
  core->slope2 = slope[1];
  core->flag1 = flag[0];
  core->flag2 = flag[1];
  for (int c = 0; c < 3; ++c) core->replace[c] = static_cast<uint8_t>(info->dwReplaceColor >> (8 * c));
  core->saturation = info->lSaturation;
  core->min_brightness = info->lMinBrightness;
}

void ColorDropOutCore(uint8_t* line, int64_t count, const tagDROPOUTCOREINFO& core) {
  for (int64_t x = 0; x < count; ++x) {
    uint8_t* px = line + 3 * x;
    if (IsReplaced(px, core)) std::copy(core.replace, core.replace + 3, px);
  }
}

void ColorDropOutCoreCopy(const uint8_t* src, uint8_t* dst, int64_t count, const tagDROPOUTCOREINFO& core) {
  for (int64_t x = 0; x < count; ++x) {
    const uint8_t* px = src + 3 * x;
    const uint8_t* from = IsReplaced(px, core) ? core.replace : px;
    std::copy(from, from + 3, dst + 3 * x);
  }
}

void ColorDropOutCoreToGray(const uint8_t* src, uint8_t* dst, int64_t count, const tagDROPOUTCOREINFO& core) {
  const int replaced = (306 * core.replace[0] + 601 * core.replace[1] + 117 * core.replace[2]) / 1024;
  for (int64_t x = 0; x < count; ++x) {
    const uint8_t* px = src + 3 * x;
    dst[x] = static_cast<uint8_t>(IsReplaced(px, core) ? replaced : DropOutGray(px[0], px[1], px[2]));
  }
}

ZELIP_EXPORT int CustomColorDropOut2(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagDROPOUTINFO2* info) {
  return GuardExport(
      [&]() -> int {
        if (dst == nullptr || info == nullptr || src == nullptr) return static_cast<int>(ZELIP_E_INVALID_ARG);
        if (src->dwRGBOrder != 0) return static_cast<int>(ZELIP_E_UNSUPPORTED);
        if (BitsPerPixel(*src) != 24 || src->lWidth > dst->lWidth || src->lHeight > dst->lHeight) {
          return static_cast<int>(ZELIP_E_INVALID_ARG);
        }
        if (src->lpImage == nullptr || dst->lpImage == nullptr) return static_cast<int>(ZELIP_E_OUT_OF_MEMORY);
        const bool in_place = src->lpImage == dst->lpImage;
        const int64_t dst_bits = BitsPerPixel(*dst);
        // The depth of dst matters only for a separate buffer; in place, only the geometry of src
        // is used.
        if (!in_place && dst_bits != 24 && dst_bits != 8) return static_cast<int>(ZELIP_E_UNSUPPORTED);
        // The buffers must hold the lines the filter touches.
        if (!IsUsableImage(src, RowsNeeded::kMayBeNone) ||
            (!in_place && !IsUsableImage(dst, RowsNeeded::kMayBeNone))) {
          return static_cast<int>(ZELIP_E_INVALID_ARG);
        }
        tagDROPOUTCOREINFO core{};
        load_setting_value_drv(info, &core);
        for (int64_t y = 0; y < src->lHeight; ++y) {
          const uint8_t* from = src->lpImage + y * src->lSync;
          if (in_place) {
            ColorDropOutCore(src->lpImage + y * src->lSync, src->lWidth, core);
          } else if (dst_bits == 24) {
            ColorDropOutCoreCopy(from, dst->lpImage + y * dst->lSync, src->lWidth, core);
          } else {
            ColorDropOutCoreToGray(from, dst->lpImage + y * dst->lSync, src->lWidth, core);
          }
        }
        return 0;
      },
      [](int64_t code) -> int { return static_cast<int>(code); });
}
