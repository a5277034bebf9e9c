/*
 * Builds test rasters, wraps their pixels or coded JPEG bytes as page images, and measures how far
 * an image lies from a raster. Samples are one byte, interleaved by pixel, and lines are packed
 * without padding; both the copying and the comparing rely on that. The image builders set the
 * size before they copy that many bytes through img(). The two measures check the geometry first
 * and answer kNoMatch when it doesn't fit.
 */
#include "tests/pagebuild/jpeg_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "src/pipeline/sdk_image.h"

namespace {
// Far above 255, the largest mean two 8-bit images can differ by, so it can't pass for a measured
// value.
constexpr double kNoMatch = 1e9;
}  // namespace

namespace {

emu::Raster blank_raster(size_t width, size_t height, size_t channels) {
  emu::Raster raster;
  raster.width = width;
  raster.height = height;
  raster.channels = channels;
  raster.pixels.resize(width * height * channels);
  return raster;
}

}  // namespace

emu::Raster noise_raster(size_t width, size_t height, size_t channels, unsigned seed) {
  emu::Raster raster = blank_raster(width, height, channels);
  std::mt19937 random(seed);
  for (uint8_t& sample : raster.pixels) sample = static_cast<uint8_t>(random());
  return raster;
}

// With up to three channels the largest sample is 20 + 79 + 59 + 60 + 32 = 250, so the cast to a
// byte never wraps. Seeds count modulo 5: 1 and 6 give the same raster.
emu::Raster pattern_raster(size_t width, size_t height, size_t channels, int seed) {
  emu::Raster raster = blank_raster(width, height, channels);
  for (size_t y = 0; y < height; ++y)
    for (size_t x = 0; x < width; ++x)
      for (size_t c = 0; c < channels; ++c)
        raster.row(y)[x * channels + c] = static_cast<uint8_t>(20 + x * 80 / width + y * 60 / height + c * 30 + (seed % 5) * 8);
  return raster;
}

CVSKVDSDKImage* raw_image(const emu::Raster& raster, long dpi) {
  CVSKVDSDKImage* image = create_vskvdsdk_image();
  image->width(static_cast<long>(raster.width));
  image->spp(static_cast<long>(raster.channels));
  image->bps(8);
  image->sync(static_cast<long>(raster.width * raster.channels));
  image->xdpi(dpi);
  image->ydpi(dpi);
  image->size(static_cast<long>(raster.pixels.size()));
  std::memcpy(image->img(), raster.pixels.data(), raster.pixels.size());
  image->height(static_cast<long>(raster.height));
  return image;
}

CVSKVDSDKImage* jpeg_image(const std::vector<uint8_t>& bytes, long width, long height, long spp, long dpi) {
  CVSKVDSDKImage* image = create_vskvdsdk_image();
  image->width(width);
  image->spp(spp);
  image->bps(8);
  // Bytes in a decoded line, whereas size below is the length of the coded data. Width and height
  // are the caller's claim and are not checked against the JPEG's frame.
  image->sync(width * spp);
  image->xdpi(dpi);
  image->ydpi(dpi);
  image->comptype(1);
  image->size(static_cast<long>(bytes.size()));
  std::memcpy(image->img(), bytes.data(), bytes.size());
  image->height(height);
  return image;
}

double mean_difference(CVSKVDSDKImage* image, const emu::Raster& raster) {
  if (image->width() != static_cast<long>(raster.width) || image->height() != static_cast<long>(raster.height) ||
      image->spp() != static_cast<long>(raster.channels) || image->size() < static_cast<long>(raster.pixels.size()))
    return kNoMatch;
  double total = 0;
  for (size_t i = 0; i < raster.pixels.size(); ++i) total += std::abs(int(image->img()[i]) - int(raster.pixels[i]));
  return total / static_cast<double>(raster.pixels.size());
}

std::vector<uint8_t> image_bytes(CVSKVDSDKImage* image) {
  return std::vector<uint8_t>(image->img(), image->img() + image->size());
}

double mean_difference_of_common_lines(IZelImage* image, const emu::Raster& raster) {
  if (image->width() != static_cast<long>(raster.width) || image->spp() != static_cast<long>(raster.channels))
    return kNoMatch;
  const size_t line = raster.width * raster.channels;
  // A negative height counts as 0 here; cast straight to size_t it would become a huge line count.
  size_t lines = std::min(raster.height, static_cast<size_t>(std::max(0L, image->height())));
  // The division drops a last line that is only partly there: 500 bytes at 192 a line count as 2
  // lines.
  lines = std::min(lines, static_cast<size_t>(std::max(0L, image->size())) / line);
  if (lines == 0) return kNoMatch;
  double total = 0;
  for (size_t i = 0; i < lines * line; ++i) total += std::abs(int(image->img()[i]) - int(raster.pixels[i]));
  return total / static_cast<double>(lines * line);
}
