/*
 * Turns a page image into an ordered list of text-block records. BSExtractFineTextBlocks checks
 * its arguments, has the layout analyser build a block tree in the work buffer and passes the root
 * to select_text_blocks. That function walks the text blocks twice, first to size a heap array and
 * then to grade each block by the widths and heights of its components. The grades are sorted by
 * class and copied out in page pixels. The grades point into the tree, so the work buffer must
 * stay untouched until the records are written.
 */
#include "tqd/direction/text_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "tqd/layout/lbs_blocks.h"
#include "tqd/layout/lbs_records.h"

// The analysis driver and the block tree of the layout analyser.
LBS_EXPORT int32_t LBS_analyse(LBS_Context* ctx);
LBS_EXPORT LBS_Block* LBS_get_first_block(LBS_Context* ctx);

namespace tqd_direction {

namespace {

constexpr size_t kMinWork = 1048576;
constexpr int32_t kMaxExtent = 10200;
constexpr int32_t kMinDpi = 75;
constexpr int32_t kMaxDpi = 600;
constexpr uint32_t kMaxTextBlocks = 65534;
constexpr uint32_t kSmallestCounted = 7;

constexpr int32_t kErrPage = -1;
constexpr int32_t kErrMemory = -2;
constexpr int32_t kErrNoRoot = -5;

constexpr uint8_t kTypeText = 1;
constexpr uint8_t kType9 = 9;
constexpr uint8_t kTypeTable = 13;
constexpr uint8_t kTypeFrame = 14;
constexpr uint8_t kOrientVertical = 4;
constexpr uint8_t kOrientHorizontal = 2;

// The tests with & 4 look at one bit, which table (13) and frame (14) also have, so the exact
// comparisons must come first. Text in a frame that itself lies in a frame gets kBlockFrameTop
// through that bit.
uint32_t context_bits(const LBS_Block* b) {
  const LBS_Block* p = b->parent;
  if (!p) return 0;
  if (p->type == kTypeFrame) {
    const LBS_Block* g = p->parent;
    if (!g) return kBlockFrameTop | kBlockInFrame;
    if (g->type == kType9) return kBlockFrameIn9 | kBlockInFrame;
    if (g->type == kTypeTable) return kBlockFrameInTable | kBlockInFrame;
    if (g->type & 4) return kBlockFrameTop | kBlockInFrame;
    return kBlockInFrame;
  }
  return (p->type & 4) ? static_cast<uint32_t>(kBlockInGroup) : 0u;
}

// The first matching flag decides, so an unusable block is class 0 whatever else it carries.
// Higher classes are written earlier.
uint32_t sort_class(uint32_t flags) {
  if (flags & kBlockUnusable) return 0;
  if (flags & kBlockLargeChars) return 1;
  if (flags & kBlockInFrame) return 2;
  if (flags & kBlockFewCcs) return 3;
  return 4;
}

struct FreeDeleter {
  void operator()(BlockGrade* p) const { std::free(p); }
};

}  // namespace

// Sizes 10 and 20 give mean 15 and variance 500 / 2 - 225 = 25, so three_sigma is 15.
CcStats cc_size_stats(uint8_t orientation, LBS_Block* block, uint32_t f) {
  uint64_t n = 0, sum = 0, squares = 0;
  for (LBS_Region* line = LBS_get_first_text_line(block); line;
       line = LBS_get_next_text_line(line)) {
    for (LBS_Region* cc = LBS_get_first_text_cc(line); cc; cc = LBS_get_next_text_cc(cc)) {
      // f scales to page pixels before the cut-off is applied: with f = 2 a size of 3 becomes 6
      // and is skipped, while 4 becomes 8 and counts.
      const uint64_t size = static_cast<uint64_t>(orientation == kOrientVertical ? cc->width
                                                                                 : cc->height) *
                            f;
      if (size <= kSmallestCounted) continue;
      ++n;
      sum += size;
      squares += size * size;
    }
  }
  CcStats s{static_cast<uint32_t>(n), 0, 0.0};
  if (n == 0) return s;
  const int64_t mean = static_cast<int64_t>(sum / n);
  const int64_t variance = static_cast<int64_t>(squares / n) - mean * mean;
  s.mean = static_cast<uint32_t>(mean);
  s.three_sigma = 3.0 * std::sqrt(static_cast<double>(std::max<int64_t>(variance, 0)));
  return s;
}

// Measures the block in both directions. The first gives mean, count and spread; the second only
// shows whether anything there is large enough to count. Large characters are flagged only inside
// a frame.
BlockGrade grade_block(LBS_Block* b, uint32_t f) {
  uint32_t flags = context_bits(b);
  const bool vertical = b->orient == kOrientVertical;
  if (vertical) flags |= kBlockVertical;
  const bool in_frame = flags & kBlockInFrame;

  const CcStats own = cc_size_stats(b->orient, b, f);
  const uint32_t m = own.mean;
  const double s = own.three_sigma;
  if (own.count == 0) {
    flags |= kBlockUnusable;
  } else if (own.count == 1) {
    flags |= kBlockOneCc;
    if (in_frame && m > 24) flags |= kBlockLargeChars;
  } else if (own.count <= 3) {
    flags |= kBlockTwoOrThreeCcs;
    if (in_frame && (m > 24 || (m > 12 && s > 8.0))) flags |= kBlockLargeChars;
  } else if (in_frame) {
    // With four or more components a smaller mean needs a wider spread. Mean 28 with spread 10 is
    // flagged; mean 20 with spread 10 is not, since from 13 to 24 the spread must exceed 20.
    if (m > 32 || (m > 24 && s > 8.0) || (m > 12 && m <= 24 && s > 20.0))
      flags |= kBlockLargeChars;
  }
  const CcStats other = cc_size_stats(vertical ? kOrientHorizontal : kOrientVertical, b, f);
  // Only sizes above 7 enter the mean, so this holds exactly when no component counted in the
  // other direction and the mean is 0.
  if (other.mean <= kSmallestCounted) flags |= kBlockUnusable;
  if (flags & (kBlockOneCc | kBlockTwoOrThreeCcs)) flags |= kBlockFewCcs;

  BlockGrade g{};
  g.flags = flags;
  g.block = b;
  g.mean = static_cast<uint16_t>(m);
  g.count = static_cast<uint16_t>(std::min<uint32_t>(own.count, 0xFFFF));
  return g;
}

int32_t select_text_blocks(LBS_Block* root, uint32_t f, _text_rect* out, int max) {
  uint32_t count = 0;
  for (LBS_Block* b = LBS_get_next_block_by_type(root, nullptr, kTypeText); b;
       b = LBS_get_next_block_by_type(b, nullptr, kTypeText)) {
    if (++count > kMaxTextBlocks) return 0;
  }
  if (count == 0 || max <= 0) return 0;
  std::unique_ptr<BlockGrade, FreeDeleter> grades(
      static_cast<BlockGrade*>(std::calloc(count, sizeof(BlockGrade))));
  if (!grades) return kErrMemory;
  BlockGrade* g = grades.get();
  uint32_t filled = 0;
  for (LBS_Block* b = LBS_get_next_block_by_type(root, nullptr, kTypeText); b && filled < count;
       b = LBS_get_next_block_by_type(b, nullptr, kTypeText)) {
    g[filled] = grade_block(b, f);
    // The class fills the top four bits and the rest is the same for every block: class 4 gives
    // 0x4000FFFF. Blocks of one class compare equal, so it takes a stable sort to keep them in
    // tree order.
    g[filled].key = sort_class(g[filled].flags) * 0x10000000u + 0xFFFFu;
    ++filled;
  }
  std::stable_sort(g, g + filled,
                   [](const BlockGrade& a, const BlockGrade& b) { return a.key > b.key; });
  // Grading filters nothing out: class 0 blocks come last but are still written when there is
  // room, marked by kBlockUnusable.
  const uint32_t written = std::min<uint32_t>(filled, static_cast<uint32_t>(max));
  for (uint32_t i = 0; i < written; ++i) {
    const LBS_Block* b = g[i].block;
    _text_rect& r = out[i];
    r.flags = g[i].flags;
    r.x = static_cast<uint16_t>(b->x0 * f);
    r.y = static_cast<uint16_t>(b->y0 * f);
    // Both edges are inclusive, hence the + 1: x0 = 10, x1 = 19 and f = 2 give x = 20 and w = 20.
    r.w = static_cast<uint16_t>((b->x1 - b->x0 + 1) * f);
    r.h = static_cast<uint16_t>((b->y1 - b->y0 + 1) * f);
    r.attribute = b->attr;
    r.count = g[i].count;
    r.mean = g[i].mean;
  }
  return static_cast<int32_t>(written);
}

}  // namespace tqd_direction

using namespace tqd_direction;

extern "C" int32_t BSExtractFineTextBlocks(_text_rect* out, int max, unsigned char* work,
                                           size_t work_size, const OCR_ImageInfo* image) {
  if (!work || !out || work_size < kMinWork) return kErrMemory;
  if (!image || image->rim_w > kMaxExtent || image->im_h > kMaxExtent ||
      image->im_dpi < kMinDpi || image->im_dpi > kMaxDpi)
    return kErrPage;
  if (max <= 0) return 0;

  LBS_Context* ctx = nullptr;
  int32_t code = LBS_init(&ctx, work, work_size);
  // Success is 1, not 0. The analyser's codes are passed on unchanged and overlap those made here
  // (-1, -2, -5), so a caller can rely only on the sign.
  if (code != LBS_OK) return code;
  LBS_InputImage input{};
  input.bits = image->im_buf;
  input.stride = static_cast<uint32_t>(image->im_w);
  input.width = static_cast<uint32_t>(image->rim_w);
  input.height = static_cast<uint32_t>(image->im_h);
  input.xdpi = input.ydpi = static_cast<uint32_t>(image->im_dpi);
  input.format = LBS_FORMAT_1BIT;
  code = LBS_input_binarised(ctx, &input, nullptr);
  if (code != LBS_OK) return code;
  code = LBS_analyse(ctx);
  if (code != LBS_OK) return code;
  LBS_Block* root = LBS_get_first_block(ctx);
  if (!root) return kErrNoRoot;
  return select_text_blocks(root, LBS_get_reduction_factor(ctx), out, max);
}
