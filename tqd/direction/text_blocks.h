// Text-block selection: the page layout analyser runs over the page in the
// caller's work buffer; its text blocks are graded by the sizes of their
// components and written, most promising first, as records in page pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tqd/layout/lbs.h"
#include "tqd/recognise/recog_types.h"

extern "C" {
// The number of records written (0 to max), or a negative code: -2 work
// buffer below 1 MiB or no memory for the grading, -1 page over 10200
// pixels or resolution outside 75..600, -5 no root block, or the failure
// of the layout analyser passed on.
int32_t BSExtractFineTextBlocks(_text_rect* out, int max, unsigned char* work, size_t work_size,
                                const OCR_ImageInfo* image);
}

namespace tqd_direction {

// Flags of a text block record.
enum : uint32_t {
  kBlockVertical = 0x1,
  kBlockFewCcs = 0x100,
  kBlockInFrame = 0x200,
  kBlockLargeChars = 0x400,
  kBlockUnusable = 0x800,
  kBlockFrameIn9 = 0x10000,
  kBlockFrameInTable = 0x20000,
  kBlockFrameTop = 0x40000,
  kBlockInGroup = 0x80000,
  kBlockOneCc = 0x800000,
  kBlockTwoOrThreeCcs = 0x1000000,
};

struct BlockGrade {
  uint32_t key;
  uint32_t flags;
  LBS_Block* block;
  uint16_t mean;
  uint16_t count;
};

struct CcStats {
  uint32_t count;
  uint32_t mean;
  double three_sigma;
};

// Sizes of the block's components larger than 7 page pixels: widths for
// orientation 4, heights otherwise; f is the reduction factor.
CcStats cc_size_stats(uint8_t orientation, LBS_Block* block, uint32_t f);
// Flags, mean and count of one text block.
BlockGrade grade_block(LBS_Block* block, uint32_t f);
// Grades the text blocks below the root in depth-first order, most
// promising first, and writes at most max records: the number written (0
// also for no text block or more than 65534), or -2 when the grading array
// cannot be had.
int32_t select_text_blocks(LBS_Block* root, uint32_t f, _text_rect* out, int max);

}  // namespace tqd_direction
