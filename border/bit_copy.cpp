/*
 * Copies and fills runs of bits addressed by bit offsets, where bit 0 is the top bit of byte 0.
 * CopyBits leaves the bits before the destination's first whole byte and after its last to
 * membitscopy0 and moves the middle by bytes; FillBits splits its range the same way. Source and
 * destination must not overlap, since the middle may go through memcpy.
 */
#include "border/bit_copy.h"

#include <cstring>

void membitscopy0(uint8_t* dst, uint64_t a, const uint8_t* src, uint64_t b, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t s = b + i, d = a + i;
    const uint8_t smask = static_cast<uint8_t>(0x80u >> (s & 7));
    const uint8_t dmask = static_cast<uint8_t>(0x80u >> (d & 7));
    if (src[s >> 3] & smask) {
      dst[d >> 3] |= dmask;
    } else {
      dst[d >> 3] &= static_cast<uint8_t>(~dmask);
    }
  }
}

void CopyBits(uint8_t* dst, uint64_t a, const uint8_t* src, uint64_t b, uint64_t n) {
  // Head: up to the destination's next byte boundary.
  const uint64_t head = (8 - (a & 7)) & 7;
  if (head >= n) {
    membitscopy0(dst, a, src, b, n);
    return;
  }
  membitscopy0(dst, a, src, b, head);
  a += head;
  b += head;
  n -= head;
  uint8_t* out = dst + (a >> 3);
  const uint8_t* in = src + (b >> 3);
  const unsigned shift = static_cast<unsigned>(b & 7);
  const uint64_t bytes = n >> 3;
  // Aligned input needs its own branch: the loop below would read in[bytes], which can lie past
  // the source range.
  if (shift == 0) {
    std::memcpy(out, in, bytes);
  } else {
    // Each whole destination byte spans two source bytes, both inside the range.
    for (uint64_t k = 0; k < bytes; ++k) {
      // With shift 3, the low five bits of in[k] move to the top and the top three of in[k + 1]
      // fill the rest.
      out[k] = static_cast<uint8_t>((in[k] << shift) | (in[k + 1] >> (8 - shift)));
    }
  }
  membitscopy0(dst, a + bytes * 8, src, b + bytes * 8, n & 7);
}

void FillBits(uint8_t* dst, uint64_t a, uint64_t n, bool value) {
  while (n > 0 && (a & 7) != 0) {
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (a & 7));
    dst[a >> 3] = value ? (dst[a >> 3] | mask) : (dst[a >> 3] & static_cast<uint8_t>(~mask));
    ++a;
    --n;
  }
  std::memset(dst + (a >> 3), value ? 0xFF : 0x00, n >> 3);
  a += n & ~uint64_t{7};
  for (uint64_t i = 0; i < (n & 7); ++i, ++a) {
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (a & 7));
    dst[a >> 3] = value ? (dst[a >> 3] | mask) : (dst[a >> 3] & static_cast<uint8_t>(~mask));
  }
}
