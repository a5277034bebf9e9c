// The light-adjustment state machine: turns the seven calibration scans
// (each reduced to one averaged 16-bit line per side) into the analog
// offsets, gains, LED registers and LED current of the next scan.
// Lives inside the process-wide filter; one calibration at a time.
#pragma once

#include <cstdint>

#include "tessel/adjust_info.h"
#include "tessel/zel_img.h"

namespace Zel {
namespace Tessel {
namespace VKB190 {

extern const double KROFF_GAIN_DB[16];
extern const long LIGHT_ADJUST_GAIN_ADJ_TARGET_LIST[2];

struct tagRESOLUTIONCONSTANTS {
  long dark_register;
  long reference[3];
  long limit;  // 0: no limit known (the decision fails)
};
// The constants of a calibration resolution (all 0 for an unknown one).
tagRESOLUTIONCONSTANTS ResolutionConstants(long dpi);

class CAdjustLight {
 public:
  struct tagLIGHTRESPONSELEVEL {
    // [side][colour] = {register, maximum, minimum}
    int64_t v[2][3][3];
  };
  enum { LEVEL_SENSOR_DARK, LEVEL_SATURATION, LEVEL_LIGHT_DARK, LEVEL_REFERENCE, LEVEL_COUNT };

  CAdjustLight();

  long AdjustLightFirst(tagADJUSTINFO* record, long mode);
  RTN AdjustLightNext(CImg& front, CImg& back, tagADJUSTINFO* record);
  // Light-curve correction of line with base as the per-pixel base level;
  // the blob must be 0x80000 bytes.
  static RTN AdjustLightCurve(CImg& line, CImg& base, tagADJUSTINFO* record, tagSIDE side,
                              const unsigned char* curve, unsigned long size);
  long model() const { return m_model; }
  uint8_t step() const { return m_step; }

  // Measurements over a 16-bit line; RTN_PAR for a line too narrow or of
  // another depth.
  static RTN QuarterMinimum(CImg& line, long quarter, long& minimum);
  static RTN ColorToRGB(CImg& line, CImg& r, CImg& g, CImg& b);

  class DecideTargetRegister_for_KroffGrayProc {
   public:
    static double GetRate(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f, int64_t g);
  };

 private:
  long target() const { return LIGHT_ADJUST_GAIN_ADJ_TARGET_LIST[m_model == 1 ? 1 : 0]; }
  void set_registers(tagADJUSTINFO& r, long red, long green, long blue);
  RTN adjust_offset(CImg& front, CImg& back, tagADJUSTINFO& r);
  RTN adjust_offset_side(CImg& line, tagADJUSTINFO& r, bool front);
  RTN measure_level(int which, CImg& front, CImg& back, tagADJUSTINFO& r);
  RTN measure_level_side(int which, CImg& line, int side);
  RTN decide_registers(tagADJUSTINFO& r);
  RTN decide_registers_side(tagADJUSTINFO& r, int side);
  RTN adjust_gain(CImg& front, CImg& back, tagADJUSTINFO& r);
  RTN adjust_gain_side(CImg& line, tagADJUSTINFO& r, bool front);
  static void mask_light_source(tagADJUSTINFO& r, bool front);

  uint8_t m_step = 0;
  int64_t m_model = 0;
  tagLIGHTRESPONSELEVEL m_levels[LEVEL_COUNT];
  tagLIGHTRESPONSELEVEL m_decided;
  CImg m_planes[LEVEL_COUNT][6];  // front r, g, b, back r, g, b
  int64_t m_current[3] = {0, 0, 0};
};

}  // namespace VKB190
}  // namespace Tessel
}  // namespace Zel
