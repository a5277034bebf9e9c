// Big-endian byte and bit-field helpers: the only way bytes of a device
// command block or data block are read or written. A bit field holds a
// small number aligned at the lowest set bit of its mask. Positions and
// lengths are trusted; callers keep them inside their blocks.
#pragma once

#include <cstdint>

namespace command {

inline unsigned char* bytes_of(void* p) { return static_cast<unsigned char*>(p); }
inline const unsigned char* bytes_of(const void* p) { return static_cast<const unsigned char*>(p); }

inline long GetBYTE(const void* p, int32_t pos) { return bytes_of(p)[pos]; }
inline void SetBYTE(void* p, int32_t pos, long v) { bytes_of(p)[pos] = static_cast<unsigned char>(v & 0xFF); }

inline long Get2BYTE(const void* p, int32_t pos) {
  const unsigned char* b = bytes_of(p) + pos;
  return (static_cast<long>(b[0]) << 8) | b[1];
}
inline void Set2BYTE(void* p, int32_t pos, long v) {
  unsigned char* b = bytes_of(p) + pos;
  b[0] = static_cast<unsigned char>((v >> 8) & 0xFF);
  b[1] = static_cast<unsigned char>(v & 0xFF);
}

inline long Get3BYTE(const void* p, int32_t pos) {
  const unsigned char* b = bytes_of(p) + pos;
  return (static_cast<long>(b[0]) << 16) | (static_cast<long>(b[1]) << 8) | b[2];
}
inline void Set3BYTE(void* p, int32_t pos, long v) {
  unsigned char* b = bytes_of(p) + pos;
  b[0] = static_cast<unsigned char>((v >> 16) & 0xFF);
  b[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
  b[2] = static_cast<unsigned char>(v & 0xFF);
}

// The 32-bit big-endian value, 0..4294967295.
inline long Get4BYTE(const void* p, int32_t pos) {
  const unsigned char* b = bytes_of(p) + pos;
  return static_cast<long>((static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
                           (static_cast<uint32_t>(b[2]) << 8) | b[3]);
}
inline void Set4BYTE(void* p, int32_t pos, long v) {
  unsigned char* b = bytes_of(p) + pos;
  const uint32_t u = static_cast<uint32_t>(v);
  b[0] = static_cast<unsigned char>(u >> 24);
  b[1] = static_cast<unsigned char>(u >> 16);
  b[2] = static_cast<unsigned char>(u >> 8);
  b[3] = static_cast<unsigned char>(u);
}

// Signed readings of the 2- and 4-byte fields.
inline long GetSigned2BYTE(const void* p, int32_t pos) { return static_cast<int16_t>(Get2BYTE(p, pos)); }
inline long GetSigned4BYTE(const void* p, int32_t pos) {
  return static_cast<int32_t>(static_cast<uint32_t>(Get4BYTE(p, pos)));
}

// Index of the lowest set bit of an 8-bit mask; 8 for mask 0.
inline int firstBitForAccess(long mask) {
  const unsigned m = static_cast<unsigned>(mask) & 0xFF;
  for (int i = 0; i < 8; ++i) {
    if (m & (1u << i)) return i;
  }
  return 8;
}

inline long GetBit(const void* p, int32_t pos, long mask) {
  if ((mask & 0xFF) == 0) return 0;
  return (bytes_of(p)[pos] & (mask & 0xFF)) >> firstBitForAccess(mask);
}
inline void SetBit(void* p, int32_t pos, long v, long mask) {
  const unsigned m = static_cast<unsigned>(mask) & 0xFF;
  if (m == 0) return;
  unsigned char* b = bytes_of(p) + pos;
  const unsigned shifted = (static_cast<unsigned>(v) << firstBitForAccess(m)) & m;
  *b = static_cast<unsigned char>((*b & ~m) | shifted);
}

// Copies the characters of src, without its terminator, to dst+pos.
inline void SetString(void* dst, int32_t pos, const char* src) {
  unsigned char* d = bytes_of(dst) + pos;
  for (; *src; ++src) *d++ = static_cast<unsigned char>(*src);
}
// Copies at most n characters of src, stopping at its terminator; writes no terminator.
inline void SetNString(void* dst, int32_t pos, long n, const char* src) {
  unsigned char* d = bytes_of(dst) + pos;
  for (long i = 0; i < n && src[i]; ++i) d[i] = static_cast<unsigned char>(src[i]);
}
// Copies exactly n bytes to dst and terminates it: dst holds n+1 bytes.
inline void GetNString(const void* src, int32_t pos, long n, char* dst) {
  const unsigned char* s = bytes_of(src) + pos;
  long i = 0;
  for (; i < n; ++i) dst[i] = static_cast<char>(s[i]);
  dst[i] = '\0';
}

}  // namespace command
