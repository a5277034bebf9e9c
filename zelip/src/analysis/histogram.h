// 256-bin histogram of byte values with its two peaks.
#pragma once

#include <cstdint>

#include "border/zelip/records/image_record.h"

class CHist {
 public:
  // Counts into the caller's 256 bins (not cleared), or into bins of its own
  // (zeroed) when bins is null.
  CHist(uint32_t* bins, uint32_t count);
  CHist(const CHist&) = delete;
  CHist& operator=(const CHist&) = delete;
  virtual ~CHist();

  void Add(const uint8_t* data, uint32_t n);
  void Add(const uint8_t* data, int64_t width, int64_t lines, int64_t stride);
  void Add(const tagZELIMAGEINFO* image);

  int GetColorNum() const;
  // Computed on the first request and kept.
  void GetPeek(int64_t* first, int64_t* second);
  int64_t Peek1();
  int64_t Peek2();

  uint32_t Count() const { return m_count; }
  const uint32_t* Bins() const { return m_bins; }

 private:
  int m_peaksKnown = 0;
  int64_t m_peak1 = 0;
  int64_t m_peak2 = 0;
  int m_ownsBins = 0;
  uint32_t* m_bins = nullptr;
  uint32_t m_count = 0;
};
