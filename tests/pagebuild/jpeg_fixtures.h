// Page images for the codec and page-building tests.
#pragma once

#include <cstdint>
#include <vector>

#include "emulator/device/sheet_image.h"

class CVSKVDSDKImage;
class IZelImage;

// A gray (channels 1) or RGB raster with a smooth pattern seeded by `seed`.
emu::Raster pattern_raster(size_t width, size_t height, size_t channels, int seed);
// The same with random samples.
emu::Raster noise_raster(size_t width, size_t height, size_t channels, unsigned seed);
// A raw 8-bit image holding the raster's pixels (count 1).
CVSKVDSDKImage* raw_image(const emu::Raster& raster, long dpi);
// A JPEG image (comptype 1) holding the bytes (count 1).
CVSKVDSDKImage* jpeg_image(const std::vector<uint8_t>& bytes, long width, long height, long spp, long dpi);
// Mean absolute difference of the image's pixels from the raster's, or 1e9
// when the geometry differs.
double mean_difference(CVSKVDSDKImage* image, const emu::Raster& raster);
// The same over the lines both hold (the image may hold more or fewer);
// 1e9 when width or samples differ or no line is common.
double mean_difference_of_common_lines(IZelImage* image, const emu::Raster& raster);
// The image's data as bytes.
std::vector<uint8_t> image_bytes(CVSKVDSDKImage* image);
