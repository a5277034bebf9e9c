// Background to black for the two sides of one sheet: the document edge is
// found on the merged sides, and everything outside it is zeroed on both.
// The steps are declared here so they can be checked one by one.
#pragma once

#include <cstdint>
#include <vector>

#include "border/zelip/records/background_to_black_record.h"
#include "border/zelip/records/image_record.h"

namespace background_to_black {

// The record's settings, with the shrink distances' defaults applied.
struct Settings {
  int64_t horz_threshold, horz_run, horz_distance;
  int64_t vert_threshold, vert_run, vert_distance;
  int64_t shrink1_um, shrink2_um;
};
Settings ReadSettings(const tagBACKGROUND_TO_BLACK_INFO& info);

// Edge positions per row (left, right) and per column (top, bottom); -1 for
// no edge.
struct EdgeLines {
  std::vector<int32_t> left, right, top, bottom;
};

// Corners in the order left-top, left-bottom, right-bottom, right-top.
struct Corners {
  Zel::tagPOINT lt, lb, rb, rt;
};

// Scans `count` positions from `start` by `step` bytes, comparing each outer
// pixel with the inner one `ahead` steps further in; k + 1 for an edge at
// position k, or -1.
int64_t DetectLineCore(const uint8_t* start, int64_t step, int64_t ahead, int64_t spp, int64_t count,
                       int64_t threshold, int64_t run);
void DetectLine(const tagZELIMAGEINFO& merged, EdgeLines& edges, const Settings& settings);

// Five passes of a running median (about 2 mm) over the stretch of valid
// entries widened by about 1 mm, padded with -1.
void CorrectEdgeLine(int32_t* edges, int64_t count, int64_t resolution);

// Bounding rectangle of the rows and columns with edges (right and bottom
// are the last such column and row); false when a side has none.
bool RectangleSpecify(const EdgeLines& edges, Zel::tagRECT& rect);
// Sides of a document lying within the margin of a border meet it.
void RectangleErase(const tagZELIMAGEINFO& image, EdgeLines& edges, const Zel::tagRECT& rect,
                    const Settings& settings);
// Direction (dx, dy) of the top side from the upper hull of the top edges.
Zel::tagPOINT GetSlantFromEdge(const std::vector<int32_t>& top);
bool DetectFourPointLite(const tagZELIMAGEINFO& image, const EdgeLines& edges, const Zel::tagRECT& rect,
                         Zel::tagPOINT direction, Corners& corners);
void ShrinkFourPoint(Corners& corners, int64_t along, int64_t across);
void CancelOutsideEdge(const tagZELIMAGEINFO& image, EdgeLines& edges, const Corners& quad);
void MargeEdgeData(int32_t* first, const int32_t* second, int64_t count, int32_t border);
// Rectangle, corners and edge cleaning; false when no corners were found.
bool RectangleCorrect(const tagZELIMAGEINFO& merged, EdgeLines& edges, Zel::tagRECT& rect, Corners& corners,
                      const Settings& settings);

void FillBlack_OutsideFourPoint(tagZELIMAGEINFO& image, const Corners& corners, const Zel::tagRECT& rect);
void FillBlackCore(tagZELIMAGEINFO& image, const EdgeLines& edges, bool front, const Zel::tagRECT& rect);

}  // namespace background_to_black
