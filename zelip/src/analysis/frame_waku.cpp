// Frame of the light area of a gray page, found on a strongly reduced copy.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "zelip/src/analysis/run_width.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace {

// Raised for a page that is not 8 bits with one sample, and also for one that IsUsableImage
// refuses.
constexpr int32_t kNotGray = -1;
constexpr int32_t kBadResolution = 2;

// Side of the square block of page pixels that becomes one reduced pixel. 0 is handled like 300;
// the listed resolutions come out at about 6 reduced pixels per inch (300 / 48 = 6.25). The result
// 0 marks an unlisted resolution and must be refused before use, since the caller divides by it.
int64_t ReductionFactor(int64_t dpi) {
  switch (dpi) {
    case 0: return 48;
    case 75: return 12;
    case 100: return 16;
    case 150: return 24;
    case 200: return 32;
    case 240: return 40;
    case 300: return 48;
    case 400: return 64;
    case 600: return 96;
    case 1200: return 192;
    default: return 0;
  }
}

// One pixel per byte, 1 = light.
struct Grid {
  int64_t w = 0, h = 0;
  std::vector<uint8_t> px;
  uint8_t& at(int64_t x, int64_t y) { return px[static_cast<size_t>(y * w + x)]; }
};

// One pass over every row (rows true) or column. Windows of m + 1 pixels
// read the line as it was when the pass reached it; beyond the image is 0.
// close: set inner pixels between set ends; else clear inner pixels between
// clear ends.
bool FilterPass(Grid& g, int m, bool close, bool rows) {
  const int64_t lines = rows ? g.h : g.w, len = rows ? g.w : g.h;
  const uint8_t end_value = close ? 1 : 0;
  bool changed = false;
  // The m extra zeros let the window's far end be read past the image. They count as clear, so a
  // clearing window may end outside the image while a setting window cannot.
  std::vector<uint8_t> line(static_cast<size_t>(len + m), 0);
  for (int64_t l = 0; l < lines; ++l) {
    // Decisions use this copy and changes go to the grid, so one window's change does not feed the
    // next window of the same line.
    for (int64_t i = 0; i < len; ++i) line[i] = rows ? g.at(i, l) : g.at(l, i);
    for (int64_t i = 0; i < len; ++i) {
      if (line[i] != end_value || line[i + m] != end_value) continue;
      bool uniform = true;
      // With m = 3, closing turns 1 0 0 1 into 1 1 1 1 and clearing turns 0 1 1 0 into 0 0 0 0.
      // Windows start inside the image, so a set run touching the first pixel has no clear end
      // before it and stays.
      for (int k = 1; k < m; ++k) uniform = uniform && line[i + k] == end_value;
      if (uniform) continue;
      for (int k = 1; k < m && i + k < len; ++k) {
        uint8_t& p = rows ? g.at(i + k, l) : g.at(l, i + k);
        if (p != end_value) {
          p = end_value;
          changed = true;
        }
      }
    }
  }
  return changed;
}

// Closes until stable, then clears until stable. Rows are repeated until they settle before each
// column pass, and a column pass that changed something sends the work back to the rows. Each
// phase changes pixels in one direction, so the loops end.
void Filter(Grid& g, int m) {
  for (bool close : {true, false}) {
    do {
      while (FilterPass(g, m, close, true)) {
      }
    } while (FilterPass(g, m, close, false));
  }
}

struct Block {
  int64_t start, end;  // inclusive
  int64_t len() const { return end - start + 1; }
};

// Rows (or columns) of [a0, a1] with more than 5 set pixels within [b0, b1]
// form blocks; the answer is the longest, joined with the second (and third)
// when they are longer than 3/4 of it. Empty: start > end.
Block StepAnswer(Grid& g, bool rows, int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
  std::vector<Block> blocks;
  bool open = false;
  for (int64_t a = a0; a <= a1; ++a) {
    int64_t n = 0;
    for (int64_t b = b0; b <= b1; ++b) n += rows ? g.at(b, a) : g.at(a, b);
    if (n > 5) {
      if (open) {
        blocks.back().end = a;
      } else {
        blocks.push_back({a, a});
      }
      open = true;
    } else {
      open = false;
    }
  }
  if (blocks.empty()) return Block{0, -1};
  // A stable sort keeps blocks of equal length in scan order, so the earlier one wins a tie.
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const Block& x, const Block& y) { return x.len() > y.len(); });
  // Integer arithmetic: for a longest block of 10 the limit is 7, so a block of 8 joins and one of
  // 7 does not. Because of the sorting, a third block above the limit implies that the second is
  // above it too.
  const int64_t quarter = 3 * blocks[0].len() / 4;
  size_t join = 1;
  if (blocks.size() >= 3 && blocks[2].len() > quarter) {
    join = 3;
  } else if (blocks.size() >= 2 && blocks[1].len() > quarter) {
    join = 2;
  }
  Block out = blocks[0];
  // The joined range spans the gaps between the blocks as well.
  for (size_t i = 1; i < join; ++i) {
    out.start = std::min(out.start, blocks[i].start);
    out.end = std::max(out.end, blocks[i].end);
  }
  return out;
}

// Rectangle x0..x1, y0..y1 (inclusive) of the light area; false when empty.
bool GetRect(Grid& g, int64_t* x0, int64_t* y0, int64_t* x1, int64_t* y1) {
  *x0 = 0;
  *y0 = 0;
  *x1 = g.w - 1;
  *y1 = g.h - 1;
  Block b = StepAnswer(g, true, *y0, *y1, *x0, *x1);
  *y0 = b.start;
  *y1 = b.end;
  if (b.len() <= 0) return false;
  // Narrowing one axis lowers the counts along the other, so columns and rows are measured in turn
  // until a step leaves its range as it was. A step's answer lies inside the range it was given,
  // so each further round shrinks the rectangle and the loop ends.
  for (bool rows = false;; rows = !rows) {
    const int64_t a0 = rows ? *y0 : *x0, a1 = rows ? *y1 : *x1;
    b = rows ? StepAnswer(g, true, *y0, *y1, *x0, *x1) : StepAnswer(g, false, *x0, *x1, *y0, *y1);
    if (b.len() >= a1 - a0 + 1) break;
    if (rows) {
      *y0 = b.start;
      *y1 = b.end;
    } else {
      *x0 = b.start;
      *x1 = b.end;
    }
    if (b.len() <= 0) return false;
  }
  return true;
}

}  // namespace

// Averages the page into blocks, binarises and filters the small copy, and scales its light
// rectangle back to page pixels. The returned pointer is the address of lLeft in the caller's
// record, so there is nothing to free. An empty result gives null with the last error still 0.
ZELIP_EXPORT int64_t* DetectWaku(tagZELIMAGEINFO* img, tagDETWAKUINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> int64_t* {
        if (img == nullptr || info == nullptr) return nullptr;
        const int64_t f = ReductionFactor(img->lXResolution);
        if (f == 0) ThrowZelipFault(kBadResolution);
        if (img->lBps != 8 || img->lSpp != 1 || !IsUsableImage(img)) ThrowZelipFault(kNotGray);
        const int64_t w = img->lWidth, h = img->lHeight;
        // Rounded up so that a cut block at the right or bottom edge still gets a pixel: 100
        // pixels at factor 48 give 3 blocks, the last 4 wide.
        const int64_t rw = (w + f - 1) / f, rh = (h + f - 1) / f;
        std::unique_ptr<CImageInfo> reduced(new CImageInfo(rw, rh, 8, 1, 0));
        if (reduced->GetPtr() == nullptr) ThrowZelipFault(ZELIP_E_OUT_OF_MEMORY);
        tagZELIMAGEINFO& small = *reduced->Info();
        std::vector<uint64_t> sums(static_cast<size_t>(rw));
        for (int64_t by = 0; by < rh; ++by) {
          std::fill(sums.begin(), sums.end(), 0);
          const int64_t y_end = std::min(h, (by + 1) * f);
          for (int64_t y = by * f; y < y_end; ++y) {
            const uint8_t* line = img->lpImage + y * img->lSync;
            for (int64_t x = 0; x < w; ++x) sums[x / f] += line[x];
          }
          for (int64_t bx = 0; bx < rw; ++bx) {
            // Counts the pixels really inside the block, so a cut edge block is not darkened by
            // missing ones; adding n / 2 below rounds to the nearest gray value.
            const uint64_t n = static_cast<uint64_t>((std::min(w, (bx + 1) * f) - bx * f) * (y_end - by * f));
            small.lpImage[by * small.lSync + bx] = static_cast<uint8_t>((sums[bx] + n / 2) / n);
          }
        }
        const uint32_t threshold = info->dwSize >= 60 ? info->dwThreshold : 0;
        // Copies the header only; the pixels still belong to reduced. The page's own resolution is
        // put in for the binarisation.
        tagZELIMAGEINFO gray = small;
        gray.lXResolution = img->lXResolution;
        gray.lYResolution = img->lYResolution;
        std::unique_ptr<CImageInfo> dark = BinarizeDark(gray, threshold >= 1 && threshold <= 255 ? threshold : 90);
        if (!dark) ThrowZelipFault(ZELIP_E_OUT_OF_MEMORY);
        Grid g;
        g.w = rw;
        g.h = rh;
        g.px.resize(static_cast<size_t>(rw * rh));
        for (int64_t y = 0; y < rh; ++y) {
          const uint8_t* line = dark->GetPtr() + y * dark->Info()->lSync;
          // Set bits are dark, so they are inverted to make 1 light. The leftmost pixel is the
          // highest bit: x = 10 is read from byte 1 with a shift of 5.
          for (int64_t x = 0; x < rw; ++x) g.at(x, y) = !((line[x >> 3] >> (7 - (x & 7))) & 1);
        }
        // Single-pixel gaps and specks go first, then those up to two pixels wide.
        Filter(g, 2);
        Filter(g, 3);
        int64_t x0, y0, x1, y1;
        const bool found = GetRect(g, &x0, &y0, &x1, &y1);
        // Measured from the middle of the first block to the middle of the last. With f = 48 and
        // blocks 1 to 10, the left edge is 72 and the width 432, ending at 504. A rectangle one
        // block wide therefore gives 0 and counts as empty.
        const int64_t width = found ? std::min(w, f * (x1 - x0)) : 0;
        const int64_t height = found ? std::min(h, f * (y1 - y0)) : 0;
        // Cleared before the empty check, so that null does not leave an earlier result behind. A
        // fault thrown above leaves these fields untouched.
        std::memset(&info->lLeft, 0, 40);
        if (width <= 0 || height <= 0) return nullptr;
        info->lLeft = std::max<int64_t>(0, f * x0 + f / 2);
        info->lTop = std::max<int64_t>(0, f * y0 + f / 2);
        info->lWidth = width;
        info->lHeight = height;
        return &info->lLeft;
      },
      [](int64_t code) -> int64_t* {
        StoreLastError(static_cast<int32_t>(code));
        return nullptr;
      });
}
