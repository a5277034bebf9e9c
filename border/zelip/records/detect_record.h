// Records of the slant and size detection export DetectSlantAndSizeEx. The
// driver core fills them by offset, so their layout is binding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "border/zelip/records/image_record.h"

// Phase codes of DetectSlantAndSizeEx.
constexpr uint32_t ZELIP_DETECT_PHASE_INIT = 0;
constexpr uint32_t ZELIP_DETECT_PHASE_FIRST = 1;
constexpr uint32_t ZELIP_DETECT_PHASE_MID = 2;
constexpr uint32_t ZELIP_DETECT_PHASE_LAST = 3;
constexpr uint32_t ZELIP_DETECT_PHASE_RELEASE = 4;
constexpr uint32_t ZELIP_DETECT_PHASE_PAGE = 5;
constexpr uint32_t ZELIP_DETECT_PHASE_RESULT = 6;

// dwOutputFlags: result groups written by the result phase.
constexpr uint32_t ZELIP_DETECT_OUT_RECT = 0x1;
constexpr uint32_t ZELIP_DETECT_OUT_CORNERS = 0x2;
constexpr uint32_t ZELIP_DETECT_OUT_SLANT = 0x4;

// The common head of every variant's record: 136 bytes.
struct tagDETECTSLANTSIZEEXBASIC {
  uint32_t cbSize;         // whole record; at least 136
  uint32_t dwVariant;      // 8, 10, 11 or 13
  void* pHandle;           // the variant object, owned by the library
  uint32_t dwPhase;        // ZELIP_DETECT_PHASE_*
  uint32_t dwOutputFlags;  // ZELIP_DETECT_OUT_*, bit 16 an engine option
  Zel::tagPOINT rectXY;    // out: top-left of the rectangle (cx, cy)
  Zel::tagPOINT rectSize;  // out: width, height
  Zel::tagPOINT leftTop;   // out: the four corners of the sheet
  Zel::tagPOINT rightTop;
  Zel::tagPOINT leftBottom;
  Zel::tagPOINT rightBottom;
  Zel::tagPOINT slantVector;  // out: along one paper edge; (0, 0) no direction
};
typedef tagDETECTSLANTSIZEEXBASIC* LPDETECTSLANTSIZEEXBASIC;

constexpr uint32_t ZELIP_DETECT_BASIC_SIZE = 136;

// Variant 13: the head and three blocks.
struct tagONERADIATE_EX_PAGEINFO {  // the core passes 64 bytes
  uint32_t cbSize;
  uint32_t dwReserved;
  Zel::tagPOINT ptSensor1;  // negative: no sensor check
  Zel::tagPOINT ptSensor2;
  int64_t lBackOffset;      // lines the back lags the front
  uint8_t bBlackBack;       // read when cbSize > 48
  uint8_t reserved[15];
};

struct tagONERADIATE_EX_BACKINFO {  // the core passes 216 bytes
  uint32_t cbSize;
  uint32_t dwShadowTop;      // 1: the front's shadow lies at the top
  int64_t lCheckLength[6];   // handed to the engines' result checks
  uint8_t bDuplex;
  uint8_t reserved0[7];
  tagZELIMAGEINFO* pBackImage;
  uint8_t reserved1[24];
  // The back results, laid out as the head's +24..+135.
  Zel::tagPOINT rectXY;
  Zel::tagPOINT rectSize;
  Zel::tagPOINT leftTop;
  Zel::tagPOINT rightTop;
  Zel::tagPOINT leftBottom;
  Zel::tagPOINT rightBottom;
  Zel::tagPOINT slantVector;
  uint8_t bCarrierSheet;     // read when cbSize > 208
  uint8_t reserved2[7];
};

struct tagONERADIATE_EX_OPTION {  // the core passes 200; at least 128 when given
  uint32_t cbSize;
  uint32_t dwReserved0;
  int64_t lEdgeDistance;       // negative: engine default
  int64_t lEdgeTh[2];
  int64_t lShadowEdgeTh[2];
  int64_t lShadowBrightTh[2];
  int64_t lReviseFront[4];     // top, left, right, bottom (pixels)
  int64_t lReviseBack[4];
  uint8_t bSlantFromBottom[2];  // read when cbSize > 129
  uint8_t reserved1[2];
  uint32_t dwOptionFlags;      // read when cbSize > 151
  uint32_t dwWormSize;         // micrometres
  uint8_t reserved2[12];
  int64_t lCSEdgeTh[2];
  int64_t lCSBrightTh[2];
  void* pCarrierSheetInfo;     // first carrier-sheet entry; each is cbSize bytes
  int64_t lCarrierSheetCount;
};

// One known carrier sheet, for the carrier-sheet mode of variant 13. Lengths
// in micrometres; only the first 88 bytes are read.
struct tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO {
  uint32_t cbSize;        // at least 88; the next entry starts this far on
  uint32_t dwCheck;       // 0 match without test; bit 0 black belt, bit 1 length
  uint8_t bFrontBlack[3];  // black thresholds of samples 0, 1, 2
  uint8_t reserved0;
  uint8_t bBackBlack[3];
  uint8_t reserved1;
  int64_t lBeltEnd;       // belt band below the carrier's top edge
  int64_t lBeltStart;
  int64_t lBlackRate;     // black share of the band in 1/65536; low 32 bits read
  int64_t lSheetWidth;
  int64_t lSheetLength;   // 0: the image length
  int64_t lTrimTop;
  int64_t lTrimLeft;
  int64_t lTrimRight;
  int64_t lTrimBottom;
};

struct tagDETECTSLANTSIZEEX_ONERADIATE_EX {
  tagDETECTSLANTSIZEEXBASIC basic;
  tagONERADIATE_EX_PAGEINFO* pPageInfo;
  tagONERADIATE_EX_BACKINFO* pBackInfo;
  tagONERADIATE_EX_OPTION* pOption;  // may be null
};

constexpr uint32_t ZELIP_DETECT_ONERADIATE_EX_SIZE = 160;

static_assert(std::is_standard_layout<tagDETECTSLANTSIZEEXBASIC>::value, "crosses the C boundary");
static_assert(sizeof(tagDETECTSLANTSIZEEXBASIC) == 136, "tagDETECTSLANTSIZEEXBASIC is 136 bytes");
static_assert(offsetof(tagDETECTSLANTSIZEEXBASIC, pHandle) == 8, "handle at 8");
static_assert(offsetof(tagDETECTSLANTSIZEEXBASIC, dwPhase) == 16, "phase at 16");
static_assert(offsetof(tagDETECTSLANTSIZEEXBASIC, dwOutputFlags) == 20, "flags at 20");
static_assert(offsetof(tagDETECTSLANTSIZEEXBASIC, rectXY) == 24, "rectangle at 24");
static_assert(offsetof(tagDETECTSLANTSIZEEXBASIC, rectSize) == 40, "size at 40");
static_assert(offsetof(tagDETECTSLANTSIZEEXBASIC, leftTop) == 56, "corners at 56");
static_assert(offsetof(tagDETECTSLANTSIZEEXBASIC, rightBottom) == 104, "last corner at 104");
static_assert(offsetof(tagDETECTSLANTSIZEEXBASIC, slantVector) == 120, "slant at 120");
static_assert(sizeof(tagONERADIATE_EX_PAGEINFO) == 64, "page block is 64 bytes");
static_assert(offsetof(tagONERADIATE_EX_PAGEINFO, ptSensor1) == 8, "sensor 1 at 8");
static_assert(offsetof(tagONERADIATE_EX_PAGEINFO, ptSensor2) == 24, "sensor 2 at 24");
static_assert(offsetof(tagONERADIATE_EX_PAGEINFO, lBackOffset) == 40, "back offset at 40");
static_assert(offsetof(tagONERADIATE_EX_PAGEINFO, bBlackBack) == 48, "black backing at 48");
static_assert(sizeof(tagONERADIATE_EX_BACKINFO) == 216, "back block is 216 bytes");
static_assert(offsetof(tagONERADIATE_EX_BACKINFO, lCheckLength) == 8, "check lengths at 8");
static_assert(offsetof(tagONERADIATE_EX_BACKINFO, bDuplex) == 56, "duplex at 56");
static_assert(offsetof(tagONERADIATE_EX_BACKINFO, pBackImage) == 64, "back image at 64");
static_assert(offsetof(tagONERADIATE_EX_BACKINFO, rectXY) == 96, "back results at 96");
static_assert(offsetof(tagONERADIATE_EX_BACKINFO, leftTop) == 128, "back corners at 128");
static_assert(offsetof(tagONERADIATE_EX_BACKINFO, slantVector) == 192, "back slant at 192");
static_assert(offsetof(tagONERADIATE_EX_BACKINFO, bCarrierSheet) == 208, "carrier sheet at 208");
static_assert(sizeof(tagONERADIATE_EX_OPTION) == 200, "option block is 200 bytes");
static_assert(offsetof(tagONERADIATE_EX_OPTION, lEdgeDistance) == 8, "edge distance at 8");
static_assert(offsetof(tagONERADIATE_EX_OPTION, lEdgeTh) == 16, "edge thresholds at 16");
static_assert(offsetof(tagONERADIATE_EX_OPTION, lShadowEdgeTh) == 32, "shadow edge at 32");
static_assert(offsetof(tagONERADIATE_EX_OPTION, lShadowBrightTh) == 48, "shadow brightness at 48");
static_assert(offsetof(tagONERADIATE_EX_OPTION, lReviseFront) == 64, "front margins at 64");
static_assert(offsetof(tagONERADIATE_EX_OPTION, lReviseBack) == 96, "back margins at 96");
static_assert(offsetof(tagONERADIATE_EX_OPTION, bSlantFromBottom) == 128, "slant bytes at 128");
static_assert(offsetof(tagONERADIATE_EX_OPTION, dwOptionFlags) == 132, "option flags at 132");
static_assert(offsetof(tagONERADIATE_EX_OPTION, dwWormSize) == 136, "worm size at 136");
static_assert(offsetof(tagONERADIATE_EX_OPTION, lCSEdgeTh) == 152, "carrier edge at 152");
static_assert(offsetof(tagONERADIATE_EX_OPTION, lCSBrightTh) == 168, "carrier brightness at 168");
static_assert(offsetof(tagONERADIATE_EX_OPTION, pCarrierSheetInfo) == 184, "carrier list at 184");
static_assert(offsetof(tagONERADIATE_EX_OPTION, lCarrierSheetCount) == 192, "carrier count at 192");
static_assert(sizeof(tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO) == 88, "carrier entry is 88 bytes");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO, bFrontBlack) == 8, "front black at 8");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO, bBackBlack) == 12, "back black at 12");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO, lBeltEnd) == 16, "belt end at 16");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO, lBlackRate) == 32, "black rate at 32");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO, lSheetLength) == 48, "length at 48");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO, lTrimTop) == 56, "trims at 56");
static_assert(sizeof(tagDETECTSLANTSIZEEX_ONERADIATE_EX) == 160, "variant 13 record is 160 bytes");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_EX, pPageInfo) == 136, "page block at 136");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_EX, pBackInfo) == 144, "back block at 144");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_EX, pOption) == 152, "option block at 152");

// Variant 10: corners and slant from two per-line (or per-column) edge
// arrays the caller holds; no pixels are read.
constexpr uint32_t ZELIP_FRAME_ALONG_LINES = 32;    // one entry per line, positions are x
constexpr uint32_t ZELIP_FRAME_ALONG_COLUMNS = 33;  // one entry per column, positions are y

struct tagDETECTSLANTSIZEEX_FROMFRAME {
  tagDETECTSLANTSIZEEXBASIC basic;
  uint32_t dwArrayKind;  // ZELIP_FRAME_ALONG_*
  uint32_t reserved0;
  uint32_t dwCount;      // entries in each array
  uint32_t reserved1;
  int64_t* plLeftEdge;   // leading edge; negative: no edge
  int64_t* plRightEdge;  // trailing edge; negative: no edge
};

constexpr uint32_t ZELIP_DETECT_FROMFRAME_SIZE = 168;

static_assert(sizeof(tagDETECTSLANTSIZEEX_FROMFRAME) == 168, "variant 10 record is 168 bytes");
static_assert(offsetof(tagDETECTSLANTSIZEEX_FROMFRAME, dwArrayKind) == 136, "array kind at 136");
static_assert(offsetof(tagDETECTSLANTSIZEEX_FROMFRAME, dwCount) == 144, "count at 144");
static_assert(offsetof(tagDETECTSLANTSIZEEX_FROMFRAME, plLeftEdge) == 152, "left edge at 152");
static_assert(offsetof(tagDETECTSLANTSIZEEX_FROMFRAME, plRightEdge) == 160, "right edge at 160");

// Variant 8: one side through the first-generation engine behind the older
// DetectSlantAndSize export; +144..+223 are that export's record +136..+215.
struct tagDETECTSLANTSIZEEX_ONERADIATE {
  tagDETECTSLANTSIZEEXBASIC basic;
  uint32_t dwSubType;  // 0 or 1
  uint32_t reserved0;
  Zel::tagPOINT ptCheck1;  // column, line on the expected leading edge
  Zel::tagPOINT ptCheck2;
  int64_t lReserved;
  int64_t lPageLength;  // lines; 0: not given
  int64_t lTopMargin;   // lines
  int64_t lUnread;
  int64_t lLeftMargin;   // columns
  int64_t lRightMargin;  // columns
};

constexpr uint32_t ZELIP_DETECT_ONERADIATE_SIZE = 224;

// Variant 11: front and back with the first-generation duplex engine, or
// one side as variant 8 (the head and +136..+223 then read as variant 8's).
struct tagDETECTSLANTSIZEEX_ONERADIATE_DUPLEX {
  tagDETECTSLANTSIZEEXBASIC basic;
  uint32_t dwShadowTop;  // 1: the front's shadow lies at the top
  uint32_t reserved0;
  Zel::tagPOINT ptCheck1;
  Zel::tagPOINT ptCheck2;
  int64_t lResult40[2];  // duplex result option +40, +48 (page length)
  int64_t lTopMargin;    // result option +64
  int64_t lResult56;     // result option +56
  int64_t lLeftMargin;   // result option +72
  int64_t lRightMargin;  // result option +80
  uint8_t bDuplex;       // read from records of at least 232 bytes
  uint8_t reserved1[7];
  tagZELIMAGEINFO* pBackImage;
  int64_t lBackOffset;  // lines the back lags the front
  uint8_t reserved2[24];
  // The back results, laid out as the head's +24..+135.
  Zel::tagPOINT rectXY;
  Zel::tagPOINT rectSize;
  Zel::tagPOINT leftTop;
  Zel::tagPOINT rightTop;
  Zel::tagPOINT leftBottom;
  Zel::tagPOINT rightBottom;
  Zel::tagPOINT slantVector;
};

constexpr uint32_t ZELIP_DETECT_DUPLEX_FLAG_END = 232;  // records shorter than this are one-sided
constexpr uint32_t ZELIP_DETECT_ONERADIATE_DUPLEX_SIZE = 384;

static_assert(sizeof(tagDETECTSLANTSIZEEX_ONERADIATE) == 224, "variant 8 record is 224 bytes");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE, dwSubType) == 136, "sub-type at 136");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE, ptCheck1) == 144, "legacy block at 144");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE, lPageLength) == 184, "page length at 184");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE, lRightMargin) == 216, "right margin at 216");
static_assert(sizeof(tagDETECTSLANTSIZEEX_ONERADIATE_DUPLEX) == 384, "variant 11 record is 384 bytes");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_DUPLEX, ptCheck1) == 144, "check points at 144");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_DUPLEX, lResult40) == 176, "result option at 176");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_DUPLEX, lTopMargin) == 192, "top margin at 192");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_DUPLEX, lRightMargin) == 216, "right margin at 216");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_DUPLEX, bDuplex) == 224, "duplex flag at 224");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_DUPLEX, pBackImage) == 232, "back image at 232");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_DUPLEX, lBackOffset) == 240, "back offset at 240");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_DUPLEX, rectXY) == 272, "back results at 272");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_DUPLEX, leftTop) == 304, "back corners at 304");
static_assert(offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_DUPLEX, slantVector) == 368, "back slant at 368");
