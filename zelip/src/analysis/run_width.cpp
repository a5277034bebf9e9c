/*
 * Measures the clear stretch of a line of bits between its dark ends and prepares what that needs:
 * BinarizeDark makes a 1-bit page, PackBits turns flags into a line, and FrameEraseLength gives
 * the length below which LineExtent removes runs.
 */
#include "zelip/src/analysis/run_width.h"

#include <algorithm>
#include <new>

#include "border/zelip/zelip_exports.h"

namespace {

struct RunPair {
  int64_t set;
  int64_t clear;
};

// Appends a run, joining it to the list's alternation.
void AddRun(std::vector<RunPair>& pairs, bool set, int64_t length) {
  if (length <= 0) return;
  if (set) {
    if (pairs.empty() || pairs.back().clear > 0) {
      pairs.push_back({length, 0});
    } else {
      pairs.back().set += length;
    }
  } else {
    // A line that begins clear gets a first pair with set 0.
    if (pairs.empty()) pairs.push_back({0, 0});
    pairs.back().clear += length;
  }
}

std::vector<RunPair> Merge(const std::vector<RunPair>& pairs) {
  std::vector<RunPair> out;
  out.reserve(pairs.size());
  for (const RunPair& p : pairs) {
    AddRun(out, true, p.set);
    AddRun(out, false, p.clear);
  }
  return out;
}

}  // namespace

RunExtent LineExtent(const uint8_t* line, int64_t n, int64_t erase) {
  std::vector<RunPair> pairs;
  int64_t x = 0;
  while (x < n) {
    const bool set = (line[x >> 3] >> (7 - (x & 7))) & 1;
    int64_t end = x + 1;
    while (end < n && (((line[end >> 3] >> (7 - (end & 7))) & 1) != 0) == set) ++end;
    AddRun(pairs, set, end - x);
    x = end;
  }
  RunExtent none;
  if (pairs.empty()) return none;
  // Clear gaps are filled before dark specks are erased: with erase 5, an inner dark 3, clear 2,
  // dark 3 join to 8 and survive.
  for (RunPair& p : pairs) {
    if (p.clear < erase) {
      p.set += p.clear;
      p.clear = 0;
    }
  }
  pairs = Merge(pairs);
  // The first and last pairs are left out, so a thin dark run at either end still bounds the
  // extent.
  for (size_t i = 1; i + 1 < pairs.size(); ++i) {
    if (pairs[i].set < erase) {
      pairs[i].clear += pairs[i].set;
      pairs[i].set = 0;
    }
  }
  pairs = Merge(pairs);
  const int64_t start = pairs.front().set;
  const int64_t trailing = pairs.back().clear == 0 ? pairs.back().set : 0;
  const int64_t end = n - 1 - trailing;
  // Ten dark, 80 clear and ten dark bits give first 10 and count 80; a single clear bit between
  // them counts as not found.
  if (start >= end) return none;
  return RunExtent{true, start, end - start + 1};
}

int64_t FrameEraseLength(int64_t resolution, uint32_t limit) {
  const int64_t a = limit == 0 ? 2000 : limit;
  // The second term is the length at 100 dpi and acts as a floor: the default 2000 gives 15 pixels
  // at 200 dpi and never fewer than 7.
  return std::max(resolution * a / 25400, a / 254);
}

std::unique_ptr<CImageInfo> BinarizeDark(const tagZELIMAGEINFO& page, uint32_t threshold) {
  const bool gray = page.lBps == 8 && page.lSpp == 1;
  std::unique_ptr<CImageInfo> out(new (std::nothrow)
                                      CImageInfo(page.lWidth, page.lHeight, 1, 1, 0));
  if (!out || out->GetPtr() == nullptr) return nullptr;
  out->SetResolution(page.lXResolution, page.lYResolution);
  const bool given = threshold >= 1 && threshold <= 255;
  tagBINFUNCINFO bin{};
  bin.dwSize = ZELIP_BINFUNCINFO_SIZE;
  bin.dwMode = gray ? 0 : 6;
  bin.dwSlice = given ? threshold : (gray ? 90 : 75);
  bin.dwCurSlice = bin.dwSlice;
  tagZELIMAGEINFO source = page;
  source.lXpos = 0;
  source.lYpos = 0;
  const int rc = BinalizeRectEx(out->Info(), &source, &bin);
  // Released before the result is looked at, so a failed call releases it too.
  ReleaseBinalizeHandle(&bin);
  if (rc != 0) return nullptr;
  out->m_bBlackIsOne = 1;
  return out;
}

std::vector<uint8_t> PackBits(const std::vector<uint8_t>& flags) {
  std::vector<uint8_t> bits((flags.size() + 7) / 8, 0);
  for (size_t i = 0; i < flags.size(); ++i) {
    if (flags[i]) bits[i >> 3] |= static_cast<uint8_t>(0x80u >> (i & 7));
  }
  return bits;
}
