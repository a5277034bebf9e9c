/*
 * Splits a column profile into raised stretches and decides which of them are the peaks of printed
 * frame lines. ocrFrameLineSegments works in passes that share the marks array: the first marks
 * background, low stretches and flanks, and the second reads what is still unmarked and tests its
 * sharpness with EdgeTest. A last step compares the spacing of the long lines to decide whether
 * shorter peaks count. Two independent helpers give a mean without weak runs and list near-solid
 * strokes per byte column. The lists are heap memory that the caller releases with the matching
 * free function.
 */
#include "tqd/segment/seg_frame_lines.h"

#include <cstdlib>
#include <cstring>

using namespace tqd_seg;

namespace {

int bit_count(unsigned v) { return __builtin_popcount(v & 0xFFu); }

// Appends a node; false when memory ran out.
bool append(ocrseg_frame_segment** head, ocrseg_frame_segment** tail, int32_t first, int32_t last,
            int32_t max) {
  auto* n = static_cast<ocrseg_frame_segment*>(std::malloc(sizeof(ocrseg_frame_segment)));
  if (!n) return false;
  *n = {first, last, max, nullptr};
  if (*tail)
    (*tail)->next = n;
  else
    *head = n;
  *tail = n;
  return true;
}

enum class Edge { kFails, kHolds, kHalf };

// The edge tests of one sub-run [a, b] of the node s..e with maximum x.
struct EdgeTest {
  const int32_t* p;
  int32_t n, s, e, x;

  // Differences are in whole tenths of the peak maximum x, cut toward zero. With x = 50 a step of
  // 30 gives 6 and passes, while a step of 29 gives 5, which counts as half an edge.
  int32_t d(int32_t i, int32_t j) const { return (p[i] - p[j]) * 10 / x; }
  int32_t rel(int32_t i) const { return p[i] * 10 / x; }

  // A sharp start rises by six tenths within one or two positions. Near the start of the stretch
  // the height itself is tested, so p[a - 2] is read only from within the stretch. A rise of five
  // tenths without a ramp before it gives kHalf, which makes end() stricter.
  Edge start(int32_t a) const {
    if (a == s) return rel(a) > 5 ? Edge::kHolds : Edge::kFails;
    if (d(a, a - 1) > 5) return Edge::kHolds;
    if (a - 1 == s) return rel(a) > 5 ? Edge::kHolds : Edge::kFails;
    if (d(a, a - 2) > 5) return Edge::kHolds;
    if (d(a, a - 1) == 5 && p[a - 2] >= p[a - 1]) return Edge::kHalf;
    return Edge::kFails;
  }
  // Stricter than start(): past the first two profile positions, height alone is not enough, and
  // the values before a must really be lower, even those outside the stretch.
  bool start_again(int32_t a) const {
    return (a == 0 && rel(0) >= 6) || (a > 0 && d(a, a - 1) > 5) || (a == 1 && rel(1) >= 6) ||
           (a > 1 && d(a, a - 2) >= 6);
  }
  // Mirrors start() on the right side. A half start needs a full drop here, and a half drop needs
  // a start that passes start_again(), so two weak edges do not make a peak.
  bool end(int32_t a, int32_t b, Edge from) const {
    if (b == e) {
      if (rel(e) <= 5) return false;
      if (from == Edge::kHalf && e + 2 < n) return d(e, e + 1) >= 6 || d(e, e + 2) >= 6;
      return true;
    }
    if (d(b, b + 1) >= 6) return true;
    if (from == Edge::kHalf) {
      if (b + 2 < n) return d(b, b + 2) >= 6 && (b + 1 < e || rel(b) >= 6);
      return rel(b) >= 6;
    }
    if (b + 1 == e) return rel(b) >= 6;
    if (d(b, b + 2) >= 6) return true;
    if (d(b, b + 1) == 5 && p[b + 2] >= p[b + 1]) return start_again(a);
    return false;
  }
};

}  // namespace

void tqd_seg::free_frame_segments(ocrseg_frame_segment* list) {
  while (list) {
    ocrseg_frame_segment* next = list->next;
    std::free(list);
    list = next;
  }
}

// total and count come from the caller and shrink by each weak run. For profile 0 2 3 0 20 30 with
// total 55, count 4 and limit 5, the run 2 3 is left out, giving 50 / 2 = 25.
int32_t ocrFrameMean(const int32_t* profile, int32_t n, int32_t total, int32_t count,
                     int32_t limit) {
  if (total < 1 || count < 1) return 0;
  if (n < 1 || !profile) return total / count;
  int32_t i = 0;
  while (i < n) {
    if (profile[i] <= 0) {
      ++i;
      continue;
    }
    int32_t max = 0, sum = 0;
    const int32_t first = i;
    for (; i < n && profile[i] > 0; ++i) {
      if (profile[i] > max) max = profile[i];
      sum += profile[i];
    }
    if (max <= limit) {
      total -= sum;
      count -= i - first;
    }
  }
  return count > 0 ? total / count : 0;
}

ocrseg_solid_column* ocrGetSolidRuns(const unsigned char* pixels, int32_t stride, int32_t columns,
                                     int32_t rows) {
  if (!pixels || columns < 1) return nullptr;
  auto* cols =
      static_cast<ocrseg_solid_column*>(std::calloc(static_cast<size_t>(columns), sizeof(ocrseg_solid_column)));
  if (!cols) return nullptr;
  // The links are set before any run is allocated, because ocrFreeSolidRuns walks them when memory
  // runs out halfway.
  for (int32_t j = 0; j < columns; ++j) {
    cols[j].prev = j > 0 ? &cols[j - 1] : nullptr;
    cols[j].next = j + 1 < columns ? &cols[j + 1] : nullptr;
  }
  for (int32_t j = 0; j < columns; ++j) {
    ocrseg_solid_run** tail = &cols[j].runs;
    int32_t y = 0;
    while (y < rows) {
      if (bit_count(pixels[static_cast<ptrdiff_t>(y) * stride + j]) < 7) {
        ++y;
        continue;
      }
      const int32_t first = y;
      while (y < rows && bit_count(pixels[static_cast<ptrdiff_t>(y) * stride + j]) >= 7) ++y;
      auto* run = static_cast<ocrseg_solid_run*>(std::calloc(1, sizeof(ocrseg_solid_run)));
      if (!run) {
        ocrFreeSolidRuns(cols);
        return nullptr;
      }
      run->first = static_cast<uint32_t>(first);
      run->last = static_cast<uint32_t>(y - 1);
      *tail = run;
      tail = &run->next;
    }
  }
  return cols;
}

// Needs the first column: the columns are one block, released through that pointer after the runs.
void ocrFreeSolidRuns(ocrseg_solid_column* columns) {
  for (ocrseg_solid_column* c = columns; c; c = c->next) {
    ocrseg_solid_run* r = c->runs;
    while (r) {
      ocrseg_solid_run* next = r->next;
      std::free(r);
      r = next;
    }
    c->runs = nullptr;
  }
  std::free(columns);
}

int32_t ocrFrameLineSegments(const int32_t* p, unsigned char* marks, int32_t n, int32_t full,
                             int32_t threshold, ocrseg_frame_segment** list, int32_t flag,
                             int32_t spacing) {
  if (list) *list = nullptr;
  if (!p || !marks || !list || n < 1) return 0;
  // Zero is kFrameKept, so whatever the first pass does not mark is a candidate for the second.
  std::memset(marks, 0, static_cast<size_t>(n));
  const int32_t half = threshold / 2;

  // Raised stretches: peaks become nodes, the rest is marked.
  ocrseg_frame_segment* raw = nullptr;
  ocrseg_frame_segment* raw_tail = nullptr;
  for (int32_t i = 0; i < n;) {
    if (p[i] <= half) {
      marks[i++] = kFrameBackground;
      continue;
    }
    const int32_t first = i;
    int32_t max = p[i];
    for (; i < n && p[i] > half; ++i)
      if (p[i] > max) max = p[i];
    if (max >= threshold) {
      if (!append(&raw, &raw_tail, first, i - 1, max)) {
        free_frame_segments(raw);
        return 0;
      }
      // Positions below nine tenths of the maximum become flanks (below 36 for a maximum of 40).
      // This can split one stretch into several sub-runs, which are judged separately below.
      for (int32_t j = first; j < i; ++j)
        if (p[j] < 9 * max / 10) marks[j] = kFramePeakFlank;
    } else {
      std::memset(marks + first, kFrameLow, static_cast<size_t>(i - first));
    }
  }

  // Sub-runs of each peak: long lines and sharp-edged peaks are kept.
  ocrseg_frame_segment* head = nullptr;
  ocrseg_frame_segment* tail = nullptr;
  int32_t longs = 0, others = 0;
  int32_t first_long_first = 0, first_long_last = 0, last_long_first = 0, last_long_last = 0;
  for (ocrseg_frame_segment* node = raw; node; node = node->next) {
    const EdgeTest edge{p, n, node->first, node->last, node->max};
    for (int32_t a = node->first; a <= node->last;) {
      if (marks[a] != kFrameKept) {
        ++a;
        continue;
      }
      int32_t b = a, m = p[a];
      while (b + 1 <= node->last && marks[b + 1] == kFrameKept) {
        ++b;
        if (p[b] > m) m = p[b];
      }
      bool keep = false;
      // A sub-run reaching nine tenths of full is a long line and needs no edge test.
      if (m >= 9 * full / 10) {
        if (longs == 0) {
          first_long_first = a;
          first_long_last = b;
        }
        last_long_first = a;
        last_long_last = b;
        ++longs;
        keep = true;
      } else if (edge.x > 0) {
        const Edge from = edge.start(a);
        if (from != Edge::kFails && edge.end(a, b, from)) {
          ++others;
          keep = true;
        }
      }
      if (keep) {
        if (!append(&head, &tail, a, b, m)) {
          free_frame_segments(raw);
          free_frame_segments(head);
          return 0;
        }
      } else {
        std::memset(marks + a, kFrameGentle, static_cast<size_t>(b - a + 1));
      }
      a = b + 1;
    }
  }
  free_frame_segments(raw);
  *list = head;

  if (longs < 2) return longs + others;
  if (others == 0) return longs;
  // Ten times the distance from the end of the first long line to the start of the last, so that
  // it compares with full * spacing, where spacing is in tenths of full. With full 40, spacing 12
  // and three long lines, ends at 1 and starts at 100 give 1000 / 2 = 500 > 480, which is
  // irregular.
  const int32_t dist = ((last_long_first - first_long_last) * 5 + 5) * 2;
  const int32_t margin = 15 * full / 100;
  const bool irregular = first_long_first - head->first >= margin ||
                         tail->last - last_long_last >= margin ||
                         dist / (longs - 1) > full * spacing;
  if (irregular) {
    // Two long lines with flag 1 still count as a frame when they stand 0.6 to 1.2 times full
    // apart.
    if (flag != 1 || longs != 2) return longs + others;
    if (dist > 12 * full || dist < 6 * full) return others + 2;
  }
  // The shorter peaks are marked as text and left out of the count, but their nodes stay in the
  // list.
  for (ocrseg_frame_segment* node = head; node; node = node->next)
    if (node->max < 9 * full / 10)
      std::memset(marks + node->first, kFrameText, static_cast<size_t>(node->last - node->first + 1));
  return longs;
}
