/*
 * Filters an 8-bit image that arrives in bands, storing the last two source lines of each plane so
 * that a 3x3 kernel can reach across band borders. Start checks the records, builds the level
 * table and fills the stored lines; Cont feeds new lines through TakeLine, which computes the line
 * above each; Finish writes the held line and clears the state. Output therefore lags input by one
 * line. The state is process-wide and the lock covers a single call, not a sequence, so one image
 * must run from Start to Finish before the next begins.
 */
#include "zelip/src/edge/edge_legacy.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The engine between Start and Finish. Guarded by g_edf_lock.
struct LegacyEdgeState {
  bool started = false;
  int64_t width = 0;
  uint32_t level = 0;
  int planes = 1;             // 1 gray, 3 line-order colour
  bool gray_as_colour = false;  // R results also go to G and B
  std::vector<uint8_t> heap;  // per plane: last line, the line before, a result line
  int level_table[2048] = {};
  int64_t lines = 0;  // source lines taken
  uint8_t* Last(int p) { return heap.data() + (3 * p) * width; }
  uint8_t* BeforeLast(int p) { return heap.data() + (3 * p + 1) * width; }
  uint8_t* Result(int p) { return heap.data() + (3 * p + 2) * width; }
};

std::mutex g_edf_lock;
// Built on first use: the library is opened and closed around every page
// operation, and loading it must not write the engine's 8 KiB.
LegacyEdgeState& LegacyEdf() {
  static LegacyEdgeState state;
  return state;
}

// Takes a response without its sign and gives the size of the change. At level 3 a response of 255
// gives 15 but 256 gives 32, as the divisor drops from 16 to 8.
int Magnitude(uint32_t level, int i) {
  switch (level) {
    case 1: return i / 16;
    case 3: return i <= 128 ? 0 : i <= 255 ? i / 16 : i / 8;
    case 4: return i <= 128 ? 0 : i <= 255 ? i / 4 : i / 2;
    case 5: return i <= 64 ? 0 : i <= 192 ? i / 2 : i;
    default: return 0;
  }
}

void MakeIntToByteTable(uint32_t level) {
  for (int i = -1024; i < 1024; ++i) {
    // Responses stay within 4 x 255 = 1020 either way, so the 2048 entries cover them all.
    LegacyEdf().level_table[i + 1024] = i < 0 ? -Magnitude(level, -i) : Magnitude(level, i);
  }
}

bool SamplesSupported(const tagZELIMAGEINFO* image) {
  return image != nullptr && image->lBps == 8 && (image->lSpp == 1 || image->lSpp == 3);
}

int64_t LineStep(const tagZELIMAGEINFO& image) { return image.lSpp == 3 ? 3 * image.lSync : image.lSync; }

// Plane p of band line y; null when the buffer does not hold it.
uint8_t* BandLine(const tagZELIMAGEINFO& image, int64_t y, int p, int64_t width) {
  if (image.lpImage == nullptr || image.lYpos < 0 || image.lXpos < 0 || image.lSync < 0) return nullptr;
  const int64_t offset = (image.lYpos + y) * LineStep(image) + image.lXpos + p * image.lSync;
  if (offset < 0 || static_cast<uint64_t>(offset + width) > image.tImageSize) return nullptr;
  return image.lpImage + offset;
}

bool HoldsBand(const tagZELIMAGEINFO& image, int64_t lines, int planes, int64_t width) {
  // Offsets grow with line and plane, so when the last line of the last plane fits, the earlier
  // ones do too.
  return lines <= 0 || BandLine(image, lines - 1, planes - 1, width) != nullptr;
}

// One output line from three source lines; the first and last pixels stay.
void edf_oneline(uint8_t* out, const uint8_t* up, const uint8_t* centre, const uint8_t* down) {
  const int64_t n = LegacyEdf().width;
  // The copy supplies the edge pixels, which lack a neighbour on one side, and is the whole result
  // at level 2.
  std::memcpy(out, centre, static_cast<size_t>(n));
  if (LegacyEdf().level == 2) return;
  const int* table = LegacyEdf().level_table + 1024;
  for (int64_t x = 1; x + 1 < n; ++x) {
    const int c = centre[x];
    // Level 1 pulls the pixel toward its diagonal neighbours: 100 among 180s gives 320, then 20,
    // so 120. The other filtering levels push it away from its cross neighbours: 200 among 100s at
    // level 3 gives 400, then 50, so 250.
    const int response = LegacyEdf().level == 1 ? up[x - 1] + up[x + 1] + down[x - 1] + down[x + 1] - 4 * c
                                          : 4 * c - up[x] - down[x] - centre[x - 1] - centre[x + 1];
    out[x] = static_cast<uint8_t>(std::clamp(c + table[response], 0, 255));
  }
}

// The result line of plane p to destination line y (and to G and B for a
// gray image stored as colour).
void WriteResult(const tagZELIMAGEINFO& dst, int64_t y, int p, const uint8_t* line) {
  const int copies = LegacyEdf().gray_as_colour ? 3 : 1;
  for (int k = 0; k < copies; ++k) {
    uint8_t* out = BandLine(dst, y, p + k, LegacyEdf().width);
    if (out) std::memcpy(out, line, static_cast<size_t>(LegacyEdf().width));
  }
}

// Takes source line `in` of plane p: the previous last line is computed
// with it below, then the new line becomes the last.
void TakeLine(int p, const uint8_t* in, const tagZELIMAGEINFO* dst, int64_t out_line) {
  // The result needs both stored lines before they shift, and the last line must move up before
  // the new one overwrites it. A null dst skips only the write.
  edf_oneline(LegacyEdf().Result(p), LegacyEdf().BeforeLast(p), LegacyEdf().Last(p), in);
  std::memcpy(LegacyEdf().BeforeLast(p), LegacyEdf().Last(p), static_cast<size_t>(LegacyEdf().width));
  std::memcpy(LegacyEdf().Last(p), in, static_cast<size_t>(LegacyEdf().width));
  if (dst) WriteResult(*dst, out_line, p, LegacyEdf().Result(p));
}

int ComputedPlanes() { return LegacyEdf().gray_as_colour ? 1 : LegacyEdf().planes; }

}  // namespace

int EdgeFuncStart(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, uint32_t level) {
  std::lock_guard<std::mutex> lock(g_edf_lock);
  if (!SamplesSupported(src) || src->lHeight < 2 || dst == nullptr) return -1;
  if (level < 1 || level > 5 || src->lWidth <= 0) return -1;
  const int planes = src->lSpp == 3 ? 3 : 1;
  if (!HoldsBand(*src, src->lHeight, planes, src->lWidth)) return -1;
  const bool writes = dst->lpImage != nullptr;
  // The destination needs one line fewer than the source, since the last source line is held back.
  // A dst without an image only fills the state.
  if (writes && !HoldsBand(*dst, src->lHeight - 1, planes, src->lWidth)) return -1;
  // The reset comes after the checks, so a refused Start leaves an image in progress as it was.
  LegacyEdf() = LegacyEdgeState();
  LegacyEdf().width = src->lWidth;
  LegacyEdf().level = level;
  LegacyEdf().planes = planes;
  LegacyEdf().gray_as_colour = planes == 3 && (src->dwRGBOrder & 2) != 0;
  LegacyEdf().heap.assign(static_cast<size_t>(18 * LegacyEdf().width), 0);
  MakeIntToByteTable(level);
  for (int p = 0; p < ComputedPlanes(); ++p) {
    const uint8_t* first = BandLine(*src, 0, p, LegacyEdf().width);
    std::memcpy(LegacyEdf().Last(p), first, static_cast<size_t>(LegacyEdf().width));
    if (writes) WriteResult(*dst, 0, p, LegacyEdf().Last(p));
    std::memcpy(LegacyEdf().BeforeLast(p), LegacyEdf().Last(p), static_cast<size_t>(LegacyEdf().width));
    std::memcpy(LegacyEdf().Last(p), BandLine(*src, 1, p, LegacyEdf().width), static_cast<size_t>(LegacyEdf().width));
    for (int64_t y = 2; y < src->lHeight; ++y) {
      TakeLine(p, BandLine(*src, y, p, LegacyEdf().width), writes ? dst : nullptr, y - 1);
    }
  }
  LegacyEdf().lines = src->lHeight;
  LegacyEdf().started = true;
  return 0;
}

int EdgeFuncCont(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, uint32_t /*level*/) {
  std::lock_guard<std::mutex> lock(g_edf_lock);
  if (!SamplesSupported(src) || !LegacyEdf().started) return -1;
  if (src->lHeight <= 0 || dst == nullptr || dst->lpImage == nullptr) return 0;
  const int planes = src->lSpp == 3 ? 3 : 1;
  // The stored lines are sized by Start's width and planes, so a band of another shape cannot be
  // joined to them.
  if (planes != LegacyEdf().planes || src->lWidth != LegacyEdf().width) return -1;
  if (!HoldsBand(*src, src->lHeight, planes, LegacyEdf().width) || !HoldsBand(*dst, src->lHeight, planes, LegacyEdf().width)) {
    return -1;
  }
  for (int p = 0; p < ComputedPlanes(); ++p) {
    for (int64_t y = 0; y < src->lHeight; ++y) TakeLine(p, BandLine(*src, y, p, LegacyEdf().width), dst, y);
  }
  LegacyEdf().lines += src->lHeight;
  return 0;
}

int EdgeFuncFinish(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src) {
  std::lock_guard<std::mutex> lock(g_edf_lock);
  if (src != nullptr && !SamplesSupported(src)) return -1;
  if (!LegacyEdf().started) return -1;
  const bool fits = dst != nullptr && HoldsBand(*dst, 1, LegacyEdf().planes, LegacyEdf().width);
  if (fits) {
    for (int p = 0; p < ComputedPlanes(); ++p) WriteResult(*dst, 0, p, LegacyEdf().Last(p));
  }
  // The state is cleared even when dst could not take the line, so a second Finish answers -1
  // until a new Start.
  LegacyEdf() = LegacyEdgeState();
  return fits ? 0 : -1;
}

long LegacyEdgeFuncStartEx(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO12* info) {
  if (EdgeFuncStart(dst, src, info->dwLevel) != 0) return -1;
  dst->lHeight = src->lHeight - 1;
  info->dwLinesDone = static_cast<uint32_t>(src->lHeight - 1);
  return 0;
}

long LegacyEdgeFuncContEx(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO12* info) {
  if (EdgeFuncCont(dst, src, info->dwLevel) != 0) return -1;
  info->dwLinesDone += static_cast<uint32_t>(src->lHeight);
  if (dst) dst->lHeight = src->lHeight;
  return 0;
}

// The last band (any height; none with a null source) and then the last
// line after it.
long LegacyEdgeFuncFinishEx(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO12* info) {
  if (dst == nullptr) return -1;
  tagZELIMAGEINFO band_dst = *dst;
  int64_t band = 0;
  if (src != nullptr && src->lHeight > 0) {
    tagZELIMAGEINFO band_src = *src;
    if (EdgeFuncCont(&band_dst, &band_src, info->dwLevel) != 0) return -1;
    band = src->lHeight;
    info->dwLinesDone += static_cast<uint32_t>(band);
  }
  // Bytes filled by the band, after which the held line goes: lSync 100, 3 samples and 4 lines
  // give 1200.
  const int64_t moved = dst->lSync * (src ? src->lSpp : 1) * band;
  tagZELIMAGEINFO last = *dst;
  last.lpImage += moved;
  // The subtraction is capped so that the unsigned size stops at 0 instead of wrapping.
  last.tImageSize -= std::min<uint64_t>(last.tImageSize, static_cast<uint64_t>(moved));
  last.lHeight = 1;
  if (EdgeFuncFinish(&last, src) != 0) return -1;
  info->dwLinesDone += 1;
  dst->lHeight = band + 1;
  return 0;
}

long LegacyEdgeFuncEx(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagEDGEINFO12* info) {
  if (dst == nullptr && src == nullptr) {
    info->dwLevel = 1;
    info->dwLinesDone = 0;
    return 0;
  }
  if (dst == nullptr || src == nullptr) return -1;
  if (EdgeFuncStart(dst, src, info->dwLevel) != 0) return -1;
  tagZELIMAGEINFO last = *dst;
  last.lYpos += src->lHeight - 1;
  return EdgeFuncFinish(&last, src) == 0 ? 0 : -1;
}
