// Pixel runs: the storage in which a component keeps its runs row by row,
// its allocator, and the row sources that read stored runs back.
#include "tqd/layout/lbs_runs.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_records.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Hands out 8-byte-aligned blocks with a header in front, taken from size lists or cut off the
// front of an arena, and turns a component's stored runs into complete scan rows. Freed blocks go
// back to the arena front when they end there, otherwise onto a size list. The row sources share
// one shape: they walk the stored runs of one row from left to right and fill the gaps with colour
// 0 through LBS_RunWriter. The skewed source also moves its boundary lines on, so it depends on
// being called row after row.
constexpr uint64_t kHeader = sizeof(LBS_FreeBlock);

uint64_t round8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

LBS_FreeBlock* header_of(void* usable) { return static_cast<LBS_FreeBlock*>(usable) - 1; }

// Files a block one list below its size class. The allocator starts at the class of the request
// itself, so a block it finds there is of a higher class than the request and needs no size check.
// The result is -1 for the lowest class, which callers must test.
int list_for(uint64_t size_field) {
  return static_cast<int>(lbs_fl_size_class(size_field)) - 1;
}

const LBS_RowRuns& row_of(const LBS_ScanRequest* request, uint32_t row) {
  return request->source[row - request->source_y0];
}

// Sets x for start_row by going back from the end point (xb, yb), then moves it outwards by half a
// step, at least half a pixel. From (10, 0) to (20, 5) with start_row 0, step is 512 and x is
// 2560; widen is 256, so a left line starts at 2304 and a right one at 2816. A level line has no
// slope and takes the outer end.
void init_line(LBS_BoundLine* line, uint16_t start_row, uint16_t xa, uint16_t ya, uint16_t xb,
               uint16_t yb, bool right) {
  if (ya == yb) {
    line->step = 0;
    line->x = (right ? std::max(xa, xb) : std::min(xa, xb)) * 256;
    return;
  }
  const int64_t dx = int64_t{xb} - xa;
  const int64_t dy = int64_t{yb} - ya;
  const int64_t step = dx * 256 / dy;
  const int64_t widen = std::max<int64_t>(std::llabs(step), 256) / 2;
  const int64_t x = int64_t{xb} * 256 - (int64_t{yb} - start_row) * dx * 256 / dy;
  line->step = static_cast<int32_t>(step);
  line->x = static_cast<int32_t>(right ? x + widen : x - widen);
}

}  // namespace

// Small requests take the first block on a list of sufficient class, whole and unsplit, so the
// capacity can exceed the request. The link is cleared because owners use it to chain their own
// blocks. Returns null after noting exhaustion.
void* lbs_pr_alloc(LBS_Context* ctx, uint64_t size) {
  const uint64_t n = round8(size);
  if (n < LBS_LARGE_BLOCK) {
    for (uint32_t list = lbs_fl_size_class(n); list < LBS_SIZE_LISTS; ++list) {
      if (LBS_FreeBlock* block = ctx->size_lists[list]) {
        ctx->size_lists[list] = block->link;
        block->link = nullptr;
        return block + 1;
      }
    }
  } else if (void* usable = lbs_mem_freelist_search(ctx, n)) {
    header_of(usable)->link = nullptr;
    return usable;
  }
  // Fresh blocks get twice the rounded size: a request for 20 bytes becomes 24 and the block holds
  // 48. The surplus can be given back through lbs_pr_trunc.
  const uint64_t length = 2 * n + kHeader;
  if (length <= ctx->arena_left) {
    auto* block = reinterpret_cast<LBS_FreeBlock*>(ctx->arena_front);
    ctx->arena_front += length;
    ctx->arena_left -= length;
    ctx->arena_last = reinterpret_cast<uint8_t*>(block);
    block->size = 2 * n;
    block->link = nullptr;
    return block + 1;
  }
  // Last resort when the arena is too short: small requests, which have so far only tried their
  // size lists, now get the wider search too.
  ctx->failure_flags |= FAIL_SEARCHED_LISTS;
  if (void* usable = lbs_mem_freelist_search(ctx, n)) {
    header_of(usable)->link = nullptr;
    return usable;
  }
  lbs_mem_note_exhausted(ctx);
  return nullptr;
}

// `usable` must be a non-null pointer to a headed block, as the header is read at once. A block
// that ends at the arena front just moves the front back; one too small for a list is dropped
// without being reused.
void lbs_pr_free(LBS_Context* ctx, void* usable) {
  LBS_FreeBlock* block = header_of(usable);
  auto* start = reinterpret_cast<uint8_t*>(block);
  if (start + kHeader + block->size == ctx->arena_front) {
    ctx->arena_left += block->size + kHeader;
    ctx->arena_front = start;
    if (ctx->arena_last == start) ctx->arena_last = nullptr;
    return;
  }
  const int list = list_for(block->size);
  if (list < 0) return;
  block->link = ctx->size_lists[list];
  ctx->size_lists[list] = block;
}

// Gives back the part of the block behind new_end, rounded up to 8 bytes. It can only shrink: an
// end before the block counts as its start, and one past its capacity changes nothing.
void lbs_pr_trunc(LBS_Context* ctx, void* usable, void* new_end) {
  LBS_FreeBlock* block = header_of(usable);
  auto* p = static_cast<uint8_t*>(usable);
  auto* end = reinterpret_cast<uint8_t*>(
      (reinterpret_cast<uintptr_t>(new_end) + 7) & ~uintptr_t{7});
  if (end < p) end = p;
  const uint64_t kept = static_cast<uint64_t>(end - p);
  if (kept >= block->size) return;
  const uint64_t tail = block->size - kept;
  if (p + block->size == ctx->arena_front) {
    block->size = kept;
    ctx->arena_front = end;
    ctx->arena_left += tail;
    if (ctx->arena_last == end) ctx->arena_last = nullptr;
    return;
  }
  // The tail needs a header of its own plus some usable bytes. Both tests come before the size is
  // changed, so a tail that cannot be listed stays part of the block.
  if (tail < 17) return;
  const int list = list_for(tail - kHeader);
  if (list < 0) return;
  block->size = kept;
  auto* rest = reinterpret_cast<LBS_FreeBlock*>(end);
  rest->size = tail - kHeader;
  rest->link = ctx->size_lists[list];
  ctx->size_lists[list] = rest;
}

void lbs_pr_free_pixelruns(LBS_Context* ctx, LBS_Component* cc) {
  for (LBS_StoredRun* block = cc->run_blocks; block;) {
    // Read the link before freeing, since lbs_pr_free may overwrite it with a size list link.
    auto* older = reinterpret_cast<LBS_StoredRun*>(header_of(block)->link);
    lbs_pr_free(ctx, block);
    block = older;
  }
  if (cc->row_runs) lbs_pr_free(ctx, cc->row_runs);
  cc->run_blocks = nullptr;
  cc->row_runs = nullptr;
  cc->row_last = nullptr;
  cc->run_next = nullptr;
  cc->run_slots_free = 0;
  cc->row_slots_free = 0;
}

// Does no clipping, so the stored runs must lie within x0..x1. With x0 5, x1 20 and one stored run
// 8..10, the row becomes 5..7 colour 0, 8..10 colour 1 and 11..20 colour 0. An empty row has last
// = -1 and gives a single run of colour 0.
int32_t lbs_pr_runs_from_CC(LBS_Context*, const LBS_ScanRequest* request, uint32_t row,
                            LBS_Run* runs, int16_t* last) {
  LBS_RunWriter out(runs);
  const LBS_RowRuns& stored = row_of(request, row);
  uint32_t x = request->x0;
  for (int i = 0; i <= stored.last; ++i) {
    const LBS_StoredRun& run = stored.runs[i];
    if (run.x0 > x) out.add(x, run.x0 - 1u, 0);
    out.add(run.x0, run.x1, 1);
    x = run.x1 + 1u;
  }
  if (x <= request->x1) out.add(x, request->x1, 0);
  return out.finish(last);
}

int32_t lbs_pr_runs_from_skewed_rect(LBS_Context*, const LBS_ScanRequest* request, uint32_t row,
                                     LBS_Run* runs, int16_t* last) {
  LBS_SkewBounds* b = request->bounds;
  const int64_t x0 = request->x0;
  const int64_t x1 = request->x1;
  // The inner one of each pair of lines counts, and the request limits both sides.
  const int64_t left = std::max<int64_t>(std::max(b->left1.x, b->left2.x) / 256, x0);
  const int64_t right = std::min<int64_t>(x1, std::min(b->right1.x, b->right2.x) / 256);
  // Move to the next row before the early return below, or a blank row would leave the lines
  // behind.
  for (LBS_BoundLine* line : {&b->left1, &b->left2, &b->right1, &b->right2}) line->x += line->step;

  LBS_RunWriter out(runs);
  const LBS_RowRuns& stored = row_of(request, row);
  int i = 0;
  while (i <= stored.last && stored.runs[i].x1 < left) ++i;
  if (i > stored.last || left > right || stored.runs[i].x0 > right) {
    out.add(static_cast<uint32_t>(x0), static_cast<uint32_t>(x1), 0);
    return out.finish(last);
  }
  int64_t x = x0;
  for (; i <= stored.last && stored.runs[i].x0 <= right; ++i) {
    const int64_t start = std::max<int64_t>(stored.runs[i].x0, left);
    const int64_t end = std::min<int64_t>(stored.runs[i].x1, right);
    if (start > x) out.add(static_cast<uint32_t>(x), static_cast<uint32_t>(start - 1), 0);
    out.add(static_cast<uint32_t>(start), static_cast<uint32_t>(end), 1);
    x = end + 1;
  }
  if (x <= x1) out.add(static_cast<uint32_t>(x), static_cast<uint32_t>(x1), 0);
  return out.finish(last);
}

LBS_EXPORT int32_t lbs_pr_runs_from_stored_runs(LBS_Context*, const LBS_ScanRequest* request,
                                                uint32_t row, LBS_Run* runs, int16_t* last) {
  LBS_RunWriter out(runs);
  const LBS_RowRuns& stored = row_of(request, row);
  const uint32_t x0 = request->x0;
  const uint32_t x1 = request->x1;
  uint32_t x = x0;
  for (int i = 0; i <= stored.last; ++i) {
    const LBS_StoredRun& run = stored.runs[i];
    // Stored runs stand in x order, so those left of the window are skipped and the first one
    // beyond it ends the walk.
    if (run.x1 < x0) continue;
    if (run.x0 > x1) break;
    const uint32_t start = std::max<uint32_t>(run.x0, x0);
    const uint32_t end = std::min<uint32_t>(run.x1, x1);
    if (start > x) out.add(x, start - 1, 0);
    out.add(start, end, 1);
    x = end + 1;
  }
  if (x <= x1) out.add(x, x1, 0);
  return out.finish(last);
}

void lbs_pr_init_incr_line_left(LBS_BoundLine* line, uint16_t start_row, uint16_t xa,
                                uint16_t ya, uint16_t xb, uint16_t yb) {
  init_line(line, start_row, xa, ya, xb, yb, false);
}

void lbs_pr_init_incr_line_right(LBS_BoundLine* line, uint16_t start_row, uint16_t xa,
                                 uint16_t ya, uint16_t xb, uint16_t yb) {
  init_line(line, start_row, xa, ya, xb, yb, true);
}

// An upright box needs one line a side; the second is a copy, so taking the inner of the two
// changes nothing.
void lbs_pr_init_boundaries(LBS_SkewBounds* bounds, const int32_t box[4]) {
  const auto x0 = static_cast<uint16_t>(box[0]);
  const auto y0 = static_cast<uint16_t>(box[1]);
  const auto x1 = static_cast<uint16_t>(box[2]);
  const auto y1 = static_cast<uint16_t>(box[3]);
  lbs_pr_init_incr_line_left(&bounds->left1, y0, x0, y0, x0, y1);
  lbs_pr_init_incr_line_right(&bounds->right1, y0, x1, y0, x1, y1);
  bounds->left2 = bounds->left1;
  bounds->right2 = bounds->right1;
}

// Adds up the outline in pixel edges: the top and bottom rows, two sides for each run, and between
// neighbouring rows the pixels without a partner. Two rows of 0..2 give 3 + 3 + 4 + 0 = 10. Other
// kinds of region, or a component without stored runs, give 0.
LBS_EXPORT uint32_t lbs_pr_count_cc_edges(const LBS_Region* region) {
  if (!region || region->kind != KIND_CC) return 0;
  const auto* cc = static_cast<const LBS_Component*>(region);
  if (!cc->row_runs) return 0;
  const uint32_t rows = uint32_t{cc->y1} - cc->y0 + 1;
  auto length_of = [](const LBS_RowRuns& row) {
    uint32_t sum = 0;
    for (int i = 0; i <= row.last; ++i) sum += uint32_t{row.runs[i].x1} - row.runs[i].x0 + 1;
    return sum;
  };
  uint32_t edges = length_of(cc->row_runs[0]) + length_of(cc->row_runs[rows - 1]);
  for (uint32_t r = 0; r < rows; ++r) edges += 2 * static_cast<uint32_t>(cc->row_runs[r].last + 1);
  for (uint32_t r = 1; r < rows; ++r) {
    const LBS_RowRuns& above = cc->row_runs[r - 1];
    const LBS_RowRuns& below = cc->row_runs[r];
    uint32_t overlap = 0;
    for (int i = 0, j = 0; i <= above.last && j <= below.last;) {
      const uint32_t lo = std::max(above.runs[i].x0, below.runs[j].x0);
      const uint32_t hi = std::min(above.runs[i].x1, below.runs[j].x1);
      if (lo <= hi) overlap += hi - lo + 1;
      // Move past the run that ends first; the other may still overlap the next one.
      if (above.runs[i].x1 < below.runs[j].x1) ++i; else ++j;
    }
    edges += length_of(above) + length_of(below) - 2 * overlap;
  }
  return edges;
}
