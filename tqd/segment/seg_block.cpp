/*
 * Opens an initialised block for line extraction and closes it again. Opening picks the line
 * strategy from writing direction, mode and number of divisions, and carves the projection buffers
 * it needs out of storage the caller supplies. The block keeps pointers into that storage, so it
 * must outlive the open state. Closing drops the pointers and returns the block to the initialised
 * state, from which it can be opened again. The error and reset calls work only while the block is
 * open.
 */
#include "tqd/segment/seg_block.h"

#include <algorithm>

#include "tqd/segment/seg_line.h"
#include "tqd/segment/seg_list.h"

using namespace tqd_seg;

namespace {

uint64_t round_up4(uint64_t v) { return (v + 3) & ~uint64_t{3}; }

struct Layout {
  OCRSeg_LineStrategy strategy;
  uint64_t line_bytes;  // 0: no line projection buffer
  uint64_t area_bytes;  // 0: no area projection buffer
  uint64_t strip_bytes; // behind the projection work
};

// Only mode 1 needs projection buffers, and the area buffer is added from two divisions on.
// Vertical writing also reserves a strip of eight line buffers: a height of 100 gives 13 bytes,
// rounded to 16, and a strip of 128.
Layout choose_layout(const seg_blockdata* b, uint8_t mode) {
  const OCR_RectInfo& r = b->rect;
  const bool several = b->divisions >= 2;
  if (vertical_writing(b)) {
    const uint64_t v = round_up4(static_cast<uint64_t>((r.h + 7) / 8));
    if (mode != 1) return {ocrvGetLineExist, 0, 0, 0};
    if (!several) return {ocrvGetLineProject, v, 0, 8 * v};
    return {ocrvGetLineAreaProject, v, v, 8 * v};
  }
  // Byte columns touched by the rectangle: x = 13 and w = 40 touch 6, rounded to 8 bytes.
  const uint64_t p = round_up4(static_cast<uint64_t>((r.x + r.w - 1) / 8 - r.x / 8 + 1));
  if (mode != 1) return {ocrhGetLineExist, 0, 0, 0};
  if (!several) return {ocrhGetLineProject, p, 0, 0};
  return {ocrhGetLineAreaProject, p, p, 0};
}

}  // namespace

namespace tqd_seg {

seg_blockdata* open_block_of(void* record, int32_t* code) {
  seg_blockdata* b = ocrSetBlockInfo(record);
  if (!b) {
    *code = kBlockNotBlock;
    return nullptr;
  }
  if (b->state != kStateOpen) {
    *code = kBlockNotOpen;
    return nullptr;
  }
  *code = 0;
  return b;
}

}  // namespace tqd_seg

uint64_t OCRSeg_OpenWorkSize(const OCR_ImageInfo* image) {
  if (!image) return 0;
  // Vertical layouts take at most ten buffers of 4 bytes per 32 rows, hence 40; horizontal ones
  // take two, hence 8. For 100 rows this is 4 * 40 = 160, ten times 16.
  const uint64_t rows = static_cast<uint64_t>((static_cast<int64_t>(image->im_h) + 31) >> 5) * 40;
  const uint64_t cols = static_cast<uint64_t>((static_cast<int64_t>(image->rim_w) + 31) >> 5) * 8;
  return std::max(rows, cols) + kProjWorkSize;
}

int32_t OCRSeg_OpenBlock(seg_blockdata* b, const OCR_AreaInfo* storage, uint8_t mode) {
  if (kind_of(b) != kKindBlock) return kBlockNotBlock;
  if (b->state == kStateOpen) return kBlockAlreadyOpen;
  if (b->state != kStateInitialised) return kBlockNotInitialised;
  if (!storage || !storage->base) return kBlockNoStorage;
  const uint64_t used = round_up4(storage->used);
  // Must precede the subtraction below, which is unsigned and would wrap around if used exceeded
  // the size.
  if (storage->size <= used) return kBlockNoStorage;

  const Layout lay = choose_layout(b, mode);
  const uint64_t need = lay.line_bytes + lay.area_bytes + kProjWorkSize + lay.strip_bytes;
  if (storage->size - used < need) return kBlockStorageTooSmall;

  // Buffers follow one another as line, area, projection work, strip. The block is first changed
  // here, so a refused call leaves it as it was.
  unsigned char* at = storage->base + used;
  b->line_proj = lay.line_bytes ? at : nullptr;
  b->area_proj = lay.area_bytes ? at + lay.line_bytes : nullptr;
  b->proj_work = reinterpret_cast<OCRSeg_V_STAT*>(at + lay.line_bytes + lay.area_bytes);
  b->strategy = lay.strategy;
  b->vertical_proj = vertical_writing(b) && mode == 1 ? 1 : 0;
  b->extraction_started = 0;
  b->storage_base = storage->base;
  b->storage_used = storage->used;
  b->storage_size = storage->size;
  b->held_line = nullptr;
  b->error = 0;
  b->state = kStateOpen;
  return 0;
}

int32_t OCRSeg_CloseBlock(seg_blockdata* b) {
  if (kind_of(b) != kKindBlock || b->state != kStateOpen) return kBlockNotOpen;
  b->storage_base = nullptr;
  b->storage_used = 0;
  b->storage_size = 0;
  b->line_proj = nullptr;
  b->area_proj = nullptr;
  b->held_line = nullptr;
  b->proj_work = nullptr;
  b->extraction_started = 0;
  b->vertical_proj = 0;
  OCRSeg_CONDITION* c = conditions(b);
  // Projections marked valid belong to the buffers just given up, and must not be taken for valid
  // after the next opening.
  for (int i = 0; i < b->divisions; ++i) c[i].area_proj_valid = 0;
  b->strategy = nullptr;
  b->error = 0;
  b->state = kStateInitialised;
  return 0;
}

// The block's own error and the codes 20 and 25 for a missing or closed block share one return
// value.
int32_t OCRSeg_GetError(void* record) {
  int32_t code;
  seg_blockdata* b = open_block_of(record, &code);
  return b ? static_cast<int32_t>(b->error) : code;
}

int32_t ocrResetError(void* record) {
  int32_t code;
  seg_blockdata* b = open_block_of(record, &code);
  if (!b) return code;
  b->error = 0;
  return 0;
}

// Restarts extraction on the same storage: strategy, buffers and the stored error stay, while the
// held line and the validity of the area projections are dropped.
int32_t OCRSeg_ResetBlockWork(void* record) {
  int32_t code;
  seg_blockdata* b = open_block_of(record, &code);
  if (!b) return code;
  b->extraction_started = 0;
  b->held_line = nullptr;
  OCRSeg_CONDITION* c = conditions(b);
  for (int i = 0; i < b->divisions; ++i) c[i].area_proj_valid = 0;
  return 0;
}
