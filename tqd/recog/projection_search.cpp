/*
 * Reduces a direction feature to a short vector, derives a coarse mask from it to rule out
 * categories, and measures the distance to those that remain.
 */
#include "tqd/recog/projection_search.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "tqd/recog/direction_feature.h"

namespace tqd::recog {

void project_feature(const int16_t* matrix, const int16_t* feature, int16_t* projected) {
  for (int j = 0; j < kProjectedDims; ++j) {
    const int16_t* row = matrix + j * kFeatureSize;
    int64_t sum = 0;
    // The sum needs 64 bits: 64 products of up to 2^30 each can exceed 32.
    for (int i = 0; i < kFeatureSize; ++i) sum += int32_t{row[i]} * feature[i];
    // A value beyond 16 bits keeps its sign and saturates instead of wrapping.
    projected[j] = static_cast<int16_t>(std::clamp<int64_t>(
        sum / 4096, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
  }
}

uint32_t query_mask(const int16_t* projected, const int16_t* centres) {
  uint32_t mask = 0;
  for (int d = 0; d < kMaskedDims; ++d) {
    // Differences of -800 to -1 give level 1 and 0 to 799 level 2; dimension 1 at level 2 sets bit
    // 6.
    const int level = std::clamp((projected[d] - centres[d] + 1600) / 800, 0, 3);
    mask |= uint32_t{1} << (4 * d + level);
  }
  return mask;
}

int32_t projected_distance(const int16_t* reference, const int16_t* projected) {
  int32_t sum = 0;
  for (int j = 0; j < kProjectedDims; ++j) sum += std::abs(reference[j] - projected[j]);
  return sum;
}

}  // namespace tqd::recog
