// The matching steps both recognisers share: projection of the direction
// feature onto the dictionary's 24 rows, the coarse query mask and the L1
// distance to a category's reference vector.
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

}  // namespace tqd::recog
