/*
 * Detects a page's true resolution, rescales pages, filters moire and removes shadows, mostly
 * through library functions bound afresh for each call. Operations that take a pointer to the page
 * pointer build a second page and swap it in as their last step, so on failure the caller still
 * holds the original. Shadow removal instead hands the library the caller's own page. Detection
 * feeds automatic rescaling, which goes on to the general conversion.
 */
#include "src_ip/zelsdk_resolution.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "src/base/global_apis.h"
#include "src/base/zellogwrite.h"
#include "src/pipeline/sdk_image.h"
#include "src_ip/zelip_binding.h"
#include "border/zelip/zelip_exports.h"
#include "src_ip/zelsdk_accessor.h"
#include "src_ip/zelsdk_bmp.h"
#include "src_ip/zelsdk_family_ops.h"
#include "src_ip/zelsdk_page.h"

namespace {

// Written into the record as its own size; the last field set below starts at offset 24 and ends
// at 28, inside these 32 bytes.
constexpr std::size_t kRemoveShadowRecord = 32;

// Operations sent to the moire function in the order create, whole page, release, all with the
// same record.
constexpr uint32_t kMoireCreate = 0;
constexpr uint32_t kMoireRelease = 4;
constexpr uint32_t kMoireWholePage = 5;

// Bytes per line of a conversion's destination; 0 for a depth it refuses.
long converted_sync(long width, long spp, long bps) {
  // A zero or negative width gives a result that is not positive here, so callers testing for sync
  // <= 0 refuse bad widths and unsupported depths together.
  if (bps == 8 && spp == 1) return width;
  if (bps == 8 && spp == 3) return 3 * width;
  // Rounds up to whole bytes: 10 pixels need (10 + 7) / 8 = 2 bytes.
  if (bps == 1 && spp == 1) return (width + 7) / 8;
  return 0;
}

// Keeps the setting for the life of the process once a non-negative value has been read, so later
// ini edits go unseen. Threads racing on the first call may each read it and store what they
// found.
bool shadow_same_position() {
  static std::atomic<int> flag{-1};
  int value = flag.load();
  if (value < 0) {
    value = zelsdk_get_private_profile_int("SCANNER", "ShadowSamePosition", 0);
    flag.store(value);
  }
  return value != 0;
}

// The library's detection into *out; the binding closes on every path.
long detect(IZelImage* image, long* out) {
  // Also protects zelsdk_auto_resolution, which divides by both resolutions after a successful
  // detection.
  if (image->xdpi() <= 0 || image->ydpi() <= 0) return -1;
  CZelIPDllSingle dll({"DetectResolution"});
  if (dll.load() != 0) return -1;
  tagDETECT_RESOLUTION_INFO record{};
  record.dwSize = ZELIP_DETECT_RESOLUTION_INFO_SIZE;
  record.dwOperation = ZELIP_DETECT_RESOLUTION_ALL_IN_ONE;
  record.lWidth = image->width();
  record.lHeight = image->height();
  record.lXResolution = image->xdpi();
  record.lYResolution = image->ydpi();
  record.lEdgeThreshold = -1;
  record.lPairRatio = -1;
  record.lBlockSize = -1;
  // Margins of 2 mm, as 20 / 254 inch, in pixels: at 300 dpi, 6000 / 254 gives 23.
  record.lLeftMargin = image->xdpi() * 20 / 254;
  record.lRightMargin = image->xdpi() * 20 / 254;
  record.lTopMargin = image->ydpi() * 20 / 254;
  record.lBottomMargin = image->ydpi() * 20 / 254;
  tagZELIMAGEINFO info;
  zelsdk_describe_image(image, &info);
  const long answer = dll.proc<ZelipPageFunc>(0)(&info, &record);
  if (answer != 0) {
    std::fprintf(stderr, "detect_resolution function is failed. rtn = %ld\r\n", answer);
    return answer;
  }
  // A null out is allowed; on failure *out keeps its earlier value.
  if (out) *out = static_cast<long>(record.lRecommendedResolution);
  return 0;
}

}  // namespace

long zelsdk_detect_resolution(IZelImage* image, long* out) {
  WriteLog("zelsdk_detect_resolution() start");
  const long answer = detect(image, out);
  if (answer == 0) WriteLog("zelsdk_detect_resolution() end");
  return answer;
}

long zelsdk_auto_resolution(IZelImage** inout) {
  WriteLog("zelsdk_auto_resolution() start");
  IZelImage* image = *inout;
  long detected = 0;
  long answer = detect(image, &detected);
  // Nothing detected, or a result equal to the current horizontal resolution, leaves the page as
  // it is and still answers 0.
  if (answer == 0 && detected > 0 && detected != image->xdpi()) {
    // Multiplies before dividing, since 200 / 300 alone would truncate to 0. A 2550 x 3300 page at
    // 300 dpi detected as 200 becomes 1700 x 2200.
    answer = zelsdk_resolution_convert(inout, image->width() * detected / image->xdpi(),
                                       image->height() * detected / image->ydpi(), detected);
  }
  WriteLog("zelsdk_auto_resolution() end");
  return answer;
}

long zelsdk_resolution_convert(IZelImage** inout, long width, long height, long dpi) {
  return zelsdk_resolution_convert(inout, width, height, dpi, dpi);
}

long zelsdk_resolution_convert(IZelImage** inout, long width, long height, long xdpi, long ydpi) {
  WriteLog("zelsdk_resolution_convert(ppInOut, %ld, %ld, %ld, %ld) start", width, height, xdpi, ydpi);
  IZelImage* source = *inout;
  if (xdpi <= 0 || ydpi <= 0) return -1;
  // Settles width and depth before anything is allocated; height and total size are checked by
  // zelsdk_new_page, which answers null.
  const long sync = converted_sync(width, source->spp(), source->bps());
  if (sync <= 0) return -1;
  CVSKVDSDKImage* destination = zelsdk_new_page(width, height, source->spp(), source->bps(), xdpi, ydpi, sync);
  if (!destination) return -1;
  const long answer = zelsdk_resolution_convert(source, destination);
  if (answer != 0) {
    destination->Release();
    return answer;
  }
  // Releases the source page, so the local source pointer must not be used after this.
  zelsdk_replace_page(inout, destination);
  WriteLog("zelsdk_resolution_convert() end");
  return 0;
}

// The destination must already have its final size, resolution and buffer: the scaling is
// described by the two page records, as the conversion record carries nothing but its size.
long zelsdk_resolution_convert(IZelImage* source, IZelImage* destination) {
  WriteLog("zelsdk_resolution_convert(pSrc, pDst) start");
  CZelIPDllSingle dll({"ResolutionConvert"});
  if (dll.load() != 0) {
    WriteLog("dll.load() error %d", -1);
    return -1;
  }
  tagZELIMAGEINFO source_info;
  tagZELIMAGEINFO destination_info;
  zelsdk_describe_image(source, &source_info);
  zelsdk_describe_image(destination, &destination_info);
  tagRESOLUTIONCONVERTINFO record{};
  record.dwSize = sizeof record;
  // The library takes the destination first, the reverse of this function's parameters.
  const long answer = dll.proc<PFN_ResolutionConvert>(0)(&destination_info, &source_info, &record);
  if (answer != 0) {
    std::fprintf(stderr, "function error. error code = %d\r\n", static_cast<int>(answer));
    return answer;
  }
  WriteLog("zelsdk_resolution_convert() end");
  return 0;
}

// Resamples without the library by copying the nearest earlier source pixel, with no averaging. A
// request for the current size returns at once, leaving the page's resolution unchanged too.
long resolution_convert_internal(IZelImage** inout, long width, long height, long dpi) {
  IZelImage* source = *inout;
  if (width == source->width() && height == source->height()) {
    std::fprintf(stderr, "resolution_convert_internal() end (skipped)\r\n");
    return 0;
  }
  // A zero dpi would divide by zero in the loops, and a zero source resolution would map each
  // pixel to column 0.
  if (dpi <= 0 || source->xdpi() <= 0) return -1;
  const long sync = converted_sync(width, source->spp(), source->bps());
  if (sync <= 0) return -1;
  CVSKVDSDKImage* destination = zelsdk_new_page(width, height, source->spp(), source->bps(), dpi, dpi, sync);
  if (!destination) return -1;
  IZelImgAccessor* from = create_image_accessor(source, 128);
  IZelImgAccessor* to = create_image_accessor(destination, 128);
  if (from && to) {
    for (long y = 0; y < height; ++y) {
      // Rows and columns beyond the source are clamped by the reader for
      // gray and colour; 1-bit sources are kept inside here.
      long sy = y * source->xdpi() / dpi;
      if (sy >= source->height()) sy = source->height() - 1;
      for (long x = 0; x < width; ++x) {
        // Going from 300 to 200 dpi, x = 5 reads column 5 * 300 / 200 = 7. With a 100-pixel
        // source, x = 69 gives 103 and is held to 99.
        long sx = x * source->xdpi() / dpi;
        if (sx >= source->width()) sx = source->width() - 1;
        to->set(x, y, from->get(sx, sy));
      }
    }
  }
  const bool done = from && to;
  // Both accessors are let go before either page can be released below, so neither outlives the
  // page it works on.
  if (from) from->Release();
  if (to) to->Release();
  if (!done) {
    destination->Release();
    return -1;
  }
  zelsdk_replace_page(inout, destination);
  return 0;
}

long zelsdk_moire_reduction(IZelImage** inout, long width, long height, long target_dpi) {
  WriteLog("zelsdk_moire_reduction(ppInOut, %ld, %ld, %ld) start", width, height, target_dpi);
  IZelImage* source = *inout;
  // This and the resolution checks below answer 0 with the page untouched, so a 0 from this
  // function does not prove that filtering took place.
  if (source->bps() == 1) {
    std::fprintf(stderr, "warning:input image must be bps:8\r\n");
    return 0;
  }
  if (source->xdpi() != 300 && source->xdpi() != 600) {
    std::fprintf(stderr, "warning: xdpi must be 300 or 600\r\n");
    return 0;
  }
  if (source->ydpi() != 300 && source->ydpi() != 600) {
    std::fprintf(stderr, "warning: ydpi must be 300 or 600\r\n");
    return 0;
  }
  if (target_dpi == source->xdpi()) {
    std::fprintf(stderr, "warning: xdpi must be less than dst_dpi\r\n");
    std::fprintf(stderr, "ex. 300dpi input image ---> 100 input image\r\n");
    return 0;
  }
  if (target_dpi == source->ydpi()) {
    std::fprintf(stderr, "warning: ydpi must be less than dst_dpi\r\n");
    std::fprintf(stderr, "ex. 300dpi input image ---> 100 input image\r\n");
    return 0;
  }
  CVSKVDSDKImage* destination = zelsdk_new_page(width, height, source->spp(), source->bps(), target_dpi, target_dpi,
                                                width * source->spp());
  if (!destination) {
    std::fprintf(stderr, "no memory L:%d F:%s\r\n", __LINE__, __FILE__);
    return -1;
  }
  // The destination already exists here, so each failing exit from this point on must release it.
  CZelIPDllSingle dll({"ReduceMoire"});
  if (dll.load() != 0) {
    destination->Release();
    return -1;
  }
  const auto reduce = dll.proc<PFN_ReduceMoire>(0);
  tagREDUCEMOIREFILTERINFO record{};
  record.dwSize = ZELIP_REDUCEMOIREFILTERINFO_SIZE;
  record.dwOperation = kMoireCreate;
  record.lDstXResolution = target_dpi;
  record.lDstYResolution = target_dpi;
  record.lDstWidth = width;
  record.lDstHeight = height;
  record.lSrcXResolution = source->xdpi();
  record.lSrcYResolution = source->ydpi();
  record.lSrcWidth = source->width();
  record.lSrcHeight = source->height();
  // Creation takes no pages, just the geometry in the record, which therefore has to be filled in
  // beforehand.
  long answer = reduce(nullptr, nullptr, &record);
  if (answer != 0) {
    destination->Release();
    return answer;
  }
  tagZELIMAGEINFO source_info;
  tagZELIMAGEINFO destination_info;
  zelsdk_describe_image(source, &source_info);
  zelsdk_describe_image(destination, &destination_info);
  record.dwOperation = kMoireWholePage;
  answer = reduce(&destination_info, &source_info, &record);
  // The library keeps its filter in the record until it is released.
  record.dwOperation = kMoireRelease;
  // Runs whether or not filtering succeeded, ahead of both exits. Its own result is dropped so
  // that answer still holds the filter's.
  reduce(nullptr, nullptr, &record);
  if (answer != 0) {
    destination->Release();
    return answer;
  }
  zelsdk_replace_page(inout, destination);
  WriteLog("zelsdk_moire_reduction() end");
  return 0;
}

long zelsdk_remove_shadow(IZelImage* image, long side, long margin) {
  WriteLog("zelsdk_remove_shadow(pIn, %ld, %ld) start", side, margin);
  write_debug_bmp_file("remove_shadow", image);
  CZelIPDllSingle dll({"RemoveShadow"});
  if (dll.load() != 0) return -1;
  bool at_top = zelsdk_is_scanner_frontpage_shadow_top();
  // Side 0 takes the opposite edge from the one the scanner setting names, unless
  // ShadowSamePosition is non-zero; other sides use that edge directly.
  if (side == 0 && !shadow_same_position()) at_top = !at_top;
  ZelipRecord<kRemoveShadowRecord> record;
  record.set<uint32_t>(0, kRemoveShadowRecord);
  record.set<int32_t>(16, zelsdk_get_private_profile_int("REMOVE_SHADOW", "Edge_Th", 0));
  record.set<int32_t>(20, at_top ? 1 : 0);
  // The margin becomes a row counted from the top: with height 3300 and margin 100, row 100 for a
  // top shadow, 3200 for a bottom one.
  record.set<int32_t>(24, static_cast<int32_t>(at_top ? margin : image->height() - margin));
  tagZELIMAGEINFO info;
  zelsdk_describe_image(image, &info);
  long answer = 0;
  try {
    answer = dll.proc<ZelipPageFunc>(0)(&info, record.data());
  } catch (...) {
    WriteLog("zelsdk_remove_shadow:throw error from remove_shadow");
    answer = 0;
  }
  if (answer != 0) WriteLog("remove_shadow function is failed. rtn = %ld\r\n", answer);
  write_debug_bmp_file("remove_shadow_out", image);
  WriteLog("zelsdk_remove_shadow() end");
  return answer;
}
