#include "zelip/src/geometry/rotate_draw.h"

namespace {

constexpr int64_t kOne = 4096;
constexpr int64_t kFraction = kOne - 1;

// out = ((p0 (1 - fx) + p1 fx) (1 - fy) + (q0 (1 - fx) + q1 fx) fy) >> 24,
// distributed over four weights; every term and the sum fit 32 bits
// (255 x 2^24 at most), so the result is exact.
template <int kBytes>
inline void Blend(uint8_t* out, const uint8_t* p, const uint8_t* q, uint32_t fx, uint32_t fy) {
  const uint32_t wx0 = static_cast<uint32_t>(kOne) - fx;
  const uint32_t wy0 = static_cast<uint32_t>(kOne) - fy;
  const uint32_t w00 = wx0 * wy0, w01 = fx * wy0, w10 = wx0 * fy, w11 = fx * fy;
  const int right = fx != 0 ? kBytes : 0;  // a zero weight reads nothing beyond the sample
  if (fy == 0) q = p;
  for (int k = 0; k < kBytes; ++k) {
    out[k] = static_cast<uint8_t>((p[k] * w00 + p[k + right] * w01 + q[k] * w10 + q[k + right] * w11) >> 24);
  }
}

template <int kBytes>
void Bilinear(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  for (int64_t i = 0; i < count; ++i, x += w.ux, y += w.uy, dst += kBytes) {
    const int64_t row = y >> 12;
    const uint32_t fy = static_cast<uint32_t>(y & kFraction);
    const uint8_t* p = w.lines[row] + (x >> 12) * kBytes;
    const uint8_t* q = fy != 0 ? w.lines[row + 1] + (x >> 12) * kBytes : p;
    Blend<kBytes>(dst, p, q, static_cast<uint32_t>(x & kFraction), fy);
  }
}

// Within a run the row pair stays fixed and only the fractions move.
template <int kBytes>
void BilinearRuns(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  const int64_t uy = w.uy;
  while (count > 0) {
    const int64_t row = y >> 12;
    const int64_t fy0 = y & kFraction;
    int64_t run = uy > 0 ? (kOne - fy0 + uy - 1) / uy : fy0 / -uy + 1;
    if (run > count) run = count;
    const uint8_t* p = w.lines[row];
    // The lower row is needed unless the run's only fraction is zero.
    const uint8_t* q = (run == 1 && fy0 == 0) ? p : w.lines[row + 1];
    uint32_t fy = static_cast<uint32_t>(fy0);
    const int32_t step = static_cast<int32_t>(uy);
    for (int64_t i = 0; i < run; ++i, x += w.ux, dst += kBytes) {
      const int64_t c = (x >> 12) * kBytes;
      Blend<kBytes>(dst, p + c, q + c, static_cast<uint32_t>(x & kFraction), fy);
      fy = static_cast<uint32_t>(static_cast<int32_t>(fy) + step);
    }
    y += uy * run;
    count -= run;
  }
}

template <int kBytes>
void Nearest(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  for (int64_t i = 0; i < count; ++i, x += w.ux, y += w.uy, dst += kBytes) {
    const uint8_t* p = w.lines[y >> 12] + (x >> 12) * kBytes;
    for (int k = 0; k < kBytes; ++k) dst[k] = p[k];
  }
}

}  // namespace

namespace RotateDraw {

void BilinearGray(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  Bilinear<1>(w, dst, x, y, count);
}
void BilinearColor(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  Bilinear<3>(w, dst, x, y, count);
}
void BilinearRunsGray(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  BilinearRuns<1>(w, dst, x, y, count);
}
void BilinearRunsColor(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  BilinearRuns<3>(w, dst, x, y, count);
}
void NearestGray(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  Nearest<1>(w, dst, x, y, count);
}
void NearestColor(const RotateWindowView& w, uint8_t* dst, int64_t x, int64_t y, int64_t count) {
  Nearest<3>(w, dst, x, y, count);
}

}  // namespace RotateDraw
