/*
 * Finds a patch code inside a rectangle of a page: four bars and their three spaces between two
 * white margins. Run walks parallel scan lines and measures runs of one colour, AddHistory classes
 * each run by length and collects them, and Match compares a full set with the six types. Run and
 * AddHistory share m_color, the colour of the run being measured, so it is reset together with the
 * history at the start of each line. SelectPatchCode then picks one type from the hits.
 */
#include "zelip/src/analysis/patch_code.h"

#include <algorithm>

#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace {

constexpr int kMaxHits = 20;
constexpr int kHistory = 9;

// Bar, space, bar, space, bar, space, bar of types 1 to 6.
constexpr int kPatchTable[6][7] = {
    {2, 2, 2, 2, 4, 2, 4}, {4, 2, 2, 2, 2, 2, 4}, {4, 2, 2, 2, 4, 2, 2},
    {2, 2, 4, 2, 4, 2, 2}, {2, 2, 4, 2, 2, 2, 4}, {4, 2, 4, 2, 2, 2, 2},
};

struct search_patch_info {
  int64_t x, y, step_x, step_y, count;
};

// start holds the point where the run's end was noticed, not where the run began; for entry 0 this
// lies just inside the first bar.
struct HistoryEntry {
  enumColor color;
  enumBarSize size;
  Zel::tagPOINT start;
};

class PatchSearch {
 public:
  PatchSearch(const tagZELIMAGEINFO& page, const tagDETECTPATCHINFO& info) : m_page(page), m_info(info) {}

  int Run();

 private:
  bool PixelBlack(int64_t x, int64_t y) const;
  bool PositionBlack(int64_t x, int64_t y) const;
  void AddHistory(int64_t run, const Zel::tagPOINT& at);
  int Match() const;

  const tagZELIMAGEINFO& m_page;
  const tagDETECTPATCHINFO& m_info;
  int64_t m_dpi = 0, m_sample = 0, m_across_x = 0, m_across_y = 0;
  std::vector<HistoryEntry> m_history;
  enumColor m_color = kPatchWhite;
  std::vector<PatchHit> m_hits;
};

// Set bits are black in 1-bit pages. With three samples only the first of a pixel decides:
// dwRGBOrder 0 means interleaved samples, otherwise each line takes three rows of lSync bytes.
// Other formats count as white.
bool PatchSearch::PixelBlack(int64_t x, int64_t y) const {
  const tagZELIMAGEINFO& p = m_page;
  if (p.lBps == 1 && p.lSpp == 1) return (p.lpImage[y * p.lSync + (x >> 3)] >> (7 - (x & 7))) & 1;
  if (p.lBps != 8) return false;
  if (p.lSpp == 1) return p.lpImage[y * p.lSync + x] < m_info.dwLevel;
  if (p.lSpp != 3) return false;
  if (p.dwRGBOrder == 0) return p.lpImage[y * p.lSync + 3 * x] < m_info.dwLevel;
  return p.lpImage[3 * y * p.lSync + x] < m_info.dwLevel;
}

// Half or more of the samples across the scan direction are black. Outside
// the image (bounded by its width and height) is white.
bool PatchSearch::PositionBlack(int64_t x, int64_t y) const {
  const auto inside = [&](int64_t px, int64_t py) {
    return px >= 0 && py >= 0 && px < m_page.lWidth && py < m_page.lHeight;
  };
  if (m_sample <= 0 || !inside(x, y)) return false;
  if (m_page.lSpp == 3 && m_page.lBps == 8 && m_page.dwRGBOrder > 1) return false;
  int64_t taken = 0, black = 0;
  for (; taken < m_sample && inside(x, y); ++taken, x += m_across_x, y += m_across_y) {
    black += PixelBlack(x, y);
  }
  // taken is at least 1 because the first point was checked above. 3 black of 6 give 50 and count
  // as black, 2 of 6 give 33 and do not.
  return black * 100 / taken >= 50;
}

int PatchSearch::Match() const {
  if (m_history[0].size <= kBarThin || m_history[8].size <= kBarThin) return 0;
  for (int type = 0; type < 6; ++type) {
    bool same = true;
    for (int i = 0; i < 7 && same; ++i) same = m_history[i + 1].size == kPatchTable[type][i];
    if (same) return type + 1;
  }
  return 0;
}

void PatchSearch::AddHistory(int64_t run, const Zel::tagPOINT& at) {
  const enumBarSize k = BarSizeOf(run, m_dpi);
  // A run of at least 0.08 inch may be a margin in slot 0 or 8 although it fits no bar, say 30
  // pixels at 200 dpi.
  const bool long_run = run >= m_dpi * 8 / 100;
  const size_t n = m_history.size();
  if (!(k == kBarNarrow || k == kBarWide || (long_run && (n == 0 || n == 8)))) {
    // A white run too wide for a space ends this attempt but can be the margin of the next code,
    // so it becomes entry 0.
    const bool restart = m_color == kPatchWhite && k == kBarTooWide;
    m_history.clear();
    if (restart) {
      m_history.push_back({kPatchWhite, k, at});
      m_color = kPatchBlack;
    } else {
      m_color = kPatchWhite;
    }
    return;
  }
  if (n == 0) {
    if (m_color != kPatchWhite) return;
    m_history.push_back({kPatchWhite, k, at});
    m_color = kPatchBlack;
    return;
  }
  m_history.push_back({m_color, k, at});
  m_color = m_color == kPatchWhite ? kPatchBlack : kPatchWhite;
  if (m_history.size() < static_cast<size_t>(kHistory)) return;
  const int type = Match();
  if (type != 0 && (m_info.dwEnabled >> (type - 1)) & 1) {
    m_hits.push_back({m_history[0].start, type});
    m_history.assign(1, HistoryEntry{kPatchWhite, k, at});
    m_color = kPatchBlack;
  } else {
    // Dropping a white entry and the bar after it keeps entry 0 white, so the remaining seven may
    // still begin a later match.
    m_history.erase(m_history.begin(), m_history.begin() + 2);
  }
}

int PatchSearch::Run() {
  // Far outside the image every position is white: a rectangle is cut to
  // the image plus its own size around it, so a huge one cannot stall.
  const int64_t reach = m_page.lWidth + m_page.lHeight;
  const auto cut = [reach](int64_t v, int64_t size) { return std::clamp(v, -reach, size - 1 + reach); };
  const int64_t l = cut(m_info.lLeft, m_page.lWidth), t = cut(m_info.lTop, m_page.lHeight);
  const int64_t r = cut(m_info.lRight, m_page.lWidth), b = cut(m_info.lBottom, m_page.lHeight);
  // Orientations 0 to 3 scan down, leftwards, up and rightwards, with the resolution of the
  // scanned axis.
  search_patch_info along{}, across{};
  switch (m_info.dwOrientation) {
    case 0: along = {l, t, 0, 1, b - t}; across = {0, 0, 1, 0, r - l}; m_dpi = m_page.lYResolution; break;
    case 1: along = {r, t, -1, 0, r - l}; across = {0, 0, 0, 1, b - t}; m_dpi = m_page.lXResolution; break;
    case 2: along = {r, b, 0, -1, b - t}; across = {0, 0, -1, 0, r - l}; m_dpi = m_page.lYResolution; break;
    default: along = {l, b, 1, 0, r - l}; across = {0, 0, 0, -1, b - t}; m_dpi = m_page.lXResolution; break;
  }
  m_across_x = across.step_x;
  m_across_y = across.step_y;
  // At least one pixel between scan lines, so a very low resolution still ends.
  const int64_t step = std::max<int64_t>(1, m_dpi * 2 / 10);
  const int64_t gap = m_dpi * 2 / 100;
  // At 200 dpi scan lines are 40 pixels apart, gap is 4 and 6 samples are taken; below 34 dpi
  // there are no samples and every position is white.
  m_sample = m_dpi * 3 / 100;
  int64_t x0 = along.x, y0 = along.y;
  for (int64_t extent = across.count; extent > 0; extent -= step) {
    m_history.clear();
    m_color = kPatchWhite;
    int64_t run = 0, other = 0;
    Zel::tagPOINT at{x0, y0};
    for (int64_t i = 0; i < along.count; ++i) {
      const enumColor c = PositionBlack(at.x, at.y) ? kPatchBlack : kPatchWhite;
      if (c == m_color) {
        ++run;
        other = 0;
      } else if (++other > gap && run > 0) {
        // Up to gap pixels of the other colour in a row are skipped and not added to the run; at
        // 200 dpi the fifth closes it. Black at the start of a line closes nothing, because run is
        // still 0.
        AddHistory(run, at);
        if (m_hits.size() >= static_cast<size_t>(kMaxHits)) return SelectPatchCode(m_hits, m_info.dwOrientation);
        run = other;
        other = 0;
      }
      at.x += along.step_x;
      at.y += along.step_y;
    }
    // Closes the run that reaches the end of the line, so a last margin there still completes a
    // pattern.
    AddHistory(run, at);
    if (m_hits.size() >= static_cast<size_t>(kMaxHits)) break;
    x0 += across.step_x * step;
    y0 += across.step_y * step;
  }
  return SelectPatchCode(m_hits, m_info.dwOrientation);
}

}  // namespace

// At 200 dpi lengths below 10 are thin, 10 to 22 narrow, 23 to 35 between, 36 to 50 wide and
// longer ones too wide.
enumBarSize BarSizeOf(int64_t length, int64_t dpi) {
  const double c = static_cast<double>(dpi);
  if (length < static_cast<int64_t>(0.05 * c)) return kBarThin;
  if (length < static_cast<int64_t>(0.11547344110854504 * c)) return kBarNarrow;
  if (length < static_cast<int64_t>(0.18 * c)) return kBarBetween;
  if (length <= static_cast<int64_t>(0.2540415704387991 * c)) return kBarWide;
  return kBarTooWide;
}

int SelectPatchCode(const std::vector<PatchHit>& hits, uint32_t orientation) {
  if (hits.size() < 4) return 0;
  // Even orientations compare y and odd ones x, the coordinate along which Run scans.
  const auto key = [&](const PatchHit& h) { return orientation % 2 == 0 ? h.point.y : h.point.x; };
  size_t lo = 0, hi = 0;
  for (size_t i = 1; i < hits.size(); ++i) {
    if (key(hits[i]) < key(hits[lo])) lo = i;
    if (key(hits[i]) > key(hits[hi])) hi = i;
  }
  if (hi == lo) hi = lo + 1;  // all positions equal: still leave out two hits
  int votes[7] = {};
  for (size_t i = 0; i < hits.size(); ++i) {
    if (i != lo && i != hi && hits[i].type >= 1 && hits[i].type <= 6) ++votes[hits[i].type];
  }
  int best = 0;
  for (int type = 1; type <= 6; ++type) {
    // Equal votes go to the lower type; votes[0] stays 0, so without votes the answer is 0.
    if (votes[type] > votes[best]) best = type;
  }
  return best;
}

ZELIP_EXPORT int DetectPatchCode(tagZELIMAGEINFO* img, tagDETECTPATCHINFO* info) {
  return GuardExport(
      [&]() -> int {
        if (info == nullptr || !IsUsableImage(img, RowsNeeded::kMayBeNone)) {
          return static_cast<int>(ZELIP_E_INVALID_ARG);
        }
        if (info->dwOrientation > 3) return static_cast<int>(ZELIP_E_INVALID_ARG);
        PatchSearch search(*img, *info);
        // A search without a result is still a success and sets dwType to 0; refused calls leave
        // it unchanged.
        info->dwType = static_cast<uint32_t>(search.Run());
        return 0;
      },
      [](int64_t code) -> int { return static_cast<int>(code); });
}

// Each output may be null. Fractions are cut off: 200 for both inputs gives 750, 44 and 44.
ZELIP_EXPORT int GetPatchSearchArea(int r1, int r2, int* out1, int* out2, int* out3) {
  if (out1 != nullptr) *out1 = static_cast<int>(r2 * 3.75);
  if (out2 != nullptr) *out2 = static_cast<int>(r1 * 0.22);
  if (out3 != nullptr) *out3 = static_cast<int>(r2 * 0.22);
  return 0;
}
