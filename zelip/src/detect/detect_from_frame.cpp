/*
 * Turns two caller-supplied edge arrays into a page rectangle, corners and a slant vector.
 * InitProc stores usable resolutions; ResultProc prefers those of its own image and falls back on
 * the stored ones, then checks the arrays, narrows them to 16 bits and hands them to
 * get_slant_fromFrame. Only the outputs named in the request flags are written to the record.
 */
#include "zelip/src/detect/detect_from_frame.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "zelip/src/detect/frame_slant.h"

namespace {

constexpr int kInvalid = static_cast<int>(ZELIP_E_INVALID_ARG);
constexpr int kUnsupported = static_cast<int>(ZELIP_E_UNSUPPORTED);
constexpr uint32_t kAnyResult = ZELIP_DETECT_OUT_RECT | ZELIP_DETECT_OUT_CORNERS | ZELIP_DETECT_OUT_SLANT;

// An image record long enough to carry its resolutions.
bool has_resolutions(const tagZELIMAGEINFO* image) {
  return image != nullptr && image->cbSize > offsetof(tagZELIMAGEINFO, lYResolution) + 7;
}

// The frame functions compute in 16 bits; a resolution that is not a
// positive 16-bit number would divide by zero there.
bool usable_resolutions(int64_t x, int64_t y) {
  // Tests the same narrowed value that is later passed on: 40000 turns negative and 65536 turns to
  // 0, so both are refused.
  return static_cast<short>(x) > 0 && static_cast<short>(y) > 0;
}

void swap_axes(Zel::tagPOINT& p) { std::swap(p.x, p.y); }

}  // namespace

int CDetectSlantAndSize_FromFrame::InitProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC*) {
  if (!has_resolutions(image)) return 0;
  if (!usable_resolutions(image->lXResolution, image->lYResolution)) return kInvalid;
  m_lXResolution = image->lXResolution;
  m_lYResolution = image->lYResolution;
  return 0;
}

int CDetectSlantAndSize_FromFrame::ResultProc(tagZELIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
  tagDETECTSLANTSIZEEX_FROMFRAME in{};
  // Copies no more than the caller's cbSize; fields beyond it stay zero, so edge pointers missing
  // from a short record read as null.
  std::memcpy(&in, record, std::min<uint32_t>(record->cbSize, ZELIP_DETECT_FROMFRAME_SIZE));
  int64_t xres = m_lXResolution, yres = m_lYResolution;
  if (has_resolutions(image)) {
    xres = image->lXResolution;
    yres = image->lYResolution;
  }
  const uint32_t flags = in.basic.dwOutputFlags;
  if ((flags & kAnyResult) == 0) return 0;
  if (in.dwArrayKind != ZELIP_FRAME_ALONG_LINES && in.dwArrayKind != ZELIP_FRAME_ALONG_COLUMNS) return kUnsupported;
  // A zero count must stop here, because the max_element results below are dereferenced.
  if (in.plLeftEdge == nullptr || in.plRightEdge == nullptr || in.dwCount == 0) return kInvalid;
  if (!usable_resolutions(xres, yres)) return kInvalid;

  const size_t n = in.dwCount;
  const int64_t* left_edge = in.plLeftEdge;
  const int64_t* right_edge = in.plRightEdge;
  const int64_t widest = std::max(*std::max_element(left_edge, left_edge + n),
                                  *std::max_element(right_edge, right_edge + n));
  // The frame functions work on the low 16 bits of every entry and know only
  // -1 as "no edge": every negative entry becomes -1.
  std::vector<short> left(n), right(n);
  auto narrow = [](int64_t entry) { return entry < 0 ? short{-1} : static_cast<short>(entry); };
  std::transform(left_edge, left_edge + n, left.begin(), narrow);
  std::transform(right_edge, right_edge + n, right.begin(), narrow);
  const short M = static_cast<short>(widest);
  // With a widest entry of 1200, a right edge at 1150 becomes 50. If M is negative, the largest
  // narrowed right entry serves instead; when all of those are -1, the loop changes nothing.
  const short mirror = M >= 0 ? M : *std::max_element(right.begin(), right.end());
  for (short& entry : right) {
    if (entry >= 0) entry = static_cast<short>(mirror - entry);  // distance from the rightmost position
  }

  Zel::tagPOINT slant, P[4], Q[4];
  get_slant_fromFrame(left.data(), right.data(), n, M, static_cast<short>(xres), static_cast<short>(yres), &slant,
                      P, Q);
  if (in.dwArrayKind == ZELIP_FRAME_ALONG_COLUMNS) {
    swap_axes(slant);
    for (int k = 0; k < 4; ++k) {
      swap_axes(P[k]);
      swap_axes(Q[k]);
    }
  }

  if ((flags & ZELIP_DETECT_OUT_RECT) != 0) {
    int64_t x0 = Q[0].x, x1 = Q[0].x, y0 = Q[0].y, y1 = Q[0].y;
    for (const Zel::tagPOINT& q : Q) {
      x0 = std::min(x0, q.x);
      x1 = std::max(x1, q.x);
      y0 = std::min(y0, q.y);
      y1 = std::max(y1, q.y);
    }
    record->rectXY = {x0, y0};
    // Both end positions count: x from 10 to 109 gives a width of 100.
    record->rectSize = {x1 - x0 + 1, y1 - y0 + 1};
  }
  if ((flags & ZELIP_DETECT_OUT_CORNERS) != 0) {
    // P runs round the quadrilateral, so the second order shifts each corner name by one place;
    // equal components take that second order too.
    const bool along_x = slant.x > slant.y;
    record->leftTop = along_x ? P[0] : P[3];
    record->rightTop = along_x ? P[1] : P[0];
    record->leftBottom = along_x ? P[3] : P[2];
    record->rightBottom = along_x ? P[2] : P[1];
  }
  if ((flags & ZELIP_DETECT_OUT_SLANT) != 0) record->slantVector = slant;
  return 0;
}
