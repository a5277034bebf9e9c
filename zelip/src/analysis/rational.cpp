/*
 * Converts ratios between the 64-bit and the 16-bit form; widening is exact, narrowing can lose
 * low bits.
 */
#include "zelip/src/analysis/rational.h"

tagLONGRAT ToLONGRAT(const tagSHORTRAT& r) { return tagLONGRAT{r.num, r.den}; }

tagSHORTRAT ToSHORTRAT(const tagLONGRAT& r) {
  const bool num_negative = r.num < 0, den_negative = r.den < 0;
  // Magnitudes as unsigned values, so the most negative part is handled too.
  uint64_t num = num_negative ? 0 - static_cast<uint64_t>(r.num) : static_cast<uint64_t>(r.num);
  uint64_t den = den_negative ? 0 - static_cast<uint64_t>(r.den) : static_cast<uint64_t>(r.den);
  while (num > 0x7FFF || den > 0x7FFF) {
    num >>= 1;
    den >>= 1;
  }
  // A small denominator can be halved away: 100000/1 becomes 25000/0 after two steps and is stored
  // as 25000/1.
  if (den == 0) den = 1;
  const auto n = static_cast<int16_t>(num), d = static_cast<int16_t>(den);
  return tagSHORTRAT{static_cast<int16_t>(num_negative ? -n : n),
                     static_cast<int16_t>(den_negative ? -d : d)};
}
