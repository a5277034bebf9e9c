// The arena behind the context: what lbs_arena.cpp offers the other steps of the layout analyser.
#pragma once

#include "tqd/layout/lbs_records.h"

#include <cstddef>
#include <cstring>

// Header of a block handed out with a header (run storage, lbs_malloc) and
// of a block on a size-class list.
struct LBS_FreeBlock {
  uint64_t size;  // block length less the header
  LBS_FreeBlock* link;
};

constexpr uint64_t LBS_LARGE_BLOCK = 65528;

uint32_t lbs_fl_size_class(uint64_t size);
LBS_Context* lbs_mem_init(void* buffer, size_t size);
void* lbs_mem_alloc(LBS_Context* ctx, uint64_t size);
void* lbs_mem_alloc_try_harder(LBS_Context* ctx, uint64_t size);
void lbs_mem_free(LBS_Context* ctx, void* block, uint64_t size);
void* lbs_mem_freelist_search(LBS_Context* ctx, uint64_t size);
void* lbs_mem_alloc_from_end(LBS_Context* ctx, uint64_t size);
void lbs_mem_free_from_end(LBS_Context* ctx);
int32_t lbs_mem_push_from_end(LBS_Context* ctx);
void lbs_mem_pop_from_end(LBS_Context* ctx);
int32_t lbs_mem_push(LBS_Context* ctx);
void lbs_mem_pop(LBS_Context* ctx);
void lbs_mem_pop_freelists(LBS_Context* ctx);
void* lbs_mem_adj_last_alloc(LBS_Context* ctx, void* block, uint64_t size);
void lbs_mem_reclaimable_cc_free(LBS_Context* ctx, LBS_Region** first, LBS_Region** last);
// A node of a fixed-size pool: the list head, else the front, else the lists.
void* lbs_mem_node_get(LBS_Context* ctx, void** free_list, uint64_t size);
void lbs_mem_node_put(void** free_list, void* node);

// Gives a component a zeroed extra record unless it has one; false when the
// pool is exhausted.
inline bool lbs_cc_ensure_extra(LBS_Context* ctx, LBS_Component* cc) {
  if (cc->extra) return true;
  void* node =
      lbs_mem_node_get(ctx, reinterpret_cast<void**>(&ctx->fl_cc_extra), sizeof(LBS_CcExtra));
  if (!node) return false;
  std::memset(node, 0, sizeof(LBS_CcExtra));
  cc->extra = static_cast<LBS_CcExtra*>(node);
  return true;
}

// Records a failed allocation in failure_flags.
void lbs_mem_note_exhausted(LBS_Context* ctx);
