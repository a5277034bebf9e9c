// Text size statistics of a level: histograms of component widths and
// heights, their smoothed form, and mean, mode and variance of each.
#include "tqd/layout/lbs_text_stats.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_records.h"

#include <algorithm>
#include <cstring>

namespace {

// One half of a classification record, seen through references.
struct Half {
  // Because these members are references, writes through a Half land in the record itself, even
  // when the Half is passed as const.
  uint16_t*& hist;
  uint16_t*& smooth;
  uint16_t& bins;
  uint32_t& count;
  uint32_t& too_big;
  uint32_t& too_small;
};

Half half_of(LBS_ClfyInfo* info, uint32_t half) {
  if (half == LBS_HEIGHT_HALF)
    return {info->height_hist, info->height_smooth, info->height_bins,
            info->height_count, info->height_too_big, info->height_too_small};
  return {info->width_hist, info->width_smooth, info->width_bins,
          info->width_count, info->width_too_big, info->width_too_small};
}

// Enters one size; answers whether it went into the histogram.
bool enter(const Half& half, uint32_t size, uint32_t mc, uint32_t limit) {
  // A size equal to the limit already counts as too big: with max_char_size 100 the limit is 110,
  // so 109 gets a bin and 110 does not. Rejected sizes change only their own counter, which keeps
  // them out of the mean and variance.
  if (size >= limit) {
    ++half.too_big;
    return false;
  }
  if (size < mc) {
    ++half.too_small;
    return false;
  }
  ++half.hist[size];
  ++half.count;
  return true;
}

struct Sums {
  uint32_t width = 0, width_sq = 0, height = 0, height_sq = 0;
};

// Width and height are judged apart, so one component may enter a single half. With a minimum of
// 4, a component 40 wide and 2 high adds 40 to the width sums and only raises height_too_small.
void enter_region(LBS_Context* ctx, LBS_ClfyInfo* info, const LBS_Region* r, Sums* sums) {
  const uint32_t mc = ctx->min_char_size, limit = lbs_tx_size_limit(ctx);
  if (enter(half_of(info, LBS_WIDTH_HALF), r->width, mc, limit)) {
    sums->width += r->width;
    // Widened first, since two uint16_t values multiply as int, which a size above 46340 would
    // overflow.
    sums->width_sq += uint32_t{r->width} * r->width;
  }
  if (enter(half_of(info, LBS_HEIGHT_HALF), r->height, mc, limit)) {
    sums->height += r->height;
    sums->height_sq += uint32_t{r->height} * r->height;
  }
}

// Adds to the totals already in the record, just as the histograms and counters accumulate, so
// only lbs_tx_init_clfy_info starts a fresh count.
void add_sums(LBS_ClfyInfo* info, const Sums& sums) {
  info->width_sum += sums.width;
  info->width_sq_sum += sums.width_sq;
  info->height_sum += sums.height;
  info->height_sq_sum += sums.height_sq;
}

uint32_t smoothing_radius(const LBS_Context* ctx) {
  const uint32_t dpi = ctx->work_image.xdpi;
  return dpi < 96 ? 2 : dpi <= 124 ? 3 : 4;
}

}  // namespace

// Takes a record from the free list if there is one, else allocates it with its four arrays. A
// reused record keeps its arrays at the length they were first given, so the size limit must not
// grow while records circulate.
int32_t lbs_tx_init_clfy_info(LBS_Context* ctx, LBS_Component* level) {
  const uint32_t limit = lbs_tx_size_limit(ctx);
  LBS_ClfyInfo* info = ctx->fl_clfy;
  if (info) {
    ctx->fl_clfy = info->link;
  } else {
    info = static_cast<LBS_ClfyInfo*>(lbs_mem_alloc(ctx, sizeof(LBS_ClfyInfo)));
    if (!info) return LBS_ERR_NO_MEMORY;
    *info = {};
    uint16_t** arrays[4] = {&info->width_hist, &info->width_smooth, &info->height_hist,
                            &info->height_smooth};
    for (uint16_t** array : arrays) {
      *array = static_cast<uint16_t*>(lbs_mem_alloc(ctx, sizeof(uint16_t) * limit));
      if (!*array) return LBS_ERR_NO_MEMORY;
    }
    ++ctx->clfy_records;
  }
  info->link = nullptr;
  // The extra 2 gives a component as wide as the level a bin of its own: a level 20 wide gets bins
  // 0 to 21, unless the limit is lower.
  info->width_bins = static_cast<uint16_t>(std::min<uint32_t>(level->width + 2u, limit));
  info->height_bins = static_cast<uint16_t>(std::min<uint32_t>(level->height + 2u, limit));
  // Only the bins in use are cleared. A reused array may hold old counts beyond them, so readers
  // must stop at the bin count.
  std::fill(info->width_hist, info->width_hist + info->width_bins, uint16_t{0});
  std::fill(info->height_hist, info->height_hist + info->height_bins, uint16_t{0});
  info->width_count = info->width_too_big = info->width_too_small = 0;
  info->height_count = info->height_too_big = info->height_too_small = 0;
  // Results go with the counters, so a level without components reads no
  // figures of an earlier level.
  info->width_mean = info->height_mean = 0;
  info->width_var = info->height_var = 0;
  info->width_mode = info->height_mode = 0;
  info->horizontal_cc_count = info->vertical_cc_count = 0;
  info->hrules = {};
  info->vrules = {};
  info->width_sum = info->width_sq_sum = info->height_sum = info->height_sq_sum = 0;
  // Overwrites the pointer, so a record the ground still holds has to be released first.
  level->extra->ground->clfy = info;
  return LBS_OK;
}

void lbs_tx_release_clfy_info(LBS_Context* ctx, LBS_Ground* ground) {
  // A repeated call ends here, which keeps one record from entering the free list twice.
  if (!ground->clfy) return;
  ground->clfy->link = ctx->fl_clfy;
  ctx->fl_clfy = ground->clfy;
  ground->clfy = nullptr;
}

void lbs_tx_collect_text_sizes(LBS_Context* ctx, LBS_Component* level, LBS_ClfyInfo* info) {
  Sums sums;
  for (LBS_Region* at = level->inner_first; at; at = at->link) {
    // Besides measuring, this walk sets each inner component's back pointer to the level.
    lbs_as_cc(at)->enclosing = level;
    enter_region(ctx, info, at, &sums);
  }
  add_sums(info, sums);
}

void lbs_tx_collect_text_sizes_from_text(LBS_Context* ctx, LBS_Ground* ground, LBS_ClfyInfo* info) {
  Sums sums;
  for (const LBS_Region* at = ground->text_ccs.head; at; at = at->next)
    enter_region(ctx, info, at, &sums);
  add_sums(info, sums);
}

// Derives the figures of one half from its histogram and the two sums, which must cover exactly
// the sizes counted there. With fewer than two sizes it falls back to substitute values.
void lbs_tx_calc_size_stats(LBS_Context* ctx, LBS_ClfyInfo* info, uint32_t which, uint32_t sum,
                            uint32_t square_sum, uint16_t* mean, uint16_t* mode, uint32_t* variance) {
  const Half half = half_of(info, which);
  const uint32_t mc = ctx->min_char_size, limit = lbs_tx_size_limit(ctx);
  const uint32_t n = half.count, bins = half.bins;
  if (n < 2) {
    std::fill(half.smooth, half.smooth + limit, uint16_t{0});
    uint32_t value = 0, var = 0;
    if (n == 1) {
      // With a single entry the sum is the size itself, and it is below the limit because enter
      // accepted it.
      value = sum;
      half.smooth[sum] = 3;
    } else if (half.too_small != 0 || half.too_big != 0) {
      // With no usable size, the commoner kind of reject decides, and a tie goes to the limit.
      // Seven too small and two too big with a minimum of 4 give mean and mode 4 and variance 16.
      value = half.too_small > half.too_big ? mc : limit;
      var = value * value;
    }
    *mean = static_cast<uint16_t>(value);
    *mode = static_cast<uint16_t>(value);
    *variance = var;
    return;
  }
  *mean = static_cast<uint16_t>(sum / n);
  // The square of the sum is taken in 64 bits: it outgrows 32 on full pages.
  *variance = static_cast<uint32_t>((square_sum - uint64_t{sum} * sum / n) / n);

  // Each smoothed bin is three times the window's average count, rounded down. With radius 2, five
  // counts in the window give 5 * 3 / 5 = 3. The divisor stays the same where the window is cut
  // off at either end, so those bins come out lower.
  const uint32_t r = smoothing_radius(ctx);
  for (uint32_t i = 0; i < bins; ++i) {
    const uint32_t lo = i >= r ? i - r : 0, hi = std::min(bins - 1, i + r);
    uint32_t window = 0;
    for (uint32_t j = lo; j <= hi; ++j) window += half.hist[j];
    half.smooth[i] = static_cast<uint16_t>(window * 3 / (2 * r + 1));
  }
  // The search can start at the minimum size because enter leaves the bins below it empty. Ties go
  // to the smaller size.
  uint32_t best = mc;
  for (uint32_t i = mc + 1; i < bins; ++i)
    if (half.hist[i] > half.hist[best]) best = i;
  *mode = static_cast<uint16_t>(best);
}

void lbs_tx_calc_stats(LBS_Context* ctx, LBS_ClfyInfo* info) {
  lbs_tx_calc_size_stats(ctx, info, LBS_WIDTH_HALF, info->width_sum, info->width_sq_sum,
                         &info->width_mean, &info->width_mode, &info->width_var);
  lbs_tx_calc_size_stats(ctx, info, LBS_HEIGHT_HALF, info->height_sum, info->height_sq_sum,
                         &info->height_mean, &info->height_mode, &info->height_var);
}

int32_t lbs_tx_determine_text_thresholds(LBS_Context* ctx, LBS_Component* level) {
  const int32_t code = lbs_tx_init_clfy_info(ctx, level);
  if (code != LBS_OK) return code;
  // An empty level still has its record attached, with the zero results set by the initialisation.
  if (!level->inner_first) return LBS_OK;
  LBS_ClfyInfo* info = level->extra->ground->clfy;
  lbs_tx_collect_text_sizes(ctx, level, info);
  lbs_tx_calc_stats(ctx, info);
  return LBS_OK;
}
