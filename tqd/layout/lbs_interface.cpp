// The analyser's front door: context set-up, options and the tuning stubs.
#include "tqd/layout/lbs_interface.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_records.h"

#include <cstdint>

namespace {

// Both limits are inclusive: LBS_init accepts a buffer of exactly 1 MiB or exactly 1 GiB.
constexpr uint64_t kMinBuffer = 1048576;     // 1 MiB
constexpr uint64_t kMaxBuffer = 1073741824;  // 1 GiB
constexpr uintptr_t kStackGuard = 8192;

// Both ends count as inside. LBS_init passes start + size as the end, so an address one past the
// buffer is still treated as a hit.
bool within(uintptr_t address, uintptr_t start, uintptr_t end) {
  return address >= start && address <= end;
}

}  // namespace

// These are plain constants, none computed from another. A change to line_join_dist (4) leaves
// line_join_dist_sq (17) as it is, so related values have to be edited together.
void lbs_env_init_context_params(LBS_Context* ctx) {
  ctx->min_char_size = 4;
  ctx->max_char_size = 52;
  ctx->large_text_size = 38;
  ctx->speck_size = 2;
  ctx->line_thickness_extra = 5;
  ctx->line_join_dist = 4;
  ctx->line_join_dist_sq = 17;
  ctx->line_edge_var_limit = 9;
  ctx->member_width_dev_sq_limit = 5;
}

// The handle is written last, after every check has passed, so a failed call leaves the caller's
// pointer untouched. The context is built by lbs_mem_init from the caller's own buffer.
LBS_EXPORT int32_t LBS_init(LBS_Context** handle, void* buffer, size_t size) {
  if (!handle) return LBS_ERR_ARGUMENT;
  if (!buffer || size < kMinBuffer || size > kMaxBuffer) return LBS_ERR_NO_MEMORY;
  // The buffer must lie clear of the caller's stack.
  const uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
  // An address range that wraps past the top of memory would make the end smaller than the start
  // and upset the range tests below.
  if (start + size < start) return LBS_ERR_NO_MEMORY;
  const uintptr_t end = start + size;
  const uintptr_t stack = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // Testing two points is enough: the current frame and 8192 bytes below it. The smallest accepted
  // buffer is 1 MiB, so it cannot fit between the two points unnoticed.
  if (within(stack, start, end) || within(stack - kStackGuard, start, end))
    return LBS_ERR_NO_MEMORY;

  LBS_Context* ctx = lbs_mem_init(buffer, size);
  lbs_env_init_context_params(ctx);
  ctx->api_state = STATE_INITIALISED;
  ctx->classify_depth = 0;
  *handle = ctx;
  return LBS_OK;
}

// Options 1 and 4 are stored as "no" bits, so a set bit reads back as 0; options 3 and 5 read back
// as stored. An unknown number leaves *value alone.
LBS_EXPORT int32_t LBS_option_get(LBS_Context* ctx, uint32_t option, uint32_t* value) {
  if (!ctx || !value) return LBS_ERR_ARGUMENT;
  const uint16_t flags = ctx->option_flags;
  switch (option) {
    case 1: *value = (flags & OPT_NO_INVERTED_SEARCH) ? 0 : 1; return LBS_OK;
    case 3: *value = (flags & OPT_NO_BG_CANDIDATE_RUNS) ? 1 : 0; return LBS_OK;
    case 4: *value = (flags & OPT_NO_NONTEXT_GROUPING) ? 0 : 1; return LBS_OK;
    case 5: *value = (flags & OPT_PARAGRAPH_FORM) ? 1 : 0; return LBS_OK;
    default: return LBS_ERR_OPTION;
  }
}

LBS_EXPORT int32_t LBS_option_set(LBS_Context* ctx, uint32_t option, int32_t value) {
  if (!ctx) return LBS_ERR_ARGUMENT;
  uint16_t bit;
  bool set_on_one;  // whether value 1 sets the bit (else value 0 does)
  switch (option) {
    case 1: bit = OPT_NO_INVERTED_SEARCH; set_on_one = false; break;
    case 3: bit = OPT_NO_BG_CANDIDATE_RUNS; set_on_one = true; break;
    case 4: bit = OPT_NO_NONTEXT_GROUPING; set_on_one = false; break;
    case 5: bit = OPT_PARAGRAPH_FORM; set_on_one = true; break;
    default: return LBS_ERR_OPTION;
  }
  // The option number has been checked by now, so an unknown option with a bad value reports
  // LBS_ERR_OPTION.
  if (value != 0 && value != 1) return LBS_ERR_OPTION_VALUE;
  // The bit is set when the value matches its polarity. Option 1 with value 0 gives false ==
  // false, which sets OPT_NO_INVERTED_SEARCH; value 1 clears it.
  if ((value == 1) == set_on_one)
    ctx->option_flags |= bit;
  else
    ctx->option_flags &= static_cast<uint16_t>(~bit);
  return LBS_OK;
}

LBS_EXPORT uint32_t LBS_get_reduction_factor(LBS_Context* ctx) {
  return ctx ? ctx->reduction_factor : 0;
}

// The name is ignored, so callers get back the default they passed in.
LBS_EXPORT uint32_t LBS_env_get_uint_tunable(const char*, uint32_t default_value) {
  return default_value;
}

LBS_EXPORT int32_t LBS_env_get_int(const char*, int32_t default_value) { return default_value; }

LBS_EXPORT const char* LBS_env_get_str(const char*, const char* default_value) {
  return default_value;
}

// Nothing is stored, and 0 is returned whatever the arguments are.
LBS_EXPORT int32_t LBS_env_add_var(const char*, const char*) { return 0; }

LBS_EXPORT void LBS_env_tunable_help(void) {}
