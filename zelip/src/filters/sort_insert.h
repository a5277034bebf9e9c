// A sorted window of n values in which one value is replaced by another,
// keeping the order: the running max/min and rank (median) filters keep
// their windows with it. The first element is then the minimum, the last
// the maximum and the middle one the median.
#pragma once

#include <cstddef>

// The window holds n values in ascending order and contains `outgoing`;
// one occurrence of it is replaced by `incoming`.
template <typename T>
void sort_insert(T* window, size_t n, T incoming, T outgoing) {
  if (incoming == outgoing || n == 0) return;
  if (outgoing < incoming) {
    size_t i = 0;
    while (i < n && window[i] != outgoing) ++i;
    if (i == n) return;
    size_t j = i + 1;
    for (; j < n && window[j] < incoming; ++j) window[j - 1] = window[j];
    window[j - 1] = incoming;
    return;
  }
  size_t k = 0;
  while (k < n && window[k] < incoming) ++k;
  if (k == n) return;
  T carried = window[k];
  window[k] = incoming;
  while (carried != outgoing && ++k < n) {
    const T next = window[k];
    window[k] = carried;
    carried = next;
  }
}
