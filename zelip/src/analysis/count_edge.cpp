/*
 * Counts how often a pixel differs from its right and its lower neighbour inside a rectangle. A
 * 1-bit page is counted as it is, an 8-bit page is binarised into a temporary page first, and a
 * 24-bit page is handled as three planes whose counts are then merged. CountEdge checks the record
 * and clamps the rectangle to the page before it picks a path; the counters rely on that and do
 * not check again. Steps that fail throw, and CountEdge turns the exception into -1 and a last
 * error code.
 */
#include "zelip/src/analysis/count_edge.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "zelip/src/binarize/adapt_region.h"
#include "zelip/src/binarize/block_cells.h"
#include "zelip/src/color/to_gray.h"
#include "zelip/src/core/order_convert.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

EdgeCounts CountTransitionsPlain(const uint8_t* bits, int64_t stride, int64_t width, int64_t height, int64_t left,
                                 int64_t top, int64_t right, int64_t bottom) {
  EdgeCounts counts;
  if (left >= right || top >= bottom) return counts;
  // Pixels [left, right) of each byte.
  std::vector<uint8_t> mask(static_cast<size_t>(stride), 0);
  // For left 3 and right 10, byte 0 gets 0x1F and byte 1 gets 0xC0.
  for (int64_t x = left; x < right; ++x) mask[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
  const int64_t first = left >> 3, last = (right - 1) >> 3;
  const int64_t last_pixel = width - 1;
  for (int64_t y = top; y < bottom; ++y) {
    const uint8_t* line = bits + y * stride;
    // The page's last line has no lower neighbour. The rectangle's last line does have one if the
    // page goes on, so pixels just outside the rectangle take part in the comparison.
    const uint8_t* below = y + 1 < height ? line + stride : nullptr;
    for (int64_t k = first; k <= last; ++k) {
      const uint8_t m = mask[k];
      if (below != nullptr) counts.vertical += __builtin_popcount((line[k] ^ below[k]) & m);
      uint8_t shifted = static_cast<uint8_t>(line[k] << 1);
      // The first pixel of the next byte is the right neighbour of this byte's last one.
      if (k + 1 < stride) shifted |= static_cast<uint8_t>(line[k + 1] >> 7);
      // Without this, a black pixel at the right side would differ from clear padding and count as
      // an edge. A page one pixel wide is left out, so there it does count.
      if (width >= 2 && k == (last_pixel >> 3)) {
        // The last pixel also counts as its own right neighbour.
        shifted |= static_cast<uint8_t>(line[k] & (0x80u >> (last_pixel & 7)));
      }
      counts.horizontal += __builtin_popcount((shifted ^ line[k]) & m);
    }
  }
  return counts;
}

namespace {

// Puts the leftmost pixel into the top bit, so a left shift moves pixels across byte borders just
// as within a byte.
uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
}

// The same count as CountTransitionsPlain, 64 pixels a step with the
// rectangle's mask applied per word; Popcount counts the set bits of a word.
template <typename Popcount>
EdgeCounts CountTransitionsWide(const uint8_t* bits, int64_t stride, int64_t width, int64_t height, int64_t left,
                                int64_t top, int64_t right, int64_t bottom, Popcount popcount) {
  EdgeCounts counts;
  if (left >= right || top >= bottom) return counts;
  const int64_t first = left >> 3, last = (right - 1) >> 3;
  // Left 10 and right 80 cover bytes 1 to 9: 9 bytes, so 2 words. The row buffer has 8 bytes more,
  // for the look beyond the last word.
  const int64_t bytes = last - first + 1, words = (bytes + 7) / 8;
  // The row's bytes [first, last] copied into whole words, with the byte
  // after them (the right neighbour of the last counted pixel).
  std::vector<uint8_t> mask(static_cast<size_t>(words * 8), 0), row(mask.size() + 8), next(row.size());
  for (int64_t x = left; x < right; ++x) mask[(x >> 3) - first] |= static_cast<uint8_t>(0x80u >> (x & 7));
  const int64_t last_pixel = width - 1;
  // The page's last pixel needs its special treatment only if its byte is among those loaded.
  const bool last_in_range = width >= 2 && (last_pixel >> 3) >= first && (last_pixel >> 3) <= last;
  // One byte more than counted, unless the line ends there.
  const int64_t copied = std::min(stride - first, bytes + 1);
  auto fill = [&](std::vector<uint8_t>& out, const uint8_t* line) {
    std::memcpy(out.data(), line + first, static_cast<size_t>(copied));
    // The two buffers are reused by swapping, so the tail must be cleared again: the bit set below
    // may lie past the copied bytes and would otherwise survive into a later line.
    std::fill(out.begin() + copied, out.end(), 0);
    if (last_in_range && (line[last_pixel >> 3] & (0x80u >> (last_pixel & 7)))) {
      // The last pixel also counts as its own right neighbour: the bit
      // after it is set when it is (a set padding bit stays set).
      const int64_t x = last_pixel + 1;
      out[static_cast<size_t>((x >> 3) - first)] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
  };
  fill(row, bits + top * stride);
  for (int64_t y = top; y < bottom; ++y) {
    const bool has_below = y + 1 < height;
    if (has_below) fill(next, bits + (y + 1) * stride);
    for (int64_t w = 0; w < words; ++w) {
      const uint64_t m = LoadBigEndian64(&mask[static_cast<size_t>(8 * w)]);
      const uint64_t here = LoadBigEndian64(&row[static_cast<size_t>(8 * w)]);
      // The shifts bind before the or: the word moves left by one pixel and the top bit of the
      // following byte fills the gap.
      const uint64_t shifted = here << 1 | row[static_cast<size_t>(8 * w + 8)] >> 7;
      counts.horizontal += popcount((shifted ^ here) & m);
      if (has_below) counts.vertical += popcount((here ^ LoadBigEndian64(&next[static_cast<size_t>(8 * w)])) & m);
    }
    // The line below becomes the current one, so a line is loaded once only. This needs bottom to
    // be no greater than height.
    std::swap(row, next);
  }
  return counts;
}

struct LibraryPopcount {
  uint32_t operator()(uint64_t v) const { return static_cast<uint32_t>(__builtin_popcountll(v)); }
};

// Built with the popcnt instruction whatever the rest of the program is built for, so it may be
// called only after the processor test in CountTransitionsWords.
__attribute__((target("popcnt"))) EdgeCounts CountTransitionsPopcnt(const uint8_t* bits, int64_t stride,
                                                                     int64_t width, int64_t height, int64_t left,
                                                                     int64_t top, int64_t right, int64_t bottom) {
  struct Instruction {
    __attribute__((target("popcnt"))) uint32_t operator()(uint64_t v) const {
      return static_cast<uint32_t>(__builtin_popcountll(v));
    }
  };
  return CountTransitionsWide(bits, stride, width, height, left, top, right, bottom, Instruction{});
}

}  // namespace

EdgeCounts CountTransitionsWords(const uint8_t* bits, int64_t stride, int64_t width, int64_t height, int64_t left,
                                 int64_t top, int64_t right, int64_t bottom) {
  // The processor is asked on the first call only. Both branches give the same counts and differ
  // only in how bits are counted.
  static const bool has_popcnt = __builtin_cpu_supports("popcnt");
  if (has_popcnt) return CountTransitionsPopcnt(bits, stride, width, height, left, top, right, bottom);
  return CountTransitionsWide(bits, stride, width, height, left, top, right, bottom, LibraryPopcount{});
}

EdgeCounts CountTransitions(const uint8_t* bits, int64_t stride, int64_t width, int64_t height, int64_t left,
                            int64_t top, int64_t right, int64_t bottom) {
  return CountTransitionsWords(bits, stride, width, height, left, top, right, bottom);
}

namespace {

constexpr long kFailed = -1;
constexpr uint32_t kMinRecordSize = 56;  // up to the counts; flags may be absent

// A failing step throws its code for the last result code.
void Fail(int32_t code) { ThrowZelipFault(code); }

// Binarises an 8-bit page with the record's mode and counts it.
EdgeCounts CountGray(const tagZELIMAGEINFO& gray, const tagCOUNT_EDGE_INFO& rec) {
  const int64_t width = gray.lWidth, height = gray.lHeight;
  // Lines are rounded up to 32 pixels: a width of 100 gives 131 / 32 * 4 = 16 bytes.
  const int64_t stride = (width + 31) / 32 * 4;
  std::vector<uint8_t> bits;
  try {
    bits.assign(static_cast<size_t>(stride * height), 0);
  } catch (...) {
    Fail(static_cast<int32_t>(ZELIP_E_OUT_OF_MEMORY));
  }
  tagZELIMAGEINFO src = gray;
  src.lXpos = 0;
  src.lYpos = 0;
  tagZELIMAGEINFO dst{};
  dst.cbSize = sizeof(tagZELIMAGEINFO);
  // An empty vector may return null, so some non-null address takes its place in the record.
  dst.lpImage = bits.empty() ? reinterpret_cast<uint8_t*>(&dst) : bits.data();
  dst.lWidth = width;
  dst.lHeight = height;
  dst.lSync = stride;
  dst.tImageSize = bits.size();
  dst.lBps = 1;
  dst.lSpp = 1;
  dst.lXResolution = gray.lXResolution;
  dst.lYResolution = gray.lYResolution;
  EdgeCounts counts;
  // Without lines there is nothing to binarise, and the counts stay 0.
  if (height == 0) return counts;
  tagBINFUNCINFO bin{};
  bin.dwSize = ZELIP_BINFUNCINFO_SIZE;
  bin.dwMode = rec.dwMethod;
  bin.dwSlice = rec.dwLevel1;
  bin.dwCurSlice = rec.dwLevel2;
  const int rc = BinalizeRectEx(&dst, &src, &bin);
  // Read before the release, so that nothing the release does can replace the code.
  const int32_t error = IpGetLastError();
  ReleaseBinalizeHandle(&bin);
  // A page whose binarisation failed must not pass for a blank one.
  if (rc != 0 || error != 0) Fail(error);
  // Uses the rectangle as given, so it must already lie inside the page.
  return CountTransitions(bits.data(), stride, width, height, rec.lLeft, rec.lTop, rec.lRight,
                          rec.lBottom);
}

constexpr uint32_t kModeExtractEdge = 10;

// The planes' counts combined by the record's flag.
EdgeCounts CombinePlanes(const EdgeCounts (&planes)[3], const tagCOUNT_EDGE_INFO& rec, int64_t samples) {
  EdgeCounts counts;
  // The maximum is taken separately for the two directions, so they may come from different
  // planes. Horizontal counts 10, 40 and 25 give 40 here, while the other branch gives their mean,
  // 75 / 3 = 25, with any remainder dropped.
  if (rec.dwFlags & ZELIP_COUNT_EDGE_MAXIMUM) {
    for (const EdgeCounts& c : planes) {
      counts.horizontal = std::max(counts.horizontal, c.horizontal);
      counts.vertical = std::max(counts.vertical, c.vertical);
    }
  } else {
    const uint32_t n = static_cast<uint32_t>(samples);
    counts.horizontal = (planes[0].horizontal + planes[1].horizontal + planes[2].horizontal) / n;
    counts.vertical = (planes[0].vertical + planes[1].vertical + planes[2].vertical) / n;
  }
  return counts;
}

}  // namespace

// Each plane extracted whole and binarised through the record's mode.
EdgeCounts CountColourByPlanes(const tagZELIMAGEINFO& page, const tagCOUNT_EDGE_INFO& rec) {
  const int64_t width = page.lWidth, height = page.lHeight;
  const int64_t stride = (width + 3) / 4 * 4;
  std::vector<uint8_t> plane;
  try {
    plane.assign(static_cast<size_t>(stride * height), 0);
  } catch (...) {
    Fail(static_cast<int32_t>(ZELIP_E_OUT_OF_MEMORY));
  }
  // Keeps the page's size and resolution; the fields set below make it describe a single plane.
  tagZELIMAGEINFO gray = page;
  gray.lpImage = plane.empty() ? reinterpret_cast<uint8_t*>(&gray) : plane.data();
  gray.lXpos = 0;
  gray.lYpos = 0;
  gray.lSync = stride;
  gray.tImageSize = plane.size();
  gray.lBps = 8;
  gray.lSpp = 1;
  gray.dwRGBOrder = 0;
  tagZELIMAGEINFO colour = page;
  colour.lXpos = 0;
  colour.lYpos = 0;
  CExtractRGBElementFromColor extractor;
  EdgeCounts planes[3];
  // Maximum and sum do not depend on the order, so it has no effect on the merged counts.
  const int order[3] = {0, 2, 1};  // red, blue, green
  for (int k = 0; k < 3; ++k) {
    // All three planes share one buffer, so a plane must be fully counted before the next is
    // extracted.
    extractor.Rect(&gray, &colour, order[k]);
    planes[k] = CountGray(gray, rec);
  }
  return CombinePlanes(planes, rec, page.lSpp);
}

// Mode 10 on all three planes in one pass over the page: every cell row's
// five lines are split into planes while in cache, each plane's cells are
// taken and its edge blocks marked into its own 1-bit page. The same counts
// as CountColourByPlanes.
EdgeCounts CountColourEdgeCells(const tagZELIMAGEINFO& page, const tagCOUNT_EDGE_INFO& rec) {
  const int64_t width = page.lWidth, height = page.lHeight;
  const int64_t bw = AdaptRegionBin::GridCount(width), bh = AdaptRegionBin::GridCount(height);
  // The line buffer is rounded up to 16 and gets 16 bytes more: width 100 gives 112 + 16 = 128.
  const int64_t bits_stride = (width + 31) / 32 * 4, line = (width + 15) / 16 * 16 + 16;
  const AdaptRegionBin::Params params = AdaptRegionBin::ParamsFromLevels(rec.dwLevel1, rec.dwLevel2);
  std::vector<uint8_t> bits[3], lines;
  std::vector<uint8_t> marks(static_cast<size_t>((bw + 1) / 2));
  std::vector<AdaptRegionBin::CellRowPair> cells;
  try {
    for (auto& b : bits) b.assign(static_cast<size_t>(bits_stride * height), 0);
    lines.assign(static_cast<size_t>(3 * 5 * line), 0);
    cells.assign(3, AdaptRegionBin::CellRowPair(width, bh, false));
  } catch (...) {
    Fail(static_cast<int32_t>(ZELIP_E_OUT_OF_MEMORY));
  }
  // Lines 4i .. 4i + 4 (those that exist) of the three planes.
  auto split = [&](int64_t i) {
    for (int64_t r = 0; r < 5 && 4 * i + r < height; ++r) {
      uint8_t* out[3];
      for (int k = 0; k < 3; ++k) out[k] = &lines[static_cast<size_t>((5 * k + r) * line)];
      ConvertPixelOrder2LineOrder(out[0], out[1], out[2], page.lpImage + (4 * i + r) * page.lSync, width);
    }
  };
  auto take = [&](int64_t i) {
    for (int k = 0; k < 3; ++k) cells[static_cast<size_t>(k)].take(&lines[static_cast<size_t>(5 * k * line)], line, i);
  };
  // One cell row is taken ahead of the loop, since row i is marked only after row i + 1 has been
  // taken.
  split(0);
  take(0);
  for (int64_t i = 0; i < bh; ++i) {
    split(i + 1);
    take(i + 1);
    for (int k = 0; k < 3; ++k) {
      const AdaptRegionBin::CellRowPair& pair = cells[static_cast<size_t>(k)];
      // The planes share marks, so the result has to be merged into the plane's page before the
      // next plane overwrites it. When the call returns false, nothing is merged.
      if (AdaptRegionBin::EdgeMarks(marks.data(), pair.upper(i), pair.lower(i), bw, params)) {
        AdaptRegionBin::OrEdgeMarks(bits[k].data(), bits_stride, i, marks);
      }
    }
  }
  // Counting waits until all cell rows are marked, because a line is also compared with the one
  // below it.
  EdgeCounts planes[3];
  for (int k = 0; k < 3; ++k) {
    planes[k] = CountTransitions(bits[k].data(), bits_stride, width, height, rec.lLeft, rec.lTop, rec.lRight,
                                 rec.lBottom);
  }
  return CombinePlanes(planes, rec, page.lSpp);
}

// Returns 0 on success and -1 on failure. A depth other than 1, 8 or 24 also returns 0, but leaves
// the caller's counts as they were.
ZELIP_EXPORT long CountEdge(tagZELIMAGEINFO* page, tagCOUNT_EDGE_INFO* info) {
  StoreLastError(0);
  auto fail = [](int32_t code) {
    StoreLastError(code);
    return kFailed;
  };
  try {
    // The size is the only field read before it is checked.
    if (info == nullptr || info->dwSize < kMinRecordSize) return fail(-1);
    // Working on a copy keeps the clamped rectangle away from the caller. Fields that a short
    // record lacks stay 0, so absent flags select the mean.
    tagCOUNT_EDGE_INFO rec{};
    std::memcpy(&rec, info, std::min<size_t>(info->dwSize, sizeof rec));
    if (page == nullptr || page->lpImage == nullptr) return fail(-1);
    int64_t depth = 0;
    if (!MulChecked(page->lBps, page->lSpp, &depth) || (depth != 1 && depth != 8 && depth != 24)) {
      return 0;
    }
    if (!IsUsableImage(page, RowsNeeded::kMayBeNone) || (depth == 24 && page->dwRGBOrder != 0)) {
      return fail(static_cast<int32_t>(ZELIP_E_INVALID_ARG));
    }
    // A rectangle wholly outside becomes empty: left 50 and right 60 on a 40 wide page both turn
    // into 40, and the counts are 0.
    rec.lLeft = std::clamp<int64_t>(rec.lLeft, 0, page->lWidth);
    rec.lRight = std::clamp<int64_t>(rec.lRight, 0, page->lWidth);
    rec.lTop = std::clamp<int64_t>(rec.lTop, 0, page->lHeight);
    rec.lBottom = std::clamp<int64_t>(rec.lBottom, 0, page->lHeight);
    EdgeCounts counts;
    if (depth == 1) {
      counts = CountTransitions(page->lpImage, page->lSync, page->lWidth, page->lHeight, rec.lLeft,
                                rec.lTop, rec.lRight, rec.lBottom);
    } else if (depth == 8) {
      counts = CountGray(*page, rec);
    } else if (rec.dwMethod == kModeExtractEdge && page->lWidth >= 8 && page->lHeight >= 8) {
      // Gives the same counts as the plane by plane way but reads the page in one pass. Pages
      // under 8 pixels in either direction, and the other modes, take the slower path.
      counts = CountColourEdgeCells(*page, rec);
    } else {
      counts = CountColourByPlanes(*page, rec);
    }
    // Reached only when all steps have succeeded, so a failure never leaves half a result in the
    // record.
    info->dwCountX = counts.horizontal;
    info->dwCountY = counts.vertical;
    return 0;
  } catch (const ZelipFault& fault) {
    return fail(static_cast<int32_t>(fault.code));
  } catch (...) {
    // Other exceptions, such as a failed allocation inside the counters, return -1 with a last
    // error of 0.
    return fail(0);
  }
}
