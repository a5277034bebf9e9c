/*
 * Measures the slant of text by counting black pixels along parallel scan lines and choosing the
 * slope at which neighbouring counts differ most. Measure brings the page to 1 bit, halves it if
 * its resolution allows, and runs GetMaxAccuracy, which scores the slopes through GetAccuracy.
 * Unless the horizontal score is 0, the page turned a quarter turn is searched as well, against
 * the same running best. The winning step becomes an angle; the working pages belong to the call
 * and are freed when it ends.
 */
#include "zelip/src/geometry/text_slant.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "zelip/src/core/image_info.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "zelip/src/geometry/quarter_turn.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr long kInvalid = static_cast<long>(ZELIP_E_INVALID_ARG);
constexpr long kNoMemory = static_cast<long>(ZELIP_E_OUT_OF_MEMORY);

// A working page of the measure over its own pixels.
struct OwnedImage {
  tagZELIMAGEINFO info{};
  std::unique_ptr<uint8_t[]> pixels;
};

// A fresh zeroed buffer `width` x `height` of `bps` x `spp` (1 or 8 bits) at
// the resolutions of `like`, its lines the whole bytes of the width; false
// for an empty size or without memory.
bool Allocate(OwnedImage& image, const tagZELIMAGEINFO& like, int64_t width, int64_t height, int64_t bps,
              int64_t spp) {
  image.pixels.reset();
  tagZELIMAGEINFO& info = image.info;
  info = tagZELIMAGEINFO{};
  info.cbSize = sizeof info;
  info.lWidth = width;
  info.lHeight = height;
  info.lBps = bps;
  info.lSpp = spp;
  info.lXResolution = like.lXResolution;
  info.lYResolution = like.lYResolution;
  if (width <= 0 || height <= 0) return false;
  info.lSync = bps * spp == 1 ? (width + 7) / 8 : width * (bps * spp / 8);
  info.tImageSize = static_cast<uint64_t>(height) * static_cast<uint64_t>(info.lSync);
  image.pixels.reset(new (std::nothrow) uint8_t[info.tImageSize]());
  info.lpImage = image.pixels.get();
  return info.lpImage != nullptr;
}

struct BitCounts {
  uint8_t n[256];
  constexpr BitCounts() : n() {
    // The entry for i / 2 is already filled: 13 is 1 + n[6], which is 1 + 2 = 3.
    for (int i = 0; i < 256; ++i) n[i] = static_cast<uint8_t>((i & 1) + n[i / 2]);
  }
};
constexpr BitCounts pixelcounttable;

// Bits 7, 5, 3, 1 of a byte as bits 3, 2, 1, 0: the left pixel of each pair.
struct HalfBits {
  uint8_t n[256];
  constexpr HalfBits() : n() {
    for (int i = 0; i < 256; ++i) {
      // 0xA0 has bits 7 and 5 set and gives 8 + 4 = 12; 0x40, a right pixel, gives 0.
      n[i] = static_cast<uint8_t>(((i >> 4) & 8) | ((i >> 3) & 4) | ((i >> 2) & 2) | ((i >> 1) & 1));
    }
  }
};
constexpr HalfBits kHalfBits;

// Black pixels of the scan line from row `row`, one row further down (or up)
// every `step` pixels, over the row's whole bytes.
uint32_t CountBlackPixels(const tagZELIMAGEINFO& page, int64_t row, int32_t step, bool down) {
  const int64_t bytes = page.lWidth / 8;
  const unsigned char* line = page.lpImage + row * page.lSync;
  const int64_t move = down ? page.lSync : -page.lSync;
  uint32_t count = 0;
  int64_t counter = 0;
  for (int64_t k = 0; k < bytes; ++k) {
    count += pixelcounttable.n[line[k]];
    counter += 8;
    // The remainder is carried over so the slope holds on average: for step 19 the counter reaches
    // 24, moves and keeps 5, then reaches 21, moves and keeps 2. A move happens at most once per
    // byte, so a step must not be below 8.
    if (counter >= step) {
      counter -= step;
      line += move;
    }
  }
  return count;
}

// The mean of the line-to-line changes that reach the mean over `lines`
// lines; NaN without a change.
double ScoreChanges(const uint32_t* counts, int64_t first, int64_t end, int64_t lines) {
  // Sharp edges win: counts 0, 0, 40, 40, 0 have a mean change of 80 / 5 = 16 and score 40, while
  // 0, 20, 40, 20, 0 have the same mean and score 20.
  uint32_t sum = 0;
  for (int64_t i = first + 1; i < end; ++i) {
    const uint32_t a = counts[i], b = counts[i - 1];
    sum += a > b ? a - b : b - a;
  }
  const double mean = static_cast<double>(sum) / static_cast<double>(lines);
  double above = 0;
  int64_t n = 0;
  for (int64_t i = first + 1; i < end; ++i) {
    const uint32_t a = counts[i], b = counts[i - 1];
    const uint32_t d = a > b ? a - b : b - a;
    if (static_cast<double>(d) >= mean) {
      above += d;
      ++n;
    }
  }
  // Dividing by the lines, one more than the changes, keeps the mean at or below the largest
  // change, so this is reached only for a single line.
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  return above / static_cast<double>(n);
}

void HalveLine(unsigned char* dst, int64_t dst_bytes, int64_t dst_width, const unsigned char* src,
               int64_t src_bytes) {
  for (int64_t d = 0; d < dst_bytes; ++d) {
    const int64_t s = 2 * d;
    const uint8_t hi = kHalfBits.n[src[s]];
    // An odd count of source bytes can leave the last right half without a byte to read, so it is
    // filled with white.
    const uint8_t lo = s + 1 < src_bytes ? kHalfBits.n[src[s + 1]] : 0;
    dst[d] = static_cast<uint8_t>((hi << 4) | lo);
  }
  const int64_t spare = dst_bytes * 8 - dst_width;
  // Clears the bits past the width: 13 pixels in 2 bytes leave 3 spare, so the mask is 0xF8.
  if (spare > 0) dst[dst_bytes - 1] &= static_cast<uint8_t>(0xFFu << spare);
}

bool IsBinary(const tagZELIMAGEINFO& image) { return image.lBps == 1 && image.lSpp == 1; }

// The 8-bit gray copy of a colour page.
long ToGray(const tagZELIMAGEINFO& page, OwnedImage& gray) {
  if (!Allocate(gray, page, page.lWidth, page.lHeight, 8, 1)) return kNoMemory;
  tagTOGRAYFUNCINFO record{};
  record.dwSize = sizeof record;
  tagZELIMAGEINFO src = page;
  ToGrayRect(&gray.info, &src, &record);
  return 0;
}

// The 1-bit page of a gray or colour page, through the caller's record.
long Binarize(const tagZELIMAGEINFO& page, tagBINFUNCINFO* record, OwnedImage& binary) {
  OwnedImage gray;
  const tagZELIMAGEINFO* source = &page;
  if (page.lSpp == 3) {
    const long code = ToGray(page, gray);
    if (code != 0) return code;
    source = &gray.info;
  }
  if (!Allocate(binary, page, page.lWidth, page.lHeight, 1, 1)) return kNoMemory;
  tagZELIMAGEINFO src = *source;
  const int code = BinalizeRectEx(&binary.info, &src, record);
  ReleaseBinalizeHandle(record);
  return code;
}

long Measure(tagZELIMAGEINFO* image, tagDETECTTEXTSLANTINFO* info) {
  const tagZELIMAGEINFO& page = *image;
  // Set first, so a page that is too large or cannot be binarized reports no slant.
  info->dAngle = 0.0;
  // At 200 dpi the bound is 200 * 9000 / 254 = 7086 pixels; a larger page returns 0 without being
  // measured.
  if (page.lHeight > page.lYResolution * 9000 / 254 || page.lWidth > page.lXResolution * 9000 / 254) return 0;

  OwnedImage binary;
  const tagZELIMAGEINFO* work = &page;
  if (!IsBinary(page)) {
    if (info->pBinarize == nullptr) return kInvalid;
    const long code = Binarize(page, info->pBinarize, binary);
    if (code != 0) return code;
    work = &binary.info;
  }

  OwnedImage halved;
  // One halving at most; if the smaller page cannot be allocated, the search goes on with the
  // larger one.
  if (info->lDpiLimit != 0 && work->lXResolution >= 2 * info->lDpiLimit &&
      Allocate(halved, *work, work->lWidth / 2, work->lHeight / 2, 1, 1)) {
    halved.info.lXResolution = work->lXResolution / 2;
    halved.info.lYResolution = work->lYResolution / 2;
    HalveResolution(halved.info, *work);
    work = &halved.info;
  }

  ACCURACYINFO best;
  if (GetMaxAccuracy(*work, best) == 0) {
    tagZELIMAGEINFO borrowed = *work;
    CImageInfoPtr turned;
    turned.Attach(new (std::nothrow) CImageInfo(&borrowed));
    // best is passed on, so the turned page replaces the upright result only with a higher score.
    if (turned.m_pImg != nullptr && Rotate90R(turned)) GetMaxAccuracy(*turned.m_pImg->Info(), best);
  }
  // Step 19 gives about 0.0526 radians, or 3 degrees; a negative step gives a negative angle.
  if (best.step != kTextSlantHorizontal && best.step != 0) info->dAngle = std::atan(1.0 / best.step);
  return 0;
}

}  // namespace

// Scan lines that would leave the page are left out: with a width of 1600 and step 64 the rise is
// 25, so falling lines stop 25 rows before the bottom and rising ones start at row 25.
double GetAccuracy(const tagZELIMAGEINFO& page, int32_t step, uint32_t* counts) {
  const bool down = step > 0;
  const int32_t b = down ? step : -step;
  const int64_t rise = page.lWidth / b;
  if (down) {
    const int32_t lines = static_cast<int32_t>(page.lHeight - rise);
    if (lines < 1) return 0.0;
    for (int64_t r = 0; r < lines; ++r) counts[r] = CountBlackPixels(page, r, b, true);
    return ScoreChanges(counts, 0, lines, lines);
  }
  if (rise >= page.lHeight) return 0.0;
  for (int64_t r = rise; r < page.lHeight; ++r) counts[r] = CountBlackPixels(page, r, b, false);
  return ScoreChanges(counts, rise, page.lHeight, page.lHeight - rise);
}

int GetMaxAccuracy(const tagZELIMAGEINFO& page, ACCURACYINFO& best) {
  std::unique_ptr<uint32_t[]> counts(new (std::nothrow) uint32_t[static_cast<size_t>(page.lHeight)]);
  if (!counts) ThrowZelipFault(ZELIP_E_OUT_OF_MEMORY);
  auto consider = [&best](double score, int32_t step) {
    // Ties keep the earlier step, so the horizontal wins over a slope of equal score; a NaN score
    // compares false and is ignored.
    if (score > best.score) best = {score, step};
  };
  const double level = GetAccuracy(page, kTextSlantHorizontal, counts.get());
  consider(level, kTextSlantHorizontal);
  if (level == 0.0) return 1;
  for (int32_t step : kTextSlantSteps) {
    consider(GetAccuracy(page, step, counts.get()), step);
    consider(GetAccuracy(page, -step, counts.get()), -step);
  }
  return 0;
}

int HalveResolution(tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src) {
  if (!IsBinary(src) || !IsBinary(dst)) return -1;
  const int64_t src_bytes = (src.lWidth + 7) / 8, dst_bytes = (dst.lWidth + 7) / 8;
  for (int64_t k = 0; k < dst.lHeight; ++k) {
    HalveLine(dst.lpImage + k * dst.lSync, dst_bytes, dst.lWidth, src.lpImage + 2 * k * src.lSync, src_bytes);
  }
  return 0;
}

ZELIP_EXPORT long DetectTextSlant(tagZELIMAGEINFO* image, tagDETECTTEXTSLANTINFO* info) {
  return GuardExport(
      [&]() -> long {
        if (info == nullptr || info->dwSize < ZELIP_DETECTTEXTSLANTINFO_SIZE) return kInvalid;
        if (!IsUsableImage(image)) return kInvalid;
        return Measure(image, info);
      },
      [](int64_t code) -> long { return static_cast<long>(code); });
}
