// Input binding: checks the caller's page and analysis rectangle, picks the
// reduction factor that brings the page to about 75 dpi, binds the row
// reducers, prepares the cell grids and starts component detection.
#include "tqd/layout/lbs_input.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_components.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_reducers.h"

#include <cstring>

// Checks the page, chooses a reduction row, records the reduced geometry and row reducers in the
// context, then maps the region to reduced pixels and detects components. The order matters:
// mapping the region needs the factor and work image that binding stores. The bitmap entry points
// do all of this in one call, while external input stops after binding and leaves detection to
// lbs_do_connected_components. Rows here rise in resolution and factor, since the selection loops
// keep the last one that qualifies.
const LBS_Reduction lbs_reduction_table[5] = {
    {70, 75, 1, lbs_reduce_row<1, false>, lbs_reduce_row<1, true>},
    {145, 150, 2, lbs_reduce_row<2, false>, lbs_reduce_row<2, true>},
    {295, 300, 4, lbs_reduce_row<4, false>, lbs_reduce_row<4, true>},
    {590, 600, 8, lbs_reduce_row<8, false>, lbs_reduce_row<8, true>},
    {0, 0, 0, nullptr, nullptr},
};

namespace {

// Leaves out the closing zero row, whose factor would be a division by zero when bound.
constexpr int kReductionRows = 4;

// Enters the input stage: only once, straight after LBS_init.
int32_t enter_input_stage(LBS_Context* ctx) {
  // The state must be exactly the initialised one, so a second input call is refused with an order
  // error.
  if (ctx->api_state != STATE_INITIALISED) {
    ctx->api_state |= STATE_INPUT;
    return LBS_ERR_ORDER;
  }
  ctx->api_state = STATE_INITIALISED | STATE_INPUT;
  return LBS_OK;
}

}  // namespace

// The upper size limit keeps later casts to 16 bits lossless. Both resolutions must be equal,
// which is why binding reads only the horizontal one.
int32_t lbs_api_check_input(uint32_t width, uint32_t height, uint32_t xdpi, uint32_t ydpi) {
  if (width < 32 || width > 32767 || height < 32 || height > 32767) return LBS_ERR_IMAGE_SIZE;
  if (xdpi < 70 || xdpi > 1250 || xdpi != ydpi) return LBS_ERR_RESOLUTION;
  return LBS_OK;
}

int32_t lbs_api_set_input(LBS_Context* ctx, const LBS_InputImage* image) {
  if (!ctx) return LBS_ERR_ARGUMENT;
  // The stage is entered before the image is checked, so a call after a rejected image gets the
  // order error.
  int32_t code = enter_input_stage(ctx);
  if (code != LBS_OK) return code;
  if (!image || !image->bits) return LBS_ERR_NO_IMAGE;
  code = lbs_api_check_input(image->width, image->height, image->xdpi, image->ydpi);
  if (code != LBS_OK) return code;
  if (image->format != LBS_FORMAT_1BIT) return LBS_ERR_IMAGE_FORMAT;
  // The reducers read whole 32-bit words of each row, so a row must fit in
  // its stride.
  if (image->stride % 4 != 0 || image->stride < (image->width + 7) / 8) return LBS_ERR_STRIDE;
  ctx->image_width = static_cast<uint16_t>(image->width);
  ctx->image_height = static_cast<uint16_t>(image->height);
  ctx->image_xdpi = static_cast<uint16_t>(image->xdpi);
  ctx->image_ydpi = static_cast<uint16_t>(image->ydpi);
  return LBS_OK;
}

int32_t lbs_api_bind_resolution(LBS_Context* ctx, const LBS_Reduction* row) {
  const uint32_t f = row->factor;
  // Division drops a remainder: a width of 1003 at factor 4 gives 250 columns, and the last 3
  // source pixels have none.
  const uint32_t width = ctx->image_width / f;
  const uint32_t height = ctx->image_height / f;
  const uint32_t dpi = ctx->image_xdpi / f;
  ctx->reduce_row = row->normal;
  ctx->reduce_row_inverted = row->inverted;
  ctx->reduction_factor = static_cast<uint8_t>(f);
  // The work images carry geometry only, with no pixel pointer set. For 250 columns the stride is
  // 257 / 8 = 32 bytes.
  LBS_InputImage work{};
  work.stride = (width + 7) / 8;
  work.width = width;
  work.height = height;
  work.xdpi = work.ydpi = dpi;
  work.format = LBS_FORMAT_1BIT;
  ctx->work_image = work;
  ctx->work_image2 = work;

  if (ctx->image_xdpi > row->nominal_dpi) {
    // Applies when little or no reduction leaves a fine working page, such as 300 dpi at factor 1.
    // The squared distance is scaled by 25/16, the square of 5/4, so both stay in step: 8 becomes
    // 10 and 64 becomes 100.
    if (dpi > 249) {
      ctx->min_char_size = 3 * ctx->min_char_size / 4;
      ctx->line_join_dist = static_cast<uint16_t>(5 * ctx->line_join_dist / 4);
      ctx->line_join_dist_sq = static_cast<uint16_t>(25 * ctx->line_join_dist_sq / 16);
    }
    // For pages finer than the row's nominal resolution the speck size is capped at 3, whether or
    // not the sizes above were scaled.
    if (ctx->speck_size > 3) ctx->speck_size = 3;
  }

  // One cell covers 16 by 16 reduced pixels, and partial cells at the edges count as whole. A page
  // of 250 by 350 needs 16 * 22 = 352 cells.
  ctx->cells_across = static_cast<uint16_t>((width + 15) / 16);
  const uint64_t cells = uint64_t{ctx->cells_across} * ((height + 15) / 16);
  ctx->cell_grid_a = static_cast<uint8_t*>(lbs_mem_alloc(ctx, cells));
  if (!ctx->cell_grid_a) return LBS_ERR_NO_MEMORY;
  ctx->cell_grid_b = static_cast<uint8_t*>(lbs_mem_alloc(ctx, cells));
  if (!ctx->cell_grid_b) return LBS_ERR_NO_MEMORY;
  std::memset(ctx->cell_grid_a, 0, cells);
  std::memset(ctx->cell_grid_b, 0, cells);
  return LBS_OK;
}

// Takes the last row whose minimum the page reaches: 300 dpi gives factor 4 and works at 75, 200
// dpi gives factor 2 and works at 100. The input check guarantees at least 70, so the first row
// always qualifies.
int32_t lbs_api_set_binarised_input(LBS_Context* ctx) {
  int chosen = 0;
  for (int i = 0; i < kReductionRows; ++i)
    if (lbs_reduction_table[i].min_dpi <= ctx->image_xdpi) chosen = i;
  return lbs_api_bind_resolution(ctx, &lbs_reduction_table[chosen]);
}

int32_t lbs_api_set_binarised_input_with_dpi(LBS_Context* ctx, int32_t dpi) {
  const int32_t xdpi = ctx->image_xdpi;
  // The request may exceed the page's resolution by half at most.
  if (dpi < 70 || dpi > xdpi + xdpi / 2) return LBS_ERR_RESOLUTION;
  // Rounded to the nearest whole factor, then lowered to one in the table. For a 300 dpi page and
  // a request of 100 this is 350 / 100 = 3, so factor 2 is chosen and the page works at 150.
  int32_t wanted = (xdpi + dpi / 2) / dpi;
  if (wanted < 1) wanted = 1;
  int chosen = 0;
  for (int i = 0; i < kReductionRows; ++i)
    if (static_cast<int32_t>(lbs_reduction_table[i].factor) <= wanted) chosen = i;
  return lbs_api_bind_resolution(ctx, &lbs_reduction_table[chosen]);
}

int32_t lbs_api_set_external_input(LBS_Context* ctx, lbs_row_source normal,
                                   lbs_row_source inverted) {
  // The row can live on the stack because binding copies its values and keeps no pointer to it.
  const LBS_Reduction row{70, 75, 1, normal, inverted};
  return lbs_api_bind_resolution(ctx, &row);
}

// No region means the whole page and passes. Corners are inclusive, so a difference of 31 is the
// smallest allowed and stands for 32 pixels.
int32_t lbs_api_check_input_region(const LBS_Context* ctx, const LBS_InputRegion* region) {
  if (!region) return LBS_OK;
  if (region->x0 < 0 || region->y0 < 0 || region->x1 >= ctx->image_width ||
      region->y1 >= ctx->image_height || region->x0 > region->x1 || region->y0 > region->y1 ||
      region->x1 - region->x0 < 31 || region->y1 - region->y0 < 31)
    return LBS_ERR_REGION;
  return LBS_OK;
}

// Must run after binding. The region is kept both in source pixels and in reduced ones, the latter
// by integer division.
int32_t lbs_api_set_input_region(LBS_Context* ctx, const LBS_InputRegion* region) {
  const LBS_InputRegion whole{0, 0, ctx->image_width - 1, ctx->image_height - 1};
  const LBS_InputRegion& r = region ? *region : whole;
  const int32_t f = ctx->reduction_factor;
  const int32_t last_column = static_cast<int32_t>(ctx->work_image.width) - 1;
  const int32_t last_row = static_cast<int32_t>(ctx->work_image.height) - 1;
  ctx->roi_x0 = r.x0;
  ctx->roi_y0 = r.y0;
  ctx->roi_x1 = r.x1;
  ctx->roi_y1 = r.y1;
  ctx->rroi_x0 = r.x0 / f;
  ctx->rroi_y0 = r.y0 / f;
  if (ctx->rroi_x0 > last_column || ctx->rroi_y0 > last_row) return LBS_ERR_REGION;
  // A far edge in the dropped remainder is pulled back: with width 1003 and factor 4, column 1002
  // maps to 250, but the last one is 249. A near edge there is an error instead.
  ctx->rroi_x1 = r.x1 / f > last_column ? last_column : r.x1 / f;
  ctx->rroi_y1 = r.y1 / f > last_row ? last_row : r.y1 / f;
  return LBS_OK;
}

int32_t lbs_api_check_parameters(const LBS_Context* ctx) {
  const uint32_t width = static_cast<uint32_t>(ctx->rroi_x1 - ctx->rroi_x0 + 1);
  const uint32_t height = static_cast<uint32_t>(ctx->rroi_y1 - ctx->rroi_y0 + 1);
  // Measured in reduced pixels, after any scaling of min_char_size, so a region large enough on
  // the page can still be too small here.
  if (width < ctx->min_char_size || height < ctx->min_char_size) return LBS_ERR_IMAGE_SIZE;
  if (ctx->min_char_size < 1 || ctx->min_char_size > ctx->max_char_size ||
      ctx->max_char_size == 0)
    return LBS_ERR_ARGUMENT;
  return LBS_OK;
}

LBS_EXPORT int32_t lbs_do_connected_components(LBS_Context* ctx, const LBS_InputRegion* region) {
  if (!ctx) return LBS_ERR_ARGUMENT;
  // Accepts only a context whose input stage was entered exactly once and in order.
  if (ctx->api_state != (STATE_INITIALISED | STATE_INPUT)) return LBS_ERR_ORDER;
  int32_t code = lbs_api_check_input_region(ctx, region);
  if (code == LBS_OK) code = lbs_api_set_input_region(ctx, region);
  if (code == LBS_OK) code = lbs_api_check_parameters(ctx);
  if (code != LBS_OK) {
    ctx->input_ready = 0;
    return code;
  }

  // The detecting flag is set only for the duration of the detection and cleared whatever the
  // outcome; the other two stay set.
  ctx->option_flags |= OPT_NO_BG_RUNS | OPT_DETECTING | OPT_NO_SPECKS;
  LBS_ScanRequest request{};
  request.x0 = static_cast<uint32_t>(ctx->rroi_x0);
  request.y0 = static_cast<uint32_t>(ctx->rroi_y0);
  request.x1 = static_cast<uint32_t>(ctx->rroi_x1);
  request.y1 = static_cast<uint32_t>(ctx->rroi_y1);
  request.width = request.x1 - request.x0 + 1;
  request.height = request.y1 - request.y0 + 1;
  code = lbs_cc_detect(ctx, &request, ctx->reduce_row, &ctx->root);
  ctx->option_flags &= static_cast<uint16_t>(~OPT_DETECTING);
  // Nonzero only after a successful detection.
  ctx->input_ready = code == LBS_OK;
  return code;
}

LBS_EXPORT int32_t LBS_input_binarised(LBS_Context* ctx, const LBS_InputImage* image,
                                       const LBS_InputRegion* region) {
  int32_t code = lbs_api_set_input(ctx, image);
  if (code != LBS_OK) return code;
  // Only the pointer is kept, so the caller's image must outlive its use through the context.
  ctx->input = image;
  code = lbs_api_set_binarised_input(ctx);
  if (code != LBS_OK) return code;
  return lbs_do_connected_components(ctx, region);
}

LBS_EXPORT int32_t LBS_input_binarised_set_dpi(LBS_Context* ctx, const LBS_InputImage* image,
                                               const LBS_InputRegion* region, int32_t dpi,
                                               int32_t* working_dpi) {
  // Cleared first, so a failure before binding reports 0.
  if (working_dpi) *working_dpi = 0;
  int32_t code = lbs_api_set_input(ctx, image);
  if (code != LBS_OK) return code;
  ctx->input = image;
  code = lbs_api_set_binarised_input_with_dpi(ctx, dpi);
  if (code != LBS_OK) return code;
  // Reports the resolution really used, which can differ from the one asked for. It is set before
  // detection and stays even if that fails.
  if (working_dpi) *working_dpi = static_cast<int32_t>(ctx->work_image.xdpi);
  return lbs_do_connected_components(ctx, region);
}

LBS_EXPORT int32_t LBS_input_binarised_no_reduction(LBS_Context* ctx, const LBS_InputImage* image,
                                                    const LBS_InputRegion* region) {
  // Asking for the page's own resolution rounds to factor 1. A null image gives 0 here, but it is
  // refused before that value is looked at.
  const int32_t dpi = image ? static_cast<int32_t>(image->xdpi) : 0;
  return LBS_input_binarised_set_dpi(ctx, image, region, dpi, nullptr);
}

// The caller supplies the rows, so no image is stored and both reducers are required. The given
// size and resolution describe a page used at factor 1.
LBS_EXPORT int32_t lbs_external_input(LBS_Context* ctx, uint32_t width, uint32_t height,
                                      uint32_t dpi, lbs_row_source reduce_row,
                                      lbs_row_source reduce_row_inverted) {
  if (!ctx || !reduce_row || !reduce_row_inverted) return LBS_ERR_ARGUMENT;
  int32_t code = enter_input_stage(ctx);
  if (code != LBS_OK) return code;
  code = lbs_api_check_input(width, height, dpi, dpi);
  if (code != LBS_OK) return code;
  ctx->image_width = static_cast<uint16_t>(width);
  ctx->image_height = static_cast<uint16_t>(height);
  ctx->image_xdpi = ctx->image_ydpi = static_cast<uint16_t>(dpi);
  return lbs_api_set_external_input(ctx, reduce_row, reduce_row_inverted);
}
