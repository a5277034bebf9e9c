// Corners of a page brighter than its backing from four straight edge
// lines, each through two edge points found by scanning in from the border.
// Stateless; any thread.
#pragma once

#include <cstdint>

#include "zelip/src/imgset/imgset.h"
#include "border/zelip/records/image_record.h"

// A line: vertical x = vertical_x, horizontal y = horizontal_y, or
// y = slope * x + intercept. The kind says which (a vertical line at x = 0
// is still vertical).
struct tagSTRAIGHT {
  enum Kind : int32_t { kSloped = 0, kVertical = 1, kHorizontal = 2 };
  double slope = 0;
  double intercept = 0;
  double vertical_x = 0;
  double horizontal_y = 0;
  Kind kind = kSloped;
};

// Failure codes of the paper-line method.
constexpr long kPaperEdgeNotFound = 1;
constexpr long kPaperLinesParallel = 3;
constexpr long kPaperSlopesEqual = 4;
constexpr long kPaperPointsEqual = 5;

enum class PaperEdge { kTop, kBottom, kLeft, kRight };

// The edge line at sample offset `offset` from the page's middle quarter:
// 0, or kPaperEdgeNotFound / kPaperPointsEqual.
long GetPaperLine(CImg& gray, PaperEdge edge, int64_t offset, tagSTRAIGHT& line);
// The line through two points: 0 or kPaperPointsEqual.
long CalcStraight(const Zel::tagPOINT& p1, const Zel::tagPOINT& p2, tagSTRAIGHT& line);
// The meeting point of two lines: 0, kPaperLinesParallel or kPaperSlopesEqual.
long CalcPointFrom2Straights(const tagSTRAIGHT& a, const tagSTRAIGHT& b, Zel::tagPOINT& point);
// corners[0] left with top, [1] top with right, [2] left with bottom,
// [3] bottom with right; the first failure stops and is answered.
long CalcSlantFrom4Straight(const tagSTRAIGHT& top, const tagSTRAIGHT& bottom, const tagSTRAIGHT& left,
                            const tagSTRAIGHT& right, Zel::tagPOINT (&corners)[4]);
