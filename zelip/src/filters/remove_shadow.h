// Shadow removal at the leading or trailing document edge of a sheet-fed
// scan: per column the shadow start on the backing side, the end of the
// dark band and the paper line are found, cleaned along the columns, checked
// against the edge row the device reported, and the band is repainted with
// the backing seen just outside the shadow.
#pragma once

#include <cstdint>
#include <vector>

#include "border/zelip/records/image_record.h"
#include "border/zelip/records/remove_shadow_record.h"

namespace RemoveShadowSpace {

// Markers of the per-column lines (valid entries are rows, 0 or more).
constexpr int64_t kNone = -1;      // nothing found, or erased
constexpr int64_t kNoShadow = -2;  // the column grows brighter before any darkening
constexpr int64_t kGap = -3;       // paper found too far beyond the band: to be bridged

struct REMOVE_SHADOW_PROCESS_INFO {
  uint32_t dwSize = sizeof(REMOVE_SHADOW_PROCESS_INFO);
  bool front = false;  // the shadow lies toward row 0
  std::vector<int64_t> paper;
  std::vector<int64_t> band_end;
  std::vector<int64_t> shadow_start;
  int64_t D1 = 0;  // longest band, rows
  int64_t D2 = 0;  // largest gap between band and paper, rows
  int64_t K = 0;   // margin, rows
  int64_t T = 0;   // threshold per channel
  const tagZELIMAGEINFO* image = nullptr;
  int64_t L = 0;   // the caller's edge row
  int64_t M = 0;   // check tolerance, rows
  // Derived.
  int64_t s = 1;   // distance between the rows compared
  int64_t F = 0;   // threshold of a sum over the channels
  int64_t W5 = 0;  // columns in 5 mm
};

// The leading or trailing shadow search for every column.
void GetShadowEdge(REMOVE_SHADOW_PROCESS_INFO& p);
// Running median of the three lines.
void MedianFilter(REMOVE_SHADOW_PROCESS_INFO& p);
// Extreme of a line (smallest row for the front, largest for the back),
// passing over the first valid entry and the skip columns after it from
// either end; false when none.
bool GetLineTop(const std::vector<int64_t>& values, bool front, int64_t limit, int64_t skip, int64_t* value,
                int64_t* index);
// Cuts the line where it leaves the run connected to the seed.
enum class Walk { kBoth, kLeft, kRight };
void DecideLine(std::vector<int64_t>& values, int64_t seed, int64_t tol, Walk walk);
// Straightens and bridges one line over columns [first, last] from the
// seed, against the shadow start; false when the seed is negative.
bool CorrectLine(std::vector<int64_t>& values, const std::vector<int64_t>& start, int64_t first, int64_t last,
                 int64_t seed, int64_t tol, int64_t dist, bool front);
// 0 or a result code, in the order the export runs them.
int64_t CorrectShadowLine(REMOVE_SHADOW_PROCESS_INFO& p);
void CorrectDocumentLineFromShadow(REMOVE_SHADOW_PROCESS_INFO& p);
int64_t CorrectDocumentLine(REMOVE_SHADOW_PROCESS_INFO& p);
int64_t ExtendDocumentLine(REMOVE_SHADOW_PROCESS_INFO& p);
int64_t CheckShadowLine(const REMOVE_SHADOW_PROCESS_INFO& p);
// The backing colour outside the shadow (0xFFFFFF without samples).
uint32_t GetBackGroundColor(const REMOVE_SHADOW_PROCESS_INFO& p);
// Repaints the band of every column; copy false paints the flat colour.
void PaintShadow(REMOVE_SHADOW_PROCESS_INFO& p, uint32_t colour, bool copy);

}  // namespace RemoveShadowSpace
