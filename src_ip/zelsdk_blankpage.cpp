/*
 * Judges whether a page is blank by counting edges inside its margins and comparing the sum with a
 * threshold interpolated from a profile table, and finds or erases the paper colour of
 * three-sample pages. Counting and judging are joined by a byte buffer: the counting functions
 * store two numbers in an 8-byte slot and decide reads that slot back, so the two stages can run
 * in one call or in separate ones. The short entry points forward to the longer ones with fixed
 * arguments. Library records are zeroed and given their own size before the call.
 */
#include "src_ip/zelsdk_blankpage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/base/global_apis.h"
#include "src/base/zellogwrite.h"
#include "src_ip/zelip_binding.h"

namespace {

using CountEdgeFunc = long (*)(tagZELIMAGEINFO*, tagCOUNT_EDGE_INFO*);
using DetectBackGroundFunc = long (*)(tagZELIMAGEINFO*, tagDETECTBACKGROUNDINFO*);
using EraseBackPageFunc = long (*)(tagZELIMAGEINFO*, tagZELIMAGEINFO*, tagERASEBACKPAGEINFO*);

constexpr unsigned long kMethodBinarised = 10;
constexpr unsigned long kMethodFast = 0;
constexpr uint32_t kCountLevel = 128;
constexpr double kMarginMillimetres = 5;
constexpr double kMillimetresPerInch = 25.4;
// Two slots of two 32-bit counts: 2 * 8 = 16 bytes.
constexpr std::size_t kCountsSize = 16;
constexpr uint32_t kEraseThreshold = 30;
// EraseBackPage is tested against 1, whereas CountEdge and DetectBackGround report success with 0.
constexpr int kEraseSuccess = 1;

// Most significant byte first whatever the host order: 0x01020304 is stored as 01 02 03 04.
// get_be32 is the inverse.
void put_be32(unsigned char* out, uint32_t v) {
  out[0] = static_cast<unsigned char>(v >> 24);
  out[1] = static_cast<unsigned char>(v >> 16);
  out[2] = static_cast<unsigned char>(v >> 8);
  out[3] = static_cast<unsigned char>(v);
}

// The casts come before the shifts because a byte promoted to int and shifted by 24 could reach
// the sign bit.
uint32_t get_be32(const unsigned char* in) {
  return static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 |
         static_cast<uint32_t>(in[2]) << 8 | in[3];
}

// Rounds up to the next step, since the threshold keys are built from these steps: 240 gives 300,
// 300 stays 300 and 601 gives 1200. Zero or a negative value gives 100.
long base_resolution(long dpi) {
  for (long step : {100L, 150L, 200L, 300L, 400L, 600L})
    if (step >= dpi) return step;
  return 1200;
}

// The edge count of the slot against the threshold of the level.
long decide(IZelImage* image, const unsigned char* slot, long skip_level, long* is_blank, bool driver) {
  const long edges = static_cast<long>(get_be32(slot)) + static_cast<long>(get_be32(slot + 4));
  // A level below 1 gives threshold 0, and as the test below is a strict less-than, even a page
  // without edges is then not blank. A count equal to the threshold is not blank either.
  const long threshold =
      skip_level < 1 ? 0 : load_blankskipthreshold(skip_level, image->bps() * image->spp(), image->xdpi(), driver);
  WriteLog("zelsdk_detect_blankpage() skip_th = %ld, edge_count = %ld", threshold, edges);
  *is_blank = edges < threshold ? 1 : 0;
  WriteLog("zelsdk_detect_blankpage() end");
  return 0;
}

}  // namespace

// CountEdge takes its rectangle and levels from the record and returns the counts in the same
// record. The slot is written after success alone, so a failure leaves the caller's bytes as they
// were.
long zelsdk_count_changepoints_ex(IZelImage* image, bool first_slot, unsigned char* counts, unsigned long method) {
  if (!image || !counts) return -1;
  CZelIPDll<1> library({"CountEdge"}, ZelipExportsMissing::kCheckedAtCall);
  if (library.load() != 0) {
    std::fprintf(stderr, "cannot load.\r\n");
    return -1;
  }
  const long width = image->width();
  const long height = image->height();
  // The margin in pixels, truncated, with the resolution of its own axis: 300 * 5 / 25.4 = 59.05
  // gives 59.
  const long mx = static_cast<long>(image->xdpi() * kMarginMillimetres / kMillimetresPerInch);
  const long my = static_cast<long>(image->ydpi() * kMarginMillimetres / kMillimetresPerInch);
  tagCOUNT_EDGE_INFO info;
  std::memset(&info, 0, sizeof info);
  info.dwSize = sizeof info;
  info.dwMethod = static_cast<uint32_t>(method);
  info.dwLevel1 = kCountLevel;
  info.dwLevel2 = kCountLevel;
  info.lLeft = mx;
  info.lTop = my;
  info.lRight = width - mx;
  info.lBottom = height - my;
  // Where the margins leave no area, or truncate to 0 at a very low resolution, the whole page is
  // counted. A page 100 pixels wide at 300 dpi gives left 59 and right 41 and so comes here.
  if (info.lLeft < 1 || info.lTop < 1 || info.lRight < 1 || info.lBottom < 1 || info.lTop >= info.lBottom ||
      info.lLeft >= info.lRight) {
    info.lLeft = 0;
    info.lTop = 0;
    info.lRight = width;
    info.lBottom = height;
  }
  const int skip_type = zelsdk_get_private_profile_int("BLANKSKIP", "SKIP_TYPE", 0);
  // Other non-zero values are logged and then treated like 0; they do not stop the count.
  if (skip_type == 1) {
    info.dwFlags = ZELIP_COUNT_EDGE_MAXIMUM;
  } else if (skip_type != 0) {
    WriteLog("zelsdk_count_changepoints skip_type is invalid!!");
  }
  tagZELIMAGEINFO page;
  zelsdk_describe_image(image, &page);
  auto count_edge = library.proc<CountEdgeFunc>(0);
  const long result = count_edge ? count_edge(&page, &info) : -1;
  if (result != 0) {
    std::fprintf(stderr, "count_edge function is failed.\r\n");
    return result;
  }
  WriteLog("count_edge function returned value = %ld.\r\n", static_cast<long>(info.dwCountX + info.dwCountY));
  // The second slot starts at byte 8, so the buffer must reach 16 bytes when first_slot is false.
  unsigned char* slot = counts + (first_slot ? 0 : 8);
  put_be32(slot, info.dwCountX);
  put_be32(slot + 4, info.dwCountY);
  return 0;
}

long zelsdk_count_changepoints(IZelImage* image, bool first_slot, unsigned char* counts) {
  return zelsdk_count_changepoints_ex(image, first_slot, counts, kMethodBinarised);
}

// The profile text holds up to four thresholds, for levels 10, 20, 50 and 100 at the base
// resolution; levels between them are interpolated and the result is scaled to the page's dpi.
// With 100,200,500,1000, level 35 gives 200 + 15 * 300 / 30 = 350, and at 240 dpi (base 300) 350 *
// 240 / 300 = 280. A level above 100 gives 0.
long load_blankskipthreshold(long level, long bits_per_pixel, long dpi, bool driver) {
  WriteLog("load_blankskipthreshold() level = %ld, bpp = %ld, dpi = %ld. is_driver = %s\r\n", level, bits_per_pixel,
           dpi, driver ? "true" : "false");
  const long base = base_resolution(dpi);
  char key[64];
  std::snprintf(key, sizeof key, "SKIPTABLE_%ld_%ld", bits_per_pixel, base);
  char text[256] = {};
  zelsdk_get_private_profile_string(driver ? "BLANKSKIP" : "BLANKSKIP_IN_DEV", key, text, sizeof text, "");
  WriteLog("load_blankskipthreshold() base_dpi = %ld\r\n", base);
  // Points the text does not supply stay 0, so a short list pulls later segments down: with 100
  // alone, level 15 gives 100 + 5 * (0 - 100) / 10 = 50.
  long t[5] = {0, 0, 0, 0, 0};
  const char* p = text;
  for (int i = 1; i <= 4 && *p; ++i) {
    t[i] = std::strtol(p, nullptr, 10);
    const char* comma = std::strchr(p, ',');
    if (!comma || comma[1] == '\0') break;
    p = comma + 1;
  }
  long th = 0;
  if (level <= 10) {
    th = level * t[1] / 10;
  } else if (level <= 20) {
    th = t[1] + (level - 10) * (t[2] - t[1]) / 10;
  } else if (level <= 50) {
    th = t[2] + (level - 20) * (t[3] - t[2]) / 30;
  } else if (level <= 100) {
    th = t[3] + (level - 50) * (t[4] - t[3]) / 50;
  }
  WriteLog("load_blankskipthreshold() base dpi's th = %ld\r\n", th);
  // The multiplication must come first: dpi / base alone would truncate to 0 for a page below the
  // base resolution.
  return th * dpi / base;
}

// Counts into the first slot of a local buffer and judges it with the driver's section. A failure
// code of the count is passed on unchanged.
long zelsdk_detect_blankpage_ex(IZelImage* image, long skip_level, long* is_blank, unsigned long method) {
  WriteLog("zelsdk_detect_blankpage() start");
  WriteLog("skip_level:%ld", skip_level);
  if (!is_blank) return -1;
  *is_blank = 0;
  if (!image) return -1;
  unsigned char counts[kCountsSize] = {};
  const long counted = zelsdk_count_changepoints_ex(image, true, counts, method);
  if (counted != 0) return counted;
  return decide(image, counts, skip_level, is_blank, true);
}

long zelsdk_detect_blankpage(IZelImage* image, long skip_level, long* is_blank) {
  return zelsdk_detect_blankpage_ex(image, skip_level, is_blank, kMethodBinarised);
}

long zelsdk_detect_blankpage_fast(IZelImage* image, long skip_level, long* is_blank) {
  return zelsdk_detect_blankpage_ex(image, skip_level, is_blank, kMethodFast);
}

// first_slot must match the value used when counting, or the other eight bytes are judged. The
// page is not counted again; it supplies its depth and horizontal resolution for the threshold.
long zelsdk_detect_blankpage(IZelImage* image, bool first_slot, unsigned char* counts, long skip_level,
                             long* is_blank) {
  WriteLog("zelsdk_detect_blankpage() start");
  if (!is_blank) return -1;
  *is_blank = 0;
  if (!image || !counts) return -1;
  return decide(image, counts + (first_slot ? 0 : 8), skip_level, is_blank, false);
}

long zelsdk_detect_background(IZelImage* image, unsigned& colour, unsigned share) {
  WriteLog("zelsdk_detect_background() start");
  if (!image || image->spp() != 3) {
    WriteLog("not color image.");
    return -1;
  }
  // The number given to proc is the position in this list: 0 for EraseBackPage, 1 for
  // DetectBackGround. The erasing function repeats the list in the same order.
  CZelIPDll<2> library({"EraseBackPage", "DetectBackGround"});
  if (library.load() != 0) return -1;
  tagDETECTBACKGROUNDINFO info;
  std::memset(&info, 0, sizeof info);
  info.dwSize = sizeof info;
  // Left and top keep the 0 of the memset, so the rectangle spans the whole page.
  info.lRight = image->width();
  info.lBottom = image->height();
  info.dwStepX = 1;
  info.dwStepY = 1;
  info.dwShare = share;
  tagZELIMAGEINFO page;
  zelsdk_describe_image(image, &page);
  const long result = library.proc<DetectBackGroundFunc>(1)(&page, &info);
  // colour is assigned on success alone; after an error the caller's value is unchanged.
  if (result != 0) {
    WriteLog("zelsdk_detect_background() zelsdk_detect_background error = %ld", result);
  } else {
    WriteLog("zelsdk_detect_background() succeed. clr_back = 0x%08x", info.dwColor);
    colour = info.dwColor;
  }
  WriteLog("zelsdk_detect_background() end");
  return result;
}

long zelsdk_detect_background(IZelImage* image, unsigned& colour) { return zelsdk_detect_background(image, colour, 0); }

long zelsdk_erase_background(IZelImage* image, unsigned background, int level) {
  WriteLog("zelsdk_erase_backfround() start background = 0x%08x", background);
  if (!image || image->spp() != 3) {
    WriteLog("not color image.");
    return -1;
  }
  CZelIPDll<2> library({"EraseBackPage", "DetectBackGround"});
  if (library.load() != 0) {
    WriteLog("zelsdk_erase_backfround() error");
    return -1;
  }
  tagERASEBACKPAGEINFO info;
  std::memset(&info, 0, sizeof info);
  info.dwSize = sizeof info;
  info.dwLevel = static_cast<uint32_t>(level);
  info.dwThreshold = kEraseThreshold;
  info.dwBackground = background;
  tagZELIMAGEINFO page;
  zelsdk_describe_image(image, &page);
  // Source and destination are the same description. A result other than 1 becomes -1, so the
  // library's own code does not reach the caller.
  if (library.proc<EraseBackPageFunc>(0)(&page, &page, &info) != kEraseSuccess) {
    WriteLog("zelsdk_erase_backfround() error");
    return -1;
  }
  WriteLog("zelsdk_erase_backfround() end");
  return 0;
}

// Detects the paper colour and hands it to the overload above. When detection fails its code is
// returned and the erase call is not made.
long zelsdk_erase_background(IZelImage* image, int level) {
  WriteLog("zelsdk_erase_backfround() start");
  if (!image || image->spp() != 3) {
    WriteLog("not color image.");
    return -1;
  }
  unsigned colour = 0;
  const long detected = zelsdk_detect_background(image, colour, 0);
  if (detected != 0) return detected;
  const long result = zelsdk_erase_background(image, colour, level);
  if (result == 0) WriteLog("zelsdk_erase_backfround() end");
  return result;
}
