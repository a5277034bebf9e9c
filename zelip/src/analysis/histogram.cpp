/*
 * Counts how often each byte value occurs and finds the two peaks of that distribution. CHist
 * works on the caller's bins or on its own, and its Add forms lead to the one that counts a run of
 * bytes. GetHistogram wraps the bins of the caller's record in a CHist, feeds it the image
 * according to its sample layout and then sums the bins. Peaks are kept once computed, so data has
 * to be added before they are first requested.
 */
#include "zelip/src/analysis/histogram.h"

#include <algorithm>
#include <new>

#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

CHist::CHist(uint32_t* bins, uint32_t count) : m_bins(bins), m_count(count) {
  if (m_bins == nullptr) {
    // A failed allocation leaves the pointer null, which the other methods test before touching
    // the bins.
    m_bins = new (std::nothrow) uint32_t[256]();
    m_ownsBins = m_bins != nullptr;
  }
}

CHist::~CHist() {
  if (m_ownsBins) delete[] m_bins;
}

void CHist::Add(const uint8_t* data, uint32_t n) {
  // Counted even without bins, and on top of the count given to the constructor.
  m_count += n;
  if (m_bins == nullptr) return;
  for (uint32_t i = 0; i < n; ++i) ++m_bins[data[i]];
}

void CHist::Add(const uint8_t* data, int64_t width, int64_t lines, int64_t stride) {
  for (int64_t y = 0; y < lines; ++y) Add(data + y * stride, static_cast<uint32_t>(width));
}

void CHist::Add(const tagZELIMAGEINFO* image) {
  Add(image->lpImage, image->lWidth, image->lHeight, image->lSync);
}

int CHist::GetColorNum() const {
  if (m_bins == nullptr) return 0;
  return static_cast<int>(std::count_if(m_bins, m_bins + 256, [](uint32_t b) { return b != 0; }));
}

// Splits the bins at the mean and takes the fullest on each side. With 10 bytes of 20 and 30 of
// 200 the mean is 155, the cut 156 and the peaks 20 and 200. The strict comparison keeps the
// lowest of equal bins. Either pointer may be null.
void CHist::GetPeek(int64_t* first, int64_t* second) {
  if (!m_peaksKnown && m_bins != nullptr) {
    double weighted = 0, total = 0;
    for (int i = 0; i < 256; ++i) {
      weighted += static_cast<double>(i) * m_bins[i];
      total += m_bins[i];
    }
    const double mean = total > 0 ? weighted / total : 0.0;
    const int cut = static_cast<int>(mean) + 1;
    m_peak1 = 0;
    for (int i = 1; i < cut && i < 256; ++i) {
      if (m_bins[i] > m_bins[m_peak1]) m_peak1 = i;
    }
    m_peak2 = cut;
    for (int i = cut + 1; i < 256; ++i) {
      if (m_bins[i] > m_bins[m_peak2]) m_peak2 = i;
    }
    m_peaksKnown = 1;
  }
  if (first != nullptr) *first = m_peak1;
  if (second != nullptr) *second = m_peak2;
}

int64_t CHist::Peek1() {
  GetPeek(nullptr, nullptr);
  return m_peak1;
}

int64_t CHist::Peek2() {
  GetPeek(nullptr, nullptr);
  return m_peak2;
}

namespace {

// Lines of `bytes` bytes `stride` apart, cut at the end of the buffer.
void AddLines(CHist& hist, const tagZELIMAGEINFO& image, int64_t bytes, int64_t lines,
              int64_t stride) {
  const auto size = static_cast<int64_t>(image.tImageSize);
  for (int64_t y = 0; y < lines; ++y) {
    const int64_t start = y * stride;
    if (start >= size) break;
    // With 250 bytes, a stride of 100 and lines of 90, the third line starts at 200 and adds just
    // 50.
    const int64_t n = std::min(bytes, size - start);
    hist.Add(image.lpImage + start, static_cast<uint32_t>(n));
  }
}

}  // namespace

// Adds to the record's bins without clearing them, so a caller wanting one image's counts zeroes
// them first.
ZELIP_EXPORT uint32_t GetHistogram(tagZELIMAGEINFO* img, tagHISTOGRAMINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> uint32_t {
        if (info == nullptr || !IsUsableImage(img, RowsNeeded::kMayBeNone)) return 0;
        CHist hist(info->dwBins, 0);
        const tagZELIMAGEINFO& image = *img;
        const auto whole = static_cast<uint32_t>(image.tImageSize);
        if (image.lSpp == 1 || (image.lSpp == 3 && image.dwRGBOrder == 1)) {
          // Separate colour planes are lines of their own, three per row, and share the same bins.
          const int64_t lines = image.lHeight * image.lSpp;
          // Lines without padding can be counted in one run; otherwise the padding must be skipped
          // line by line.
          if (image.lWidth == image.lSync) {
            hist.Add(image.lpImage, whole);
          } else {
            AddLines(hist, image, image.lWidth, lines, image.lSync);
          }
        } else if (image.lSpp == 3) {
          if (3 * image.lWidth == image.lSync) {
            hist.Add(image.lpImage, whole);
          } else {
            AddLines(hist, image, 3 * image.lWidth, image.lHeight, image.lSync);
          }
        }
        uint32_t total = 0;
        // Summed from the bins, so counts present before the call are included.
        for (uint32_t b : info->dwBins) total += b;
        info->dwTotal = total;
        return total;
      },
      [](int64_t code) -> uint32_t {
        StoreLastError(static_cast<int32_t>(code));
        return 0;
      });
}
