/*
 * Compares a smoothed gray page with a threshold that follows its background. Rect clamps and
 * smooths the page, TrackMin draws a lower envelope from it, TrackMax an upper envelope from that
 * lower one, and MaxMin7x7Func turns both into a threshold plane. Each step reads the plane before
 * it, and the four planes share one size and stride. The slice sets the contrast limit and the
 * fill level; the horizontal resolution sets how fast the envelopes fall.
 */
#include "zelip/src/binarize/tracking_bkg.h"

#include <algorithm>
#include <cstring>

#include "zelip/src/binarize/adapt_region.h"
#include "zelip/src/core/result.h"

namespace {

// Needs at least one row and one column, since the backward passes start at the last one; Rect
// returns early on an empty page.
void Sweep(TrackingPlane& p, int radius) {
  for (int64_t x = 0; x < p.width; ++x) Tracking::TrackLine(p.row(0) + x, p.height, p.sync, radius);
  for (int64_t x = 0; x < p.width; ++x) Tracking::TrackLine(p.row(p.height - 1) + x, p.height, -p.sync, radius);
  for (int64_t y = 0; y < p.height; ++y) Tracking::TrackLine(p.row(y), p.width, 1, radius);
  for (int64_t y = 0; y < p.height; ++y) Tracking::TrackLine(p.row(y) + p.width - 1, p.width, -1, radius);
}

void Invert(TrackingPlane& p) {
  for (uint8_t& v : p.pixels) v = static_cast<uint8_t>(255 - v);
}

// Linear steps between values 7 apart.
int Between(int a, int b, int t) { return ((7 - t) * a + t * b) / 7; }

}  // namespace

// Raises pixels to a level c that falls by about an a-th of the gap at each darker pixel.
// Multiplying by k and shifting replaces a division: with a = 5, k = 51, c = 200 and d = 100 the
// drop is 104 x 51 >> 8 = 20, so d becomes 180. With a = 1 the level drops straight to the pixel
// and nothing spreads.
void Tracking::TrackLine(uint8_t* line, int64_t count, int64_t step, int radius) {
  if (count <= 0) return;
  const int a = std::max(radius, 1), k = 256 / a;
  int c = line[0];
  for (int64_t i = 1; i < count; ++i) {
    uint8_t& d = line[i * step];
    if (d < c) {
      c -= ((a + c - d - 1) * k) >> 8;
      if (d < c) d = static_cast<uint8_t>(c);
    }
    c = d;
  }
}

void Tracking::TrackMax(TrackingPlane& envelope, const TrackingPlane& source, int radius) {
  envelope = source;
  Sweep(envelope, radius);
}

void Tracking::TrackMin(TrackingPlane& envelope, const TrackingPlane& source, int radius) {
  envelope = source;
  // On inverted values the raising sweep pulls bright pixels down instead, so after the second
  // inversion the envelope is nowhere brighter than the source.
  Invert(envelope);
  Sweep(envelope, radius);
  Invert(envelope);
}

void MaxMin7x7::MaxMin7x7Func(TrackingPlane& t, const TrackingPlane& hi, const TrackingPlane& lo,
                              int contrast_threshold, int fill_level) {
  // Adding 3 counts a last block only when it has at least four pixels, so that its centre 7 j + 3
  // exists: 18 pixels give three blocks with the last centre at 17, 17 pixels give two.
  const int64_t W = hi.width, H = hi.height, nx = (W + 3) / 7, ny = (H + 3) / 7;
  if (nx == 0 || ny == 0) {
    // Too narrow or too low for one block: the fill level throughout.
    std::fill(t.pixels.begin(), t.pixels.end(), static_cast<uint8_t>(fill_level));
    return;
  }
  std::vector<int> M(static_cast<size_t>(nx * ny)), m(M.size());
  auto at = [nx](int64_t i, int64_t j) { return static_cast<size_t>(i * nx + j); };
  for (int64_t i = 0; i < ny; ++i) {
    for (int64_t j = 0; j < nx; ++j) {
      int mx = 0, mn = 255;
      for (int64_t y = 7 * i; y < std::min(7 * i + 7, H); ++y) {
        for (int64_t x = 7 * j; x < std::min(7 * j + 7, W); ++x) {
          mx = std::max<int>(mx, hi.row(y)[x]);
          mn = std::min<int>(mn, lo.row(y)[x]);
        }
      }
      M[at(i, j)] = mx;
      m[at(i, j)] = mn;
    }
  }
  // A last column cut by the right edge, or ending exactly on it, takes over its left neighbour's
  // extremes.
  if (nx > 1 && (7 * nx > W || W % 7 == 0)) {
    for (int64_t i = 0; i < ny; ++i) {
      M[at(i, nx - 1)] = M[at(i, nx - 2)];
      m[at(i, nx - 1)] = m[at(i, nx - 2)];
    }
  }
  if (ny > 1 && 7 * ny > H) {
    for (int64_t j = 0; j < nx; ++j) {
      M[at(ny - 1, j)] = M[at(ny - 2, j)];
      m[at(ny - 1, j)] = m[at(ny - 2, j)];
    }
  }
  auto strong = [&](int64_t i, int64_t j) { return M[at(i, j)] - m[at(i, j)] >= contrast_threshold; };
  // The threshold lies nearer the bright end: 200 and 100 give 1300 >> 3 = 162.
  auto value = [&](int64_t i, int64_t j) { return (5 * M[at(i, j)] + 3 * m[at(i, j)]) >> 3; };
  std::vector<int> block(M.size());
  for (int64_t i = 0; i < ny; ++i) {
    for (int64_t j = 0; j < nx; ++j) {
      if (strong(i, j)) {
        block[at(i, j)] = value(i, j);
        continue;
      }
      // A weak block borrows only from strong neighbours, never from another filled-in block, so
      // the order of the blocks has no effect.
      int sum = 0, k = 0, vertical = 0;
      const int64_t near[4][2] = {{i - 1, j}, {i + 1, j}, {i, j - 1}, {i, j + 1}};
      for (int n = 0; n < 4; ++n) {
        const int64_t ni = near[n][0], nj = near[n][1];
        if (ni < 0 || nj < 0 || ni >= ny || nj >= nx || !strong(ni, nj)) continue;
        sum += value(ni, nj);
        ++k;
        vertical += n < 2;
      }
      int v = fill_level;
      if (k == 1) v = (sum + 2 * fill_level) / 3;
      // With fill level 80, one strong neighbour of 160 gives 320 / 3 = 106. Neighbours of 160 and
      // 140 give 150 when they lie on opposite sides, but 380 / 3 = 126 when they meet at a
      // corner, where the fill level counts as a third value.
      if (k == 2) v = vertical == 1 ? (sum + fill_level) / 3 : sum / 2;
      if (k >= 3) v = sum / k;
      block[at(i, j)] = v;
    }
  }
  // Along the centre rows, then down every column.
  for (int64_t i = 0; i < ny; ++i) {
    uint8_t* row = t.row(7 * i + 3);
    for (int64_t x = 0; x < W; ++x) {
      const int64_t j = (x - 3) / 7;
      if (x <= 3) {
        row[x] = static_cast<uint8_t>(block[at(i, 0)]);
      } else if (j >= nx - 1) {
        row[x] = static_cast<uint8_t>(block[at(i, nx - 1)]);
      } else {
        // Between blocks of 100 and 170, pixel 5 is two steps past the centre at 3: (5 x 100 + 2 x
        // 170) / 7 = 120. Beyond the outer centres the end value is held.
        row[x] = static_cast<uint8_t>(Between(block[at(i, j)], block[at(i, j + 1)], static_cast<int>((x - 3) % 7)));
      }
    }
  }
  for (int64_t y = 0; y < H; ++y) {
    const int64_t i = y < 3 ? 0 : (y - 3) / 7;
    // Centre rows are the input for the rows between them and already final.
    if (y >= 3 && (y - 3) % 7 == 0 && i < ny) continue;  // a centre row
    uint8_t* row = t.row(y);
    if (y < 3) {
      std::memcpy(row, t.row(3), static_cast<size_t>(W));
    } else if (i >= ny - 1) {
      std::memcpy(row, t.row(7 * (ny - 1) + 3), static_cast<size_t>(W));
    } else {
      const uint8_t* a = t.row(7 * i + 3);
      const uint8_t* b = t.row(7 * i + 10);
      for (int64_t x = 0; x < W; ++x) row[x] = static_cast<uint8_t>(Between(a[x], b[x], static_cast<int>((y - 3) % 7)));
    }
  }
}

CBFuncTrackingBkg::CBFuncTrackingBkg() {
  m_dwCurSlice = m_dwSlice = m_dwSecondLevel = 128;
  m_dwLines = 0;
  m_lXResolution = m_lYResolution = 300;
}

// The radius grows with the resolution: 300 gives 4 here and 7 in MaxDecayRadius. A resolution of
// 0 gives the same radii as 200, and very low ones are held at 1.
int CBFuncTrackingBkg::MinDecayRadius(int64_t r) { return r == 0 ? 3 : static_cast<int>(std::max<int64_t>(r * 3 / 200, 1)); }

int CBFuncTrackingBkg::MaxDecayRadius(int64_t r) { return r == 0 ? 5 : static_cast<int>(std::max<int64_t>(r * 5 / 200, 1)); }

// Slice 0 asks for a contrast of 85, 128 for 35, and from 183 on the floor of 20 holds.
int CBFuncTrackingBkg::ContrastThreshold(int64_t c) {
  if (c <= 128) return static_cast<int>((((128 - c) * 50) >> 7) + 35);
  return static_cast<int>(std::max<int64_t>((128 - c) * 35 / 128 + 35, 20));
}

// Both branches meet at 80 for slice 128. Slice 0 gives 30, and 255 would give 256, which the
// minimum keeps within a byte.
int CBFuncTrackingBkg::FillLevel(int64_t c) {
  if (c <= 128) return static_cast<int>(std::max<int64_t>(c * 50 / 128 + 30, 1));
  return static_cast<int>(std::min<int64_t>((c - 128) * 176 / 127 + 80, 255));
}

void CBFuncTrackingBkg::Rect() {
  const int64_t w = m_lWidth, h = m_lLinesLeft;
  if (w <= 0 || h <= 0) return;
  TrackingPlane smoothed, low, high, threshold;
  try {
    smoothed.width = w;
    smoothed.height = h;
    smoothed.sync = m_lSrcSync;
    smoothed.pixels.assign(static_cast<size_t>(h * m_lSrcSync), 0);
    for (int64_t y = 0; y < h; ++y) {
      const uint8_t* in = m_pSrc + y * m_lSrcSync;
      uint8_t* out = smoothed.row(y);
      // The clamp levels out differences inside very dark and very bright areas, so they do not
      // count as contrast later.
      for (int64_t x = 0; x < w; ++x) out[x] = std::min<uint8_t>(std::max<uint8_t>(in[x], 60), 200);
    }
    // The 3 x 3 binomial smoothing of the adaptive-region method.
    AdaptRegionBin::FilterFunc(smoothed.pixels.data(), w, h, smoothed.sync);
    Tracking::TrackMin(low, smoothed, MinDecayRadius(m_lXResolution));
    Tracking::TrackMax(high, low, MaxDecayRadius(m_lXResolution));
    // Copied for its size and stride; the pixels within the width are overwritten by the next
    // call.
    threshold = smoothed;
    MaxMin7x7::MaxMin7x7Func(threshold, high, low, ContrastThreshold(m_dwCurSlice), FillLevel(m_dwCurSlice));
  } catch (const std::bad_alloc&) {
    // The planes are built before the first output byte, so m_pDst is still unchanged here.
    StoreLastError(static_cast<int32_t>(ZELIP_E_OUT_OF_MEMORY));
    return;
  }
  for (int64_t y = 0; y < h; ++y) {
    uint8_t* out = m_pDst + y * m_lDstSync;
    std::memset(out, 0, static_cast<size_t>((w + 7) / 8));
    const uint8_t* s = smoothed.row(y);
    const uint8_t* t = threshold.row(y);
    for (int64_t x = 0; x < w; ++x) {
      // Pixels at the clamp floor of 60 are black whatever the threshold. Otherwise a solid dark
      // area without contrast could turn white: at slice 0 the fill level is 30, below the clamped
      // range.
      if (s[x] < 230 && (t[x] >= s[x] || s[x] <= 60)) out[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
  }
}
