#include "zelip/src/filters/erase_back_page.h"

#include <algorithm>
#include <cstring>

#include "zelip/src/core/result.h"
#include "zelip/src/zelip_exports.h"

// Brightness of the paper colour per level 1..7.
ZELIP_EXPORT const int64_t BKCLR_BRIGHTNESS_TABLE[7] = {217, 197, 174, 150, 128, 106, 88};

namespace {

constexpr uint32_t kCoefficients[7] = {64, 128, 256, 512, 1024, 2048, 4096};
constexpr uint32_t kDefaultThreshold = 30;
constexpr uint32_t kGainCap = 4095;

constexpr uint32_t kSizeLevelOnly = 8;
constexpr uint32_t kSizeWithThreshold = 12;
constexpr uint32_t kSizeFull = 44;

inline uint32_t Product(const uint8_t* c0, const uint8_t* c1, const uint8_t* c2) {
  return (static_cast<uint32_t>(*c0) * *c1 * *c2) >> 12;
}

inline uint8_t AddClamped(uint8_t value, uint64_t add) {
  return static_cast<uint8_t>(std::min<uint64_t>(value + add, 255));
}

void CopyWhenDistinct(tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src) {
  if (dst.lpImage != src.lpImage) std::memmove(dst.lpImage, src.lpImage, static_cast<size_t>(src.tImageSize));
}

// Calls visit(c0, c1, c2) with pointers to the three samples of every pixel.
template <typename Visit>
bool ForEachPixel(tagZELIMAGEINFO& image, Visit visit) {
  const int64_t w = image.lWidth, h = image.lHeight, sync = image.lSync;
  if (image.dwRGBOrder == 0) {
    for (int64_t y = 0; y < h; ++y) {
      uint8_t* p = image.lpImage + y * sync;
      for (int64_t x = 0; x < w; ++x, p += 3) visit(p, p + 1, p + 2);
    }
    return true;
  }
  if (image.dwRGBOrder == 1) {
    for (int64_t y = 0; y < h; ++y) {
      uint8_t* p0 = image.lpImage + y * 3 * sync;
      uint8_t* p1 = p0 + sync;
      uint8_t* p2 = p1 + sync;
      for (int64_t x = 0; x < w; ++x) visit(p0 + x, p1 + x, p2 + x);
    }
    return true;
  }
  return false;
}

// Same layout, three samples of 8 bits or more, and buffers that hold every
// row the pixel loops touch.
bool AreErasableImages(const tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src) {
  if (dst == nullptr || src == nullptr || dst->lpImage == nullptr || src->lpImage == nullptr) return false;
  if (dst->lWidth != src->lWidth || dst->lSync != src->lSync || dst->lHeight != src->lHeight ||
      dst->lBps != src->lBps || dst->lSpp != src->lSpp || dst->dwRGBOrder != src->dwRGBOrder ||
      dst->tImageSize != src->tImageSize) {
    return false;
  }
  if (src->lSpp != 3 || src->lBps < 8) return false;
  const int64_t limit = int64_t{1} << 40;
  if (src->lWidth < 0 || src->lHeight < 0 || src->lWidth > limit || src->lHeight > limit) return false;
  if (src->lSync < 0 || src->lSync > limit) return false;
  const int64_t line_bytes = src->dwRGBOrder == 1 ? src->lWidth : 3 * src->lWidth;
  if (src->lSync < line_bytes) return false;
  const int64_t planes = src->dwRGBOrder == 1 ? 3 : 1;
  if (src->lHeight > 0 && src->lSync > 0 &&
      src->lHeight > static_cast<int64_t>(src->tImageSize / static_cast<uint64_t>(planes * src->lSync))) {
    return false;
  }
  return true;
}

}  // namespace

bool CEraseBackPage::SetCoefficient(uint32_t index) {
  if (index < 1 || index > 7) return false;
  coefficient_ = kCoefficients[index - 1];
  return true;
}

int CEraseBackPage::Func(tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src) const {
  if (dst.dwRGBOrder > 1) return 0;
  CopyWhenDistinct(dst, src);
  const uint32_t coefficient = coefficient_, threshold = threshold_;
  ForEachPixel(dst, [coefficient, threshold](uint8_t* c0, uint8_t* c1, uint8_t* c2) {
    const uint32_t g = Product(c0, c1, c2) * coefficient >> 12;
    if (g < threshold) return;
    *c0 = AddClamped(*c0, g);
    *c1 = AddClamped(*c1, g);
    *c2 = AddClamped(*c2, g);
  });
  return 1;
}

ChannelErase DeriveChannelErase(uint32_t paper, uint32_t level, uint32_t threshold) {
  const int64_t c = (level >= 1 && level <= 7) ? BKCLR_BRIGHTNESS_TABLE[level - 1] : BKCLR_BRIGHTNESS_TABLE[3];
  const int64_t r = paper & 0xFF, g = (paper >> 8) & 0xFF, b = (paper >> 16) & 0xFF;
  const int64_t y = (307 * r + 604 * g + 113 * b) >> 10;
  int64_t rn = c, gn = c, bn = c;
  if (y > 0) {
    rn = r * c / y;
    gn = g * c / y;
    bn = b * c / y;
  }
  if (y == 0 || rn > 255 || gn > 255 || bn > 255 || rn * gn * bn == 0) rn = gn = bn = c;
  const int64_t f = rn * gn * bn;
  const int64_t normalised[3] = {rn, gn, bn};
  ChannelErase erase{};
  for (int k = 0; k < 3; ++k) {
    const int64_t gain = (256 - normalised[k]) * (int64_t{1} << 24) / f;
    erase.gain[k] = static_cast<uint32_t>(std::min<int64_t>(gain, kGainCap));
    erase.threshold[k] = threshold;
  }
  return erase;
}

int64_t EraseBackPageChannelsPlain(tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src, const ChannelErase& erase) {
  if (dst.dwRGBOrder > 1) return ZELIP_E_NOT_AVAILABLE;
  CopyWhenDistinct(dst, src);
  ForEachPixel(dst, [&erase](uint8_t* c0, uint8_t* c1, uint8_t* c2) {
    const uint64_t r = Product(c0, c1, c2);
    uint8_t* channel[3] = {c0, c1, c2};
    for (int k = 0; k < 3; ++k) {
      const uint64_t add = erase.gain[k] * r >> 12;
      if (add > erase.threshold[k]) *channel[k] = AddClamped(*channel[k], add);
    }
  });
  return 0;
}

int64_t EraseBackPageChannels(tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src, const ChannelErase& erase) {
  return EraseBackPageChannelsPlain(dst, src, erase);
}

ZELIP_EXPORT long EraseBackPage(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagERASEBACKPAGEINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> long {
        if (info == nullptr) return -1;
        const uint32_t size = info->dwSize;
        if (size != kSizeLevelOnly && size != kSizeWithThreshold && size != kSizeFull) return -1;
        if (!AreErasableImages(dst, src)) return -1;
        const uint32_t threshold = size == kSizeLevelOnly ? kDefaultThreshold : info->dwThreshold;
        if (size == kSizeFull && info->dwBackground != 0) {
          ChannelErase erase{};
          if (info->dwFlags & 1u) {
            for (int k = 0; k < 3; ++k) {
              erase.gain[k] = info->dwGain[k];
              erase.threshold[k] = info->dwThresholds[k];
            }
          } else {
            erase = DeriveChannelErase(info->dwBackground, info->dwLevel, threshold);
          }
          const int64_t result = EraseBackPageChannels(*dst, *src, erase);
          return result == 0 ? 1 : 0;
        }
        CEraseBackPage engine;
        if (!engine.SetCoefficient(info->dwLevel)) return -1;
        engine.SetThreshold(threshold);
        return engine.Func(*dst, *src);
      },
      [](int64_t) -> long { return -1; });
}
