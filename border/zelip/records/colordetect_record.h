// Parameter records of colour-mode detection (DetectColorMode, IsColorImage,
// IsGrayImage) and resolution detection (DetectResolution). The driver core
// fills them by offset; the layout is binding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// IsColorImage: accepted sizes 4 and 360 (fields up to dwFlags), 400 (filter
// and reduction fields) and 424 (area fields).
struct tagDETECT_COLOR_INFO {
  // Selects how much of the record is valid, so it must be set before the call. A field may only
  // be relied on when it ends at or before this size.
  uint32_t dwSize;
  uint32_t dwColor;        // out: 1 for a colour page
  uint32_t dwGroupCount;   // out: colour line groups counted
  uint32_t dwReserved0;
  // Carries the detection state from one band call to the next, so the same value has to come back
  // with each operation until 4 releases it.
  void* hDetectColor;      // CDetectColor, owned by the library
  // A banded page runs 0, then 1 or 2 per band, 3 for the last band and the decision, and 4 to
  // release. Operation 5 takes the whole page in one call. The field is 64 bits wide, so a caller
  // filling by offset must write all eight bytes.
  uint64_t ulOperation;    // 0 create, 1/2 band, 3 last band and decide, 4 release, 5 whole page
  int64_t lWidth;
  int64_t lHeight;
  int64_t lXResolution;
  int64_t lYResolution;
  uint64_t ulThresholdMode;  // 1 caller's parameters, 2 built-in table, 3 caller's table
  uint32_t dwLinesPerGroup;
  uint32_t dwPixelsPerRun;
  uint32_t dwRunsPerLine;
  // One entry for each 8-bit value, indexed by the pixel's largest channel: a pixel of (200, 180,
  // 90) uses entry 200.
  uint8_t byThreshold[256];  // by largest channel value
  // The table ends at 84 + 256 = 340, which is not a multiple of 8; these four bytes bring
  // ulTableChoice to 344.
  uint32_t dwReserved1;
  uint64_t ulTableChoice;
  uint64_t ulLevel;
  // First field past the 360-byte form, so a caller needs at least the 400-byte form to pass
  // flags.
  uint32_t dwFlags;          // bit 0 line filter, 2 second variant + halftone, 4 area, 28 quarter
  uint32_t dwReserved2;
  int64_t lFilterHalfHeight;
  uint8_t byDarkLevel;
  uint8_t byReserved3[3];
  // Red sits in the low byte: red 255, green 128, blue 0 is 0x0080FF.
  uint32_t dwPaintColor;     // red bits 0-7, green 8-15, blue 16-23
  // Both reduced resolutions are overwritten by the call, so a record reused for another page must
  // have them set again.
  int64_t lReducedXResolution;  // in/out
  int64_t lReducedYResolution;  // in/out
  uint64_t ulReserved4;
  // Length comes before start, as in the gray record's row band; swapping them still compiles,
  // since both are 64-bit integers.
  int64_t lAreaLength;
  int64_t lAreaStart;
};

// Equals the width of dwSize alone, yet is grouped with 360 above, so treat it as a marker and not
// as a byte count.
constexpr uint32_t ZELIP_DETECT_COLOR_INFO_SHORT = 4;
constexpr uint32_t ZELIP_DETECT_COLOR_INFO_BASE = 360;
// Ends just before ulReserved4 at 400, so the area fields at 408 and 416 need the 424-byte form.
constexpr uint32_t ZELIP_DETECT_COLOR_INFO_FILTER = 400;
constexpr uint32_t ZELIP_DETECT_COLOR_INFO_SIZE = 424;

constexpr uint32_t ZELIP_DETECT_COLOR_LINE_FILTER = 1u << 0;
constexpr uint32_t ZELIP_DETECT_COLOR_SECOND_FILTER = 1u << 2;
constexpr uint32_t ZELIP_DETECT_COLOR_AREA = 1u << 4;
constexpr uint32_t ZELIP_DETECT_COLOR_QUARTER = 1u << 28;

// Standard layout makes offsetof well defined but fixes no offsets; the size and offset checks
// below do that.
static_assert(std::is_standard_layout<tagDETECT_COLOR_INFO>::value, "crosses the C boundary");
static_assert(sizeof(tagDETECT_COLOR_INFO) == 424, "tagDETECT_COLOR_INFO is 424 bytes");
static_assert(offsetof(tagDETECT_COLOR_INFO, dwColor) == 4, "colour at 4");
static_assert(offsetof(tagDETECT_COLOR_INFO, dwGroupCount) == 8, "group count at 8");
static_assert(offsetof(tagDETECT_COLOR_INFO, hDetectColor) == 16, "handle at 16");
static_assert(offsetof(tagDETECT_COLOR_INFO, ulOperation) == 24, "operation at 24");
static_assert(offsetof(tagDETECT_COLOR_INFO, lWidth) == 32, "width at 32");
static_assert(offsetof(tagDETECT_COLOR_INFO, lYResolution) == 56, "y dpi at 56");
static_assert(offsetof(tagDETECT_COLOR_INFO, ulThresholdMode) == 64, "threshold mode at 64");
static_assert(offsetof(tagDETECT_COLOR_INFO, dwLinesPerGroup) == 72, "lines per group at 72");
static_assert(offsetof(tagDETECT_COLOR_INFO, dwRunsPerLine) == 80, "runs per line at 80");
static_assert(offsetof(tagDETECT_COLOR_INFO, byThreshold) == 84, "table at 84");
static_assert(offsetof(tagDETECT_COLOR_INFO, ulTableChoice) == 344, "table choice at 344");
static_assert(offsetof(tagDETECT_COLOR_INFO, ulLevel) == 352, "level at 352");
static_assert(offsetof(tagDETECT_COLOR_INFO, dwFlags) == 360, "flags at 360");
static_assert(offsetof(tagDETECT_COLOR_INFO, lFilterHalfHeight) == 368, "half-height at 368");
static_assert(offsetof(tagDETECT_COLOR_INFO, byDarkLevel) == 376, "dark level at 376");
static_assert(offsetof(tagDETECT_COLOR_INFO, dwPaintColor) == 380, "paint colour at 380");
static_assert(offsetof(tagDETECT_COLOR_INFO, lReducedXResolution) == 384, "reduced x dpi at 384");
static_assert(offsetof(tagDETECT_COLOR_INFO, lReducedYResolution) == 392, "reduced y dpi at 392");
static_assert(offsetof(tagDETECT_COLOR_INFO, lAreaLength) == 408, "area length at 408");
static_assert(offsetof(tagDETECT_COLOR_INFO, lAreaStart) == 416, "area start at 416");

// IsGrayImage: at least 75 bytes; 104 adds the row band, 120 the margins.
struct tagDETECT_GRAY_INFO {
  uint32_t dwSize;
  uint32_t dwGray;          // out: 1 when the page needs gray levels
  uint32_t dwGrayBlockCount;  // out
  uint8_t byReserved0[12];
  int64_t lWidth;           // written by the core, not read here
  int64_t lHeight;
  int64_t lXResolution;
  int64_t lYResolution;
  uint8_t byBinarizeThreshold;
  uint8_t byReserved1[7];
  // A zeroed record gets level 2, and so does a value of 8 or more.
  uint64_t ulLevel;         // 1..7; others count as 2
  uint8_t byWhiteThreshold;
  uint8_t byGrayThresholdA;
  uint8_t byGrayThresholdB;
  // Thirteen bytes from 75 to 87 keep lRowBandLength on an 8-byte boundary at 88.
  uint8_t byReserved2[13];
  int64_t lRowBandLength;
  int64_t lRowBandStart;
  int64_t lLeftMargin;
  int64_t lRightMargin;
};

// Byte count through byGrayThresholdB: offset 74 plus 1. It is not a multiple of 8 because it
// marks the last required byte, not a struct size.
constexpr uint32_t ZELIP_DETECT_GRAY_INFO_MIN = 75;
// Ends after lRowBandStart (96 + 8), so a 104-byte record has the row band but no margins.
constexpr uint32_t ZELIP_DETECT_GRAY_INFO_ROWS = 104;
constexpr uint32_t ZELIP_DETECT_GRAY_INFO_SIZE = 120;

static_assert(std::is_standard_layout<tagDETECT_GRAY_INFO>::value, "crosses the C boundary");
static_assert(sizeof(tagDETECT_GRAY_INFO) == 120, "tagDETECT_GRAY_INFO is 120 bytes");
static_assert(offsetof(tagDETECT_GRAY_INFO, dwGrayBlockCount) == 8, "block count at 8");
static_assert(offsetof(tagDETECT_GRAY_INFO, lWidth) == 24, "width at 24");
static_assert(offsetof(tagDETECT_GRAY_INFO, byBinarizeThreshold) == 56, "threshold at 56");
static_assert(offsetof(tagDETECT_GRAY_INFO, ulLevel) == 64, "level at 64");
static_assert(offsetof(tagDETECT_GRAY_INFO, byWhiteThreshold) == 72, "white threshold at 72");
static_assert(offsetof(tagDETECT_GRAY_INFO, byGrayThresholdB) == 74, "gray threshold B at 74");
// The size check alone would miss two swapped 64-bit fields; the offset checks from here on catch
// a reordering that still totals 120 bytes.
static_assert(offsetof(tagDETECT_GRAY_INFO, lRowBandLength) == 88, "band length at 88");
static_assert(offsetof(tagDETECT_GRAY_INFO, lRowBandStart) == 96, "band start at 96");
static_assert(offsetof(tagDETECT_GRAY_INFO, lLeftMargin) == 104, "left margin at 104");
static_assert(offsetof(tagDETECT_GRAY_INFO, lRightMargin) == 112, "right margin at 112");

// DetectColorMode: at least 32 bytes.
struct tagDETECTCOLORMODEINFO {
  uint32_t dwSize;
  uint32_t dwRequestedModes;  // ZELIP_MODE_* combination
  // Kept apart from dwRequestedModes, so the request survives the call.
  uint32_t dwDecidedMode;     // out
  uint32_t dwReserved;
  // Each nested record has its own dwSize, to be set separately from the size of this one.
  tagDETECT_COLOR_INFO* pColorInfo;
  tagDETECT_GRAY_INFO* pGrayInfo;
};

constexpr uint32_t ZELIP_DETECTCOLORMODEINFO_SIZE = 32;
// The three modes occupy separate bits so they can be combined: colour or gray is 0x800080.
constexpr uint32_t ZELIP_MODE_COLOR = 0x800000u;
constexpr uint32_t ZELIP_MODE_GRAY = 0x80u;
constexpr uint32_t ZELIP_MODE_BW = 0x01u;

static_assert(std::is_standard_layout<tagDETECTCOLORMODEINFO>::value, "crosses the C boundary");
// Both pointers must be 8 bytes wide: with 4-byte pointers pGrayInfo would fall at 20 and the
// struct would be 24 bytes, failing these checks.
static_assert(sizeof(tagDETECTCOLORMODEINFO) == 32, "tagDETECTCOLORMODEINFO is 32 bytes");
static_assert(offsetof(tagDETECTCOLORMODEINFO, dwDecidedMode) == 8, "decided mode at 8");
static_assert(offsetof(tagDETECTCOLORMODEINFO, pColorInfo) == 16, "colour record at 16");
static_assert(offsetof(tagDETECTCOLORMODEINFO, pGrayInfo) == 24, "gray record at 24");

// DetectResolution: 128 bytes and more add the margins; smaller sizes are
// read up to offset 95.
struct tagDETECT_RESOLUTION_INFO {
  uint32_t dwSize;
  // The codes differ from tagDETECT_COLOR_INFO's: 3 releases here and 4 does everything, whereas
  // there 4 releases and 5 takes the whole page.
  uint32_t dwOperation;  // 0 create, 1 band, 2 result, 3 release, 4 all in one
  void* hDetectResolution;
  uint64_t ulReserved;
  int64_t lWidth;
  int64_t lHeight;
  int64_t lXResolution;
  int64_t lYResolution;
  // This and the next two settings default when zero or negative, so a zeroed record gives 30,
  // 1536 and 60.
  int64_t lEdgeThreshold;  // <= 0: 30
  // Fixed point with 1024 as one: the default 1536 is a ratio of 1.5.
  int64_t lPairRatio;      // 1/1024; <= 0: 1536
  int64_t lBlockSize;      // mm; <= 0: 60
  int64_t lRecommendedResolution;  // out
  uint32_t dwEdgesAlong;   // out
  uint32_t dwEdgesAcross;  // out
  // The four margins start at 96, right after dwEdgesAcross (92 + 4). They count only from size
  // 128 up, so a size of 127 leaves all four out.
  int64_t lLeftMargin;
  int64_t lRightMargin;
  int64_t lTopMargin;
  int64_t lBottomMargin;
};

constexpr uint32_t ZELIP_DETECT_RESOLUTION_INFO_SIZE = 128;
constexpr uint32_t ZELIP_DETECT_RESOLUTION_ALL_IN_ONE = 4;

static_assert(std::is_standard_layout<tagDETECT_RESOLUTION_INFO>::value, "crosses the C boundary");
static_assert(sizeof(tagDETECT_RESOLUTION_INFO) == 128, "tagDETECT_RESOLUTION_INFO is 128 bytes");
static_assert(offsetof(tagDETECT_RESOLUTION_INFO, hDetectResolution) == 8, "handle at 8");
static_assert(offsetof(tagDETECT_RESOLUTION_INFO, lWidth) == 24, "width at 24");
static_assert(offsetof(tagDETECT_RESOLUTION_INFO, lHeight) == 32, "height at 32");
static_assert(offsetof(tagDETECT_RESOLUTION_INFO, lXResolution) == 40, "x dpi at 40");
static_assert(offsetof(tagDETECT_RESOLUTION_INFO, lYResolution) == 48, "y dpi at 48");
static_assert(offsetof(tagDETECT_RESOLUTION_INFO, lEdgeThreshold) == 56, "edge threshold at 56");
static_assert(offsetof(tagDETECT_RESOLUTION_INFO, lPairRatio) == 64, "pair ratio at 64");
static_assert(offsetof(tagDETECT_RESOLUTION_INFO, lBlockSize) == 72, "block size at 72");
static_assert(offsetof(tagDETECT_RESOLUTION_INFO, lRecommendedResolution) == 80, "answer at 80");
static_assert(offsetof(tagDETECT_RESOLUTION_INFO, dwEdgesAlong) == 88, "edges along at 88");
static_assert(offsetof(tagDETECT_RESOLUTION_INFO, dwEdgesAcross) == 92, "edges across at 92");
static_assert(offsetof(tagDETECT_RESOLUTION_INFO, lLeftMargin) == 96, "left margin at 96");
static_assert(offsetof(tagDETECT_RESOLUTION_INFO, lBottomMargin) == 120, "bottom margin at 120");
