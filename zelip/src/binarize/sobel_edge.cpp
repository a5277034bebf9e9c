/*
 * Binarises a gray page with a threshold that varies from pixel to pixel. Rect cuts near-white
 * rows off the bottom and passes the rest to Bin, which runs in a fixed order: brightness shift,
 * background envelope, gradients, edge mask, slice map, widening, comparison. Each stage reads
 * what earlier ones left, and the byte images share the source's row stride, so one index fits
 * them all. Bin writes output only after its last allocation, so when it returns false it has not
 * touched the destination pixels.
 */
#include "zelip/src/binarize/sobel_edge.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "zelip/src/binarize/bfunc_registry.h"
#include "zelip/src/core/result.h"
#include "zelip/src/filters/erase_dot.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Turns a failed allocation into false so that Bin can give up with a plain return.
bool Make(Bytes& image, size_t size, uint8_t fill) {
  try {
    image.assign(size, fill);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Four spreading passes: columns down, columns up, rows right, rows left.
void Spread(Bytes& image, int64_t w, int64_t h, int64_t sync, uint32_t q) {
  // Each pass works on the result of the one before, so a level carried down a column is then
  // carried along the rows and reaches diagonal neighbours too. The backward passes start at the
  // last pixel with a negative step.
  for (int64_t x = 0; x < w; ++x) SobelEdgeBin::SpreadLine(image.data() + x, h, sync, q);
  for (int64_t x = 0; x < w; ++x) SobelEdgeBin::SpreadLine(image.data() + (h - 1) * sync + x, h, -sync, q);
  for (int64_t y = 0; y < h; ++y) SobelEdgeBin::SpreadLine(image.data() + y * sync, w, 1, q);
  for (int64_t y = 0; y < h; ++y) SobelEdgeBin::SpreadLine(image.data() + y * sync + w - 1, w, -1, q);
}

// The weights 1, 8, 1 in both directions add up to 100, hence the division: a flat 200 gives row
// sums of 2000 and 20000 / 100 = 200. The row sums need their own buffer because image is
// overwritten while the next row still needs the old values. Border rows stand in for missing
// neighbours.
void Smooth181(Bytes& image, int64_t w, int64_t h, int64_t sync) {
  std::vector<uint16_t> rows(static_cast<size_t>(w * h));
  for (int64_t y = 0; y < h; ++y) Filter181::Line181Filter(rows.data() + y * w, image.data() + y * sync, w);
  for (int64_t y = 0; y < h; ++y) {
    const uint16_t* up = rows.data() + std::max<int64_t>(y - 1, 0) * w;
    const uint16_t* mid = rows.data() + y * w;
    const uint16_t* down = rows.data() + std::min(y + 1, h - 1) * w;
    for (int64_t x = 0; x < w; ++x) {
      image[static_cast<size_t>(y * sync + x)] = static_cast<uint8_t>((up[x] + 8 * mid[x] + down[x]) / 100);
    }
  }
}

// One widening: mask-free inner pixels next to mask pixels join the mask
// with the mean slice of those neighbours.
void FatEdge(const Bytes& mask, const Bytes& slice, Bytes& mask_out, Bytes& slice_out, int64_t w, int64_t h,
             int64_t sync) {
  // Reading mask while writing mask_out limits the growth to one pixel per call; in place, a pixel
  // just added would pull in the ones to its right and below.
  mask_out = mask;
  slice_out = slice;
  for (int64_t y = 1; y + 1 < h; ++y) {
    for (int64_t x = 1; x + 1 < w; ++x) {
      const size_t at = static_cast<size_t>(y * sync + x);
      if (mask[at] != 0) continue;
      const size_t near[4] = {at - static_cast<size_t>(sync), at - 1, at + 1, at + static_cast<size_t>(sync)};
      int n = 0, sum = 0;
      for (size_t p : near) {
        if (mask[p] == 255) {
          ++n;
          sum += slice[p];
        }
      }
      if (n > 0) {
        mask_out[at] = 255;
        // Neighbour slices of 90 and 101 give 191 / 2 = 95.
        slice_out[at] = static_cast<uint8_t>(sum / n);
      }
    }
  }
}

}  // namespace

void Filter181::Line181Filter(uint16_t* out, const uint8_t* in, int64_t n) {
  // A single value has no neighbour to read, so it takes the full weight of 10 itself.
  if (n == 1) {
    out[0] = static_cast<uint16_t>(10 * in[0]);
    return;
  }
  out[0] = static_cast<uint16_t>(9 * in[0] + in[1]);
  for (int64_t i = 1; i + 1 < n; ++i) out[i] = static_cast<uint16_t>(in[i - 1] + 8 * in[i] + in[i + 1]);
  out[n - 1] = static_cast<uint16_t>(in[n - 2] + 9 * in[n - 1]);
}

// A higher second level lowers the threshold and so finds more edges: 64 gives 180, 128 gives 100,
// 208 and above give 0. Level 0 would give 260 and is held at 255.
int SobelEdgeBin::EdgeThreshold(int second) {
  const int g = (128 - second) * 125 / 100;
  return g < -100 ? 0 : std::min(g + 100, 255);
}

// The two sides have different slopes: 0 gives -170, 64 gives -85, 128 gives 0 and 255 gives 59.
// Bin adds the result to the page, so a first level above 128 brightens it.
int SobelEdgeBin::BrightnessShift(int first) {
  const int d = first - 128;
  return d <= 0 ? d * 170 / 128 : (d * 60) >> 7;
}

void SobelEdgeBin::BuildWeightTable(int table[256]) {
  // Gradients in dark surroundings count almost double (240 / 128), those in bright ones about
  // half. Adjoining segments both write their shared point and the later one stands: entry 160 is
  // first rounded to 73, then set to 72.
  const int points[4][2] = {{0, 240}, {100, 240}, {160, 72}, {255, 60}};
  for (int s = 0; s < 3; ++s) {
    const int x0 = points[s][0], y0 = points[s][1], x1 = points[s + 1][0], y1 = points[s + 1][1];
    const int dx = x1 - x0;
    for (int x = x0; x <= x1; ++x) {
      const int v = y0 + ((x - x0) * (y1 - y0) + dx / 2) / dx;
      table[x] = std::min(std::max(v, 0), 255);
    }
  }
}

// Carries a bright level along the line and lets it fall by q / 65536 of its distance to the pixel
// below it; pixels are raised, never lowered. With q = 6554, c = 200 and p = 80 the drop is 120 x
// 6554 >> 16 = 12, so p becomes 188, and a following 80 becomes 178.
void SobelEdgeBin::SpreadLine(uint8_t* line, int64_t count, int64_t step, uint32_t q) {
  if (count <= 0) return;
  int c = line[0];
  for (int64_t i = 1; i < count; ++i) {
    uint8_t& p = line[i * step];
    if (p < c) {
      // The drop is at least 1 because for small distances the product shifts down to 0 and the
      // level would run on without end.
      const int next = c - std::max(1, static_cast<int>((static_cast<uint32_t>(c - p) * q) >> 16));
      if (p < next) {
        p = static_cast<uint8_t>(next);
        c = next;
      } else {
        c = p;
      }
    } else {
      c = p;
    }
  }
}

bool SobelEdgeBin::Bin(CImageInfoPtr& dst, CImageInfoPtr& src, int first, int second, bool smoothing) {
  const tagZELIMAGEINFO& in = *src.m_pImg->Info();
  tagZELIMAGEINFO& out = *dst.m_pImg->Info();
  const int64_t w = in.lWidth, h = in.lHeight, sync = in.lSync;
  const size_t size = static_cast<size_t>(h * sync);
  const int t1 = EdgeThreshold(second);
  const int shift = BrightnessShift(first);

  Bytes W, I, C, E, M, S;
  if (!Make(W, size, 0)) return false;
  // The copy takes h x sync bytes, so the source must also own the padding of its last row.
  std::memcpy(W.data(), in.lpImage, size);
  for (uint8_t& v : W) {
    // The clamp keeps 250 + 59 at 255; a bare byte cast would wrap it to 53 and turn paper dark.
    v = static_cast<uint8_t>(shift > 0 ? std::min(v + shift, 255) : shift < 0 ? std::max(v + shift, 0) : v);
  }
  if (smoothing) {
    try {
      Smooth181(W, w, h, sync);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // Background envelope and the corrected page.
  if (!Make(I, size, 0)) return false;
  // Spreading the inverted page lets dark areas eat into bright ones, which removes small bright
  // spots. The second spread, on the image turned back, extends the remaining background and falls
  // by only about a tenth per pixel instead of a third.
  for (size_t i = 0; i < size; ++i) I[i] = static_cast<uint8_t>(255 - W[i]);
  Spread(I, w, h, sync, 21845);
  for (uint8_t& v : I) v = static_cast<uint8_t>(255 - v);
  Spread(I, w, h, sync, 6554);
  if (!Make(C, size, 0)) return false;
  // The minimum keeps dark strokes as they are and cuts bright spots down to the envelope.
  for (size_t i = 0; i < size; ++i) C[i] = std::min(W[i], I[i]);
  // Swapping with an empty vector gives the memory back at once, which clear() would not promise.
  Bytes().swap(I);

  // Edge strength weighted by the local peak brightness.
  int weight[256];
  BuildWeightTable(weight);
  if (!Make(E, size, 0)) return false;
  // Outermost pixels lack a full 3 x 3 neighbourhood and keep strength 0.
  for (int64_t y = 1; y + 1 < h; ++y) {
    for (int64_t x = 1; x + 1 < w; ++x) {
      const uint8_t* t = C.data() + (y - 1) * sync + x;
      const uint8_t* m = t + sync;
      const uint8_t* b = m + sync;
      const int gx = (t[1] + 2 * m[1] + b[1]) - (t[-1] + 2 * m[-1] + b[-1]);
      const int gy = (b[-1] + 2 * b[0] + b[1]) - (t[-1] + 2 * t[0] + t[1]);
      const int g = std::max(std::abs(gx), std::abs(gy));
      const int peak = std::max({t[-1], t[0], t[1], m[-1], m[0], m[1], b[-1], b[0], b[1]});
      // With threshold 100, a straight step of 30 gives g = 120. Next to a peak of 200 the weight
      // 68 makes it 63, no edge; next to a peak of 100 the weight 240 makes it 225, an edge.
      E[static_cast<size_t>(y * sync + x)] = static_cast<uint8_t>(std::min(255, (g * weight[peak]) >> 7));
    }
  }

  // Edge mask: 1 bits where there is no edge, enclosed edge specks removed.
  const int64_t bin_sync = ((w + 31) >> 5) * 4;
  Bytes B;
  if (!Make(B, static_cast<size_t>(bin_sync * h), 0)) return false;
  for (int64_t y = 0; y < h; ++y) {
    CBFunc::SliceLinePlain(B.data() + y * bin_sync, E.data() + y * sync, w, static_cast<uint32_t>(t1 + 1));
  }
  tagZELIMAGEINFO mask_bits{};
  mask_bits.cbSize = sizeof mask_bits;
  mask_bits.lpImage = B.data();
  mask_bits.lWidth = w;
  mask_bits.lHeight = h;
  mask_bits.lSync = bin_sync;
  mask_bits.tImageSize = B.size();
  mask_bits.lBps = 1;
  mask_bits.lSpp = 1;
  // mask_bits only points at B, so the pass has to run before B is expanded into M.
  EraseDotPass(mask_bits, 0);
  if (!Make(M, size, 0)) return false;
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* bits = B.data() + y * bin_sync;
    for (int64_t x = 0; x < w; ++x) {
      M[static_cast<size_t>(y * sync + x)] = ((bits[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 255;
    }
  }
  Bytes().swap(E);
  Bytes().swap(B);

  // Slice: 60, or the 8 x 8 mid-range of C where the mask is set.
  if (!Make(S, size, 60)) return false;
  if (w >= 8 && h >= 8) {
    // The window moves by two and sets only its middle 2 x 2 pixels, so no pixel is set twice.
    // Pixels too close to the border to be in the middle of a window keep 60.
    for (int64_t y = 0; y <= (h & ~int64_t{1}) - 8; y += 2) {
      for (int64_t x = 0; x <= (w & ~int64_t{1}) - 8; x += 2) {
        const size_t centre = static_cast<size_t>((y + 3) * sync + x + 3);
        const size_t at[4] = {centre, centre + 1, centre + static_cast<size_t>(sync),
                              centre + static_cast<size_t>(sync) + 1};
        if (!(M[at[0]] | M[at[1]] | M[at[2]] | M[at[3]])) continue;
        uint8_t hi = 0, lo = 255;
        for (int64_t r = 0; r < 8; ++r) {
          const uint8_t* row = C.data() + (y + r) * sync + x;
          for (int k = 0; k < 8; ++k) {
            hi = std::max(hi, row[k]);
            lo = std::min(lo, row[k]);
          }
        }
        const uint8_t v = static_cast<uint8_t>((hi + lo + 1) >> 1);
        for (size_t p : at) {
          if (M[p] != 0) S[p] = v;
        }
      }
    }
  }

  Bytes M1, S1, M2, S2;
  try {
    FatEdge(M, S, M1, S1, w, h, sync);
    // The second call starts from the first one's output, which makes the widening two pixels;
    // only S2 is used afterwards.
    FatEdge(M1, S1, M2, S2, w, h, sync);
  } catch (const std::bad_alloc&) {
    return false;
  }

  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* p = W.data() + y * sync;
    const uint8_t* s = S2.data() + y * sync;
    uint8_t* row = out.lpImage + y * out.lSync;
    for (int64_t x = 0; x < w; x += 8) {
      uint8_t bits = 0;
      for (int64_t k = 0; k < 8 && x + k < w; ++k) {
        // The slices come from the corrected page C, but the pixel compared is that of W, before
        // bright spots were cut.
        if (p[x + k] <= s[x + k]) bits |= static_cast<uint8_t>(0x80u >> k);
      }
      row[x / 8] = bits;
    }
  }
  return true;
}

CBFuncSobelEdge::CBFuncSobelEdge() {
  // These defaults give a brightness shift of 0 and an edge threshold of 100.
  m_dwCurSlice = m_dwSlice = m_dwSecondLevel = 128;
  m_dwLines = 0;
  m_lXResolution = m_lYResolution = 300;
}

bool CBFuncSobelEdge::Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagBINFUNCINFO* info) {
  if (src->lBps != 8 || src->lSpp != 1) {
    StoreLastError(static_cast<int32_t>(ZELIP_E_UNSUPPORTED));
    return false;
  }
  return CBFunc::Start(dst, src, info);
}

void CBFuncSobelEdge::Rect() {
  const int64_t n = m_lLinesLeft;
  int64_t m = n;
  while (m > 0) {
    const uint8_t* row = m_pSrc + (m - 1) * m_lSrcSync;
    // Paper need not be pure white to count as blank. Only bottom rows are cut, so m_pSrc remains
    // the first row of what Bin gets.
    if (!std::all_of(row, row + m_lWidth, [](uint8_t v) { return v >= 250; })) break;
    --m;
  }
  // The whole band is cleared, so the cut rows come out white while Bin fills in the first m.
  if (m < n) std::memset(m_pDst, 0, static_cast<size_t>(n * m_lDstSync));
  if (m == 0) return;

  tagZELIMAGEINFO source{};
  source.cbSize = sizeof source;
  // The cast only serves the descriptor's pointer type; Bin copies from this image and does not
  // write to it.
  source.lpImage = const_cast<uint8_t*>(m_pSrc);
  source.lWidth = m_lWidth;
  source.lHeight = m;
  source.lSync = m_lSrcSync;
  source.tImageSize = static_cast<uint64_t>(m * m_lSrcSync);
  source.lBps = 8;
  source.lSpp = 1;
  source.dwRGBOrder = m_dwRGBOrder;
  source.lXResolution = m_lXResolution;
  source.lYResolution = m_lYResolution;
  tagZELIMAGEINFO destination = source;
  destination.lpImage = m_pDst;
  destination.lSync = m_lDstSync;
  destination.tImageSize = static_cast<uint64_t>(m * m_lDstSync);
  destination.lBps = 1;

  CImageInfoPtr src, dst;
  src.Attach(new CImageInfo(&source));
  dst.Attach(new CImageInfo(&destination));
  if (!SobelEdgeBin::Bin(dst, src, static_cast<int32_t>(m_dwSlice), static_cast<int32_t>(m_dwSecondLevel), false)) {
    StoreLastError(static_cast<int32_t>(ZELIP_E_OUT_OF_MEMORY));
  }
}

CBFunc* CreateBFuncSobelEdge() { return new (std::nothrow) CBFuncSobelEdge; }
