/*
 * Lightens or darkens the dark and bright halves of a 24-bit image separately. The core smooths
 * the colour of the source into the destination, then takes each destination pixel to L*a*b*,
 * moves its lightness along a table, scales its chroma and converts it back. One tone object per
 * call holds the lookup tables and the current pixel, so CreateTable and Prepare must run before
 * the first pixel, and Convert_RGB, Change_RGB and Return_RGB must follow in that order for each
 * one. Two zero levels skip all of this and keep the bytes exact.
 */
#include "zelip/src/filters/shadow_highlight.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "zelip/src/filters/shadow_highlight_bilateral.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr int kCubeRootEntries = 10000;
constexpr int kCompandEntries = 30000;
constexpr int kToneEntries = 1000;

// Integer part of x as a table index, within [0, entries).
int TableIndex(float x, int entries) {
  // The negated test also sends NaN to entry 0, and the upper bound is tested before the cast
  // because converting a float beyond int's range is undefined.
  if (!(x > 0)) return 0;
  return x >= static_cast<float>(entries - 1) ? entries - 1 : static_cast<int>(x);
}

}  // namespace

int CShadowHighlight::Range_int(int v, int lo, int hi) { return v >= hi ? hi : (v <= lo ? lo : v); }

float CShadowHighlight::Range_float(float v, float lo, float hi) { return v >= hi ? hi : (v <= lo ? lo : v); }

float CShadowHighlight::Pow_count(int k, float x) {
  switch (k) {
    case 1: return x;
    case 2: return x * x;
    case 3: return x * x * x;
    case 4: return x * x * x * x;
    default: return 0;
  }
}

int CShadowHighlight::CreateTable() {
  try {
    m_cube_root.resize(kCubeRootEntries);
    m_compand.resize(kCompandEntries);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  for (int v = 0; v < 256; ++v) {
    m_linear[v] = v <= 10.3 ? static_cast<float>(v * 0.0003) : static_cast<float>(std::pow(v * 0.0037 + 0.052, 2.4));
  }
  for (int j = 0; j < kCubeRootEntries; ++j) m_cube_root[j] = static_cast<float>(std::cbrt(j / 10000.0));
  // Covers linear values up to 2.9999, because the conversion back can give values above 1. The
  // first 31 entries are not read, as Return_RGB handles values up to 0.00313 with a straight
  // line.
  for (int k = 0; k < kCompandEntries; ++k) {
    m_compand[k] = static_cast<float>(std::pow(k / 10000.0, 0.41666666) * 1.06 - 0.055);
  }
  return 0;
}

void CShadowHighlight::Prepare(int shadow, int highlight) {
  // The power matches the number of blend passes made below, (level / 50) squared rounded up:
  // level 50 gives 19999 / 10000 = 1, level 51 gives 20403 / 10000 = 2 and level 100 gives 4, the
  // highest Pow_count takes.
  auto power = [](int level) { return (4 * level * level + 9999) / 10000; };  // rounded up
  m_highlight_power = power(highlight);
  m_shadow_power = power(shadow);
  const double ch = highlight / 100.0 * 2, dh = ch >= 0 ? -1 : 1;
  const double cs = shadow / 100.0 * 2, fs = cs >= 0 ? 1 : -1;
  for (int i = 0; i < kToneEntries; ++i) {
    // h moves from pass to pass while l, the inverse of the input, stays fixed. At exactly one
    // half neither branch runs and the entry stays neutral.
    double h = i / 1000.0;
    const double l = 1 - h;
    double gain = 1;
    if (l < 0.5) {  // bright input
      double m = ch * ch;
      if (m > 0) {
        const double o = (l - 0.5) * dh + 0.5, s = 1 - 2 * l;
        double t = 0, r = 0;
        // Each pass uses up to 1 of m, and the last takes what is left as its strength. For
        // highlight 50 and i = 750: o = 0.75, t = 0.5, r = 0.875 * 0.5 + 0.375 = 0.8125, so
        // lightness 75 becomes 81.25.
        for (;;) {
          t = m > 1 ? s : s * m;
          const double u = h * (1 - t);
          r = h > 0.5 ? (1 - (1 - (h - 0.5) * 2) * (1 - o)) * t + u : 2 * h * o * t + u;
          m -= 1;
          if (!(m > 0)) break;
          // Carried over only when another pass follows, since the gain below needs the last
          // pass's input h beside its output r.
          h = r;
        }
        const double away = std::abs(1 - h) > 0.01 ? 1 / std::abs(1 - h) : 100;
        gain = 1 - t + t * (away * (1 - r) * 0.5 + (1 / std::abs(h)) * r * 0.5);
        h = r;
      }
    } else if (l > 0.5) {  // dark input
      double m = cs * cs;
      if (m > 0) {
        const double o = fs * 0.5 + 0.5, q = (l - 0.5) * fs + 0.5, s = 2 * l - 1;
        double v = 0, u = 0;
        for (;;) {
          v = m > 1 ? s : s * m;
          const double w = h * (1 - v);
          u = h > 0.5 ? (1 - (1 - (h - 0.5) * 2) * (1 - q)) * v + w : 2 * h * q * v + w;
          m -= 1;
          if (!(m > 0)) break;
          h = u;
        }
        // The cap of 100 avoids dividing by zero at black. For shadow 50 and i = 250, h = 0.25 and
        // u = 0.3125 give 1 - 0.5 + 0.5 * 4 * 0.3125 = 1.125, so chroma rises with the lifted
        // lightness.
        const double near = std::abs(h) > 0.01 ? 1 / std::abs(h) : 100;
        gain = 1 - v + v * (o * near * u + (1 / std::abs(1 - h)) * (1 - u) * (1 - o));
        h = u;
      }
    }
    m_gain[i] = static_cast<float>(gain);
    m_tone[i] = static_cast<float>(h * 1000);
  }
}

void CShadowHighlight::Convert_RGB(uint8_t red, uint8_t green, uint8_t blue) {
  const float r = m_linear[red], g = m_linear[green], b = m_linear[blue];
  auto f = [this](float x) {
    return x > 0.00886f ? m_cube_root[TableIndex(x * 10000, kCubeRootEntries)] : 7.79f * x + 0.138f;
  };
  const float fx = f((0.4124f * r + 0.3576f * g + 0.1805f * b) * 1.052f);
  const float fy = f(0.2126f * r + 0.7152f * g + 0.0722f * b);
  const float fz = f((0.0193f * r + 0.1192f * g + 0.9505f * b) * 0.918f);
  m_L = 116 * fy - 16;
  m_a = 500 * (fx - fy);
  m_b = 200 * (fy - fz);
}

void CShadowHighlight::Change_RGB() {
  // The tables hold lightness 0 .. 99.9: a lightness of 100 reads the last entry.
  const int d = Range_int(static_cast<int>(10 * m_L), 0, kToneEntries - 1);
  const float e = 1 - m_L / 100;
  const int k = e < 0.5f ? m_highlight_power : (e > 0.5f ? m_shadow_power : 0);
  // Power 0 has to skip the scaling, because Pow_count returns 0 for it and would wipe out the
  // colour.
  if (k > 0) {
    const float scale = Pow_count(k, m_gain[d]);
    m_a *= scale;
    m_b *= scale;
  }
  m_L = Range_float(m_tone[d] / 10, 0, 99);
}

void CShadowHighlight::Return_RGB(uint8_t* r, uint8_t* g, uint8_t* b) const {
  const float fy = m_L * 0.00862f + 0.138f;
  const float fx = m_a * 0.002f + fy;
  const float fz = fy - m_b * 0.005f;
  auto inverse = [](float v) { return v > 0.21f ? v * v * v : v * 0.13f - 0.018f; };
  const float X = inverse(fx), Y = inverse(fy), Z = inverse(fz);
  auto compand = [this](float x) {
    const float c = x <= 0.00313f ? x * 12.9f : m_compand[TableIndex(x * 10000, kCompandEntries)];
    // Colours outside the RGB range arrive here negative or above 1; they are limited to 0..255 as
    // integers, since a plain cast to a byte would wrap.
    return static_cast<uint8_t>(Range_int(static_cast<int>(std::lround(c * 255)), 0, 255));
  };
  *r = compand(3.08f * X - 1.54f * Y - 0.544f * Z);
  *g = compand(-0.921f * X + 1.87f * Y + 0.0452f * Z);
  *b = compand(0.0529f * X - 0.204f * Y + 1.16f * Z);
}

namespace shadow_highlight {

int ShadowHighlight(const uint8_t* src, uint8_t* dst, int64_t width, int64_t height, int64_t stride, int,
                    int shadow, int highlight) {
  if (src == nullptr || dst == nullptr || shadow < -100 || shadow > 100 || highlight < -100 || highlight > 100) {
    return -1;
  }
  if (shadow == 0 && highlight == 0) {
    if (dst != src) std::memmove(dst, src, static_cast<size_t>(height * stride));
    return 0;
  }
  CShadowHighlight tone;
  // The tables come first, so a failed allocation leaves the image as it was.
  if (tone.CreateTable() != 0) ThrowZelipFault(ZELIP_E_OUT_OF_MEMORY);
  tone.Prepare(shadow, highlight);
  auto record = [&](const uint8_t* pixels) {
    tagZELIMAGEINFO image{};
    image.lpImage = const_cast<uint8_t*>(pixels);
    image.lWidth = width;
    image.lHeight = height;
    image.lSync = stride;
    image.tImageSize = static_cast<uint64_t>(height * stride);
    image.lBps = 8;
    image.lSpp = 3;
    return image;
  };
  const tagZELIMAGEINFO input = record(src);
  tagZELIMAGEINFO output = record(dst);
  tagBILATERALFILTERINFO smoothing{};
  smoothing.dwSize = sizeof(smoothing);
  smoothing.dwBrightness = 10;
  // None of the smoothed luminance and all of the smoothed chroma: lightness detail survives while
  // colour noise is evened out before the gain can amplify it.
  smoothing.dwLumaWeight = 0;
  smoothing.dwColorWeight = 1000;
  BilateralFilter(&input, &output, &smoothing);
  for (int64_t y = height - 1; y >= 0; --y) {
    uint8_t* row = dst + y * stride;
    for (int64_t x = 0; x < width; ++x) {
      uint8_t* p = row + 3 * x;
      tone.Convert_RGB(p[0], p[1], p[2]);
      tone.Change_RGB();
      tone.Return_RGB(&p[0], &p[1], &p[2]);
    }
  }
  return 0;
}

}  // namespace shadow_highlight

ZELIP_EXPORT int ShadowHighlight(tagZELIMAGEINFO* image, tagSHADOWHIGHLIGHTINFO* info) {
  return GuardExport(
      [&]() -> int {
        // Pixel order only: the tone step reads interleaved pixels.
        if (image == nullptr || info == nullptr || BitsPerPixel(*image) != 24 || image->lpImage == nullptr ||
            image->dwRGBOrder != 0 || !IsUsableImage(image)) {
          return static_cast<int>(ZELIP_E_INVALID_ARG);
        }
        return shadow_highlight::ShadowHighlight(image->lpImage, image->lpImage, image->lWidth, image->lHeight,
                                                 image->lSync, 0, info->lShadow, info->lHighlight);
      },
      [](int64_t code) { return static_cast<int>(code); });
}
