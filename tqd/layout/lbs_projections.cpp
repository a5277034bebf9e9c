// Region projections into the context's count buffers, the run-and-gap
// statistics of a projection, the mean gap between text lines, and pixel
// counts and densities.
#include "tqd/layout/lbs_projections.h"
#include "tqd/layout/lbs_records.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// The kind is tested before the cast because first_child exists only in LBS_Group. A table has the
// KIND_HAS_CHILDREN bit but is no group kind, so it yields null and adds nothing to a walk.
const LBS_Region* first_child_of(const LBS_Region* region) {
  return lbs_is_group_kind(region->kind) ? static_cast<const LBS_Group*>(region)->first_child
                                         : nullptr;
}

// Adds 1 over [lo, hi) of every leaf under `region`, the range read by `span`.
template <typename Span>
void project_leaves(const LBS_Region* region, uint16_t* buffer, Span span) {
  if (!(region->kind & KIND_HAS_CHILDREN)) {
    uint32_t lo, hi;
    span(region, &lo, &hi);
    // The end is left out although boxes are inclusive: a leaf with rows 10 to 14 marks 10 to 13.
    // lbs_project_buffer allows for this when it adds 1 to the mean ink length.
    for (uint32_t i = lo; i < hi; ++i) ++buffer[i];
    return;
  }
  for (const LBS_Region* child = first_child_of(region); child; child = child->next)
    project_leaves(child, buffer, span);
}

// Both boxes are inclusive, so sharing a single row or column already counts as meeting.
bool boxes_meet(const LBS_Region* r, const uint16_t clip[4]) {
  return r->x0 <= clip[2] && clip[0] <= r->x1 && r->y0 <= clip[3] && clip[1] <= r->y1;
}

// Hands each clipped run of the components of `region` inside `clip` to
// `add` with its row.
template <typename Add>
void clipped_runs(const LBS_Region* region, const uint16_t clip[4], Add add) {
  if (!boxes_meet(region, clip)) return;
  auto visit = [&](const LBS_Region* at) {
    if (at->kind != KIND_CC || !boxes_meet(at, clip)) return;
    const LBS_Component* cc = static_cast<const LBS_Component*>(at);
    // Components whose runs were not stored have no row table and add nothing.
    if (!cc->row_runs) return;
    const uint32_t y_end = std::min<uint32_t>(cc->y1, clip[3]);
    // The 32-bit counter lets the inclusive loop end even at row 65535.
    for (uint32_t y = std::max<uint32_t>(cc->y0, clip[1]); y <= y_end; ++y) {
      const LBS_RowRuns& row = cc->row_runs[y - cc->y0];
      for (int32_t i = 0; i <= row.last; ++i) {
        const uint32_t x0 = std::max<uint32_t>(row.runs[i].x0, clip[0]);
        const uint32_t x1 = std::min<uint32_t>(row.runs[i].x1, clip[2]);
        // A run outside the clip columns ends up reversed: run 3 to 8 against clip 10 to 20 gives
        // 10 and 8, and is skipped.
        if (x0 <= x1) add(y, x0, x1);
      }
    }
  };
  if (region->kind == KIND_CC) {
    visit(region);
    return;
  }
  if (!lbs_is_group_kind(region->kind)) return;
  // The walk covers direct children, and visit passes over those that are not components. Order is
  // free because both callers only add to counters.
  for (const LBS_Region* child = static_cast<const LBS_Group*>(region)->last_child; child;
       child = child->prev)
    visit(child);
}

// Variance relative to the squared mean, in tenths, rounded down. Lengths 2 and 8 have mean 5 and
// mean square 34, so (34 - 25) * 10 / 25 = 3.6 gives 3. The mean must not be zero.
uint16_t spread_tenths(uint32_t square_sum, uint32_t count, uint32_t mean) {
  const double mean_sq = static_cast<double>(mean) * mean;
  return static_cast<uint16_t>(std::fabs(static_cast<double>(square_sum) / count - mean_sq) * 10.0 /
                               mean_sq);
}

uint32_t box_area(const LBS_Region* region) {
  // Widening first keeps the product of two 16-bit sizes out of signed int, which it could
  // overflow.
  return uint32_t{region->width} * region->height;
}

}  // namespace

// Counts leaves per row, not pixels. It adds to what the buffer holds, so clear the range first;
// indices are page rows, not offsets into the region.
void lbs_rgn_project_horiz(const LBS_Region* region, uint16_t* buffer) {
  project_leaves(region, buffer, [](const LBS_Region* leaf, uint32_t* lo, uint32_t* hi) {
    *lo = leaf->y0;
    *hi = leaf->y1;
  });
}

void lbs_rgn_project_vert(const LBS_Region* region, uint16_t* buffer) {
  project_leaves(region, buffer, [](const LBS_Region* leaf, uint32_t* lo, uint32_t* hi) {
    *lo = leaf->x0;
    *hi = leaf->x1;
  });
}

// Unlike lbs_rgn_project_horiz, this counts foreground run pixels: a clipped run from 4 to 9 adds
// 6 to its row.
void lbs_rgn_project_horiz_box(uint16_t* buffer, const LBS_Region* region, const uint16_t clip[4]) {
  clipped_runs(region, clip, [&](uint32_t y, uint32_t x0, uint32_t x1) {
    buffer[y] = static_cast<uint16_t>(buffer[y] + (x1 - x0 + 1));
  });
}

void lbs_rgn_project_vert_box(uint16_t* buffer, const LBS_Region* region, const uint16_t clip[4]) {
  clipped_runs(region, clip, [&](uint32_t, uint32_t x0, uint32_t x1) {
    for (uint32_t x = x0; x <= x1; ++x) ++buffer[x];
  });
}

// Returns the mean gap between ink runs in first..last, or 0 without a gap; null outputs are
// skipped. With ink at 10 to 13 and 20 to 23 the gap is 6 long, so the result is 6, with 2 runs
// and an ink mean of 4 + 1 = 5.
uint16_t lbs_project_buffer(const uint16_t* buffer, uint16_t first, uint16_t last, uint16_t* runs,
                            uint16_t* ink_mean, uint16_t* gap_spread, uint16_t* ink_spread) {
  // Empty ends are trimmed so that margins do not count as gaps. An all-empty range leaves lo
  // beyond hi.
  uint32_t lo = first, hi = last;
  while (lo <= hi && buffer[lo] == 0) ++lo;
  while (hi > lo && buffer[hi] == 0) --hi;
  auto report = [&](uint32_t n, uint32_t mean, uint32_t gaps, uint32_t inks) {
    if (runs) *runs = static_cast<uint16_t>(n);
    if (ink_mean) *ink_mean = static_cast<uint16_t>(mean);
    if (gap_spread) *gap_spread = static_cast<uint16_t>(gaps);
    if (ink_spread) *ink_spread = static_cast<uint16_t>(inks);
  };
  // Leaving here avoids dividing by a zero run count; the ink mean is then reported as 1, not 0.
  if (first > last || lo > hi) {
    report(0, 1, 0, 0);
    return 0;
  }
  uint32_t ink_n = 0, ink_sum = 0, ink_sq = 0;
  uint32_t gap_n = 0, gap_sum = 0, gap_sq = 0;
  for (uint32_t i = lo; i <= hi;) {
    const bool ink = buffer[i] != 0;
    uint32_t end = i;
    while (end + 1 <= hi && (buffer[end + 1] != 0) == ink) ++end;
    const uint32_t length = end - i + 1;
    if (ink) {
      ++ink_n;
      ink_sum += length;
      ink_sq += length * length;
    } else {
      ++gap_n;
      gap_sum += length + 1;
      gap_sq += length * length;
    }
    i = end + 1;
  }
  // Trimming made the first run ink, so ink_n is at least 1.
  const uint32_t ink_m = ink_sum / ink_n;
  const uint16_t inks = spread_tenths(ink_sq, ink_n, ink_m);
  if (gap_n == 0) {
    report(ink_n, ink_m + 1, 0, inks);
    return 0;
  }
  const uint32_t gap_m = gap_sum / gap_n;
  report(ink_n, ink_m + 1, spread_tenths(gap_sq, gap_n, gap_m), inks);
  // Takes back the 1 added to each gap length; the result is at least 1 whenever a gap exists.
  return static_cast<uint16_t>(gap_m - 1);
}

uint16_t lbs_rgn_avg_line_gap(LBS_Context* ctx, const LBS_Region* a, const LBS_Region* b,
                              uint8_t orient, uint16_t* lines, uint16_t* thickness) {
  if (orient != ORIENT_HORIZONTAL && orient != ORIENT_VERTICAL) {
    if (lines) *lines = 0;
    if (thickness) *thickness = 0;
    return 0;
  }
  uint16_t x0 = a->x0, y0 = a->y0, x1 = a->x1, y1 = a->y1;
  if (b) {
    x0 = std::min(x0, b->x0);
    y0 = std::min(y0, b->y0);
    x1 = std::max(x1, b->x1);
    y1 = std::max(y1, b->y1);
  }
  const bool rows = orient == ORIENT_HORIZONTAL;
  uint16_t* buffer = rows ? ctx->proj_b : ctx->proj_a;
  const uint16_t first = rows ? y0 : x0;
  const uint16_t last = rows ? y1 : x1;
  // The projections add to the buffer, so counts from an earlier call must go. Only the span read
  // below is cleared.
  std::fill(buffer + first, buffer + last + 1, uint16_t{0});
  // Both regions share one buffer, so lines that overlap across regions merge into one run and are
  // counted once.
  for (const LBS_Region* region : {a, b}) {
    if (!region) continue;
    if (rows)
      lbs_rgn_project_horiz(region, buffer);
    else
      lbs_rgn_project_vert(region, buffer);
  }
  return lbs_project_buffer(buffer, first, last, lines, thickness, nullptr, nullptr);
}

uint32_t lbs_rgn_self_pixel_count(const LBS_Region* region) {
  // Leaves that are not components, such as specks, count as 0.
  if (!(region->kind & KIND_HAS_CHILDREN))
    return region->kind == KIND_CC ? static_cast<const LBS_Component*>(region)->pixel_count : 0;
  uint32_t sum = 0;
  for (const LBS_Region* child = first_child_of(region); child; child = child->next)
    sum += lbs_rgn_self_pixel_count(child);
  return sum;
}

uint32_t lbs_rgn_total_pixel_count(const LBS_Region* region) {
  if (region->kind == KIND_CC) return static_cast<const LBS_Component*>(region)->area_total;
  uint32_t sum = 0;
  for (const LBS_Region* child = first_child_of(region); child; child = child->next)
    sum += lbs_rgn_total_pixel_count(child);
  return sum;
}

// Percentage of the box, rounded down: 150 pixels in a 20 by 10 box give 75. Width and height must
// not be zero.
uint32_t lbs_rgn_self_pixel_density_100(const LBS_Region* region) {
  return lbs_rgn_self_pixel_count(region) * 100u / box_area(region);
}

uint32_t lbs_rgn_total_pixel_density_100(const LBS_Region* region) {
  return lbs_rgn_total_pixel_count(region) * 100u / box_area(region);
}
