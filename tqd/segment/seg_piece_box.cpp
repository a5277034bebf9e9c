/*
 * Trims a candidate box to its ink across the line and then judges whether it is worth keeping.
 * Trimming changes the box only when both edges are found, and leaves its extent along the line as
 * it was.
 */
#include "tqd/segment/seg_piece_box.h"

#include "tqd/segment/seg_bbox.h"
#include "tqd/segment/seg_char_extract.h"
#include "tqd/segment/seg_project.h"

namespace tqd_seg {

bool tighten_piece(const seg_blockdata* block, bool vertical, OCR_RectInfo& box) {
  const OCR_ImageInfo* im = &block->image;
  const int32_t x1 = box.x + box.w - 1, y1 = box.y + box.h - 1;
  if (vertical) {
    const int32_t left = ocr_findleft(im, box.y, y1, box.x, x1);
    if (left < 0) return false;
    // The search stops at the left edge just found, since no ink lies beyond it.
    const int32_t right = ocr_findright(im, box.y, y1, x1, left);
    if (right < 0) return false;
    box.x = left;
    box.w = right - left + 1;
  } else {
    const int32_t top = ocr_findtop(im, box.x, x1, box.y, y1);
    if (top < 0) return false;
    const int32_t bottom = ocr_findbottom(im, box.x, x1, y1, top);
    if (bottom < 0) return false;
    box.y = top;
    box.h = bottom - top + 1;
  }
  return true;
}

bool piece_acceptable(const seg_blockdata* block, bool vertical, const OCR_RectInfo& box) {
  const short w = static_cast<short>(box.w), h = static_cast<short>(box.h);
  if (ocrValidBlock(&block->thresh, w, h, vertical ? h : w)) return true;
  // Reached only when the size check fails, so the pixels are read for boxes of unusual size
  // alone.
  return ocrNotSeparator(block->image.im_buf, block->image.im_w, box.x, box.y, box.w, box.h,
                         static_cast<int32_t>(block->thresh.limit[kLimitSeparator])) != 0;
}

}  // namespace tqd_seg
