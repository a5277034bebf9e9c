/*
 * Works on edge profiles, arrays with one edge position per line or column and -1 where there is
 * none. The median functions and filtering_edge_data clean a profile in place; get_outline_ex then
 * reduces it to the indices of its outer hull, which get_sep_xvec_ex can split into two flanks and
 * get_pvec turn into steps. Nothing is kept between calls, and index and step lists are appended
 * to, so callers pass empty ones for a fresh result. The rest is small line and length arithmetic.
 */
#include "zelip/src/detect/slant_functions.h"

#include <algorithm>
#include <cmath>

int64_t FirstValid(const std::vector<int64_t>& v) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != -1) return static_cast<int64_t>(i);
  }
  // Also the answer for an empty profile.
  return -1;
}

int64_t LastValid(const std::vector<int64_t>& v) {
  // The test comes before the decrement, so index 0 is still visited and the unsigned counter ends
  // the loop without being used below zero.
  for (size_t i = v.size(); i-- > 0;) {
    if (v[i] != -1) return static_cast<int64_t>(i);
  }
  return -1;
}

int64_t MinValid(const std::vector<int64_t>& v) {
  int64_t m = -1;
  for (int64_t e : v) {
    // m == -1 also means that nothing has been found yet.
    if (e != -1 && (m == -1 || e < m)) m = e;
  }
  return m;
}

void ResampleEdge(std::vector<int64_t>& profile, int64_t from, int64_t to) {
  const int64_t n = static_cast<int64_t>(profile.size());
  // Changes only the number of entries, not the positions stored in them. From 300 to 200, 300
  // entries become 200 and entry 100 takes source 150. `from` must not be zero.
  std::vector<int64_t> resampled(static_cast<size_t>(n * to / from), -1);
  for (size_t k = 0; k < resampled.size(); ++k) {
    const int64_t source = static_cast<int64_t>(k) * from / to;
    if (source < n) resampled[k] = profile[static_cast<size_t>(source)];
  }
  profile.swap(resampled);
}

// (x, y) with x < y becomes (y, -x): every slant then runs along x.
Zel::tagPOINT Turned(const Zel::tagPOINT& s) {
  return s.x < s.y ? Zel::tagPOINT{s.y, -s.x} : s;
}

namespace {

int64_t OddWindow(int64_t window) { return window % 2 == 0 ? window + 1 : window; }

// Each entry becomes the middle of its sorted window, the profile extended
// by copies of its end entries; windows come from the unchanged values.
template <typename MedianOf>
void RunningMedian(int64_t* profile, int64_t count, int64_t window, MedianOf median_of) {
  if (count <= 0 || window < 1) return;
  // The added half window at each end gives the first and last entries a full window. Window i
  // starts at extended[i] and is centred on profile[i].
  const int64_t half = window / 2;
  std::vector<int64_t> extended(static_cast<size_t>(count + 2 * half));
  for (int64_t i = 0; i < half; ++i) {
    extended[static_cast<size_t>(i)] = profile[0];
    extended[static_cast<size_t>(count + half + i)] = profile[count - 1];
  }
  std::copy(profile, profile + count, extended.begin() + half);
  median_of(extended.data(), profile, count, window);
}

}  // namespace

int64_t GetContactPoint(const int64_t* profile, int64_t first, int64_t last, bool lower) {
  if (first == last) return first;
  // Chord height and distances are cut to 32 bits, so positions have to fit there.
  const int64_t delta = static_cast<int32_t>(profile[last] - profile[first]);
  const int64_t len = last - first;
  auto distance = [&](int64_t i) {
    // Height above the chord's slope, without the chord's constant offset. That offset is the same
    // for each index and does not affect which one is furthest.
    return static_cast<int32_t>(profile[i] - (i * delta) / len);
  };
  int64_t best = first;
  int32_t best_d = distance(first);
  for (int64_t i = first; i <= last; ++i) {
    if (profile[i] < 0) continue;
    const int32_t d = distance(i);
    // Strict, so `first` stays the answer when no entry lies outside the chord, and this is what
    // ends the recursion in EnumContactPoint.
    if (lower ? d > best_d : d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

int64_t EnumContactPoint(const int64_t* profile, int64_t first, int64_t last, bool lower,
                         IndexList& out, int64_t* apex, bool write_apex) {
  if (first == last) return 0;
  const int64_t best = GetContactPoint(profile, first, last, lower);
  if (write_apex && apex != nullptr) *apex = best;
  // The chord touches the outline here. Otherwise the range is split at the contact point, the
  // left part handled before the push and the right part after it, so indices come out ascending.
  // For 10, 8, 2, 8, 10 with `lower` false, index 2 is added; both 8s lie inside the new chords.
  if (best == first || best == last) return 0;
  int64_t added = EnumContactPoint(profile, first, best, lower, out, nullptr, false);
  out.push_back(best);
  added += 1 + EnumContactPoint(profile, best, last, lower, out, nullptr, false);
  return added;
}

void get_outline_ex(const int64_t* profile, int64_t first, int64_t last, IndexList& out,
                    int64_t* apex, bool top) {
  // Both ends are always added. If they are equal, the same index appears twice and `apex` is not
  // written.
  out.push_back(first);
  if (last != first) EnumContactPoint(profile, first, last, !top, out, apex, true);
  out.push_back(last);
}

void get_outline(const int64_t* profile, int64_t first, int64_t last, IndexList& out, int64_t* apex) {
  get_outline_ex(profile, first, last, out, apex, true);
}

void filtering_edge_data(int64_t* profile, int64_t count, uint64_t length) {
  int64_t run_start = -1;
  // The extra step at i == count closes a run that reaches the end of the profile.
  for (int64_t i = 0; i <= count; ++i) {
    const bool valid = i < count && profile[i] != -1;
    if (valid && run_start < 0) run_start = i;
    if (!valid && run_start >= 0) {
      // A run exactly `length` long is erased too: with length 3, three valid entries between gaps
      // go and four stay.
      if (static_cast<uint64_t>(i - run_start) <= length) std::fill(profile + run_start, profile + i, -1);
      run_start = -1;
    }
  }
}

int64_t get_median_value(const int64_t* middle, int64_t window) {
  if (window < 3) return *middle;
  const int64_t half = window / 2;
  // Reads half a window on both sides of `middle`, which the caller must provide. An even window
  // of 4 uses five entries.
  std::vector<int64_t> copy(middle - half, middle + half + 1);
  std::sort(copy.begin(), copy.end());
  return copy[static_cast<size_t>(half)];
}

void revise_median(int64_t* profile, int64_t count, int64_t window) {
  // An even window is widened by one, so that it has a middle entry.
  window = OddWindow(window);
  RunningMedian(profile, count, window, [](const int64_t* ext, int64_t* out, int64_t n, int64_t w) {
    for (int64_t i = 0; i < n; ++i) out[i] = get_median_value(ext + i + w / 2, w);
  });
}

void revise_median_ex(int64_t* profile, int64_t count, int64_t window) {
  window = OddWindow(window);
  RunningMedian(profile, count, window, [](const int64_t* ext, int64_t* out, int64_t n, int64_t w) {
    std::vector<int64_t> sorted(static_cast<size_t>(w));
    for (int64_t i = 0; i < n; ++i) {
      std::copy(ext + i, ext + i + w, sorted.begin());
      // Only the middle position has to be right, so a partial sort gives the same values as
      // revise_median with less work.
      std::nth_element(sorted.begin(), sorted.begin() + w / 2, sorted.end());
      out[i] = sorted[static_cast<size_t>(w / 2)];
    }
  });
}

void revise_median_ex2(int64_t* profile, int64_t count, int64_t window) {
  // Unlike the two functions above, an even window leaves the profile unchanged.
  if (window % 2 == 0) return;
  RunningMedian(profile, count, window, [](const int64_t* ext, int64_t* out, int64_t n, int64_t w) {
    std::vector<int64_t> sorted(ext, ext + w);
    std::sort(sorted.begin(), sorted.end());
    for (int64_t i = 0; i < n; ++i) {
      // The window stays sorted from one entry to the next: the value that slid out is replaced by
      // the one that came in.
      if (i > 0) sort_insert(sorted.data(), w, ext[i + w - 1], ext[i - 1]);
      out[i] = sorted[static_cast<size_t>(w / 2)];
    }
  });
}

void sort_insert(int64_t* sorted, int64_t length, int64_t in, int64_t out) {
  if (in == out) return;
  // The removed value lies below the new one, so the entries between them move down. In 1, 3, 5,
  // 7, replacing 3 by 6 gives 1, 5, 6, 7. If `out` is not present, nothing changes.
  if (out < in) {
    int64_t i = 0;
    while (i < length && sorted[i] != out) ++i;
    if (i == length) return;
    while (i + 1 < length && sorted[i + 1] < in) {
      sorted[i] = sorted[i + 1];
      ++i;
    }
    sorted[i] = in;
    return;
  }
  // The new value lies below, so entries move up until the place of `out` is filled: in 1, 3, 5,
  // 7, replacing 5 by 2 gives 1, 2, 3, 7.
  int64_t i = 0;
  while (i < length && sorted[i] < in) ++i;
  int64_t carried = in;
  while (i < length) {
    const int64_t displaced = sorted[i];
    sorted[i] = carried;
    if (displaced == out) return;
    carried = displaced;
    ++i;
  }
}

// Meeting point of y = e * x + c with its perpendicular y = -x / e + d, where e = b / a. For a =
// 2, b = 1, c = 0, d = 5 it is (2, 1). `a` must not be zero.
Zel::tagPOINT cross(int64_t a, int64_t b, int64_t c, int64_t d) {
  const double e = static_cast<double>(b) / static_cast<double>(a);
  const double x = static_cast<double>(d - c) / (e + 1.0 / e);
  return {static_cast<int64_t>(x), static_cast<int64_t>(e * x + static_cast<double>(c))};
}

int64_t SlantLength(const Zel::tagPOINT& s) {
  // Single precision: the squared length of a long slant is rounded before the root is cut to an
  // integer.
  return static_cast<int64_t>(std::sqrt(static_cast<float>(s.x * s.x + s.y * s.y)));
}

int64_t LineAt(const Zel::tagPOINT& a, const Zel::tagPOINT& b, int64_t x) {
  // A vertical pair has no single height, so the first point's is used and a division by zero
  // avoided. Otherwise x may also lie outside the two points.
  if (a.x == b.x) return a.y;
  return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
}

int64_t get_median_range_ex(int64_t micrometres, int64_t dpi) {
  const int64_t half = micrometres * dpi / 25400;
  // Twice the half width plus one is odd, as revise_median_ex2 needs: 1000 micrometres at 300 dpi
  // gives 2 * 11 + 1 = 23.
  return half <= 0 ? 3 : 2 * half + 1;
}

int64_t get_median_range(int64_t dpi) { return get_median_range_ex(1000, dpi); }

void get_sep_xvec_ex(const int64_t* profile, const IndexList& outline, IndexList& left,
                     IndexList& right, bool top) {
  if (outline.empty()) return;
  const size_t n = outline.size();
  auto better = [&](int64_t candidate, int64_t best) {
    return top ? candidate < best : candidate > best;
  };
  // Strict comparisons from both ends find the outer ends of a flat extreme. Values 9, 4, 4, 4, 8
  // with `top` give positions 0, 1 to the left list and 4, 3 to the right; position 2 goes to
  // neither. A single extreme is in both.
  size_t first_extreme = 0;
  for (size_t k = 1; k < n; ++k) {
    if (better(profile[outline[k]], profile[outline[first_extreme]])) first_extreme = k;
  }
  size_t last_extreme = n - 1;
  for (size_t k = n - 1; k-- > 0;) {
    if (better(profile[outline[k]], profile[outline[last_extreme]])) last_extreme = k;
  }
  for (size_t k = 0; k <= first_extreme; ++k) left.push_back(outline[k]);
  // Filled from the far end inward, so both lists run towards the extreme.
  for (size_t k = n; k-- > last_extreme;) right.push_back(outline[k]);
}

void get_sep_xvec(const int64_t* profile, const IndexList& outline, IndexList& left, IndexList& right) {
  get_sep_xvec_ex(profile, outline, left, right, true);
}

void get_pvec(const int64_t* profile, const IndexList& outline, StepList& steps) {
  // Absolute differences give the same steps for a list in either direction. Fewer than two
  // indices give none.
  for (size_t k = 1; k < outline.size(); ++k) {
    steps.push_back({std::llabs(outline[k] - outline[k - 1]),
                     std::llabs(profile[outline[k]] - profile[outline[k - 1]])});
  }
}

bool CRemovePVec::operator()(const Zel::tagPOINT& step) const {
  const int64_t squared = step.x * step.x + step.y * step.y;
  // True for a step shorter than the threshold; one of equal length gives false.
  return static_cast<float>(m_threshold) > std::sqrt(static_cast<float>(squared));
}

bool CRemovePVec2::operator()(const Zel::tagPOINT& step) const {
  // Division in floating point lets x be zero: a rising step becomes infinitely steep, while (0,
  // 0) is not a number, fails both comparisons and gives false.
  const double slope = static_cast<double>(step.y) / static_cast<double>(step.x);
  return slope > m_upper || slope < m_lower;
}
