// Parameter record of the moire-reduction exports (ReduceMoire, MaskFilterH,
// MaskFilterV, ResolutionConvertH, ResolutionConvertV).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct tagREDUCEMOIREFILTERINFO {
  uint32_t dwSize;       // must be 136
  uint32_t dwOperation;  // per export: create, bands, whole page, release
  uint32_t dwMaskSource; // 1: the caller's mask below; else the built-in table
  uint32_t dwReserved;   // padding
  int16_t* pMask;        // caller's taps
  uint32_t dwMaskCount;  // caller's tap count
  int32_t lMaskGain;     // caller's gain
  int64_t lDstXResolution;
  int64_t lDstYResolution;
  int64_t lDstWidth;
  int64_t lDstHeight;
  int64_t lSrcXResolution;
  int64_t lSrcYResolution;
  int64_t lSrcWidth;
  int64_t lSrcHeight;
  void* hReduceMoire;         // ReduceMoire or MaskFilterV object
  void* hResolutionConvertV;  // ResolutionConvertV object
  void* hMaskFilterH;         // MaskFilterH object
  void* hResolutionConvertH;  // ResolutionConvertH object
  int64_t lHeldLines;         // out: source lines a band operation keeps back
};

constexpr uint32_t ZELIP_REDUCEMOIREFILTERINFO_SIZE = 136;

static_assert(std::is_standard_layout<tagREDUCEMOIREFILTERINFO>::value, "crosses the C boundary");
static_assert(sizeof(tagREDUCEMOIREFILTERINFO) == 136, "tagREDUCEMOIREFILTERINFO is 136 bytes");
static_assert(offsetof(tagREDUCEMOIREFILTERINFO, dwOperation) == 4, "operation at 4");
static_assert(offsetof(tagREDUCEMOIREFILTERINFO, dwMaskSource) == 8, "mask source at 8");
static_assert(offsetof(tagREDUCEMOIREFILTERINFO, pMask) == 16, "mask at 16");
static_assert(offsetof(tagREDUCEMOIREFILTERINFO, dwMaskCount) == 24, "tap count at 24");
static_assert(offsetof(tagREDUCEMOIREFILTERINFO, lMaskGain) == 28, "gain at 28");
static_assert(offsetof(tagREDUCEMOIREFILTERINFO, lDstXResolution) == 32, "target x dpi at 32");
static_assert(offsetof(tagREDUCEMOIREFILTERINFO, lDstYResolution) == 40, "target y dpi at 40");
static_assert(offsetof(tagREDUCEMOIREFILTERINFO, lDstWidth) == 48, "destination width at 48");
static_assert(offsetof(tagREDUCEMOIREFILTERINFO, lDstHeight) == 56, "destination height at 56");
static_assert(offsetof(tagREDUCEMOIREFILTERINFO, lSrcXResolution) == 64, "scan x dpi at 64");
static_assert(offsetof(tagREDUCEMOIREFILTERINFO, lSrcYResolution) == 72, "scan y dpi at 72");
static_assert(offsetof(tagREDUCEMOIREFILTERINFO, lSrcWidth) == 80, "source width at 80");
static_assert(offsetof(tagREDUCEMOIREFILTERINFO, lSrcHeight) == 88, "source height at 88");
static_assert(offsetof(tagREDUCEMOIREFILTERINFO, hReduceMoire) == 96, "handle at 96");
static_assert(offsetof(tagREDUCEMOIREFILTERINFO, hResolutionConvertV) == 104, "handle at 104");
static_assert(offsetof(tagREDUCEMOIREFILTERINFO, hMaskFilterH) == 112, "handle at 112");
static_assert(offsetof(tagREDUCEMOIREFILTERINFO, hResolutionConvertH) == 120, "handle at 120");
static_assert(offsetof(tagREDUCEMOIREFILTERINFO, lHeldLines) == 128, "lines held at 128");
