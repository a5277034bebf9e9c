/*
 * Maps each pixel through a three-dimensional colour table by interpolating between the eight grid
 * points around it. Initialization copies the table into cells that hold their own eight corners
 * and precomputes the corner weights for every offset within a cell. IP then maps an image in
 * place, row by row, with a plain or a vector worker that must give equal results.
 * CustomColorGamma copies src to dst when they differ and works on dst, building and releasing the
 * tables within each call.
 */
#include "zelip/src/color/custom_color_gamma.h"

#include <emmintrin.h>
#include <tmmintrin.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "border/gamma_3d_table.h"
#include "zelip/src/core/cpu_features.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace {

// Corner i of a cell lies at the upper grid point along x when bit 0 is set,
// along y for bit 1, along z for bit 2.
constexpr int kAxisBit[3] = {1, 2, 4};

// Copies 3 x width bytes per line; the buffers may overlap.
void ImageCopy(tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src) {
  const size_t bytes = static_cast<size_t>(3 * src->lWidth);
  for (int64_t y = 0; y < src->lHeight; ++y) {
    std::memmove(dst->lpImage + y * dst->lSync, src->lpImage + y * src->lSync, bytes);
  }
}

}  // namespace

// Bit 0 of dwFlags selects a packed table in pTable. That path releases first, so if it fails IP
// finds no cells and refuses to run; a direct table with bad arguments leaves earlier cells in
// place.
template <int kGrid>
uint32_t CustomColorGammaLattice<kGrid>::Initialize(const tagCUSTOMCOLORGAMMAINFO* info) {
  if (info->dwFlags & 1) {
    Release();
    return InitializeCBF(info);
  }
  return InitializeCore(info);
}

template <int kGrid>
uint32_t CustomColorGammaLattice<kGrid>::InitializeCBF(const tagCUSTOMCOLORGAMMAINFO* info) {
  if (info->pTable == nullptr || info->tTableSize == 0) return ZELIP_E_INVALID_ARG;
  // The table's size is read as a signed 32-bit number: 2 GiB and more is
  // no table.
  const auto size = static_cast<int32_t>(static_cast<uint32_t>(info->tTableSize));
  gamma_3d_table::Reading reading;
  reading.plane_length = kPoints;
  reading.version_checked = true;
  reading.signed_sizes = true;
  gamma_3d_table::Planes tables;
  if (size < 0 || !gamma_3d_table::find_planes(info->pTable, static_cast<std::size_t>(size), reading, &tables)) {
    return ZELIP_E_INVALID_ARG;
  }
  // The unpacked planes are passed on as if the caller had given them directly, so both forms
  // share one set of checks and one build.
  tagCUSTOMCOLORGAMMAINFO direct{};
  direct.dwSize = sizeof direct;
  direct.lWidth = 1;
  direct.lLength = kPoints;
  direct.pRed = tables.plane[0];
  direct.pGreen = tables.plane[1];
  direct.pBlue = tables.plane[2];
  return InitializeCore(&direct);
}

template <int kGrid>
uint32_t CustomColorGammaLattice<kGrid>::InitializeCore(const tagCUSTOMCOLORGAMMAINFO* info) {
  const unsigned char* table[3] = {info->pRed, info->pGreen, info->pBlue};
  if (!table[0] || !table[1] || !table[2] || info->lWidth != 1 || info->lLength != kPoints) {
    return ZELIP_E_INVALID_ARG;
  }
  try {
    m_weights.assign(static_cast<size_t>(kOffsets * kOffsets * kOffsets), Weights{});
    m_cells.assign(static_cast<size_t>(kCells * kCells * kCells), Cell{});
  } catch (const std::bad_alloc&) {
    // IP tests only m_cells, so both tables are dropped together if either allocation fails.
    Release();
    return ZELIP_E_INVALID_ARG;
  }
  InitializeCore_for_Coef();
  for (int cz = 0; cz < kCells; ++cz) {
    for (int cy = 0; cy < kCells; ++cy) {
      for (int cx = 0; cx < kCells; ++cx) {
        Cell& cell = m_cells[static_cast<size_t>(cx + kCells * (cy + kCells * cz))];
        const int at[3] = {cx, cy, cz};
        for (int k = 0; k < 3; ++k) {
          int v[8];
          for (int i = 0; i < 8; ++i) {
            const int x = cx + (i & 1), y = cy + ((i >> 1) & 1), z = cz + ((i >> 2) & 1);
            // The x index, which belongs to the first sample of a pixel, runs fastest in the
            // table.
            v[i] = table[k][x + kGrid * (y + kGrid * z)];
          }
          if (kGrid == 17) {
            // The last grid index stands for 255 while the cell arithmetic
            // puts it at 256: extrapolate the upper corners of a last cell.
            for (int axis = 0; axis < 3; ++axis) {
              if (at[axis] != 15) continue;
              for (int i = 0; i < 8; ++i) {
                // Solves (lower + 15 * upper') / 16 = upper, so that sample 255, at offset 15,
                // gets the exact table value. Upper 255 and lower 240 give 256, and (240 + 15 *
                // 256) / 16 is 255 again. The result can exceed 255, so it needs more than 8 bits;
                // a negative one becomes 0.
                if (i & kAxisBit[axis]) v[i] = std::max(0, (16 * v[i] - v[i ^ kAxisBit[axis]]) / 15);
              }
            }
          }
          for (int i = 0; i < 8; ++i) cell.corner[k][i] = static_cast<Corner>(v[i]);
        }
      }
    }
  }
  return 0;
}

template <int kGrid>
void CustomColorGammaLattice<kGrid>::InitializeCore_for_Coef() {
  for (int dz = 0; dz < kOffsets; ++dz) {
    for (int dy = 0; dy < kOffsets; ++dy) {
      for (int dx = 0; dx < kOffsets; ++dx) {
        Weights& entry = m_weights[static_cast<size_t>(dx + kOffsets * (dy + kOffsets * dz))];
        const int d[3] = {dx, dy, dz};
        // Each weight is a product of three distances, and the eight add up to the cube of kSpan.
        // With a span of 16 and offsets 4, 0, 0, corner 0 gets 3072, corner 1 gets 1024 and the
        // rest 0.
        for (int i = 0; i < 8; ++i) {
          int w = 1;
          for (int axis = 0; axis < 3; ++axis) w *= (i & kAxisBit[axis]) ? d[axis] : kSpan - d[axis];
          entry.w[i] = static_cast<uint16_t>(w);
        }
      }
    }
  }
}

template <int kGrid>
int CustomColorGammaLattice<kGrid>::CellOf(int v, int* offset) {
  if (kGrid == 16) {
    // Sample 255 falls in cell 14 at offset 17, which puts the full weight on the last grid point
    // instead of opening a cell beyond it.
    const int cell = (255 * v + 254) / 4352;  // min(v / 17, 14)
    *offset = v - 17 * cell;
    return cell;
  }
  *offset = v & 15;
  return v >> 4;
}

template <int kGrid>
void CustomColorGammaLattice<kGrid>::MapPixel(uint8_t* rgb) const {
  int d[3], c[3];
  // All three samples are read before the output loop below overwrites them.
  for (int axis = 0; axis < 3; ++axis) c[axis] = CellOf(rgb[axis], &d[axis]);
  const Weights& w = m_weights[static_cast<size_t>(d[0] + kOffsets * (d[1] + kOffsets * d[2]))];
  const Cell& cell = m_cells[static_cast<size_t>(c[0] + kCells * (c[1] + kCells * c[2]))];
  for (int k = 0; k < 3; ++k) {
    int sum = 0;
    for (int i = 0; i < 8; ++i) sum += w.w[i] * cell.corner[k][i];
    // Divides by the total of the weights: 4913 is 17 cubed, and a shift by 12 divides by 16
    // cubed.
    const int out = kGrid == 16 ? sum / 4913 : sum >> 12;
    rgb[k] = static_cast<uint8_t>(std::min(255, out));
  }
}

template <int kGrid>
void CustomColorGammaLattice<kGrid>::MapLinePlain(uint8_t* line, int64_t count) const {
  for (int64_t x = 0; x < count; ++x) MapPixel(line + 3 * x);
}

namespace {

// The eight corners of one output sample as 16-bit lanes.
__attribute__((target("ssse3"))) inline __m128i LoadCorners(const uint8_t* corners) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(corners)),
                           _mm_setzero_si128());
}
__attribute__((target("ssse3"))) inline __m128i LoadCorners(const uint16_t* corners) {
  // An aligned load: 16-bit corners must start on a 16-byte boundary, as must the weights in
  // MapLineVector.
  return _mm_load_si128(reinterpret_cast<const __m128i*>(corners));
}

}  // namespace

// Runs only on a processor with SSSE3. Any change to the arithmetic has to be made in MapPixel
// too.
template <int kGrid>
__attribute__((target("ssse3"))) void CustomColorGammaLattice<kGrid>::MapLineVector(
    uint8_t* line, int64_t count) const {
  const __m128 divisor = _mm_set1_ps(4913.0f);
  for (int64_t x = 0; x < count; ++x) {
    uint8_t* px = line + 3 * x;
    int d[3], c[3];
    for (int axis = 0; axis < 3; ++axis) c[axis] = CellOf(px[axis], &d[axis]);
    const Weights& w = m_weights[static_cast<size_t>(d[0] + kOffsets * (d[1] + kOffsets * d[2]))];
    const Cell& cell = m_cells[static_cast<size_t>(c[0] + kCells * (c[1] + kCells * c[2]))];
    const __m128i weights = _mm_load_si128(reinterpret_cast<const __m128i*>(w.w));
    // Multiplies eight weights by eight corners and adds neighbouring products, leaving four
    // partial sums for the horizontal adds.
    const __m128i m0 = _mm_madd_epi16(weights, LoadCorners(cell.corner[0]));
    const __m128i m1 = _mm_madd_epi16(weights, LoadCorners(cell.corner[1]));
    const __m128i m2 = _mm_madd_epi16(weights, LoadCorners(cell.corner[2]));
    // Lanes: sum 0, sum 1, sum 2, sum 2.
    const __m128i sums = _mm_hadd_epi32(_mm_hadd_epi32(m0, m1), _mm_hadd_epi32(m2, m2));
    __m128i out;
    if (kGrid == 16) {
      // Every sum is below 2^24, so the single-precision quotient truncates
      // to the integer one.
      out = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(sums), divisor));
    } else {
      out = _mm_srai_epi32(sums, 12);
    }
    // The saturating packs hold each sample to 0..255, as std::min does in MapPixel.
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(out, out), _mm_setzero_si128());
    const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
    px[0] = static_cast<uint8_t>(bytes);
    px[1] = static_cast<uint8_t>(bytes >> 8);
    px[2] = static_cast<uint8_t>(bytes >> 16);
  }
}

template <int kGrid>
uint32_t CustomColorGammaLattice<kGrid>::IP(tagZELIMAGEINFO* image) {
  return IP(image, UseVectorKernels());
}

// Assumes three bytes per pixel without checking; CustomColorGamma tests the depth. Pass true for
// vector only where SSSE3 is available.
template <int kGrid>
uint32_t CustomColorGammaLattice<kGrid>::IP(tagZELIMAGEINFO* image, bool vector) {
  if (m_cells.empty() || image == nullptr || image->lpImage == nullptr) return ZELIP_E_INVALID_ARG;
  for (int64_t y = 0; y < image->lHeight; ++y) {
    uint8_t* line = image->lpImage + y * image->lSync;
    if (vector) {
      MapLineVector(line, image->lWidth);
    } else {
      MapLinePlain(line, image->lWidth);
    }
  }
  return 0;
}

template <int kGrid>
void CustomColorGammaLattice<kGrid>::Release() {
  std::vector<Weights>().swap(m_weights);
  std::vector<Cell>().swap(m_cells);
}

// The member templates are defined in this source file, so other sources can link only against
// these two grid sizes.
template class CustomColorGammaLattice<16>;
template class CustomColorGammaLattice<17>;

uint32_t CustomColorGammaCore(tagZELIMAGEINFO* image, const tagCUSTOMCOLORGAMMAINFO* info) {
  const auto run = [&](auto& proc) {
    uint32_t result = proc.Initialize(info);
    if (result == 0) result = proc.IP(image);
    proc.Release();
    return result;
  };
  // A packed table goes to the first class whatever lLength says, because InitializeCBF fills in
  // the length itself.
  if ((info->dwFlags & 1) || info->lLength == CCustomColorGammaProc::kPoints) {
    CCustomColorGammaProc proc;
    return run(proc);
  }
  if (info->lLength == CCustomColorGammaProc_v2::kPoints) {
    CCustomColorGammaProc_v2 proc;
    return run(proc);
  }
  return ZELIP_E_UNSUPPORTED;
}

ZELIP_EXPORT int CustomColorGamma(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagCUSTOMCOLORGAMMAINFO* info) {
  return GuardExport(
      [&]() -> int {
        if (info == nullptr || dst == nullptr || src == nullptr || BitsPerPixel(*src) != 24 ||
            BitsPerPixel(*dst) != 24 || dst->lWidth != src->lWidth || dst->lHeight != src->lHeight) {
          return static_cast<int>(ZELIP_E_INVALID_ARG);
        }
        if (!IsUsableImage(dst, RowsNeeded::kMayBeNone) || !IsUsableImage(src, RowsNeeded::kMayBeNone)) {
          return static_cast<int>(ZELIP_E_INVALID_ARG);
        }
        // The copy comes before the table is checked, so dst already holds the pixels of src if
        // initialization then fails.
        if (dst->lpImage != src->lpImage) ImageCopy(dst, src);
        return static_cast<int>(CustomColorGammaCore(dst, info));
      },
      [](int64_t code) -> int { return static_cast<int>(code); });
}
