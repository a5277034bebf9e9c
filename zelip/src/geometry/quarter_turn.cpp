/*
 * Turns 1-, 8- and 24-bit pages by quarter turns, from one buffer into another. One-bit pages go
 * through an 8 x 8 bit transpose, where reversing the rows read or the rows written chooses the
 * direction, or through a row reversal for half turns. Wider pixels are copied whole, in tiles for
 * quarter turns and row by row for half turns. The exported call checks both images before it
 * writes into the caller's destination. The two calls on a held image share a helper that
 * allocates the turned image, fills it and then swaps it in.
 */
#include "zelip/src/geometry/quarter_turn.h"

#include <algorithm>
#include <cstring>

#include "zelip/src/core/bit_order.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace {

// Transposes an 8 x 8 bit block: byte 0 (most significant) is the top row,
// bit 7 of each byte the left column.
inline uint64_t Transpose8x8(uint64_t x) {
  // Three swap rounds mirror the block across its diagonal: single bits in 2 x 2 cells, 2 x 2
  // cells in 4 x 4 ones, then the two 4 x 4 corners. Each mask marks the lower-left partner. In
  // the first round bit 62 (row 0, column 1) and bit 55 (row 1, column 0) lie 7 apart and trade
  // places.
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x = x ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x = x ^ t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x = x ^ t ^ (t << 28);
  return x;
}

template <int kBytes>
inline void CopyPixel(uint8_t* dst, const uint8_t* src) {
  if (kBytes == 1) {
    *dst = *src;
  } else {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
  }
}

// Tiles keep both the rows read and the rows written in cache.
constexpr int64_t kTile = 64;

// Each source column becomes one destination row. In a clockwise turn of a 3 x 2 page, source
// pixel (0, 0) lands at (1, 0) and (2, 1) at (0, 2).
template <int kBytes>
void TurnQuarter(uint8_t* dst, int64_t dst_sync, const uint8_t* src, int64_t src_sync,
                 int64_t width, int64_t height, bool clockwise) {
  for (int64_t ty = 0; ty < height; ty += kTile) {
    const int64_t y_end = std::min(height, ty + kTile);
    for (int64_t tx = 0; tx < width; tx += kTile) {
      const int64_t x_end = std::min(width, tx + kTile);
      for (int64_t x = tx; x < x_end; ++x) {
        // Clockwise: source (x, y) to (H - 1 - y, x); else to (y, W - 1 - x).
        uint8_t* out = clockwise ? dst + x * dst_sync : dst + (width - 1 - x) * dst_sync;
        const uint8_t* in = src + x * kBytes;
        if (clockwise) {
          for (int64_t y = ty; y < y_end; ++y) {
            CopyPixel<kBytes>(out + (height - 1 - y) * kBytes, in + y * src_sync);
          }
        } else {
          for (int64_t y = ty; y < y_end; ++y) {
            CopyPixel<kBytes>(out + y * kBytes, in + y * src_sync);
          }
        }
      }
    }
  }
}

template <int kBytes>
void TurnHalf(uint8_t* dst, int64_t dst_sync, const uint8_t* src, int64_t src_sync,
              int64_t width, int64_t height) {
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* in = src + y * src_sync;
    // Starts at the last pixel of the mirrored row and steps back, which reverses the row while
    // the row order is reversed too.
    uint8_t* out = dst + (height - 1 - y) * dst_sync + (width - 1) * kBytes;
    for (int64_t x = 0; x < width; ++x) CopyPixel<kBytes>(out - x * kBytes, in + x * kBytes);
  }
}

// Any count other than 1 or 2 runs as an anticlockwise quarter, so callers must have ruled out
// values such as 0 or 4.
template <int kBytes>
void TurnPixels(uint8_t* dst, int64_t dst_sync, const uint8_t* src, int64_t src_sync,
                int64_t width, int64_t height, int turns) {
  if (turns == 2) {
    TurnHalf<kBytes>(dst, dst_sync, src, src_sync, width, height);
  } else {
    TurnQuarter<kBytes>(dst, dst_sync, src, src_sync, width, height, turns == 1);
  }
}

constexpr long kInvalid = static_cast<long>(ZELIP_E_INVALID_ARG);
constexpr long kUnsupported = static_cast<long>(ZELIP_E_UNSUPPORTED);

// Compares half-open byte ranges of tImageSize bytes, so buffers that merely touch count as
// separate.
bool BuffersOverlap(const tagZELIMAGEINFO& a, const tagZELIMAGEINFO& b) {
  const uint8_t* a0 = a.lpImage;
  const uint8_t* b0 = b.lpImage;
  return a0 < b0 + b.tImageSize && b0 < a0 + a.tImageSize;
}

}  // namespace

void TransposeImage_Binary(uint8_t* dst, int64_t dst_sync, const uint8_t* src, int64_t src_sync,
                           int64_t width, int64_t height, bool reverse_rows, bool reverse_columns) {
  const int64_t column_bytes = (width + 7) / 8;
  // Eight source rows supply one byte of each destination row: the band at r0 fills byte column r0
  // / 8.
  for (int64_t r0 = 0; r0 < height; r0 += 8) {
    const int64_t rows = std::min<int64_t>(8, height - r0);
    const uint8_t* lines[8];
    for (int64_t k = 0; k < rows; ++k) {
      const int64_t r = reverse_rows ? height - 1 - (r0 + k) : r0 + k;
      lines[k] = src + r * src_sync;
    }
    for (int64_t bx = 0; bx < column_bytes; ++bx) {
      uint64_t block = 0;
      // In a last band of fewer than 8 rows the absent ones stay 0, which gives the zero bits
      // after the height.
      for (int64_t k = 0; k < rows; ++k) block |= uint64_t{lines[k][bx]} << (56 - 8 * k);
      block = Transpose8x8(block);
      // Padding bits must not become destination rows: with width 10 the second byte yields only
      // columns 8 and 9.
      const int64_t columns = std::min<int64_t>(8, width - bx * 8);
      for (int64_t k = 0; k < columns; ++k) {
        const int64_t c = bx * 8 + k;
        const int64_t row = reverse_columns ? width - 1 - c : c;
        dst[row * dst_sync + r0 / 8] = static_cast<uint8_t>(block >> (56 - 8 * k));
      }
    }
  }
}

void ReverseRow_Binary(uint8_t* dst, const uint8_t* src, int64_t width) {
  const int64_t bytes = (width + 7) / 8;
  // For width 10 pad is 6: the reversed second byte holds pixels 9 and 8 in its low bits, the
  // shift by 6 moves them to the top and drops the padding, and pixels 7 to 2 follow from the byte
  // before.
  const unsigned pad = static_cast<unsigned>(bytes * 8 - width);
  for (int64_t k = 0; k < bytes; ++k) {
    const uint8_t here = ReverseBits(src[bytes - 1 - k]);
    const uint8_t next = k + 1 < bytes ? ReverseBits(src[bytes - 2 - k]) : 0;
    dst[k] = pad == 0 ? here : static_cast<uint8_t>((here << pad) | (next >> (8 - pad)));
  }
}

void RotatePixels(uint8_t* dst, int64_t dst_sync, const uint8_t* src, int64_t src_sync,
                  int64_t width, int64_t height, int bytes_per_pixel, int turns) {
  if (bytes_per_pixel == 1) {
    TurnPixels<1>(dst, dst_sync, src, src_sync, width, height, turns);
  } else {
    TurnPixels<3>(dst, dst_sync, src, src_sync, width, height, turns);
  }
}

ZELIP_EXPORT long RotateClockwise90(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src,
                                    tagROTATECLOCKWISE90INFO* info) {
  return GuardExport(
      [&]() -> long {
        if (dst == nullptr || src == nullptr || info == nullptr) return kInvalid;
        if (dst->lpImage == nullptr || src->lpImage == nullptr) return kInvalid;
        if (dst->lpImage == src->lpImage) return kUnsupported;
        if (info->dwSize != sizeof(tagROTATECLOCKWISE90INFO)) return kInvalid;
        if (BitsPerPixel(*dst) != BitsPerPixel(*src)) return kInvalid;
        if (!IsUsableImage(src) || !IsUsableImage(dst)) return kInvalid;
        // Runs after the IsUsableImage checks because it relies on tImageSize of both headers. A
        // turn writes places whose source pixels may still be unread, so shared memory is refused.
        if (BuffersOverlap(*dst, *src)) return kUnsupported;
        const int64_t bits = BitsPerPixel(*src);
        if (bits != 1 && bits != 8 && bits != 24) return kInvalid;
        // Pixels are turned whole: line-order colour would be scrambled.
        if (bits == 24 && (src->dwRGBOrder != 0 || dst->dwRGBOrder != 0)) return kInvalid;
        const int turns = static_cast<int>(info->dwTurns);
        const int64_t w = src->lWidth, h = src->lHeight;
        // The destination must fit exactly: a 200 x 100 source needs 200 x 100 for a half turn and
        // 100 x 200 for a quarter.
        if (turns == 2) {
          if (dst->lWidth != w || dst->lHeight != h) return kInvalid;
        } else if (turns == 1 || turns == 3) {
          if (dst->lWidth != h || dst->lHeight != w) return kInvalid;
        } else {
          return kInvalid;
        }
        if (bits == 1) {
          if (turns == 2) {
            for (int64_t y = 0; y < h; ++y) {
              // Mirroring each row and also writing the rows bottom up together make the half
              // turn.
              ReverseRow_Binary(dst->lpImage + (h - 1 - y) * dst->lSync,
                                src->lpImage + y * src->lSync, w);
            }
          } else {
            // One turn reads the source rows bottom up, three turns write
            // the destination rows bottom up; the source stays untouched.
            TransposeImage_Binary(dst->lpImage, dst->lSync, src->lpImage, src->lSync, w, h,
                                  turns == 1, turns == 3);
          }
        } else {
          RotatePixels(dst->lpImage, dst->lSync, src->lpImage, src->lSync, w, h,
                       static_cast<int>(bits / 8), turns);
        }
        return 0;
      },
      [](int64_t code) -> long { return static_cast<long>(code); });
}

namespace {

bool Rotate(CImageInfoPtr& image, bool clockwise) {
  // Only the header is copied; lpImage still points into the held image, which must therefore live
  // until the pixels are turned.
  const tagZELIMAGEINFO src = *image.Held();
  const LONG w = src.lWidth, h = src.lHeight, bits = src.lBps * src.lSpp;
  if (bits != 1 && bits != 8 && bits != 24) return false;
  CImageInfoPtr turned;
  if (!turned.CreateImage(h, AlignedSync(h, bits), (w + 7) / 8 * 8, src.lBps, src.lSpp,
                          src.lXResolution, src.lYResolution)) {
    return false;
  }
  tagZELIMAGEINFO* dst = turned.m_pImg->Info();
  dst->dwRGBOrder = src.dwRGBOrder;
  if (bits == 1) {
    TransposeImage_Binary(dst->lpImage, dst->lSync, src.lpImage, src.lSync, w, h, clockwise, !clockwise);
    // With an old width of 10, room was made for 16 lines; a 1-bit page is cut back to 10 here.
    turned.m_pImg->SetHeight(w);
  } else {
    RotatePixels(dst->lpImage, dst->lSync, src.lpImage, src.lSync, w, h, static_cast<int>(bits / 8),
                 clockwise ? 1 : 3);
  }
  // The swap comes last, so a failed allocation leaves the caller's image in place.
  image.Attach(turned.Detach());
  return true;
}

}  // namespace

bool Rotate90R(CImageInfoPtr& image) { return Rotate(image, true); }

bool Rotate90L(CImageInfoPtr& image) { return Rotate(image, false); }
