/*
 * Sets up the segmenter's work area as one contiguous piece of memory: the block record in front,
 * the division table right behind it, and the rest left as a pool between pool_front and pool_top.
 * An area is first built, on the heap or in caller memory, which leaves it zeroed and in the built
 * state. Initialising it then checks the input, fills in defaults, settles the number of divisions
 * and lays out the table. An initialised area can be initialised again for another block, and
 * freeing undoes either kind of building.
 */
#include "tqd/segment/seg_area.h"

#include <cstdlib>
#include <cstring>

#include "tqd/segment/seg_slant.h"

using namespace tqd_seg;

namespace {

constexpr int32_t kInitNullArgument = 8;
constexpr int32_t kInitNotBlock = 10;
constexpr int32_t kInitBadImage = 11;
constexpr int32_t kInitImageTooLarge = 12;
constexpr int32_t kInitBadRect = 13;
constexpr int32_t kInitBadParam = 14;
constexpr int32_t kInitBadLimits = 16;
constexpr int32_t kInitAreaTooSmall = 17;

constexpr int32_t kMaxImageExtent = 32767;
constexpr int32_t kSlantScratchDpi = 2400;

unsigned char* bytes_of(seg_blockdata* b) { return reinterpret_cast<unsigned char*>(b); }

bool is_switch(uint8_t v) { return v == 1 || v == 255; }

// Replaces the zeros of a parameter record by their defaults and checks it.
bool normalise_param(OCRSeg_PARAM& p, int32_t dpi) {
  if (p.slant_divisions == 0) p.slant_divisions = 1;
  for (uint8_t& s : p.switches)
    if (s == 0) s = 1;
  // Here 255 stands for the default, because 0 slots is an accepted value of its own.
  if (p.piece_slots == 255) p.piece_slots = 8;
  if (p.pitch_mode == 0) p.pitch_mode = 255;
  if (p.mode == 0) p.mode = 2;
  if (p.smallest_size == 0) {
    // The default shrinks as resolution rises and stays between 6 and 8: 300 dpi gives 8, 320
    // gives 2400 / 320 = 7, 400 gives 6.
    if (dpi >= 400)
      p.smallest_size = 6;
    else if (dpi <= 300)
      p.smallest_size = 8;
    else
      p.smallest_size = static_cast<int16_t>(2400 / dpi);
  }
  if (p.largest_size == 0) p.largest_size = 48;

  if (p.writing_mode > 2) return false;
  if (!(p.slant_divisions >= 1 && p.slant_divisions <= 8) && p.slant_divisions != 255)
    return false;
  for (uint8_t s : p.switches)
    if (!is_switch(s)) return false;
  // Read as signed, 128 to 254 are negative and fail; 255 has already become 8 above.
  if (static_cast<int8_t>(p.piece_slots) < 0) return false;
  if (p.pitch_mode != 1 && p.pitch_mode != 2 && p.pitch_mode != 3 && p.pitch_mode != 255)
    return false;
  if (p.mode != 1 && p.mode != 2 && p.mode != 5 && p.mode != 6) return false;
  if (p.smallest_size < 1 || p.largest_size < 1 || p.largest_size < p.smallest_size)
    return false;
  return true;
}

// Replaces the zeros of limits 0 to 8 by their defaults and checks them.
bool normalise_thresh(OCRSeg_THRESH& t, int32_t dpi, int32_t largest_points) {
  // Widened to 64 bits so that the products below cannot overflow at a high dpi.
  const int64_t d = dpi;
  auto fill = [&](int i, int64_t def) {
    if (t.limit[i] == 0) t.limit[i] = static_cast<uint32_t>(def);
  };
  fill(0, (6 * d + 399) / 400);
  // Converts points to pixels at 72 points to the inch: 48 points at 300 dpi give 200.
  fill(1, largest_points * d / 72);
  fill(2, 100 * d / 254);
  fill(3, 50 * d / 254);
  fill(4, 5 * d / 72);
  // Half of limit 0, rounded up, so it must come after limit 0 has its default: at 300 dpi limit 0
  // is 5 and this becomes 3.
  fill(5, (static_cast<int64_t>(static_cast<int32_t>(t.limit[0])) + 1) / 2);
  fill(6, d / 24);
  fill(7, d / 18);
  fill(8, 100);
  for (int i = 0; i <= 8; ++i)
    if (static_cast<int32_t>(t.limit[i]) < 0) return false;
  return static_cast<int32_t>(t.limit[1]) >= static_cast<int32_t>(t.limit[0]);
}

// Cuts the block across the writing direction into its divisions.
// Answers false when the table does not fit in the area.
bool build_division_table(seg_blockdata* b) {
  const OCR_RectInfo& r = b->rect;
  const bool vertical = vertical_writing(b);
  int32_t n = b->divisions;
  int32_t origin, limit, units;
  if (vertical) {
    units = (r.h + 7) / 8;
    origin = r.y;
    limit = r.y + r.h;
  } else {
    // Counts the byte columns the rectangle touches, not its width over 8. With x = 13 and w = 40,
    // pixels 13 to 52 touch bytes 1 to 6, so there are 6 units and the origin is pixel 8.
    units = (r.x + r.w - 1) / 8 - r.x / 8 + 1;
    origin = r.x / 8 * 8;
    limit = r.x + r.w;
  }
  int32_t q = units / n;
  // With fewer units than divisions a share would be empty, so the block stays whole.
  if (q == 0) n = 1;
  // Vertical writing starts its scan at the right edge, horizontal writing at the top.
  const int32_t scan = vertical ? r.x + r.w - 1 : r.y;

  OCRSeg_CONDITION* c = conditions(b);
  auto reset_entry = [&](OCRSeg_CONDITION& e, int32_t start, int64_t offset) {
    std::memset(&e, 0, sizeof e);
    e.start = start;
    e.proj_offset = offset;
    e.membership = 1;
    e.scan_pos = scan;
  };
  reset_entry(c[0], origin, 0);
  int32_t made = 1;
  for (int32_t i = 1; i < n; ++i) {
    const int32_t boundary = origin + 8 * q * i;
    if (boundary >= limit) break;
    // Checks room for the entry about to be added; the caller has already made sure that the first
    // one fits.
    if (kBlockRecordSize + kConditionSize * (made + 1) > b->area_size) return false;
    c[made - 1].end = boundary;
    // Each division starts where the previous one ends, and its projection offset advances by q,
    // one per 8 pixels.
    reset_entry(c[made], boundary, c[made - 1].proj_offset + q);
    ++made;
  }
  // The last division takes the remainder: 6 units from origin 8 cut in 4 give q = 1 and
  // boundaries 16, 24 and 32, and the last runs from 32 to 53.
  c[made - 1].end = limit;
  // The boundaries had to be counted from the byte-aligned origin; only now may the first start
  // move back to the true left edge.
  if (!vertical) c[0].start = r.x;
  b->divisions = static_cast<int8_t>(made);
  return true;
}

}  // namespace

// Counts in 4-byte words, then adds the block record. For 10 lines, 100 pieces, 2 divisions and 8
// slots that is 4 * (100 * 30 + 10 * 18 + 16) = 12784 bytes plus the record. Zero slots is a real
// count, and only a negative one selects the default. The result is raised where needed so that
// the slant scratch fits as well.
uint64_t OCRSeg_PrepareSize(int32_t lines, int32_t pieces, int32_t divisions, int32_t slots) {
  const uint64_t a = lines >= 1 ? static_cast<uint64_t>(lines) : 256;
  const uint64_t b = pieces >= 1 ? static_cast<uint64_t>(pieces) : 8192;
  uint64_t c1 = 18, c2 = 16;
  if (divisions >= 1) {
    c1 = static_cast<uint64_t>(divisions) + 16;
    c2 = 8 * static_cast<uint64_t>(divisions);
  }
  const uint64_t d = slots >= 0 ? static_cast<uint64_t>(slots) + 22 : 30;
  const uint64_t total = 4 * (b * d + a * c1 + c2) + kBlockRecordSize;
  const uint64_t minimum = static_cast<uint64_t>(ocrKeishaWorkSize(kSlantScratchDpi)) +
                           kBlockRecordSize;
  return total < minimum ? minimum : total;
}

seg_blockdata* OCRSeg_PrepareArea(uint64_t size) {
  if (size < kMinAreaSize) return nullptr;
  void* mem = std::calloc(size, 1);
  if (!mem) return nullptr;
  auto* b = static_cast<seg_blockdata*>(mem);
  b->kind = kKindBlock;
  b->state = kStateBuilt;
  b->heap = 1;
  b->area_size = size;
  return b;
}

seg_blockdata* OCRSeg_BuildArea(const OCR_AreaInfo* area) {
  if (!area || !area->base) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(area->base) + area->used;
  // Aligns the absolute address, not the offset, since base itself may be unaligned: a base at
  // 1001 with 2 bytes used gives address 1004 and offset 3.
  const uint64_t offset = ((start + 3) & ~uintptr_t{3}) - reinterpret_cast<uintptr_t>(area->base);
  if (area->size <= offset) return nullptr;
  const uint64_t room = area->size - offset;
  if (room < kMinAreaSize) return nullptr;
  unsigned char* at = area->base + offset;
  std::memset(at, 0, room);
  auto* b = reinterpret_cast<seg_blockdata*>(at);
  b->kind = kKindBlock;
  b->state = kStateBuilt;
  b->heap = 0;
  b->area_size = room;
  return b;
}

void OCRSeg_FreeArea(seg_blockdata* block) {
  if (kind_of(block) != kKindBlock) return;
  // Heap memory is released, while caller memory is only wiped and stays with the caller.
  block->kind = 0;
  if (block->heap) {
    std::free(block);
    return;
  }
  std::memset(block, 0, block->area_size);
}

// Up to the area size check nothing is written to the block, so input rejected there leaves an
// earlier initialisation intact.
int32_t OCRSeg_InitArea(seg_blockdata* b, const OCR_ImageInfo* image, const OCR_RectInfo* rect,
                        const OCRSeg_PARAM* param, const OCRSeg_THRESH* thresh) {
  if (!b || !image || !rect || !param || !thresh) return kInitNullArgument;
  if (b->kind != kKindBlock) return kInitNotBlock;

  if (!image->im_buf || image->im_w < 1 || image->rim_w < 1 || image->im_h < 1)
    return kInitBadImage;
  // im_w counts bytes per row and rim_w pixels, so a row must be long enough for its pixels.
  if (static_cast<int64_t>(image->im_w) * 8 < image->rim_w) return kInitBadImage;
  if (image->im_dpi < 1) return kInitBadImage;
  // At most 4095 bytes per row pass: 4095 * 8 = 32760, while 4096 * 8 = 32768 is over the limit.
  if (static_cast<int64_t>(image->im_w) * 8 > kMaxImageExtent || image->im_h > kMaxImageExtent)
    return kInitImageTooLarge;

  if (rect->x < 0 || rect->y < 0 || rect->w < 1 || rect->h < 1) return kInitBadRect;
  if (static_cast<int64_t>(rect->x) + rect->w > image->rim_w ||
      static_cast<int64_t>(rect->y) + rect->h > image->im_h)
    return kInitBadRect;

  // Defaults go into local copies, which keeps the caller's records unchanged.
  OCRSeg_PARAM p = *param;
  if (!normalise_param(p, image->im_dpi)) return kInitBadParam;
  OCRSeg_THRESH t = *thresh;
  if (!normalise_thresh(t, image->im_dpi, p.largest_size)) return kInitBadLimits;

  if (b->area_size < kBlockRecordSize + kConditionSize) return kInitAreaTooSmall;

  // A freshly built area is already zero. On reuse only the two ends are cleared, below pool_front
  // and from pool_top up, with both marks clamped to the area first.
  if (b->state != kStateBuilt) {
    const uint8_t heap = b->heap;
    const uint64_t size = b->area_size;
    const uint64_t top = b->pool_top <= size ? b->pool_top : size;
    const uint64_t front = b->pool_front <= top ? b->pool_front : top;
    std::memset(bytes_of(b) + top, 0, size - top);
    std::memset(bytes_of(b), 0, front < kBlockRecordSize ? kBlockRecordSize : front);
    // The wipe erased these too; without the heap flag OCRSeg_FreeArea would not release the
    // memory.
    b->heap = heap;
    b->area_size = size;
  }

  b->kind = kKindBlock;
  b->state = kStateInitialised;
  b->image = *image;
  b->rect = *rect;
  b->param = p;
  b->thresh = t;

  if (p.slant_divisions == 1) {
    // The scratch lies where the division table goes afterwards, so the table can only be built
    // once the slant division has finished.
    OCR_AreaInfo scratch{bytes_of(b) + kBlockRecordSize, 0, b->area_size - kBlockRecordSize};
    char count = 1;
    int64_t slant = 0;
    ocrKeishaDivision(&b->image, &b->rect, static_cast<char>(p.writing_mode), &count, &slant,
                      &scratch);
    b->divisions = static_cast<int8_t>(count);
    b->slant = slant;
  } else if (p.slant_divisions == 255) {
    b->divisions = 1;
    b->slant = 0;
  } else {
    b->divisions = static_cast<int8_t>(p.slant_divisions);
    b->slant = 0;
  }

  if (!build_division_table(b)) return kInitAreaTooSmall;
  b->pool_front = kBlockRecordSize + kConditionSize * static_cast<uint64_t>(b->divisions);
  // Rounded down to a multiple of 4, so an area of 1003 bytes has its pool top at 1000.
  b->pool_top = b->area_size & ~uint64_t{3};
  return 0;
}
