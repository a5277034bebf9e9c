// Band-wise brightness correction: every band of rows goes through a
// brightness table whose gain the analysis of the band above adjusts.
#pragma once

#include <cstdint>
#include <vector>

#include "border/zelip/records/abc_record.h"
#include "border/zelip/records/image_record.h"

// One call's filter object (local to the call).
class CABC {
 public:
  virtual ~CABC() = default;

  static bool CheckParameter(const tagABCINFO* info);
  // 0, or ZELIP_E_INVALID_ARG for a refused record or images.
  uint32_t rawABCFilter(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, const tagABCINFO* info);

  // The table of the current gain: lut[0] = 0, lut[v] = min(255, ((A v B) >> 8) g >> 14).
  static void BuildTable(const tagABCINFO& info, int32_t gain, uint8_t lut[256]);
  int32_t gain() const { return m_info.lGain; }

 private:
  bool InitializeParameter(const tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src, const tagABCINFO* info);
  void FillNDBuffer(const tagZELIMAGEINFO& image, int64_t first_row);
  void DetectLine();
  // Rows first_row .. first_row + rows - 1 through the current table.
  void ChangeBrightness(tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src, int64_t first_row, int64_t rows);

  tagABCINFO m_info{};
  int64_t m_width = 0;      // pixels per row
  int64_t m_band = 0;       // rows per band
  bool m_color = false;     // 24-bit pixels
  std::vector<uint8_t> m_analysis;  // band x width analysis values
  uint8_t m_class[256] = {};        // bit 0: class 1, bit 1: class 2
};
