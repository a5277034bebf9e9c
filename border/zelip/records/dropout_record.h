// Parameter records of the colour drop-out filters: the hue-sector drop-out
// (CustomColorDropOut2), the lattice drop-out handle and the full colour
// drop to gray.
#pragma once

#include <cstddef>
#include <cstdint>

// Colours packed as red in bits 0..7, green 8..15, blue 16..23.
struct tagDROPOUTINFO2 {
  uint32_t dwSize;           // 36; not examined
  int32_t lSaturation;       // saturation share in 1/256
  int32_t lMinBrightness;    // the largest sample must reach it
  int32_t lStartHue;         // degrees
  int32_t lEndHue;           // degrees
  int32_t lBoundaryFlag1;    // boundary flag of the line at the smaller hue (non-zero: set)
  int32_t lBoundaryFlag2;    // the same of the line at the larger hue
  uint32_t dwReplaceColor;
  uint32_t dwReserved;       // not read
};

static_assert(sizeof(tagDROPOUTINFO2) == 36, "tagDROPOUTINFO2 is 36 bytes");
static_assert(offsetof(tagDROPOUTINFO2, lStartHue) == 12, "start hue at 12");
static_assert(offsetof(tagDROPOUTINFO2, lBoundaryFlag1) == 20, "flag 1 at 20");
static_assert(offsetof(tagDROPOUTINFO2, dwReplaceColor) == 28, "replacement at 28");

// Lattice colour drop-out (CreateCustomColorHandle, CustomColorProcess,
// ReleaseCustomColorHandle).
struct tagCUSTOMCOLORSTRUCT {
  uint64_t cbSize;
  void* hHandle;                 // the drop-out object; null before creation
  uint64_t ulMode;               // 0 white, 1 black, 2 conversion table (low 32 bits)
  int32_t lFlags;                // negative: even lattice; bit 0: dwReplaceColor is used
  uint32_t dwReserved1;
  int64_t lLatticeCount[3];      // red, green, blue: 1..256 each
  const uint32_t* pLatticeColor; // nR x nG x nB colours, blue index fastest
  int64_t lCount;                // entries of pFlagList (modes 0, 1) or pConvertTable (mode 2)
  const uint16_t* pFlagList;     // red index in bits 8..11, green 4..7, blue 0..3
  uint32_t dwReplaceColor;
  uint32_t dwReserved2;
  const uint32_t* pConvertTable; // (nR - 1) x (nG - 1) x (nB - 1) colours, blue index fastest
};

static_assert(sizeof(tagCUSTOMCOLORSTRUCT) == 96, "tagCUSTOMCOLORSTRUCT is 96 bytes");
static_assert(offsetof(tagCUSTOMCOLORSTRUCT, hHandle) == 8, "handle at 8");
static_assert(offsetof(tagCUSTOMCOLORSTRUCT, lFlags) == 24, "flags at 24");
static_assert(offsetof(tagCUSTOMCOLORSTRUCT, lLatticeCount) == 32, "counts at 32");
static_assert(offsetof(tagCUSTOMCOLORSTRUCT, pLatticeColor) == 56, "lattice colours at 56");
static_assert(offsetof(tagCUSTOMCOLORSTRUCT, pFlagList) == 72, "flag list at 72");
static_assert(offsetof(tagCUSTOMCOLORSTRUCT, dwReplaceColor) == 80, "replacement at 80");
static_assert(offsetof(tagCUSTOMCOLORSTRUCT, pConvertTable) == 88, "conversion table at 88");

// Full colour drop to gray (CreateFullColorDropHandle, SetFullColorDropInfo,
// FullColorDropFilterImage, ReleaseFullColorDropHandle).
struct tagFULLCOLORDROPINFO {
  uint32_t dwSize;               // 56
  uint32_t dwReserved1;
  void* hHandle;                 // the object CreateFullColorDropHandle made
  const uint32_t* pDropColor;    // colours to drop
  const uint32_t* pReplaceColor; // one replacement per colour, or null
  int32_t lReplaceWhite;         // without replacements: non-zero white, zero black
  int32_t lColorCount;
  int32_t lHueRange;             // degrees, 0..359
  int32_t lType;                 // 0 mask test, 1 saturation test
  uint8_t bMaskOrSaturation;     // type 0 channel mask, type 1 share in 1/255; 0 keeps
  uint8_t bBrightness;           // type 1 threshold; 0 keeps
  uint8_t bReserved[6];
};

static_assert(sizeof(tagFULLCOLORDROPINFO) == 56, "tagFULLCOLORDROPINFO is 56 bytes");
static_assert(offsetof(tagFULLCOLORDROPINFO, hHandle) == 8, "handle at 8");
static_assert(offsetof(tagFULLCOLORDROPINFO, lReplaceWhite) == 32, "white flag at 32");
static_assert(offsetof(tagFULLCOLORDROPINFO, lType) == 44, "type at 44");
static_assert(offsetof(tagFULLCOLORDROPINFO, bMaskOrSaturation) == 48, "mask at 48");
