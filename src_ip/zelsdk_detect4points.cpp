/*
 * Finds the corners and the upright rectangle of the paper in a scan by driving
 * DetectSlantAndSizeEx through its phases: detect, fetch results, release. One-sided calls pass
 * through the core functions into detect_one_side; two-sided calls describe both pages in one
 * request, except on a dark backing without a carrier sheet, where each side runs alone. The
 * request is an info structure linked to page, back and option blocks on the stack, which prepare
 * must clear before other fields are set and which must live until run_phases returns. Thresholds
 * and margins come from profile settings.
 */
#include "src_ip/zelsdk_detect4points.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "src/base/global_apis.h"
#include "src/base/zellogwrite.h"
#include "src_ip/zelip_binding.h"
#include "src_ip/zelsdk_bmp.h"
#include "src_ip/zelsdk_gamma.h"

namespace {

using DetectSlantAndSizeExFunc = long (*)(tagZELIMAGEINFO*, tagDETECTSLANTSIZEEX_ONERADIATE_EX*);
using CarrierSheetEntry = tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO;

constexpr uint32_t kVariant = 13;
constexpr uint32_t kPhaseWholePage = ZELIP_DETECT_PHASE_PAGE;
constexpr uint32_t kPhaseResults = ZELIP_DETECT_PHASE_RESULT;
constexpr uint32_t kPhaseRelease = ZELIP_DETECT_PHASE_RELEASE;
constexpr uint32_t kDetectFlags = 31;
constexpr long kMicrometresPerInch = 25400;
constexpr long kTenMillimetres = 10000;
constexpr uint32_t kTwoSideFlags = 1;
constexpr uint32_t kCarrierFlags = 0x1C;
constexpr uint32_t kThinShadowFlag = 2;
// Equals the number of sheet kinds listed in load_carrier_sheet_info. A further kind there needs a
// higher capacity here, or it is skipped when the others are enabled.
constexpr int kCarrierCapacity = 3;

// -1 means not read yet. scanner_flag replaces it with 0 or 1 on first use, so a setting changed
// later is not seen while the process runs.
std::atomic<int> g_background_white{-1};
std::atomic<int> g_shadow_top{-1};

bool scanner_flag(std::atomic<int>& flag, const char* key) {
  int v = flag.load();
  if (v < 0) {
    v = zelsdk_get_private_profile_int("SCANNER", key, 1) != 0 ? 1 : 0;
    flag.store(v);
  }
  return v != 0;
}

// The library binding of one detection: calls through a missing export
// count as -1.
class CDetectCall {
 public:
  CDetectCall() : m_library({"DetectSlantAndSizeEx"}) { m_library.load(); }
  long operator()(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEX_ONERADIATE_EX* info) {
    auto detect = m_library.proc<DetectSlantAndSizeExFunc>(0);
    if (!detect) {
      std::fprintf(stderr, "function cannot load.\r\n");
      return -1;
    }
    return detect(image, info);
  }

 private:
  CZelIPDll<1> m_library;
};

// Turns a setting in micrometres into pixels: 2540 at 300 dpi gives 2540 * 300 / 25400 = 30. A
// negative setting passes through unscaled, and a missing one counts as 0.
long revise(const char* section, const char* key, long dpi) {
  const long v = zelsdk_get_private_profile_int(section, key, 0);
  return v >= 0 ? v * dpi / kMicrometresPerInch : v;
}

void fill_revise(tagONERADIATE_EX_OPTION& options, const char* section, long xdpi, long ydpi) {
  options.lReviseFront[0] = revise(section, "ReviseSide_Top", ydpi);
  options.lReviseFront[1] = revise(section, "ReviseSide_Left", xdpi);
  options.lReviseFront[2] = revise(section, "ReviseSide_Right", xdpi);
  options.lReviseFront[3] = revise(section, "ReviseSide_Bottom", ydpi);
}

// Fixes the corner order that the deskew code indexes by: top edge 0 to 1, left edge 0 to 2.
void copy_corners(const Zel::tagPOINT& left_top, const Zel::tagPOINT& right_top, const Zel::tagPOINT& left_bottom,
                  const Zel::tagPOINT& right_bottom, tagZELSDK_POINT* to) {
  to[0] = {left_top.x, left_top.y};
  to[1] = {right_top.x, right_top.y};
  to[2] = {left_bottom.x, left_bottom.y};
  to[3] = {right_bottom.x, right_bottom.y};
}

tagZELSDK_RECT to_rect(const Zel::tagPOINT& xy, const Zel::tagPOINT& size) {
  return {xy.x, xy.y, xy.x + size.x, xy.y + size.y};
}

void fill_carrier_entry(CarrierSheetEntry& entry, int64_t length) {
  std::memset(&entry, 0, sizeof entry);
  entry.cbSize = sizeof entry;
  entry.dwCheck = 3;
  const uint8_t black = static_cast<uint8_t>(zelsdk_get_private_profile_int("Detect4Point", "CS_BlackTh", 0));
  for (int i = 0; i < 3; ++i) entry.bFrontBlack[i] = entry.bBackBlack[i] = black;
  entry.lBeltEnd = 9700;
  entry.lBeltStart = 1000;
  entry.lBlackRate = static_cast<uint32_t>(zelsdk_get_private_profile_int("Detect4Point", "CS_RateTh", 0xC000));
  entry.lSheetWidth = 216000;
  entry.lSheetLength = length;
  entry.lTrimTop = 11000;
  entry.lTrimLeft = 400;
  entry.lTrimRight = 400;
  entry.lTrimBottom = 5000;
}

// Packs the enabled sheets from the front of the array without gaps: with only the A5 setting on,
// entries[0] holds length 171000 and the count is 1. Entries past the count stay uninitialised, so
// readers must go by the count.
int load_carrier_sheet_info(CarrierSheetEntry* entries, int capacity) {
  if (capacity <= 0) return 0;
  int count = 0;
  const struct {
    const char* key;
    int64_t length;
  } sheets[] = {{"SupportedA4CarrierSheet", 320000}, {"SupportedLegalCarrierSheet", 379000},
                {"SupportedA5CarrierSheet", 171000}};
  for (const auto& sheet : sheets) {
    if (count >= capacity) break;
    if (zelsdk_get_private_profile_int("SCANNER", sheet.key, 0) != 0) fill_carrier_entry(entries[count++], sheet.length);
  }
  return count;
}

// Phases 5 and 6, then 4 in every case.
long run_phases(CDetectCall& detect, tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEX_ONERADIATE_EX& info, bool one_side) {
  // The same info structure goes through the phases in turn, and only the first needs the image.
  // Results are asked for only when detection succeeded; one_side merely decides whether a failed
  // fetch is printed.
  info.basic.dwPhase = kPhaseWholePage;
  long result = detect(image, &info);
  if (result != 0) {
    std::fprintf(stderr, "zelip func error %ld\r\n", result);
  } else {
    info.basic.dwPhase = kPhaseResults;
    result = detect(nullptr, &info);
    if (result != 0 && one_side) std::fprintf(stderr, "cannot get result. %ld\r\n", result);
  }
  // Runs after a failure too, so that the library can let go of what it holds for this detection.
  // Its own answer is dropped, and the caller gets the code of the earlier phases.
  info.basic.dwPhase = kPhaseRelease;
  detect(nullptr, &info);
  return result;
}

// Clears the four blocks, sets their sizes and links them, so it must run before any other field
// is filled. info keeps plain pointers to the caller's blocks, which have to outlive the phases.
void prepare(tagDETECTSLANTSIZEEX_ONERADIATE_EX& info, tagONERADIATE_EX_PAGEINFO& page_block,
             tagONERADIATE_EX_BACKINFO& back_block, tagONERADIATE_EX_OPTION& options) {
  std::memset(&info, 0, sizeof info);
  std::memset(&page_block, 0, sizeof page_block);
  std::memset(&back_block, 0, sizeof back_block);
  std::memset(&options, 0, sizeof options);
  info.basic.cbSize = sizeof info;
  info.basic.dwVariant = kVariant;
  info.basic.dwOutputFlags = kDetectFlags;
  info.pPageInfo = &page_block;
  info.pBackInfo = &back_block;
  info.pOption = &options;
  page_block.cbSize = sizeof page_block;
  back_block.cbSize = sizeof back_block;
  options.cbSize = sizeof options;
}

long detect_one_side(IZelImage* image, tagZELSDK_POINT* points, tagZELSDK_RECT* rect, const unsigned char* table,
                     const char* section, bool black_backing) {
  if (!image) return -1;
  if (!section) section = "Detect4Point";
  CDetectCall detect;
  tagDETECTSLANTSIZEEX_ONERADIATE_EX info;
  tagONERADIATE_EX_PAGEINFO page_block;
  tagONERADIATE_EX_BACKINFO back_block;
  tagONERADIATE_EX_OPTION options;
  prepare(info, page_block, back_block, options);
  page_block.ptSensor1 = {-1, -1};
  page_block.ptSensor2 = {-1, -1};
  page_block.bBlackBack = black_backing ? 1 : 0;
  // Ten millimetres in lines: 300 dpi gives 300 * 10000 / 25400 = 118. A page 3300 lines high then
  // has 3300 - 2 * 118 = 3064 for the middle length.
  const long n = image->ydpi() * kTenMillimetres / kMicrometresPerInch;
  back_block.lCheckLength[1] = image->height() - 2 * n;
  back_block.lCheckLength[2] = n;
  back_block.lCheckLength[3] = n;
  long threshold = zelsdk_get_private_profile_int(section, "Threshold", -1);
  // Sends the configured threshold through the caller's tone table and holds the result within 2
  // to 253: a setting of 300 reads entry 255, and a value of 255 there becomes 253. Without a
  // table, or with a negative setting, the number goes on unchanged.
  if (threshold >= 0 && table) {
    // A threshold beyond the table reads its last entry.
    const long entry = table[threshold < 256 ? threshold : 255];
    threshold = entry < 2 ? 2 : entry > 253 ? 253 : entry;
  }
  options.lEdgeDistance = -1;
  options.lEdgeTh[0] = threshold;
  options.lEdgeTh[1] = threshold;
  for (int64_t* v : {options.lShadowEdgeTh, options.lShadowBrightTh, options.lCSEdgeTh, options.lCSBrightTh})
    v[0] = v[1] = -1;
  fill_revise(options, section, image->xdpi(), image->ydpi());
  options.dwWormSize = static_cast<uint32_t>(zelsdk_get_private_profile_int(section, "WormSize", -1));
  tagZELIMAGEINFO page;
  zelsdk_describe_image(image, &page);
  const long result = run_phases(detect, &page, info, true);
  if (result != 0) return result;
  const tagDETECTSLANTSIZEEXBASIC& front = info.basic;
  if (points) copy_corners(front.leftTop, front.rightTop, front.leftBottom, front.rightBottom, points);
  if (rect) *rect = to_rect(front.rectXY, front.rectSize);
  return 0;
}

// Two sides on a black backing: the duplex engine looks for the shadow a
// sheet casts on a light backing, which a black backing does not show, so
// each side is detected on its own with the black-backing engine.
long detect_sides_on_black(IZelImage* front, IZelImage* back, tagZELSDK_POINT* points, tagZELSDK_RECT* rects) {
  // The front's results are already written when the back fails, so the arrays count as complete
  // only when the answer is 0.
  long result = detect_one_side(front, points, rects, nullptr, nullptr, true);
  if (result == 0) result = detect_one_side(back, points ? points + 4 : nullptr, rects ? rects + 1 : nullptr, nullptr,
                                            nullptr, true);
  return result;
}

}  // namespace

bool zelsdk_is_scanner_background_white() { return scanner_flag(g_background_white, "BackGroundIsWhite"); }
bool zelsdk_is_scanner_frontpage_shadow_top() { return scanner_flag(g_shadow_top, "FrontShadowIsTop"); }

long zelsdk_detect_4points(IZelImage* front, IZelImage* back, tagZELSDK_POINT* points, tagZELSDK_RECT* rects,
                           bool carrier_sheet) {
  if (!front || !back) return -1;
  write_debug_bmp_file("detect4points", front);
  write_debug_bmp_file("detect4points", back);
  // A carrier sheet takes the two-sided request below even on a dark backing, because only that
  // path fills in the sheet entries.
  if (!zelsdk_is_scanner_background_white() && !carrier_sheet) return detect_sides_on_black(front, back, points, rects);
  CDetectCall detect;
  tagZELIMAGEINFO front_page;
  tagZELIMAGEINFO back_page;
  zelsdk_describe_image(front, &front_page);
  zelsdk_describe_image(back, &back_page);
  // Both descriptors take the smaller height: sides of 3300 and 3296 lines are both described as
  // 3296. The image sizes must follow, and the pages themselves are not changed.
  const int64_t height = front_page.lHeight < back_page.lHeight ? front_page.lHeight : back_page.lHeight;
  for (tagZELIMAGEINFO* page : {&front_page, &back_page}) {
    page->lHeight = height;
    page->tImageSize = static_cast<uint64_t>(height * page->lSync);
  }

  tagDETECTSLANTSIZEEX_ONERADIATE_EX info;
  tagONERADIATE_EX_PAGEINFO page_block;
  tagONERADIATE_EX_BACKINFO back_block;
  tagONERADIATE_EX_OPTION options;
  prepare(info, page_block, back_block, options);
  const long xdpi = front->xdpi();
  const long ydpi = front->ydpi();
  const long m = xdpi * kTenMillimetres / kMicrometresPerInch;
  const long n = ydpi * kTenMillimetres / kMicrometresPerInch;
  const long half = front->width() / 2;
  // Two points ten millimetres either side of the centre and as far above the first line. A front
  // 2550 wide at 300 dpi has half = 1275 and m = n = 118, so they are (1157, -118) and (1393,
  // -118).
  page_block.ptSensor1 = {half - m, -n};
  page_block.ptSensor2 = {half + m, -n};
  back_block.dwShadowTop = zelsdk_is_scanner_frontpage_shadow_top() ? 1 : 0;
  back_block.lCheckLength[1] = front->height() - 2 * n;
  back_block.lCheckLength[2] = n;
  back_block.lCheckLength[3] = n;
  back_block.bDuplex = 1;
  back_block.pBackImage = &back_page;
  back_block.bCarrierSheet = carrier_sheet ? 1 : 0;

  const char* section = "Detect4Point";
  options.lEdgeTh[0] = options.lEdgeTh[1] = -1;
  options.lShadowEdgeTh[0] = options.lShadowEdgeTh[1] = zelsdk_get_private_profile_int(section, "ShadowEdge", -1);
  options.lShadowBrightTh[0] = options.lShadowBrightTh[1] =
      zelsdk_get_private_profile_int(section, "ShadowBrightness", -1);
  fill_revise(options, section, xdpi, ydpi);
  // Must follow fill_revise: the back side takes the same margins as the front.
  for (int i = 0; i < 4; ++i) options.lReviseBack[i] = options.lReviseFront[i];
  options.dwOptionFlags = kTwoSideFlags;
  options.lCSEdgeTh[0] = options.lCSEdgeTh[1] = zelsdk_get_private_profile_int(section, "CS_EdgeTh", -1);
  options.lCSBrightTh[0] = options.lCSBrightTh[1] = zelsdk_get_private_profile_int(section, "CS_BrightnessTh", -1);
  CarrierSheetEntry entries[kCarrierCapacity];
  if (carrier_sheet) {
    const int count = load_carrier_sheet_info(entries, kCarrierCapacity);
    // With no sheet kind enabled the carrier request is withdrawn and the pages are detected as an
    // ordinary pair. Otherwise the flags become 1 | 0x1C = 0x1D, and the thin-shadow setting below
    // raises them to 0x1F.
    if (count == 0) {
      back_block.bCarrierSheet = 0;
    } else {
      options.dwOptionFlags |= kCarrierFlags;
      options.pCarrierSheetInfo = entries;
      options.lCarrierSheetCount = count;
    }
  }
  if (zelsdk_get_private_profile_int(section, "THIN_SHADOW", 0) != 0) options.dwOptionFlags |= kThinShadowFlag;

  const long result = run_phases(detect, &front_page, info, false);
  if (result != 0) return result;
  if (points) {
    copy_corners(info.basic.leftTop, info.basic.rightTop, info.basic.leftBottom, info.basic.rightBottom, points);
    copy_corners(back_block.leftTop, back_block.rightTop, back_block.leftBottom, back_block.rightBottom, points + 4);
    WriteLog("detected 4points:(%ld,%ld),(%ld,%ld),(%ld,%ld),(%ld,%ld)", static_cast<long>(points[0].x),
             static_cast<long>(points[0].y), static_cast<long>(points[1].x), static_cast<long>(points[1].y),
             static_cast<long>(points[2].x), static_cast<long>(points[2].y), static_cast<long>(points[3].x),
             static_cast<long>(points[3].y));
  }
  if (rects) {
    rects[0] = to_rect(info.basic.rectXY, info.basic.rectSize);
    rects[1] = to_rect(back_block.rectXY, back_block.rectSize);
    WriteLog("detected rect:left(%ld), right(%ld), top(%ld), bottom(%ld)", static_cast<long>(rects[0].left),
             static_cast<long>(rects[0].right), static_cast<long>(rects[0].top), static_cast<long>(rects[0].bottom));
  }
  return 0;
}

long zelsdk_detect_4points(IZelImage* front, IZelImage* back, tagZELSDK_POINT* points, bool carrier_sheet) {
  WriteLog("zelsdk_detect_4points() start");
  const long result = zelsdk_detect_4points(front, back, points, nullptr, carrier_sheet);
  WriteLog("zelsdk_detect_4points() end");
  return result;
}

long zelsdk_detect_4points(IZelImage* image, tagZELSDK_POINT* points) {
  WriteLog("zelsdk_detect_4points() start");
  const long result = zelsdk_detect_4points(image, points, static_cast<tagZELSDK_RECT*>(nullptr));
  WriteLog("zelsdk_detect_4points() end");
  return result;
}

long zelsdk_detect_4points(IZelImage* image, tagZELSDK_POINT* points, tagZELSDK_RECT* rect) {
  return zelsdk_detect_4points_core(image, points, rect, nullptr);
}

// Builds a tone table so that the configured edge threshold follows the given brightness and
// level; a negative value for either means no table. detect_one_side reads up to index 255, so the
// table needs at least 256 entries.
long zelsdk_detect_4points(IZelImage* image, tagZELSDK_POINT* points, tagZELSDK_RECT* rect, long brightness,
                           long level) {
  if (!image) return -1;
  if (brightness < 0 || level < 0) return zelsdk_detect_4points_core(image, points, rect, nullptr);
  unsigned char table[kGammaTableSize];
  for (int i = 0; i < kGammaTableSize; ++i) table[i] = static_cast<unsigned char>(i);
  if (image->bps() * image->spp() == 24) {
    zelsdk_get_gamma_table_color(table, kGammaTableSize, brightness, level);
  } else {
    zelsdk_get_gamma_table_gray(table, kGammaTableSize, brightness, level);
  }
  return zelsdk_detect_4points_core(image, points, rect, table);
}

// The cached backing setting picks the engine here, whereas the flatbed form goes straight to the
// black one with a settings section of its own.
long zelsdk_detect_4points_core(IZelImage* image, tagZELSDK_POINT* points, tagZELSDK_RECT* rect,
                                const unsigned char* table) {
  if (zelsdk_is_scanner_background_white()) return zelsdk_detect_4points_core_white(image, points, rect, table, nullptr);
  return zelsdk_detect_4points_core_black(image, points, rect, table, nullptr);
}

long zelsdk_detect_4points_for_Flatbed(IZelImage* image, tagZELSDK_POINT* points, tagZELSDK_RECT* rect) {
  return zelsdk_detect_4points_core_black(image, points, rect, nullptr, "Detect4Point_for_Flatbed");
}

long zelsdk_detect_4points_core_black(IZelImage* image, tagZELSDK_POINT* points, tagZELSDK_RECT* rect,
                                      const unsigned char* table, const char* section) {
  return detect_one_side(image, points, rect, table, section, true);
}

long zelsdk_detect_4points_core_white(IZelImage* image, tagZELSDK_POINT* points, tagZELSDK_RECT* rect,
                                      const unsigned char* table, const char* section) {
  return detect_one_side(image, points, rect, table, section, false);
}

// Moves each edge outward by l, r, t or b pixels, measured along the top edge's direction and at
// right angles to it; negative amounts move inward. For a top edge from (0, 0) to (300, 400), len
// is 500, so l = 10 moves the left-top corner by (-6, -8) and t = 10 by (8, -6).
void zelsdk_expand_4points(tagZELSDK_POINT* p, long l, long r, long t, long b) {
  if (!p) return;
  const double dx = static_cast<double>(p[1].x - p[0].x);
  const double dy = static_cast<double>(p[1].y - p[0].y);
  const double len = std::sqrt(dx * dx + dy * dy);
  if (!(len > 0)) return;  // no direction: the corners stay
  auto step = [len](double v) { return static_cast<int64_t>(v / len); };
  tagZELSDK_POINT q[4];
  q[0] = {p[0].x + step(-l * dx + t * dy), p[0].y + step(-l * dy - t * dx)};
  q[1] = {p[1].x + step(t * dy + r * dx), p[1].y + step(r * dy - t * dx)};
  q[2] = {p[2].x + step(-l * dx - b * dy), p[2].y + step(-l * dy + b * dx)};
  q[3] = {p[3].x + step(r * dx - b * dy), p[3].y + step(r * dy + b * dx)};
  // The new corners are taken only if left stays left of right and top above bottom. On an upright
  // page 100 wide, l = r = -60 would put the left corner at 60 and the right at 40, so the points
  // stay as they were.
  if (q[0].y < q[2].y && q[0].x < q[1].x && q[2].x < q[3].x && q[1].y < q[3].y)
    for (int i = 0; i < 4; ++i) p[i] = q[i];
}
