#include "zelip/src/filters/rank_filters.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "zelip/src/filters/sort_insert.h"
#include "border/zelip/zelip_exports.h"

namespace {

// Running rank over one sequence of `count` values a `step` apart, in place.
// `scratch` keeps the original values, since a value leaves the window only
// after its position has been written; `window` is the sorted window.
template <typename T>
void revise_sort_ex(T* values, int64_t count, int size, int64_t step, int rank, std::vector<T>& scratch,
                    std::vector<T>& window) {
  if (size % 2 == 0 || rank < 0 || rank >= size || count <= 0) return;
  const int64_t half = size / 2;
  scratch.resize(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) scratch[i] = values[i * step];
  // Index into the sequence extended by `half` copies of each end value.
  auto extended = [&](int64_t j) {
    const int64_t i = j - half;
    return scratch[static_cast<size_t>(i < 0 ? 0 : (i >= count ? count - 1 : i))];
  };
  window.assign(static_cast<size_t>(size), scratch[0]);
  for (int64_t i = 1; i <= half; ++i) sort_insert(window.data(), window.size(), extended(half + i), scratch[0]);
  for (int64_t k = 0; k < count; ++k) {
    values[k * step] = window[static_cast<size_t>(rank)];
    sort_insert(window.data(), window.size(), extended(k + size), extended(k));
  }
}

// The same down every byte column at once, row by row, so the image is read
// and written in row order: one sorted window per column, and the original
// rows that have been overwritten but not yet left the windows in a ring.
void ColumnPass(tagZELIMAGEINFO& image, int size, int rank) {
  const int64_t bytes = image.lWidth * image.lSpp, height = image.lHeight, half = size / 2;
  if (size == 1 || height <= 0) return;
  std::vector<uint8_t> windows(static_cast<size_t>(bytes * size));
  std::vector<uint8_t> ring(static_cast<size_t>(bytes * size));
  auto row = [&](int64_t y) { return image.lpImage + y * image.lSync; };
  // Original row r (clamped) at step k: still in the image after k, else in the ring.
  auto original = [&](int64_t r, int64_t k) -> const uint8_t* {
    r = std::min(height - 1, std::max<int64_t>(0, r));
    return r > k ? row(r) : ring.data() + (r % size) * bytes;
  };
  const uint8_t* first = row(0);
  for (int64_t x = 0; x < bytes; ++x) {
    uint8_t* window = windows.data() + x * size;
    std::fill(window, window + size, first[x]);
    for (int64_t i = 1; i <= half; ++i) {
      sort_insert<uint8_t>(window, static_cast<size_t>(size), row(std::min(height - 1, i))[x], first[x]);
    }
  }
  for (int64_t k = 0; k < height; ++k) {
    uint8_t* out = row(k);
    std::memcpy(ring.data() + (k % size) * bytes, out, static_cast<size_t>(bytes));
    for (int64_t x = 0; x < bytes; ++x) out[x] = windows[x * size + rank];
    const uint8_t* entering = original(k + half + 1, k);
    const uint8_t* leaving = original(k - half, k);
    for (int64_t x = 0; x < bytes; ++x) {
      sort_insert<uint8_t>(windows.data() + x * size, static_cast<size_t>(size), entering[x], leaving[x]);
    }
  }
}

}  // namespace

void SortFilterCore(tagZELIMAGEINFO& image, int size, int rank) {
  const int64_t spp = image.lSpp, width = image.lWidth, height = image.lHeight;
  std::vector<uint8_t> scratch, window;
  for (int64_t y = 0; y < height; ++y) {
    uint8_t* row = image.lpImage + y * image.lSync;
    for (int64_t c = 0; c < spp; ++c) revise_sort_ex<uint8_t>(row + c, width, size, spp, rank, scratch, window);
  }
  ColumnPass(image, size, rank);
}

uint32_t SortFilter(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, int size, int rank) {
  if (dst == nullptr || src == nullptr || size % 2 == 0 || rank < 0 || rank >= size) {
    return ZELIP_E_INVALID_ARG;
  }
  if (dst->lpImage == nullptr || src->lpImage == nullptr) return ZELIP_E_OUT_OF_MEMORY;
  if (BitsPerPixel(*dst) != BitsPerPixel(*src) || BitsPerPixel(*src) == 1) return ZELIP_E_INVALID_ARG;
  // Bytes are filtered as samples, so only 8-bit samples in pixel order.
  for (const tagZELIMAGEINFO* image : {dst, src}) {
    if (image->lBps != 8 || (image->lSpp != 1 && image->dwRGBOrder != 0) || !IsUsableImage(image)) {
      return ZELIP_E_INVALID_ARG;
    }
  }
  if (dst != src) {
    if (dst->tImageSize != src->tImageSize) return ZELIP_E_INVALID_ARG;
    std::memmove(dst->lpImage, src->lpImage, static_cast<size_t>(src->tImageSize));
  }
  SortFilterCore(*dst, size, rank);
  return ZELIP_OK;
}

namespace {

int GuardedSortFilter(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, int size, int rank) {
  return GuardExport([&] { return static_cast<int>(SortFilter(dst, src, size, rank)); },
                     [](int64_t code) { return static_cast<int>(code); });
}

}  // namespace

ZELIP_EXPORT int MinimumFilter(tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, int size) {
  return GuardedSortFilter(dst, src, size, 0);
}

ZELIP_EXPORT int MedianFilter(tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, int size) {
  return GuardedSortFilter(dst, src, size, size / 2);
}

ZELIP_EXPORT int MaximumFilter(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, int size) {
  return GuardedSortFilter(dst, src, size, size > 0 ? size - 1 : -1);
}
