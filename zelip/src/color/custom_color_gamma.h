// Three-dimensional colour table (CustomColorGamma): every 24-bit pixel is
// interpolated trilinearly between the eight lattice points of its cell.
// Two lattices: 16 points per axis (grid at 0, 17, ..., 255) and 17 points
// per axis (grid at 0, 16, ..., 240 and 255).
//
// Threads: a processor serves one call on one thread; no shared state.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "border/zelip/records/custom_gamma_record.h"
#include "border/zelip/records/image_record.h"

// One processor per lattice: kGrid points per axis (16 or 17).
template <int kGrid>
class CustomColorGammaLattice final {
 public:
  static constexpr int kPoints = kGrid * kGrid * kGrid;
  // Cells per axis and the in-cell offsets a weight entry covers.
  static constexpr int kCells = kGrid == 16 ? 15 : 16;
  static constexpr int kOffsets = kGrid == 16 ? 18 : 17;
  // The weights of one entry sum to kSpan^3.
  static constexpr int kSpan = kGrid == 16 ? 17 : 16;
  using Corner = std::conditional_t<kGrid == 16, uint8_t, uint16_t>;

  struct alignas(16) Weights {
    uint16_t w[8];
  };
  // Corner values of one cell per output sample, corners ordered
  // (0,0,0), (1,0,0), (0,1,0), (1,1,0), (0,0,1), (1,0,1), (0,1,1), (1,1,1).
  struct alignas(kGrid == 16 ? 8 : 16) Cell {
    Corner corner[3][8];
  };

  // Record to working tables: from the blob (a 3D-gamma table file,
  // border/gamma_3d_table.h: its first planes of width 1 and kPoints
  // entries, the format version 0 or 1) when flag bit 0 is set, else from
  // the three tables. 0 or ZELIP_E_INVALID_ARG.
  uint32_t Initialize(const tagCUSTOMCOLORGAMMAINFO* info);
  uint32_t InitializeCBF(const tagCUSTOMCOLORGAMMAINFO* info);
  uint32_t InitializeCore(const tagCUSTOMCOLORGAMMAINFO* info);
  // Maps the 24-bit image in place; the vector path needs SSE2 and SSSE3.
  // ZELIP_E_INVALID_ARG when no tables are built or the image has no pixels.
  uint32_t IP(tagZELIMAGEINFO* image);
  uint32_t IP(tagZELIMAGEINFO* image, bool vector);
  void Release();

  // One pixel's three outputs.
  void MapPixel(uint8_t* rgb) const;

 private:
  void InitializeCore_for_Coef();
  void MapLinePlain(uint8_t* line, int64_t count) const;
  void MapLineVector(uint8_t* line, int64_t count) const;
  static int CellOf(int v, int* offset);

  std::vector<Weights> m_weights;
  std::vector<Cell> m_cells;
};

using CCustomColorGammaProc = CustomColorGammaLattice<16>;
using CCustomColorGammaProc_v2 = CustomColorGammaLattice<17>;

// Picks the processor by the record, builds its tables and maps the image
// in place; 0, ZELIP_E_INVALID_ARG or ZELIP_E_UNSUPPORTED.
uint32_t CustomColorGammaCore(tagZELIMAGEINFO* image, const tagCUSTOMCOLORGAMMAINFO* info);
