// Image record of every image-library call, geometry records and result
// codes. The driver core fills these records by offset, so their layout is
// binding; both sides include this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct tagZELIMAGEINFO {
  uint64_t cbSize;        // 104
  unsigned char* lpImage; // first byte of the pixel buffer
  int64_t lXpos;          // x origin inside the buffer (pixels)
  int64_t lYpos;          // y origin: first line of line-by-line processing
  int64_t lWidth;         // pixels per line
  int64_t lHeight;        // lines
  int64_t lSync;          // bytes per line (one plane line in line order)
  uint64_t tImageSize;    // bytes of the pixel buffer
  int64_t lBps;           // bits per sample: 1, 8 or 16
  int64_t lSpp;           // samples per pixel: 1 or 3
  uint32_t dwRGBOrder;    // 0 pixel order, 1 line order
  uint32_t dwReserved;    // padding
  int64_t lXResolution;   // dots per inch
  int64_t lYResolution;
};

static_assert(sizeof(tagZELIMAGEINFO) == 104, "tagZELIMAGEINFO is 104 bytes");
static_assert(std::is_standard_layout<tagZELIMAGEINFO>::value, "tagZELIMAGEINFO crosses the C boundary");
static_assert(offsetof(tagZELIMAGEINFO, lpImage) == 8, "lpImage at 8");
static_assert(offsetof(tagZELIMAGEINFO, lXpos) == 16, "lXpos at 16");
static_assert(offsetof(tagZELIMAGEINFO, lYpos) == 24, "lYpos at 24");
static_assert(offsetof(tagZELIMAGEINFO, lWidth) == 32, "lWidth at 32");
static_assert(offsetof(tagZELIMAGEINFO, lHeight) == 40, "lHeight at 40");
static_assert(offsetof(tagZELIMAGEINFO, lSync) == 48, "lSync at 48");
static_assert(offsetof(tagZELIMAGEINFO, tImageSize) == 56, "tImageSize at 56");
static_assert(offsetof(tagZELIMAGEINFO, lBps) == 64, "lBps at 64");
static_assert(offsetof(tagZELIMAGEINFO, lSpp) == 72, "lSpp at 72");
static_assert(offsetof(tagZELIMAGEINFO, dwRGBOrder) == 80, "dwRGBOrder at 80");
static_assert(offsetof(tagZELIMAGEINFO, lXResolution) == 88, "lXResolution at 88");
static_assert(offsetof(tagZELIMAGEINFO, lYResolution) == 96, "lYResolution at 96");

namespace Zel {

// Image record of the low-level image buffer classes: the layout of
// tagZELIMAGEINFO with a 64-bit order field; order 3 marks compressed JPEG
// data (tImageSize is then the byte count of the data).
struct tagIMAGEINFO {
  uint64_t cbSize;
  unsigned char* lpImage;
  int64_t lXpos;
  int64_t lYpos;
  int64_t lWidth;
  int64_t lHeight;
  int64_t lSync;
  uint64_t tImageSize;
  int64_t lBps;
  int64_t lSpp;
  uint64_t ulRGBOrder;  // 0 pixel order, 1 line order, 3 compressed
  int64_t lXResolution;
  int64_t lYResolution;
};

static_assert(sizeof(tagIMAGEINFO) == sizeof(tagZELIMAGEINFO), "the two image records agree");
static_assert(offsetof(tagIMAGEINFO, ulRGBOrder) == 80, "ulRGBOrder at 80");
static_assert(offsetof(tagIMAGEINFO, lXResolution) == 88, "lXResolution at 88");

struct tagPOINT {
  int64_t x;
  int64_t y;
};

// Left, top and two extents (read as width and height unless a record says
// otherwise).
struct tagRECT {
  int64_t left;
  int64_t top;
  int64_t right;
  int64_t bottom;
};

static_assert(sizeof(tagPOINT) == 16, "tagPOINT is 16 bytes");
static_assert(sizeof(tagRECT) == 32, "tagRECT is 32 bytes");
static_assert(offsetof(tagRECT, right) == 16, "first extent at 16");

}  // namespace Zel

// Result codes of the image library.
constexpr uint32_t ZELIP_OK = 0;
constexpr uint32_t ZELIP_E_NOT_AVAILABLE = 0x800C0001u;
constexpr uint32_t ZELIP_E_INVALID_ARG = 0x800C000Au;
constexpr uint32_t ZELIP_E_OUT_OF_MEMORY = 0x800C000Eu;
constexpr uint32_t ZELIP_E_UNSUPPORTED = 0x800C000Fu;
