/*
 * Smooths each pixel over a neighbourhood of up to two pixels each way, weighting neighbours by
 * distance and by closeness in luminance. BilateralFilter checks both records, converts the whole
 * input to luminance and chroma floats, then builds each output pixel from that copy alone, which
 * is why input and output may be the same pixels. Two shares in the filter record decide how much
 * of the smoothed luminance and chroma replaces the pixel's own.
 */
#include "zelip/src/filters/shadow_highlight_bilateral.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace shadow_highlight {

namespace {

constexpr int kRadius = 2;
constexpr double kSpatialSigma = 1.5;

bool Usable(const tagZELIMAGEINFO* image) {
  return image != nullptr && image->lpImage != nullptr && image->lBps * image->lSpp == 24 && image->lWidth > 0 &&
         image->lHeight > 0 && image->lSync >= 3 * image->lWidth;
}

}  // namespace

int BilateralFilter(const tagZELIMAGEINFO* input, tagZELIMAGEINFO* output, const tagBILATERALFILTERINFO* info) {
  if (info == nullptr || !Usable(input) || !Usable(output) || input->lWidth != output->lWidth ||
      input->lHeight != output->lHeight) {
    return -1;
  }
  const int64_t w = input->lWidth, h = input->lHeight;
  // Full-range YCbCr planes of the input, read before anything is written.
  std::vector<float> ycc(static_cast<size_t>(w * h * 3));
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* row = input->lpImage + y * input->lSync;
    for (int64_t x = 0; x < w; ++x) {
      const float r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2];
      float* p = &ycc[static_cast<size_t>((y * w + x) * 3)];
      p[0] = 0.299f * r + 0.587f * g + 0.114f * b;
      p[1] = -0.168736f * r - 0.331264f * g + 0.5f * b;
      p[2] = 0.5f * r - 0.418688f * g - 0.081312f * b;
    }
  }
  float spatial[2 * kRadius + 1][2 * kRadius + 1];
  // These weights depend only on the offset, so they are computed once: 1 at the centre and exp(-8
  // / 4.5), about 0.17, at a corner.
  for (int dy = -kRadius; dy <= kRadius; ++dy) {
    for (int dx = -kRadius; dx <= kRadius; ++dx) {
      spatial[dy + kRadius][dx + kRadius] =
          static_cast<float>(std::exp(-(dx * dx + dy * dy) / (2 * kSpatialSigma * kSpatialSigma)));
    }
  }
  const float range = static_cast<float>(std::max<uint32_t>(1, info->dwBrightness));
  const float inv_two_range2 = 1.0f / (2.0f * range * range);
  const float luma_share = static_cast<float>(std::min<uint32_t>(1000, info->dwLumaWeight)) / 1000.0f;
  const float color_share = static_cast<float>(std::min<uint32_t>(1000, info->dwColorWeight)) / 1000.0f;
  auto to_byte = [](float v) { return static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, std::round(v)))); };
  for (int64_t y = 0; y < h; ++y) {
    uint8_t* row = output->lpImage + y * output->lSync;
    for (int64_t x = 0; x < w; ++x) {
      const float* centre = &ycc[static_cast<size_t>((y * w + x) * 3)];
      float sum[3] = {0, 0, 0}, total = 0;
      // The window is clipped at the borders rather than padded; dividing by the sum of the
      // weights used makes up for the missing neighbours.
      for (int64_t ny = std::max<int64_t>(0, y - kRadius); ny <= std::min(h - 1, y + kRadius); ++ny) {
        for (int64_t nx = std::max<int64_t>(0, x - kRadius); nx <= std::min(w - 1, x + kRadius); ++nx) {
          const float* p = &ycc[static_cast<size_t>((ny * w + nx) * 3)];
          const float dl = p[0] - centre[0];
          // With a range of 10, a luminance step of 10 keeps exp(-0.5), about 0.61, of the spatial
          // weight and a step of 30 about 0.01. The centre itself weighs 1, so total cannot be
          // zero.
          const float weight = spatial[ny - y + kRadius][nx - x + kRadius] * std::exp(-dl * dl * inv_two_range2);
          for (int c = 0; c < 3; ++c) sum[c] += weight * p[c];
          total += weight;
        }
      }
      // A share of 0 leaves the centre value as it is, and a share of 1 takes the full average.
      const float luma = centre[0] + (sum[0] / total - centre[0]) * luma_share;
      const float cb = centre[1] + (sum[1] / total - centre[1]) * color_share;
      const float cr = centre[2] + (sum[2] / total - centre[2]) * color_share;
      row[3 * x] = to_byte(luma + 1.402f * cr);
      row[3 * x + 1] = to_byte(luma - 0.344136f * cb - 0.714136f * cr);
      row[3 * x + 2] = to_byte(luma + 1.772f * cb);
    }
  }
  return 0;
}

}  // namespace shadow_highlight
