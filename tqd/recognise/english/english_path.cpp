/*
 * Decides the page direction by adding up the scores of recognised characters over the text
 * blocks. tqd_decide_direction_e sets up the segmenter, tqd_main_e has the blocks opened,
 * recognised and closed in turn, and rdEM_vote averages the four page sums. Scores come back
 * through rdEM_dirval_entry into one array of accumulators, which is cleared before each block and
 * before the kept stock. That stock gathers the leftovers of blocks that met their quota and is
 * recognised last.
 */
#include "tqd/recognise/english/english_path.h"

#include <algorithm>
#include <cstring>

#include "tqd/recognise/english/english_dictionary.h"
#include "tqd/recognise/english/english_lines.h"
#include "tqd/recognise/english/english_split.h"
#include "tqd/segment/seg_setup.h"

namespace {

constexpr int kDefaultLineQuota = 6;
constexpr int kDefaultBlockQuota = 10;
constexpr int kDefaultMaxBlocks = 3;
constexpr uint32_t kVerticalFlag = 0x1;
constexpr int kFewestCharacters = 10;

void clear_accumulators(int32_t acc[4]) { std::fill(acc, acc + 4, 0); }

}  // namespace

extern "C" void rdEM_dirval_entry(int score, int index, alldata* context) {
  if (!context->accumulators || index < 0 || index > 3) return;
  context->accumulators[index] += score;
}

extern "C" void rdEM_dirval_reset(alldata* context) {
  if (context->accumulators) clear_accumulators(context->accumulators);
}

// Only the bounds are reset: front 0 and back 31 mean empty, whatever the entries hold.
extern "C" void rdEM_cstock_clear(CHR_STOCK* stock) {
  stock->front = 0;
  stock->back_limit = kStockEntries - 1;
  stock->back = kStockEntries - 1;
}

// Appends the entries still unused, ordinary ones at the front and long ones at the back, and
// stops each side when the target has no room. Nothing is copied if the target's ends have already
// met.
extern "C" void rdEM_cstock_copy(const CHR_STOCK* from, CHR_STOCK* to) {
  if (to->front > to->back) return;
  for (int i = 0; i < from->front && to->front <= to->back_limit; ++i)
    if (from->entry[i].space != kMarkUsed) to->entry[to->front++] = from->entry[i];
  // Back entries the front has grown over are gone.
  const int back_end = std::max(from->back, from->front - 1);
  for (int i = from->back_limit; i > back_end && to->back >= to->front; --i)
    if (from->entry[i].space != kMarkUsed) to->entry[to->back--] = from->entry[i];
}

extern "C" int32_t rdEM_cstock_recog(const OCR_ImageInfo* image, CHR_STOCK* stock, int quota,
                                     rdEM_dirval_callback callback, alldata* context) {
  _rdem_obj obj;
  std::memset(&obj, 0, sizeof obj);
  obj.block.image = *image;
  obj.x_scale = obj.y_scale = rdEM_scale(image->im_dpi);
  obj.line_quota = quota;
  obj.block_quota = quota;
  obj.stock = stock;
  obj.callback = callback;
  // Entries come from blocks of either direction and lines of different size, so both are set anew
  // for each one. No used mark is checked, because rdEM_cstock_copy leaves used entries out.
  for (int i = 0; i < stock->front; ++i) {
    CHR_STOCK_ENTRY& e = stock->entry[i];
    obj.vertical = e.vertical;
    rdEM_set_lparam(&obj, e.line_size);
    if (rdEM_rec_norm_stocked(&obj, &e, context)) return obj.block_count;
  }
  stock->back = std::max(stock->back, stock->front - 1);
  for (int i = stock->back_limit; i > stock->back; --i) {
    CHR_STOCK_ENTRY& e = stock->entry[i];
    obj.vertical = e.vertical;
    rdEM_set_lparam(&obj, e.line_size);
    if (rdEM_rec_bulk(&obj, &e, context)) break;
  }
  return obj.block_count;
}

extern "C" int32_t rdEM_segarea_rec(OCR_AreaInfo* storage, void* block_area,
                                    const OCR_ImageInfo* image, const OCR_RectInfo* rect,
                                    int vertical, int line_quota, int block_quota,
                                    CHR_STOCK* stock, rdEM_dirval_callback callback,
                                    alldata* context) {
  if (tqd_oseg_openblock(image, storage, block_area, rect, vertical) != 1) return 0;
  auto* block = static_cast<seg_blockdata*>(block_area);
  _rdem_obj obj;
  rdEM_initobj(&obj, block, vertical, line_quota, block_quota, stock, callback);
  rdEM_do_block(&obj, block, context);
  return tqd_oseg_closeblock(block_area) == 1 ? obj.block_count : 0;
}

// S, N and spare must each have room for four values. S gathers the scores, while N receives the
// same character count for all four directions.
extern "C" int32_t tqd_main_e(const OCR_ImageInfo* image, void* block_area, OCR_AreaInfo* storage,
                              const _text_rect* records, int count, int* S, int* N, int* spare,
                              int line_quota, int block_quota, int max_blocks, int stock_quota) {
  if (!image || !records || !storage || !block_area) return 0;
  if (line_quota < 1) line_quota = kDefaultLineQuota;
  if (block_quota < 1) block_quota = kDefaultBlockQuota;
  if (max_blocks < 1) max_blocks = kDefaultMaxBlocks;

  // The context holds two rasters of over 150,000 bytes together, so the calling thread needs a
  // stack to match.
  alldata context;
  std::memset(&context, 0, sizeof context);
  std::fill(S, S + 4, 0);
  std::fill(N, N + 4, 0);
  std::fill(spare, spare + 4, 0);
  // Has to follow the clearing of the context, which would wipe the pointers set here.
  EM_dic_setup(&context);
  CHR_STOCK kept;
  CHR_STOCK block_stock;
  rdEM_cstock_clear(&kept);

  int32_t acc[4];
  context.accumulators = acc;
  int blocks = 0;
  for (int r = 0; r < count && blocks < max_blocks; ++r) {
    const _text_rect& rec = records[r];
    // An empty record does not use up one of the max_blocks.
    if (rec.w == 0) continue;
    clear_accumulators(acc);
    rdEM_cstock_clear(&block_stock);
    const OCR_RectInfo rect{rec.x, rec.y, rec.w, rec.h};
    const int vertical = (rec.flags & kVerticalFlag) ? 1 : 0;
    const int32_t c = rdEM_segarea_rec(storage, block_area, image, &rect, vertical, line_quota,
                                       block_quota, &block_stock, rdEM_dirval_entry, &context);
    for (int k = 0; k < 4; ++k) {
      S[k] += acc[k];
      N[k] += c;
    }
    // A block below its quota has already tried its stock in rdEM_do_block, so only one that met
    // the quota has leftovers worth keeping.
    if (c >= block_quota) rdEM_cstock_copy(&block_stock, &kept);
    ++blocks;
  }
  if (stock_quota >= 1) {
    clear_accumulators(acc);
    const int32_t c = rdEM_cstock_recog(image, &kept, stock_quota, rdEM_dirval_entry, &context);
    for (int k = 0; k < 4; ++k) {
      S[k] += acc[k];
      N[k] += c;
    }
  }
  return 1;
}

// With every N at 20 and S at 20000, 60000, 10000 and 30000, the averages are 1000, 3000, 500 and
// 1500: 1 beats 0, 3 beats 2, and 3000 against 1500 gives 90. Ties go to 1, to 3, and in the last
// step to the winner of 2 and 3.
extern "C" int32_t rdEM_vote(const int* S, const int* N, uint32_t* answer) {
  *answer = kNoDirection;
  // A zero count is caught here, before the divisions below.
  if (std::find(N, N + 4, 0) != N + 4 || *std::max_element(N, N + 4) < kFewestCharacters)
    return 5;
  int avg[4];
  for (int k = 0; k < 4; ++k) avg[k] = S[k] / N[k];
  const int w01 = avg[0] <= avg[1] ? 1 : 0;
  const int w23 = avg[2] > avg[3] ? 2 : 3;
  *answer = static_cast<uint32_t>(avg[w01] > avg[w23] ? w01 * 90 : w23 * 90);
  return 0;
}

extern "C" int32_t tqd_decide_direction_e(const OCR_ImageInfo* image, uint32_t* answer,
                                          unsigned char* work, size_t work_size,
                                          const _text_rect* records, int count) {
  if (!answer) return 4;
  *answer = kNoDirection;
  OCR_AreaInfo storage{};
  OCR_AreaInfo work_area{};
  void* block_area = nullptr;
  if (!image || !work || tqd_oseg_init(image, &work, &work_size, &storage, &work_area,
                                       &block_area) != 0)
    return 4;
  int S[4], N[4], spare[4];
  // The last four values are line quota, block quota, block limit and stock quota, so a block must
  // reach 99 characters for its leftovers to be kept.
  if (tqd_main_e(image, block_area, &storage, records, count, S, N, spare, 6, 99, 30, 50) != 1)
    return 4;
  return rdEM_vote(S, N, answer);
}
