// Parameter records of the resolution conversion, the quarter turns and the
// cut-out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// ResolutionConvert: at least 8 bytes.
struct tagRESOLUTIONCONVERTINFO {
  uint32_t dwSize;   // at least 8
  uint32_t dwLines;  // out: destination lines produced (0 at entry)
};

// RotateClockwise90: 8 bytes.
struct tagROTATECLOCKWISE90INFO {
  uint32_t dwSize;   // must be 8
  uint32_t dwTurns;  // clockwise quarter turns: 1, 2 or 3
};

// IPCutOut: 32 bytes.
struct tagIPCUTOUTINFO {
  uint32_t dwSize;  // not examined (the core writes 32)
  uint32_t dwSrcX;  // left column of the rectangle in the source
  uint32_t dwSrcY;  // top line of the rectangle in the source
  uint32_t dwDstX;  // column where the rectangle lands
  uint32_t dwDstY;  // line where the rectangle lands
  uint32_t dwWidth;
  uint32_t dwHeight;
  uint32_t dwFill;  // 1 bit: non-zero sets; 8 bit: low byte; 24 bit: bytes 0..2 per sample
};

static_assert(std::is_standard_layout<tagRESOLUTIONCONVERTINFO>::value, "crosses the C boundary");
static_assert(sizeof(tagRESOLUTIONCONVERTINFO) == 8, "tagRESOLUTIONCONVERTINFO is 8 bytes");
static_assert(offsetof(tagRESOLUTIONCONVERTINFO, dwLines) == 4, "lines at 4");
static_assert(sizeof(tagROTATECLOCKWISE90INFO) == 8, "tagROTATECLOCKWISE90INFO is 8 bytes");
static_assert(offsetof(tagROTATECLOCKWISE90INFO, dwTurns) == 4, "turns at 4");
static_assert(std::is_standard_layout<tagIPCUTOUTINFO>::value, "crosses the C boundary");
static_assert(sizeof(tagIPCUTOUTINFO) == 32, "tagIPCUTOUTINFO is 32 bytes");
static_assert(offsetof(tagIPCUTOUTINFO, dwSrcX) == 4, "source x at 4");
static_assert(offsetof(tagIPCUTOUTINFO, dwSrcY) == 8, "source y at 8");
static_assert(offsetof(tagIPCUTOUTINFO, dwDstX) == 12, "destination x at 12");
static_assert(offsetof(tagIPCUTOUTINFO, dwDstY) == 16, "destination y at 16");
static_assert(offsetof(tagIPCUTOUTINFO, dwWidth) == 20, "width at 20");
static_assert(offsetof(tagIPCUTOUTINFO, dwHeight) == 24, "height at 24");
static_assert(offsetof(tagIPCUTOUTINFO, dwFill) == 28, "fill at 28");
