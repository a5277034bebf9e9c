/*
 * Shifts the four corners of a sheet inward by margins measured along the sheet's own sides. Ring
 * maps corner names to array slots from the slant, and every later step addresses corners through
 * it. A trim saves the points, moves them by half margins or along the slant vector, and restores
 * them all if the result is out of order. The overload with resolutions does the slanted move in
 * micrometres and converts back to pixels.
 */
#include "zelip/src/detect/trim_four_point.h"

#include <cmath>

namespace {

enum Corner { kTL, kBL, kBR, kTR };

// Slot of each corner in the ring.
struct Ring {
  explicit Ring(const Zel::tagPOINT& slant) {
    const bool down = slant.x < slant.y;
    // With slant.x >= slant.y the ring starts at the bottom left: TL takes slot 3, BL 0, BR 1 and
    // TR 2.
    for (int c = 0; c < 4; ++c) slot[c] = down ? c : (c + 3) % 4;
  }
  int slot[4];
};

int64_t Length(int64_t sx, int64_t sy) {
  const int64_t sum = sx * sx + sy * sy;
  // Truncated, so (1, 1) has length 1; a nonzero vector does not come out as 0.
  return static_cast<int64_t>(std::sqrt(static_cast<float>(sum)));
}

void HalfMarginMove(Zel::tagPOINT (&p)[4], const Ring& r, const TrimMargins& m) {
  const int64_t t = m.top / 2, l = m.left / 2, rt = m.right / 2, b = m.bottom / 2;
  p[r.slot[kTL]].x += l;
  p[r.slot[kTL]].y += t;
  p[r.slot[kTR]].x -= rt;
  p[r.slot[kTR]].y += t;
  p[r.slot[kBL]].x += l;
  p[r.slot[kBL]].y -= b;
  p[r.slot[kBR]].x -= rt;
  p[r.slot[kBR]].y -= b;
}

// Moves along the vector (sx, sy) of length e; `down` picks the axis the
// vector follows (the raw slant's sx < sy).
void AxisMove(Zel::tagPOINT (&p)[4], const Ring& r, const TrimMargins& m, int64_t sx, int64_t sy,
              int64_t e, bool down) {
  const int64_t t = m.top, l = m.left, rt = m.right, b = m.bottom;
  auto add = [&](Corner c, int64_t nx, int64_t ny) {
    // Multiplying by the margin first and dividing by e last keeps the fraction until the end; the
    // quotient truncates toward zero.
    p[r.slot[c]].x += nx / e;
    p[r.slot[c]].y += ny / e;
  };
  // Both branches agree for an upright sheet: slant (0, 100) here and (100, 0) below each move TL
  // by exactly (left, top).
  if (down) {
    add(kTL, t * sx + l * sy, t * sy - l * sx);
    add(kTR, t * sx - rt * sy, t * sy + rt * sx);
    add(kBL, l * sy - b * sx, -l * sx - b * sy);
    add(kBR, -rt * sy - b * sx, rt * sx - b * sy);
  } else {
    add(kTL, l * sx - t * sy, l * sy + t * sx);
    add(kTR, -rt * sx - t * sy, -rt * sy + t * sx);
    add(kBL, l * sx + b * sy, l * sy - b * sx);
    add(kBR, -rt * sx + b * sy, -rt * sy - b * sx);
  }
}

bool Ordered(const Zel::tagPOINT (&p)[4], const Ring& r) {
  const Zel::tagPOINT &tl = p[r.slot[kTL]], &tr = p[r.slot[kTR]];
  const Zel::tagPOINT &bl = p[r.slot[kBL]], &br = p[r.slot[kBR]];
  return tl.x <= tr.x && bl.x <= br.x && tl.y <= bl.y && tr.y <= br.y && (bl.y > 0 || br.y > 0);
}

void KeepIfOrdered(Zel::tagPOINT (&p)[4], const Zel::tagPOINT (&before)[4], const Ring& r) {
  if (Ordered(p, r)) return;
  for (int i = 0; i < 4; ++i) p[i] = before[i];
}

}  // namespace

void TrimFourPoint(Zel::tagPOINT (&points)[4], const TrimMargins& margins, const Zel::tagPOINT& slant) {
  const Ring ring(slant);
  Zel::tagPOINT before[4];
  for (int i = 0; i < 4; ++i) before[i] = points[i];
  const int64_t e = Length(slant.x, slant.y);
  if (e == 0) {
    HalfMarginMove(points, ring, margins);
  } else {
    AxisMove(points, ring, margins, slant.x, slant.y, e, slant.x < slant.y);
  }
  KeepIfOrdered(points, before, ring);
}

void TrimFourPoint(Zel::tagPOINT (&points)[4], const TrimMargins& margins, const Zel::tagPOINT& slant,
                   int64_t xres, int64_t yres) {
  if (xres == 0 || yres == 0) return;
  const Ring ring(slant);
  Zel::tagPOINT before[4];
  for (int i = 0; i < 4; ++i) before[i] = points[i];
  // A slant parallel to an axis also takes the half margins here, directly in pixels.
  if (Length(slant.x, slant.y) == 0 || slant.x == 0 || slant.y == 0) {
    HalfMarginMove(points, ring, margins);
    KeepIfOrdered(points, before, ring);
    return;
  }
  constexpr int64_t kUmPerInch = 25400;
  for (auto& p : points) {
    p.x = p.x * kUmPerInch / xres;
    p.y = p.y * kUmPerInch / yres;
  }
  const TrimMargins um{margins.top * kUmPerInch / yres, margins.left * kUmPerInch / xres,
                       margins.right * kUmPerInch / xres, margins.bottom * kUmPerInch / yres};
  int64_t sx = slant.x, sy = slant.y;
  // Brings both components to the finer resolution: at 600 x 300 a slant of (100, 10) becomes
  // (100, 20).
  if (xres > yres) {
    sy = sy * xres / yres;
  } else {
    sx = sx * yres / xres;
  }
  const int64_t e = Length(sx, sy);
  // The axis choice uses the raw slant, as the ring did; scaling can reverse the comparison, as
  // (100, 60) at 600 x 300 becomes (100, 120).
  if (e != 0) AxisMove(points, ring, um, sx, sy, e, slant.x < slant.y);
  for (auto& p : points) {
    p.x = p.x * xres / kUmPerInch;
    p.y = p.y * yres / kUmPerInch;
  }
  KeepIfOrdered(points, before, ring);
}

bool NeedTrimFourPoint(const Zel::tagPOINT (&points)[4], const Zel::tagPOINT& slant, int64_t left,
                       int64_t top, int64_t right, int64_t bottom) {
  if (slant.x != 0 || slant.y != 0) return true;
  const Zel::tagPOINT box[4] = {{left, bottom}, {right, bottom}, {left, top}, {right, top}};
  // Corners are matched as a set, so either ring rotation gives the same answer.
  for (const auto& corner : box) {
    bool found = false;
    for (const auto& p : points) found = found || (p.x == corner.x && p.y == corner.y);
    if (!found) return true;
  }
  return false;
}

void BoxRing(int64_t left, int64_t top, int64_t right, int64_t bottom, const Zel::tagPOINT& slant,
             Zel::tagPOINT (&ring)[4]) {
  // The slots depend on the slant, so the later trim must be given the same one.
  const Ring r(slant);
  ring[r.slot[kTL]] = {left, top};
  ring[r.slot[kBL]] = {left, bottom};
  ring[r.slot[kBR]] = {right, bottom};
  ring[r.slot[kTR]] = {right, top};
}
