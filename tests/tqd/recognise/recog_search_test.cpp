// The vector forms of the candidate choice and of the distances give the
// plain twins' output on random dictionaries, queries and candidate lists,
// the extremes of the 16-bit range included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "tqd/recognise/projection_search.h"

namespace {

using namespace tqd::recog;

TEST(RecogSearch, candidate_choice_matches_the_plain_scan) {
  // The fixed seed repeats the same masks and queries on each run, so a failing count and density
  // can be reproduced.
  std::mt19937 random(5);
  // Counts 7, 8 and 9 lie just below, on and above a multiple of eight, where a vector loop hands
  // over to its leftover entries; 0 covers an empty dictionary.
  for (uint32_t count : {0u, 1u, 7u, 8u, 9u, 295u, 3970u}) {
    for (int density : {0, 1, 4, 16, 32}) {  // mask bits set of 32, on average
      std::vector<uint32_t> masks(count);
      for (uint32_t& m : masks) {
        m = 0;
        // Each bit is set with a chance of density in 32, so 0 leaves the masks empty and 32 fills
        // them.
        for (int bit = 0; bit < 32; ++bit)
          if (static_cast<int>(random() % 32) < density) m |= 1u << bit;
      }
      for (int trial = 0; trial < 8; ++trial) {
        // A query has one bit in each of the 8 groups of 4, as query_mask makes it.
        uint32_t query = 0;
        // Group d owns bits 4d to 4d + 3: for d = 2, a pick of 3 sets bit 11.
        for (int d = 0; d < 8; ++d) query |= 1u << (4 * d + random() % 4);
        // The last trial drops the one-bit-per-group shape, so the two forms must agree on
        // arbitrary masks too.
        if (trial == 7) query = static_cast<uint32_t>(random());
        // One spare entry past the count acts as a guard. Its value 0xFFFF cannot be a real index,
        // as the largest here is 3969.
        std::vector<uint16_t> plain(count + 1, 0xFFFF), fast(count + 1, 0xFFFF);
        const uint32_t n_plain = select_candidates_plain(masks.data(), count, query, plain.data());
        const uint32_t n_fast = select_candidates(masks.data(), count, query, fast.data());
        ASSERT_EQ(n_fast, n_plain) << count << " " << density;
        // Only the entries up to the returned number are compared. What either form leaves between
        // that number and the count does not matter.
        plain.resize(n_plain);
        ASSERT_EQ(std::vector<uint16_t>(fast.begin(), fast.begin() + n_fast), plain);
        EXPECT_EQ(fast[count], 0xFFFF) << "wrote past the dictionary's count";
      }
    }
  }
}

TEST(RecogSearch, distances_match_the_plain_sums_over_the_whole_16_bit_range) {
  std::mt19937 random(9);
  constexpr uint32_t kCategories = 3970;
  std::vector<int16_t> vectors(kCategories * kProjectedDims);
  // Kind 0 stays within -2000 to 2000, kind 1 covers the full 16-bit range, and kind 2 uses only
  // its two ends, where a difference reaches 65535 and no longer fits a signed 16-bit value.
  auto value = [&random](int kind) -> int16_t {
    switch (kind) {
      case 0: return static_cast<int16_t>(static_cast<int>(random() % 4001) - 2000);
      case 1: return static_cast<int16_t>(random());
      default: return random() % 2 ? INT16_MAX : INT16_MIN;
    }
  };
  for (int kind = 0; kind < 3; ++kind) {
    for (int16_t& v : vectors) v = value(kind);
    // The sizes step across 8 and 16 so that both full groups and leftovers are summed.
    for (uint32_t count : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 1000u, kCategories}) {
      std::vector<uint16_t> candidates(count);
      // Candidates are drawn independently, so they come unsorted and may repeat.
      for (uint16_t& c : candidates) c = static_cast<uint16_t>(random() % kCategories);
      int16_t projected[kProjectedDims];
      for (int16_t& p : projected) p = value(kind);
      std::vector<int32_t> plain(count), fast(count);
      candidate_distances_plain(vectors.data(), candidates.data(), count, projected, plain.data());
      candidate_distances(vectors.data(), candidates.data(), count, projected, fast.data());
      ASSERT_EQ(fast, plain) << "kind " << kind << ", " << count << " candidates";
    }
  }
  // The largest possible distance: every dimension 65535 apart.
  std::vector<int16_t> far(kProjectedDims, INT16_MAX);
  const int16_t near[kProjectedDims] = {INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN,
                                        INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN,
                                        INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN,
                                        INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN};
  // All eight candidates name category 0, the only one that far holds.
  std::vector<uint16_t> zeros(8, 0);
  std::vector<int32_t> out(8);
  candidate_distances(far.data(), zeros.data(), 8, near, out.data());
  // The sum is 24 x 65535 = 1572840, which needs 32-bit totals; a total kept in 16 bits would
  // wrap.
  EXPECT_EQ(out, std::vector<int32_t>(8, 24 * 65535));
}

TEST(RecogSearch, nearest_two_matches_the_plain_scan_with_ties_and_the_start_value) {
  std::mt19937 random(13);
  for (int32_t start : {32767, 0x0FFFFFFF}) {
    for (uint32_t count : {0u, 1u, 2u, 7u, 8u, 9u, 23u, 64u, 2021u, 3970u}) {
      // With a spread of 3 the values are start - 1, start and start + 1, so ties and values equal
      // to the start are common. With 40000 and a start of 32767 they run from 12767 to 52766.
      for (int32_t spread : {3, 50, 40000}) {  // values around start - spread / 2
        std::vector<int32_t> distances(count);
        for (int32_t& d : distances)
          d = std::max(0, start - spread / 2 + static_cast<int32_t>(random() % spread));
        const NearestTwo plain = nearest_two_plain(distances.data(), count, start);
        const NearestTwo fast = nearest_two(distances.data(), count, start);
        EXPECT_EQ(fast.smallest, plain.smallest) << count << " " << spread;
        EXPECT_EQ(fast.second, plain.second) << count << " " << spread;
        EXPECT_EQ(fast.position, plain.position) << count << " " << spread;
      }
    }
  }
  // The first of equal smallest distances wins; an equal pair fills both places.
  const std::vector<int32_t> tie = {9, 4, 7, 4, 4};
  // The 4 at index 1 takes first place and the 4 at index 3 takes second, so position stays 1.
  const NearestTwo t = nearest_two(tie.data(), 5, 32767);
  EXPECT_EQ(t.smallest, 4);
  EXPECT_EQ(t.second, 4);
  EXPECT_EQ(t.position, 1);
  // Distances at or above the start never take a place.
  const std::vector<int32_t> far = {32767, 40000, 32767, 32767, 32767, 32767, 32767, 32767, 32767};
  // Nine entries make one more than a group of eight, so the leftover entry is held to the same
  // rule. With no place taken, both values keep the start and position is -1.
  const NearestTwo f = nearest_two(far.data(), 9, 32767);
  EXPECT_EQ(f.smallest, 32767);
  EXPECT_EQ(f.second, 32767);
  EXPECT_EQ(f.position, -1);
}

// Compares the search that goes from vectors straight to the nearest two, where the earlier tests
// check distances and choice apart.
TEST(RecogSearch, nearest_candidates_match_the_plain_search) {
  std::mt19937 random(17);
  constexpr uint32_t kCategories = 3970;
  std::vector<int16_t> vectors(kCategories * kProjectedDims);
  for (int range : {3, 400, 6000, 65536}) {  // narrow ranges make many equal distances
    // Values are centred on zero: a range of 3 gives -1 to 1, and 65536 gives the whole 16-bit
    // range.
    for (int16_t& v : vectors)
      v = static_cast<int16_t>(static_cast<int>(random() % range) - range / 2);
    for (uint32_t count : {0u, 1u, 2u, 15u, 16u, 17u, 295u, 2021u, kCategories}) {
      // The low start of 200 can leave one or both places unfilled, so the result for too few near
      // candidates is compared as well.
      for (int32_t start : {32767, 0x0FFFFFFF, 200}) {
        std::vector<uint16_t> candidates(count);
        for (uint16_t& c : candidates) c = static_cast<uint16_t>(random() % kCategories);
        // Queries near a category (a close first place) and far from all.
        int16_t projected[kProjectedDims];
        // An empty list falls back to category 0, because a remainder by zero is undefined.
        const uint16_t near = count ? candidates[random() % count] : 0;
        // Each dimension is copied from the chosen category or drawn at random with about even
        // odds, which tends to place the query nearer to that category than to the others.
        for (int j = 0; j < kProjectedDims; ++j)
          projected[j] = random() % 2 ? vectors[near * kProjectedDims + j]
                                      : static_cast<int16_t>(static_cast<int>(random() % range) - range / 2);
        const NearestTwo plain =
            nearest_candidates_plain(vectors.data(), candidates.data(), count, projected, start);
        const NearestTwo fast =
            nearest_candidates(vectors.data(), candidates.data(), count, projected, start);
        EXPECT_EQ(fast.smallest, plain.smallest) << range << " " << count << " " << start;
        EXPECT_EQ(fast.second, plain.second) << range << " " << count << " " << start;
        // Repeated candidates have equal distances, so this also checks that both forms settle
        // such ties on the same entry.
        EXPECT_EQ(fast.position, plain.position) << range << " " << count << " " << start;
      }
    }
  }
}

}  // namespace
