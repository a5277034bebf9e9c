/*
 * Converts colour pages to gray and replaces colours within a hue range, partly through library
 * exports and partly with its own loops. Gray conversion builds a new page and hands it over on
 * success, while the hue, dropout and YCbCr functions work on the given page. The profile steers
 * the work: TOGRAY can override the fixed gray weights, and COLORDROPOUT holds the hue radius,
 * colour limits and mixing rates. Overloads taking one colour turn it into a hue range, and those
 * taking a pointer to a page pointer swap the page for its gray copy.
 */
#include "src_ip/zelsdk_color.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "src/base/global_apis.h"
#include "src/base/zellogwrite.h"
#include "src/pipeline/sdk_image.h"
#include "src_ip/zelip_binding.h"
#include "src_ip/zelsdk_accessor.h"
#include "src_ip/zelsdk_page.h"
#include "src_ip/zelsdk_family_ops.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr char kToGray[] = "TOGRAY";
constexpr char kDropOut[] = "COLORDROPOUT";
constexpr std::size_t kDropOutRecord = 36;
constexpr long kLattice = 17;
constexpr long kLatticePoints = kLattice * kLattice * kLattice;  // 4913

// The weights add up to 256 for each type with mode 0, so white keeps its full level.
struct GrayWeights {
  uint32_t mode;
  uint16_t weights[3];
};

// Types 1 to 3 take one channel, 4 to 6 average two, 7 selects mode 1 with zero weights and 8
// weighs the channels almost evenly. Other values, 0 included, get the usual luma weights of about
// 0.30, 0.59 and 0.11.
GrayWeights weights_for(long type) {
  switch (type) {
    case 1: return {0, {256, 0, 0}};
    case 2: return {0, {0, 256, 0}};
    case 3: return {0, {0, 0, 256}};
    case 4: return {0, {0, 128, 128}};
    case 5: return {0, {128, 0, 128}};
    case 6: return {0, {128, 128, 0}};
    case 7: return {1, {0, 0, 0}};
    case 8: return {0, {85, 86, 85}};
    default: return {0, {77, 151, 28}};
  }
}

// "MIXED_RATE_FOR_<channel>_<kind>_<colour>" for the three channels.
void mixed_rates(const char* kind, long type, long rates[3]) {
  static const char kColours[3] = {'R', 'G', 'B'};
  // type must be at least 1, as 0 would give index -1. Types 1 and 4 select R, 2 and 5 G, 3 and 6
  // B: type 5 with kind EMP first reads MIXED_RATE_FOR_R_EMP_G.
  const char colour = kColours[(type - 1) % 3];
  for (int c = 0; c < 3; ++c) {
    char key[64];
    std::snprintf(key, sizeof key, "MIXED_RATE_FOR_%c_%s_%c", kColours[c], kind, colour);
    rates[c] = zelsdk_get_private_profile_int(kToGray, key, 0);
  }
}

bool is_color(IZelImage* image) { return image->bps() * image->spp() == 24; }

CVSKVDSDKImage* gray_page_for(IZelImage* image) {
  return zelsdk_new_page(image->width(), image->height(), 1, 8, image->xdpi(), image->ydpi(), image->width());
}

// Types 1 to 3 with configured rates: the driver's own weighted sum in
// 1/1024.
void drop_with_rates(IZelImage* image, CVSKVDSDKImage* gray, const long rates[3]) {
  for (long y = 0; y < image->height(); ++y) {
    const unsigned char* p = image->img() + y * image->sync();
    unsigned char* out = gray->img() + y * gray->sync();
    for (long x = 0; x < image->width(); ++x, p += 3) {
      // Rates may be negative, so the sum is clamped before it is narrowed to a byte. Rates 512,
      // 512, 0 on the pixel 200, 100, 50 give 153600 >> 10 = 150.
      int64_t v = (static_cast<int64_t>(rates[0]) * p[0] + static_cast<int64_t>(rates[1]) * p[1] +
                   static_cast<int64_t>(rates[2]) * p[2]) >> 10;
      out[x] = static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
}

// Wraps an angle into 0 to 359. A range of -10 to 10 becomes 350 to 10, so the lower bound may end
// up above the upper one when the range crosses red.
long hue_in_range(long hue) {
  while (hue < 0) hue += 360;
  while (hue >= 360) hue -= 360;
  return hue;
}

int channel(unsigned rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

}  // namespace

// With UseMixedRate set, types 1 to 3 are summed by drop_with_rates without loading the library;
// the rest go through ToGrayFunc. *out is assigned on success alone, and the new page is released
// when the library cannot be used or reports an error.
long zelsdk_color2gray(IZelImage* image, IZelImage** out, long gray_type) {
  if (!image || !out || !is_color(image) || image->comptype() != 0 || !image->img()) return -1;
  CVSKVDSDKImage* gray = gray_page_for(image);
  if (!gray) return -1;
  const bool mixed = zelsdk_get_private_profile_int(kToGray, "UseMixedRate", 0) != 0;
  if (mixed && gray_type >= 1 && gray_type <= 3) {
    long rates[3];
    mixed_rates("DROP", gray_type, rates);
    drop_with_rates(image, gray, rates);
    *out = gray;
    return 0;
  }
  CZelIPDllSingle dll({"ToGrayFunc"}, ZelipExportsMissing::kCheckedAtCall);
  const auto to_gray = dll.load() == 0 ? dll.proc<PFN_ToGrayFunc>(0) : nullptr;
  if (!to_gray) {
    // loaded() tells a library without the export, which is reported here, from one that did not
    // load.
    if (dll.loaded()) std::fprintf(stderr, "ToGrayFunc is not found.\r\n");
    gray->Release();
    return -1;
  }
  GrayWeights weights = weights_for(gray_type);
  if (mixed && gray_type >= 4 && gray_type <= 6) {
    long rates[3];
    mixed_rates("EMP", gray_type, rates);
    // The configured rates replace the three weights while the mode stays 0. They are narrowed to
    // 16 bits, so a value outside 0 to 65535 does not arrive unchanged.
    for (int c = 0; c < 3; ++c) weights.weights[c] = static_cast<uint16_t>(rates[c]);
  }
  tagGRAYFUNCSTRUCT record{};
  record.cbSize = sizeof record;
  record.dwMode = weights.mode;
  for (int c = 0; c < 3; ++c) record.wWeight[c] = weights.weights[c];
  tagZELIMAGEINFO source_info;
  tagZELIMAGEINFO gray_info;
  zelsdk_describe_image(image, &source_info);
  zelsdk_describe_image(gray, &gray_info);
  // The destination comes first and the source second; exchanged, the library would write into the
  // colour page.
  const long answer = to_gray(&gray_info, &source_info, &record);
  if (answer != 0) {
    std::fprintf(stderr, "function error. error code = %d\r\n", static_cast<int>(answer));
    gray->Release();
    return answer;
  }
  *out = gray;
  return 0;
}

long zelsdk_color2gray(IZelImage* image, IZelImage** out) { return zelsdk_color2gray(image, out, 0); }

long zelsdk_color2gray(IZelImage** page, long gray_type) {
  WriteLog("zelsdk_color2gray() start");
  IZelImage* gray = nullptr;
  const long answer = zelsdk_color2gray(*page, &gray, gray_type);
  // The page is exchanged after success alone, so on failure *page still refers to the colour
  // page.
  if (answer == 0) zelsdk_replace_page(page, gray);
  WriteLog("zelsdk_color2gray() end");
  return answer;
}

long zelsdk_color2gray(IZelImage** page) { return zelsdk_color2gray(page, 0); }

long zelsdk_fullcolorcontrol(IZelImage* image, long hue_from, long hue_to, unsigned replacement) {
  WriteLog("zelsdk_fullcolorcontrol() start");
  if (image->spp() != 3) {
    WriteLog("not color image.");
    return -1;
  }
  CZelIPDllSingle dll({"CustomColorDropOut2"});
  if (dll.load() != 0) return -1;
  ZelipRecord<kDropOutRecord> record;
  // The record is filled by byte offset, with its own size first, and both hue bounds must be
  // wrapped before they are stored as unsigned values.
  record.set<uint32_t>(0, kDropOutRecord);
  // The mask keeps the low byte, so a configured 300 arrives as 44.
  record.set<uint32_t>(4, static_cast<uint32_t>(zelsdk_get_private_profile_int(kDropOut, "Saturation", 50)) & 0xFF);
  record.set<uint32_t>(8, static_cast<uint32_t>(zelsdk_get_private_profile_int(kDropOut, "Value", 50)) & 0xFF);
  record.set<uint32_t>(12, static_cast<uint32_t>(hue_in_range(hue_from)));
  record.set<uint32_t>(16, static_cast<uint32_t>(hue_in_range(hue_to)));
  record.set<uint32_t>(20, 1);
  record.set<uint32_t>(24, 1);
  record.set<uint32_t>(28, replacement);
  tagZELIMAGEINFO info;
  zelsdk_describe_image(image, &info);
  // The same description serves as source and destination, so the page is changed in place.
  const long answer = dll.proc<ZelipImageFunc>(0)(&info, &info, record.data());
  if (answer != 0) WriteLog("zelsdk_fullcolorcontrol() fullcolordrop error = %ld", answer);
  WriteLog("zelsdk_fullcolorcontrol() end");
  return answer;
}

// Dropping and emphasising are one operation with a different replacement: white here, black in
// zelsdk_fullcoloremphasis.
long zelsdk_fullcolordrop(IZelImage* image, long hue_from, long hue_to) {
  return zelsdk_fullcolorcontrol(image, hue_from, hue_to, 0xFFFFFFu);
}

long zelsdk_fullcoloremphasis(IZelImage* image, long hue_from, long hue_to) {
  return zelsdk_fullcolorcontrol(image, hue_from, hue_to, 0u);
}

// A colour without a usable hue returns 0 and leaves the page unchanged, so 0 does not prove that
// anything was replaced. Otherwise the range is the hue plus and minus the radius: pure red has
// hue 0, which with radius 10 covers 350 to 10.
long zelsdk_fullcolorcontrol(IZelImage* image, unsigned rgb, unsigned replacement) {
  if (!IsValidColor(rgb)) return 0;
  const long radius = zelsdk_get_private_profile_int(kDropOut, "Radius", 10);
  const long hue = get_hue_angle(rgb);
  return zelsdk_fullcolorcontrol(image, hue - radius, hue + radius, replacement);
}

long zelsdk_fullcolordrop(IZelImage* image, unsigned rgb) { return zelsdk_fullcolorcontrol(image, rgb, 0xFFFFFFu); }
long zelsdk_fullcoloremphasis(IZelImage* image, unsigned rgb) { return zelsdk_fullcolorcontrol(image, rgb, 0u); }

// Red is in the low byte and lies at angle 0. The colour 255, 128, 0 gives atan2(221.7, 382),
// about 30.1 degrees, truncated to 30. A gray also gives 0, which is why zelsdk_fullcolorcontrol
// asks IsValidColor first.
long get_hue_angle(unsigned rgb) {
  const double r = channel(rgb, 0);
  const double g = channel(rgb, 8);
  const double b = channel(rgb, 16);
  double angle = std::atan2((g - b) * 1.7320508075688772, 2 * r - g - b);
  // atan2 returns negative angles for hues past 180 degrees; a full turn brings them into 180 to
  // 360.
  if (angle < 0) angle += 2 * M_PI;
  long degrees = static_cast<long>(angle * 360 / (2 * M_PI));
  return degrees < 0 ? 0 : (degrees > 359 ? 359 : degrees);
}

// Grays are refused whatever the settings. Beyond that, the spread must reach CHROMA_TH / 256 of
// the brightest channel: with 51, the colour 200, 170, 170 fails (7680 < 10200) and 200, 150, 150
// passes (12800). The brightest channel must also reach BLACK_TH.
bool IsValidColor(unsigned rgb) {
  const int r = channel(rgb, 0);
  const int g = channel(rgb, 8);
  const int b = channel(rgb, 16);
  const int high = std::max(r, std::max(g, b));
  const int low = std::min(r, std::min(g, b));
  if (high == low) return false;
  if ((high - low) * 256 < high * zelsdk_get_private_profile_int(kDropOut, "CHROMA_TH", 51)) return false;
  return high >= zelsdk_get_private_profile_int(kDropOut, "BLACK_TH", 50);
}

// Converts in place. Index 0 selects the forward export; zelsdk_ycc2rgb names the same list and
// takes index 1.
long zelsdk_rgb2ycc(IZelImage* image) {
  CZelIPDll<2> dll({"RGBtoYCbCr", "YCbCrtoRGB"});
  if (dll.load() != 0) return -1;
  tagZELIMAGEINFO info;
  zelsdk_describe_image(image, &info);
  return dll.proc<PFN_RGBtoYCbCr>(0)(&info, &info);
}

long zelsdk_ycc2rgb(IZelImage* image) {
  CZelIPDll<2> dll({"RGBtoYCbCr", "YCbCrtoRGB"});
  if (dll.load() != 0) return -1;
  tagZELIMAGEINFO info;
  zelsdk_describe_image(image, &info);
  return dll.proc<PFN_YCbCrtoRGB>(1)(&info, &info);
}

// The required lead t grows as red darkens: 1 at r = 255, but 127 * 69 / 255 + 1 = 35 at r = 128.
// Red must lead just one of the other channels by more than t, so yellow 255, 255, 0 passes here
// and in IsGreen too.
bool IsRed(unsigned char r, unsigned char g, unsigned char b) {
  const int t = ((255 - r) * 69) / 255 + 1;
  return r >= g && r >= b && (r > g + t || r > b + t);
}

bool IsGreen(unsigned char r, unsigned char g, unsigned char b) {
  const int t = ((255 - r) * 69) / 255 + 1;
  return g >= r && g >= b && (g > r + t || g > b + t);
}

bool IsBlue(unsigned char r, unsigned char g, unsigned char b) {
  const int t = ((255 - r) * 49) / 255 + 1;
  return b >= g && b >= r && (b > g + t || b > r + t);
}

// Weights are in 1/1024, and the result goes into all three channels, so the page stays 24-bit and
// merely looks gray. The rows must hold three bytes per pixel.
long ColorMixFilter(IZelImage* image, long red_weight, long green_weight, long blue_weight) {
  for (long y = 0; y < image->height(); ++y) {
    unsigned char* p = image->img() + y * image->sync();
    for (long x = 0; x < image->width(); ++x, p += 3) {
      const long v = red_weight * p[0] + green_weight * p[1] + blue_weight * p[2];
      // 262143 is 256 * 1024 - 1, the largest sum that still shifts down to 255.
      const unsigned char out = static_cast<unsigned char>(v < 0 ? 0 : (v > 262143 ? 255 : v >> 10));
      p[0] = p[1] = p[2] = out;
    }
  }
  return 0;
}

// Type 1 mixes the page to gray; types 2 and 3 keep colour and apply a lookup table in which green
// or blue points are white. The default rates for type 1 add up to 1024, so white stays 255, while
// pure red gives 255 * 1485 = 378675 and is clamped to 255, vanishing into the paper.
long zelsdk_colordropout_single(IZelImage* image, unsigned type) {
  if (type == 1) {
    if (!is_color(image) || !image->img()) return -1;
    return ColorMixFilter(image, zelsdk_get_private_profile_int(kDropOut, "MIXED_RATE_FOR_R_DROP_R", 1485),
                          zelsdk_get_private_profile_int(kDropOut, "MIXED_RATE_FOR_G_DROP_R", -645),
                          zelsdk_get_private_profile_int(kDropOut, "MIXED_RATE_FOR_B_DROP_R", 184));
  }
  if (type != 2 && type != 3) return -1;
  std::unique_ptr<unsigned char[]> lattice(new (std::nothrow) unsigned char[3 * kLatticePoints]);
  if (!lattice) return -1;
  // One allocation holds three consecutive planes of 4913 bytes, one for each output channel.
  unsigned char* planes[3] = {lattice.get(), lattice.get() + kLatticePoints, lattice.get() + 2 * kLatticePoints};
  for (long k = 0; k < kLattice; ++k)
    for (long j = 0; j < kLattice; ++j)
      for (long i = 0; i < kLattice; ++i) {
        // Red varies fastest and blue slowest: i = 1, j = 2, k = 3 gives 867 + 34 + 1 = 902.
        const long entry = k * kLattice * kLattice + j * kLattice + i;
        // The 17 points include both ends of the range: index 8 gives 127 and index 16 gives 255.
        const auto r = static_cast<unsigned char>(i * 255 / 16);
        const auto g = static_cast<unsigned char>(j * 255 / 16);
        const auto b = static_cast<unsigned char>(k * 255 / 16);
        const bool drop = type == 2 ? IsGreen(r, g, b) : IsBlue(r, g, b);
        planes[0][entry] = drop ? 255 : r;
        planes[1][entry] = drop ? 255 : g;
        planes[2][entry] = drop ? 255 : b;
      }
  return zelsdk_srgb_newtype_table(image, planes[0], planes[1], planes[2], kLatticePoints);
}

// A page that is already 1-bit or single-channel returns 0 without setting *out, so callers must
// start from a null pointer and test it, as the overload below does.
long color2gray_internal(IZelImage* image, IZelImage** out) {
  if (image->bps() == 1 || image->spp() == 1) {
    std::fprintf(stderr, "color2gray_internal() end (skipped)\r\n");
    return 0;
  }
  CVSKVDSDKImage* gray = gray_page_for(image);
  if (!gray) return -1;
  if (!copy_through_accessors(image, gray, 128)) {
    gray->Release();
    return -1;
  }
  *out = gray;
  return 0;
}

long color2gray_internal(IZelImage** page) {
  IZelImage* gray = nullptr;
  const long answer = color2gray_internal(*page, &gray);
  if (answer == 0 && gray) zelsdk_replace_page(page, gray);
  return answer;
}
