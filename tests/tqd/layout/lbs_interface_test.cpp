// Context set-up, options and the tuning stubs of the layout analyser.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_records.h"

#include <gtest/gtest.h>

using lbs_test::kMiB;
using lbs_test::Mapping;

namespace {

// These tests cover how a context is placed in a caller's buffer, how its options map to flag
// bits, and what the environment stubs answer. Initialisation either puts the context at the first
// 8-byte boundary of the buffer and sets defaults, or refuses and leaves the caller's handle as it
// was. Option calls then read and write one shared flag word in that context. Outputs are often
// preset to odd values so that a missing or unwanted write shows up.
struct BufferCase {
  const char* name;
  size_t size;
  int32_t code;
};

TEST(LbsInit, buffer_size_must_lie_between_one_mebibyte_and_one_gibibyte) {
  const BufferCase cases[] = {
      {"exactly 1 MiB", kMiB, LBS_OK},
      {"exactly 1 GiB", 1024 * kMiB, LBS_OK},
      {"1 MiB less one byte", kMiB - 1, LBS_ERR_NO_MEMORY},
      {"1 GiB plus one byte", 1024 * kMiB + 1, LBS_ERR_NO_MEMORY},
  };
  // One mapping serves all the cases. Its 8 spare bytes make even the size of one byte over 1 GiB
  // describe memory that exists.
  Mapping buffer(1024 * kMiB + 8);
  ASSERT_NE(buffer.data(), nullptr);
  for (const BufferCase& c : cases) {
    // This made-up pointer is compared but not followed. Finding it unchanged proves that a
    // refused call did not touch the handle.
    LBS_Context* ctx = reinterpret_cast<LBS_Context*>(0x1234);
    EXPECT_EQ(LBS_init(&ctx, buffer.data(), c.size), c.code) << c.name;
    if (c.code == LBS_OK) {
      EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx), buffer.data()) << c.name;
      EXPECT_EQ(ctx->api_state, STATE_INITIALISED) << c.name;
    } else {
      EXPECT_EQ(ctx, reinterpret_cast<LBS_Context*>(0x1234)) << c.name;
    }
  }
}

TEST(LbsInit, refuses_null_handle_and_null_buffer) {
  Mapping buffer(kMiB);
  LBS_Context* ctx = nullptr;
  EXPECT_EQ(LBS_init(nullptr, buffer.data(), kMiB), LBS_ERR_ARGUMENT);
  // A null buffer is reported as a lack of memory, not as a bad argument, which is kept for the
  // null handle.
  EXPECT_EQ(LBS_init(&ctx, nullptr, kMiB), LBS_ERR_NO_MEMORY);
  EXPECT_EQ(ctx, nullptr);
}

// The first range reaches 512 KiB to either side of the frame address. The second ends 8128 bytes
// below it, so just its last 64 bytes enter the 8 KiB zone under the stack, which must also be
// refused.
TEST(LbsInit, refuses_a_buffer_over_the_callers_stack_and_writes_nothing) {
  // Nothing is written for a refused buffer, so a range around the stack is
  // safe to offer.
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  LBS_Context* sentinel = reinterpret_cast<LBS_Context*>(0x5678);
  struct Case {
    const char* name;
    uintptr_t start;
  } cases[] = {
      {"stack pointer inside", here - kMiB / 2},
      {"8 KiB below the stack pointer inside", here - 8192 - kMiB + 64},
  };
  for (const Case& c : cases) {
    LBS_Context* ctx = sentinel;
    EXPECT_EQ(LBS_init(&ctx, reinterpret_cast<void*>(c.start), kMiB), LBS_ERR_NO_MEMORY) << c.name;
    EXPECT_EQ(ctx, sentinel) << c.name;
  }
  LBS_Context* ctx = sentinel;
  // Start plus size passes the top of the address space here, so a range test that ignores
  // wrap-around would miss it.
  EXPECT_EQ(LBS_init(&ctx, reinterpret_cast<void*>(UINTPTR_MAX - kMiB / 2), kMiB),
            LBS_ERR_NO_MEMORY);
  EXPECT_EQ(ctx, sentinel);
}

TEST(LbsInit, context_starts_at_the_next_multiple_of_eight) {
  Mapping buffer(2 * kMiB);
  LBS_Context* ctx = nullptr;
  ASSERT_EQ(LBS_init(&ctx, buffer.data() + 3, kMiB + 100), LBS_OK);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx), buffer.data() + 8);
  EXPECT_EQ(ctx->arena_base, buffer.data() + 8);
  // Moving from offset 3 to offset 8 skips 5 bytes, which are taken off the size: 100 - 5 leaves
  // 95 above the mebibyte. The size itself is not rounded.
  EXPECT_EQ(ctx->arena_size, uint64_t{kMiB + 95});
  // Bytes used in front plus bytes left must add up to the arena size.
  EXPECT_EQ(ctx->arena_front - ctx->arena_base + static_cast<int64_t>(ctx->arena_left),
            static_cast<int64_t>(ctx->arena_size));
}

TEST(LbsInit, sets_the_parameter_defaults_and_starts_over_on_reuse) {
  lbs_test::Arena arena;
  LBS_Context* ctx = arena.ctx();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->min_char_size, 4u);
  EXPECT_EQ(ctx->max_char_size, 52u);
  EXPECT_EQ(ctx->large_text_size, 38u);
  EXPECT_EQ(ctx->speck_size, 2u);
  EXPECT_EQ(ctx->line_thickness_extra, 5u);
  EXPECT_EQ(ctx->line_join_dist, 4u);
  EXPECT_EQ(ctx->line_join_dist_sq, 17u);
  EXPECT_EQ(ctx->line_edge_var_limit, 9u);
  EXPECT_EQ(ctx->member_width_dev_sq_limit, 5u);
  EXPECT_EQ(ctx->option_flags, 0u);
  // A factor of 0 means that no input has been bound yet, and a null context gives the same
  // answer.
  EXPECT_EQ(LBS_get_reduction_factor(ctx), 0u);
  EXPECT_EQ(LBS_get_reduction_factor(nullptr), 0u);

  ctx->api_state = 15;
  ctx->option_flags = 0x700;
  ctx->min_char_size = 9;
  LBS_Context* again = nullptr;
  // The used context serves as its own new buffer. The values dirtied above must not survive, so
  // initialising again is a full reset.
  ASSERT_EQ(LBS_init(&again, ctx, kMiB), LBS_OK);
  EXPECT_EQ(again, ctx);
  EXPECT_EQ(again->api_state, STATE_INITIALISED);
  EXPECT_EQ(again->option_flags, 0u);
  EXPECT_EQ(again->min_char_size, 4u);
}

TEST(LbsOptions, defaults_have_options_one_and_four_on) {
  lbs_test::Arena arena;
  const struct {
    uint32_t option;
    uint32_t value;
  } defaults[] = {{1, 1}, {3, 0}, {4, 1}, {5, 0}};
  for (const auto& d : defaults) {
    // The odd start value exposes a getter that reports success without writing.
    uint32_t value = 99;
    EXPECT_EQ(LBS_option_get(arena.ctx(), d.option, &value), LBS_OK) << d.option;
    EXPECT_EQ(value, d.value) << d.option;
  }
}

// Options 1 and 4 are stored the other way round: value 0 sets their bit, so a zero flag word
// reads as on. Options 3 and 5 set their bit for value 1. Starting from no flags and from all four
// shows that a call changes its own bit and no other.
TEST(LbsOptions, set_maps_each_option_to_its_flag) {
  constexpr uint16_t kAll = OPT_NO_INVERTED_SEARCH | OPT_NO_BG_CANDIDATE_RUNS |
                            OPT_NO_NONTEXT_GROUPING | OPT_PARAGRAPH_FORM;
  struct Case {
    uint32_t option;
    int32_t value;
    uint16_t flags_before;
    int32_t code;
    uint16_t flags_after;
    uint32_t read_back;
  } cases[] = {
      {1, 0, 0, LBS_OK, OPT_NO_INVERTED_SEARCH, 0},
      {1, 1, kAll, LBS_OK, kAll & ~OPT_NO_INVERTED_SEARCH, 1},
      {3, 1, 0, LBS_OK, OPT_NO_BG_CANDIDATE_RUNS, 1},
      {3, 0, kAll, LBS_OK, kAll & ~OPT_NO_BG_CANDIDATE_RUNS, 0},
      {4, 0, 0, LBS_OK, OPT_NO_NONTEXT_GROUPING, 0},
      {4, 1, kAll, LBS_OK, kAll & ~OPT_NO_NONTEXT_GROUPING, 1},
      // Option 5 succeeds like the others (it used to answer -15).
      {5, 1, 0, LBS_OK, OPT_PARAGRAPH_FORM, 1},
      {5, 0, kAll, LBS_OK, kAll & ~OPT_PARAGRAPH_FORM, 0},
  };
  for (const Case& c : cases) {
    lbs_test::Arena arena;
    arena->option_flags = c.flags_before;
    EXPECT_EQ(LBS_option_set(arena.ctx(), c.option, c.value), c.code) << c.option << "=" << c.value;
    EXPECT_EQ(arena->option_flags, c.flags_after) << c.option << "=" << c.value;
    uint32_t value = 99;
    EXPECT_EQ(LBS_option_get(arena.ctx(), c.option, &value), LBS_OK);
    EXPECT_EQ(value, c.read_back) << c.option << "=" << c.value;
  }
}

TEST(LbsOptions, refuses_unknown_options_bad_values_and_null_pointers) {
  lbs_test::Arena arena;
  uint32_t value = 0;
  // Number 2 is a gap between valid options, so a plain range check would not be enough.
  for (uint32_t option : {0u, 2u, 6u, 0xFFFFFFFFu}) {
    EXPECT_EQ(LBS_option_set(arena.ctx(), option, 1), LBS_ERR_OPTION) << option;
    EXPECT_EQ(LBS_option_get(arena.ctx(), option, &value), LBS_ERR_OPTION) << option;
  }
  // With one bit already set, a refused call that cleared or rewrote the flags would be noticed.
  arena->option_flags = OPT_NO_NONTEXT_GROUPING;
  for (int32_t bad : {-1, 2, 100}) {
    for (uint32_t option : {1u, 3u, 4u, 5u}) {
      EXPECT_EQ(LBS_option_set(arena.ctx(), option, bad), LBS_ERR_OPTION_VALUE) << option;
      EXPECT_EQ(arena->option_flags, OPT_NO_NONTEXT_GROUPING);
    }
  }
  EXPECT_EQ(LBS_option_set(nullptr, 1, 1), LBS_ERR_ARGUMENT);
  EXPECT_EQ(LBS_option_get(nullptr, 1, &value), LBS_ERR_ARGUMENT);
  EXPECT_EQ(LBS_option_get(arena.ctx(), 1, nullptr), LBS_ERR_ARGUMENT);
}

TEST(LbsEnvironment, answers_the_given_defaults) {
  static const char kDefault[] = "fallback";
  // This value does not fit a signed 32-bit integer, so it shows that the default passes through
  // unsigned.
  EXPECT_EQ(LBS_env_get_uint_tunable("anything", 4000000000u), 4000000000u);
  EXPECT_EQ(LBS_env_get_int("anything", -7), -7);
  // The comparison is between pointers, so the caller gets back the very string passed in, not a
  // copy. A null default comes back as null.
  EXPECT_EQ(LBS_env_get_str("anything", kDefault), kDefault);
  EXPECT_EQ(LBS_env_get_str(nullptr, nullptr), nullptr);
  EXPECT_EQ(LBS_env_add_var("name", "value"), 0);
  LBS_env_tunable_help();
}

}  // namespace
