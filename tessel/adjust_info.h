// The calibration record exchanged between the device-side calibration and
// the light adjustment, and its accessors.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zel {
namespace Tessel {
namespace VKB190 {

struct tagADJUSTDATA {
  uint8_t Gain1[3];    // analog gain; only byte 0 is computed
  uint8_t Reserved1;
  uint8_t Offset1[3];  // analog offsets of sensor segments 0..2
  uint8_t Reserved2;   // analog offset of sensor segment 3
  uint16_t RedLED;
  uint16_t GreenLED;
  uint16_t BlueLED;
  uint16_t Reserved3;  // LED current
  uint16_t Reserved4;
  uint16_t Reserved5;
};
static_assert(sizeof(tagADJUSTDATA) == 20, "tagADJUSTDATA is 20 bytes");

struct tagADJUSTINFO {
  uint64_t ulSize;  // 80
  uint8_t bDuplex;
  int64_t lXResolution;
  uint32_t ScanMode;  // 0 black and white, 1 gray, 2 colour
  uint32_t FrontLightSorce;  // 0 normal, 1..3 drop-out colour, 4..6 emphasis colour
  uint32_t BackLightSorce;
  tagADJUSTDATA FrontAdjustInfo;
  tagADJUSTDATA BackAdjustInfo;
  uint16_t ScanInfo;  // low byte main window, high byte sub window of the next scan
  uint8_t bDone;
};
static_assert(sizeof(tagADJUSTINFO) == 80, "tagADJUSTINFO is 80 bytes");
static_assert(offsetof(tagADJUSTINFO, lXResolution) == 16, "lXResolution at 16");
static_assert(offsetof(tagADJUSTINFO, FrontAdjustInfo) == 36, "FrontAdjustInfo at 36");
static_assert(offsetof(tagADJUSTINFO, BackAdjustInfo) == 56, "BackAdjustInfo at 56");
static_assert(offsetof(tagADJUSTINFO, ScanInfo) == 76, "ScanInfo at 76");
static_assert(offsetof(tagADJUSTINFO, bDone) == 78, "done flag at 78");

constexpr uint16_t SCANINFO_DARK = 0xFFFF;
constexpr uint16_t SCANINFO_LIT = 0xFEFE;
constexpr uint16_t SCANINFO_DONE = 0xF3F3;

inline tagADJUSTDATA& AdjustLightData_Side(tagADJUSTINFO& r, bool front) {
  return front ? r.FrontAdjustInfo : r.BackAdjustInfo;
}
inline void AdjustLightData_SetGain(tagADJUSTINFO& r, bool front, long v) {
  AdjustLightData_Side(r, front).Gain1[0] = static_cast<uint8_t>(v);
}
inline long AdjustLightData_GetGain(tagADJUSTINFO& r, bool front) { return AdjustLightData_Side(r, front).Gain1[0]; }
inline uint8_t& AdjustLightData_OffsetRegister(tagADJUSTINFO& r, long segment, bool front) {
  tagADJUSTDATA& d = AdjustLightData_Side(r, front);
  switch (segment) {
    case 1: return d.Offset1[1];
    case 2: return d.Offset1[2];
    case 3: return d.Reserved2;
    default: return d.Offset1[0];
  }
}
inline void AdjustLightData_SetOffset(tagADJUSTINFO& r, long segment, bool front, long v) {
  AdjustLightData_OffsetRegister(r, segment, front) = static_cast<uint8_t>(v);
}
inline void AdjustLightData_SetOffset(tagADJUSTINFO& r, bool front, long v) {
  for (long segment = 0; segment < 4; ++segment) AdjustLightData_SetOffset(r, segment, front, v);
}
inline long AdjustLightData_GetOffset(tagADJUSTINFO& r, long segment, bool front) {
  return AdjustLightData_OffsetRegister(r, segment, front);
}
inline long AdjustLightData_GetOffset(tagADJUSTINFO& r, bool front) { return AdjustLightData_GetOffset(r, 0, front); }
inline void AdjustLightData_SetLEDCurrent(tagADJUSTINFO& r, bool front, long v) {
  AdjustLightData_Side(r, front).Reserved3 = static_cast<uint16_t>(v);
}

}  // namespace VKB190
}  // namespace Tessel
}  // namespace Zel
