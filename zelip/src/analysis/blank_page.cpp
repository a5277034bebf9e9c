// Blank-page test: share of dark pixels (histogram or 1-bit count) or
// density of black-run ends over a page or an area of it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "zelip/src/analysis/rational.h"
#include "zelip/src/analysis/run_width.h"
#include "zelip/src/core/image_info.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr uint32_t kAreaSize = 87;       // area fields when the size is above
constexpr uint32_t kModeSize = 107;      // mode when the size is above
constexpr uint32_t kEdgesSize = 115;     // edge counts when the size is above

// An area starting at 0,0 reads the same either way, because width then equals right and height
// equals bottom; with any other origin the two readings differ.
struct Area {
  int64_t x, y, third, fourth;
};

// dwMode carries two independent switches: low byte 1 selects the run-end count, second byte 1
// leaves the border out, so 0x0101 asks for both.
bool EdgeMeasure(const tagISBLANKINFO& r) { return (r.dwMode & 0xFF) == 1; }
bool MarginExclusion(const tagISBLANKINFO& r) { return ((r.dwMode >> 8) & 0xFF) == 1; }

// The leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 5.
bool Bit(const uint8_t* line, int64_t x) { return (line[x >> 3] >> (7 - (x & 7))) & 1; }

// Black pixels of the area, read as x, y, width and height; the count is
// clamped to the page.
void GetBitNum(const tagZELIMAGEINFO& page, const Area& a, tagISBLANKINFO& r) {
  const int64_t lines = std::max<int64_t>(0, std::min(a.fourth, page.lHeight - a.y));
  const int64_t start = page.lXpos + a.x;
  // Besides the page width, the bits stored in one line bound the count, because lXpos moves the
  // start to the right.
  const int64_t bits = std::max<int64_t>(0, std::min({a.third, page.lWidth - a.x, page.lSync * 8 - start}));
  int64_t black = 0, counted = 0;
  for (int64_t l = 0; l < lines; ++l) {
    const uint8_t* line = page.lpImage + (a.y + l) * page.lSync;
    if (!MarginExclusion(r)) {
      for (int64_t i = 0; i < bits; ++i) black += Bit(line, start + i);
      counted += bits;
      continue;
    }
    // Border runs: the runs of the outer colour at both ends of the line.
    const bool border_black = r.dwInverted != 0;
    // -1 means that no pixel differs from the border colour yet. A line that ends so adds nothing
    // to either sum. With a black border, 11101011 gives first 3 and last 5: one black pixel out
    // of three counted.
    int64_t first = -1, last = -1;
    for (int64_t i = 0; i < bits; ++i) {
      if (Bit(line, start + i) != border_black) {
        if (first < 0) first = i;
        last = i;
      }
    }
    if (first < 0) continue;
    for (int64_t i = first; i <= last; ++i) black += Bit(line, start + i);
    counted += last - first + 1;
  }
  // Added to what the caller left in the record, so several calls can build one total; a fresh
  // measurement has to start with both sums at zero.
  r.lNumerator += black;
  r.lDenominator += counted;
}

// Lets the columns be followed while the page is read line by line. lead is the length of the
// black run touching the top, run that of the black run still open.
struct ColumnState {
  bool leading = true;
  uint32_t lead = 0;
  uint32_t run = 0;
};

// Ends of black runs along lines and columns of the area, read as x, y,
// right and bottom.
void GetEdgeNum(const tagZELIMAGEINFO& page, const Area& a, tagISBLANKINFO& r) {
  const int64_t n = std::max<int64_t>(0, std::min(page.lHeight - a.y, a.fourth - a.y));
  const int64_t start = page.lXpos + a.x;
  const int64_t m = std::max<int64_t>(
      0, std::min({page.lWidth - start, a.third - a.x, page.lSync * 8 - start}));
  // A pixel counts once for its line and once for its column, matching the two kinds of run end
  // added below: 3 by 2 pixels give 12.
  int64_t area = 2 * m * n;
  const bool frame = MarginExclusion(r);
  uint32_t line_edges = 0, column_edges = 0;
  std::vector<ColumnState> columns(static_cast<size_t>(m));
  for (int64_t l = 0; l < n; ++l) {
    const uint8_t* line = page.lpImage + (a.y + l) * page.lSync;
    bool leading = true;
    int64_t lead = 0, run = 0;
    for (int64_t i = 0; i < m; ++i) {
      ColumnState& c = columns[static_cast<size_t>(i)];
      if (Bit(line, start + i)) {
        if (frame && leading) {
          ++lead;
        } else {
          ++run;
        }
        if (frame && c.leading) {
          ++c.lead;
        } else {
          ++c.run;
        }
      } else {
        leading = false;
        c.leading = false;
        // A run is counted when a white pixel closes it, so one reaching the right side of the
        // area is not: 01101 gives 1, not 2.
        if (run > 0) ++line_edges;
        run = 0;
        if (c.run > 0) ++column_edges;
        c.run = 0;
      }
    }
    // What is left in run here is the black run touching the right side. It and the leading run
    // leave the area; a wholly black line has lead = m and run = 0, so it is subtracted once.
    if (frame) area -= lead + run;
  }
  if (frame) {
    for (const ColumnState& c : columns) area -= c.lead + c.run;
  }
  r.lNumerator += line_edges + column_edges;
  r.lDenominator += area;
  r.dwLineEdges = line_edges;
  r.dwColumnEdges = column_edges;
}

// Gives 1 when the measure lies strictly beyond the threshold and 0 when they are equal. A
// threshold up to 100 is a percentage; a larger value means that the same bytes hold a ratio.
int IsBlankResult(tagISBLANKINFO& r) {
  uint64_t threshold;
  std::memcpy(&threshold, r.bThreshold, sizeof threshold);
  const int64_t p = r.lNumerator, q = r.lDenominator;
  if (threshold <= 100) {
    int64_t v = q == 0 ? 0
                       : static_cast<int64_t>(RoundDiv(static_cast<uint64_t>(p) * 100, static_cast<uint64_t>(q)));
    // Stored before the inversion, so the caller gets the plain percentage: 6 of 200 stores 3,
    // while the inverted test compares 97.
    std::memcpy(r.bValue, &v, sizeof v);
    if (r.dwInverted != 0) v = 100 - v;
    return static_cast<int64_t>(threshold) < v ? 1 : 0;
  }
  tagSHORTRAT limit;
  std::memcpy(&limit, r.bThreshold, sizeof limit);
  const tagSHORTRAT value = ToSHORTRAT(tagLONGRAT{p, q});
  std::memset(r.bValue, 0, sizeof r.bValue);
  std::memcpy(r.bValue, &value, sizeof value);
  // For ratios the inversion turns the comparison round instead of taking the complement.
  return r.dwInverted == 0 ? (value > limit ? 1 : 0) : (value < limit ? 1 : 0);
}

int IsBlankPageEx2Binary(const tagZELIMAGEINFO& page, tagISBLANKINFO& r) {
  Area a{0, 0, page.lWidth, page.lHeight};
  // A negative origin would read outside the page: take the whole page then.
  if (r.dwSize > kAreaSize && r.lAreaThird - r.lAreaX > 0 && r.lAreaFourth - r.lAreaY > 0 &&
      r.lAreaX >= 0 && r.lAreaY >= 0 && r.lAreaX <= page.lWidth && r.lAreaY <= page.lHeight) {
    a = Area{r.lAreaX, r.lAreaY, r.lAreaThird, r.lAreaFourth};
  }
  if (EdgeMeasure(r)) {
    // Resolution 300 gives 300 * 50 / 254 = 59 pixels off either side. A direction is trimmed only
    // when it is longer than twice that, so trimming cannot empty the area.
    const int64_t my = page.lYResolution * 50 / 254, mx = page.lXResolution * 50 / 254;
    if (my > 0 && mx > 0) {
      if (a.fourth - a.y > 2 * my) {
        a.y += my;
        a.fourth -= my;
      }
      if (a.third - a.x > 2 * mx) {
        a.x += mx;
        a.third -= mx;
      }
    }
    GetEdgeNum(page, a, r);
  } else {
    GetBitNum(page, a, r);
  }
  return IsBlankResult(r);
}

int IsBlankPageEx2GrayScale(const tagZELIMAGEINFO& page, tagISBLANKINFO& r) {
  const bool colour = page.lSpp == 3;
  // Runs and borders exist only between two colours, so these modes first turn the page into a
  // 1-bit image and then take the same path as a 1-bit page.
  if (EdgeMeasure(r) || MarginExclusion(r)) {
    std::unique_ptr<CImageInfo> work(new (std::nothrow) CImageInfo(page.lWidth, page.lHeight, 1, 1, 0));
    if (!work || work->GetPtr() == nullptr) ThrowZelipFault(ZELIP_E_OUT_OF_MEMORY);
    work->SetResolution(page.lXResolution, page.lYResolution);
    const bool given = r.dwLevel >= 1 && r.dwLevel <= 255;
    tagBINFUNCINFO bin{};
    bin.dwSize = ZELIP_BINFUNCINFO_SIZE;
    bin.dwMode = colour ? 4 : 0;
    // A level outside 1 to 255 is replaced by the fixed slice for colour or grey.
    bin.dwSlice = given ? r.dwLevel : (colour ? 75 : 90);
    bin.dwCurSlice = bin.dwSlice;
    // A copy, so that clearing the offsets leaves the caller's record alone.
    tagZELIMAGEINFO source = page;
    source.lXpos = 0;
    source.lYpos = 0;
    const int rc = BinalizeRectEx(work->Info(), &source, &bin);
    // Released before rc is tested, because the throw below would skip it.
    ReleaseBinalizeHandle(&bin);
    if (rc != 0) ThrowZelipFault(ZELIP_E_OUT_OF_MEMORY);
    work->m_bBlackIsOne = 1;
    return IsBlankPageEx2Binary(*work->Info(), r);
  }
  tagHISTOGRAMINFO hist{};
  tagZELIMAGEINFO whole = page;
  const uint32_t total = GetHistogram(&whole, &hist);
  uint64_t dark = 0;
  // Dark means strictly below dwLevel: 128 adds bins 0 to 127, 0 adds none, and anything above 256
  // is cut to 256. The area in the record plays no part on this path.
  for (uint32_t i = 0; i < std::min<uint32_t>(r.dwLevel, 256); ++i) dark += hist.dwBins[i];
  r.lNumerator += static_cast<int64_t>(dark);
  r.lDenominator += total;
  return IsBlankResult(r);
}

// Copies the bytes [offset, offset + n) of the work record into the caller's
// record when its size covers them.
void WriteBack(tagISBLANKINFO* out, const tagISBLANKINFO& work, size_t offset, size_t n) {
  // A field that the caller's size cuts in two is left out whole.
  if (offset + n > out->dwSize) return;
  std::memcpy(reinterpret_cast<uint8_t*>(out) + offset,
              reinterpret_cast<const uint8_t*>(&work) + offset, n);
}

}  // namespace

ZELIP_EXPORT int IsBlankPageEx2(tagZELIMAGEINFO* img, LPISBLANKINFO info) {
  // This changes the caller's own record, so the copy and all later size tests see the standard
  // size.
  if (info != nullptr && info->dwSize == ZELIP_ISBLANKINFO_LARGE_SIZE) info->dwSize = ZELIP_ISBLANKINFO_SIZE;
  // Cleared first, since 0 is both a normal result and the failure result; only the last error
  // tells them apart.
  StoreLastError(0);
  return GuardExport(
      [&]() -> int {
        if (info == nullptr) return 0;
        if (img == nullptr || img->lpImage == nullptr || img->lWidth <= 0 || img->lHeight <= 0) {
          StoreLastError(static_cast<int32_t>(ZELIP_E_OUT_OF_MEMORY));
          return 0;
        }
        // A negative x origin would read before the lines.
        if (!IsUsableImage(img) || img->lXpos < 0) {
          StoreLastError(static_cast<int32_t>(ZELIP_E_INVALID_ARG));
          return 0;
        }
        // Starts at zero, so fields beyond the caller's size read as 0.
        tagISBLANKINFO r{};
        std::memcpy(&r, info, std::min<size_t>(info->dwSize, ZELIP_ISBLANKINFO_SIZE));
        // A size that ends inside dwMode would leave it partly filled.
        if (r.dwSize <= kModeSize) r.dwMode = 0;
        const tagZELIMAGEINFO& page = *img;
        if (r.dwAutoArea != 0) {
          tagDETWAKUINFO width{};
          width.dwSize = sizeof width;
          width.dwErase1 = r.dwMinRun1;
          width.dwErase2 = r.dwMinRun2;
          width.dwThreshold = r.dwWidthThreshold;
          Area a{0, 0, page.lWidth, page.lHeight};
          if (DetectWidth(img, &width) != nullptr) {
            a = Area{width.lLeft, width.lTop, width.lWidth, width.lHeight};
          }
          if (!MarginExclusion(r)) {
            // Takes a tenth off all four sides: 1000 by 2000 becomes 800 by 1600, moved in by 100
            // and 200. Margin exclusion skips this because it finds the border itself.
            const int64_t dx = a.third * 10 / 100, dy = a.fourth * 10 / 100;
            const Area shrunk{a.x + dx, a.y + dy, a.third - 2 * dx, a.fourth - 2 * dy};
            a = shrunk.third < 0 || shrunk.fourth < 0 ? Area{0, 0, page.lWidth, page.lHeight} : shrunk;
          }
          // The record carries the area on to the 1-bit test and, if its size allows, back to the
          // caller.
          r.lAreaX = a.x;
          r.lAreaY = a.y;
          r.lAreaThird = a.third;
          r.lAreaFourth = a.fourth;
        }
        const int64_t bits = BitsPerPixel(page);
        // Stays 0 for other depths, with no error stored.
        int result = 0;
        if (bits == 1) {
          result = IsBlankPageEx2Binary(page, r);
        } else if (bits == 8 || bits == 24) {
          result = IsBlankPageEx2GrayScale(page, r);
        }
        WriteBack(info, r, offsetof(tagISBLANKINFO, lNumerator), 16);
        WriteBack(info, r, offsetof(tagISBLANKINFO, bValue), 8);
        if (info->dwSize > kAreaSize) WriteBack(info, r, offsetof(tagISBLANKINFO, lAreaX), 32);
        if (info->dwSize > kEdgesSize) WriteBack(info, r, offsetof(tagISBLANKINFO, dwLineEdges), 8);
        return result;
      },
      [](int64_t code) -> int {
        StoreLastError(static_cast<int32_t>(code));
        return 0;
      });
}
