// The Unicode code point of a JIS X 0208 code, for the dictionary tools.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdint>

// cd converts from EUC-JP (or EUC-JISX0213) to UTF-32LE; 0 when the code
// does not stand for exactly one code point.
inline uint32_t unicode_of_jis(iconv_t cd, uint16_t code) {
  char in[2] = {static_cast<char>((code >> 8) | 0x80), static_cast<char>((code & 0xFF) | 0x80)};
  uint32_t out[4] = {};
  char* ip = in;
  char* op = reinterpret_cast<char*>(out);
  size_t il = 2, ol = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return 0;
  if (sizeof out - ol != 4) return 0;
  return out[0];
}
