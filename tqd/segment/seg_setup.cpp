/*
 * Prepares the memory for segmentation and opens and closes blocks in it for the detector.
 * tqd_oseg_init must come first: it carves a storage area and a block area out of the caller's
 * buffer and hands back what remains. The open calls then check a rectangle and set the block up
 * in those areas, differing only in how the writing mode is chosen. Init reports success with 0,
 * while opening and closing report it with 1.
 */
#include "tqd/segment/seg_setup.h"

#include <algorithm>
#include <cstring>

#include "tqd/segment/seg_area.h"
#include "tqd/segment/seg_block.h"

namespace {

uintptr_t round_up8(uintptr_t v) { return (v + 7) & ~uintptr_t{7}; }

constexpr uint8_t kDetectorVerticalMode = 2;
constexpr int32_t kDivisionWidth = 250;

}  // namespace

int32_t tqd_oseg_init(const OCR_ImageInfo* image, unsigned char** work, size_t* work_size,
                      OCR_AreaInfo* storage, OCR_AreaInfo* work_area, void** block_area) {
  if (!image || !work || !*work || !work_size || !storage || !work_area || !block_area) return -1;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(*work);
  const uintptr_t end = begin + *work_size;

  const uint64_t storage_size = OCRSeg_OpenWorkSize(image);
  // *work and *work_size are changed only at the very end, so a failed call leaves the caller's
  // buffer description intact.
  if (storage_size > *work_size) return -1;
  *storage = OCR_AreaInfo{*work, 0, storage_size};

  const uintptr_t area_start = round_up8(begin + storage_size);
  const uint64_t area_size = OCRSeg_PrepareSize(-1, -1, -1, 0);
  // The start is compared first, because end - area_start is unsigned and would wrap if the
  // rounding had gone past the end.
  if (area_start > end || area_size > end - area_start) return -1;
  *work_area = OCR_AreaInfo{*work + (area_start - begin), 0, area_size};

  seg_blockdata* b = OCRSeg_BuildArea(work_area);
  if (!b) return -1;
  *block_area = b;

  // Rounding up may overshoot the buffer; the limit keeps the remaining size from wrapping.
  const uintptr_t rest = std::min(round_up8(area_start + area_size), end);
  *work = *work + (rest - begin);
  *work_size = end - rest;
  return 0;
}

namespace {

// Opens a block of the detector's area in projection mode with the given
// writing mode; 1 when it is open.
int32_t open_detector_block(const OCR_ImageInfo* image, OCR_AreaInfo* storage, void* block_area,
                            const OCR_RectInfo* rect, uint8_t writing_mode) {
  if (!image || !storage || !rect) return 0;
  if (rect->x < 0 || rect->y < 0 || rect->w < 1 || rect->h < 1) return 0;
  // The sums are made in 64 bits so that large coordinates cannot overflow past the check.
  if (static_cast<int64_t>(rect->x) + rect->w > image->rim_w ||
      static_cast<int64_t>(rect->y) + rect->h > image->im_h)
    return 0;
  // Storage is reused from its start, so opening a block gives up whatever an earlier one kept
  // there.
  storage->used = 0;

  OCRSeg_PARAM param;
  std::memset(&param, 0, sizeof param);
  param.writing_mode = writing_mode;
  // One division per 250 pixels of width, held between 2 and 6: a width of 300 gives 2, 1000 gives
  // 4.
  const int32_t divisions = static_cast<int8_t>(rect->w / kDivisionWidth);
  param.slant_divisions = static_cast<uint8_t>(std::clamp(divisions, 2, 6));
  OCRSeg_THRESH thresh;
  std::memset(&thresh, 0, sizeof thresh);

  auto* b = static_cast<seg_blockdata*>(block_area);
  if (OCRSeg_InitArea(b, image, rect, &param, &thresh) != 0) return 0;
  return OCRSeg_OpenBlock(b, storage, 1) == 0 ? 1 : 0;
}

}  // namespace

int32_t tqd_oseg_openblock(const OCR_ImageInfo* image, OCR_AreaInfo* storage, void* block_area,
                           const OCR_RectInfo* rect, int32_t vertical) {
  // Only the exact value 1 selects the vertical mode; other values open the block with mode 0.
  return open_detector_block(image, storage, block_area, rect, vertical == 1 ? kDetectorVerticalMode : 0);
}

// The English path's twin: the writing-direction flag itself is the mode.
int32_t rdEM_oseg_openblock(const OCR_ImageInfo* image, OCR_AreaInfo* storage, void* block_area,
                            const OCR_RectInfo* rect, int32_t vertical) {
  return open_detector_block(image, storage, block_area, rect, static_cast<uint8_t>(vertical));
}

int32_t rdEM_oseg_closeblock(void* block_area) { return tqd_oseg_closeblock(block_area); }

int32_t tqd_oseg_closeblock(void* block_area) {
  return OCRSeg_CloseBlock(static_cast<seg_blockdata*>(block_area)) == 0 ? 1 : 0;
}
