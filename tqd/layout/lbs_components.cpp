// Connected-component detection: rows of runs become components arranged in
// a containment tree under a root made for the scanned rectangle. Background
// is 4-connected, foreground 8-connected, so the nesting alternates in colour.
#include "tqd/layout/lbs_components.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_runs.h"

#include <algorithm>
#include <cstring>

namespace {

// Stands for a bottom row not yet known. As last_row it differs from the row being stored, which
// makes the first store_run open a row descriptor.
constexpr uint16_t kOpenRow = 65535;
constexpr uint32_t kMaxRunsPerBlock = 2000;
constexpr uint32_t kRowArrayStep = 30;

// ---------------------------------------------------------------- ordered lists

// (y1, x1, x0, y0) of p after that of q.
template <class T>
bool after(const T* p, const T* q) {
  // The bottom row comes first in the order because components are completed row by row, so
  // appending mostly keeps the lists sorted. The other coordinates settle ties.
  if (p->y1 != q->y1) return p->y1 > q->y1;
  if (p->x1 != q->x1) return p->x1 > q->x1;
  if (p->x0 != q->x0) return p->x0 > q->x0;
  return p->y0 > q->y0;
}

// Merges the ordered list b into the ordered list a.
template <class T, T* T::*Next, T* T::*Prev>
void merge_ordered(T** a_first, T** a_last, T* b_first, T* b_last) {
  if (!b_first) return;
  if (!*a_first) {
    *a_first = b_first;
    *a_last = b_last;
    return;
  }
  // The lists often do not overlap in order. This test and the next one then splice them with a
  // few links instead of walking the nodes.
  if (!after(*a_last, b_first)) {
    (*a_last)->*Next = b_first;
    b_first->*Prev = *a_last;
    *a_last = b_last;
    return;
  }
  if (!after(b_last, *a_first)) {
    b_last->*Next = *a_first;
    (*a_first)->*Prev = b_last;
    *a_first = b_first;
    return;
  }
  // From the tails: the larger node goes in front of what is merged so far.
  T* a = *a_last;
  T* b = b_last;
  T* merged = nullptr;
  T* merged_last = nullptr;
  while (a && b) {
    T* take;
    if (after(b, a)) {
      take = b;
      b = b->*Prev;
    } else {
      take = a;
      a = a->*Prev;
    }
    take->*Next = merged;
    if (merged)
      merged->*Prev = take;
    else
      merged_last = take;
    merged = take;
  }
  // Both lists had nodes, so the loop took at least one and merged is not null. One list is used
  // up and the other still has its original head, which becomes the head of the result.
  T* rest = a ? a : b;
  T* first = merged;
  if (rest) {
    rest->*Next = merged;
    merged->*Prev = rest;
    first = a ? *a_first : b_first;
  }
  first->*Prev = nullptr;
  *a_first = first;
  *a_last = merged_last;
}

// ---------------------------------------------------------------- the scan

struct Scan {
  LBS_Context* ctx;
  const LBS_ScanRequest* request;
  lbs_row_source source;
  LBS_Component* root;
  bool background_only;
  // Buffers for two rows, used alternately: while one is filled the other still holds the previous
  // row.
  LBS_Run* rows[2];
};

bool stores_runs(const LBS_Context* ctx, uint8_t colour) {
  // Without stored runs row_runs stays null, and the later steps take that as the sign to skip all
  // run storage.
  return !(ctx->option_flags & (colour ? OPT_NO_FG_RUNS : OPT_NO_BG_RUNS));
}

uint32_t length_of(const LBS_Run& run) { return uint32_t{run.x1} - run.x0 + 1; }

LBS_Component* cc_of(const LBS_Run& run) { return static_cast<LBS_Component*>(run.component); }

// Row array of `slots` descriptors; row_slots_free counts what the block holds
// beyond `used`.
bool replace_row_array(LBS_Context* ctx, LBS_Component* cc, uint32_t slots, uint32_t used) {
  auto* rows = static_cast<LBS_RowRuns*>(lbs_pr_alloc(ctx, uint64_t{slots} * sizeof(LBS_RowRuns)));
  if (!rows) return false;
  if (cc->row_runs) {
    std::memcpy(rows, cc->row_runs, used * sizeof(LBS_RowRuns));
    lbs_pr_free(ctx, cc->row_runs);
  }
  // The allocator may give more than was asked, so the free count comes from the real capacity,
  // capped because the field has 16 bits.
  const uint64_t capacity = lbs_pr_capacity(rows) / sizeof(LBS_RowRuns);
  cc->row_runs = rows;
  // Null tells store_run that no descriptor is in use yet and that it has to start at the first
  // one.
  cc->row_last = used ? rows + used - 1 : nullptr;
  cc->row_slots_free = static_cast<uint16_t>(std::min<uint64_t>(capacity - used, 65535));
  return true;
}

// A new run block at the head of run_blocks holding room for `runs` runs.
LBS_StoredRun* new_run_block(LBS_Context* ctx, LBS_Component* cc, uint32_t runs) {
  auto* block = static_cast<LBS_StoredRun*>(lbs_pr_alloc(ctx, uint64_t{runs} * sizeof(LBS_StoredRun)));
  if (!block) return nullptr;
  (reinterpret_cast<LBS_FreeBlock*>(block) - 1)->link = reinterpret_cast<LBS_FreeBlock*>(cc->run_blocks);
  // The link to the older block sits in the header just in front of the runs. run_blocks therefore
  // points at the newest block, and older_block walks toward the upper rows.
  cc->run_blocks = block;
  return block;
}

uint32_t block_runs(const LBS_StoredRun* block) {
  return static_cast<uint32_t>(lbs_pr_capacity(block) / sizeof(LBS_StoredRun));
}

LBS_StoredRun* older_block(const LBS_StoredRun* block) {
  return reinterpret_cast<LBS_StoredRun*>((reinterpret_cast<const LBS_FreeBlock*>(block) - 1)->link);
}

bool start_storage(Scan& scan, LBS_Component* cc, uint32_t row) {
  // Rows the component can still cover, this one included, so that one starting near the bottom
  // asks for little: with y1 = 99 and row = 95 that is 5 descriptors and room for 15 runs.
  const uint32_t rows_left = scan.request->y1 - row + 1;
  if (!replace_row_array(scan.ctx, cc, std::min(rows_left, kRowArrayStep), 0)) return false;
  LBS_StoredRun* block = new_run_block(scan.ctx, cc, 3 * std::min(rows_left, 10u));
  if (!block) return false;
  cc->run_next = block;
  cc->run_slots_free = block_runs(block);
  return true;
}

// Appends a run of row `row` to the component's stored runs.
bool store_run(Scan& scan, LBS_Component* cc, uint32_t row, const LBS_Run& run) {
  if (!cc->row_runs) return true;
  LBS_Context* ctx = scan.ctx;
  if (row != cc->last_row) {
    if (cc->row_slots_free == 0) {
      // A component has runs in every row from y0 to the current one, so row - y0 is the number of
      // descriptors already filled and also the index of the new one.
      const uint32_t used = row - cc->y0;
      if (!replace_row_array(ctx, cc, used + kRowArrayStep, used)) return false;
    }
    cc->row_last = cc->row_last ? cc->row_last + 1 : cc->row_runs;
    --cc->row_slots_free;
    cc->row_last->runs = cc->run_next;
    // last is the index of the row's last run, not a count, so -1 is an empty row and the
    // increment after storing makes it 0.
    cc->row_last->last = -1;
    cc->last_row = static_cast<uint16_t>(row);
  }
  if (cc->run_slots_free == 0) {
    // The row's runs move along so that they stay together. A row wider than
    // one block's worth gets a block that holds it.
    const uint32_t in_row = static_cast<uint32_t>(cc->row_last->last + 1);
    // A descriptor has one pointer for the whole row, so its runs cannot be split over two blocks.
    // With 30 runs so far and 2 in this row the new block takes 30, of which the 2 moved ones are
    // the start.
    const uint32_t wanted = std::max(std::min(cc->run_count, kMaxRunsPerBlock), in_row + 1);
    LBS_StoredRun* block = new_run_block(ctx, cc, wanted);
    if (!block) return false;
    std::memcpy(block, cc->row_last->runs, in_row * sizeof(LBS_StoredRun));
    cc->row_last->runs = block;
    cc->run_next = block + in_row;
    cc->run_slots_free = block_runs(block) - in_row;
  }
  cc->run_next->x0 = run.x0;
  cc->run_next->x1 = run.x1;
  ++cc->run_next;
  --cc->run_slots_free;
  ++cc->row_last->last;
  return true;
}

LBS_Component* new_component(Scan& scan, const LBS_Run& run, uint32_t row) {
  LBS_Component* cc = lbs_cc_new(scan.ctx, run.x0, row, run.x1, kOpenRow);
  if (!cc) return nullptr;
  // open_runs counts the runs on the lower front of the component that may still continue
  // downward. The component is complete when it reaches zero.
  cc->open_runs = 1;
  cc->pixel_count = length_of(run);
  cc->colour = run.colour;
  cc->last_row = kOpenRow;
  if (stores_runs(scan.ctx, run.colour) && !start_storage(scan, cc, row)) return nullptr;
  return cc;
}

bool is_speck(const LBS_Context* ctx, const LBS_Component* cc) {
  return cc->width <= ctx->speck_size && cc->height <= ctx->speck_size &&
         (cc->cc_flags & CC_EDGES) == 0 && !(cc->colour == 1 && (cc->cc_flags & CC_CREATED_BY_SPLIT));
}

// Stored runs are released before the node goes back to the free list, since lbs_cc_new clears the
// node and would lose the pointers to them.
void release_component(LBS_Context* ctx, LBS_Component* cc) {
  if (cc->row_runs) lbs_pr_free_pixelruns(ctx, cc);
  lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_cc), cc);
}

// Components completed in one row need not arrive from left to right, so the search goes back over
// those with the same y1 and a larger x1. With 30 and 50 in the list, 40 goes between them.
void insert_inner(LBS_Component* enclosing, LBS_Component* cc) {
  LBS_Region* at = enclosing->inner_last;
  while (at && at->y1 == cc->y1 && at->x1 > cc->x1) at = at->inner_prev;
  cc->inner_prev = at;
  // A reference to the slot that points at the successor, either the link of a node or the head of
  // the list, so one assignment covers insertion at the front too.
  LBS_Region*& following = at ? at->link : enclosing->inner_first;
  cc->link = following;
  if (following)
    following->inner_prev = cc;
  else
    enclosing->inner_last = cc;
  following = cc;
  ++enclosing->inner_count;
}

// Puts a completed component into its enclosing component: as a speck record
// when it is one (and specks are looked for), else in the inner list.
int32_t place(Scan& scan, LBS_Component* cc, LBS_Component* enclosing, bool speck_test) {
  LBS_Context* ctx = scan.ctx;
  if (speck_test && is_speck(ctx, cc)) {
    // With this option no record is made, but the count below still goes up, so speck_count can be
    // larger than the length of the speck list.
    if (!(ctx->option_flags & OPT_NO_SPECKS)) {
      auto* speck = static_cast<LBS_Speck*>(lbs_mem_alloc(ctx, sizeof(LBS_Speck)));
      if (!speck) return LBS_ERR_NO_MEMORY;
      *speck = {};
      speck->x0 = cc->x0;
      speck->y0 = cc->y0;
      speck->x1 = cc->x1;
      speck->y1 = cc->y1;
      speck->region_class = CLASS_TOO_SMALL;
      speck->kind = KIND_SPECK;
      speck->area = static_cast<uint16_t>(cc->area_total);
      // Remembers the last inner component at this moment, which places the speck relative to the
      // inner list although it is kept in a list of its own.
      speck->inner_at = enclosing->inner_last;
      speck->inner_prev = enclosing->speck_last;
      if (enclosing->speck_last)
        enclosing->speck_last->link = speck;
      else
        enclosing->speck_first = speck;
      enclosing->speck_last = speck;
    }
    ++enclosing->speck_count;
    // A grid cell covers 16 by 16 pixels and is chosen by the upper left corner: x0 = 37, y0 = 20
    // with 10 cells across is cell 1 * 10 + 2 = 12.
    if ((ctx->option_flags & OPT_DETECTING) && ctx->cell_grid_a)
      lbs_cc_count_speck(&ctx->cell_grid_a[(cc->y0 >> 4) * ctx->cells_across + (cc->x0 >> 4)],
                         cc->colour);
    // The node may be reused from here on, so callers must be done with cc before they place it
    // with the speck test on.
    release_component(ctx, cc);
    return LBS_OK;
  }
  // A completed component gets no more runs, so the unused ends of its row array and newest block
  // are given back and both free counts are set to zero.
  if (cc->row_runs) {
    lbs_pr_trunc(ctx, cc->row_runs, cc->row_last + 1);
    lbs_pr_trunc(ctx, cc->run_blocks, cc->run_next);
    cc->row_slots_free = 0;
    cc->run_slots_free = 0;
  }
  insert_inner(enclosing, cc);
  return LBS_OK;
}

// Adds an enclosed area to `enclosing` and, when that one is already complete
// (possible on the last row, along the right edge), to the components above
// it until one that is still open: area_total stays the filled area.
void add_area(LBS_Component* enclosing, uint32_t area) {
  // An open component passes its whole area on when it completes itself, so going beyond it would
  // count this area twice. A completed one has already done so and its ancestors must be corrected
  // here.
  for (LBS_Component* at = enclosing; at; at = at->enclosing) {
    at->area_total += area;
    if (at->open_runs != 0) break;
  }
}

void set_size(LBS_Component* cc) {
  cc->width = static_cast<uint16_t>(cc->x1 + 1 - cc->x0);
  cc->height = static_cast<uint16_t>(cc->y1 + 1 - cc->y0);
}

// A component whose last open run was closed in row `row` by `closer`.
int32_t complete(Scan& scan, LBS_Component* cc, LBS_Component* closer, uint32_t row) {
  // The closing was noticed in `row`, where no run continued the component, so its last row is the
  // one before.
  cc->y1 = static_cast<uint16_t>(row - 1);
  cc->area_total += cc->pixel_count;
  const bool both_sides =
      (cc->cc_flags & (CC_LEFT_EDGE | CC_RIGHT_EDGE)) == (CC_LEFT_EDGE | CC_RIGHT_EDGE);
  // A component that reaches from the left to the right edge cannot lie inside another one. In a
  // background-only scan the closer is foreground without a component, so the root takes its
  // place.
  LBS_Component* enclosing = both_sides || scan.background_only ? scan.root : closer;
  if (both_sides) cc->enclosing = scan.root;
  // The area is passed on before place, which may turn the component into a speck and release it.
  add_area(enclosing, cc->area_total);
  set_size(cc);
  return place(scan, cc, enclosing, true);
}

// Merges the stored runs of the absorbed component into the survivor's.
bool merge_stored_runs(Scan& scan, LBS_Component* survivor, LBS_Component* absorbed) {
  LBS_Context* ctx = scan.ctx;
  // The component that starts higher keeps its row array, because descriptors are indexed by the
  // distance from the top row. This is independent of which one survives.
  LBS_Component* keeper = absorbed->y0 < survivor->y0 ? absorbed : survivor;
  LBS_Component* other = keeper == survivor ? absorbed : survivor;
  const uint32_t common = other->y0;
  const uint32_t keeper_last = keeper->last_row;
  const uint32_t other_last = other->last_row;
  // Both components have runs in the previous row and at most one more in the current row, so the
  // merge extends the keeper by no more than one descriptor.
  const uint32_t merged_last = std::max(keeper_last, other_last);

  uint32_t needed = 0;
  for (uint32_t y = common; y <= merged_last; ++y) {
    if (y <= keeper_last) needed += static_cast<uint32_t>(keeper->row_runs[y - keeper->y0].last + 1);
    if (y <= other_last) needed += static_cast<uint32_t>(other->row_runs[y - other->y0].last + 1);
  }
  const uint32_t s = survivor->run_count + 2 * absorbed->run_count;
  // Extra room lets the merged component grow without a new block at once: 40 runs joined with 10
  // give s = 60 and a block for 120.
  const uint32_t room = s <= 29 ? 60 : s <= 120 ? 2 * s : 2 * needed;

  // The keeper's row array grows first when it has no spare descriptor, so
  // that it can reach the last merged row.
  const uint32_t used = keeper_last - keeper->y0 + 1;
  if (keeper->row_slots_free == 0 && !replace_row_array(ctx, keeper, 2 * used, used)) return false;
  auto* merged = static_cast<LBS_StoredRun*>(lbs_pr_alloc(ctx, uint64_t{room} * sizeof(LBS_StoredRun)));
  if (!merged) return false;

  LBS_StoredRun* out = merged;
  for (uint32_t y = common; y <= merged_last; ++y) {
    const LBS_RowRuns* a = y <= keeper_last ? &keeper->row_runs[y - keeper->y0] : nullptr;
    const LBS_RowRuns* b = y <= other_last ? &other->row_runs[y - other->y0] : nullptr;
    LBS_StoredRun* row_start = out;
    int i = 0, j = 0;
    const int a_last = a ? a->last : -1;
    const int b_last = b ? b->last : -1;
    // Both rows are sorted by x0, and so is the result. A component without runs in this row has
    // last = -1 and the other one is simply copied.
    while (i <= a_last || j <= b_last) {
      if (j > b_last || (i <= a_last && a->runs[i].x0 < b->runs[j].x0))
        *out++ = a->runs[i++];
      else
        *out++ = b->runs[j++];
    }
    // Overwrites the descriptor that `a` points to, which is possible only because its runs have
    // been copied by now.
    keeper->row_runs[y - keeper->y0] = {row_start, static_cast<int16_t>(out - row_start - 1)};
  }
  if (merged_last > keeper_last) --keeper->row_slots_free;

  // The keeper's blocks keep the rows above the common part; the rest goes.
  LBS_StoredRun* kept = nullptr;
  // Blocks are linked from newest to oldest, so all blocks in front of the one holding the row
  // above the common part contain merged rows only and can go. If the two start in the same row,
  // kept stays null and every old block is freed.
  if (common > keeper->y0) {
    const LBS_RowRuns& above = keeper->row_runs[common - 1 - keeper->y0];
    for (LBS_StoredRun* block = keeper->run_blocks; block; block = older_block(block)) {
      if (above.runs >= block && above.runs < block + block_runs(block)) {
        kept = block;
        break;
      }
    }
  }
  for (LBS_StoredRun* block = keeper->run_blocks; block != kept;) {
    LBS_StoredRun* older = older_block(block);
    lbs_pr_free(ctx, block);
    block = older;
  }
  if (kept) {
    const LBS_RowRuns& above = keeper->row_runs[common - 1 - keeper->y0];
    lbs_pr_trunc(ctx, kept, above.runs + above.last + 1);
  }
  for (LBS_StoredRun* block = other->run_blocks; block;) {
    LBS_StoredRun* older = older_block(block);
    lbs_pr_free(ctx, block);
    block = older;
  }
  lbs_pr_free(ctx, other->row_runs);

  (reinterpret_cast<LBS_FreeBlock*>(merged) - 1)->link = reinterpret_cast<LBS_FreeBlock*>(kept);
  // The survivor takes over the storage whoever was the keeper. Its y0 is still the old one here,
  // so row_last is computed from the keeper's; join lowers y0 afterwards.
  survivor->row_runs = keeper->row_runs;
  survivor->row_slots_free = keeper->row_slots_free;
  survivor->row_last = keeper->row_runs + (merged_last - keeper->y0);
  survivor->last_row = static_cast<uint16_t>(merged_last);
  survivor->run_blocks = merged;
  survivor->run_next = out;
  survivor->run_slots_free = block_runs(merged) - static_cast<uint32_t>(out - merged);
  absorbed->row_runs = nullptr;
  absorbed->run_blocks = nullptr;
  return true;
}

// The current run `ci` connects the previous runs `left` and `right`; the
// component of `right` joins that of `left`.
int32_t join(Scan& scan, LBS_Run* current, int ci, LBS_Run* previous, int previous_last, int left,
             int right) {
  LBS_Component* survivor = cc_of(previous[left]);
  LBS_Component* absorbed = cc_of(previous[right]);
  if (!current[ci].component) current[ci].component = survivor;
  // Marks the run as continued, so the closing loop of next_row does not treat it as a dead end.
  previous[right].links = 1;
  // Two branches of one component meet again, as at the bottom of a ring, and two open runs become
  // one.
  if (survivor == absorbed) {
    --survivor->open_runs;
    return LBS_OK;
  }

  // Relabel the absorbed component's other open runs: ahead in the previous
  // row, behind in the current one.
  previous[right].component = survivor;
  // The right run has just been relabelled, hence one less. Neighbouring runs alternate in colour,
  // so the search moves in steps of two, and it stops as soon as all have been found.
  uint32_t to_find = absorbed->open_runs - 1u;
  for (int ahead = right + 2, behind = ci - 2; to_find > 0 && (ahead <= previous_last || behind >= 0);
       ahead += 2, behind -= 2) {
    if (ahead <= previous_last && previous[ahead].component == absorbed) {
      previous[ahead].component = survivor;
      --to_find;
    }
    if (to_find > 0 && behind >= 0 && current[behind].component == absorbed) {
      current[behind].component = survivor;
      --to_find;
    }
  }

  lbs_cc_merge_lists(&survivor->inner_first, &survivor->inner_last, absorbed->inner_first,
                     absorbed->inner_last);
  survivor->inner_count += absorbed->inner_count;
  lbs_cc_merge_speck_lists(&survivor->speck_first, &survivor->speck_last, absorbed->speck_first,
                           absorbed->speck_last);
  if (survivor->row_runs && absorbed->row_runs && !merge_stored_runs(scan, survivor, absorbed))
    return LBS_ERR_NO_MEMORY;

  // The totals are added after merge_stored_runs, which still needs the separate run counts and
  // top rows of both components.
  survivor->run_count += absorbed->run_count;
  survivor->speck_count += absorbed->speck_count;
  survivor->pixel_count += absorbed->pixel_count;
  survivor->area_total += absorbed->area_total;
  survivor->perimeter += absorbed->perimeter;
  survivor->cc_flags |= absorbed->cc_flags;
  // All open runs of both remain except that the two connected ones now continue as one: 3 and 2
  // become 4.
  survivor->open_runs = static_cast<uint16_t>(survivor->open_runs + absorbed->open_runs - 1);
  survivor->y0 = std::min(survivor->y0, absorbed->y0);
  survivor->x0 = std::min(survivor->x0, absorbed->x0);
  survivor->x1 = std::max(survivor->x1, absorbed->x1);
  // No run refers to the absorbed node any more, and its lists and stored runs belong to the
  // survivor, so it can be reused.
  lbs_mem_node_put(reinterpret_cast<void**>(&scan.ctx->fl_cc), absorbed);
  return LBS_OK;
}

int32_t read_row(Scan& scan, uint32_t row, LBS_Run*& runs, int& last) {
  // The parity of the row picks the buffer: row 10 uses the second and row 11 the first, so
  // reading a row never overwrites the one before it.
  runs = scan.rows[~row & 1];
  int16_t last16 = 0;
  // The source has to deliver at least one run, with component null and links zero where nothing
  // is connected yet. The buffer is used every second row, and old values would look like
  // connections.
  const int32_t code = scan.source(scan.ctx, scan.request, row, runs, &last16);
  if (code != LBS_OK) return code;
  last = last16;
  runs[0].flags |= RUN_FIRST;
  runs[last].flags |= RUN_LAST;
  // The marks can overlap: with two runs the first is also the second last, and the last is also
  // the second. A single run is both first and last.
  if (last > 0) {
    runs[1].flags |= RUN_SECOND;
    runs[last - 1].flags |= RUN_SECOND_LAST;
  }
  return LBS_OK;
}

// Runs without a component occur in a background-only scan, where foreground is skipped. The marks
// decide later whether a component belongs directly under the root.
void mark_side_edges(LBS_Run* runs, int last) {
  if (LBS_Component* first = cc_of(runs[0])) first->cc_flags |= CC_LEFT_EDGE;
  if (LBS_Component* final = cc_of(runs[last])) final->cc_flags |= CC_RIGHT_EDGE;
}

bool takes_part(const Scan& scan, const LBS_Run& run) {
  return !scan.background_only || run.colour == 0;
}

int32_t first_row(Scan& scan, LBS_Run* runs, int last) {
  const uint32_t row = scan.request->y0;
  for (int i = 0; i <= last; ++i) {
    if (!takes_part(scan, runs[i])) continue;
    LBS_Component* cc = new_component(scan, runs[i], row);
    if (!cc) return LBS_ERR_NO_MEMORY;
    runs[i].component = cc;
    cc->cc_flags |= CC_TOP_ROW;
    // The top edge and the two sides: a run of 5 pixels gives 7. Its lower edge is added when the
    // next row is known, or in close_last_row.
    cc->perimeter = length_of(runs[i]) + 2;
    cc->run_count = 1;
    if (!store_run(scan, cc, row, runs[i])) return LBS_ERR_NO_MEMORY;
  }
  mark_side_edges(runs, last);
  return LBS_OK;
}

int32_t next_row(Scan& scan, uint32_t row, LBS_Run* previous, int previous_last, LBS_Run* current,
                 int current_last) {
  const uint32_t right_edge = scan.request->x1;
  // The three positions only move to the right, together with the current run, so a row is handled
  // in one sweep over both run lists.
  int scan_from = 0;   // first previous run that may still touch a current run
  int close_next = 0;  // first previous run not yet settled
  int cover = 0;       // current run over the previous run being closed
  for (int ci = 0; ci <= current_last; ++ci) {
    LBS_Run& run = current[ci];
    const bool part = takes_part(scan, run);
    // A foreground run ending at 5 touches one starting at 6 in the next row, because 5 + 1
    // reaches 6. For background the margin is 0 and they stay apart.
    const uint32_t margin = run.colour ? 1 : 0;  // foreground touches diagonally
    while (scan_from < previous_last && previous[scan_from].x1 + 1u < run.x0) ++scan_from;

    uint32_t other_overlap = 0;
    int connected = -1;
    for (int pi = scan_from; pi <= previous_last && previous[pi].x0 <= run.x1 + 1u; ++pi) {
      LBS_Run& above = previous[pi];
      if (above.colour == run.colour) {
        if (!part || above.x0 > run.x1 + margin || above.x1 + margin < run.x0) continue;
        if (connected < 0) {
          run.component = above.component;
          // The first link continues the open run. Each further one is a branch and adds an open
          // run: a run 0 to 9 above runs 0 to 2 and 7 to 9 raises open_runs by one.
          if (++above.links > 1) ++cc_of(above)->open_runs;
        } else {
          const int32_t code = join(scan, current, ci, previous, previous_last, connected, pi);
          if (code != LBS_OK) return code;
        }
        connected = pi;
      } else if (above.x0 <= run.x1 && above.x1 >= run.x0) {
        // The shared border counts for both sides, as the lower edge of the run above and the
        // upper edge of this one. Runs 2 to 8 and 5 to 12 share 8 - 5 + 1 = 4 pixels.
        const uint32_t overlap = std::min(above.x1, run.x1) - std::max(above.x0, run.x0) + 1u;
        other_overlap += overlap;
        if (LBS_Component* below_edge = cc_of(above)) below_edge->perimeter += overlap;
      }
    }

    if (part) {
      LBS_Component* cc = cc_of(run);
      // No run above was connected, so a component starts here. Its pixels are counted on
      // creation, and only the other branch adds them.
      if (!cc) {
        cc = new_component(scan, run, row);
        if (!cc) return LBS_ERR_NO_MEMORY;
        run.component = cc;
      } else {
        cc->x0 = std::min(cc->x0, run.x0);
        cc->x1 = std::max(cc->x1, run.x1);
        cc->pixel_count += length_of(run);
      }
      cc->perimeter += 2 + other_overlap;
      ++cc->run_count;
      if (!store_run(scan, cc, row, run)) return LBS_ERR_NO_MEMORY;
    }

    // Previous runs that no later current run can reach are settled now; those
    // left unconnected close, inside the current run that covers them.
    for (; close_next <= previous_last; ++close_next) {
      LBS_Run& above = previous[close_next];
      // Foreground ending at 9 can still be touched by a current run starting at 10, so it has to
      // wait while run.x1 is 9. The limit to the right edge lets the last runs be settled as well.
      const uint32_t reach = std::min<uint32_t>(above.x1 + (above.colour ? 1u : 0u), right_edge);
      if (reach > run.x1) break;
      LBS_Component* cc = cc_of(above);
      if (above.links != 0 || !cc) continue;
      while (current[cover].x1 < above.x0) ++cover;
      // A dead end of a component that has other open runs only lowers the count. When the last
      // one closes, the current run below it belongs to the surrounding component.
      if (--cc->open_runs == 0) {
        const int32_t code = complete(scan, cc, cc_of(current[cover]), row);
        if (code != LBS_OK) return code;
      }
    }
  }
  // The marks are set after all joins of the row, so they go to surviving components.
  mark_side_edges(current, current_last);
  return LBS_OK;
}

// Closes everything still open on the last row of the rectangle.
int32_t close_last_row(Scan& scan, LBS_Run* runs, int last) {
  LBS_Component* root = scan.root;
  LBS_Component* waiting = nullptr;  // completed, enclosed by the next run's component
  for (int i = 0; i <= last; ++i) {
    LBS_Component* cc = cc_of(runs[i]);
    LBS_Component* before = i > 0 ? cc_of(runs[i - 1]) : nullptr;
    if (!cc) continue;
    // The rectangle ends below this row, so the whole length of the run counts as lower edge.
    cc->perimeter += length_of(runs[i]);
    if (waiting) {
      waiting->enclosing = cc;
      waiting->scratch = nullptr;
      // The run of cc is not yet counted as closed here, so add_area stops at cc, and the area
      // travels on with cc when that completes.
      add_area(cc, waiting->area_total);
      set_size(waiting);
      // Without the speck test nothing is released, which matters because runs further right may
      // still look back at components already placed.
      const int32_t code = place(scan, waiting, cc, false);
      if (code != LBS_OK) return code;
      waiting = nullptr;
    }
    --cc->open_runs;
    const uint32_t side = cc->cc_flags & (CC_LEFT_EDGE | CC_RIGHT_EDGE | CC_TOP_ROW);
    if (cc->open_runs > 0) {
      // A component on the right edge has no run after its last one to name the enclosing
      // component. The neighbour left of its first run on this row is remembered instead.
      if (side == CC_RIGHT_EDGE && !cc->scratch) cc->scratch = before;
      continue;
    }
    cc->y1 = static_cast<uint16_t>(scan.request->y1);
    cc->cc_flags |= CC_BOTTOM_ROW;
    cc->area_total += cc->pixel_count;
    LBS_Component* enclosing;
    // A component that reaches both the top and the bottom row, or both sides, divides the
    // rectangle and cannot be enclosed, so it goes to the root.
    if (scan.background_only || (side & CC_TOP_ROW) ||
        (side & (CC_LEFT_EDGE | CC_RIGHT_EDGE)) == (CC_LEFT_EDGE | CC_RIGHT_EDGE))
      enclosing = root;
    else if (side == CC_RIGHT_EDGE)
      enclosing = cc->scratch ? lbs_as_cc(cc->scratch) : before;
    else {
      waiting = cc;
      continue;
    }
    if (!enclosing) enclosing = root;
    if (enclosing == root && scan.background_only &&
        (side & (CC_LEFT_EDGE | CC_RIGHT_EDGE)) != (CC_LEFT_EDGE | CC_RIGHT_EDGE))
      cc->enclosing = nullptr;
    else
      cc->enclosing = enclosing;
    cc->scratch = nullptr;
    add_area(enclosing, cc->area_total);
    set_size(cc);
    const int32_t code = place(scan, cc, enclosing, false);
    if (code != LBS_OK) return code;
  }
  if (waiting) {  // cannot happen: the last run touches the right edge
    waiting->enclosing = root;
    add_area(root, waiting->area_total);
    set_size(waiting);
    return place(scan, waiting, root, false);
  }
  return LBS_OK;
}

int32_t run_scan(Scan& scan) {
  const LBS_ScanRequest* request = scan.request;
  // A row has at most one run per pixel, so width entries are enough. The buffers come from the
  // end of the arena, apart from the components, and the callers of detect give them back.
  for (LBS_Run*& buffer : scan.rows) {
    buffer = static_cast<LBS_Run*>(
        lbs_mem_alloc_from_end(scan.ctx, uint64_t{request->width} * sizeof(LBS_Run)));
    if (!buffer) return LBS_ERR_NO_MEMORY;
  }
  LBS_Run* previous = nullptr;
  int previous_last = 0;
  int32_t code = read_row(scan, request->y0, previous, previous_last);
  if (code == LBS_OK) code = first_row(scan, previous, previous_last);
  // The counter is wider than the 16-bit coordinates, so a rectangle ending at row 65535 still
  // ends the loop. An error in any step ends the scan with its code.
  for (uint32_t row = request->y0 + 1; code == LBS_OK && row <= request->y1; ++row) {
    LBS_Run* current = nullptr;
    int current_last = 0;
    code = read_row(scan, row, current, current_last);
    if (code == LBS_OK) code = next_row(scan, row, previous, previous_last, current, current_last);
    previous = current;
    previous_last = current_last;
  }
  if (code == LBS_OK) code = close_last_row(scan, previous, previous_last);
  return code;
}

}  // namespace

void lbs_cc_count_speck(uint8_t* cell, uint8_t colour) {
  // Background has colour 0 and leaves the cell as it is. The count stops at 255 instead of
  // wrapping to 0.
  const uint32_t count = uint32_t{*cell} + colour;
  *cell = static_cast<uint8_t>(count > 255 ? 255 : count);
}

LBS_Component* lbs_cc_new(LBS_Context* ctx, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  LBS_Component* cc = lbs_as_cc(ctx->fl_cc);
  if (cc) {
    ctx->fl_cc = cc->link;
  } else {
    // cc_chunk_left is the index of the next slot to hand out, from the top down, so 0 still means
    // one free slot and only a negative value means a spent chunk.
    if (!ctx->cc_chunk || ctx->cc_chunk_left < 0) {
      const uint64_t bytes = uint64_t{LBS_CC_CHUNK} * sizeof(LBS_Component);
      void* chunk = bytes <= ctx->arena_left ? lbs_mem_alloc(ctx, bytes)
                                             : lbs_mem_alloc_try_harder(ctx, bytes);
      if (!chunk) {
        // No slot of the spent chunk may be handed out again.
        ctx->cc_chunk = nullptr;
        ctx->cc_chunk_left = 0;
        return nullptr;
      }
      ctx->cc_chunk = static_cast<LBS_Component*>(chunk);
      ctx->cc_chunk_left = LBS_CC_CHUNK - 1;
    }
    cc = &ctx->cc_chunk[ctx->cc_chunk_left--];
  }
  // A node from the free list still holds its old contents, and lists and run storage rely on null
  // pointers at the start.
  std::memset(static_cast<void*>(cc), 0, sizeof(LBS_Component));
  cc->kind = KIND_CC;
  cc->x0 = static_cast<uint16_t>(x0);
  cc->y0 = static_cast<uint16_t>(y0);
  cc->x1 = static_cast<uint16_t>(x1);
  cc->y1 = static_cast<uint16_t>(y1);
  cc->width = static_cast<uint16_t>(x1 + 1 - x0);
  cc->height = static_cast<uint16_t>(y1 + 1 - y0);
  cc->flags = ctx->default_region_flags;
  cc->cc_flags = ctx->cc_stamp;
  cc->cc_origin = ctx->cc_stamp_ptr;
  return cc;
}

namespace {

int32_t detect(LBS_Context* ctx, const LBS_ScanRequest* request, lbs_row_source source,
               LBS_Component** out_root, bool background_only) {
  Scan scan{ctx, request, source, nullptr, background_only, {nullptr, nullptr}};
  scan.root = lbs_cc_new(ctx, request->x0, request->y0, request->x1, request->y1);
  *out_root = scan.root;
  // The root is handed out before the scan runs, so when a later step fails the caller gets an
  // error code together with a partly built tree.
  if (!scan.root) return LBS_ERR_NO_MEMORY;
  return run_scan(scan);
}

}  // namespace

int32_t lbs_cc_detect(LBS_Context* ctx, const LBS_ScanRequest* request, lbs_row_source source,
                      LBS_Component** out_root) {
  *out_root = nullptr;
  if (!lbs_mem_push_from_end(ctx)) return LBS_ERR_NO_MEMORY;
  const int32_t code = detect(ctx, request, source, out_root, false);
  // Runs after success and failure alike, so the row buffers never outlive the call.
  lbs_mem_pop_from_end(ctx);
  return code;
}

// Foreground only separates the background runs and gets no components, so every component found
// is placed directly under the root.
int32_t lbs_cc_detect_bg_only(LBS_Context* ctx, const LBS_ScanRequest* request,
                              LBS_Component** out_root) {
  const int32_t code = detect(ctx, request, lbs_pr_runs_from_CC, out_root, true);
  lbs_mem_free_from_end(ctx);
  return code;
}

void lbs_cc_merge_lists(LBS_Region** a_first, LBS_Region** a_last, LBS_Region* b_first,
                        LBS_Region* b_last) {
  merge_ordered<LBS_Region, &LBS_Region::link, &LBS_Region::inner_prev>(a_first, a_last, b_first,
                                                                        b_last);
}

void lbs_cc_merge_speck_lists(LBS_Speck** a_first, LBS_Speck** a_last, LBS_Speck* b_first,
                              LBS_Speck* b_last) {
  merge_ordered<LBS_Speck, &LBS_Speck::link, &LBS_Speck::inner_prev>(a_first, a_last, b_first,
                                                                     b_last);
}

// The same merge over next and prev, so a region's place in its inner list, kept in link and
// inner_prev, is not disturbed.
LBS_EXPORT void lbs_cc_merge_grouplists(LBS_Region** a_first, LBS_Region** a_last,
                                        LBS_Region* b_first, LBS_Region* b_last) {
  if (!a_first || !a_last) return;
  merge_ordered<LBS_Region, &LBS_Region::next, &LBS_Region::prev>(a_first, a_last, b_first, b_last);
}

LBS_Component* lbs_cc_set_enclosing_CC(LBS_Component* first, LBS_Component* enclosing) {
  // Depth first without recursion: climb back through the enclosing links
  // just written.
  LBS_Component* cc = first;
  LBS_Component* owner = enclosing;
  while (cc) {
    cc->enclosing = owner;
    // Going down makes cc the owner of its inner list. The nodes are cast without a look at kind,
    // so the lists must hold components only.
    if (cc->inner_first) {
      owner = cc;
      cc = lbs_as_cc(cc->inner_first);
      continue;
    }
    while (!cc->link) {
      // Back at the starting level with no sibling left, so everything below `first` has been
      // visited. Otherwise the owner becomes the current node and its sibling is next.
      if (owner == enclosing) return enclosing;
      cc = owner;
      owner = cc->enclosing;
    }
    cc = lbs_as_cc(cc->link);
  }
  return enclosing;
}
