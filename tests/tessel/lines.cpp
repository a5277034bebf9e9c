/*
 * Builds small calibration images whose pixels are known sample by sample and reads 16-bit ones
 * back: flat16 repeats one value through line16, which copies each plane to its own row, one sync
 * apart.
 */
#include "tests/tessel/lines.h"

#include <cstring>

namespace calib_test {

CImg line16(const std::vector<std::vector<uint16_t>>& planes, long dpi) {
  CImg image;
  // planes must not be empty. Its first entry sets the width, so no other plane may be longer.
  const long width = static_cast<long>(planes[0].size());
  const long spp = static_cast<long>(planes.size());
  image.createImg(width, 1, 16, spp, Zel::ORDER_LINE, dpi, dpi);
  for (size_t p = 0; p < planes.size(); ++p)
    std::memcpy(image.getPtr() + p * static_cast<size_t>(image.getSync()), planes[p].data(), planes[p].size() * 2);
  return image;
}

CImg flat16(long width, long planes, uint16_t value, long dpi) {
  return line16(std::vector<std::vector<uint16_t>>(static_cast<size_t>(planes),
                                                   std::vector<uint16_t>(static_cast<size_t>(width), value)),
                dpi);
}

std::vector<uint16_t> samples16(const CImg& image) {
  std::vector<uint16_t> out(image.getImageSize() / 2);
  if (!out.empty()) std::memcpy(out.data(), image.getPtr(), out.size() * 2);
  return out;
}

CImg gray8(long width, long height, const std::vector<uint8_t>& pixels) {
  CImg image;
  image.createImg(width, height, 8, 1, Zel::ORDER_PIXEL);
  // Too few pixels leave the rest of the image at zero, and surplus ones are dropped.
  std::memcpy(image.getPtr(), pixels.data(), std::min(pixels.size(), image.getImageSize()));
  return image;
}

}  // namespace calib_test
