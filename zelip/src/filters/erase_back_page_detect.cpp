// Paper colour of a 24-bit colour page from its channel and brightness
// histograms: the colour whose peaks hold enough of the samples.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zelip/src/core/result.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr uint32_t kUndecided = 0xFFFFFF;
constexpr uint32_t kNotColour = 0xFFFFFFFF;
// In 128ths of the samples: 38 asks for about 30 percent.
constexpr int32_t kDefaultShare = 38;
constexpr int64_t kPeakHalfWidth = 4;
constexpr int64_t kLumaTolerance = 5;

struct Rect {
  int64_t left, top, right, bottom;  // right and bottom exclusive
};

struct Histograms {
  uint32_t channel[3][256];
  uint32_t luma[256];
};

// The weights sum to 1024, so grey keeps its value and the result stays within 0..255, a valid
// index into the luma bins.
inline int64_t Luma(int64_t c0, int64_t c1, int64_t c2) { return (307 * c0 + 604 * c1 + 113 * c2) >> 10; }

bool IsPixelOrderColour(const tagZELIMAGEINFO* image) {
  if (image == nullptr || image->lpImage == nullptr || image->lBps != 8 || image->lSpp != 3) return false;
  if (image->dwRGBOrder != 0 || image->lWidth <= 0 || image->lHeight <= 0) return false;
  const int64_t limit = int64_t{1} << 40;
  if (image->lWidth > limit || image->lSync > limit || image->lSync < 3 * image->lWidth) return false;
  // Dividing the buffer size avoids overflow in height x lSync; lSync is positive here, being at
  // least 3 x width.
  return image->lHeight <= static_cast<int64_t>(image->tImageSize / static_cast<uint64_t>(image->lSync));
}

void GetHistogram(const tagZELIMAGEINFO& image, Histograms& h, int64_t step_x, int64_t step_y, const Rect& r) {
  std::memset(&h, 0, sizeof h);
  for (int64_t y = r.top; y < r.bottom; y += step_y) {
    const uint8_t* row = image.lpImage + y * image.lSync;
    for (int64_t x = r.left; x < r.right; x += step_x) {
      const uint8_t* p = row + 3 * x;
      ++h.channel[0][p[0]];
      ++h.channel[1][p[1]];
      ++h.channel[2][p[2]];
      ++h.luma[Luma(p[0], p[1], p[2])];
    }
  }
}

// First bin with the largest count, and the count of the bins around it.
struct Peak {
  int64_t bin;
  uint32_t mass;
};

// Ties go to the lowest bin. The summed window is half open: a peak at 200 covers 196..203, and
// one at 255 is clipped to 251..255.
Peak PeakOf(const uint32_t (&bins)[256]) {
  int64_t bin = 0;
  for (int64_t i = 1; i < 256; ++i) {
    if (bins[i] > bins[bin]) bin = i;
  }
  uint32_t mass = 0;
  for (int64_t i = std::max<int64_t>(bin - kPeakHalfWidth, 0); i < std::min<int64_t>(bin + kPeakHalfWidth, 256); ++i) {
    mass += bins[i];
  }
  return {bin, mass};
}

uint32_t DetectBackGroundColor(const tagZELIMAGEINFO& image, int64_t step_x, int64_t step_y, const Rect& rect,
                               int32_t share) {
  Histograms h;
  GetHistogram(image, h, step_x, step_y, rect);
  uint64_t total = 0;
  for (uint32_t count : h.luma) total += count;
  // For 10000 samples and share 38 this is 2968, and each of the four peaks must reach it.
  const uint64_t needed = total * static_cast<uint64_t>(share) >> 7;
  const Peak peaks[4] = {PeakOf(h.channel[0]), PeakOf(h.channel[1]), PeakOf(h.channel[2]), PeakOf(h.luma)};
  for (const Peak& peak : peaks) {
    if (peak.mass < needed) return kUndecided;
  }
  // The channel peaks are found independently and may come from different pixels, so their joint
  // brightness must lie near the luma peak: 230, 225, 210 give 224, which accepts luma peaks
  // 219..229. An empty rectangle passes the mass test with needed 0, but its peaks sit at bin 0,
  // so y < 1 leaves it undecided.
  const int64_t y = Luma(peaks[0].bin, peaks[1].bin, peaks[2].bin);
  if (y < 1 || std::abs(y - peaks[3].bin) > kLumaTolerance) return kUndecided;
  return static_cast<uint32_t>(peaks[0].bin | peaks[1].bin << 8 | peaks[2].bin << 16);
}

}  // namespace

ZELIP_EXPORT long DetectBackGround(tagZELIMAGEINFO* image, tagDETECTBACKGROUNDINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> long {
        if (info == nullptr) return -1;
        // An unsuitable image is not an error: the call still answers 0 and reports it through
        // dwColor.
        if (!IsPixelOrderColour(image)) {
          info->dwColor = kNotColour;
          return 0;
        }
        // Widened before adding 1, so the largest step cannot wrap to 0 and stall the histogram
        // loops; a record step of 0 samples every pixel.
        const int64_t step_x = int64_t{info->dwStepX} + 1, step_y = int64_t{info->dwStepY} + 1;
        int32_t share = kDefaultShare;
        // dwShare is read only when the record is large enough to hold it; zero or a negative
        // value keeps the default.
        if (info->dwSize >= sizeof(tagDETECTBACKGROUNDINFO) && static_cast<int32_t>(info->dwShare) > 0) {
          share = static_cast<int32_t>(info->dwShare);
        }
        const Rect rect{std::max<int64_t>(info->lLeft, 0), std::max<int64_t>(info->lTop, 0),
                        std::min(info->lRight, image->lWidth), std::min(info->lBottom, image->lHeight)};
        info->dwColor = DetectBackGroundColor(*image, step_x, step_y, rect, share);
        return 0;
      },
      [](int64_t) -> long { return -1; });
}
