// Small images for the calibration module's tests.
#pragma once

#include <cstdint>
#include <vector>

#include "tessel/zel_img.h"

namespace calib_test {

using Zel::Tessel::CImg;

// A one-line 16-bit line-order image: one vector of samples per plane.
CImg line16(const std::vector<std::vector<uint16_t>>& planes, long dpi = 300);
// A 16-bit line of `width` samples per plane, all `value`.
CImg flat16(long width, long planes, uint16_t value, long dpi = 300);
std::vector<uint16_t> samples16(const CImg& image);
CImg gray8(long width, long height, const std::vector<uint8_t>& pixels);

}  // namespace calib_test
