// Moving a sheet's four corners inward by per-side margins along the
// sheet's own axes, and whether a result needs it.
#pragma once

#include <cstdint>

#include "border/zelip/records/image_record.h"

struct TrimMargins {  // pixels (the order of the caller's margin blocks)
  int64_t top;
  int64_t left;
  int64_t right;
  int64_t bottom;
};

// `points` is the ring TL, BL, BR, TR when slant.x < slant.y, else BL, BR,
// TR, TL. A trim that would cross corners over leaves the points as given.
void TrimFourPoint(Zel::tagPOINT (&points)[4], const TrimMargins& margins, const Zel::tagPOINT& slant);
// The same in physical proportion: points, margins and slant are taken to
// micrometres with the resolutions before the move. A zero resolution
// leaves the points unchanged.
void TrimFourPoint(Zel::tagPOINT (&points)[4], const TrimMargins& margins, const Zel::tagPOINT& slant,
                   int64_t xres, int64_t yres);

// True when the slant is not (0, 0) or a corner of the bounding box
// (left, top, right, bottom) is not among the points.
bool NeedTrimFourPoint(const Zel::tagPOINT (&points)[4], const Zel::tagPOINT& slant, int64_t left,
                       int64_t top, int64_t right, int64_t bottom);

// Puts the box corners into the ring TrimFourPoint expects.
void BoxRing(int64_t left, int64_t top, int64_t right, int64_t bottom, const Zel::tagPOINT& slant,
             Zel::tagPOINT (&ring)[4]);
