/*
 * Finds the dictionary categories nearest to a direction feature. The feature is projected to 24
 * values, the first eight are quantised into a mask, categories whose mask meets it are dropped,
 * and the rest are ranked by L1 distance. The candidate list written by the selection is the input
 * of the ranking, and the position that comes back indexes this list, not the dictionary. The
 * processor is asked at run time which form to take, so a change to a plain form must be matched
 * in its AVX2 twin.
 */
#include "tqd/recognise/projection_search.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "tqd/recognise/direction_feature.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define TQD_SEARCH_AVX2 1
#endif

namespace tqd::recog {

void project_feature(const int16_t* matrix, const int16_t* feature, int16_t* projected) {
  for (int j = 0; j < kProjectedDims; ++j) {
    const int16_t* row = matrix + j * kFeatureSize;
    // One product of two 16-bit values fits in 32 bits, but a few of them added together may not,
    // hence the 64-bit sum. The later division truncates toward zero, so -4095 gives 0 where a
    // right shift would give -1.
    int64_t sum = 0;
    for (int i = 0; i < kFeatureSize; ++i) sum += int32_t{row[i]} * feature[i];
    // A value beyond 16 bits keeps its sign and saturates instead of wrapping.
    projected[j] = static_cast<int16_t>(std::clamp<int64_t>(
        sum / 4096, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
  }
}

// Sets exactly one bit in each group of four, one group per dimension, which fills the 32 bits. A
// category is dropped as soon as a single dimension falls on a level its own mask has set.
uint32_t query_mask(const int16_t* projected, const int16_t* centres) {
  uint32_t mask = 0;
  for (int d = 0; d < kMaskedDims; ++d) {
    // Levels are 800 wide around the centre: a difference of -900 gives 700 / 800 = 0, -800 gives
    // 1, 0 gives 2 and 800 gives 3. The clamp takes in everything further out on both sides.
    const int level = std::clamp((projected[d] - centres[d] + 1600) / 800, 0, 3);
    mask |= uint32_t{1} << (4 * d + level);
  }
  return mask;
}

// The subtraction is done in int, so opposite extremes do not wrap, and the largest possible sum,
// 24 * 65535 = 1572840, fits easily in 32 bits.
int32_t projected_distance(const int16_t* reference, const int16_t* projected) {
  int32_t sum = 0;
  for (int j = 0; j < kProjectedDims; ++j) sum += std::abs(reference[j] - projected[j]);
  return sum;
}

// Indices are stored in 16 bits, so count must not exceed 65536, and candidates needs room for
// count entries because every category may pass.
uint32_t select_candidates_plain(const uint32_t* masks, uint32_t count, uint32_t query,
                                 uint16_t* candidates) {
  uint32_t n = 0;
  for (uint32_t c = 0; c < count; ++c)
    if ((masks[c] & query) == 0) candidates[n++] = static_cast<uint16_t>(c);
  return n;
}

void candidate_distances_plain(const int16_t* vectors, const uint16_t* candidates,
                               uint32_t count, const int16_t* projected, int32_t* distances) {
  for (uint32_t n = 0; n < count; ++n)
    distances[n] = projected_distance(vectors + candidates[n] * kProjectedDims, projected);
}

namespace {

// One step of the scan: a strictly smaller distance takes the first place,
// one strictly between the two the second.
inline void take_place(NearestTwo& best, int32_t d, int32_t position) {
  if (d < best.smallest) {
    // The old first place must move down before it is overwritten, or the runner-up would be lost.
    best.second = best.smallest;
    best.smallest = d;
    best.position = position;
  } else if (d < best.second) {
    // A distance equal to the smallest also arrives here: after 5 and 5 both places hold 5, and
    // position stays with the earlier one.
    best.second = d;
  }
}

}  // namespace

// From start 100 the distances 40, 25, 30 give {40, 100, 0}, then {25, 40, 1}, then {25, 30, 1}.
NearestTwo nearest_two_plain(const int32_t* distances, uint32_t count, int32_t start) {
  NearestTwo best{start, start, -1};
  for (uint32_t n = 0; n < count; ++n) take_place(best, distances[n], static_cast<int32_t>(n));
  return best;
}

#if TQD_SEARCH_AVX2
namespace {

// For each pattern of 8 kept lanes: the kept lane numbers packed to the
// front, and how many there are.
struct PackTable {
  // Each row is 16 bytes long, so aligning the array aligns every row, as the aligned load in the
  // selection requires.
  alignas(16) uint16_t lanes[256][8];
  uint8_t kept[256];
};

// Pattern 38 (binary 00100110) yields lanes 1, 2, 5 followed by zeros, with kept = 3. Building the
// table at compile time spares any start-up order concern.
constexpr PackTable make_pack_table() {
  PackTable t{};
  for (int bits = 0; bits < 256; ++bits) {
    int n = 0;
    for (int lane = 0; lane < 8; ++lane)
      if (bits & (1 << lane)) t.lanes[bits][n++] = static_cast<uint16_t>(lane);
    t.kept[bits] = static_cast<uint8_t>(n);
  }
  return t;
}

constexpr PackTable kPack = make_pack_table();

// Tests eight masks at a time and packs the passing indices without a branch per category.
// Ascending order is kept because the packed lane numbers ascend and the blocks are taken in
// order.
__attribute__((target("avx2"))) uint32_t select_candidates_avx2(const uint32_t* masks,
                                                                uint32_t count, uint32_t query,
                                                                uint16_t* candidates) {
  const __m256i q = _mm256_set1_epi32(static_cast<int>(query));
  const __m256i zero = _mm256_setzero_si256();
  uint32_t n = 0, c = 0;
  for (; c + 8 <= count; c += 8) {
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks + c));
    // A lane turns all ones when its mask shares no bit with the query, and movemask then collects
    // one bit per lane as the table index.
    const __m256i clear = _mm256_cmpeq_epi32(_mm256_and_si256(m, q), zero);
    const int bits = _mm256_movemask_ps(_mm256_castsi256_ps(clear));
    const __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.lanes[bits]));
    // n <= c, so the eight entries stay inside candidates[0 .. c + 7].
    _mm_storeu_si128(reinterpret_cast<__m128i*>(candidates + n),
                     _mm_add_epi16(lanes, _mm_set1_epi16(static_cast<int16_t>(c))));
    // Only the kept entries count. At c = 16 with pattern 38 the store writes 17, 18, 21 and five
    // filler values of 16; the next store starts on the first filler and overwrites it.
    n += kPack.kept[bits];
  }
  for (; c < count; ++c)
    if ((masks[c] & query) == 0) candidates[n++] = static_cast<uint16_t>(c);
  return n;
}

// Two categories' distances in one register: lanes 0..3 hold partial sums
// of the first, lanes 4..7 of the second. |a - b| is max - min taken as an unsigned 16-bit
// value (exact for any pair of 16-bit values); flipping its top bit makes it
// signed minus 32768 for the pairwise multiply-add, which the caller adds
// back (65536 for each pair of dimensions).
__attribute__((target("avx2"))) inline __m256i pair_partials(const int16_t* a, const int16_t* b,
                                                             const __m256i query[3]) {
  const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  const __m256i ones = _mm256_set1_epi16(1);
  __m256i sum = _mm256_setzero_si256();
  for (int part = 0; part < 3; ++part) {
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * part))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * part)), 1);
    const __m256i d =
        _mm256_sub_epi16(_mm256_max_epi16(v, query[part]), _mm256_min_epi16(v, query[part]));
    // Differences of 40000 and 3 become 7232 and -32765 after the flip and add up to -25533;
    // putting 65536 back gives 40003. Without the flip the multiply-add would read 40000 as a
    // negative number.
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_xor_si256(d, flip), ones));
  }
  return sum;
}

__attribute__((target("avx2"))) void distances_avx2(const int16_t* vectors,
                                                    const uint16_t* candidates, uint32_t count,
                                                    const int16_t* projected, int32_t* distances) {
  __m256i query[3];
  for (int part = 0; part < 3; ++part)
    query[part] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(projected + 8 * part)));
  // Each category gathers 24 dimensions as 12 pairs, and each pair is short by 65536.
  const __m256i correction = _mm256_set1_epi32(12 * 65536);
  // hadd of hadds leaves categories 0, 2, 4, 6 | 1, 3, 5, 7.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  auto row = [vectors](uint16_t c) { return vectors + c * kProjectedDims; };
  uint32_t n = 0;
  for (; n + 8 <= count; n += 8) {
    const uint16_t* c = candidates + n;
    const __m256i p01 = pair_partials(row(c[0]), row(c[1]), query);
    const __m256i p23 = pair_partials(row(c[2]), row(c[3]), query);
    const __m256i p45 = pair_partials(row(c[4]), row(c[5]), query);
    const __m256i p67 = pair_partials(row(c[6]), row(c[7]), query);
    // Two rounds of horizontal adds reduce four partial sums per category to one. They work within
    // each 128-bit half, which is why odd categories collect in the upper half and the permutation
    // has to interleave them again.
    const __m256i sums = _mm256_hadd_epi32(_mm256_hadd_epi32(p01, p23), _mm256_hadd_epi32(p45, p67));
    const __m256i ordered = _mm256_permutevar8x32_epi32(sums, order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(distances + n),
                        _mm256_add_epi32(ordered, correction));
  }
  // The remaining one to seven candidates take the scalar distance, which needs no correction.
  for (; n < count; ++n) distances[n] = projected_distance(row(candidates[n]), projected);
}

// The scan keeps the two smallest values of the multiset {distances, start,
// start}: per lane the two smallest it saw, merged at the end; the first
// place's position is the first distance equal to the smallest.
__attribute__((target("avx2"))) NearestTwo nearest_two_avx2(const int32_t* distances,
                                                            uint32_t count, int32_t start) {
  // Both places of each lane begin at start, so a lane that sees nothing smaller adds nothing to
  // the merge.
  __m256i first = _mm256_set1_epi32(start);
  __m256i second = first;
  uint32_t n = 0;
  for (; n + 8 <= count; n += 8) {
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(distances + n));
    // The second place must be updated first, since it needs the old first. With first 20, second
    // 50 and d = 10, the larger of 20 and 10 goes to second, and only then does 10 become first.
    second = _mm256_min_epi32(second, _mm256_max_epi32(first, d));
    first = _mm256_min_epi32(first, d);
  }
  alignas(32) int32_t lane_first[8], lane_second[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lane_first), first);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lane_second), second);
  // Leftover distances are folded into lane 0; the choice of lane does not matter because all
  // lanes are merged next.
  for (; n < count; ++n) {
    const int32_t d = distances[n];
    lane_second[0] = std::min(lane_second[0], std::max(lane_first[0], d));
    lane_first[0] = std::min(lane_first[0], d);
  }
  NearestTwo best{start, start, -1};
  for (int lane = 0; lane < 8; ++lane)
    for (int32_t v : {lane_first[lane], lane_second[lane]}) take_place(best, v, -1);
  // The lanes carry no positions, so a second pass looks the winner up. It is skipped when nothing
  // was below start, because a distance equal to start must still answer -1, as in the plain scan.
  if (best.smallest < start) {
    const __m256i target = _mm256_set1_epi32(best.smallest);
    uint32_t m = 0;
    for (; m + 8 <= count; m += 8) {
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(distances + m));
      const int hits = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(d, target)));
      // The lowest set bit is the earliest equal distance in the block, so ties resolve to the
      // first candidate just as in the plain scan.
      if (hits) return {best.smallest, best.second, static_cast<int32_t>(m) + __builtin_ctz(hits)};
    }
    for (; m < count; ++m)
      if (distances[m] == best.smallest) return {best.smallest, best.second, static_cast<int32_t>(m)};
  }
  return best;
}

// Bounds the stack buffer of the vector search to 16 KB.
constexpr uint32_t kVectorListLimit = 4096;

// Writes count distances into a fixed buffer without checking, so the caller must keep count
// within kVectorListLimit.
__attribute__((target("avx2"))) NearestTwo nearest_candidates_avx2(const int16_t* vectors,
                                                                  const uint16_t* candidates,
                                                                  uint32_t count,
                                                                  const int16_t* projected,
                                                                  int32_t start) {
  int32_t distances[kVectorListLimit];
  distances_avx2(vectors, candidates, count, projected, distances);
  return nearest_two_avx2(distances, count, start);
}

bool has_avx2() {
  // The processor is queried once; initialisation of a local static is thread-safe, so concurrent
  // first calls are fine.
  static const bool answer = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return answer;
}

}  // namespace
#endif

bool vector_search_available() {
#if TQD_SEARCH_AVX2
  return has_avx2();
#else
  return false;
#endif
}

uint32_t select_candidates(const uint32_t* masks, uint32_t count, uint32_t query,
                           uint16_t* candidates) {
#if TQD_SEARCH_AVX2
  if (has_avx2()) return select_candidates_avx2(masks, count, query, candidates);
#endif
  return select_candidates_plain(masks, count, query, candidates);
}

// No length limit applies here, since the distances go to the caller's array, which must hold
// count entries.
void candidate_distances(const int16_t* vectors, const uint16_t* candidates, uint32_t count,
                         const int16_t* projected, int32_t* distances) {
#if TQD_SEARCH_AVX2
  if (has_avx2()) return distances_avx2(vectors, candidates, count, projected, distances);
#endif
  candidate_distances_plain(vectors, candidates, count, projected, distances);
}

NearestTwo nearest_two(const int32_t* distances, uint32_t count, int32_t start) {
#if TQD_SEARCH_AVX2
  if (has_avx2()) return nearest_two_avx2(distances, count, start);
#endif
  return nearest_two_plain(distances, count, start);
}

// Ranks each distance as it is computed and needs no buffer, so it also serves lists too long for
// the vector form.
NearestTwo nearest_candidates_plain(const int16_t* vectors, const uint16_t* candidates,
                                    uint32_t count, const int16_t* projected, int32_t start) {
  NearestTwo best{start, start, -1};
  for (uint32_t n = 0; n < count; ++n)
    take_place(best, projected_distance(vectors + candidates[n] * kProjectedDims, projected),
               static_cast<int32_t>(n));
  return best;
}

NearestTwo nearest_candidates(const int16_t* vectors, const uint16_t* candidates, uint32_t count,
                              const int16_t* projected, int32_t start) {
#if TQD_SEARCH_AVX2
  // Falling back changes only the speed: both forms return the same two distances and the same
  // position, ties included.
  if (has_avx2() && count <= kVectorListLimit)
    return nearest_candidates_avx2(vectors, candidates, count, projected, start);
#endif
  return nearest_candidates_plain(vectors, candidates, count, projected, start);
}

}  // namespace tqd::recog
