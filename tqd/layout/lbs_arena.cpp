// The arena behind the context: a bump pointer at the front for records that
// live to the end, one at the back for scratch arrays, fixed-size node pools
// and twelve size-class lists for released blocks.
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_components.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_runs.h"

#include <array>
#include <cstring>

namespace {

// Maps 0 to 15 to the number of bits the value needs: 1 gives 1, 2 and 3 give 2, 8 to 15 give 4.
constexpr uint8_t lbs_fl_size_to_index[16] = {0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
constexpr uint64_t kHeader = sizeof(LBS_FreeBlock);

uint64_t round8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

LBS_FreeBlock* header_of(void* usable) { return static_cast<LBS_FreeBlock*>(usable) - 1; }

// The size field counts only the bytes after the header, so the header is added to reach the end.
uint8_t* end_of(LBS_FreeBlock* block) {
  return reinterpret_cast<uint8_t*>(block) + kHeader + block->size;
}

// The list a block of size field s belongs on, or -1 when it is dropped.
int list_for_size_field(uint64_t size_field) {
  // Class 0, sizes below 32, has no list and yields -1. Class 1 goes to list 0 and class 12 to
  // list 11.
  return static_cast<int>(lbs_fl_size_class(size_field)) - 1;
}

void push_block(LBS_Context* ctx, LBS_FreeBlock* block) {
  const int list = list_for_size_field(block->size);
  if (list < 0) return;
  block->link = ctx->size_lists[list];
  ctx->size_lists[list] = block;
}

// Head of the first non-empty list from `first_list` up, unlinked.
LBS_FreeBlock* take_first_head(LBS_Context* ctx, uint32_t first_list) {
  // Called with the class of a request, the search begins at the list of the next class up, so a
  // head fits without comparing sizes. A request of 100 is class 2, and list 2 holds class 3, 128
  // to 255 bytes.
  for (uint32_t list = first_list; list < LBS_SIZE_LISTS; ++list) {
    if (LBS_FreeBlock* block = ctx->size_lists[list]) {
      ctx->size_lists[list] = block->link;
      return block;
    }
  }
  return nullptr;
}

// A headed block of length `length` cut from the front.
LBS_FreeBlock* cut_from_front(LBS_Context* ctx, uint64_t length) {
  // The length includes the header. A request that does not fit leaves the arena as it was.
  if (length > ctx->arena_left) return nullptr;
  auto* block = reinterpret_cast<LBS_FreeBlock*>(ctx->arena_front);
  ctx->arena_front += length;
  ctx->arena_left -= length;
  ctx->arena_last = reinterpret_cast<uint8_t*>(block);
  block->size = length - kHeader;
  block->link = nullptr;
  return block;
}

// Halves a block until its class is at most one above `cls`.
void trim_to_class(LBS_Context* ctx, LBS_FreeBlock* block, uint32_t cls) {
  while (lbs_fl_size_class(block->size) > cls + 1) {
    const uint64_t before = block->size;
    // This is the new total length, header included, so the cut is measured from the header and
    // not from the usable bytes.
    const uint64_t half = round8((block->size + kHeader) / 2);
    lbs_pr_trunc(ctx, block + 1, reinterpret_cast<uint8_t*>(block) + half);
    // If truncation left the size as it was, another round would change nothing and the loop would
    // not end.
    if (block->size == before) break;
  }
}

// Unlinks every block of a size-class list that lies at or above `mark`.
void drop_blocks_above(LBS_FreeBlock** head, const uint8_t* mark) {
  // Holds the address of the link that leads to the current block, so unlinking the head needs no
  // special case.
  LBS_FreeBlock** at = head;
  while (LBS_FreeBlock* block = *at) {
    if (reinterpret_cast<const uint8_t*>(block) >= mark)
      *at = block->link;
    else
      at = &block->link;
  }
}

// Unlinks every node of a node list (link in the node's first word) that lies
// at or above `mark`.
void drop_nodes_above(void** head, const uint8_t* mark) {
  void** at = head;
  while (void* entry = *at) {
    if (static_cast<const uint8_t*>(entry) >= mark)
      std::memcpy(at, entry, sizeof(void*));
    else
      at = static_cast<void**>(entry);
  }
}

// The heads of the fixed-size node lists.
std::array<void**, 8> node_lists(LBS_Context* ctx) {
  // lbs_mem_pop purges only the lists named here. A node pool left out would go on handing out
  // memory above a popped mark.
  return {reinterpret_cast<void**>(&ctx->fl_cc),       reinterpret_cast<void**>(&ctx->fl_group),
          reinterpret_cast<void**>(&ctx->fl_para),     reinterpret_cast<void**>(&ctx->fl_line),
          reinterpret_cast<void**>(&ctx->fl_cc_extra), reinterpret_cast<void**>(&ctx->fl_ground),
          reinterpret_cast<void**>(&ctx->fl_block),    reinterpret_cast<void**>(&ctx->fl_clfy)};
}

}  // namespace

// Each class covers twice the range of the one before: 100 is class 2 (64 to 127) and 600 is class
// 5 (512 to 1023). Class 12 is open-ended, so its blocks need a size comparison before use.
uint32_t lbs_fl_size_class(uint64_t s) {
  if (s < 512) return lbs_fl_size_to_index[s >> 5];
  if (s < 8192) return lbs_fl_size_to_index[s >> 9] + 4u;
  if (s < LBS_LARGE_BLOCK) return lbs_fl_size_to_index[s >> 13] + 8u;
  return 12;
}

// The context is the first thing in its own arena. The size must cover the rounded context and up
// to 7 bytes lost to alignment, or the unsigned subtractions wrap round.
LBS_Context* lbs_mem_init(void* buffer, size_t size) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
  const uintptr_t aligned = (start + 7) & ~uintptr_t{7};
  const uint64_t usable = size - (aligned - start);
  auto* ctx = reinterpret_cast<LBS_Context*>(aligned);
  std::memset(static_cast<void*>(ctx), 0, sizeof(LBS_Context));
  ctx->arena_base = reinterpret_cast<uint8_t*>(ctx);
  ctx->arena_size = usable;
  ctx->arena_front = ctx->arena_base + round8(sizeof(LBS_Context));
  ctx->arena_left = usable - round8(sizeof(LBS_Context));
  return ctx;
}

void lbs_mem_note_exhausted(LBS_Context* ctx) {
  ctx->failure_flags |=
      (ctx->option_flags & OPT_DETECTING) ? FAIL_EXHAUSTED_IN_DETECTION : FAIL_EXHAUSTED;
}

// Blocks carry no header and are not cleared, so the caller has to remember the size for
// lbs_mem_free.
void* lbs_mem_alloc(LBS_Context* ctx, uint64_t size) {
  const uint64_t r = round8(size);
  if (r > ctx->arena_left) return lbs_mem_alloc_try_harder(ctx, r);
  uint8_t* block = ctx->arena_front;
  ctx->arena_left -= r;
  ctx->arena_last = block;
  ctx->arena_front += r;
  return block;
}

void* lbs_mem_alloc_try_harder(LBS_Context* ctx, uint64_t size) {
  const uint64_t r = round8(size);
  // A listed block's header is given away along with its usable bytes, so r - kHeader usable bytes
  // are enough.
  const uint64_t m = r > kHeader ? r - kHeader : 0;
  ctx->failure_flags |= FAIL_SEARCHED_LISTS;
  // What the discarded components release refills the lists searched next. Pointers to components
  // on the reclaim list therefore do not survive an allocation that gets here.
  lbs_mem_reclaimable_cc_free(ctx, &ctx->reclaim_first, &ctx->reclaim_last);

  LBS_FreeBlock* block = nullptr;
  if (m < LBS_LARGE_BLOCK) {
    block = take_first_head(ctx, lbs_fl_size_class(m));
    if (!block) {
      // The list of the request's own class can hold blocks smaller than m, so it is searched by
      // size, and only after the lists where every block fits.
      if (void* usable = lbs_mem_freelist_search(ctx, m)) block = header_of(usable);
    }
  } else if (void* usable = lbs_mem_freelist_search(ctx, m)) {
    block = header_of(usable);
  }
  if (!block) {
    lbs_mem_note_exhausted(ctx);
    return nullptr;
  }
  // With p = 200 and r = 56, the lower part keeps its header and 144 bytes and is listed again,
  // while the upper 56 are returned. When r >= p, the rest would be no longer than a header, so
  // everything is handed over.
  const uint64_t p = block->size;
  if (r >= p) return block;  // the whole block, header included
  block->size = p - r;
  push_block(ctx, block);
  return end_of(block);  // the upper r bytes
}

void lbs_mem_free(LBS_Context* ctx, void* block, uint64_t size) {
  const uint64_t r = round8(size);
  auto* p = static_cast<uint8_t*>(block);
  // Only the latest allocation can go back to the front. If the size given is less than its
  // length, just the top r bytes are released and it stays the last allocation.
  if (p == ctx->arena_last) {
    ctx->arena_front -= r;
    ctx->arena_left += r;
    if (ctx->arena_front == p) ctx->arena_last = nullptr;
    return;
  }
  // Such a block cannot hold a header and anything usable besides, so it is not listed.
  if (r <= kHeader) return;
  auto* freed = static_cast<LBS_FreeBlock*>(block);
  freed->size = r - kHeader;
  push_block(ctx, freed);
}

void* lbs_mem_freelist_search(LBS_Context* ctx, uint64_t size) {
  const uint64_t r = round8(size);
  // Looks through one list only and takes the first block that fits, so a null answer says nothing
  // about the higher lists.
  const int list = r >= LBS_LARGE_BLOCK ? 11 : list_for_size_field(r);
  if (list < 0) return nullptr;
  LBS_FreeBlock** at = &ctx->size_lists[list];
  for (LBS_FreeBlock* block = *at; block; at = &block->link, block = *at) {
    if (block->size >= r) {
      *at = block->link;
      return block + 1;
    }
  }
  return nullptr;
}

void* lbs_mem_alloc_from_end(LBS_Context* ctx, uint64_t size) {
  const uint64_t r = round8(size);
  if (r > ctx->arena_left) {
    lbs_mem_note_exhausted(ctx);
    return nullptr;
  }
  // Front and back draw on the same arena_left, and the gap between them ends at arena_front +
  // arena_left. With the front at 1000, 500 left and r = 100, 400 remain and the block starts at
  // 1400.
  ctx->arena_left -= r;
  ctx->arena_back_used += r;
  ctx->arena_back = ctx->arena_front + ctx->arena_left;
  return ctx->arena_back;
}

void lbs_mem_free_from_end(LBS_Context* ctx) {
  ctx->arena_left += ctx->arena_back_used;
  ctx->arena_back = nullptr;
  ctx->arena_back_marks = nullptr;
  ctx->arena_back_used = 0;
}

int32_t lbs_mem_push_from_end(LBS_Context* ctx) {
  // The mark is itself a back allocation that stores the previous mark, so nested pushes form a
  // chain.
  void* mark = lbs_mem_alloc_from_end(ctx, sizeof(uint8_t*));
  if (!mark) return 0;
  std::memcpy(mark, &ctx->arena_back_marks, sizeof(uint8_t*));
  ctx->arena_back_marks = static_cast<uint8_t*>(mark);
  return 1;
}

void lbs_mem_pop_from_end(LBS_Context* ctx) {
  uint8_t* mark = ctx->arena_back_marks;
  if (!mark) {
    lbs_mem_free_from_end(ctx);
    return;
  }
  // The back grows downwards, so whatever was allocated after the mark lies between arena_back and
  // the mark. The mark's own slot stays taken until an outer pop or lbs_mem_free_from_end.
  const uint64_t released = static_cast<uint64_t>(mark - ctx->arena_back);
  ctx->arena_left += released;
  ctx->arena_back_used -= released;
  ctx->arena_back = mark;
  std::memcpy(&ctx->arena_back_marks, mark, sizeof(uint8_t*));
}

int32_t lbs_mem_push(LBS_Context* ctx) {
  // There is a single front mark, so pushes do not nest: a second one answers 0 and the first mark
  // stays in force.
  if (ctx->arena_mark) return 0;
  ctx->arena_mark = ctx->arena_front;
  return 1;
}

void lbs_mem_pop(LBS_Context* ctx) {
  uint8_t* mark = ctx->arena_mark;
  if (!mark) return;
  // Must come before arena_front moves, since the difference is the amount given back.
  ctx->arena_left += static_cast<uint64_t>(ctx->arena_front - mark);
  ctx->arena_front = mark;
  ctx->arena_mark = nullptr;
  // Whatever lay above the mark is gone: the last allocation, released
  // blocks and nodes kept on the free lists, and a component chunk.
  if (ctx->arena_last >= mark) ctx->arena_last = nullptr;
  // The bump pointer will hand this memory out again, and a list entry left above the mark would
  // give the same bytes to a second owner.
  for (LBS_FreeBlock*& head : ctx->size_lists) drop_blocks_above(&head, mark);
  for (void** list : node_lists(ctx)) drop_nodes_above(list, mark);
  if (reinterpret_cast<uint8_t*>(ctx->cc_chunk) >= mark) {
    ctx->cc_chunk = nullptr;
    ctx->cc_chunk_left = -1;
  }
}

void lbs_mem_pop_freelists(LBS_Context* ctx) {
  if (!ctx->arena_mark) return;
  lbs_mem_pop(ctx);
  // Forgets the released blocks below the mark as well, which lbs_mem_pop keeps.
  for (LBS_FreeBlock*& head : ctx->size_lists) head = nullptr;
}

// Only the last allocation can be resized in place, and a null answer leaves it unchanged. Growing
// 64 bytes to 100 makes r = 104, so 40 bytes must still be left.
void* lbs_mem_adj_last_alloc(LBS_Context* ctx, void* block, uint64_t size) {
  auto* p = static_cast<uint8_t*>(block);
  if (!p || p != ctx->arena_last) return nullptr;
  const uint64_t r = round8(size);
  const uint64_t current = static_cast<uint64_t>(ctx->arena_front - p);
  if (r > current && r - current > ctx->arena_left) return nullptr;
  ctx->arena_left = ctx->arena_left + current - r;
  ctx->arena_front = p + r;
  return p;
}

// A recycled node keeps its old contents, including the link in its first word, so callers cannot
// count on zeroed fields.
void* lbs_mem_node_get(LBS_Context* ctx, void** free_list, uint64_t size) {
  if (void* node = *free_list) {
    std::memcpy(free_list, node, sizeof(void*));
    return node;
  }
  const uint64_t r = round8(size);
  if (r <= ctx->arena_left) return lbs_mem_alloc(ctx, r);
  return lbs_mem_alloc_try_harder(ctx, r);
}

void lbs_mem_node_put(void** free_list, void* node) {
  // Overwrites the node's first word, so a node must be at least one pointer long.
  std::memcpy(node, free_list, sizeof(void*));
  *free_list = node;
}

void lbs_mem_reclaimable_cc_free(LBS_Context* ctx, LBS_Region** first, LBS_Region** last) {
  // Flattens the tree without recursion: inner components are appended to the list being consumed,
  // and this variable follows its tail.
  LBS_Region* work_last = *last;
  while (LBS_Region* region = *first) {
    LBS_Component* cc = lbs_as_cc(region);
    *first = cc->link;
    if (cc->inner_first) {
      // Everything below a discarded component goes with it.
      if (*first)
        work_last->link = cc->inner_first;
      else
        *first = cc->inner_first;
      work_last = cc->inner_last;
      // The appended tail has to end the list, or the loop would run on into whatever it was
      // linked to.
      work_last->link = nullptr;
    }
    if (cc->row_runs) lbs_pr_free_pixelruns(ctx, cc);
    if (LBS_CcExtra* extra = cc->extra) {
      if (extra->ground)
        lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_ground), extra->ground);
      lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_cc_extra), extra);
    }
    for (LBS_Speck* speck = cc->speck_first; speck;) {
      // lbs_mem_free may write a header over the speck, so the link is read first.
      LBS_Speck* following = speck->link;
      lbs_mem_free(ctx, speck, sizeof(LBS_Speck));
      speck = following;
    }
    // Comes last because the runs, the extra record and the specks are all reached through this
    // node.
    lbs_mem_node_put(reinterpret_cast<void**>(&ctx->fl_cc), cc);
  }
  *first = nullptr;
  *last = nullptr;
}

// ---------------------------------------------------------------- general allocator

LBS_EXPORT void* lbs_malloc(LBS_Context* ctx, uint32_t size) {
  if (!ctx) return nullptr;
  uint64_t r = round8(size);
  // A size of 0 still yields a block of 8 usable bytes.
  if (r < 8) r = 8;
  const uint32_t c = lbs_fl_size_class(r);
  // Fresh blocks have a minimum length per class: a request of 100 rounds to 104, class 2, and is
  // cut at 48 << 2 = 192 bytes, header included.
  const uint64_t fresh_length = r + kHeader > (uint64_t{48} << c) ? r + kHeader : (uint64_t{48} << c);

  LBS_FreeBlock* block = nullptr;
  if (r >= LBS_LARGE_BLOCK) {
    if (void* usable = lbs_mem_freelist_search(ctx, r)) block = header_of(usable);
  } else {
    block = take_first_head(ctx, c);
    if (block && block->size >= LBS_LARGE_BLOCK) {
      // Keep large blocks for large requests when the front can serve.
      if (LBS_FreeBlock* fresh = cut_from_front(ctx, uint64_t{48} << c)) {
        push_block(ctx, block);
        return fresh + 1;
      }
      // The front could not serve, so the large block is used after all, cut down to the r bytes
      // needed.
      lbs_pr_trunc(ctx, block + 1, reinterpret_cast<uint8_t*>(block + 1) + r);
    }
  }
  if (block) {
    trim_to_class(ctx, block, c);
    return block + 1;
  }
  LBS_FreeBlock* fresh = cut_from_front(ctx, fresh_length);
  // Unlike lbs_mem_alloc, running out here sets no failure flag and does not reclaim components.
  return fresh ? fresh + 1 : nullptr;
}

LBS_EXPORT void lbs_free(LBS_Context* ctx, void* block) {
  if (!ctx || !block) return;
  lbs_pr_free(ctx, block);
}

LBS_EXPORT void lbs_trunc(LBS_Context* ctx, void* block, void* new_end) {
  if (!ctx || !block) return;
  lbs_pr_trunc(ctx, block, new_end);
}

LBS_EXPORT void* lbs_realloc(LBS_Context* ctx, void* block, uint32_t size) {
  if (!ctx) return nullptr;
  if (!block) return lbs_malloc(ctx, size);
  uint64_t r = round8(size);
  if (r < 8) r = 8;
  // The old size is read from the header, so the block must come from lbs_malloc or lbs_realloc
  // and not from lbs_mem_alloc.
  LBS_FreeBlock* header = header_of(block);
  const uint32_t c = lbs_fl_size_class(r);
  const uint32_t have = lbs_fl_size_class(header->size);
  // A block one class above the request holds it whatever the exact sizes, so it is neither moved
  // nor trimmed: a request of 104 (class 2) stays in a block of 128 to 255.
  if (have == c + 1) return block;
  if (r > header->size) {
    void* moved = lbs_malloc(ctx, size);
    // The old block is still valid and still belongs to the caller.
    if (!moved) return nullptr;
    // The old size is below r on this branch, so copying all of it fits the new block.
    std::memcpy(moved, block, header->size);
    lbs_pr_free(ctx, block);
    return moved;
  }
  if (r >= LBS_LARGE_BLOCK)
    lbs_pr_trunc(ctx, block, static_cast<uint8_t*>(block) + r);
  else if (have != c)
    trim_to_class(ctx, header, c);
  return block;
}
