/*
 * Sorts pixels into the cells of an RGB lattice and recolours those whose cell is flagged. Three
 * 256-entry maps turn each sample into an interval index, and CellOf joins the three into one
 * index for the flag and conversion tables. Setup has a fixed order: mode, counts (which allocate
 * and clear the tables), axis maps, then flags or colours. The exported functions keep the object
 * in the caller's hHandle between creation, any number of processing calls and release.
 */
#include "zelip/src/color/custom_color_dropout_lattice.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "zelip/src/color/drop_out_gray.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

namespace {

// Bounds the positions arrays on the stack and keeps the largest interval index at 255, which
// still fits a map byte.
constexpr int64_t kMaxLattice = 256;

uint8_t ByteOf(uint32_t colour, int sample) { return static_cast<uint8_t>(colour >> (8 * sample)); }

}  // namespace

uint32_t CCustomColorDropOut::InitializeFromInfo(const tagCUSTOMCOLORSTRUCT* info) {
  // The mode comes first because AllocateTable creates the conversion table only when it already
  // reads mode 2.
  uint32_t result = SetMode(static_cast<uint32_t>(info->ulMode));
  if (result == 0) result = SetLatticeCount(info->lLatticeCount[0], info->lLatticeCount[1], info->lLatticeCount[2]);
  if (result != 0) return result;
  if (info->lFlags < 0) {
    SetNormalLattice();
  } else {
    result = SetLattice(info->pLatticeColor, Cells());
    if (result != 0) return result;
  }
  if (m_mode == 2) return SetConvertTableOutCancel(info->pConvertTable, info->lCount);
  result = SetConvertFlag(info->pFlagList, info->lCount);
  if (result != 0) return result;
  // Bit 0 of lFlags selects the caller's colour; without it mode 1 paints black and mode 0 white.
  m_replace = (info->lFlags & 1) ? info->dwReplaceColor : (m_mode == 1 ? 0u : 0xFFFFFFu);
  return 0;
}

uint32_t CCustomColorDropOut::SetMode(uint32_t mode) {
  if (mode > 2) return ZELIP_E_INVALID_ARG;
  m_mode = mode;
  return 0;
}

uint32_t CCustomColorDropOut::SetLatticeCount(int64_t red, int64_t green, int64_t blue) {
  // All three counts are checked before any is stored, so a refused call leaves the present
  // lattice and its tables intact.
  for (int64_t n : {red, green, blue}) {
    if (n < 1 || n > kMaxLattice) return ZELIP_E_INVALID_ARG;
  }
  m_count[0] = red;
  m_count[1] = green;
  m_count[2] = blue;
  return AllocateTable();
}

// Drops the old maps and flags first, so axis maps and flags have to be set again after each call.
// Until then every sample maps to index 0 and every pixel to cell 0.
uint32_t CCustomColorDropOut::AllocateTable() {
  ReleaseTable();
  try {
    m_flags.assign(static_cast<size_t>(Cells()), 0);
    if (m_mode == 2) m_convert.assign(static_cast<size_t>(Cells()), 0);
  } catch (const std::bad_alloc&) {
    ReleaseTable();
    return ZELIP_E_OUT_OF_MEMORY;
  }
  m_allocated = true;
  return 0;
}

void CCustomColorDropOut::ReleaseTable() {
  std::memset(m_map, 0, sizeof m_map);
  // Swapping with an empty vector gives the memory back, whereas clear() would keep the capacity.
  std::vector<uint8_t>().swap(m_flags);
  std::vector<uint32_t>().swap(m_convert);
  m_allocated = false;
}

// Needs count of at least 1. Positions 0, 100, 200 send 0..99 to 0, 100..199 to 1 and 200..255 to
// 2. Samples below the first position also get 0, and the last interval runs to 255. If positions
// fall, an interval can be empty and later ones overwrite earlier entries.
void CCustomColorDropOut::BuildAxisMap(uint8_t map[256], const int* positions, int64_t count) {
  std::memset(map, 0, 256);
  const auto clamped = [&](int64_t c) { return std::min(256, std::max(0, positions[c])); };
  for (int64_t c = 0; c + 1 < count; ++c) {
    for (int v = clamped(c); v < clamped(c + 1); ++v) map[v] = static_cast<uint8_t>(c);
  }
  for (int v = clamped(count - 1); v < 256; ++v) map[v] = static_cast<uint8_t>(count - 1);
}

void CCustomColorDropOut::SetNormalLattice() {
  for (int axis = 0; axis < 3; ++axis) {
    int positions[kMaxLattice];
    // Nine intervals start at 0, 28, 56, 85 and so on, the fractions being cut off.
    for (int64_t c = 0; c < m_count[axis]; ++c) positions[c] = static_cast<int>(256 * c / m_count[axis]);
    BuildAxisMap(m_map[axis], positions, m_count[axis]);
  }
}

uint32_t CCustomColorDropOut::SetLattice(const uint32_t* colours, int64_t count) {
  if (count != Cells()) return ZELIP_E_INVALID_ARG;
  if (colours == nullptr) return ZELIP_E_OUT_OF_MEMORY;
  // Index of a lattice colour: blue + nB (green + nG red).
  const int64_t step[3] = {m_count[1] * m_count[2], m_count[2], 1};
  for (int axis = 0; axis < 3; ++axis) {
    int positions[kMaxLattice];
    // Reads only the colours along one edge of the lattice, where the other two indices are 0. For
    // 9 x 9 x 9 cells the steps are 81, 9 and 1. Red is the low byte of a colour.
    for (int64_t c = 0; c < m_count[axis]; ++c) positions[c] = ByteOf(colours[c * step[axis]], axis);
    BuildAxisMap(m_map[axis], positions, m_count[axis]);
  }
  return 0;
}

uint32_t CCustomColorDropOut::SetLatticeAndCount(const uint8_t* red, int64_t nr, const uint8_t* green, int64_t ng,
                                                 const uint8_t* blue, int64_t nb) {
  const uint32_t result = SetLatticeCount(nr, ng, nb);
  if (result != 0) return result;
  const uint8_t* given[3] = {red, green, blue};
  for (int axis = 0; axis < 3; ++axis) {
    // A null axis fails after SetLatticeCount has replaced the tables, so the former lattice is
    // already gone.
    if (given[axis] == nullptr) return ZELIP_E_INVALID_ARG;
    int positions[kMaxLattice];
    for (int64_t c = 0; c < m_count[axis]; ++c) positions[c] = given[axis][c];
    BuildAxisMap(m_map[axis], positions, m_count[axis]);
  }
  return 0;
}

uint32_t CCustomColorDropOut::SetConvertFlag(const uint16_t* cells, int64_t count) {
  if (!m_allocated || count < 0 || (count > 0 && cells == nullptr)) return ZELIP_E_INVALID_ARG;
  for (int64_t i = 0; i < count; ++i) {
    // Four bits per axis: 0x0123 is red 1, green 2, blue 3, which in a 9 x 9 x 9 lattice is cell 3
    // + 9 * (2 + 9 * 1) = 102. Indices above 15 cannot be named this way. Flags set earlier remain
    // set.
    const int64_t r = (cells[i] >> 8) & 15, g = (cells[i] >> 4) & 15, b = cells[i] & 15;
    // An index beyond its axis names no cell: the entry is skipped.
    if (r >= m_count[0] || g >= m_count[1] || b >= m_count[2]) continue;
    m_flags[static_cast<size_t>(b + m_count[2] * (g + m_count[1] * r))] = 1;
  }
  return 0;
}

// Unlike the list form, this replaces the whole flag table; any nonzero byte counts as flagged.
uint32_t CCustomColorDropOut::SetConvertFlag(const uint8_t* flags, int64_t count) {
  if (!m_allocated || count != Cells() || flags == nullptr) return ZELIP_E_INVALID_ARG;
  std::copy(flags, flags + count, m_flags.begin());
  return 0;
}

namespace {

// Copies the entries of the cells below the last index on every axis, the
// input holding (nR - 1) x (nG - 1) x (nB - 1) entries, blue fastest.
template <typename T>
void CopyInnerCells(std::vector<T>& table, const T* inner, const int64_t count[3]) {
  // With 3 x 3 x 3 cells the input has 8 entries, and entry 4 (red 1, green 0, blue 0) lands in
  // cell 9. Cells at the last index of an axis keep their value. An axis with a single interval
  // leaves nothing to copy, which is why callers accept null for a count of 0.
  int64_t i = 0;
  for (int64_t r = 0; r + 1 < count[0]; ++r)
    for (int64_t g = 0; g + 1 < count[1]; ++g)
      for (int64_t b = 0; b + 1 < count[2]; ++b) table[static_cast<size_t>(b + count[2] * (g + count[1] * r))] = inner[i++];
}

}  // namespace

uint32_t CCustomColorDropOut::SetConvertFlagOutCancel(const uint8_t* flags, int64_t count) {
  if (!m_allocated || count != InnerCells() || (count > 0 && flags == nullptr)) return ZELIP_E_INVALID_ARG;
  CopyInnerCells(m_flags, flags, m_count);
  return 0;
}

uint32_t CCustomColorDropOut::SetConvertTable(const uint32_t* colours, int64_t count) {
  // The empty test catches a switch to mode 2 made after the tables were allocated for another
  // mode.
  if (m_mode != 2 || m_convert.empty() || count != Cells() || colours == nullptr) return ZELIP_E_INVALID_ARG;
  std::copy(colours, colours + count, m_convert.begin());
  return 0;
}

uint32_t CCustomColorDropOut::SetConvertTableOutCancel(const uint32_t* colours, int64_t count) {
  if (m_mode != 2 || m_convert.empty() || count != InnerCells() || (count > 0 && colours == nullptr)) {
    return ZELIP_E_INVALID_ARG;
  }
  CopyInnerCells(m_convert, colours, m_count);
  return 0;
}

void CCustomColorDropOut::ColorToColorProcess(tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src) const {
  const uint8_t replace[3] = {ByteOf(m_replace, 0), ByteOf(m_replace, 1), ByteOf(m_replace, 2)};
  for (int64_t y = 0; y < src->lHeight; ++y) {
    const uint8_t* in = src->lpImage + y * src->lSync;
    uint8_t* out = dst->lpImage + y * dst->lSync;
    // Copying the row first lets the loop test and overwrite pixels in one place, whether or not
    // dst is src.
    if (out != in) std::memmove(out, in, static_cast<size_t>(3 * src->lWidth));
    for (int64_t x = 0; x < src->lWidth; ++x) {
      uint8_t* px = out + 3 * x;
      if (m_flags[CellOf(px[0], px[1], px[2])]) std::copy(replace, replace + 3, px);
    }
  }
}

void CCustomColorDropOut::ColorToGrayProcess(tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src) const {
  for (int64_t y = 0; y < src->lHeight; ++y) {
    const uint8_t* in = src->lpImage + y * src->lSync;
    uint8_t* out = dst->lpImage + y * dst->lSync;
    for (int64_t x = 0; x < src->lWidth; ++x) {
      const uint8_t* px = in + 3 * x;
      out[x] = m_flags[CellOf(px[0], px[1], px[2])] ? ByteOf(m_replace, 0) : DropOutGray(px[0], px[1], px[2]);
    }
  }
}

void CCustomColorDropOut::ColorGammaProcess(tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src) const {
  for (int64_t y = 0; y < src->lHeight; ++y) {
    const uint8_t* in = src->lpImage + y * src->lSync;
    uint8_t* out = dst->lpImage + y * dst->lSync;
    if (out != in) std::memmove(out, in, static_cast<size_t>(3 * src->lWidth));
    for (int64_t x = 0; x < src->lWidth; ++x) {
      uint8_t* px = out + 3 * x;
      // The cell is fixed before the samples are overwritten; looking it up again inside the loop
      // would use converted values.
      const size_t cell = CellOf(px[0], px[1], px[2]);
      if (!m_flags[cell]) continue;
      for (int c = 0; c < 3; ++c) px[c] = ByteOf(m_convert[cell], c);
    }
  }
}

uint32_t CCustomColorDropOut::Process(tagZELIMAGEINFO* dst, const tagZELIMAGEINFO* src) {
  if (dst == nullptr || src == nullptr || dst->lWidth != src->lWidth || dst->lHeight != src->lHeight ||
      BitsPerPixel(*src) != 24) {
    return ZELIP_E_INVALID_ARG;
  }
  if (src->lpImage == nullptr || dst->lpImage == nullptr) return ZELIP_E_OUT_OF_MEMORY;
  // Without allocated tables CellOf would index an empty flag vector, so this test must come
  // before any worker runs.
  if (!m_allocated || !IsUsableImage(src, RowsNeeded::kMayBeNone) || !IsUsableImage(dst, RowsNeeded::kMayBeNone)) {
    return ZELIP_E_INVALID_ARG;
  }
  const int64_t dst_bits = BitsPerPixel(*dst);
  if (m_mode != 2 && dst_bits == 24) {
    ColorToColorProcess(dst, src);
  } else if (m_mode != 2 && dst_bits == 8) {
    ColorToGrayProcess(dst, src);
  } else if (m_mode == 2 && dst_bits == 24 && !m_flags.empty()) {
    ColorGammaProcess(dst, src);
  } else {
    return ZELIP_E_INVALID_ARG;
  }
  return 0;
}

ZELIP_EXPORT int CreateCustomColorHandle(tagCUSTOMCOLORSTRUCT* info) {
  return GuardExport(
      [&]() -> int {
        // A handle already present is refused, since overwriting it would lose the object it
        // points to. On failure the unique_ptr frees the new object and hHandle stays null.
        if (info == nullptr || info->hHandle != nullptr) return static_cast<int>(ZELIP_E_INVALID_ARG);
        auto object = std::make_unique<CCustomColorDropOut>();
        const uint32_t result = object->InitializeFromInfo(info);
        if (result != 0) return static_cast<int>(result);
        info->hHandle = object.release();
        return 0;
      },
      [](int64_t code) -> int { return static_cast<int>(code); });
}

ZELIP_EXPORT int CustomColorProcess(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, tagCUSTOMCOLORSTRUCT* info) {
  return GuardExport(
      [&]() -> int {
        if (info == nullptr || info->hHandle == nullptr) return static_cast<int>(ZELIP_E_INVALID_ARG);
        return static_cast<int>(static_cast<CCustomColorDropOut*>(info->hHandle)->Process(dst, src));
      },
      [](int64_t code) -> int { return static_cast<int>(code); });
}

// Clearing hHandle makes a second release through the same structure harmless and allows a new
// creation. Copies of the structure still hold the deleted pointer.
ZELIP_EXPORT int ReleaseCustomColorHandle(tagCUSTOMCOLORSTRUCT* info) {
  if (info == nullptr) return 0;
  delete static_cast<CCustomColorDropOut*>(info->hHandle);
  info->hHandle = nullptr;
  return 0;
}
