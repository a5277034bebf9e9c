// Light-curve correction of an averaged calibration line: per-pixel
// fixed-point multipliers above a per-pixel base level, from a 512 KiB
// blob of curve records.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tessel/zel_img.h"

namespace Zel {
namespace Tessel {
namespace VKB190 {

constexpr size_t kLightCurveBlobSize = 0x80000;

struct tagLCAINFOHEADER {
  uint16_t usHeaderSize;
  uint16_t usSide;
  uint16_t usChannels;
  uint16_t usBits;
  uint32_t ulDivisor;
  uint32_t ulEntries;
  uint32_t ulChannelDistance;
  uint32_t ulDataSize;
  uint16_t usResolution;
  uint16_t usLayout;
  uint32_t ulFlags;
  uint8_t bSpecial;
  uint8_t bEmphasis;
};

class CLightCurve : public CZelRaster, public tagLCAINFOHEADER {
 public:
  CLightCurve() : tagLCAINFOHEADER{} {}
  ~CLightCurve() override = default;
  uint32_t multiplier(size_t channel, size_t pixel) const;
  size_t bytes_per_channel = 0;
  size_t total_bytes = 0;
};

class CLightCurveAdjustData {
 public:
  CLightCurveAdjustData() = default;
  ~CLightCurveAdjustData() = default;
  CLightCurveAdjustData(const CLightCurveAdjustData&) = delete;
  CLightCurveAdjustData& operator=(const CLightCurveAdjustData&) = delete;

  // 0 when the blob's stamp equals stamp, 1 when it differs.
  virtual RTN CheckTimeStamp(const unsigned char* blob, size_t size, uint32_t stamp);
  virtual RTN LoadData(const unsigned char* blob, size_t size);
  // Corrects line in place (16-bit samples) with base as the per-pixel base level.
  RTN AdjustData(const tagIMAGEINFO& base, tagIMAGEINFO& line, long side, long dropout, long emphasis);
  static uint16_t LightCurveAdjPixel(uint32_t value, uint32_t base, uint32_t multiplier, uint32_t divisor);

  size_t count() const { return m_curves.size(); }
  const CLightCurve& curve(size_t i) const { return *m_curves[i]; }

 private:
  std::vector<std::unique_ptr<CLightCurve>> m_curves;
};

}  // namespace VKB190
}  // namespace Tessel
}  // namespace Zel
