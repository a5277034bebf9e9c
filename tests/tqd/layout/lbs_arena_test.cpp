// The analyser's arena: front and back bump allocation, marks, size-class
// lists, the general allocator and exhaustion.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_runs.h"

#include <gtest/gtest.h>

namespace {

using lbs_test::Arena;

// Steps back from the usable bytes to the 16-byte header in front of them, which holds the size
// field and the list link.
LBS_FreeBlock* header(void* usable) { return static_cast<LBS_FreeBlock*>(usable) - 1; }

// The class is the bit length of the size less 5, and 0 below 32: 4096 has 13 bits and gives 8.
// The top class 12 already starts at 65528, 8 bytes before the bit length changes, and also takes
// larger sizes such as 1 << 20.
TEST(LbsArenaSizeClass, follows_the_bit_length_of_the_byte_count) {
  const struct {
    uint64_t size;
    uint32_t cls;
  } cases[] = {{0, 0},     {31, 0},     {32, 1},     {63, 1},      {64, 2},     {127, 2},
               {128, 3},   {255, 3},    {256, 4},    {511, 4},     {512, 5},    {1023, 5},
               {4096, 8},  {8191, 8},   {8192, 9},   {16383, 9},   {32767, 10}, {32768, 11},
               {65527, 11}, {65528, 12}, {1u << 20, 12}};
  for (const auto& c : cases) EXPECT_EQ(lbs_fl_size_class(c.size), c.cls) << c.size;
}

TEST(LbsArenaFront, zero_bytes_return_the_front_without_moving_it) {
  Arena arena;
  uint8_t* front = arena->arena_front;
  EXPECT_EQ(lbs_mem_alloc(arena.ctx(), 0), front);
  EXPECT_EQ(arena->arena_front, front);
}

// Using up the last byte is no failure and sets no flag. The next request finds the front empty,
// searches the free lists in vain and so sets both bits.
TEST(LbsArenaFront, exact_fit_succeeds_and_leaves_nothing) {
  Arena arena;
  const uint64_t left = arena->arena_left;
  uint8_t* front = arena->arena_front;
  EXPECT_EQ(lbs_mem_alloc(arena.ctx(), left), front);
  EXPECT_EQ(arena->arena_left, 0u);
  EXPECT_EQ(arena->failure_flags, 0u);
  EXPECT_EQ(lbs_mem_alloc(arena.ctx(), 8), nullptr);
  EXPECT_EQ(arena->failure_flags, FAIL_SEARCHED_LISTS | FAIL_EXHAUSTED);
}

TEST(LbsArenaFront, sizes_round_up_to_eight_and_the_last_block_comes_back) {
  Arena arena;
  uint8_t* first = static_cast<uint8_t*>(lbs_mem_alloc(arena.ctx(), 13));
  uint8_t* second = static_cast<uint8_t*>(lbs_mem_alloc(arena.ctx(), 100));
  EXPECT_EQ(second - first, 16);
  lbs_mem_free(arena.ctx(), second, 100);
  EXPECT_EQ(arena->arena_front, second);
  // The arena remembers one last block. Once that is given back the pointer is null and does not
  // fall back to first.
  EXPECT_EQ(arena->arena_last, nullptr);
  EXPECT_EQ(lbs_mem_alloc(arena.ctx(), 100), second);
}

TEST(LbsArenaLists, blocks_below_forty_eight_bytes_are_dropped) {
  struct Case {
    uint64_t released;
    bool reused;
  } cases[] = {{16, false}, {40, false}, {48, true}, {64, true}, {200, true}};
  for (const Case& c : cases) {
    Arena arena;
    void* block = lbs_mem_alloc(arena.ctx(), c.released);
    lbs_mem_alloc(arena.ctx(), 8);  // so the block is not the last one
    lbs_mem_free(arena.ctx(), block, c.released);
    // Exhaust the front, then ask for what the released block can hold.
    lbs_mem_alloc(arena.ctx(), arena->arena_left);
    // A listed block loses 16 bytes to its header, so 48 released bytes can serve 32 and 200 can
    // serve 184. These requests fill the block exactly, which is why it comes back from its very
    // start and is not split.
    void* again = lbs_mem_alloc(arena.ctx(), c.released > 24 ? c.released - 16 : 8);
    EXPECT_EQ(again != nullptr, c.reused) << c.released;
    if (c.reused) {
      EXPECT_EQ(again, block) << c.released;
    }
  }
}

TEST(LbsArenaLists, fallback_sets_the_search_bit_even_when_it_succeeds) {
  Arena arena;
  void* block = lbs_mem_alloc(arena.ctx(), 48);
  lbs_mem_alloc(arena.ctx(), 8);
  lbs_mem_free(arena.ctx(), block, 48);
  lbs_mem_alloc(arena.ctx(), arena->arena_left);
  // The search bit alone therefore does not mean that a request failed; FAIL_EXHAUSTED stays clear
  // when a listed block serves it.
  EXPECT_NE(lbs_mem_alloc(arena.ctx(), 32), nullptr);
  EXPECT_EQ(arena->failure_flags, FAIL_SEARCHED_LISTS);
}

TEST(LbsArenaLists, fallback_splits_a_larger_block_and_hands_out_its_upper_part) {
  Arena arena;
  uint8_t* block = static_cast<uint8_t*>(lbs_mem_alloc(arena.ctx(), 1024));
  lbs_mem_alloc(arena.ctx(), 8);
  lbs_mem_free(arena.ctx(), block, 1024);  // size field 1008, class 5, list 4
  lbs_mem_alloc(arena.ctx(), arena->arena_left);
  uint8_t* piece = static_cast<uint8_t*>(lbs_mem_alloc(arena.ctx(), 200));
  // Cutting from the top leaves the header of the remainder where it was, so just its size
  // shrinks, from 1008 to 808. That is still class 5 (512 to 1023), so the block stays in list 4;
  // the list index is the class less one.
  EXPECT_EQ(piece, block + 1024 - 200);
  EXPECT_EQ(header(block + 16)->size, 1008u - 200u);
  EXPECT_EQ(arena->size_lists[lbs_fl_size_class(808) - 1], reinterpret_cast<LBS_FreeBlock*>(block));
}

TEST(LbsArenaLists, exhaustion_during_detection_sets_bit_two_not_one) {
  for (bool detecting : {false, true}) {
    Arena arena;
    arena->option_flags = detecting ? OPT_DETECTING : 0;
    lbs_mem_alloc(arena.ctx(), arena->arena_left);
    EXPECT_EQ(lbs_mem_alloc(arena.ctx(), 64), nullptr);
    EXPECT_EQ(lbs_mem_alloc_from_end(arena.ctx(), 64), nullptr);
    // The mask drops the search bit, which the front allocation sets too. The case covers both
    // ends of the arena, since the front has already taken every free byte.
    EXPECT_EQ(arena->failure_flags & (FAIL_EXHAUSTED | FAIL_EXHAUSTED_IN_DETECTION),
              detecting ? FAIL_EXHAUSTED_IN_DETECTION : FAIL_EXHAUSTED);
  }
}

TEST(LbsArenaMarks, one_front_mark_at_a_time) {
  Arena arena;
  lbs_mem_alloc(arena.ctx(), 64);
  uint8_t* marked = arena->arena_front;
  const uint64_t left = arena->arena_left;
  EXPECT_EQ(lbs_mem_push(arena.ctx()), 1);
  lbs_mem_alloc(arena.ctx(), 256);
  // A second push is refused and the first mark stays, so the pop below releases both blocks of
  // 256 bytes. Code that popped after a refused push would throw away the memory of whoever set
  // the mark.
  EXPECT_EQ(lbs_mem_push(arena.ctx()), 0);
  EXPECT_EQ(arena->arena_mark, marked);
  lbs_mem_alloc(arena.ctx(), 256);
  lbs_mem_pop(arena.ctx());
  EXPECT_EQ(arena->arena_front, marked);
  EXPECT_EQ(arena->arena_left, left);
  EXPECT_EQ(arena->arena_mark, nullptr);
  lbs_mem_pop(arena.ctx());  // without a mark: nothing
  EXPECT_EQ(arena->arena_front, marked);
}

TEST(LbsArenaMarks, pop_with_freelists_empties_the_size_lists) {
  Arena arena;
  ASSERT_EQ(lbs_mem_push(arena.ctx()), 1);
  void* block = lbs_mem_alloc(arena.ctx(), 64);
  lbs_mem_alloc(arena.ctx(), 8);
  lbs_mem_free(arena.ctx(), block, 64);
  // 64 bytes less the header leave a size field of 48, class 1, which is list 0.
  ASSERT_NE(arena->size_lists[0], nullptr);
  // Unlike lbs_mem_pop, which keeps entries below the mark, this form clears the size lists
  // completely.
  lbs_mem_pop_freelists(arena.ctx());
  for (LBS_FreeBlock* head : arena->size_lists) EXPECT_EQ(head, nullptr);
}

// Blocks and nodes released above the mark lie in memory the pop hands back:
// the pop drops them from every list and keeps those below the mark.
TEST(LbsArenaMarks, pop_drops_list_entries_above_the_mark) {
  Arena arena;
  void* below_block = lbs_mem_alloc(arena.ctx(), 64);
  void* below_node = lbs_mem_alloc(arena.ctx(), 64);
  lbs_mem_alloc(arena.ctx(), 8);
  lbs_mem_free(arena.ctx(), below_block, 64);
  lbs_mem_node_put(reinterpret_cast<void**>(&arena->fl_group), below_node);
  ASSERT_EQ(lbs_mem_push(arena.ctx()), 1);
  void* above_block = lbs_mem_alloc(arena.ctx(), 64);
  void* above_node = lbs_mem_alloc(arena.ctx(), 64);
  void* above_block_node = lbs_mem_alloc(arena.ctx(), 64);
  // Stays allocated so that arena_last points above the mark when the pop runs. If the pop kept
  // that pointer, it would refer to memory already handed back.
  void* last = lbs_mem_alloc(arena.ctx(), 8);
  lbs_mem_free(arena.ctx(), above_block, 64);
  lbs_mem_node_put(reinterpret_cast<void**>(&arena->fl_group), above_node);
  lbs_mem_node_put(reinterpret_cast<void**>(&arena->fl_block), above_block_node);
  ASSERT_EQ(arena->arena_last, last);

  lbs_mem_pop(arena.ctx());
  EXPECT_EQ(arena->arena_last, nullptr);
  EXPECT_EQ(static_cast<void*>(arena->size_lists[0]), below_block) << "the block below stays listed";
  // The surviving entry must end its list; a link left to the block above the mark would lead into
  // memory that later allocations overwrite.
  EXPECT_EQ(arena->size_lists[0]->link, nullptr);
  ASSERT_EQ(static_cast<void*>(arena->fl_group), below_node);
  EXPECT_EQ(arena->fl_group->link, nullptr);
  EXPECT_EQ(arena->fl_block, nullptr);
}

TEST(LbsArenaBack, nested_marks_release_down_to_each_mark) {
  Arena arena;
  const uint64_t left = arena->arena_left;
  uint8_t* a = static_cast<uint8_t*>(lbs_mem_alloc_from_end(arena.ctx(), 100));
  EXPECT_EQ(a, arena->arena_front + arena->arena_left);
  EXPECT_EQ(arena->arena_back_used, 104u);
  ASSERT_EQ(lbs_mem_push_from_end(arena.ctx()), 1);
  uint8_t* mark = arena->arena_back;
  lbs_mem_alloc_from_end(arena.ctx(), 1000);
  ASSERT_EQ(lbs_mem_push_from_end(arena.ctx()), 1);
  lbs_mem_alloc_from_end(arena.ctx(), 500);
  lbs_mem_pop_from_end(arena.ctx());
  lbs_mem_pop_from_end(arena.ctx());
  EXPECT_EQ(arena->arena_back, mark);
  // 100 bytes round up to 104, and the mark takes 8 more. Popping to a mark releases what was
  // allocated after it, not the mark's own bytes.
  EXPECT_EQ(arena->arena_back_used, 112u);  // the first block and the mark itself
  EXPECT_EQ(arena->arena_back_marks, nullptr);
  // One pop too many therefore also releases blocks made before the first mark, here the one at a.
  lbs_mem_pop_from_end(arena.ctx());  // no mark left: releases everything
  EXPECT_EQ(arena->arena_left, left);
  EXPECT_EQ(arena->arena_back, nullptr);
  EXPECT_EQ(arena->arena_back_used, 0u);
}

TEST(LbsArenaBack, front_and_back_meet_exactly) {
  Arena arena;
  lbs_mem_alloc_from_end(arena.ctx(), 4096);
  const uint64_t left = arena->arena_left;
  EXPECT_NE(lbs_mem_alloc(arena.ctx(), left), nullptr);
  EXPECT_EQ(arena->arena_front, arena->arena_back);
  // A back mark is itself stored in the arena and needs 8 bytes, so with nothing left the push is
  // refused.
  EXPECT_EQ(lbs_mem_push_from_end(arena.ctx()), 0);
  lbs_mem_free_from_end(arena.ctx());
  EXPECT_EQ(arena->arena_left, 4096u);
}

TEST(LbsArenaResize, only_the_last_allocation_grows_or_shrinks_in_place) {
  Arena arena;
  uint8_t* older = static_cast<uint8_t*>(lbs_mem_alloc(arena.ctx(), 64));
  uint8_t* last = static_cast<uint8_t*>(lbs_mem_alloc(arena.ctx(), 64));
  const uint64_t left = arena->arena_left;
  // Null means that the block was not resized in place; it does not mean that the arena is full.
  EXPECT_EQ(lbs_mem_adj_last_alloc(arena.ctx(), older, 128), nullptr);
  EXPECT_EQ(lbs_mem_adj_last_alloc(arena.ctx(), last, 200), last);
  EXPECT_EQ(arena->arena_front, last + 200);
  // Growing from 64 to 200 takes 136 bytes. Shrinking to 8 then returns 192, which leaves 56 more
  // than at the start.
  EXPECT_EQ(arena->arena_left, left - 136);
  EXPECT_EQ(lbs_mem_adj_last_alloc(arena.ctx(), last, 8), last);
  EXPECT_EQ(arena->arena_left, left + 56);
  EXPECT_EQ(lbs_mem_adj_last_alloc(arena.ctx(), last, arena->arena_left + 100), nullptr);
}

TEST(LbsArenaRuns, fresh_run_blocks_are_twice_the_request) {
  Arena arena;
  void* block = lbs_pr_alloc(arena.ctx(), 100);
  ASSERT_NE(block, nullptr);
  // 100 rounds up to 104 and is doubled to 208. The 16-byte header lies before the returned
  // address, so freeing moves the front to block - 16.
  EXPECT_EQ(lbs_pr_capacity(block), 208u);
  EXPECT_EQ(arena->arena_front, static_cast<uint8_t*>(block) + 208);
  lbs_pr_free(arena.ctx(), block);
  EXPECT_EQ(arena->arena_front, static_cast<uint8_t*>(block) - 16);
  EXPECT_EQ(lbs_pr_alloc(arena.ctx(), 100), block);
}

TEST(LbsArenaRuns, shortening_in_the_middle_frees_tails_of_forty_eight_bytes_or_more) {
  struct Case {
    uint64_t cut;
    // The request of 200 gives a block of 400. Cutting 40 bytes changes nothing, because a tail
    // below 48 cannot be listed; cutting 48 leaves 352 and a free tail whose size field is 48 - 16
    // = 32.
    uint64_t size_after;
    uint64_t free_block;  // size field of the freed tail, 0 for none
  } cases[] = {{40, 400, 0}, {48, 352, 32}, {200, 200, 184}};
  for (const Case& c : cases) {
    Arena arena;
    uint8_t* block = static_cast<uint8_t*>(lbs_pr_alloc(arena.ctx(), 200));  // size field 400
    // Keeps the run block from being the last one, so that the tail goes to a free list and not
    // back to the front.
    lbs_mem_alloc(arena.ctx(), 8);
    lbs_pr_trunc(arena.ctx(), block, block + 400 - c.cut);
    EXPECT_EQ(lbs_pr_capacity(block), c.size_after) << c.cut;
    if (c.free_block) {
      LBS_FreeBlock* tail = arena->size_lists[lbs_fl_size_class(c.free_block) - 1];
      ASSERT_NE(tail, nullptr) << c.cut;
      EXPECT_EQ(reinterpret_cast<uint8_t*>(tail), block + 400 - c.cut) << c.cut;
      EXPECT_EQ(tail->size, c.free_block) << c.cut;
    }
  }
}

TEST(LbsArenaRuns, shortening_at_the_front_gives_the_tail_back) {
  Arena arena;
  uint8_t* block = static_cast<uint8_t*>(lbs_pr_alloc(arena.ctx(), 200));
  const uint64_t left = arena->arena_left;
  // The second pointer is the end of the data to keep. 13 bytes round up to 16, so 384 of the 400
  // return to the front.
  lbs_pr_trunc(arena.ctx(), block, block + 13);
  EXPECT_EQ(lbs_pr_capacity(block), 16u);
  EXPECT_EQ(arena->arena_front, block + 16);
  EXPECT_EQ(arena->arena_left, left + 384);
}

TEST(LbsArenaRuns, exhausted_run_storage_answers_null_with_the_failure_bits) {
  Arena arena;
  // About 100 bytes stay free, too few for the rounded 104 bytes and their header even without the
  // doubling.
  lbs_mem_alloc(arena.ctx(), arena->arena_left - 100);
  EXPECT_EQ(lbs_pr_alloc(arena.ctx(), 100), nullptr);
  EXPECT_EQ(arena->failure_flags, FAIL_SEARCHED_LISTS | FAIL_EXHAUSTED);
}

TEST(LbsMalloc, small_requests_get_a_block_of_their_size_class) {
  Arena arena;
  uint8_t* front = arena->arena_front;
  void* block = lbs_malloc(arena.ctx(), 1);
  EXPECT_EQ(block, front + 16);
  EXPECT_EQ(lbs_pr_capacity(block), 32u);  // 48 bytes with the header
  void* bigger = lbs_malloc(arena.ctx(), 100);  // class 2: 48 x 4 bytes
  // Block sizes are 48 times a power of two, header included. 100 bytes do not fit in 96, so the
  // block has 192, of which 176 are usable.
  EXPECT_EQ(lbs_pr_capacity(bigger), 192u - 16u);
  lbs_free(arena.ctx(), bigger);
  EXPECT_EQ(arena->arena_front, front + 48);
  lbs_free(arena.ctx(), nullptr);
}

TEST(LbsMalloc, a_released_block_is_reused_and_trimmed_to_the_request) {
  Arena arena;
  uint8_t* big = static_cast<uint8_t*>(lbs_malloc(arena.ctx(), 3000));  // class 6: 3072 bytes
  lbs_malloc(arena.ctx(), 8);
  lbs_free(arena.ctx(), big);
  uint8_t* small = static_cast<uint8_t*>(lbs_malloc(arena.ctx(), 40));  // class 1
  EXPECT_EQ(small, big);
  // Trimming keeps the small request from holding on to 3072 bytes: class 2 or less means a
  // capacity below 128.
  EXPECT_LE(lbs_fl_size_class(lbs_pr_capacity(small)), 2u);
  EXPECT_GE(lbs_pr_capacity(small), 40u);
}

TEST(LbsMalloc, realloc_keeps_contents_and_leaves_the_old_block_on_failure) {
  Arena arena;
  auto* block = static_cast<uint8_t*>(lbs_realloc(arena.ctx(), nullptr, 20));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 20; ++i) block[i] = static_cast<uint8_t>(i + 1);
  // With the header, 20 and 30 bytes both fit in the smallest block of 48, so nothing moves. 500
  // bytes do not fit, and the contents are copied to a new block.
  EXPECT_EQ(lbs_realloc(arena.ctx(), block, 30), block);  // same class, kept
  auto* grown = static_cast<uint8_t*>(lbs_realloc(arena.ctx(), block, 500));
  ASSERT_NE(grown, nullptr);
  EXPECT_NE(grown, block);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(grown[i], i + 1);
  // On failure the caller still owns the old block, so it must not overwrite its one pointer with
  // the null result.
  EXPECT_EQ(lbs_realloc(arena.ctx(), grown, 2000000), nullptr);
  EXPECT_EQ(grown[19], 20);
  auto* shrunk = static_cast<uint8_t*>(lbs_realloc(arena.ctx(), grown, 10));
  EXPECT_EQ(shrunk, grown);
  EXPECT_LE(lbs_fl_size_class(lbs_pr_capacity(shrunk)), 1u + 1u);
}

TEST(LbsMalloc, refuses_without_a_context_and_when_the_front_is_short) {
  EXPECT_EQ(lbs_malloc(nullptr, 8), nullptr);
  EXPECT_EQ(lbs_realloc(nullptr, nullptr, 8), nullptr);
  Arena arena;
  lbs_mem_alloc(arena.ctx(), arena->arena_left - 40);
  // The smallest block takes 48 bytes and at most 40 are left. Unlike lbs_mem_alloc and
  // lbs_pr_alloc, this refusal sets no failure flag, so the null result is the one sign of it.
  EXPECT_EQ(lbs_malloc(arena.ctx(), 8), nullptr);
  EXPECT_EQ(arena->failure_flags, 0u);
}

}  // namespace
