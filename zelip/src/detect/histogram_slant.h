// Slant of a paper edge from histograms of its height differences over a
// fixed column gap on both flanks of the profile's extreme point, and the
// single-step helpers of that method. Profiles as in slant_functions.h (-1 no
// edge). Stateless; any thread on separate data.
#pragma once

#include <cstdint>
#include <vector>

#include "zelip/src/detect/slant_functions.h"
#include "border/zelip/records/image_record.h"

using SlantHistogram = std::vector<int16_t>;

// first: the flank before the extreme point; second: the flank after it.
struct SlantHistogramPair {
  SlantHistogram first;
  SlantHistogram second;
};

// Only mode 2 is served; another mode, a missing pair or a negative gap
// leaves the pair as it was.
constexpr int kSlantHistogramMode = 2;

// Differences over the flanks of the first and last maximum.
void get_hist(const int64_t* profile, int64_t count, int64_t gap, SlantHistogramPair* pair, int mode);
// Differences over the flanks of the first and last minimum, then filtered.
void get_hist2(const int64_t* profile, int64_t count, int64_t gap, SlantHistogramPair* pair, int mode);
// Signed differences between the first valid index and the first minimum and
// between the last minimum and the last valid index; indices receives
// (first valid, first minimum, last minimum, last valid).
void get_hist(const int16_t* profile, int64_t count, int64_t unused, int64_t gap, SlantHistogramPair* pair,
              int64_t indices[4]);

// Removes the entries above mean + allowance, keeping the order.
void filtering_hist_data(SlantHistogram& histogram, int64_t allowance);

// First / last index whose entry is not -1 (0 / count - 1 for none).
int64_t leftindex(const int16_t* profile, int64_t count);
int64_t rightindex(const int16_t* profile, int64_t count);

// Slant vector from the fuller histogram: (gap * k, s) for the first, (s,
// gap * k) for the second, s the sum of its smaller 90 % (k entries).
void get_slant(const SlantHistogramPair* pair, int64_t unused, int64_t gap, int64_t* x, int64_t* y);

// Keeps only the longest run of valid entries (the first of equals).
void filtering_edge_data(int64_t* profile, int64_t count);

// Meeting point of two perpendicular lines, components exchanged.
Zel::tagPOINT cross2(int64_t a, int64_t b, int64_t c, int64_t d);

// One entry per line as "value \n"; a file that cannot be opened is skipped.
void dump_hist(const SlantHistogram& histogram, const char* path);
void dump_hist(const int16_t* histogram, size_t count, const char* path);
