/*
 * Decides whether a page needs gray levels by measuring how much of it lies outside a dark and a
 * light band of brightness. The exported call fills a detector from the caller's record; Process
 * then fits the row band and margins to the page, builds a histogram, leaves early for a blank
 * page and searches for the bands at rising levels. Pixels outside the chosen bands become a flag
 * image, which is opened to drop small spots and then counted. Process alters the detector's own
 * settings, so each page gets a new detector.
 */
#include "zelip/src/colordetect/gray_detect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/records/colordetect_record.h"
#include "border/zelip/zelip_exports.h"

namespace COLORDETECT {

namespace {

// A count up to pixels / divisor is ignored as noise, so a smaller divisor ignores more. smoothing
// is the variance, not the deviation, of the Gaussian in DetectHistgram.
struct LevelSetting {
  uint32_t block_threshold;
  uint32_t divisor;
  double smoothing;
};

constexpr LevelSetting kLevels[8] = {
    {2304, 65536, 0.6},  // any other level, which becomes 2
    {1152, 65536, 1.0}, {2304, 42000, 0.6}, {4608, 32768, 0.7}, {9216, 24576, 0.9},
    {18432, 16384, 1.0}, {36864, 8192, 1.15}, {73728, 4096, 1.3}};

// A reach of 2 makes a window of 5: inside a row, a flagged run of 4 pixels is erased by the
// erosion, while one of 5 shrinks to 1 and the dilation restores it.
constexpr int kOpeningReach = 2;

// The weights add up to 1024, so white gives 255 * 1024 >> 10 = 255 and the result stays a valid
// index of the 256-entry histogram.
int Brightness(const uint8_t* rgb) { return (307 * rgb[0] + 604 * rgb[1] + 113 * rgb[2]) >> 10; }

int LevelAt(const tagZELIMAGEINFO& image, const uint8_t* row, int64_t x) {
  return image.lSpp == 3 ? Brightness(row + 3 * x) : row[x];
}

// Bit i of a row of `bytes` bytes; the right neighbour of the last byte is
// the row's first byte, the left one of the first byte is 0.
bool RowBit(const uint8_t* row, int64_t bytes, int64_t i) {
  if (i < 0) return false;
  i %= bytes * 8;
  return (row[i >> 3] >> (7 - (i & 7))) & 1;
}

// Erosion (all within reach set) or dilation (any set), along rows and then
// along columns (rows wrap around).
void Morph(std::vector<uint8_t>* bits, int64_t row_bytes, int64_t rows, bool erode) {
  if (row_bytes == 0 || rows == 0) return;
  std::vector<uint8_t> out(bits->size(), 0);
  const int64_t width_bits = row_bytes * 8;
  auto settle = [&](bool any, bool all, uint8_t* dst, int64_t i) {
    if (erode ? all : any) dst[i >> 3] |= static_cast<uint8_t>(0x80u >> (i & 7));
  };
  for (int64_t y = 0; y < rows; ++y) {
    const uint8_t* row = bits->data() + y * row_bytes;
    for (int64_t i = 0; i < width_bits; ++i) {
      bool any = false, all = true;
      for (int64_t d = -kOpeningReach; d <= kOpeningReach; ++d) {
        const bool b = RowBit(row, row_bytes, i + d);
        any |= b;
        all &= b;
      }
      settle(any, all, out.data() + y * row_bytes, i);
    }
  }
  std::vector<uint8_t> cols(bits->size(), 0);
  for (int64_t y = 0; y < rows; ++y) {
    for (int64_t i = 0; i < width_bits; ++i) {
      bool any = false, all = true;
      for (int64_t d = -kOpeningReach; d <= kOpeningReach; ++d) {
        const int64_t yy = ((y + d) % rows + rows) % rows;
        const bool b = RowBit(out.data() + yy * row_bytes, row_bytes, i);
        any |= b;
        all &= b;
      }
      settle(any, all, cols.data() + y * row_bytes, i);
    }
  }
  *bits = std::move(cols);
}

}  // namespace

// Resets both gray thresholds too, so it has to come before SetGrayThreshold.
void CDetectGray::SetBinarizeThreshold(uint8_t t) {
  threshold_ = gray_low_ = gray_high_ = t;
}

// Each value picks its side of the binarize threshold; if both fall on one side, b wins and the
// other side keeps its value. With a threshold of 160, the pair 200, 100 gives low 100 and high
// 200.
void CDetectGray::SetGrayThreshold(uint8_t a, uint8_t b) {
  for (uint8_t v : {a, b}) (v > threshold_ ? gray_high_ : gray_low_) = v;
}

void CDetectGray::SetBlockThreshold(uint64_t level) {
  const bool known = level >= 1 && level <= 7;
  const LevelSetting& s = kLevels[known ? level : 0];
  block_threshold_ = s.block_threshold;
  divisor_ = s.divisor;
  smoothing_ = s.smoothing;
  level_ = known ? level : 2;
}

void CDetectGray::SetImageBorder(int64_t top, int64_t bottom) {
  top_ = std::max<int64_t>(top, 0);
  bottom_ = std::max<int64_t>(bottom, 0);
}

void CDetectGray::SetSideMargin(int64_t left, int64_t right) {
  left_ = std::max<int64_t>(left, 0);
  right_ = std::max<int64_t>(right, 0);
}

void CDetectGray::InitFromImage(const tagZELIMAGEINFO& image) {
  const int64_t r = std::min(image.lXResolution, image.lYResolution);
  if (r > 0) block_threshold_ *= static_cast<uint32_t>(std::max<int64_t>(1, r * r / 22500));
  // The rows and margins are bounded by the page whatever the resolutions.
  if (bottom_ > top_) {
    // A resolution of 300 trims 300 * 5000 / 25400 = 59 lines from each end. A band of 118 lines
    // or less is kept whole, since trimming would leave nothing of it.
    const int64_t e = std::max<int64_t>(image.lYResolution, 0) * 5000 / 25400;
    if (bottom_ - top_ > 2 * e) {
      top_ += e;
      bottom_ -= e;
    }
    top_ = std::min(std::max<int64_t>(top_, 0), image.lHeight);
    bottom_ = std::min(std::max<int64_t>(bottom_, 0), image.lHeight);
  } else {
    // A band without rows, which is also the default, means the whole page.
    top_ = 0;
    bottom_ = image.lHeight;
  }
  // Margins that would leave no column are dropped together. Subtracting left_ instead of adding
  // the two margins keeps huge values from overflowing.
  if (left_ >= image.lWidth || right_ >= image.lWidth - left_) left_ = right_ = 0;
}

std::vector<int64_t> CDetectGray::GetHistgram(const tagZELIMAGEINFO& image) const {
  std::vector<int64_t> h(256, 0);
  for (int64_t y = top_; y < bottom_; ++y) {
    const uint8_t* row = image.lpImage + y * image.lSync;
    for (int64_t x = left_; x < image.lWidth - right_; ++x) ++h[static_cast<size_t>(LevelAt(image, row, x))];
  }
  return h;
}

bool CDetectGray::IsWhiteImage(const std::vector<int64_t>& h) const {
  int b = -1, a = -1;
  int64_t below = 0;
  for (int v = 0; v < white_; ++v) {
    if (h[static_cast<size_t>(v)] == 0) continue;
    if (b < 0) b = v;
    a = v;
    below += h[static_cast<size_t>(v)];
  }
  for (int v = white_; v < 256; ++v) {
    if (h[static_cast<size_t>(v)] != 0) a = white_;
  }
  if (below == 0) return true;
  const int spread = a - b;
  // A page of nearly one tone is blank if its levels lie wholly on one side of the gray
  // thresholds. With both at 160, levels 200 to 209 pass, and so do 20 to 29: an evenly dark page
  // is blank too.
  if (spread >= 0 && spread <= 9 && (gray_low_ > std::max(a, b) || gray_high_ < std::min(a, b))) {
    return true;
  }
  return below < static_cast<int64_t>(block_threshold_ & 0xFF);
}

void CDetectGray::BandStep(const std::vector<int64_t>& h, int p, int lower, int upper,
                           int64_t tolerance8, int* low, int* high, int* peak,
                           int* window_start) const {
  // Column p covers levels 8 * p to 8 * p + 7, and the search looks past both sides because
  // smoothing can shift a peak. For p = 20 it runs from 156 to 171.
  const int start = std::max(0, 8 * p - 4);
  const int end = std::min(255, 8 * p + 12);
  int q = start;
  for (int l = start + 1; l < end; ++l) {
    if (h[static_cast<size_t>(l)] - h[static_cast<size_t>(q)] > tolerance8) q = l;
  }
  // The band takes 8 levels on each side of the peak where the range allows, then grows outward
  // while the counts do not climb by more than the tolerance, which stops it in the valley before
  // the next peak.
  int left = std::max(q - 8, 0);
  while (left > lower && h[static_cast<size_t>(left + 1)] + tolerance8 >= h[static_cast<size_t>(left)]) --left;
  int right = q + 8 > 254 ? 255 : q + 8;
  while (right < upper && h[static_cast<size_t>(right - 1)] + tolerance8 >= h[static_cast<size_t>(right)]) ++right;
  const int stepped_left = left, stepped_right = right;
  while (right - left > 32) {
    // The end with the smaller count goes first, so the shortened band keeps the fuller side.
    if (h[static_cast<size_t>(left)] >= h[static_cast<size_t>(right)]) {
      --right;
    } else {
      ++left;
    }
  }
  // An end that had reached almost empty levels is a true foot of the peak, so the shortening is
  // undone there.
  if (h[static_cast<size_t>(stepped_left)] <= tolerance8) left = stepped_left;
  if (h[static_cast<size_t>(stepped_right)] <= tolerance8) right = stepped_right;
  *low = left;
  *high = right;
  *peak = q;
  *window_start = start;
}

// Reduces the histogram to 32 smoothed columns, looks for peaks on both sides of the binarize
// threshold and turns one dark and one light peak into bands with BandStep. Four equal values mean
// no decision.
BandAnswer CDetectGray::DetectHistgram(std::vector<int64_t>* histogram) const {
  std::vector<int64_t>& h = *histogram;
  const int t = threshold_, w = white_, g_low = gray_low_, g_high = gray_high_;
  const BandAnswer undecided{t, t, t, t};
  const BandAnswer whole{0, g_low, g_high, 255};

  int64_t n = 0;
  for (int64_t v : h) n += v;
  const int64_t floor = n / divisor_;
  int64_t c[64] = {};
  for (int i = 0; i < 256; ++i) {
    if (h[static_cast<size_t>(i)] > floor) c[i / 4] += h[static_cast<size_t>(i)];
  }
  int64_t weight[8];
  for (int k = 0; k < 8; ++k) {
    // Fixed point with 2048 as 1: smoothing 0.6 gives 1054, 458, 37 and then zeros. The shift by
    // 11 below takes the factor out again.
    weight[k] = static_cast<int64_t>(2048 * std::exp(-double(k * k) / (2 * smoothing_)) /
                                     std::sqrt(2 * M_PI * smoothing_));
  }
  int64_t smooth[64];
  for (int i = 0; i < 64; ++i) {
    int64_t sum = 0;
    for (int k = -7; k <= 7; ++k) {
      if (i + k >= 0 && i + k < 64) sum += weight[std::abs(k)] * c[i + k];
    }
    smooth[i] = sum >> 11;
  }
  int64_t g[32];
  for (int k = 0; k < 32; ++k) {
    // Joins the 64 cells into 32 columns, an odd cell being shared by its neighbours: smooth[5]
    // gives half to g[2] and half to g[3].
    g[k] = smooth[2 * k] + (k > 0 ? smooth[2 * k - 1] / 2 : 0) + smooth[2 * k + 1] / 2;
  }
  g[31] += smooth[63];
  // Levels above white_ count as white_. This changes the caller's histogram, so the search at the
  // next level starts from the folded one; the pixel total stays the same.
  for (int v = w + 1; v < 256; ++v) {
    h[static_cast<size_t>(w)] += h[static_cast<size_t>(v)];
    h[static_cast<size_t>(v)] = 0;
  }
  for (int k = w / 8 + 1; k < 32; ++k) {
    g[w / 8] += g[k];
    g[k] = 0;
  }

  const int T = t / 8;
  // Tolerance for a column of 8 levels: 8000000 pixels at divisor 65536 give 976, and a single
  // level in BandStep gets an eighth of it, 122.
  const uint32_t tolerance = static_cast<uint32_t>(8 * n) / divisor_;
  int slot[2] = {T, 31};
  int peaks = 0;
  bool rise = true;
  auto record = [&](int at) {
    if (peaks < 2) slot[peaks] = at;
    ++peaks;
    rise = false;
  };
  for (int j = 1; j <= T; ++j) {
    const int64_t d = g[j - 1] - g[j];
    if (std::llabs(d) < static_cast<int64_t>(tolerance)) continue;
    if (d <= 0) {
      rise = true;
    } else if (rise) {
      record(j - 1);
    }
  }
  if (peaks >= 2) return undecided;
  if (peaks == 0) {
    if (T > 0 && g[T - 1] != 0) return undecided;
    if (T == 31) return whole;
  }
  if (T < 31) {
    for (int j = T + 1; j <= 31; ++j) {
      const uint32_t u = static_cast<uint32_t>(g[j - 1] - g[j]);
      if (u < tolerance) continue;
      if (u == 0) {
        rise = true;
      } else if (rise) {
        record(j - 1);
      }
    }
  }
  if (peaks > 2) return undecided;
  if (peaks == 0) return whole;
  if (peaks == 2 && (slot[0] > T || rise)) return undecided;
  if (peaks == 1) {
    if (slot[0] == w / 8) return whole;
    slot[1] = 31;
  }
  const int64_t tolerance8 = tolerance / 8;
  int dark_low, dark_high, dark_peak, dark_start, light_low, light_high, light_peak, light_start;
  BandStep(h, slot[0], 0, g_low, tolerance8, &dark_low, &dark_high, &dark_peak, &dark_start);
  BandStep(h, slot[1], g_high, 255, tolerance8, &light_low, &light_high, &light_peak, &light_start);
  if (dark_peak > g_low || light_start < g_high) return undecided;
  // The ends that face each other are clipped to the gray thresholds, so levels strictly between
  // those stay outside both bands.
  return {dark_low, std::min(dark_high, g_low), std::max(light_low, g_high), light_high};
}

std::vector<uint8_t> CDetectGray::GetGrayFlagImage(const tagZELIMAGEINFO& image,
                                                   const BandAnswer& o, int64_t* row_bytes) const {
  const int64_t e = image.lWidth - left_ - right_;
  *row_bytes = (e + 7) / 8;
  std::vector<uint8_t> bits(static_cast<size_t>(*row_bytes * image.lHeight), 0);
  for (int64_t y = 0; y < image.lHeight; ++y) {
    const uint8_t* row = image.lpImage + y * image.lSync;
    uint8_t* out = bits.data() + y * *row_bytes;
    for (int64_t x = 0; x + 8 <= e; ++x) {
      const int v = LevelAt(image, row, left_ + x);
      const bool banded = (v >= o[0] && v <= o[1]) || (v >= o[2] && v <= o[3]);
      if (!banded) out[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
  }
  // Erosion has to come first: the reverse order would close gaps instead of removing thin marks.
  Morph(&bits, *row_bytes, image.lHeight, true);
  Morph(&bits, *row_bytes, image.lHeight, false);
  return bits;
}

uint32_t CDetectGray::GetGrayFieldCount(const std::vector<uint8_t>& flags, int64_t row_bytes) const {
  uint64_t count = 0;
  const int64_t words = row_bytes / 8;
  for (int64_t y = top_; y < bottom_; ++y) {
    const uint8_t* row = flags.data() + y * row_bytes;
    for (int64_t k = 0; k < words; ++k) {
      uint64_t word;
      std::memcpy(&word, row + 8 * k, 8);
      count += static_cast<uint64_t>(__builtin_popcountll(word));
    }
    if (row_bytes % 8 != 0) {
      for (int64_t k = 8 * words; k < row_bytes - 1; ++k) count += static_cast<uint64_t>(__builtin_popcount(row[k]));
    }
  }
  return static_cast<uint32_t>(count);
}

uint32_t CDetectGray::Process(const tagZELIMAGEINFO& image) {
  InitFromImage(image);
  std::vector<int64_t> h = GetHistgram(image);
  if (IsWhiteImage(h)) {
    gray_ = 0;
    block_count_ = 0xFFFFFFFFu;
    return 0;
  }
  // Read before the loop, because SetBlockThreshold overwrites level_.
  const uint64_t last = std::min<uint64_t>(level_, 7);
  bool found = false;
  BandAnswer answer{};
  for (uint64_t k = 1; k <= last; ++k) {
    SetBlockThreshold(k);
    const BandAnswer a = DetectHistgram(&h);
    // Refuses the undecided answer, whose inner ends both equal threshold_. With equal gray
    // thresholds a real pair of bands has the same inner ends, so then every answer is taken. A
    // later level replaces an earlier answer.
    if (a[1] != threshold_ || a[1] != a[2] || gray_low_ == gray_high_) {
      answer = a;
      found = true;
    }
  }
  if (!found) {
    gray_ = 1;
    block_count_ = static_cast<uint32_t>(image.lWidth * image.lHeight);
    return 0;
  }
  // The histogram was folded at white_, so a light band that ends there stands for all levels up
  // to 255; otherwise whiter pixels would be flagged.
  if (answer[3] >= white_) answer[3] = 255;
  int64_t row_bytes = 0;
  const std::vector<uint8_t> flags = GetGrayFlagImage(image, answer, &row_bytes);
  block_count_ = GetGrayFieldCount(flags, row_bytes);
  gray_ = block_count_ >= block_threshold_ ? 1 : 0;
  return 0;
}

}  // namespace COLORDETECT

namespace {

// 8-bit gray or 24-bit colour in pixel order, rows inside the buffer.
bool IsServedPage(const tagZELIMAGEINFO* image) {
  return IsUsableImage(image) && image->lBps == 8 && (image->lSpp == 1 || image->dwRGBOrder == 0);
}

uint32_t DetectGray(const tagZELIMAGEINFO* image, tagDETECT_GRAY_INFO* info) {
  if (image == nullptr || info == nullptr || image->lpImage == nullptr ||
      info->dwSize < ZELIP_DETECT_GRAY_INFO_MIN) {
    return ZELIP_E_INVALID_ARG;
  }
  if (BitsPerPixel(*image) < 8) {
    info->dwGray = 0;
    return 0;
  }
  if (!IsServedPage(image)) return ZELIP_E_INVALID_ARG;
  COLORDETECT::CDetectGray detector;
  detector.SetBinarizeThreshold(info->byBinarizeThreshold);
  detector.SetBlockThreshold(info->ulLevel);
  detector.SetGrayThreshold(info->byGrayThresholdA, info->byGrayThresholdB);
  detector.SetWhiteThreshold(info->byWhiteThreshold);
  // dwSize tells how much of the record the caller provides, and the later fields are read only
  // when it reaches them.
  if (info->dwSize >= ZELIP_DETECT_GRAY_INFO_ROWS) {
    const int64_t start = std::max<int64_t>(info->lRowBandStart, 0);
    int64_t bottom = 0;
    // On overflow the band becomes empty, which selects the whole page.
    if (!AddChecked(start, info->lRowBandLength, &bottom)) bottom = start;
    detector.SetImageBorder(start, bottom);
  }
  if (info->dwSize >= ZELIP_DETECT_GRAY_INFO_SIZE) {
    detector.SetSideMargin(info->lLeftMargin, info->lRightMargin);
  }
  const uint32_t answer = detector.Process(*image);
  if (answer != 0) return answer;
  info->dwGray = detector.IsGrayImage();
  info->dwGrayBlockCount = detector.GetGrayBlockCount();
  return 0;
}

}  // namespace

ZELIP_EXPORT long IsGrayImage(tagZELIMAGEINFO* image, tagDETECT_GRAY_INFO* info) {
  return GuardExport([&]() -> long { return DetectGray(image, info); },
                     [](int64_t code) -> long { return static_cast<uint32_t>(code); });
}
