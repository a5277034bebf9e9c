#include "zelip/src/filters/erase_dot.h"

#include <algorithm>
#include <cstring>

#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace {

inline bool Bit(const uint8_t* row, int64_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void Flip(uint8_t* row, int64_t x) { row[x >> 3] ^= static_cast<uint8_t>(0x80u >> (x & 7)); }

bool SameLayout(const tagZELIMAGEINFO& a, const tagZELIMAGEINFO& b) {
  return a.lWidth == b.lWidth && a.lHeight == b.lHeight && a.lSync == b.lSync && a.lSpp == b.lSpp &&
         a.lBps == 1 && b.lBps == 1;
}

}  // namespace

void EraseDotPass(tagZELIMAGEINFO& image, uint32_t dot) {
  const bool selected = dot != 0;
  const int64_t w = image.lWidth, h = image.lHeight;
  for (int64_t wy = 0; wy + 5 <= h; ++wy) {
    const uint8_t* rows[5];
    for (int i = 0; i < 5; ++i) rows[i] = image.lpImage + (wy + i) * image.lSync;
    for (int64_t wx = 0; wx + 5 <= w; ++wx) {
      // Central block, bit (r * 3 + c) for the pixel at (wx + 1 + c, wy + 1 + r).
      unsigned block = 0;
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
          if (Bit(rows[r + 1], wx + 1 + c) == selected) block |= 1u << (r * 3 + c);
        }
      }
      if (block == 0) continue;
      // Block pixels touching a selected border pixel of the window.
      unsigned reached = 0;
      for (int k = 0; k < 3; ++k) {
        if (Bit(rows[0], wx + 1 + k) == selected) reached |= 1u << k;              // top row
        if (Bit(rows[4], wx + 1 + k) == selected) reached |= 1u << (6 + k);        // bottom row
        if (Bit(rows[1 + k], wx) == selected) reached |= 1u << (k * 3);            // left column
        if (Bit(rows[1 + k], wx + 4) == selected) reached |= 1u << (k * 3 + 2);    // right column
      }
      reached &= block;
      // Grow through 4-connected selected pixels of the block.
      for (;;) {
        unsigned grown = reached;
        for (int p = 0; p < 9; ++p) {
          if (!(reached & (1u << p))) continue;
          const int r = p / 3, c = p % 3;
          if (r > 0) grown |= 1u << (p - 3);
          if (r < 2) grown |= 1u << (p + 3);
          if (c > 0) grown |= 1u << (p - 1);
          if (c < 2) grown |= 1u << (p + 1);
        }
        grown &= block;
        if (grown == reached) break;
        reached = grown;
      }
      const unsigned enclosed = block & ~reached;
      if (enclosed == 0) continue;
      for (int p = 0; p < 9; ++p) {
        if (enclosed & (1u << p)) Flip(const_cast<uint8_t*>(rows[p / 3 + 1]), wx + 1 + p % 3);
      }
    }
  }
}

ZELIP_EXPORT int EraseDot(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagERASEDOTINFO* info) {
  StoreLastError(0);
  return GuardExport(
      [&]() -> int {
        if (info == nullptr || info->dwSize < ZELIP_ERASEDOTINFO_SIZE) return -1;
        if (dst == nullptr || src == nullptr || !SameLayout(*dst, *src)) return -1;
        if (!IsUsableImage(src) || !IsUsableImage(dst)) return -1;
        // The pass keeps no object: a band handle found in the record is
        // not used, but freed, and the field is null on return.
        const size_t bytes = static_cast<size_t>(std::min(src->tImageSize, dst->tImageSize));
        std::memmove(dst->lpImage, src->lpImage, bytes);
        EraseDotPass(*dst, info->dwDot);
        ReleaseEraseDotHandle(info);
        return 1;
      },
      [info](int64_t) {
        if (info != nullptr) ReleaseEraseDotHandle(info);
        return -1;
      });
}
