/*
 * Fills parameter blocks for two image-library calls that rewrite a colour page in place. Both
 * routes load the library for a single call, describe the page, pass the description on and return
 * the library's code, or -1 when loading fails. Gap correction takes its numbers from a table
 * picked by the page's vertical resolution. The smoothing forms end in zelsdk_colorsaturate_core,
 * which settles the area to paint: the caller's corners if usable, else detected ones, else the
 * whole page.
 */
#include "src_ip/zelsdk_colorgap.h"

#include <cstring>

#include "border/kvd_resolutions.h"
#include "src/base/global_apis.h"
#include "src/base/zellogwrite.h"
#include "src_ip/zelsdk_detect4points.h"
#include "src_ip/zelip_binding.h"

namespace {

using ColorGapCorrectFunc = long (*)(tagZELIMAGEINFO*, tagZELIMAGEINFO*, COLORGAPINFO*);
using ColorSaturationFunc = long (*)(tagZELIMAGEINFO*, tagCOLOR_SATURATION_INFO*);

// The tables are copied by the size of tagGAPPARAM::dwParam, so their length has to match that
// array; a shorter table would be read past its end.
constexpr uint32_t kGapLow[13] = {104, 144, 152, 88, 64, 144, 152, 80, 56, 144, 160, 64, 96};      // 100, 150, 400
constexpr uint32_t kGap200[13] = {104, 116, 116, 88, 64, 100, 108, 80, 56, 128, 152, 72, 92};
constexpr uint32_t kGap300[13] = {84, 116, 116, 88, 64, 100, 116, 80, 56, 128, 160, 72, 92};       // 240, 300
constexpr uint32_t kGap600[13] = {84, 116, 116, 88, 64, 100, 108, 80, 48, 128, 160, 72, 92};

constexpr uint32_t kOperationPaint = 4;
constexpr uint32_t kPaintFound = 0;
constexpr uint32_t kPaintGiven = 2;

struct Sensitivity {
  int32_t range;
  int32_t edge;
  int32_t third;
};
// Indexed by sensitivity 0 to 4. Entries 0 and 2 are equal, and the same triple serves values from
// 5 up.
constexpr Sensitivity kSensitivity[5] = {{40, 15, 8}, {35, 12, 6}, {40, 15, 8}, {45, 18, 12}, {50, 21, 16}};

// The parameters of the offered resolution at or above the page's.
const uint32_t* gap_parameters(long dpi) {
  switch (kvd_resolution_at_or_above(dpi)) {
    case 200: return kGap200;
    case 240:
    case 300: return kGap300;
    case 600: return kGap600;
    default: return kGapLow;
  }
}

// Looks only at top left against top right in x and against bottom left in y. Four zero corners
// fail, since 0 < 0 is false; that is how the zelsdk_colorsaturate forms ask for detection.
bool corners_usable(const tagZELSDK_POINT* c) { return c[0].x < c[1].x && c[2].y > c[0].y; }

}  // namespace

long zelsdk_colorgapcorrect(IZelImage* image) {
  WriteLog("zelsdk_colorgapcorrect() start");
  if (!image || image->spp() != 3) {
    WriteLog("not color image.");
    return -1;
  }
  CZelIPDll<1> library({"ColorGapCorrect"});
  if (library.load() != 0) return -1;
  tagGAPPARAM parameters;
  parameters.dwSize = sizeof parameters;
  std::memcpy(parameters.dwParam, gap_parameters(image->ydpi()), sizeof parameters.dwParam);
  COLORGAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.dwSize = sizeof info;
  info.bPageMode = 1;
  // Only a pointer is stored, so parameters must stay alive until the library call returns.
  info.pParam = &parameters;
  tagZELIMAGEINFO page;
  zelsdk_describe_image(image, &page);
  const long result = library.proc<ColorGapCorrectFunc>(0)(&page, &page, &info);
  if (result != 0) WriteLog("zelsdk_colorgapcorrect() colorgapcorrect error = %ld", result);
  WriteLog("zelsdk_colorgapcorrect() end");
  return result;
}

long zelsdk_colorsaturate_core(IZelImage* image, unsigned background, bool automatic, unsigned sensitivity,
                               tagZELSDK_POINT corners[4]) {
  WriteLog("zelsdk_colorsaturate() start. back = 0x%08x, bAuto = %s, nSensitivity = %u", background,
           automatic ? "true" : "false", sensitivity);
  if (!corners || !image) return -1;
  CZelIPDll<1> library({"ColorSaturation"});
  if (library.load() != 0) return -1;

  tagCOLOR_SATURATION_INFO info;
  std::memset(&info, 0, sizeof info);
  info.dwSize = sizeof info;
  info.dwOperation = kOperationPaint;
  // Unless the ini switches SUPPORT_SENSITIVITY on, the range stays -1 and the sensitivity
  // argument has no effect. With it on, 3 gives 45/18/12 and 7 falls back to 40/15/8.
  Sensitivity chosen{-1, 15, 8};
  if (zelsdk_get_private_profile_int("COLOR_SATURATE", "SUPPORT_SENSITIVITY", 0) != 0)
    chosen = sensitivity < 5 ? kSensitivity[sensitivity] : Sensitivity{40, 15, 8};
  info.lRange = chosen.range;
  info.lEdge = chosen.edge;
  info.lThird = chosen.third;
  info.dwPaintMode = automatic ? kPaintFound : kPaintGiven;
  if (!automatic) info.dwColor = background;
  WriteLog("zelsdk_colorsaturate() range = %d, edge = %d", info.lRange, info.lEdge);

  tagZELSDK_POINT area[4];
  // Detection runs only when the given corners are unusable; if it fails too, the page rectangle
  // is used, its right and bottom edges lying one past the last pixel.
  if (corners_usable(corners)) {
    std::memcpy(area, corners, sizeof area);
  } else if (zelsdk_detect_4points(image, area) != 0) {
    const int64_t w = image->width();
    const int64_t h = image->height();
    area[0] = {0, 0};
    area[1] = {w, 0};
    area[2] = {0, h};
    area[3] = {w, h};
  }
  for (int i = 0; i < 4; ++i) {
    info.corners[i][0] = area[i].x;
    info.corners[i][1] = area[i].y;
  }
  tagZELIMAGEINFO page;
  zelsdk_describe_image(image, &page);
  const long result = library.proc<ColorSaturationFunc>(0)(&page, &info);
  if (result != 0) WriteLog("zelsdk_colorsaturate() zelsdk_colorsaturate error = %ld", result);
  WriteLog("zelsdk_colorsaturate() end");
  return result;
}

long zelsdk_colorsaturate(IZelImage* image, unsigned sensitivity) {
  tagZELSDK_POINT corners[4] = {};
  return zelsdk_colorsaturate_core(image, 0, true, sensitivity, corners);
}

long zelsdk_colorsaturate(IZelImage* image, unsigned background, unsigned sensitivity) {
  tagZELSDK_POINT corners[4] = {};
  return zelsdk_colorsaturate_core(image, background, false, sensitivity, corners);
}
