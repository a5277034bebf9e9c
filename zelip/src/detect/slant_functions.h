// Shared toolbox of the paper-edge engines: outlines of edge profiles, noise
// removal, running medians, step predicates and the perpendicular crossing.
// An edge profile holds one signed line number per column, -1 for none.
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "border/zelip/records/image_record.h"

using IndexList = std::vector<int64_t>;
using StepList = std::vector<Zel::tagPOINT>;

// Index of the first (last) valid entry of a profile, -1 for none.
int64_t FirstValid(const std::vector<int64_t>& v);
int64_t LastValid(const std::vector<int64_t>& v);
// The smallest valid entry of a profile, -1 for none.
int64_t MinValid(const std::vector<int64_t>& v);

// Resamples a profile from `from` columns per unit to `to` (both > 0): entry
// k takes column k * from / to; entries past the end stay -1.
void ResampleEdge(std::vector<int64_t>& profile, int64_t from, int64_t to);

// (x, y) with x < y becomes (y, -x): every slant then runs along x.
Zel::tagPOINT Turned(const Zel::tagPOINT& s);

// The valid entry of [first, last] furthest outward from the chord: the
// smallest chord distance (the largest when `lower`), the first of equals;
// the search starts at first, valid or not.
int64_t GetContactPoint(const int64_t* profile, int64_t first, int64_t last, bool lower);
// Appends the contact points strictly between first and last (upper outline
// when `lower` is false); answers their number.
int64_t EnumContactPoint(const int64_t* profile, int64_t first, int64_t last, bool lower,
                         IndexList& out, int64_t* apex, bool write_apex);
// first, the contact points, last: the upper outline (top) or the lower.
void get_outline_ex(const int64_t* profile, int64_t first, int64_t last, IndexList& out,
                    int64_t* apex, bool top);
void get_outline(const int64_t* profile, int64_t first, int64_t last, IndexList& out, int64_t* apex);

// Erases every run of valid entries no longer than `length`.
void filtering_edge_data(int64_t* profile, int64_t count, uint64_t length);

// Running medians in place; the window is made odd by adding 1 where even
// (revise_median_ex2 leaves the profile unchanged for an even window).
void revise_median(int64_t* profile, int64_t count, int64_t window);
void revise_median_ex(int64_t* profile, int64_t count, int64_t window);
void revise_median_ex2(int64_t* profile, int64_t count, int64_t window);
int64_t get_median_value(const int64_t* middle, int64_t window);

// Replaces one occurrence of `out` in the sorted buffer by `in`, keeping it sorted.
void sort_insert(int64_t* sorted, int64_t length, int64_t in, int64_t out);

// Meeting point of y = (b / a) x + c and the perpendicular y = -x a / b + d.
Zel::tagPOINT cross(int64_t a, int64_t b, int64_t c, int64_t d);

// Length of a slant vector, single precision, truncated.
int64_t SlantLength(const Zel::tagPOINT& s);

// The line through a and b at column x; a's own line when they share a column.
int64_t LineAt(const Zel::tagPOINT& a, const Zel::tagPOINT& b, int64_t x);

// Window of a median over a length in micrometres at a resolution.
int64_t get_median_range_ex(int64_t micrometres, int64_t dpi);
int64_t get_median_range(int64_t dpi);

// Splits an outline at its first and last minimum (top: true) or maximum:
// left flank X[0]..apex, right flank X[last] down to the apex.
void get_sep_xvec(const int64_t* profile, const IndexList& outline, IndexList& left, IndexList& right);
void get_sep_xvec_ex(const int64_t* profile, const IndexList& outline, IndexList& left,
                     IndexList& right, bool top);
// Steps (|dcolumn|, |dline|) between neighbouring outline points.
void get_pvec(const int64_t* profile, const IndexList& outline, StepList& steps);

// Removes steps shorter than the threshold.
class CRemovePVec {
 public:
  explicit CRemovePVec(int64_t threshold) : m_threshold(threshold) {}
  bool operator()(const Zel::tagPOINT& step) const;

 private:
  int64_t m_threshold;
};

// Removes steps whose slope dy / dx lies above `upper` or below `lower`.
class CRemovePVec2 {
 public:
  CRemovePVec2(double upper, double lower) : m_upper(upper), m_lower(lower) {}
  bool operator()(const Zel::tagPOINT& step) const;

 private:
  double m_upper;
  double m_lower;
};
