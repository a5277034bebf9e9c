/*
 * Brightens each pixel by an amount that grows with the product of its three channels, so
 * near-paper pixels reach 255 while dark ones stay. The exported EraseBackPage validates the
 * record and images, then picks an engine: CEraseBackPage adds one increment to all three
 * channels, while the per-channel engine uses three gains and thresholds, given directly or
 * derived from a paper colour. Both copy src into dst when the buffers differ and then work in
 * place on dst. The engines check only the sample order themselves, so matching layouts and large
 * enough buffers are their caller's duty.
 */
#include "zelip/src/filters/erase_back_page.h"

#include <algorithm>
#include <cstring>

#include "zelip/src/core/cpu_features.h"
#include "zelip/src/core/order_convert.h"
#include "zelip/src/core/result.h"
#include "border/zelip/zelip_exports.h"

// Brightness of the paper colour per level 1..7.
ZELIP_EXPORT const int64_t BKCLR_BRIGHTNESS_TABLE[7] = {217, 197, 174, 150, 128, 106, 88};

namespace {

// Factors in 1/4096 units. White has a Product of 4048, so index 1 adds 63 to it and index 3 adds
// 253.
constexpr uint32_t kCoefficients[7] = {64, 128, 256, 512, 1024, 2048, 4096};
constexpr uint32_t kDefaultThreshold = 30;
constexpr uint32_t kGainCap = 4095;

// The record's dwSize tells which fields may be read, so it must equal one of these three sizes.
constexpr uint32_t kSizeLevelOnly = 8;
constexpr uint32_t kSizeWithThreshold = 12;
constexpr uint32_t kSizeFull = 44;

// The full product is at most 255 x 255 x 255 = 16581375, which fits 32 bits; the result is at
// most 4048.
inline uint32_t Product(const uint8_t* c0, const uint8_t* c1, const uint8_t* c2) {
  return (static_cast<uint32_t>(*c0) * *c1 * *c2) >> 12;
}

// The sum is 64-bit so that a large direct gain cannot wrap before the clamp.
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
  // In line order each image row takes three consecutive lines of lSync bytes, one per channel.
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
  // The bound keeps the later products with 3 inside 64 bits.
  const int64_t limit = int64_t{1} << 40;
  if (src->lWidth < 0 || src->lHeight < 0 || src->lWidth > limit || src->lHeight > limit) return false;
  if (src->lSync < 0 || src->lSync > limit) return false;
  const int64_t line_bytes = src->dwRGBOrder == 1 ? src->lWidth : 3 * src->lWidth;
  if (src->lSync < line_bytes) return false;
  const int64_t planes = src->dwRGBOrder == 1 ? 3 : 1;
  // Dividing the buffer size avoids overflow in height x line bytes. In line order with lSync 100,
  // 20 rows need 6000 bytes.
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
  // With the default coefficient 256 and threshold 30, grey 128 has Product 512, gets g = 32 and
  // becomes 160; grey 120 gets 26 and stays. An increment equal to the threshold is applied here,
  // unlike in the per-channel engine.
  ForEachPixel(dst, [coefficient, threshold](uint8_t* c0, uint8_t* c1, uint8_t* c2) {
    const uint32_t g = Product(c0, c1, c2) * coefficient >> 12;
    if (g < threshold) return;
    *c0 = AddClamped(*c0, g);
    *c1 = AddClamped(*c1, g);
    *c2 = AddClamped(*c2, g);
  });
  return 1;
}

// Scales the paper colour to brightness c, then picks each gain so that a pixel of that scaled
// colour gains about 256 minus its own channel value.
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
  // Falls back to neutral grey c when scaling fails. Pure red at level 4 has y = 76 and would need
  // 255 * 150 / 76 = 503. This also keeps f above zero for the division below.
  if (y == 0 || rn > 255 || gn > 255 || bn > 255 || rn * gn * bn == 0) rn = gn = bn = c;
  const int64_t f = rn * gn * bn;
  const int64_t normalised[3] = {rn, gn, bn};
  ChannelErase erase{};
  for (int k = 0; k < 3; ++k) {
    // 2^24 undoes the two shifts by 12 in the engine. Grey at level 4 has f = 150^3 and gain 526;
    // its Product is 823, so it gains 105 and lands on 255. Grey at level 7 would give 4136 and is
    // capped.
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
    // Taken once before the loop, because raising one channel would change the product used for
    // the next.
    const uint64_t r = Product(c0, c1, c2);
    uint8_t* channel[3] = {c0, c1, c2};
    for (int k = 0; k < 3; ++k) {
      const uint64_t add = erase.gain[k] * r >> 12;
      if (add > erase.threshold[k]) *channel[k] = AddClamped(*channel[k], add);
    }
  });
  return 0;
}

namespace {

// (a x b) >> 12 of 16-bit lanes whose product stays below 2^28.
__attribute__((target("ssse3"))) inline __m128i MulShift12(__m128i a, __m128i b) {
  // Joins the low 12 bits of the high half with the top 4 bits of the low half. For 526 x 823 =
  // 432898 the halves are 6 and 39682, giving 96 + 9 = 105.
  return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epu16(a, b), 4), _mm_srli_epi16(_mm_mullo_epi16(a, b), 12));
}

// Eight pixels of 16-bit samples: channel k gains min(add_k, 255 - c_k)
// where add_k = gain_k x r >> 12 exceeds the threshold.
__attribute__((target("ssse3"))) inline void EraseLanes(__m128i* c, const __m128i* gain, const __m128i* threshold) {
  const __m128i product01 = _mm_mullo_epi16(c[0], c[1]);  // at most 255 x 255
  const __m128i r = MulShift12(product01, c[2]);
  const __m128i limit = _mm_set1_epi16(255);
  for (int k = 0; k < 3; ++k) {
    // r is at most 4048, so even a gain of 65535 keeps the product below the 2^28 that MulShift12
    // needs.
    const __m128i add = MulShift12(gain[k], r);
    // add <= threshold, unsigned: through the saturating difference.
    const __m128i kept = _mm_cmpeq_epi16(_mm_subs_epu16(add, threshold[k]), _mm_setzero_si128());
    // The saturating add keeps a large increment from wrapping to a small sum before the limit is
    // applied.
    const __m128i sum = _mm_adds_epu16(c[k], add);
    const __m128i raised = _mm_sub_epi16(sum, _mm_subs_epu16(sum, limit));  // unsigned min(sum, 255)
    c[k] = _mm_or_si128(_mm_and_si128(kept, c[k]), _mm_andnot_si128(kept, raised));
  }
}

// Sixteen pixels given as three planes of bytes, in place.
__attribute__((target("ssse3"))) inline void Erase16(__m128i* planes, const __m128i* gain, const __m128i* threshold) {
  const __m128i zero = _mm_setzero_si128();
  __m128i lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = _mm_unpacklo_epi8(planes[k], zero);
    hi[k] = _mm_unpackhi_epi8(planes[k], zero);
  }
  EraseLanes(lo, gain, threshold);
  EraseLanes(hi, gain, threshold);
  // Every lane is at most 255 by now, so packing loses nothing and restores the pixel order split
  // by the unpacking.
  for (int k = 0; k < 3; ++k) planes[k] = _mm_packus_epi16(lo[k], hi[k]);
}

// The vector path; the plain path finishes each line's last pixels.
__attribute__((target("ssse3"))) void EraseBackPageChannelsVector(tagZELIMAGEINFO& image, const ChannelErase& erase) {
  __m128i gain[3], threshold[3];
  for (int k = 0; k < 3; ++k) {
    gain[k] = _mm_set1_epi16(static_cast<int16_t>(erase.gain[k]));
    // An increment in the lanes stays below 0xFFFF, so a threshold cut to that value still blocks
    // every increment, as the larger one would.
    threshold[k] = _mm_set1_epi16(static_cast<int16_t>(std::min<uint32_t>(erase.threshold[k], 0xFFFF)));
  }
  const int64_t w = image.lWidth, h = image.lHeight, sync = image.lSync, whole = w / 16 * 16;
  const ShuffleMasks gather(order_convert_detail::kGather), scatter(order_convert_detail::kScatter);
  for (int64_t y = 0; y < h; ++y) {
    if (image.dwRGBOrder == 0) {
      uint8_t* row = image.lpImage + y * sync;
      for (int64_t x = 0; x < whole; x += 16) {
        __m128i planes[3];
        load_deinterleave(gather, row + 3 * x, &planes[0], &planes[1], &planes[2]);
        Erase16(planes, gain, threshold);
        store_interleave(scatter, row + 3 * x, planes[0], planes[1], planes[2]);
      }
    } else {
      uint8_t* plane[3] = {image.lpImage + y * 3 * sync, image.lpImage + (y * 3 + 1) * sync,
                           image.lpImage + (y * 3 + 2) * sync};
      for (int64_t x = 0; x < whole; x += 16) {
        __m128i planes[3];
        for (int k = 0; k < 3; ++k) planes[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane[k] + x));
        Erase16(planes, gain, threshold);
        for (int k = 0; k < 3; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(plane[k] + x), planes[k]);
      }
    }
  }
  if (whole == w) return;
  // The last pixels of every line through the plain path.
  tagZELIMAGEINFO rest = image;
  // lSync stays that of the full image, so the narrowed record still steps over whole lines. For
  // width 50 in pixel order it starts 144 bytes in and covers 2 pixels per row.
  rest.lWidth = w - whole;
  rest.lpImage = image.lpImage + (image.dwRGBOrder == 0 ? 3 * whole : whole);
  EraseBackPageChannelsPlain(rest, rest, erase);
}

}  // namespace

int64_t EraseBackPageChannels(tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src, const ChannelErase& erase) {
  // The lanes hold 16-bit gains; larger direct gains take the plain path.
  const bool lanes_hold_gains = erase.gain[0] <= 0xFFFF && erase.gain[1] <= 0xFFFF && erase.gain[2] <= 0xFFFF;
  // An unsupported order also goes to the plain path, which refuses it before dst is written.
  if (dst.dwRGBOrder > 1 || !lanes_hold_gains || !UseVectorKernels()) {
    return EraseBackPageChannelsPlain(dst, src, erase);
  }
  CopyWhenDistinct(dst, src);
  EraseBackPageChannelsVector(dst, erase);
  return 0;
}

// Answers 1 when done, 0 for an unsupported sample order and -1 for a refused record or image
// pair.
ZELIP_EXPORT long EraseBackPage(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagERASEBACKPAGEINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> long {
        if (info == nullptr) return -1;
        const uint32_t size = info->dwSize;
        if (size != kSizeLevelOnly && size != kSizeWithThreshold && size != kSizeFull) return -1;
        if (!AreErasableImages(dst, src)) return -1;
        const uint32_t threshold = size == kSizeLevelOnly ? kDefaultThreshold : info->dwThreshold;
        // A zero background selects the single-increment engine even in a full record.
        if (size == kSizeFull && info->dwBackground != 0) {
          ChannelErase erase{};
          // Bit 0 takes gains and thresholds straight from the record, uncapped; otherwise they
          // are derived, and a level outside 1..7 counts as 4.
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
        // Unlike the derived gains, this engine has no fallback level: one outside 1..7 is refused
        // before dst is touched.
        if (!engine.SetCoefficient(info->dwLevel)) return -1;
        engine.SetThreshold(threshold);
        return engine.Func(*dst, *src);
      },
      [](int64_t) -> long { return -1; });
}
