// Line extraction. Each slant division is scanned on its own for its next
// run of inked rows (columns for vertical writing); the divisions' runs are
// then chained into one line, which is appended to the block.
#include "tqd/segment/seg_line.h"

#include <algorithm>
#include <cstring>

#include "tqd/segment/seg_bbox.h"
#include "tqd/segment/seg_block.h"
#include "tqd/segment/seg_list.h"
#include "tqd/segment/seg_project.h"

using namespace tqd_seg;

namespace {

constexpr int64_t kSlantScale = 1138;
constexpr int kMaxRestarts = 3;

int32_t limit(const seg_blockdata* b, int i) { return static_cast<int32_t>(b->thresh.limit[i]); }

bool holds_run(const OCRSeg_CONDITION& c) { return c.run_start != kNoRun; }

// The acceptance rule shared by both directions: the run is thick enough
// and not too thick, and either the block is large, the run is more than
// two rows, or (with several divisions) the separator test calls it content.
template <typename SeparatorTest>
bool accept_run(const seg_blockdata* b, int32_t count, bool too_thick, bool block_large,
                SeparatorTest separator_says_content) {
  if (count < limit(b, kLimitMinSize) || too_thick) return false;
  if (block_large || count > 2) return true;
  return b->divisions > 1 && separator_says_content();
}

// Sets every division's membership to 0 and chains the runs that belong to
// the line of division `first`, walking left then right of it. The chain end
// is compared with each division in turn: -1 puts the division's run after
// the chain's line (left for a later line), 1 before it (the chain restarts
// from that division).
template <typename Compare, typename Store>
void chain_divisions(seg_blockdata* b, int32_t first, Compare compare, Store store,
                     OCRSeg_ClearProj clear, bool vertical) {
  OCRSeg_CONDITION* c = conditions(b);
  const int32_t n = b->divisions;
  int restarts = 0;
restart:
  {
    const OCRSeg_CONDITION& last = c[n - 1];
    const int32_t whole = vertical ? (last.end - c[0].start + 7) / 8
                                   : (last.end - 1) / 8 - c[0].start / 8 + 1;
    clear(projection_part(b->line_proj, c[0].proj_offset), whole);
  }
  for (int32_t i = 0; i < n; ++i) c[i].membership = 0;
  store(first);
  c[first].membership = 1;

  int32_t end = first;
  for (int32_t k = first - 1; k >= 0; --k) {
    if (!holds_run(c[k])) continue;
    const int32_t r = compare(end, k);
    if (r == 0) {
      if (end > k + 1 && holds_run(c[k + 1]) && compare(k, k + 1) == 0) continue;
      c[k].membership = 1;
      store(k);
      end = k;
    } else if (r == 1 && restarts <= kMaxRestarts) {
      ++restarts;
      first = k;
      goto restart;
    }
  }
  end = first;
  for (int32_t j = first + 1; j < n; ++j) {
    if (!holds_run(c[j])) continue;
    const int32_t r = compare(end, j);
    if (r == 0) {
      if (end < j - 1 && holds_run(c[j - 1]) && compare(j - 1, j) == 0) continue;
      c[j].membership = 1;
      store(j);
      end = j;
    } else if (r == 1 && restarts <= kMaxRestarts) {
      ++restarts;
      first = j;
      goto restart;
    }
  }
}

// Shifts a division's run by the slant over the distance between starts.
int32_t slant_shift(const seg_blockdata* b, const OCRSeg_CONDITION& left,
                    const OCRSeg_CONDITION& right) {
  return static_cast<int32_t>(static_cast<int64_t>(right.start - left.start) * b->slant /
                              kSlantScale);
}

bool ranges_overlap(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
  return a0 <= b1 && b0 <= a1;
}

}  // namespace

void ocrNoClearProj(unsigned char*, int32_t) {}

void ocrClearProj(unsigned char* buffer, int32_t bytes) {
  if (buffer && bytes > 0) std::memset(buffer, 0, static_cast<size_t>(bytes));
}

void ocrNoStoreProj(const unsigned char*, int32_t, seg_blockdata*, OCRSeg_CONDITION*, int32_t) {}

int32_t ocrXExistCall(const unsigned char* pixels, int32_t stride, int32_t first, int32_t last,
                      int32_t row, unsigned char*) {
  return ocrXExist(pixels, stride, first, last, row);
}

int32_t ocrYExistCall(const unsigned char* pixels, int32_t stride, int32_t first, int32_t last,
                      int32_t column, unsigned char*, OCRSeg_V_STAT* cache) {
  return ocrYExist(pixels, stride, first, last, column, cache);
}

namespace {

// Makes a division's part of the line projection its area projection,
// which `project` computes once per run.
template <typename Project>
void store_area_projection(seg_blockdata* b, OCRSeg_CONDITION& c, bool vertical,
                           Project project) {
  const int32_t bytes = division_part_bytes(c, vertical);
  unsigned char* area = b->area_proj + c.proj_offset;
  if (!c.area_proj_valid) {
    std::memset(area, 0, static_cast<size_t>(bytes));
    project(area);
    c.area_proj_valid = 1;
  }
  std::memcpy(b->line_proj + c.proj_offset, area, static_cast<size_t>(bytes));
}

}  // namespace

void ocrhStoreAreaProject(const unsigned char* pixels, int32_t stride, seg_blockdata* b,
                          OCRSeg_CONDITION* divisions, int32_t index) {
  OCRSeg_CONDITION& c = divisions[index];
  store_area_projection(b, c, false, [&](unsigned char* area) {
    ocrXAreaProject(pixels, stride, c.start, c.end - 1, c.run_start, c.run_end - c.run_start,
                    area);
  });
}

void ocrvStoreAreaProject(const unsigned char* pixels, int32_t stride, seg_blockdata* b,
                          OCRSeg_CONDITION* divisions, int32_t index) {
  OCRSeg_CONDITION& c = divisions[index];
  store_area_projection(b, c, true, [&](unsigned char* area) {
    ocrYAreaProject(pixels, stride, c.start, c.end - 1, c.run_end + 1, c.run_start - c.run_end,
                    area, b->proj_work);
  });
}

namespace {

// Ink searches of the image along the divisions (from `from` toward `to`,
// inside the band lo..hi across them) and across them (inside the band
// along them), for either writing direction.
using BoxSearch = int32_t (*)(const OCR_ImageInfo*, int32_t, int32_t, int32_t, int32_t);
struct DivisionSearches {
  BoxSearch last_before, first_after;  // along: the last ink before, the first after a boundary
  BoxSearch first_across, last_across;
};
constexpr DivisionSearches kRowSearches{ocr_findright, ocr_findleft, ocr_findtop, ocr_findbottom};
constexpr DivisionSearches kColumnSearches{ocr_findbottom, ocr_findtop, ocr_findleft,
                                           ocr_findright};

// Whether the runs of divisions a and b belong to one line: 0 same line, -1
// a's run comes first, 1 b's run comes first. Vertical runs go leftward, so
// their columns are negated and both directions compare alike.
int32_t compare_div_line(seg_blockdata* b, int32_t a, int32_t bi, bool vertical) {
  OCRSeg_CONDITION* c = conditions(b);
  const bool a_is_first = c[a].start < c[bi].start;
  const int32_t li = a_is_first ? a : bi;
  const int32_t ri = a_is_first ? bi : a;
  const OCRSeg_CONDITION& L = c[li];
  const OCRSeg_CONDITION& R = c[ri];
  const int32_t sign = vertical ? -1 : 1;
  const int32_t t = slant_shift(b, L, R);
  const int32_t ls = sign * L.run_start, le = sign * L.run_end;
  const int32_t rs = sign * R.run_start + t, re = sign * R.run_end + t;
  const int32_t m = std::min(le - ls, sign * (R.run_end - R.run_start));
  if (m == 0) return 0;
  const int32_t o = std::min(le, re) - std::max(ls, rs);
  if (100 * o / m > 70) return 0;
  if (ri == li + 1 && o > 0) {
    const OCR_ImageInfo* im = &b->image;
    const DivisionSearches& find = vertical ? kColumnSearches : kRowSearches;
    const int32_t lo = vertical ? std::max(0, -std::min(le, re)) : std::max(ls, rs);
    const int32_t hi = vertical ? -std::max(ls, rs) : std::min(le, re) - 1;
    const int32_t before = vertical ? std::max(0, R.start - o - 1) : std::max(0, R.start - o);
    const int32_t after = vertical ? std::min(R.start + o, im->im_h - 1)
                                   : std::min(R.start + o - 1, im->rim_w - 1);
    const int32_t gap_from = find.last_before(im, lo, hi, R.start - 1, before);
    const int32_t gap_to = find.first_after(im, lo, hi, R.start, after);
    if (gap_from >= 0 && gap_to >= 0) {
      if (gap_to == gap_from + 1) return 0;
      const int32_t f0 = find.first_across(im, before, gap_from, lo, hi);
      const int32_t f1 = f0 < 0 ? -1 : find.last_across(im, before, gap_from, hi, f0);
      const int32_t s0 = find.first_across(im, gap_to, after, lo, hi);
      const int32_t s1 = s0 < 0 ? -1 : find.last_across(im, gap_to, after, hi, s0);
      if (f0 >= 0 && s0 >= 0 && ranges_overlap(f0, f1, s0, s1)) return 0;
    }
  }
  if (ls < rs) return a_is_first ? -1 : 1;
  return a_is_first ? 1 : -1;
}

}  // namespace

int32_t ocrhCompareDivLine(seg_blockdata* b, int32_t a, int32_t bi) {
  return compare_div_line(b, a, bi, false);
}

int32_t ocrvCompareDivLine(seg_blockdata* b, int32_t a, int32_t bi) {
  return compare_div_line(b, a, bi, true);
}

namespace {

// The line core of both writing directions: each division is scanned from
// its scan position for its next run of inked rows (horizontal writing, down
// the rows) or columns (vertical writing, leftward, so a run starts at its
// larger column); the divisions' runs are chained into one line, which is
// appended to the block. `test_at` tests (and projects) one row or column.
template <typename TestAt, typename MoreProj>
int32_t get_line_core(seg_blockdata* b, unsigned char* base, OCRSeg_ClearProj clear,
                      OCRSeg_StoreProj store, bool vertical, TestAt test_at, MoreProj more_proj) {
  OCRSeg_CONDITION* c = conditions(b);
  const int32_t n = b->divisions;
  const int32_t step = vertical ? -1 : 1;
  const int32_t end = vertical ? b->rect.x - 1 : b->rect.y + b->rect.h;
  const auto before_end = [&](int32_t pos) { return vertical ? pos > end : pos < end; };
  const auto earlier = [&](int32_t a, int32_t z) { return vertical ? a > z : a < z; };
  const unsigned char* pixels = b->image.im_buf;
  const int32_t stride = b->image.im_w;
  const int32_t length = vertical ? b->rect.h : b->rect.w;
  const int32_t thickness = vertical ? b->rect.w : b->rect.h;
  const bool block_large =
      length >= limit(b, kLimitBlockLength) && thickness >= limit(b, kLimitBlockThickness);

  for (int32_t i = n - 1; i >= 0; --i) {
    OCRSeg_CONDITION& d = c[i];
    if (d.membership == 0) continue;
    d.run_start = kNoRun;
    if (!before_end(d.scan_pos)) continue;
    d.membership = 0;
    unsigned char* part = projection_part(base, d.proj_offset);
    const int32_t part_bytes = division_part_bytes(d, vertical);
    clear(part, part_bytes);
    if (b->area_proj) d.area_proj_valid = 1;

    int32_t count = 0;
    bool in_run = false, too_thick = false, held = false;
    int32_t pos = d.scan_pos;
    auto judge = [&]() {
      return accept_run(b, count, too_thick, block_large, [&] {
        const int32_t width = d.end - d.start;
        const int32_t separator = limit(b, kLimitSeparator);
        const int32_t content =
            vertical ? ocrNotSeparator(pixels, stride, pos + 1, d.start, count, width, separator)
                     : ocrNotSeparator(pixels, stride, d.start, d.run_start, width, count,
                                       separator);
        return content != 0;
      });
    };
    for (; before_end(pos); pos += step) {
      if (test_at(pixels, stride, d.start, d.end - 1, pos, part)) {
        if (!in_run) {
          in_run = true;
          d.run_start = pos;
        }
        ++count;
        if (!too_thick && count > limit(b, kLimitMaxSize)) too_thick = true;
        continue;
      }
      if (!in_run) continue;
      if (judge()) {
        held = true;
        break;
      }
      d.run_start = kNoRun;
      count = 0;
      in_run = too_thick = false;
      clear(part, part_bytes);
    }
    if (!held && in_run) {
      held = judge();
      if (!held) {
        d.run_start = kNoRun;
        clear(part, part_bytes);
      }
    }
    d.run_end = pos;
    d.scan_pos = pos;
  }

  if (n == 1) {
    if (!holds_run(c[0])) return kLineNone;
    c[0].membership = 1;
    store(pixels, stride, b, c, 0);
  } else {
    int32_t first = -1;
    for (int32_t i = 0; i < n; ++i)
      if (holds_run(c[i]) && (first < 0 || earlier(c[i].run_start, c[first].run_start))) first = i;
    if (first < 0) return kLineNone;
    chain_divisions(
        b, first,
        [&](int32_t x, int32_t y) {
          return vertical ? ocrvCompareDivLine(b, x, y) : ocrhCompareDivLine(b, x, y);
        },
        [&](int32_t k) { store(pixels, stride, b, c, k); }, clear, vertical);
    if (more_proj() != 0) return kLineMoreProjFailed;
  }

  ocrseg_line* line = ocrAddLastLine(b);
  if (!line) return kLineNoRoom;
  // position: the earliest run start; far: the farthest run end.
  int32_t position = vertical ? 0 : kNoRun, far = vertical ? kNoRun : 0, start = kNoRun, last = 0;
  uint16_t* pairs = line_pairs(line);
  for (int32_t i = 0; i < n; ++i) {
    if (c[i].membership == 1) {
      position = vertical ? std::max(position, c[i].run_start) : std::min(position, c[i].run_start);
      far = vertical ? std::min(far, c[i].run_end) : std::max(far, c[i].run_end);
      start = std::min(start, c[i].start);
      last = std::max(last, c[i].end);
      pairs[2 * i] = static_cast<uint16_t>(c[i].run_start);
      pairs[2 * i + 1] = static_cast<uint16_t>(c[i].run_end - 1);
    } else {
      pairs[2 * i] = pairs[2 * i + 1] = 0xFFFF;
    }
  }
  line->position = static_cast<int16_t>(position);
  line->thickness = static_cast<int16_t>(vertical ? position - far : far - position);
  line->start = static_cast<int16_t>(start);
  line->end = static_cast<int16_t>(last - 1);
  if (b->line_proj) b->held_line = line;
  return 0;
}

}  // namespace

int32_t ocrhGetLineCore(seg_blockdata* b, unsigned char* base, OCRSeg_ClearProj clear,
                        OCRSeg_RowTest test, OCRSeg_StoreProj store) {
  return get_line_core(
      b, base, clear, store, false,
      [&](const unsigned char* pixels, int32_t stride, int32_t first, int32_t last, int32_t row,
          unsigned char* part) { return test(pixels, stride, first, last, row, part); },
      [&] { return ocrhMoreProj(b, base, clear, test, store); });
}

int32_t ocrvGetLineCore(seg_blockdata* b, unsigned char* base, OCRSeg_ClearProj clear,
                        OCRSeg_ColumnTest test, OCRSeg_StoreProj store) {
  OCRSeg_V_STAT* work = b->proj_work;
  return get_line_core(
      b, base, clear, store, true,
      [&](const unsigned char* pixels, int32_t stride, int32_t first, int32_t last, int32_t column,
          unsigned char* part) { return test(pixels, stride, first, last, column, part, work); },
      [&] { return ocrvMoreProj(b, base, clear, test, store); });
}

int32_t ocrhGetLineExist(seg_blockdata* b) {
  return ocrhGetLineCore(b, nullptr, ocrNoClearProj, ocrXExistCall, ocrNoStoreProj);
}
int32_t ocrhGetLineProject(seg_blockdata* b) {
  return ocrhGetLineCore(b, b->line_proj, ocrClearProj, ocrXProject, ocrNoStoreProj);
}
int32_t ocrhGetLineAreaProject(seg_blockdata* b) {
  return ocrhGetLineCore(b, b->area_proj, ocrClearProj, ocrXProject, ocrhStoreAreaProject);
}
int32_t ocrvGetLineExist(seg_blockdata* b) {
  return ocrvGetLineCore(b, nullptr, ocrNoClearProj, ocrYExistCall, ocrNoStoreProj);
}
int32_t ocrvGetLineProject(seg_blockdata* b) {
  return ocrvGetLineCore(b, b->line_proj, ocrClearProj, ocrYProject, ocrNoStoreProj);
}
int32_t ocrvGetLineAreaProject(seg_blockdata* b) {
  return ocrvGetLineCore(b, b->area_proj, ocrClearProj, ocrYProject, ocrvStoreAreaProject);
}

void tqd_seg::begin_extraction(seg_blockdata* b) {
  if (b->extraction_started) return;
  OCRSeg_V_STAT* work = b->proj_work;
  std::memset(work, 0, kProjWorkSize);
  if (b->vertical_proj) {
    work->strip = reinterpret_cast<unsigned char*>(work) + kProjWorkSize;
    const uint64_t v = ((static_cast<uint64_t>(b->rect.h) + 7) / 8 + 3) & ~uint64_t{3};
    work->capacity = static_cast<int32_t>(v);
  }
  b->extraction_started = 1;
}

ocrseg_line* OCRGetLine(seg_blockdata* b) {
  if (kind_of(b) != kKindBlock || b->state != kStateOpen) return nullptr;
  b->error = 0;
  begin_extraction(b);
  const int32_t code = b->strategy ? b->strategy(b) : kLineNone;
  if (code == 0) return OCRSetLastLine(b);
  if (b->error == 0) b->error = static_cast<uint64_t>(code);
  return nullptr;
}
