// Gray text pages for the rotation tests, set from the direction library's
// glyph samples (kept apart from the layer's headers: both declare the
// direction library's page record).
#pragma once

#include <vector>

namespace ip_test {

struct GrayPage {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;  // rows of width bytes
};

// A printed-looking 300 dpi page (Japanese or English) turned clockwise by
// turns quarter turns, ink at level ink on paper at level paper; soft pages
// have their edges blurred (3 x 3) and a little noise, as a scan has.
GrayPage gray_text_page(bool japanese, int width, int height, int turns, unsigned char ink,
                        unsigned char paper, bool soft = false);
// A page without text: paper with the same noise.
GrayPage gray_blank_page(int width, int height, unsigned char paper);

}  // namespace ip_test
