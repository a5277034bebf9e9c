/*
 * Turns gray pages into new 1-bit pages, through the image library or, in gray2binary_internal,
 * pixel by pixel through accessors. Most library forms look up a slice for the brightness in the
 * ini and pass it to tobinary_core, which makes the result page, loads the library, runs the
 * binariser and releases its state. The adaptive form takes the same route with its own export and
 * parameter record. A result page is handed on only after success and released on failure; the
 * in-place forms then give it to zelsdk_replace_page.
 */
#include "src_ip/zelsdk_binary.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/base/global_apis.h"
#include "src/base/zellogwrite.h"
#include "src/pipeline/sdk_image.h"
#include "src_ip/zelip_binding.h"
#include "src_ip/zelsdk_accessor.h"
#include "src_ip/zelsdk_bmp.h"
#include "src_ip/zelsdk_page.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr char kSimple[] = "Binary_Simple";
constexpr char kOsrim[] = "Binary_Osrim";
constexpr char kActive[] = "ActiveThreshold";
constexpr std::size_t kThresholdRecord = 120;

// These numbers reach the library as dwMode, so they must keep the values it expects.
enum BinaryMode : uint32_t {
  kFixedSlice = 0,
  kErrorDiffusion = 1,
  kAdaptiveRegion = 8,
  kEdgeBased = 9,
  kDoubleSizeCubic = 13,
};

// The result page is allocated before the library runs, so its size has to be settled from the
// mode alone.
bool doubles_size(uint32_t mode) { return mode >= 11 && mode <= 13; }

// BinalizeRectEx with ReleaseBinalizeHandle for the binarisers, and
// Binalize_iThreshold for the adaptive threshold: each operation needs only
// the exports it calls, so a library without the adaptive threshold still
// serves the others.
class CBinaryDll : public CZelIPDll<2> {
 public:
  // The proc indexes below are positions in this list, so both must change together. By default
  // both exports are required, which is why callers use them unchecked after a successful load.
  CBinaryDll() : CZelIPDll<2>({"BinalizeRectEx", "ReleaseBinalizeHandle"}) {}
  PFN_BinalizeRectEx binalize() const { return proc<PFN_BinalizeRectEx>(0); }
  PFN_ReleaseBinalizeHandle release() const { return proc<PFN_ReleaseBinalizeHandle>(1); }
};

// Each key lists the thresholds of 32 neighbouring brightness values. Brightness 70 reads
// BinThreshold_2 and skips six commas to reach the seventh number. A negative remainder skips
// nothing, so the first number is used.
long lookup_threshold(const char* section, long brightness) {
  char key[64];
  std::snprintf(key, sizeof key, "BinThreshold_%ld", brightness / 32);
  char list[256] = {};
  zelsdk_get_private_profile_string(section, key, list, sizeof list, "");
  const char* at = list;
  for (long n = brightness % 32; n > 0 && *at; --n) {
    const char* comma = std::strchr(at, ',');
    // When the list runs out, the pointer lands on the terminating null, the loop stops and strtol
    // answers 0.
    at = comma ? comma + 1 : at + std::strlen(at);
  }
  return std::strtol(at, nullptr, 10);
}

// The library gets the pixel pointer directly, so a page without one, or with a nonzero comptype,
// is refused first.
bool is_gray(IZelImage* image) { return image->bps() * image->spp() == 8 && image->comptype() == 0 && image->img(); }

// Scaling the resolution with the pixels keeps the printed size: 1000 pixels at 200 dpi become
// 2000 at 400, still five inches.
CVSKVDSDKImage* binary_page_for(IZelImage* image, bool doubled) {
  const long factor = doubled ? 2 : 1;
  return zelsdk_new_page(image->width() * factor, image->height() * factor, 1, 1, image->xdpi() * factor,
                         image->ydpi() * factor);
}

long tobinary_core(IZelImage* image, IZelImage** out, long slice, long level, uint32_t mode) {
  write_debug_bmp_file("tobinary", image);
  if (!is_gray(image)) return -1;
  CVSKVDSDKImage* result = binary_page_for(image, doubles_size(mode));
  if (!result) return -1;
  CBinaryDll dll;
  // The result page already exists, so each failure from here on has to release it.
  const long loaded = dll.load();
  if (loaded != 0) {
    result->Release();
    return loaded;
  }
  tagZELIMAGEINFO source_info;
  tagZELIMAGEINFO result_info;
  zelsdk_describe_image(image, &source_info);
  zelsdk_describe_image(result, &result_info);
  tagBINFUNCINFO record{};
  record.dwSize = ZELIP_BINFUNCINFO_SIZE;
  record.dwMode = mode;
  record.dwSlice = static_cast<uint32_t>(slice);
  record.dwCurSlice = static_cast<uint32_t>(level);
  const long answer = dll.binalize()(&result_info, &source_info, &record);
  // Runs after a failed binarisation too, with the same record, and before dll leaves scope and
  // closes the library.
  dll.release()(&record);
  if (answer != 0) {
    std::fprintf(stderr, "function error. error code = %d\r\n", static_cast<int>(answer));
    result->Release();
    return answer;
  }
  *out = result;
  return 0;
}

long replacing(IZelImage** page, long slice, long level, uint32_t mode) {
  IZelImage* result = nullptr;
  const long answer = tobinary_core(*page, &result, slice, level, mode);
  // On failure result is still null and the caller's page pointer has not been touched.
  if (answer == 0) zelsdk_replace_page(page, result);
  return answer;
}

int active_key(const char* key, int fallback) { return zelsdk_get_private_profile_int(kActive, key, fallback); }

}  // namespace

long get_threshold_binary_simple(long brightness) { return lookup_threshold(kSimple, brightness); }
long get_threshold_binary_osrim(long brightness) { return lookup_threshold(kOsrim, brightness); }

long zelsdk_gray2binary(IZelImage** page, long brightness, long contrast) {
  WriteLog("zelsdk_gray2binary(ppInOut, %ld, %ld) start", brightness, contrast);
  // The table value becomes dwSlice, while contrast goes unconverted into dwCurSlice.
  const long answer = replacing(page, get_threshold_binary_simple(brightness), contrast, kFixedSlice);
  WriteLog("zelsdk_gray2binary() end %ld", answer);
  return answer;
}

long zelsdk_gray2binary_error_diffusion(IZelImage** page, long brightness, long contrast) {
  WriteLog("zelsdk_gray2binary_error_diffusion(ppInOut, %ld, %ld) start", brightness, contrast);
  const long answer = replacing(page, get_threshold_binary_simple(brightness), contrast, kErrorDiffusion);
  WriteLog("zelsdk_gray2binary_error_diffusion() end");
  return answer;
}

long zelsdk_gray2binary_two_times(IZelImage** page, long brightness, long contrast) {
  WriteLog("zelsdk_gray2binary_two_times(ppInOut, %ld, %ld) start", brightness, contrast);
  const long answer = replacing(page, get_threshold_binary_simple(brightness), contrast, kDoubleSizeCubic);
  WriteLog("zelsdk_gray2binary() end %ld", answer);
  return answer;
}

long zelsdk_gray2binary_osrim(IZelImage** page, long brightness, long contrast) {
  WriteLog("zelsdk_gray2binary_osrim(ppInOut, %ld, %ld) start", brightness, contrast);
  // The table value is inverted: entry 100 gives slice 155. Entry 255 would give 0 and is raised
  // to 1; a missing entry reads as 0 and gives 255.
  long slice = 255 - get_threshold_binary_osrim(brightness);
  if (slice <= 0) slice = 1;
  if (slice > 255) slice = 255;
  const long answer = replacing(page, slice, contrast, kAdaptiveRegion);
  WriteLog("zelsdk_gray2binary_osrim() end %ld", answer);
  return answer;
}

long zelsdk_gray2binary_ftf(IZelImage** page, long threshold, long contrast) {
  WriteLog("zelsdk_gray2binary_ftf(ppInOut, %ld, %ld) start", threshold, contrast);
  const long answer = replacing(page, threshold, contrast, kEdgeBased);
  WriteLog("zelsdk_gray2binary_ftf() end %ld", answer);
  return answer;
}

long zelsdk_gray2binary(IZelImage* image, IZelImage** out, long brightness, long contrast) {
  return tobinary_core(image, out, get_threshold_binary_simple(brightness), contrast, kFixedSlice);
}

long zelsdk_gray2binary_two_times(IZelImage* image, IZelImage** out, long brightness, long contrast) {
  return tobinary_core(image, out, get_threshold_binary_simple(brightness), contrast, kDoubleSizeCubic);
}

long zelsdk_gray2binary_active_threshold(IZelImage** page, long brightness, long contrast) {
  WriteLog("zelsdk_gray2binary_active_threashold(ppInOut, %ld, %ld) start", brightness, contrast);
  IZelImage* image = *page;
  if (!is_gray(image)) return -1;
  CVSKVDSDKImage* result = binary_page_for(image, false);
  if (!result) return -1;
  // The single export is required, so after a successful load proc(0) is not null.
  CZelIPDllSingle dll({"Binalize_iThreshold"});
  const long loaded = dll.load();
  if (loaded != 0) {
    result->Release();
    return loaded;
  }
  // Bytes not set below, at offsets 4 and 44 and from 112 to the end, stay zero from construction.
  ZelipRecord<kThresholdRecord> record;
  record.set<uint32_t>(0, kThresholdRecord);
  // Brightness and contrast run backwards here: with an ini offset of 0, brightness 200 is stored
  // as 56.
  record.set<int32_t>(8, static_cast<int32_t>(active_key("Brightness_ADD", 0) - brightness + 256));
  record.set<int32_t>(12, static_cast<int32_t>(active_key("Contrast_ADD", 0) - contrast + 256));
  record.set<int32_t>(16, active_key("UpperLimit", 255));
  record.set<int32_t>(20, active_key("LowerLimit", 0));
  record.set<int32_t>(24, active_key("ContrastLimit", 0));
  record.set<int32_t>(28, active_key("ContrastsRate", 0));
  record.set<int32_t>(32, active_key("BlurLevel", 0));
  record.set<int32_t>(36, active_key("ThresholdFactor", 0));
  record.set<int32_t>(40, active_key("Flag", 0));
  // Four x, y pairs in the order top left, top right, bottom left, bottom right, using the full
  // width and height rather than the last pixel. For a 100 x 50 page the last pair is 100 and 50,
  // at offsets 96 and 104.
  const int64_t corners[8] = {0, 0, image->width(), 0, 0, image->height(), image->width(), image->height()};
  for (int i = 0; i < 8; ++i) record.set<int64_t>(48 + 8 * i, corners[i]);
  tagZELIMAGEINFO source_info;
  tagZELIMAGEINFO result_info;
  zelsdk_describe_image(image, &source_info);
  zelsdk_describe_image(result, &result_info);
  const long answer = dll.proc<ZelipImageFunc>(0)(&result_info, &source_info, record.data());
  if (answer != 0) {
    std::fprintf(stderr, "function error. error code = %d\r\n", static_cast<int>(answer));
    result->Release();
    return answer;
  }
  zelsdk_replace_page(page, result);
  WriteLog("zelsdk_gray2binary_active_threshold() end 0");
  return 0;
}

long gray2binary_internal(IZelImage* image, IZelImage** out, long threshold) {
  // A skipped page also answers 0 but leaves *out alone, so a caller must set *out to null first
  // and test it afterwards.
  if (image->bps() == 1 || image->spp() == 3) {
    std::fprintf(stderr, "gray2binary_internal() end (skipped)\r\n");
    return 0;
  }
  CVSKVDSDKImage* result = binary_page_for(image, false);
  if (!result) return -1;
  // Fails for depths without an accessor, such as one 16-bit sample; the new page is then dropped.
  if (!copy_through_accessors(image, result, threshold)) {
    result->Release();
    return -1;
  }
  *out = result;
  return 0;
}

long gray2binary_internal(IZelImage** page, long threshold) {
  IZelImage* result = nullptr;
  const long answer = gray2binary_internal(*page, &result, threshold);
  // A null result with answer 0 means the page was skipped, so the original stays in place.
  if (answer == 0 && result) zelsdk_replace_page(page, result);
  return answer;
}
