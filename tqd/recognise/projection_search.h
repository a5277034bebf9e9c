// The matching steps both recognisers share: projection of the direction
// feature onto the dictionary's 24 rows, the coarse query mask, the choice
// of candidate categories and their L1 distances to the query. The candidate
// choice and the distances have an AVX2 form, taken when the processor has
// it, and a plain twin with the same output.
#pragma once

#include <cstdint>

namespace tqd::recog {

constexpr int kProjectedDims = 24;
constexpr int kMaskedDims = 8;
constexpr int kMatrixRows = 64;

// v[j] = (sum_i matrix[j][i] * feature[i]) / 4096 for j = 0..23.
void project_feature(const int16_t* matrix, const int16_t* feature, int16_t* projected);

// Bit 4d + level for the first 8 dimensions, level = (v - centre + 1600) / 800
// clamped to 0..3. A category whose mask shares a bit is ruled out.
uint32_t query_mask(const int16_t* projected, const int16_t* centres);

int32_t projected_distance(const int16_t* reference, const int16_t* projected);

// Writes the indices c < count whose masks[c] shares no bit with query, in
// ascending order, and answers how many. The vector form may also write
// entries past the answer, never past candidates[count - 1].
uint32_t select_candidates(const uint32_t* masks, uint32_t count, uint32_t query,
                           uint16_t* candidates);
uint32_t select_candidates_plain(const uint32_t* masks, uint32_t count, uint32_t query,
                                 uint16_t* candidates);

// distances[n] = the L1 distance over the 24 projected dimensions between
// vectors[candidates[n]] and projected, for n < count.
void candidate_distances(const int16_t* vectors, const uint16_t* candidates, uint32_t count,
                         const int16_t* projected, int32_t* distances);
void candidate_distances_plain(const int16_t* vectors, const uint16_t* candidates,
                               uint32_t count, const int16_t* projected, int32_t* distances);

// The nearest candidates by their distances, as a scan in candidate order
// finds them that starts with smallest = second = start, lets a strictly
// smaller distance take the first place (the former first moving to the
// second) and a distance strictly between them the second place. position is
// the list position of the first place, or -1 when no distance was below
// start.
struct NearestTwo {
  int32_t smallest;
  int32_t second;
  int32_t position;
};
NearestTwo nearest_two(const int32_t* distances, uint32_t count, int32_t start);
NearestTwo nearest_two_plain(const int32_t* distances, uint32_t count, int32_t start);

// The nearest two of the candidates by their distances to projected, as
// nearest_two finds them over candidate_distances; position indexes the
// candidate list.
NearestTwo nearest_candidates(const int16_t* vectors, const uint16_t* candidates, uint32_t count,
                              const int16_t* projected, int32_t start);
NearestTwo nearest_candidates_plain(const int16_t* vectors, const uint16_t* candidates,
                                    uint32_t count, const int16_t* projected, int32_t start);

// Whether the calls above take their AVX2 forms on this processor.
bool vector_search_available();

}  // namespace tqd::recog
