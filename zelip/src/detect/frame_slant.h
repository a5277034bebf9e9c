// The frame-slant module (slant_fnc_fromFrame): slant and corners of a page
// from two outline profiles the caller already holds (no pixels): per line,
// the distance of the left edge from the left and of the right edge from the
// right, -1 for no edge. Both profiles are changed in place (smoothed; the
// right one turned back into positions from the left).
// Stateless; any thread on separate arrays.
#pragma once

#include <cstdint>

#include "border/zelip/records/image_record.h"

// Slant vector (1, 0: not slanted), corners P0-P3 of the slanted page and
// Q0-Q3 of the axis-aligned outline. M is the widest position; it stands in
// for missing entries and mirrors the right profile back. Always answers 0;
// a null argument leaves the results untouched. Throws std::bad_alloc.
long get_slant_fromFrame(short* left, short* right, unsigned long n, short M, short x_resolution,
                         short y_resolution, Zel::tagPOINT* slant, Zel::tagPOINT P[4], Zel::tagPOINT Q[4]);

namespace slant_fnc_fromFrame {

// One straight piece of a profile, or one group of pieces.
struct tagVECTOR_INFO {
  Zel::tagPOINT vector;  // index step, value change (normalised per side)
  double area;           // excess deviation from the chord
  double length;         // |vector|; a group: the summed lengths
  double degree;         // atan(y / x) in degrees
  double confidence;     // area / length, lower is straighter; -1 disabled
};

// Lengths derived from the resolutions.
int64_t area_tolerance(short y_resolution);                           // 0.5 mm
int64_t smallest_piece_length(short x_resolution, short y_resolution);  // 5 mm each way
int64_t level_check_limit(short x_resolution);                        // 60 mm

// First valid index, first and last index of the smallest entry, last valid index.
void get_4index(const short* p, unsigned long n, int64_t idx[4]);

// Running median in place (the window is made odd).
void revise_median(short* p, long length, long window);

// Folded angle difference strictly below `limit` degrees.
bool IsNear(const tagVECTOR_INFO& u, const tagVECTOR_INFO& v, double limit);
// Adds v to sum, exchanged when its orientation differs from the sum's.
void add_same_dir_vec(Zel::tagPOINT& sum, const Zel::tagPOINT& v);

// The vote over left first, left second, right first, right second.
void get_slant_from_candidates(tagVECTOR_INFO candidates[4], Zel::tagPOINT* slant);

// Reduction of the winning vector: by the greatest common divisor, then to
// at most five decimal digits.
void reduction(int64_t& x, int64_t& y);
void revise_vec_value(int64_t& x, int64_t& y);
int CountSingleFigures(int64_t value);

// Debug writer no step calls: one line "index, value" per entry into the
// file at `path`, created or truncated; nothing when it cannot be opened.
void dump_data(const short* values, unsigned long n, const char* path);

}  // namespace slant_fnc_fromFrame
