// Hue-sector colour drop-out (CustomColorDropOut2): bright, saturated pixels
// whose hue lies in a sector of the colour circle take a fixed colour. The
// hue is never computed as an angle: with t = 2R - G - B and D = G - B a
// pixel falls in one of 32 regions, and a mask built once per call says
// which regions lie in the sector.
//
// Threads: no state outside the call.
#pragma once

#include <cstdint>

#include "border/zelip/records/dropout_record.h"

struct tagDROPOUTCOREINFO {
  int32_t saturation;      // share in 1/256
  int32_t min_brightness;
  int32_t slope1;          // 512 D = slope x t on the boundary line
  int32_t slope2;
  uint32_t mask;           // bit k set: region k is replaced
  uint8_t replace[3];      // red, green, blue
  int32_t flag1;           // 1: a pixel on line 1 counts as below it
  int32_t flag2;
};

// Hue region k = s + 4 b1 + 8 b2 + 16 h of a pixel (see the .cpp).
int DropOutHueRegion(int r, int g, int b, const tagDROPOUTCOREINFO& core);

// The mask of the sector from start counter-clockwise to end (both in
// 0..359; through 0 when start > end).
void BuiledTable(uint32_t* mask, int32_t start, int32_t end, int32_t flag1, int32_t flag2);
void load_setting_value_drv(const tagDROPOUTINFO2* info, tagDROPOUTCOREINFO* core);

// Line workers over `count` 3-byte pixels.
void ColorDropOutCore(uint8_t* line, int64_t count, const tagDROPOUTCOREINFO& core);
void ColorDropOutCoreCopy(const uint8_t* src, uint8_t* dst, int64_t count, const tagDROPOUTCOREINFO& core);
void ColorDropOutCoreToGray(const uint8_t* src, uint8_t* dst, int64_t count, const tagDROPOUTCOREINFO& core);
