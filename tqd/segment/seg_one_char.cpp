// One-character block search: the next run of inked columns (rows for
// vertical writing) across the member divisions of a line, its band the
// union of the runs of the divisions it entered.
#include <algorithm>

#include "tqd/segment/seg_char_extract.h"
#include "tqd/segment/seg_project.h"

using namespace tqd_seg;

namespace {

constexpr int32_t kNoPiece = 255;

// Takes the divisions to be in rising order. A scan position equal to a division's end already
// belongs to the next one.
int32_t first_division_after(const OCRSeg_CONDITION* c, int32_t last, int32_t scan) {
  for (int32_t k = 0; k <= last; ++k)
    if (c[k].end > scan) return k;
  return -1;
}

}  // namespace

// Returns 0 with the box filled, or 255 with the box untouched when no ink follows the scan
// position. With divisions 0..64 and 64..128, row bands 10..30 and 8..28, and ink in columns 60 to
// 69, the box is x 60, w 10, y 8, h 22.
int32_t ocrhGetOneCharBlock(const unsigned char* pixels, int32_t stride,
                            OCRSeg_CONDITION* divisions, int32_t last_index, int32_t scan,
                            OCR_RectInfo* box, OCRSeg_V_STAT* cache) {
  if (last_index < 0) return kNoPiece;
  const OCRSeg_CONDITION* c = divisions;
  const int32_t f = first_division_after(c, last_index, scan);
  if (f < 0) return kNoPiece;
  bool found = false;
  int32_t p = scan, x = 0, top = 0, bottom = 0, right = 0;
  auto answer = [&](int32_t right_edge) {
    box->x = x;
    box->y = top;
    box->w = right_edge - x;
    box->h = bottom - top;
    return 0;
  };
  for (int32_t k = f; k <= last_index; ++k) {
    const OCRSeg_CONDITION& d = c[k];
    if (d.membership != 1) {
      // A division outside the line cuts an open run off at the end of the division before it;
      // without an open run the search resumes behind the gap.
      if (found) return answer(c[k - 1].end);
      if (k + 1 <= last_index) p = c[k + 1].start;
      continue;
    }
    if (found) {
      // Widens the band on entry, before a column is read, so a run that turns white in this
      // division's first column still includes its band.
      top = std::min(top, d.run_start);
      bottom = std::max(bottom, d.run_end);
    }
    for (int32_t col = p; col < d.end; ++col) {
      const bool black = ocrYExist(pixels, stride, d.run_start, d.run_end - 1, col, cache) != 0;
      if (!found && black) {
        found = true;
        x = col;
        top = d.run_start;
        bottom = d.run_end;
      } else if (found && !black) {
        right = col;
        return answer(right);
      }
    }
    // A run still open here carries over into the next division.
    p = d.end;
  }
  if (!found) return kNoPiece;
  // The ink reaches the end of the last division, which then closes the box.
  return answer(c[last_index].end);
}

// Same search along rows. The band's run_end is exclusive on the left, so run_start 90 and run_end
// 59 give left 60 and width 31.
int32_t ocrvGetOneCharBlock(const unsigned char* pixels, int32_t stride,
                            OCRSeg_CONDITION* divisions, int32_t last_index, int32_t scan,
                            OCR_RectInfo* box) {
  if (last_index < 0) return kNoPiece;
  const OCRSeg_CONDITION* c = divisions;
  const int32_t f = first_division_after(c, last_index, scan);
  if (f < 0) return kNoPiece;
  bool found = false;
  int32_t p = scan, y = 0, left = 0, right = 0;
  auto answer = [&](int32_t bottom_edge) {
    box->x = left;
    box->y = y;
    box->w = right - left + 1;
    box->h = bottom_edge - y;
    return 0;
  };
  for (int32_t k = f; k <= last_index; ++k) {
    const OCRSeg_CONDITION& d = c[k];
    if (d.membership != 1) {
      if (found) return answer(c[k - 1].end);
      if (k + 1 <= last_index) p = c[k + 1].start;
      continue;
    }
    if (found) {
      left = std::min(left, d.run_end + 1);
      right = std::max(right, d.run_start);
    }
    for (int32_t row = p; row < d.end; ++row) {
      const bool black = ocrXExist(pixels, stride, d.run_end + 1, d.run_start, row) != 0;
      if (!found && black) {
        found = true;
        y = row;
        left = d.run_end + 1;
        right = d.run_start;
      } else if (found && !black) {
        return answer(row);
      }
    }
    p = d.end;
  }
  if (!found) return kNoPiece;
  return answer(c[last_index].end);
}
