// The per-side shading stage: shading data (gain and black lines), the
// averages of a calibration line, the platen colour and the per-pixel
// correction. The device shades itself, so the stage's image operations
// only log that.
#pragma once

#include <cstdint>

#include "tessel/img_edit.h"
#include "tessel/normal_filter.h"

namespace Zel {
namespace Tessel {
namespace VKB190 {

// Holds two groups of state that are filled separately: m_gain and m_black, loaded by setInfo for
// the per-pixel correction, and m_average, set by makeShadingData for fixPlatenImage. Loading one
// group does not refresh the other.
class CShading : public CIPBase {
 public:
  // isColor tells which fields hold a mean: red, green and blue when true, gray when false. The
  // range follows the averaged line, up to 255 for 8-bit samples and 65535 for 16-bit ones.
  struct tagSHADING_AVARAGE {
    uint16_t gray;
    uint16_t red;
    uint16_t green;
    uint16_t blue;
    bool isColor;
  };
  // Contains CImg objects and not plain bytes, so the memory passed as a record must hold
  // constructed images. Its size must stay equal to the 232 that setInfo compares with.
  struct tagSHADINGINFO {
    uint64_t ulSize;  // 232
    CImg gain;
    CImg black;
  };

  const char* getName() const override { return "Shading"; }
  RTN IP(CImg& image) override { return Shading(image); }
  RTN IPFirst(CImg& image) override { return Shading(image); }
  RTN IPMiddle(CImg& image) override { return Shading(image); }
  RTN IPLast(CImg& image) override { return Shading(image); }
  RTN setInfo(CImg& image, const void* record) override;
  // The first piece loads the shading data for the whole image. Middle and last pieces keep it and
  // ignore their record, which may even be null.
  RTN setInfoFirst(CImg& image, const void* record) override { return setInfo(image, record); }
  RTN setInfoMiddle(CImg&, const void*) override { return RTN_OK; }
  RTN setInfoLast(CImg&, const void*) override { return RTN_OK; }

  static uint8_t Shade8(unsigned in, unsigned black, unsigned gain);
  static uint8_t Shade16(unsigned in, unsigned black, unsigned gain);

  RTN ShadingColor(CImg& out, CImg& in);
  RTN ShadingGray(CImg& out, CImg& in);
  static void ShadingColorCore_OrderLine2Pixel_NonSIMD(unsigned char* out, const unsigned char* in, size_t in_plane,
                                                       const uint16_t* gain, size_t gain_plane,
                                                       const uint16_t* black, size_t count);
  static void ShadingGrayCore_NonSIMD(unsigned char* out, const unsigned char* in, const uint16_t* gain,
                                      const uint16_t* black, size_t count);

  RTN makeShadingData(CImg& line);
  static RTN makeShadingAvarage8(CImg& line, tagSHADING_AVARAGE& average);
  static RTN makeShadingAvarage16(CImg& line, tagSHADING_AVARAGE& average);
  RTN makeShadingData(CImg& white, CImg& black, CImg& raw_white, long level);
  // Levels go in and gains come out of the same array, so a second call would take gains for
  // levels.
  static void makeWhiteDataLine(uint16_t* values, size_t count, long target);
  static void makeWhiteDataLineColor(uint16_t* values, size_t pixels, long red, long green, long blue);
  static tagSHADING_AVARAGE calcPlatenColor(const tagSHADING_AVARAGE& gain, const tagSHADING_AVARAGE& black,
                                            const tagSHADING_AVARAGE& raw_white);
  static void formatShadingData9(CImg& white, CImg& black, CImg& unused);
  static void mulImage(CImg& image, long factor);
  RTN fixPlatenImage(CImg& image, tagRECT& rectangle);
  RTN fixPlatenImage(CImg& image);
  static RTN pack8OnUpperByteImage(CImg& image);

  const tagSHADING_AVARAGE& average() const { return m_average; }
  void average(const tagSHADING_AVARAGE& a) { m_average = a; }
  // Gives out the member itself, so a caller can change the shading data without a record and
  // without the checks in setInfo.
  CImg& gain() { return m_gain; }
  CImg& black() { return m_black; }

 private:
  RTN Shading(CImg& image);
  uint64_t m_size = 0;
  CImg m_gain;
  CImg m_black;
  tagSHADING_AVARAGE m_average{};
};

}  // namespace VKB190
}  // namespace Tessel
}  // namespace Zel
