// Slant division. Two narrow windows near the two ends of the lines are
// sampled along the line-progress direction; the shift between the two
// black/white profiles gives the drift of the lines across the block.
#include "tqd/segment/seg_slant.h"

#include <algorithm>
#include <cstring>

using namespace tqd_seg;

namespace {

// Result codes of one measurement.
constexpr int kMeasureOk = 0;
constexpr int kMeasureTooLittleBlack = 1;
constexpr int kMeasureLinesClose = 2;
constexpr int kMeasureNoScratch = 11;

constexpr int kMaxBands = 3;

int popcount8(unsigned v) { return __builtin_popcount(v & 0xFFu); }

// drift counts eighths of a profile sample and is never negative; flag alone carries its
// direction. The defaults are the answer for a block with too little ink.
struct Measurement {
  int result = kMeasureTooLittleBlack;
  int64_t drift = 0;
  int flag = 0;
};

// One block's sampling context.
struct Sampler {
  const OCR_ImageInfo* image;
  int32_t d;       // one fifth of an inch
  // A band has 8 * p samples taken two pixels apart, so it spans about 3d: at 400 dpi d is 80, p
  // is 15, and 120 samples cover 240 pixels.
  int32_t p;       // profile bytes per band
  unsigned char* profile_a;
  unsigned char* profile_b;
  uint64_t scratch_size;

  const unsigned char* row(int32_t y) const {
    return image->im_buf + static_cast<int64_t>(y) * image->im_w;
  }

  // Any of the d/4 bytes of row y from the byte holding column x is inked.
  bool window_inked(int32_t y, int32_t x) const {
    // The window starts at a whole byte, and its d / 4 bytes hold about 2d columns, 160 at 400
    // dpi.
    const unsigned char* r = row(y) + x / 8;
    for (int32_t i = 0; i < d / 4; ++i)
      if (r[i]) return true;
    return false;
  }

  void sample_horizontal(int32_t start_row, int bands, int32_t left, int32_t right) {
    const int32_t samples = 8 * p * bands;
    for (int32_t g = 0; g < samples; ++g) {
      const int32_t y = start_row + 2 * g;
      const unsigned char bit = static_cast<unsigned char>(0x80u >> (g % 8));
      // Bits are only ORed in, so both profiles must be zero before sampling starts.
      if (window_inked(y, left)) profile_a[g / 8] |= bit;
      if (window_inked(y, right)) profile_b[g / 8] |= bit;
    }
  }

  // A profile byte from the 16 columns ending at column c, ORed over the
  // window's 2d rows from row top; every second column from the rightmost.
  unsigned char vertical_byte(int32_t c, int32_t top) const {
    unsigned v = 0;
    for (int32_t y = top; y < top + 2 * d; ++y) {
      const unsigned char* r = row(y);
      // Bit 0 of v is column c only because c is the last column of its byte. The caller rounds
      // the band start to a multiple of 8 to make that so.
      v |= static_cast<unsigned>(r[c / 8 - 1]) << 8 | r[c / 8];
    }
    unsigned char out = 0;
    for (int k = 0; k < 8; ++k)
      if (v & (1u << (2 * k))) out |= static_cast<unsigned char>(0x80u >> k);
    return out;
  }

  void sample_vertical(int32_t start_col, int bands, int32_t upper, int32_t lower) {
    // The profiles run from right to left, the order in which vertical lines follow each other.
    int32_t c = start_col - 1;
    for (int32_t i = 0; i < p * bands; ++i, c -= 16) {
      profile_a[i] = vertical_byte(c, upper);
      profile_b[i] = vertical_byte(c, lower);
    }
  }

  int band_count(const unsigned char* prof, int band) const {
    int n = 0;
    for (int32_t i = 0; i < p; ++i) n += popcount8(prof[band * p + i]);
    return n;
  }

  Measurement compare(int bands) const {
    Measurement m;
    int counts_a[kMaxBands] = {}, counts_b[kMaxBands] = {}, best = 0;
    for (int b = 0; b < bands; ++b) {
      counts_a[b] = band_count(profile_a, b);
      counts_b[b] = band_count(profile_b, b);
      // A band is as good as its weaker profile, since both windows must show lines to be
      // compared: counts of 90 and 10 lose to 40 and 35.
      const int score = std::min(counts_a[b], counts_b[b]);
      if (score > std::min(counts_a[best], counts_b[best])) best = b;
    }
    if (std::min(counts_a[best], counts_b[best]) < 20) return m;

    const unsigned char* a = profile_a + best * p;
    const unsigned char* b = profile_b + best * p;
    const bool a_dense = counts_a[best] > counts_b[best];
    const unsigned char* dense = a_dense ? a : b;
    const unsigned char* sparse = a_dense ? b : a;
    const int dense_count = a_dense ? counts_a[best] : counts_b[best];
    const int delta = dense_count - (a_dense ? counts_b[best] : counts_a[best]);
    auto bit = [](const unsigned char* prof, int32_t i) { return (prof[i / 8] >> (7 - i % 8)) & 1; };

    const int32_t bits = 8 * p;
    int runs = 0, first = -1, last = -1, prev = 0;
    for (int32_t i = 0; i < bits; ++i) {
      const int v = bit(dense, i);
      if (v) {
        if (!prev) ++runs;
        if (first < 0) first = i;
        last = i;
      }
      prev = v;
    }
    // Mean white gap between the runs of the denser profile: a span of 100 samples with 40 black
    // in 4 runs gives 60 / 3 = 20. A single run has no gap and counts as 20, which is not close.
    const int gap = runs > 1 ? ((last - first + 1) - dense_count) / (runs - 1) : 20;

    int changes = 0;
    for (int32_t i = 1; i < bits; ++i)
      if (bit(sparse, i) != bit(sparse, i - 1)) ++changes;
    // At least 20 samples are black here, so a profile without changes is black throughout; 8
    // keeps the division below defined.
    if (changes == 0) changes = 8;

    int differing = 0;
    for (int32_t i = 0; i < p; ++i) differing += popcount8(a[i] ^ b[i]);
    // An edge shifted by s samples makes s samples differ, so differing over changes estimates the
    // shift. delta, the part owed to unequal ink, comes off first and cannot exceed differing.
    // With 60 differing, delta 12 and 8 changes the drift is 48, or 6 samples.
    m.drift = static_cast<int64_t>(differing - delta) * 8 / changes;

    int a_b1 = 0, a_b2 = 0, a1_b = 0, a2_b = 0;
    for (int32_t i = 0; i + 2 < p; ++i) {
      a_b1 += popcount8(a[i] ^ b[i + 1]);
      a_b2 += popcount8(a[i] ^ b[i + 2]);
      a1_b += popcount8(a[i + 1] ^ b[i]);
      a2_b += popcount8(a[i + 2] ^ b[i]);
    }
    // flag is 1 when a matches b better if read one or two bytes later, which means the lines lie
    // further along the progress direction at the near window. A tie gives 0.
    m.flag = std::min(a1_b, a2_b) < std::min(a_b1, a_b2) ? 1 : 0;
    m.result = gap < 20 ? kMeasureLinesClose : kMeasureOk;
    return m;
  }

  void clear_profiles() {
    std::memset(profile_a, 0, static_cast<size_t>(3 * p));
    std::memset(profile_b, 0, static_cast<size_t>(3 * p));
  }
};

}  // namespace

// Room for two profiles of three bands each: 15 * 6 = 90 bytes at 400 dpi.
int32_t ocrKeishaWorkSize(int32_t dpi) { return ((dpi / 5) * 3 / 16) * 6; }

void ocrKeishaDivision(const OCR_ImageInfo* image, const OCR_RectInfo* rect, char writing_mode,
                       char* divisions, int64_t* slant, const OCR_AreaInfo* scratch) {
  const int32_t d = image->im_dpi / 5;
  // The division width that stays in force when no usable drift is measured.
  const int64_t default_width = static_cast<int64_t>(image->im_dpi) * 1896 / 400;
  const bool vertical = writing_mode == 1 || writing_mode == 2;
  // Along the lines (a) and across them (c).
  const int32_t a0 = vertical ? rect->y : rect->x;
  const int32_t a_len = vertical ? rect->h : rect->w;
  const int32_t c_len = vertical ? rect->w : rect->h;

  int64_t count = 0;
  int64_t drift_slant = 0;
  *divisions = 0;
  *slant = 0;

  Sampler s{image, d, (3 * d) / 16, nullptr, nullptr, 0};
  // Borrowed from the free tail of the scratch area. used is not advanced, so the bytes are free
  // again on return.
  s.profile_a = scratch->base + scratch->used;
  s.profile_b = s.profile_a + 3 * s.p;
  s.scratch_size = scratch->size > scratch->used ? scratch->size - scratch->used : 0;

  // Band start (row or column) and band count across the lines.
  bool too_small = d < 1 || c_len < 3 * d || a_len < 8 * d;
  int bands = 0;
  int32_t band_start = 0;
  if (!too_small) {
    if (!vertical) {
      const int32_t y = rect->y, h = rect->h;
      // Each band takes 3d, and the starts keep them all inside the block: with d = 80 and h =
      // 1200, three bands of 240 rows start 160 below the top and end 320 above the bottom.
      if (h > 14 * d) {
        bands = 3;
        band_start = y + (h - 9 * d) / 3;
      } else if (h > 9 * d) {
        bands = 2;
        band_start = y + 2 * d;
      } else {
        bands = 1;
        band_start = h > 4 * d ? y + d : y;
      }
    } else {
      const int32_t x = rect->x, w = rect->w;
      if (w > 14 * d) {
        bands = 3;
        band_start = x + w - (w - 9 * d) / 3;
      } else if (w > 9 * d) {
        bands = 2;
        band_start = x + w - 2 * d;
      } else {
        bands = 1;
        band_start = x + w - (w > 4 * d ? d : 0);
      }
      band_start = band_start / 8 * 8;
      // Bands extend leftwards from band_start, which the rounding may have moved left by up to 7
      // columns, so those that would pass the left edge are given up.
      const int32_t band_width = (3 * d) / 16 * 16;
      while (bands > 0 && band_start - bands * band_width < x) --bands;
      if (bands == 0) too_small = true;
    }
  }

  if (too_small) {
    // Nothing is measured here: one division per 8d of length and no slant. A count of 0 becomes 1
    // in the final clamp.
    count = d < 1 ? 1 : a_len / (8 * d);
  } else {
    auto measure = [&](int32_t near_end, int32_t far_end) {
      // Tested before the profiles are touched, because clearing them writes all 6 * p bytes.
      if (static_cast<uint64_t>(6 * s.p) > s.scratch_size) {
        Measurement m;
        m.result = kMeasureNoScratch;
        return m;
      }
      s.clear_profiles();
      if (vertical)
        s.sample_vertical(band_start, bands, near_end, far_end);
      else
        s.sample_horizontal(band_start, bands, near_end, far_end);
      Measurement m = s.compare(bands);
      s.clear_profiles();
      return m;
    };

    // The windows are 2d long; one ends at 2/5 of the length and the other starts at 3/5. With
    // a_len = 2000 and d = 80 they start 640 and 1200 from a0.
    int32_t lo = a0 + (2 * a_len) / 5 - 2 * d;
    int32_t hi = a0 + a_len - (2 * a_len) / 5;
    Measurement first = measure(lo, hi);
    int64_t drift = first.drift;
    int flag = first.flag;
    int64_t width = default_width;
    if (first.result == kMeasureLinesClose) {
      // A shift between close lines can be mistaken for a shift to the neighbouring line, so it is
      // measured again with the windows nearer to each other, at 728 and 1112 in the same example.
      const int32_t lo2 = a0 + (4 * a_len) / 9 - 2 * d;
      const int32_t hi2 = a0 + a_len - (4 * a_len) / 9;
      Measurement second = measure(lo2, hi2);
      if (second.result == kMeasureTooLittleBlack) {
        lo = lo2;
        hi = hi2;
      } else {
        // The second drift is taken over together with its windows, because drift and distance are
        // divided by each other below.
        if (second.drift > 19) {
          lo = lo2;
          hi = hi2;
          drift = second.drift;
          flag = second.flag;
        } else if (drift < 1) {
          drift = 1;
        }
        width = (static_cast<int64_t>(hi - lo) * 96) / drift;
      }
    } else if (first.result == kMeasureOk) {
      if (drift < 1) drift = 1;
      // A stronger drift gives narrower divisions: distance 560 and drift 80 give 761, and a
      // length of 2000 then needs 3 of them.
      width = (static_cast<int64_t>(hi - lo) * 2176) / drift / 20;
    } else {
      drift = 0;
    }
    count = (a_len - 1) / std::max<int64_t>(width, 1) + 1;
    if (count < 2) count = a_len / (25 * d) + 1;
    if (lo < hi) {
      // Drift per 256 pixels of distance: 80 * 256 / 560 = 36.
      drift_slant = (drift * 256) / (hi - lo);
      if (flag == 0) drift_slant = -drift_slant;
    }
  }

  // With two divisions only the direction of the slant is kept.
  if (count == 2) drift_slant = std::clamp<int64_t>(drift_slant, -1, 1);
  count = std::clamp<int64_t>(count, 1, 8);
  *divisions = static_cast<char>(count);
  *slant = drift_slant;
}
