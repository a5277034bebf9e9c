// The page layout analyser's C interface. Everything it makes lives in the
// caller's buffer; every call that can fail answers 1 or a negative code.
#pragma once

#include <cstddef>
#include <cstdint>

#define LBS_EXPORT extern "C" __attribute__((visibility("default")))

// Result codes.
enum : int32_t {
  LBS_OK = 1,
  LBS_ERR_NO_LAYOUT = -1,
  LBS_ERR_NO_IMAGE = -2,
  LBS_ERR_IMAGE_SIZE = -3,
  LBS_ERR_IMAGE_FORMAT = -4,
  LBS_ERR_RESOLUTION = -5,
  LBS_ERR_NO_MEMORY = -6,
  LBS_ERR_OUTPUT_BUFFER = -7,
  LBS_ERR_REGION = -8,
  LBS_ERR_ARGUMENT = -10,
  LBS_ERR_ORDER = -11,
  LBS_ERR_STRIDE = -12,
  LBS_ERR_TOO_DEEP = -13,
  LBS_ERR_OPTION = -15,
  LBS_ERR_OPTION_VALUE = -16,
  LBS_ERR_COUNT = -18,
};

// The caller's 1-bit page: most significant bit first, 1 = ink. Read, never
// written; it must stay valid until the analysis has returned.
struct LBS_InputImage {
  const uint8_t* bits;
  uint32_t stride;  // bytes per row, a multiple of 4
  uint32_t width;
  uint32_t height;
  uint32_t xdpi;
  uint32_t ydpi;
  uint32_t format;  // 33: one bit per pixel
  uint32_t reserved[4];
};

enum : uint32_t { LBS_FORMAT_1BIT = 33 };

// Optional analysis rectangle in input pixels, all edges inclusive.
struct LBS_InputRegion {
  int32_t x0, y0, x1, y1;
};

struct LBS_Context;
struct LBS_Region;
struct LBS_Run;
struct LBS_ScanRequest;
struct LBS_Block;

// Produces the runs of one working row (see lbs_records.h for the contract).
typedef int32_t (*lbs_row_source)(LBS_Context* ctx, const LBS_ScanRequest* request,
                                  uint32_t row, LBS_Run* runs, int16_t* last);

// Context set-up, options and the tuning stubs.
LBS_EXPORT int32_t LBS_init(LBS_Context** handle, void* buffer, size_t size);
LBS_EXPORT int32_t LBS_option_get(LBS_Context* ctx, uint32_t option, uint32_t* value);
LBS_EXPORT int32_t LBS_option_set(LBS_Context* ctx, uint32_t option, int32_t value);
LBS_EXPORT uint32_t LBS_get_reduction_factor(LBS_Context* ctx);
LBS_EXPORT uint32_t LBS_env_get_uint_tunable(const char* name, uint32_t default_value);
LBS_EXPORT int32_t LBS_env_get_int(const char* name, int32_t default_value);
LBS_EXPORT const char* LBS_env_get_str(const char* name, const char* default_value);
LBS_EXPORT int32_t LBS_env_add_var(const char* name, const char* value);
LBS_EXPORT void LBS_env_tunable_help(void);

// Input binding and component detection.
LBS_EXPORT int32_t LBS_input_binarised(LBS_Context* ctx, const LBS_InputImage* image,
                                       const LBS_InputRegion* region);
LBS_EXPORT int32_t LBS_input_binarised_set_dpi(LBS_Context* ctx, const LBS_InputImage* image,
                                               const LBS_InputRegion* region, int32_t dpi,
                                               int32_t* working_dpi);
LBS_EXPORT int32_t LBS_input_binarised_no_reduction(LBS_Context* ctx, const LBS_InputImage* image,
                                                    const LBS_InputRegion* region);
LBS_EXPORT int32_t lbs_external_input(LBS_Context* ctx, uint32_t width, uint32_t height,
                                      uint32_t dpi, lbs_row_source reduce_row,
                                      lbs_row_source reduce_row_inverted);
LBS_EXPORT int32_t lbs_do_connected_components(LBS_Context* ctx, const LBS_InputRegion* region);

// Analysis and its results: the block tree and the layout-result buffer.
LBS_EXPORT int32_t LBS_analyse(LBS_Context* ctx);
LBS_EXPORT LBS_Block* LBS_get_first_block(LBS_Context* ctx);
LBS_EXPORT int32_t LBS_output_daof(LBS_Context* ctx, void* buffer, uint32_t size);

// General allocator over the context's arena.
LBS_EXPORT void* lbs_malloc(LBS_Context* ctx, uint32_t size);
LBS_EXPORT void lbs_free(LBS_Context* ctx, void* block);
LBS_EXPORT void* lbs_realloc(LBS_Context* ctx, void* block, uint32_t size);
LBS_EXPORT void lbs_trunc(LBS_Context* ctx, void* block, void* new_end);

// Helpers over components and their stored runs.
LBS_EXPORT void lbs_cc_merge_grouplists(LBS_Region** a_first, LBS_Region** a_last,
                                        LBS_Region* b_first, LBS_Region* b_last);
LBS_EXPORT uint32_t lbs_pr_count_cc_edges(const LBS_Region* component);
LBS_EXPORT int32_t lbs_pr_runs_from_stored_runs(LBS_Context* ctx, const LBS_ScanRequest* request,
                                                uint32_t row, LBS_Run* runs, int16_t* last);
// One byte of the speck counts per 16 x 16 working-pixel cell (row-major).
LBS_EXPORT uint8_t cast(uint32_t index, const LBS_Context* ctx);

// Walks over the block tree and from a text block down to its components.
LBS_EXPORT LBS_Block* LBS_get_next_block(LBS_Block* block, int32_t* relation);
LBS_EXPORT LBS_Block* LBS_get_next_block_by_type(LBS_Block* block, int32_t* relation, uint32_t type);
LBS_EXPORT LBS_Block* LBS_iterate_blocks(LBS_Block* block, int32_t* state);
LBS_EXPORT LBS_Region* LBS_get_first_text_line(LBS_Block* block);
LBS_EXPORT LBS_Region* LBS_get_next_text_line(LBS_Region* line);
LBS_EXPORT LBS_Region* LBS_get_first_character(LBS_Region* line);
LBS_EXPORT LBS_Region* LBS_get_next_character(LBS_Region* character);
LBS_EXPORT LBS_Region* LBS_get_first_cc_from_character(LBS_Region* character);
LBS_EXPORT LBS_Region* LBS_get_next_cc_from_character(LBS_Region* component);
LBS_EXPORT LBS_Region* LBS_get_first_text_cc(LBS_Region* region);
LBS_EXPORT LBS_Region* LBS_get_next_text_cc(LBS_Region* component);
LBS_EXPORT LBS_Region* LBS_iterate_ccs(LBS_Region** top, LBS_Region* current);
