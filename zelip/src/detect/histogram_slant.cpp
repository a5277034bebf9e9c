/*
 * Collects how much a profile changes over a fixed gap, apart for the stretch before its first
 * extreme and the one after its last, and turns the longer list into a slant vector. The builders
 * append to the pair without clearing it, so a fresh result needs empty lists. get_slant must be
 * given the builder's gap, since it weighs the summed differences against it. Other helpers prune
 * a profile, intersect two lines and write debug lists.
 */
#include "zelip/src/detect/histogram_slant.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

bool valid(int64_t entry) { return entry >= 0; }

// |v[k] - v[k + gap]| for k in [from, to) where both are valid.
void append_differences(const int64_t* v, int64_t from, int64_t to, int64_t gap, SlantHistogram& out) {
  // The caller keeps to + gap within the array; an empty or negative range adds nothing.
  for (int64_t k = std::max<int64_t>(from, 0); k < to; ++k) {
    if (valid(v[k]) && valid(v[k + gap])) out.push_back(static_cast<int16_t>(std::llabs(v[k] - v[k + gap])));
  }
}

bool served(const int64_t* profile, int64_t gap, const SlantHistogramPair* pair, int mode) {
  return profile != nullptr && pair != nullptr && mode == kSlantHistogramMode && gap >= 0;
}

}  // namespace

void get_hist2(const int64_t* v, int64_t n, int64_t gap, SlantHistogramPair* pair, int mode) {
  if (!served(v, gap, pair, mode)) return;
  // Compared as unsigned below 0x7FFFFFF, so gaps never count.
  constexpr uint64_t kStart = 0x7FFFFFF;
  int64_t first_minimum = n - 1;
  uint64_t smallest = kStart;
  for (int64_t i = 0; i < n; ++i) {
    if (static_cast<uint64_t>(v[i]) < smallest) {
      smallest = static_cast<uint64_t>(v[i]);
      first_minimum = i;
    }
  }
  int64_t last_minimum = 0;
  smallest = kStart;
  for (int64_t i = n; i-- > 0;) {
    if (static_cast<uint64_t>(v[i]) < smallest) {
      smallest = static_cast<uint64_t>(v[i]);
      last_minimum = i;
    }
  }
  // For {9, 7, 5, 3, 5, 8} and gap 1 both minimum indexes are 3, giving {2, 2} before it and {2,
  // 3} after it.
  append_differences(v, 0, first_minimum - gap, gap, pair->first);
  append_differences(v, last_minimum, n - gap, gap, pair->second);
  filtering_hist_data(pair->first, 10);
  filtering_hist_data(pair->second, 10);
}

void get_hist(const int64_t* v, int64_t n, int64_t gap, SlantHistogramPair* pair, int mode) {
  if (!served(v, gap, pair, mode)) return;
  int64_t first_maximum = 0, largest = 0;
  for (int64_t i = 0; i < n; ++i) {
    // Without a value above 0 both indexes stay 0: the first stretch is empty and the second
    // covers the whole profile.
    if (v[i] > largest) {
      largest = v[i];
      first_maximum = i;
    }
  }
  int64_t last_maximum = 0;
  largest = 0;
  for (int64_t i = n; i-- > 0;) {
    if (v[i] > largest) {
      largest = v[i];
      last_maximum = i;
    }
  }
  append_differences(v, 0, first_maximum - gap, gap, pair->first);
  append_differences(v, last_maximum, n - gap, gap, pair->second);
}

void get_hist(const int16_t* v, int64_t n, int64_t, int64_t gap, SlantHistogramPair* pair, int64_t indices[4]) {
  if (v == nullptr || pair == nullptr || indices == nullptr || gap < 0 || n <= 0) return;
  // Compared as unsigned 16-bit values below 2047, so gaps never count.
  int64_t first_minimum = n - 1;
  uint16_t smallest = 2047;
  for (int64_t i = 0; i < n; ++i) {
    if (static_cast<uint16_t>(v[i]) < smallest) {
      smallest = static_cast<uint16_t>(v[i]);
      first_minimum = i;
    }
  }
  int64_t last_minimum = 0;
  smallest = 2047;
  for (int64_t i = n; i-- > 0;) {
    if (static_cast<uint16_t>(v[i]) < smallest) {
      smallest = static_cast<uint16_t>(v[i]);
      last_minimum = i;
    }
  }
  const int64_t left = leftindex(v, n);
  const int64_t right = rightindex(v, n);
  // Keeps p + gap short of the minimum itself. The second loop subtracts the other way round, so
  // that falling towards the minimum and rising away from it both give positive differences.
  for (int64_t p = left; p <= first_minimum - gap - 1; ++p) {
    if (v[p] >= 0 && v[p + gap] >= 0) pair->first.push_back(static_cast<int16_t>(v[p] - v[p + gap]));
  }
  for (int64_t p = last_minimum + 1; p <= right - gap; ++p) {
    if (v[p] >= 0 && v[p + gap] >= 0) pair->second.push_back(static_cast<int16_t>(v[p + gap] - v[p]));
  }
  indices[0] = left;
  indices[1] = first_minimum;
  indices[2] = last_minimum;
  indices[3] = right;
}

void filtering_hist_data(SlantHistogram& h, int64_t allowance) {
  if (h.empty()) return;
  uint32_t sum = 0;
  for (int16_t entry : h) sum += static_cast<uint32_t>(static_cast<int32_t>(entry));
  const uint32_t mean = sum / static_cast<uint32_t>(h.size());
  if (mean == 0) return;
  // With allowance 10, {2, 2, 3, 40} has the mean 47 / 4 = 11 and the limit 21, so 40 is dropped.
  const uint64_t limit = static_cast<uint64_t>(allowance) + mean;
  h.erase(std::remove_if(h.begin(), h.end(),
                         [limit](int16_t entry) { return static_cast<uint16_t>(entry) > limit; }),
          h.end());
}

int64_t leftindex(const int16_t* v, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    if (v[i] != -1) return i;
  }
  return 0;
}

int64_t rightindex(const int16_t* v, int64_t n) {
  for (int64_t i = n; i-- > 0;) {
    if (v[i] != -1) return i;
  }
  return n - 1;
}

void get_slant(const SlantHistogramPair* pair, int64_t, int64_t gap, int64_t* x, int64_t* y) {
  if (pair == nullptr || x == nullptr || y == nullptr) return;
  if (pair->first.empty() && pair->second.empty()) {
    *x = 1;
    *y = 0;
    return;
  }
  const bool use_first = pair->second.size() < pair->first.size();
  SlantHistogram sorted = use_first ? pair->first : pair->second;
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  // Of 10 sorted entries the largest is left out; for a single entry the product is cut to 0, so
  // that entry is kept.
  const size_t k = n * 9 / 10 == 0 ? n : n * 9 / 10;
  int32_t sum = 0;
  for (size_t i = 0; i < k; ++i) sum += sorted[i];
  if (sum == 0) {
    *x = 1;
    *y = 0;
    return;
  }
  const int64_t s = static_cast<uint32_t>(sum);
  // The k differences span k gaps: nine entries adding up to 27 with gap 20 give a run of 180, so
  // (180, 27) from the first list and (27, 180) from the second.
  const int64_t run = gap * static_cast<int64_t>(k);
  *x = use_first ? run : s;
  *y = use_first ? s : run;
}

void filtering_edge_data(int64_t* profile, int64_t count) {
  int64_t best_start = 0, best_length = 0;
  for (int64_t i = 0; i < count;) {
    if (profile[i] < 0) {
      ++i;
      continue;
    }
    const int64_t start = i;
    while (i < count && profile[i] >= 0) ++i;
    // The first of equally long runs is kept: {4, -1, 5, 6, -1, 7, 8} leaves 5 and 6.
    if (i - start > best_length) {
      best_start = start;
      best_length = i - start;
    }
  }
  for (int64_t i = 0; i < count; ++i) {
    if (profile[i] >= 0 && (i < best_start || i >= best_start + best_length)) profile[i] = -1;
  }
}

Zel::tagPOINT cross2(int64_t a, int64_t b, int64_t c, int64_t d) {
  // Solves x - e * y = c and x + y / e = d, so neither a nor b may be 0. With a = b = 1, c = 2 and
  // d = 10 the result is (6, 4).
  const double e = static_cast<double>(a) / static_cast<double>(b);
  const double f = static_cast<double>(d - c) / (e + 1.0 / e);
  return {static_cast<int64_t>(e * f + static_cast<double>(c)), static_cast<int64_t>(f)};
}

void dump_hist(const int16_t* histogram, size_t count, const char* path) {
  // A null pointer with count 0 is let through, as an empty vector may hold one, and leaves an
  // empty file.
  if (path == nullptr || (histogram == nullptr && count != 0)) return;
  FILE* file = std::fopen(path, "w");
  if (file == nullptr) return;
  for (size_t i = 0; i < count; ++i) std::fprintf(file, "%d \n", histogram[i]);
  std::fclose(file);
}

void dump_hist(const SlantHistogram& histogram, const char* path) {
  dump_hist(histogram.data(), histogram.size(), path);
}
