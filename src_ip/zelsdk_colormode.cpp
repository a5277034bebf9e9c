/*
 * Decides a page's colour mode by preparing a colour test and a gray test and handing them to the
 * image library. The public calls meet in detect_selected, which takes a mask of modes, may work
 * on a gap-corrected copy, and turns the library's answer into samples and bits. When the
 * background is to be ignored, a tinted paper colour is first erased on a copy and colour is
 * tested against gray; the three-way call then needs a second test, gray against black-and-white,
 * on the untouched page.
 */
#include "src_ip/zelsdk_colormode.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "src/base/global_apis.h"
#include "src/base/zellogwrite.h"
#include "src/pipeline/sdk_image.h"
#include "src_ip/zelip_binding.h"
#include "src_ip/zelsdk_binary.h"
#include "src_ip/zelsdk_blankpage.h"
#include "src_ip/zelsdk_bmp.h"
#include "src_ip/zelsdk_colorgap.h"
#include "src_ip/zelsdk_gamma.h"

namespace {

using DetectColorModeFunc = long (*)(tagZELIMAGEINFO*, tagDETECTCOLORMODEINFO*);

constexpr uint32_t kAllModes = ZELIP_MODE_COLOR | ZELIP_MODE_GRAY | ZELIP_MODE_BW;
constexpr uint32_t kColorOrGray = ZELIP_MODE_COLOR | ZELIP_MODE_GRAY;
constexpr uint32_t kGrayOrBw = ZELIP_MODE_GRAY | ZELIP_MODE_BW;
constexpr uint32_t kOneLineSensor = 0x1;
constexpr uint32_t kLowResolutionSensor = 0x10000004;
constexpr long kGapCorrectBelowDpi = 400;
constexpr long kSensorLowBelowDpi = 300;
constexpr long kNeutralBrightness = 128;
constexpr long kNeutralLevel = 4;
// Indexed by a level already limited to 1..7, so entry 0 is not reached.
constexpr double kYOffsets[8] = {0, 0.035, 0.08, 0.133, 0.18, 0.223, 0.28, 0.34};

long limit_level(long v) { return v < 1 ? 1 : v > 7 ? 7 : v; }

// Releases a page it holds on every way out.
struct PageHolder {
  // The holder owns one reference and must not be copied, as each copy would release the page
  // again.
  IZelImage* page = nullptr;
  ~PageHolder() {
    if (page) page->Release();
  }
};

// The colour gamma table at neutral brightness and level.
void neutral_colour_table(unsigned char* table) {
  std::memset(table, 0, kGammaTableSize);
  zelsdk_get_gamma_table_color(table, kGammaTableSize, kNeutralBrightness, kNeutralLevel);
}

// The colour test's threshold by gray level.
class CColorOrGrayThreshold {
 public:
  explicit CColorOrGrayThreshold(long level) : m_level(limit_level(level)) {}
  virtual ~CColorOrGrayThreshold() = default;

  void fill(unsigned char* out) {
    neutral_colour_table(m_gamma);
    // Inverts the gamma table: for each output value, the first input that yields it. An output
    // the table skips takes the entry of the value before it, so the loop has to run upwards; if
    // the table jumps from 10 to 12, entry 11 equals entry 10.
    for (int v = 0; v < kGammaTableSize; ++v) m_inverse[v] = first_input_of(v, v == 0 ? 0 : m_inverse[v - 1]);
    char key[32];
    std::snprintf(key, sizeof key, "y_offset_table%ld", m_level);
    const double offset = zelsdk_get_private_profile_double("MSS_AUTO", key, kYOffsets[m_level]);
    // For each input k, the threshold is how far k lies above the input whose gamma output is
    // lower by the share w + offset. With g = 145 and offset 0.035, w is 5 / 100, shifted is 145 -
    // 0.085 * 145 = 132.675 and the index is 132; if k is 100 and m_inverse[132] is 90, out[100]
    // becomes 10.
    for (int k = 0; k < kGammaTableSize; ++k) {
      // The default for inputs that leave the loop early or fail the test below: the threshold
      // equals the input itself.
      out[k] = static_cast<unsigned char>(k);
      const int g = m_gamma[k];
      double v = 0;
      double w = 0;
      // Both branches agree at the top, as 5 / (255 - 45) is 1 / 42. Outputs up to 45 are skipped,
      // which also keeps the divisor above zero.
      if (g == 255) {
        v = 255;
        w = 1.0 / 42;
      } else if (g > 45) {
        v = g;
        w = 5.0 / (g - 45);
      } else {
        continue;
      }
      const double shifted = v - (w + offset) * v;
      // Just above 45 the share exceeds 1 and shifted turns negative: with offset 0.035, g = 50
      // gives w = 1 and keeps the default, and 51 is the first output to pass. The result is held
      // within 0..k, so it fits the byte.
      if (shifted >= 0 && k > 0) {
        const int index = static_cast<int>(shifted) > 255 ? 255 : static_cast<int>(shifted);
        const double t = std::trunc(k - m_inverse[index] + 0.5);
        out[k] = static_cast<unsigned char>(t < 0 ? 0 : t > k ? k : t);
      }
    }
  }

 private:
  unsigned char first_input_of(int value, unsigned char fallback) const {
    for (int i = 0; i < kGammaTableSize; ++i)
      if (m_gamma[i] == value) return static_cast<unsigned char>(i);
    return fallback;
  }

  long m_level;
  unsigned char m_gamma[kGammaTableSize];
  unsigned char m_inverse[kGammaTableSize];
};

// The first input that the neutral gamma table turns into 255, or 128 if the table never gets
// there.
unsigned char white_point() {
  unsigned char table[kGammaTableSize];
  neutral_colour_table(table);
  for (int i = 0; i < kGammaTableSize; ++i)
    if (table[i] == 255) return static_cast<unsigned char>(i);
  return 128;
}

void fill_colour_test(tagDETECT_COLOR_INFO& info, IZelImage* image, long level, long proportion) {
  std::memset(&info, 0, sizeof info);
  info.dwSize = sizeof info;
  info.ulOperation = 5;
  info.lWidth = image->width();
  info.lHeight = image->height();
  info.lXResolution = image->xdpi();
  info.lYResolution = image->ydpi();
  info.ulThresholdMode = 3;
  // The level shapes this table and is also passed on as ulTableChoice; the proportion goes
  // separately into ulLevel.
  CColorOrGrayThreshold(level).fill(info.byThreshold);
  info.ulTableChoice = limit_level(level);
  info.ulLevel = limit_level(proportion);
  if (zelsdk_get_private_profile_int("MSS_AUTO", "1LINE_SENSOR", 1) != 0) {
    info.dwFlags = kOneLineSensor;
    // The two constants share no bits, so adding them gives the same as OR: 0x10000005 for a page
    // below 300 dpi.
    if (image->ydpi() < kSensorLowBelowDpi) info.dwFlags += kLowResolutionSensor;
  }
}

void fill_gray_test(tagDETECT_GRAY_INFO& info, IZelImage* image, long level, long proportion) {
  std::memset(&info, 0, sizeof info);
  info.dwSize = sizeof info;
  info.lWidth = image->width();
  info.lHeight = image->height();
  info.lXResolution = image->xdpi();
  info.lYResolution = image->ydpi();
  // The simple binariser's slice at neutral brightness.
  info.byBinarizeThreshold = static_cast<unsigned char>(get_threshold_binary_simple(kNeutralBrightness));
  info.ulLevel = limit_level(proportion);
  info.byWhiteThreshold = white_point();
  char key[32];
  std::snprintf(key, sizeof key, "gbmin_%ld", limit_level(level));
  // The two gray thresholds lie gbmin below and gbmax above the binarising slice, which must
  // therefore be set first. Without ini entries both equal the slice. The cast keeps only the low
  // eight bits, so the entries have to leave the results within 0..255.
  info.byGrayThresholdA = static_cast<unsigned char>(info.byBinarizeThreshold - zelsdk_get_private_profile_int("MSS_AUTO", key, 0));
  std::snprintf(key, sizeof key, "gbmax_%ld", limit_level(level));
  info.byGrayThresholdB = static_cast<unsigned char>(info.byBinarizeThreshold + zelsdk_get_private_profile_int("MSS_AUTO", key, 0));
  // 50 / 254 of an inch is 5 mm; at 300 dpi this gives 59 pixels.
  info.lRowBandStart = image->ydpi() * 50 / 254;
  info.lLeftMargin = image->xdpi() * 50 / 254;
  info.lRightMargin = image->xdpi() * 50 / 254;
}

// The common core: 0 with *spp and *bps decided; a failure code with them
// left as they were (a failed library call decides nothing).
long detect_selected(uint32_t modes, IZelImage* image, long colour_level, long colour_proportion, long gray_level,
                     long gray_proportion, long* spp, long* bps) {
  if (!image || !spp || !bps) return -1;
  write_debug_bmp_file("detectcolormode", image);
  CZelIPDll<1> library({"DetectColorMode"});
  if (library.load() != 0) return -1;

  // Declared here so that the copy outlives the library call, which reads it through work.
  PageHolder copy;
  IZelImage* work = image;
  // Correction rewrites pixels, so it is done on a copy and the caller's page stays as it was. If
  // no copy can be made, the page itself is tested uncorrected.
  if ((modes & ZELIP_MODE_COLOR) && zelsdk_get_private_profile_int("MSS_AUTO", "ColorGapCorrect", 0) != 0 &&
      image->ydpi() < kGapCorrectBelowDpi) {
    copy.page = zelsdk_clone_vskvdsdk_image(image);
    if (copy.page) {
      zelsdk_colorgapcorrect(copy.page);
      work = copy.page;
    }
  }
  tagDETECT_COLOR_INFO colour;
  tagDETECT_GRAY_INFO gray;
  fill_colour_test(colour, work, colour_level, colour_proportion);
  fill_gray_test(gray, work, gray_level, gray_proportion);
  tagDETECTCOLORMODEINFO info;
  std::memset(&info, 0, sizeof info);
  info.dwSize = sizeof info;
  info.dwRequestedModes = modes;
  info.pColorInfo = &colour;
  // The gray test reaches the library only in the three-way request; with two modes the gray level
  // and proportion are not passed on.
  info.pGrayInfo = modes == kAllModes ? &gray : nullptr;

  tagZELIMAGEINFO page;
  zelsdk_describe_image(work, &page);
  const long result = library.proc<DetectColorModeFunc>(0)(&page, &info);
  if (result != 0) {
    std::fprintf(stderr, "dll.DetectColorMode() error %ld\r\n", result);
    return result;
  }
  // An answer that is neither colour nor gray counts as black-and-white.
  if (info.dwDecidedMode == ZELIP_MODE_COLOR) {
    *spp = 3;
    *bps = 8;
  } else if (info.dwDecidedMode == ZELIP_MODE_GRAY) {
    *spp = 1;
    *bps = 8;
  } else {
    *spp = 1;
    *bps = 1;
  }
  return 0;
}

}  // namespace

long zelsdk_detect_color_or_not_ignore_background(IZelImage* image, long colour_level, long colour_proportion,
                                                  bool& is_colour) {
  WriteLog("zelsdk_detect_color_or_not_ignore_background(pIn, %ld, %ld, bIsColor) start", colour_level,
           colour_proportion);
  unsigned paper = 0;
  long result = zelsdk_detect_background(image, paper, 25);
  // This return comes before is_colour is written, so a caller must set it beforehand.
  if (result != 0) return result;
  is_colour = false;
  const int channel[3] = {static_cast<int>(paper & 0xFF), static_cast<int>((paper >> 8) & 0xFF),
                          static_cast<int>((paper >> 16) & 0xFF)};
  int high = channel[0];
  int low = channel[0];
  for (int c : channel) {
    high = c > high ? c : high;
    low = c < low ? c : low;
  }
  long spp = 3;
  long bps = 8;
  // The paper counts as tinted when its channel spread is more than a tenth of its highest
  // channel. Channels 250, 240, 220 spread by 30, and 250 < 300 erases the paper; 250, 248, 240
  // spread by 10, and 250 < 100 fails, so the page is tested as it is.
  if (high < (high - low) * 10) {
    PageHolder copy;
    copy.page = zelsdk_clone_vskvdsdk_image(image);
    if (!copy.page) return -1;
    result = zelsdk_erase_background(copy.page, paper, zelsdk_get_private_profile_int("MSS_AUTO", "EraseBackGroundLevel", 4));
    if (result == 0) result = detect_selected(kColorOrGray, copy.page, colour_level, colour_proportion, 1, 1, &spp, &bps);
  } else {
    result = detect_selected(kColorOrGray, image, colour_level, colour_proportion, 1, 1, &spp, &bps);
  }
  // A failed test leaves spp and bps at their starting 3 and 8, which would read as colour; hence
  // result is checked as well.
  is_colour = result == 0 && spp == 3 && bps == 8;
  WriteLog("zelsdk_detect_color_or_not_ignore_background() end");
  return result;
}

long zelsdk_detect_color_gray_bw(IZelImage* image, long colour_level, long colour_proportion, long gray_level,
                                 long gray_proportion, long* spp, long* bps, bool ignore_background) {
  WriteLog("zelsdk_detect_color_gray_bw() start");
  long result = 0;
  if (ignore_background) {
    bool colour = false;
    result = zelsdk_detect_color_or_not_ignore_background(image, colour_level, colour_proportion, colour);
    if (result == 0 && colour) {
      *spp = 3;
      *bps = 8;
    } else if (result == 0) {
      // Colour is already ruled out, so only gray and black-and-white are requested, on the
      // original page with its background.
      result = detect_selected(kGrayOrBw, image, 1, 1, gray_level, gray_proportion, spp, bps);
    }
  } else {
    result = detect_selected(kAllModes, image, colour_level, colour_proportion, gray_level, gray_proportion, spp, bps);
  }
  WriteLog("zelsdk_detect_color_gray_bw() end");
  return result;
}

namespace {

// Colour or one other mode, ZELIP_MODE_GRAY or ZELIP_MODE_BW. With the
// background ignored, the colour test is that of colour or gray and a page
// that is not colour takes the other mode.
long detect_colour_or(uint32_t other_mode, IZelImage* image, long colour_level, long colour_proportion, long* spp,
                      long* bps, bool ignore_background) {
  const char* name = other_mode == ZELIP_MODE_GRAY ? "zelsdk_detect_color_gray()" : "zelsdk_detect_color_bw()";
  WriteLog("%s start", name);
  long result = 0;
  if (ignore_background) {
    bool colour = false;
    result = zelsdk_detect_color_or_not_ignore_background(image, colour_level, colour_proportion, colour);
    // On failure nothing is written, so the caller's values survive.
    if (result == 0) {
      *spp = colour ? 3 : 1;
      *bps = colour || other_mode == ZELIP_MODE_GRAY ? 8 : 1;
    }
  } else {
    // The two ones stand in for gray levels, which a two-mode request does not hand to the
    // library.
    result = detect_selected(ZELIP_MODE_COLOR | other_mode, image, colour_level, colour_proportion, 1, 1, spp, bps);
  }
  WriteLog("%s end", name);
  return result;
}

}  // namespace

long zelsdk_detect_color_gray(IZelImage* image, long colour_level, long colour_proportion, long* spp, long* bps,
                              bool ignore_background) {
  return detect_colour_or(ZELIP_MODE_GRAY, image, colour_level, colour_proportion, spp, bps, ignore_background);
}

long zelsdk_detect_color_bw(IZelImage* image, long colour_level, long colour_proportion, long* spp, long* bps,
                            bool ignore_background) {
  return detect_colour_or(ZELIP_MODE_BW, image, colour_level, colour_proportion, spp, bps, ignore_background);
}

long zelsdk_detect_gray_bw(IZelImage* image, long gray_level, long gray_proportion, long* spp, long* bps) {
  WriteLog("zelsdk_detect_gray_bw() start");
  const long result = detect_selected(kGrayOrBw, image, 1, 1, gray_level, gray_proportion, spp, bps);
  WriteLog("zelsdk_detect_gray_bw() end");
  return result;
}
