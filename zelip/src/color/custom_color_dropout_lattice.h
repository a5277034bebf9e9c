// Lattice colour drop-out: each axis of the RGB cube is cut into intervals,
// every lattice cell carries a flag, and pixels of flagged cells take a
// fixed colour, a gray level, or (mode 2) their cell's conversion colour.
//
// Threads: one object serves one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "border/zelip/records/dropout_record.h"
#include "border/zelip/records/image_record.h"

class CCustomColorDropOut {
 public:
  CCustomColorDropOut() = default;

  // Each step answers 0, ZELIP_E_INVALID_ARG or ZELIP_E_OUT_OF_MEMORY.
  uint32_t InitializeFromInfo(const tagCUSTOMCOLORSTRUCT* info);
  uint32_t SetMode(uint32_t mode);
  uint32_t SetLatticeCount(int64_t red, int64_t green, int64_t blue);
  uint32_t AllocateTable();
  void ReleaseTable();
  void SetNormalLattice();
  uint32_t SetLattice(const uint32_t* colours, int64_t count);
  uint32_t SetLatticeAndCount(const uint8_t* red, int64_t nr, const uint8_t* green, int64_t ng,
                              const uint8_t* blue, int64_t nb);
  uint32_t SetConvertFlag(const uint16_t* cells, int64_t count);
  uint32_t SetConvertFlag(const uint8_t* flags, int64_t count);
  uint32_t SetConvertFlagOutCancel(const uint8_t* flags, int64_t count);
  uint32_t SetConvertTable(const uint32_t* colours, int64_t count);
  uint32_t SetConvertTableOutCancel(const uint32_t* colours, int64_t count);

  uint32_t Process(tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src);
  uint32_t Process(tagZELIMAGEINFO* image) { return Process(image, image); }

  // The cell a pixel falls in.
  size_t CellOf(uint8_t r, uint8_t g, uint8_t b) const {
    return static_cast<size_t>(m_count[2] * (m_map[1][g] + m_count[1] * m_map[0][r]) + m_map[2][b]);
  }

 private:
  void ColorToColorProcess(tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src) const;
  void ColorToGrayProcess(tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src) const;
  void ColorGammaProcess(tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src) const;
  // Samples from positions[c] up to positions[c + 1] map to c.
  static void BuildAxisMap(uint8_t map[256], const int* positions, int64_t count);
  int64_t Cells() const { return m_count[0] * m_count[1] * m_count[2]; }
  int64_t InnerCells() const { return (m_count[0] - 1) * (m_count[1] - 1) * (m_count[2] - 1); }

  uint32_t m_mode = 0;
  uint8_t m_map[3][256] = {};
  std::vector<uint8_t> m_flags;
  std::vector<uint32_t> m_convert;
  int64_t m_count[3] = {9, 9, 9};
  uint32_t m_replace = 0;
  bool m_allocated = false;
};
