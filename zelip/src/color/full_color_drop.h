// Full colour drop to gray: a colour page becomes an 8-bit gray page in
// which colours near listed hues take a chosen gray level while neutral
// pixels keep their luminance. A 4096-entry gray table over colours
// quantised to 4 bits per channel holds the result for coloured pixels.
//
// Threads: one object serves one thread at a time.
#pragma once

#include <cstdint>

#include "border/zelip/records/dropout_record.h"
#include "border/zelip/records/image_record.h"

class CFullColorDrop {
 public:
  CFullColorDrop() { Initialize(); }

  // Every table entry the luminance of its quantised colour; mask test with
  // mask 0xE0, share 20, threshold 70.
  void Initialize();
  void Uninitialize() {}
  // False for a range outside 0..359.
  bool SetColors(const uint32_t* colours, const uint32_t* replacements, int32_t count, int32_t range);
  void SetColor(uint32_t colour, uint32_t replacement, int32_t range);
  void SetType(int32_t type) { m_type = type; }
  void SetMask(uint8_t mask) { m_mask = mask; }
  void SetSaturation(uint8_t share) { m_saturation = share; }
  void SetBrightness(uint8_t threshold) { m_brightness = threshold; }
  // Hue in degrees (not a number for a gray colour), saturation and value.
  static void RGBtoHSV(double r, double g, double b, double* hue, double* saturation, double* value);
  // T[v]: a pixel whose smallest sample lies below T[its largest] is coloured.
  void BuildIsGrayTable(uint8_t* table, int size) const;
  // 0, or ZELIP_E_INVALID_ARG for images it does not take.
  uint32_t FilterImage(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst) const;

  uint8_t Entry(int index) const { return m_table[index]; }

 private:
  template <typename Coloured>
  void FilterMain(const tagZELIMAGEINFO* src, tagZELIMAGEINFO* dst, Coloured coloured) const;

  uint8_t m_table[4096];
  int32_t m_type = 0;
  uint8_t m_mask = 0xE0;
  uint8_t m_saturation = 20;
  uint8_t m_brightness = 70;
};
