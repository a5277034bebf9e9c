// Colour to 8-bit gray: weighted sum, minimum or maximum of the samples
// (ToGrayFunc), the fixed luma tables (ToGrayRect) and the plane extractor.
#pragma once

#include <cstdint>

#include "zelip/src/core/zel_ip.h"
#include "border/zelip/records/color_record.h"

// Fixed luma table: entry i is i x factor in double precision, rounded to
// nearest with halves upward.
struct LumaTable {
  uint8_t value[256];
  constexpr explicit LumaTable(double factor) : value() {
    for (int i = 0; i < 256; ++i) {
      const double product = i * factor;
      const int whole = static_cast<int>(product);
      value[i] = static_cast<uint8_t>(product - whole >= 0.5 ? whole + 1 : whole);
    }
  }
  constexpr uint8_t operator[](int i) const { return value[i]; }
};

// The red factor is 0.29: white becomes 74 + 150 + 29 = 253.
inline constexpr LumaTable RedToGray(0.29);
inline constexpr LumaTable GreenToGray(0.587);
inline constexpr LumaTable BlueToGray(0.114);

// One line of `width` 3-byte pixels to gray by mode (0 weighted, 1 minimum,
// 2 maximum). Weighted: min(255, (w0 R + w1 G + w2 B) >> 8).
void ToGrayLinePlain(uint8_t* dst, const uint8_t* src, int64_t width, uint32_t mode,
                     const uint16_t weights[3]);
void ToGrayLineVector(uint8_t* dst, const uint8_t* src, int64_t width, uint32_t mode,
                      const uint16_t weights[3]);

// Line processor of ToGrayRect; serves one conversion on one thread.
class CGFunc : public CZelIP {
 public:
  using CZelIP::Start;
  bool Start(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagTOGRAYFUNCINFO* info);
  void Line() override;
  void Rect() override;

 private:
  tagZELIMAGEINFO* m_pDstInfo = nullptr;
  tagZELIMAGEINFO* m_pSrcInfo = nullptr;
  tagTOGRAYFUNCINFO* m_pInfo = nullptr;
  uint8_t* m_pDst = nullptr;
  const uint8_t* m_pSrc = nullptr;
};

// Copies one plane (0 red, 1 green, 2 blue) of a 24-bit pixel-order image
// into an 8-bit image of the same size; anything else copies nothing.
class CExtractRGBElementFromColor : public CZelIP {
 public:
  void ExtractRed(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src) { Extract(dst, src, 0); }
  void ExtractGreen(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src) { Extract(dst, src, 1); }
  void ExtractBlue(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src) { Extract(dst, src, 2); }
  using CZelIP::Rect;
  void Rect(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, int plane);

 private:
  static void Extract(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, int plane);
};
