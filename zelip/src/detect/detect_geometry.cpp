/*
 * Supplies image buffers and integer plane geometry to the detection code. Conversions, crops and
 * reductions copy a source record's description, have alloc_image make a new destination buffer
 * and then fill it. The geometry functions turn corners and rectangles by a direction vector,
 * intersect them, move them between resolutions and pack detection results into rotation records.
 * No state is kept between calls, but a destination's cbSize must be set beforehand, because it
 * limits how much of the description is copied.
 */
#include "zelip/src/detect/detect_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);
constexpr int kNoMemory = static_cast<int>(ZELIP_E_OUT_OF_MEMORY);

int64_t Cross(const Zel::tagPOINT& u, const Zel::tagPOINT& v) { return u.x * v.y - u.y * v.x; }
Zel::tagPOINT Minus(const Zel::tagPOINT& a, const Zel::tagPOINT& b) { return {a.x - b.x, a.y - b.y}; }

// An 8-bit-sample source whose rows are one run of samples.
bool IsSampleRows(const tagZELIMAGEINFO* image) {
  // A single sample per pixel passes with any dwRGBOrder; several samples must be interleaved,
  // because the callers find pixel x at x * lSpp.
  return image != nullptr && image->lpImage != nullptr && image->lBps == 8 &&
         (image->lSpp == 1 || image->dwRGBOrder == 0) && image->lWidth > 0 && image->lHeight > 0;
}

// A new buffer for dst described like src, `width` x `height`, stride width x spp.
int AllocLike(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, int64_t width, int64_t height) {
  // The old buffer goes first, since copy_image_info merely clears the pointer. So dst must hold
  // null or a buffer from alloc_image, and must not be the same record as src.
  release_image(dst);
  copy_image_info(dst, src);
  dst->lWidth = width;
  dst->lHeight = height;
  dst->lSync = width * src->lSpp;
  return alloc_image(dst, 0) == 0 ? 0 : kNoMemory;
}

// The corner quadrilateral walked as edges 0-1, 1-3, 3-2, 2-0 (left-top,
// left-bottom, right-top, right-bottom).
constexpr int kEdges[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};

// A point is inside when the segment from the centre to it meets none of the four edge lines. This
// relies on a convex quadrilateral, and a point lying exactly on an edge counts as outside.
bool Inside(const Zel::tagPOINT (&quad)[4], const Zel::tagPOINT& p) {
  const Zel::tagPOINT centre = {(quad[0].x + quad[1].x + quad[2].x + quad[3].x) / 4,
                                (quad[0].y + quad[1].y + quad[2].y + quad[3].y) / 4};
  Zel::tagPOINT unused;
  for (const auto& e : kEdges) {
    if (is_cross_line(centre, p, quad[e[0]], quad[e[1]], unused)) return false;
  }
  return true;
}

}  // namespace

// Overwrites lpImage without freeing it, so a buffer already held must be released first. After a
// failure lpImage is null.
int alloc_image(tagZELIMAGEINFO* image, uint8_t fill) {
  if (image == nullptr) return -1;
  image->lpImage = nullptr;
  const int64_t bits = image->lBps * image->lSpp;
  if (image->lWidth <= 0 || image->lHeight <= 0 || (bits != 1 && bits != 8 && bits != 24)) return -1;
  // A stride set by the caller is kept; 0 asks for the tightest one without padding, so a 1-bit
  // row of 10 pixels takes 2 bytes.
  if (image->lSync == 0) {
    image->lSync = bits == 1 ? (image->lWidth + 7) / 8 : image->lWidth * (bits / 8);
  }
  if (image->lSync < 0) return -1;
  image->tImageSize = static_cast<uint64_t>(image->lHeight) * static_cast<uint64_t>(image->lSync);
  image->lpImage = new (std::nothrow) unsigned char[image->tImageSize];
  if (image->lpImage == nullptr) return -1;
  std::memset(image->lpImage, fill, image->tImageSize);
  return 0;
}

// Pairs with the new[] in alloc_image. Clearing the pointer makes a second call do nothing.
void release_image(tagZELIMAGEINFO* image) {
  if (image == nullptr) return;
  delete[] image->lpImage;
  image->lpImage = nullptr;
}

tagZELIMAGEINFO* copy_image_info(tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src) {
  // The smallest of the three sizes bounds the copy, so neither a short source nor a short
  // destination is overrun. Fields past it keep the values dst had, although cbSize then states
  // the full size.
  const uint64_t n = std::min<uint64_t>({src->cbSize, dst->cbSize, sizeof(tagZELIMAGEINFO)});
  std::memcpy(dst, src, n);
  dst->cbSize = sizeof(tagZELIMAGEINFO);
  dst->lpImage = nullptr;
  return dst;
}

// Takes the second sample of each pixel as its gray value, with no weighting of the others; hence
// at least two samples are required. A buffer already in dst is not released here.
int to_gray_image(tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src) {
  if (dst == nullptr || src == nullptr || src->lpImage == nullptr || src->lSpp < 2 || src->lBps != 8) return -1;
  copy_image_info(dst, src);
  // Clears the stride copied from the colour source so that alloc_image works out one for a single
  // sample.
  dst->lSync = 0;
  dst->lBps = 8;
  dst->lSpp = 1;
  dst->dwRGBOrder = 0;  // a gray page has no sample order
  if (alloc_image(dst, 0) != 0) return -1;
  const bool line_order = src->dwRGBOrder == 1;
  for (int64_t y = 0; y < src->lHeight; ++y) {
    // In line order each image line is lSpp consecutive runs of lSync bytes, one per sample, so
    // the second sample's run starts lSync bytes further on.
    const unsigned char* in = src->lpImage + y * src->lSync * (line_order ? src->lSpp : 1);
    unsigned char* out = dst->lpImage + y * dst->lSync;
    if (line_order) {
      std::memcpy(out, in + src->lSync, static_cast<size_t>(src->lWidth));
    } else {
      for (int64_t x = 0; x < src->lWidth; ++x) out[x] = in[x * src->lSpp + 1];
    }
  }
  return 0;
}

int to_lineorder_color_bitmap(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst) {
  if (dst == nullptr || src == nullptr || src->lpImage == nullptr || src->lBps != 8 || src->lSpp != 3 ||
      src->dwRGBOrder != 1) {
    return -1;
  }
  copy_image_info(dst, src);
  dst->lSync = 0;
  dst->dwRGBOrder = 0;
  if (alloc_image(dst, 0) != 0) return -1;
  for (int64_t y = 0; y < src->lHeight; ++y) {
    const unsigned char* in = src->lpImage + y * src->lSync * 3;
    unsigned char* out = dst->lpImage + y * dst->lSync;
    for (int64_t x = 0; x < src->lWidth; ++x) {
      // Gathers a pixel's samples from three separate runs: for x = 5 and k = 2, the byte at 2 *
      // lSync + 5 goes to out[17].
      for (int k = 0; k < 3; ++k) out[3 * x + k] = in[k * src->lSync + x];
    }
  }
  return 0;
}

int cutout_bitmap(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, int64_t x, int64_t y, int64_t w, int64_t h) {
  if (dst == nullptr || !IsSampleRows(src) || w == 0 || h == 0) return kInvalid;
  // A rectangle starting outside the source has nothing to copy.
  if (x < 0 || y < 0 || x >= src->lWidth || y >= src->lHeight) return kInvalid;
  // Clips the rectangle to the source: x = 900 and w = 200 in a 1000-pixel row leave 100. A
  // negative size falls out at the next test, before dst is touched.
  const int64_t width = std::min(w, src->lWidth - x), height = std::min(h, src->lHeight - y);
  if (width <= 0 || height <= 0) return kInvalid;
  if (AllocLike(src, dst, width, height) != 0) return kNoMemory;
  const int64_t spp = src->lSpp;
  for (int64_t r = 0; r < height; ++r) {
    std::memcpy(dst->lpImage + r * dst->lSync, src->lpImage + (y + r) * src->lSync + x * spp,
                static_cast<size_t>(width * spp));
  }
  return 0;
}

int to_rescn_x_bitmap(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, int64_t a, int64_t b, int64_t x0,
                      int64_t max_width) {
  // An equal ratio is a plain crop; otherwise a / b must be below one, since the averaging below
  // just reduces.
  if (a == b) return cutout_bitmap(src, dst, x0, 0, max_width, src != nullptr ? src->lHeight : 0);
  if (dst == nullptr || !IsSampleRows(src) || b <= 0 || a <= 0 || a > b || x0 < 0 || x0 >= src->lWidth) {
    return kInvalid;
  }
  // Rounding down keeps the last output pixel's span within the source row, so the inner loop
  // cannot read past its end.
  const int64_t width = std::min((src->lWidth - x0) * a / b, max_width);
  if (width <= 0) return kInvalid;
  if (AllocLike(src, dst, width, src->lHeight) != 0) return kNoMemory;
  dst->lXResolution = src->lXResolution * a / b;
  const int64_t spp = src->lSpp;
  for (int64_t y = 0; y < src->lHeight; ++y) {
    const unsigned char* in = src->lpImage + y * src->lSync + x0 * spp;
    unsigned char* out = dst->lpImage + y * dst->lSync;
    // Output pixel j covers [j b, (j + 1) b), input pixel i [i a, (i + 1) a).
    for (int64_t j = 0; j < width; ++j) {
      const int64_t start = j * b, end = start + b;
      for (int64_t k = 0; k < spp; ++k) {
        int64_t sum = 0;
        for (int64_t i = start / a; i * a < end; ++i) {
          // The weight is the overlap of both spans, and the weights add up to b. With a = 2 and b
          // = 3, output pixel 0 takes input 0 with weight 2 and input 1 with weight 1, then
          // divides by 3.
          const int64_t weight = std::min(end, (i + 1) * a) - std::max(start, i * a);
          sum += weight * in[i * spp + k];
        }
        out[j * spp + k] = static_cast<unsigned char>(std::min<int64_t>(255, sum / b));
      }
    }
  }
  return 0;
}

int to_rescn_y_bitmap(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, int64_t a, int64_t b, int64_t y0,
                      int64_t max_height) {
  if (a == b) return cutout_bitmap(src, dst, 0, y0, src != nullptr ? src->lWidth : 0, max_height);
  if (dst == nullptr || !IsSampleRows(src) || b <= 0 || a <= 0 || a > b || y0 < 0) return kInvalid;
  // A y0 at or below the source's last row end gives no positive height and is refused on the next
  // line.
  const int64_t height = std::min((src->lHeight - y0) * a / b, max_height);
  if (height <= 0) return kInvalid;
  if (AllocLike(src, dst, src->lWidth, height) != 0) return kNoMemory;
  dst->lYResolution = src->lYResolution * a / b;
  const int64_t row = src->lWidth * src->lSpp;
  // One accumulator per sample of a row lets whole source rows be added in turn, instead of
  // walking down each column.
  int64_t* sums = new (std::nothrow) int64_t[static_cast<size_t>(row)];
  if (sums == nullptr) {
    // Gives back the destination buffer, so a failed call leaves no blank image behind.
    release_image(dst);
    return kNoMemory;
  }
  for (int64_t j = 0; j < height; ++j) {
    const int64_t start = j * b, end = start + b;
    std::fill(sums, sums + row, 0);
    for (int64_t i = start / a; i * a < end; ++i) {
      const int64_t weight = std::min(end, (i + 1) * a) - std::max(start, i * a);
      const unsigned char* in = src->lpImage + (y0 + i) * src->lSync;
      for (int64_t s = 0; s < row; ++s) sums[s] += weight * in[s];
    }
    unsigned char* out = dst->lpImage + j * dst->lSync;
    for (int64_t s = 0; s < row; ++s) out[s] = static_cast<unsigned char>(sums[s] / b);
  }
  delete[] sums;
  return 0;
}

void FillImageUpside(tagZELIMAGEINFO* image, int64_t micrometres, uint8_t value, bool top) {
  if (image == nullptr || image->lpImage == nullptr || micrometres <= 0) return;
  // 25400 micrometres make an inch: 1000 at 300 dpi gives 11 lines, rounded down. The clamp keeps
  // the fill within the buffer.
  const int64_t lines = std::min(micrometres * image->lYResolution / 25400, image->lHeight);
  if (lines <= 0) return;
  const size_t bytes = static_cast<size_t>(lines * image->lSync);
  unsigned char* first = top ? image->lpImage : image->lpImage + image->lHeight * image->lSync - bytes;
  std::memset(first, value, bytes);
}

// Reassigns the points as a left top, b left bottom, c right top, d right bottom. The two smallest
// y values form the top pair; the stable sort settles equal y by argument order.
void CheckFourPoint(Zel::tagPOINT& a, Zel::tagPOINT& b, Zel::tagPOINT& c, Zel::tagPOINT& d) {
  Zel::tagPOINT p[4] = {a, b, c, d};
  std::stable_sort(p, p + 4, [](const Zel::tagPOINT& u, const Zel::tagPOINT& v) { return u.y < v.y; });
  // Within a pair the smaller x comes first; on equal x the pair's second.
  const bool top_first = p[0].x < p[1].x, bottom_first = p[2].x < p[3].x;
  a = top_first ? p[0] : p[1];
  c = top_first ? p[1] : p[0];
  b = bottom_first ? p[2] : p[3];
  d = bottom_first ? p[3] : p[2];
}

// Turns the corners about the origin, not about their centre, and truncates towards zero. A vector
// with a zero component means no turn, and the points then also keep their order.
void RotateFourPoint(Zel::tagPOINT& left_top, Zel::tagPOINT& left_bottom, Zel::tagPOINT& right_top,
                     Zel::tagPOINT& right_bottom, const Zel::tagPOINT& v) {
  if (v.x == 0 || v.y == 0) return;
  // For positive components the longer one becomes the cosine side, so the turn stays within 45
  // degrees: (100, 3) gives c = 100, s = 3, while (3, 100) gives c = 100, s = -3.
  const double c = static_cast<double>(v.x < v.y ? v.y : v.x);
  const double s = static_cast<double>(v.x < v.y ? -v.x : v.y);
  const double len = std::sqrt(c * c + s * s);
  for (Zel::tagPOINT* p : {&left_top, &left_bottom, &right_top, &right_bottom}) {
    const double x = static_cast<double>(p->x), y = static_cast<double>(p->y);
    p->x = static_cast<int64_t>((x * c - y * s) / len);
    p->y = static_cast<int64_t>((x * s + y * c) / len);
  }
  // A turn can change which corner is topmost or leftmost, so the names are dealt out again.
  CheckFourPoint(left_top, left_bottom, right_top, right_bottom);
}

void RotateFourPoint(tagDETECTSLANTSIZEEXBASIC* record, const Zel::tagPOINT& v) {
  if (record == nullptr) return;
  RotateFourPoint(record->leftTop, record->leftBottom, record->rightTop, record->rightBottom, v);
}

void RotateRect(Zel::tagRECT& rect, const Zel::tagPOINT& v) {
  if (v.x == 0 || v.y == 0) return;
  Zel::tagPOINT p[4] = {{rect.left, rect.top}, {rect.left, rect.bottom}, {rect.right, rect.top},
                        {rect.right, rect.bottom}};
  // The result is the upright box around the turned corners, so it is usually larger than the
  // rectangle passed in.
  RotateFourPoint(p[0], p[1], p[2], p[3], v);
  get_rect_from_points(rect, p, 4);
}

// Finds where segment ab meets the line through c and d; the point may lie beyond c or d. Parallel
// lines give false, and out is written only on success.
bool is_cross_line(const Zel::tagPOINT& a, const Zel::tagPOINT& b, const Zel::tagPOINT& c,
                   const Zel::tagPOINT& d, Zel::tagPOINT& out) {
  const Zel::tagPOINT ab = Minus(b, a), cd = Minus(d, c);
  const int64_t den = Cross(ab, cd);
  if (den == 0) return false;
  const int64_t num = Cross(Minus(d, a), cd);
  // Checks that num / den lies between 0 and 1 without dividing. For a (0,0), b (10,0), c (5,-5),
  // d (5,5), num is 50 and den 100, so the point is (5,0).
  if (std::llabs(num) > std::llabs(den) || ((num >= 0) != (den >= 0))) return false;
  out = {a.x + ab.x * num / den, a.y + ab.y * num / den};
  return true;
}

void get_rect_from_points(Zel::tagRECT& rect, const Zel::tagPOINT* points, int64_t count) {
  // Null or empty input leaves an all-zero rectangle. Otherwise right and bottom are the outermost
  // coordinates themselves, not one past them.
  rect = Zel::tagRECT{};
  if (points == nullptr || count < 1) return;
  rect = {points[0].x, points[0].y, points[0].x, points[0].y};
  for (int64_t i = 1; i < count; ++i) {
    rect.left = std::min(rect.left, points[i].x);
    rect.top = std::min(rect.top, points[i].y);
    rect.right = std::max(rect.right, points[i].x);
    rect.bottom = std::max(rect.bottom, points[i].y);
  }
}

// Turns rect by v, collects points where it and the corner quadrilateral meet or contain each
// other's corners, and replaces rect with the upright box around them.
void compare_rect_and_four_point(Zel::tagRECT& rect, const Zel::tagPOINT& v, const Zel::tagPOINT& left_top,
                                 const Zel::tagPOINT& left_bottom, const Zel::tagPOINT& right_top,
                                 const Zel::tagPOINT& right_bottom) {
  Zel::tagPOINT turned[4] = {{rect.left, rect.top}, {rect.left, rect.bottom}, {rect.right, rect.top},
                             {rect.right, rect.bottom}};
  RotateFourPoint(turned[0], turned[1], turned[2], turned[3], v);
  const Zel::tagPOINT quad[4] = {left_top, left_bottom, right_top, right_bottom};

  // Room for the worst case: two crossings on each of four edges, plus four corners from either
  // shape. Raising the crossing limit needs a larger array.
  Zel::tagPOINT collected[16];
  int n = 0;
  for (const auto& e : kEdges) {
    int crossings = 0;
    for (const auto& q : kEdges) {
      Zel::tagPOINT at;
      if (crossings < 2 && is_cross_line(turned[e[0]], turned[e[1]], quad[q[0]], quad[q[1]], at)) {
        collected[n++] = at;
        ++crossings;
      }
    }
  }
  for (const Zel::tagPOINT& p : turned) {
    if (Inside(quad, p)) collected[n++] = p;
  }
  for (const Zel::tagPOINT& p : quad) {
    if (Inside(turned, p)) collected[n++] = p;
  }
  if (n > 0) {
    get_rect_from_points(rect, collected, n);
  } else {
    // With no point collected, the box of the turned rectangle alone is the result.
    get_rect_from_points(rect, turned, 4);
  }
}

// Expects four points and scales x by a / b and y by c / d. Multiplying before dividing keeps
// precision: 100 * 200 / 300 is 66. A zero divisor leaves that axis alone.
void rescon_four_point(Zel::tagPOINT* corners, int64_t a, int64_t b, int64_t c, int64_t d) {
  if (corners == nullptr) return;
  for (int i = 0; i < 4; ++i) {
    if (b != 0 && a != b) corners[i].x = corners[i].x * a / b;
    if (d != 0 && c != d) corners[i].y = corners[i].y * c / d;
  }
}

void rescon_rect(Zel::tagRECT& rect, int64_t a, int64_t b, int64_t c, int64_t d) {
  if (b != 0 && a != b) {
    rect.left = rect.left * a / b;
    rect.right = rect.right * a / b;
  }
  if (d != 0 && c != d) {
    rect.top = rect.top * c / d;
    rect.bottom = rect.bottom * c / d;
  }
}

void rot_info_rescon(tagROTATEINFO* rot, int64_t new_x, int64_t old_x, int64_t new_y, int64_t old_y) {
  if (rot == nullptr) return;
  int64_t* corners[4] = {rot->leftTop, rot->leftBottom, rot->rightTop, rot->rightBottom};
  if (new_x != old_x && old_x != 0) {
    for (int64_t* p : corners) p[0] = p[0] * new_x / old_x;
    rot->topEdge[0] = rot->topEdge[0] * new_x / old_x;
    rot->lSourceWidth = static_cast<int32_t>(static_cast<int64_t>(rot->lSourceWidth) * new_x / old_x);
  }
  if (new_y != old_y && old_y != 0) {
    for (int64_t* p : corners) p[1] = p[1] * new_y / old_y;
    rot->topEdge[1] = rot->topEdge[1] * new_y / old_y;
  }
  // Truncation can wipe out a short edge, as 1 * 200 / 300 gives 0; the edge is then set to (1, 0)
  // so that it still has a direction.
  if (rot->topEdge[0] == 0 && rot->topEdge[1] == 0) rot->topEdge[0] = 1;
}

// Gives v the length of micrometres, measured at the lower resolution, where both axes share one
// scale. At 600 x 300 dpi, (600, 30) becomes (300, 30), is scaled to (298, 29) for 25400
// micrometres, and returns as (596, 29).
Zel::tagPOINT BuildSlant(const Zel::tagPOINT& v, int64_t xres, int64_t yres, int64_t micrometres) {
  const int64_t m = std::min(xres, yres);
  if (m == 0 || xres == 0 || yres == 0) return v;
  const double ux = static_cast<double>(v.x * m / xres), uy = static_cast<double>(v.y * m / yres);
  const double length = static_cast<double>(micrometres) * static_cast<double>(m) / 25400.0;
  const double len = std::sqrt(ux * ux + uy * uy);
  if (len == 0) return v;
  const int64_t a = static_cast<int64_t>(ux * length / len), b = static_cast<int64_t>(uy * length / len);
  if (b == 0) return {0, a * yres / m};
  return {a * xres / m, b * yres / m};
}

namespace {

// Wipes the whole record, so it must run before SetCorners; fields not set afterwards, such as
// lSourceWidth, stay 0.
void RotationRecordHead(tagROTATEINFO* rot) {
  std::memset(rot, 0, sizeof *rot);
  rot->cbSize = sizeof *rot;
  rot->bRightAligned = 1;
  rot->bInterpolate = 0;
}

void SetCorners(tagROTATEINFO* rot, const Zel::tagPOINT& lt, const Zel::tagPOINT& lb, const Zel::tagPOINT& rt,
                const Zel::tagPOINT& rb, const Zel::tagPOINT& edge) {
  rot->leftTop[0] = lt.x, rot->leftTop[1] = lt.y;
  rot->leftBottom[0] = lb.x, rot->leftBottom[1] = lb.y;
  rot->rightTop[0] = rt.x, rot->rightTop[1] = rt.y;
  rot->rightBottom[0] = rb.x, rot->rightBottom[1] = rb.y;
  rot->topEdge[0] = edge.x, rot->topEdge[1] = edge.y;
}

}  // namespace

// Uses the corners and slant vector as they stand, without checking that the detection was asked
// to fill them.
void Result2RotInfo_Deskew(const tagDETECTSLANTSIZEEXBASIC* record, tagROTATEINFO* rot) {
  if (record == nullptr || rot == nullptr) return;
  RotationRecordHead(rot);
  SetCorners(rot, record->leftTop, record->leftBottom, record->rightTop, record->rightBottom,
             record->slantVector);
}

void Result2RotInfo_CutOut(const tagDETECTSLANTSIZEEXBASIC* record, tagROTATEINFO* rot) {
  if (record == nullptr || rot == nullptr) return;
  RotationRecordHead(rot);
  const Zel::tagPOINT o = record->rectXY, s = record->rectSize;
  // The right and bottom corners lie one past the last pixel: origin (10, 20) with size (100, 50)
  // ends at (110, 70). The flat top edge (s.x, 0) describes an upright page.
  SetCorners(rot, o, {o.x, o.y + s.y}, {o.x + s.x, o.y}, {o.x + s.x, o.y + s.y}, {s.x, 0});
}
