// Geometry records of the page operations: corners and rectangles in
// pixels.
#pragma once

#include <cstdint>

struct tagZELSDK_POINT {
  int64_t x;
  int64_t y;
};

// right = left + width, bottom = top + height.
struct tagZELSDK_RECT {
  int64_t left;
  int64_t top;
  int64_t right;
  int64_t bottom;
};
