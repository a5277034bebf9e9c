/*
 * Builds gray pages by painting a composed and turned 1-bit text page in two levels, or paper
 * alone for a blank one. Soft and blank pages then get noise from a generator with a fixed start,
 * so equal arguments give equal pages.
 */
#include "tests/ip/text_pages.h"

#include <algorithm>
#include <cstdint>

#include "tests/tqd/direction/text_page_composer.h"

namespace ip_test {

namespace {

// Deterministic noise of -4 .. +4 levels.
void add_noise(GrayPage& page) {
  uint32_t state = 17;
  for (unsigned char& p : page.pixels) {
    state = state * 1103515245u + 12345u;
    // The remainder 0 to 8 less 4 is the offset; clamping keeps paper at 255 from wrapping to
    // black.
    const int v = p + static_cast<int>((state >> 16) % 9) - 4;
    p = static_cast<unsigned char>(std::clamp(v, 0, 255));
  }
}

void blur(GrayPage& page) {
  // The sums read an untouched copy, since pixels already averaged would smear into their
  // neighbours. The outermost pixels lack a full 3 x 3 block and stay sharp.
  const GrayPage source = page;
  for (int y = 1; y + 1 < page.height; ++y)
    for (int x = 1; x + 1 < page.width; ++x) {
      int sum = 0;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) sum += source.pixels[static_cast<size_t>(y + j) * page.width + x + i];
      page.pixels[static_cast<size_t>(y) * page.width + x] = static_cast<unsigned char>(sum / 9);
    }
}

}  // namespace

GrayPage gray_text_page(bool japanese, int width, int height, int turns, unsigned char ink,
                        unsigned char paper, bool soft) {
  const TestPage bits =
      text_page::compose(japanese ? text_page::Script::japanese : text_page::Script::english, width, height)
          .turned_clockwise(turns);
  GrayPage page{bits.width, bits.height, std::vector<unsigned char>(static_cast<size_t>(bits.width) * bits.height, paper)};
  for (int y = 0; y < bits.height; ++y)
    for (int x = 0; x < bits.width; ++x)
      if (bits.ink(x, y)) page.pixels[static_cast<size_t>(y) * bits.width + x] = ink;
  if (soft) {
    // Blurring comes first, as it would otherwise average the noise away.
    blur(page);
    add_noise(page);
  }
  return page;
}

GrayPage gray_blank_page(int width, int height, unsigned char paper) {
  GrayPage page{width, height, std::vector<unsigned char>(static_cast<size_t>(width) * height, paper)};
  add_noise(page);
  return page;
}

}  // namespace ip_test
