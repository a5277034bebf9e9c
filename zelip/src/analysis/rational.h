// Exact ratios of counts: comparisons by cross multiplication and the
// conversions between the 64-bit and the 16-bit forms.
#pragma once

#include <cstdint>
#include <type_traits>

#include "border/zelip/records/analysis_record.h"

tagLONGRAT ToLONGRAT(const tagSHORTRAT& r);
// Halves both magnitudes together until each fits in 15 bits; signs are
// kept and the denominator's magnitude stays at least 1.
tagSHORTRAT ToSHORTRAT(const tagLONGRAT& r);

namespace rational_detail {
inline tagLONGRAT Widen(const tagLONGRAT& r) { return r; }
inline tagLONGRAT Widen(const tagSHORTRAT& r) { return ToLONGRAT(r); }

template <typename T>
constexpr bool kIsRational =
    std::is_same<T, tagLONGRAT>::value || std::is_same<T, tagSHORTRAT>::value;

// p x s - r x q as a sign: products wrap at 64 bits, without undefined behaviour.
template <typename A, typename B>
int Compare(const A& a, const B& b) {
  const tagLONGRAT x = Widen(a), y = Widen(b);
  const auto left = static_cast<int64_t>(static_cast<uint64_t>(x.num) * static_cast<uint64_t>(y.den));
  const auto right = static_cast<int64_t>(static_cast<uint64_t>(y.num) * static_cast<uint64_t>(x.den));
  return left < right ? -1 : (left > right ? 1 : 0);
}
}  // namespace rational_detail

#define ZELIP_RATIONAL_OPERATOR(op)                                                   \
  template <typename A, typename B,                                                   \
            typename = std::enable_if_t<rational_detail::kIsRational<A> &&            \
                                        rational_detail::kIsRational<B>>>             \
  bool operator op(const A& a, const B& b) {                                          \
    return rational_detail::Compare(a, b) op 0;                                       \
  }
ZELIP_RATIONAL_OPERATOR(>)
ZELIP_RATIONAL_OPERATOR(<)
ZELIP_RATIONAL_OPERATOR(==)
ZELIP_RATIONAL_OPERATOR(!=)
ZELIP_RATIONAL_OPERATOR(>=)
ZELIP_RATIONAL_OPERATOR(<=)
#undef ZELIP_RATIONAL_OPERATOR
