// Bytes and the big-endian fields in them, as the test host frames command
// blocks and the host-side page building reads JPEG segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace emu_test {

using Bytes = std::vector<uint8_t>;

inline uint32_t be(const Bytes& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b.at(at + static_cast<size_t>(i));
  return v;
}
inline void put(Bytes& b, size_t at, int n, uint32_t v) {
  for (int i = n - 1; i >= 0; --i, v >>= 8) b.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(v);
}

}  // namespace emu_test
