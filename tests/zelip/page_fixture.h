// Rendered pages for the page-analysis tests.
#pragma once

#include <cstdint>

#include "support/image_fixture.h"

// A gray page: `paper` inside the rectangle [x0, x1) x [y0, y1), `backing`
// around it.
inline void PaintPaper(TestImage& page, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                       uint8_t paper = 230, uint8_t backing = 20) {
  for (int64_t y = 0; y < page.info.lHeight; ++y) {
    for (int64_t x = 0; x < page.info.lWidth; ++x) {
      page.row(y)[x] = x >= x0 && x < x1 && y >= y0 && y < y1 ? paper : backing;
    }
  }
}
