// Entry points: argument checks, the one working block of a call, text-block
// selection (or the caller's layout result) and the recognition path.
#include "tqd/direction/ocr_direction.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tqd/recognise/japanese/japanese_path.h"
#include "tqd/direction/text_blocks.h"
#include "tqd/recognise/english/english_path.h"

namespace {

constexpr int kModeEnglish = 2;
constexpr int kMaxRecords = 100;
constexpr size_t kRecordBytes = kMaxRecords * sizeof(_text_rect);
// Each call allocates one block of one of these sizes. The records take the first 2000 bytes and
// the rest is work space: 26212400 bytes on the plain path, 2095152 on the layout-result path.
constexpr size_t kPlainBlock = 26214400;
constexpr size_t kDaofBlock = 2097152;
constexpr int32_t kMinDpi = 75;
constexpr int32_t kMaxDpi = 600;

// Layout-result buffer: block count at byte 4, 48-byte records from 16.
constexpr size_t kDaofCount = 4;
constexpr size_t kDaofFirst = 16;
// Record i starts at 16 + 48 * i, so the third one (i = 2) starts at byte 112. The field offsets
// below count from the start of a record.
constexpr size_t kDaofRecord = 48;
constexpr size_t kDaofX = 2, kDaofY = 4, kDaofW = 6, kDaofH = 8, kDaofType = 10;
constexpr size_t kDaofOrient = 37;
constexpr uint8_t kDaofHorizontal = 1;

static_assert(kRecordBytes == 2000, "100 records fill the first 2000 bytes");

struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};
using WorkBlock = std::unique_ptr<unsigned char, FreeDeleter>;

// Builds the value byte by byte, so neither the alignment of a field nor the host's byte order
// matters: bytes 0x34, 0x12 give 0x1234.
uint16_t le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// im_w counts bytes per row and rim_w pixels, so a row of 4 bytes admits a width of up to 32. The
// product is taken in 64 bits because 8 * im_w can exceed 32.
bool page_shape_ok(const OCR_ImageInfo* image) {
  return image->im_buf && image->im_w >= 1 && image->rim_w >= 1 &&
         static_cast<int64_t>(image->rim_w) <= 8 * static_cast<int64_t>(image->im_w) &&
         image->im_h >= 1;
}

// Mode 2 alone takes the English path; 0, 1 and any other value take the Japanese one.
uint32_t run_path(int mode, const OCR_ImageInfo* image, uint32_t* answer, unsigned char* work,
                  size_t work_size, const _text_rect* records, int count) {
  const int32_t code = mode == kModeEnglish
                           ? tqd_decide_direction_e(image, answer, work, work_size, records, count)
                           : tqd_decide_direction_j(image, answer, work, work_size, records, count);
  return static_cast<uint32_t>(code);
}

}  // namespace

// Skipped types do not use up a slot, so accepted blocks are packed without gaps. No length is
// passed in: the caller must make sure that the buffer holds 16 + 48 * count bytes for the count
// stored at byte 4.
int tqd_direction::read_layout_blocks(const void* layout, _text_rect* records, int max) {
  const auto* bytes = static_cast<const unsigned char*>(layout);
  const uint16_t blocks = le16(bytes + kDaofCount);
  int taken = 0;
  for (uint32_t i = 0; i < blocks && taken < max; ++i) {
    const unsigned char* r = bytes + kDaofFirst + i * kDaofRecord;
    const uint16_t type = le16(r + kDaofType);
    if (type < 1 || type > 3) continue;
    // Fields not set below stay 0 from this initialisation, which matters because the
    // layout-result path does not clear its record area first.
    _text_rect rec{};
    // Bit 0 is the vertical flag, kBlockVertical in text_blocks.h. Every orientation byte other
    // than 1 sets it.
    rec.flags = r[kDaofOrient] == kDaofHorizontal ? 0 : 1;
    rec.x = le16(r + kDaofX);
    rec.y = le16(r + kDaofY);
    rec.w = le16(r + kDaofW);
    rec.h = le16(r + kDaofH);
    records[taken++] = rec;
  }
  return taken;
}

extern "C" uint32_t tqd_recognize_direction(OCR_ImageInfo* image, uint32_t* answer, int mode) {
  if (!image || !answer || !page_shape_ok(image) ||
      reinterpret_cast<uintptr_t>(image->im_buf) % 4 != 0 || image->im_w % 4 != 0 ||
      image->im_dpi < kMinDpi || image->im_dpi > kMaxDpi)
    return OCR_DIRECTION_BAD_ARGUMENT;
  *answer = tqd_direction::kUndecided;
  // An exception must not cross the C interface, so whatever is thrown below is answered with the
  // no-memory code, and unwinding frees the block.
  try {
    WorkBlock block(static_cast<unsigned char*>(std::malloc(kPlainBlock)));
    if (!block) return OCR_DIRECTION_NO_MEMORY;
    std::memset(block.get(), 0, kRecordBytes);
    auto* records = reinterpret_cast<_text_rect*>(block.get());
    unsigned char* work = block.get() + kRecordBytes;
    const size_t work_size = kPlainBlock - kRecordBytes;
    // The analyser builds its tree in the work area, and run_path is then given the same area. The
    // records outlast the tree because they lie in front of that area and hold copied values.
    const int32_t count = BSExtractFineTextBlocks(records, kMaxRecords, work, work_size, image);
    // All negative codes end in the same result, so a page over 10200 pixels is reported this way
    // too.
    if (count < 0) return OCR_DIRECTION_NO_MEMORY;
    if (count == 0) return OCR_DIRECTION_UNDECIDED;
    return run_path(mode, image, answer, work, work_size, records, count);
  } catch (...) {
    return OCR_DIRECTION_NO_MEMORY;
  }
}

// The layout analyser does not run here, and the plain entry point's demands on buffer alignment,
// row length and highest resolution are not made.
extern "C" uint32_t tqd_recognize_direction_daof(OCR_ImageInfo* image, const void* layout,
                                                 uint32_t* answer, int mode) {
  // A missing layout result is a bad argument rather than a read through null.
  if (!image || !answer || !layout || !page_shape_ok(image) || image->im_dpi < 1)
    return OCR_DIRECTION_BAD_ARGUMENT;
  *answer = tqd_direction::kUndecided;
  try {
    WorkBlock block(static_cast<unsigned char*>(std::malloc(kDaofBlock)));
    if (!block) return OCR_DIRECTION_NO_MEMORY;
    if (le16(static_cast<const unsigned char*>(layout) + kDaofCount) == 0)
      return OCR_DIRECTION_UNDECIDED;
    auto* records = reinterpret_cast<_text_rect*>(block.get());
    const int taken = tqd_direction::read_layout_blocks(layout, records, kMaxRecords);
    // Reached when the buffer does list blocks but none has a type from 1 to 3.
    if (taken == 0) return OCR_DIRECTION_UNDECIDED;
    return run_path(mode, image, answer, block.get() + kRecordBytes, kDaofBlock - kRecordBytes,
                    records, taken);
  } catch (...) {
    return OCR_DIRECTION_NO_MEMORY;
  }
}

// Modes 0 and 1 lead run_path to the same function, so this entry point and the _J one behave
// alike.
uint32_t OcrRecognizeDirection(OCR_ImageInfo* image, uint32_t* answer) {
  return tqd_recognize_direction(image, answer, 0);
}
uint32_t OcrRecognizeDirection_J(OCR_ImageInfo* image, uint32_t* answer) {
  return tqd_recognize_direction(image, answer, 1);
}
uint32_t OcrRecognizeDirection_E(OCR_ImageInfo* image, uint32_t* answer) {
  return tqd_recognize_direction(image, answer, kModeEnglish);
}
uint32_t F_OcrRecognizeDirection(OCR_ImageInfo* image, uint32_t* answer) {
  return OcrRecognizeDirection(image, answer);
}
uint32_t F_OcrRecognizeDirection_J(OCR_ImageInfo* image, uint32_t* answer) {
  return OcrRecognizeDirection_J(image, answer);
}
uint32_t F_OcrRecognizeDirection_E(OCR_ImageInfo* image, uint32_t* answer) {
  return OcrRecognizeDirection_E(image, answer);
}
uint32_t OcrRecognizeDirection_DAOF(OCR_ImageInfo* image, const void* layout, uint32_t* answer) {
  return tqd_recognize_direction_daof(image, layout, answer, 0);
}
uint32_t OcrRecognizeDirection_DAOF_J(OCR_ImageInfo* image, const void* layout,
                                      uint32_t* answer) {
  return tqd_recognize_direction_daof(image, layout, answer, 1);
}
uint32_t OcrRecognizeDirection_DAOF_E(OCR_ImageInfo* image, const void* layout,
                                      uint32_t* answer) {
  return tqd_recognize_direction_daof(image, layout, answer, kModeEnglish);
}
