// Extra projection of a new line: a member division whose run is much
// thinner than its neighbour's is deepened to the band the neighbour
// predicts; a lone member thinner than the smallest character is dropped.
#include <cstdint>

#include "tqd/segment/seg_line.h"

using namespace tqd_seg;

namespace {

constexpr int64_t kSlantScale = 1138;
constexpr uint8_t kDropped = 2;

// Hides the axis from more_proj. A horizontal run covers the rows from run_start up to but
// excluding run_end; a vertical run goes leftwards from run_start, and run_end is the first column
// beyond it.
struct Direction {
  bool vertical;
  int32_t thickness(const OCRSeg_CONDITION& c) const {
    return vertical ? c.run_start - c.run_end : c.run_end - c.run_start;
  }
  // Run end of division a as division b predicts it.
  int32_t predicted(const seg_blockdata* b, const OCRSeg_CONDITION& a,
                    const OCRSeg_CONDITION& from) const {
    // With starts 64 apart and a slant of 569 the shift is 64 * 569 / 1138 = 32, so a neighbour's
    // run_end of 100 predicts 68 in horizontal and 132 in vertical writing.
    const int64_t shift = static_cast<int64_t>(a.start - from.start) * b->slant / kSlantScale;
    return static_cast<int32_t>(vertical ? from.run_end + shift : from.run_end - shift);
  }
  // The run of a must grow to reach the target.
  bool short_of(int32_t run_end, int32_t target) const {
    return vertical ? run_end > target : run_end < target;
  }
};

// Handles the divisions in index order, so a run deepened at k - 1 already counts with its new end
// when k is judged. Returns 0 while a member is left and -1 when none is, which includes zero
// divisions.
template <typename Extend>
int32_t more_proj(seg_blockdata* b, const Direction& dir, OCRSeg_ClearProj clear, Extend extend) {
  OCRSeg_CONDITION* c = conditions(b);
  const int32_t n = b->divisions;
  const int32_t min_size = static_cast<int32_t>(b->thresh.limit[kLimitMinSize]);
  auto member = [&](int32_t k) { return k >= 0 && k < n && c[k].membership == 1; };
  auto thin = [&](int32_t a, int32_t against) {
    // The halving truncates: against a thickness of 21, a run of 9 is thin and one of 10 is not.
    return dir.thickness(c[against]) / 2 > dir.thickness(c[a]);
  };
  auto drop = [&](int32_t k) {
    c[k].membership = kDropped;
    clear(projection_part(b->line_proj, c[k].proj_offset),
          division_part_bytes(c[k], dir.vertical));
  };
  auto extend_towards = [&](int32_t k, int32_t from) {
    const int32_t target = dir.predicted(b, c[k], c[from]);
    if (thin(k, from) && dir.short_of(c[k].run_end, target)) extend(k, target);
  };

  // A single division has no neighbour to compare with, so its thickness alone decides, without a
  // look at its membership.
  if (n == 1) {
    if (dir.thickness(c[0]) >= min_size) return 0;
    drop(0);
    return -1;
  }
  if (member(0)) {
    if (member(1))
      extend_towards(0, 1);
    else if (dir.thickness(c[0]) < min_size)
      drop(0);
  }
  for (int32_t k = 1; k <= n - 2; ++k) {
    if (!member(k)) continue;
    if (member(k - 1)) {
      if (thin(k, k - 1)) {
        // Between two members the target is the mean of their run ends, so 100 and 110 give 105.
        // With only the previous one a member, the slant prediction is used.
        const int32_t target = member(k + 1) ? (c[k - 1].run_end + c[k + 1].run_end) / 2
                                             : dir.predicted(b, c[k], c[k - 1]);
        if (dir.short_of(c[k].run_end, target)) extend(k, target);
      }
    } else if (member(k + 1)) {
      extend_towards(k, k + 1);
    } else if (dir.thickness(c[k]) < min_size) {
      drop(k);
    }
  }
  if (member(n - 1)) {
    if (member(n - 2))
      extend_towards(n - 1, n - 2);
    else if (dir.thickness(c[n - 1]) < min_size)
      drop(n - 1);
  }
  for (int32_t k = 0; k < n; ++k)
    if (c[k].membership == 1) return 0;
  return -1;
}

}  // namespace

int32_t ocrhMoreProj(seg_blockdata* b, unsigned char* base, OCRSeg_ClearProj clear,
                     OCRSeg_RowTest test, OCRSeg_StoreProj store) {
  const int32_t end_row = b->rect.y + b->rect.h;
  // Rows from the scan position up to the target join the run whatever they
  // hold; black rows right below it join as well.
  auto extend = [&](int32_t k, int32_t target) {
    OCRSeg_CONDITION& d = conditions(b)[k];
    const int32_t p = d.scan_pos;
    // The scan has already come as far as the target, so the run keeps its end and nothing is
    // stored.
    if (p >= target) return;
    unsigned char* part = projection_part(base, d.proj_offset);
    const int32_t m = target < end_row ? target : end_row;
    int32_t next = p;
    if (p < m) {
      bool last_black = false;
      for (int32_t row = p; row < m; ++row)
        last_black = test(b->image.im_buf, b->image.im_w, d.start, d.end - 1, row, part) != 0;
      next = m;
      // Only a black last row lets the run go on past the target. With scan_pos 40 and target 44,
      // rows 40 to 43 are taken; if 43, 44 and 45 are black and 46 is white, the run ends at 46.
      if (last_black) {
        while (next < end_row &&
               test(b->image.im_buf, b->image.im_w, d.start, d.end - 1, next, part))
          ++next;
      }
    }
    // Runs while the division still holds its old run_end and scan_pos; both then move to the
    // first row not taken.
    store(b->image.im_buf, b->image.im_w, b, &d, 0);
    d.run_end = next;
    d.scan_pos = next;
  };
  return more_proj(b, Direction{false}, clear, extend);
}

int32_t ocrvMoreProj(seg_blockdata* b, unsigned char* base, OCRSeg_ClearProj clear,
                     OCRSeg_ColumnTest test, OCRSeg_StoreProj store) {
  // Exclusive bound: the scan goes leftwards and rect.x is the last column it may take.
  const int32_t end_col = b->rect.x - 1;
  auto extend = [&](int32_t k, int32_t target) {
    OCRSeg_CONDITION& d = conditions(b)[k];
    const int32_t p = d.scan_pos;
    if (p <= target) return;
    unsigned char* part = projection_part(base, d.proj_offset);
    const int32_t m = target > end_col ? target : end_col;
    int32_t next = p;
    if (p > m) {
      bool last_black = false;
      // Mirrors the row scan: from scan_pos 60 with target 56, columns 60 down to 57 are taken,
      // and run_end becomes 56 unless 57 is black and the ink goes on.
      for (int32_t col = p; col > m; --col)
        last_black = test(b->image.im_buf, b->image.im_w, d.start, d.end - 1, col, part,
                          b->proj_work) != 0;
      next = m;
      if (last_black) {
        while (next > end_col && test(b->image.im_buf, b->image.im_w, d.start, d.end - 1, next,
                                      part, b->proj_work))
          --next;
      }
    }
    store(b->image.im_buf, b->image.im_w, b, &d, 0);
    d.run_end = next;
    d.scan_pos = next;
  };
  return more_proj(b, Direction{true}, clear, extend);
}
