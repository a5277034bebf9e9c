/*
 * Computes a weighted response for each pixel and adds the correction that a prepared table holds
 * for it. The base class keeps the last three source lines, and output runs one line behind input:
 * LineStart2 writes the first line once the second has arrived, LineCont the middle ones and
 * LineFinish the last. MakeLevelTable must have run before them, as Write takes its corrections
 * from that table. A factory at the end turns a level code into the matching object.
 */
#include "zelip/src/edge/edge_five_column.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int kHalf = 4096;  // responses lie within -16 x 255 .. 16 x 255

// Per line kind (first, middle, last) and column kind (first, second,
// inner, second to last, last): the rows above, own and below.
constexpr int kWeights[3][5][3][5] = {
    {{{0, 0, 0, 0, 0}, {0, 0, 4, 1, -1}, {0, 0, -1, -1, -2}},
     {{0, 0, 0, 0, 0}, {0, 1, 4, 1, -1}, {0, -1, -1, -1, -2}},
     {{0, 0, 0, 0, 0}, {-1, 1, 7, 1, -1}, {-2, -1, -1, -1, -2}},
     {{0, 0, 0, 0, 0}, {-1, 1, 4, 1, 0}, {-2, -1, -1, -1, 0}},
     {{0, 0, 0, 0, 0}, {-1, 1, 4, 0, 0}, {-2, -1, -1, 0, 0}}},
    {{{0, 0, -1, -1, -2}, {0, 0, 8, 1, -1}, {0, 0, -1, -1, -2}},
     {{0, -1, -1, -1, -2}, {0, 1, 9, 1, -1}, {0, -1, -1, -1, -2}},
     {{-2, -1, -1, -1, -2}, {-1, 2, 12, 2, -1}, {-2, -1, -1, -1, -2}},
     {{-2, -1, -1, -1, 0}, {-1, 1, 9, 1, 0}, {-2, -1, -1, -1, 0}},
     {{-2, -1, -1, 0, 0}, {-1, 1, 8, 0, 0}, {-2, -1, -1, 0, 0}}},
    {{{0, 0, -2, -1, -1}, {0, 0, 4, 1, -1}, {0, 0, 0, 0, 0}},
     {{0, -1, -1, -1, -2}, {0, 1, 4, 1, -1}, {0, 0, 0, 0, 0}},
     {{-2, -1, -1, -1, -2}, {-1, 1, 7, 1, -1}, {0, 0, 0, 0, 0}},
     {{-2, -1, -1, -1, 0}, {-1, 1, 4, 1, 0}, {0, 0, 0, 0, 0}},
     {{-2, -1, -1, 0, 0}, {-1, 1, 4, 0, 0}, {0, 0, 0, 0, 0}}}};

// From four pixels on the kinds do not collide. In a 3-pixel line x = 1 would count as second and
// weigh column 3, which does not exist.
int ColumnKind(int64_t x, int64_t n) {
  if (x == 0) return 0;
  if (x == 1) return 1;
  if (x == n - 1) return 4;
  if (x == n - 2) return 3;
  return 2;
}

// The numerator 0 makes level 1 leave the picture unchanged. The other levels jump at their
// threshold: with {61, 1, 2} a response of 61 gives 0 and 62 gives 31.
constexpr FiveColumnLevel kMS[5] = {{0, 0, 1}, {61, 1, 2}, {30, 1, 1}, {20, 3, 2}, {15, 2, 1}};
constexpr FiveColumnLevel kMSforGray[5] = {{0, 0, 1}, {123, 1, 4}, {82, 3, 8}, {49, 5, 8}, {41, 3, 4}};

}  // namespace

FiveColumnKernel FiveColumnWeights(int line, int64_t x, int64_t n) {
  FiveColumnKernel kernel{};
  std::memcpy(kernel.w, kWeights[line][ColumnKind(x, n)], sizeof kernel.w);
  return kernel;
}

int FiveColumnLevel::Level(int i) const {
  const int magnitude = i < 0 ? -i : i;
  if (magnitude <= threshold) return 0;
  return std::clamp(i * numerator / denominator, -255, 255);
}

int CEdgeFuncMS::MakeLevelTable() {
  if (!AllocateLevelTable(kHalf)) return 0;
  // m_level points at the middle of its block, so a negative response indexes it directly; kHalf
  // itself lies just outside.
  for (int i = -kHalf; i < kHalf; ++i) m_level[i] = m_curve.Level(i);
  return 1;
}

void CEdgeFuncMS::Write(uint8_t* out, const uint8_t* above, const uint8_t* own, const uint8_t* below, long width,
                        int line) const {
  // Lines of fewer than four pixels, and a one-line image, stay as they are.
  if (width < 4 || (above == nullptr && below == nullptr)) {
    std::memcpy(out, own, static_cast<size_t>(std::max(width, 0L)));
    return;
  }
  const uint8_t* rows[3] = {above, own, below};
  for (long x = 0; x < width; ++x) {
    const FiveColumnKernel kernel = FiveColumnWeights(line, x, width);
    int response = 0;
    for (int r = 0; r < 3; ++r) {
      if (rows[r] == nullptr) continue;
      for (int c = 0; c < 5; ++c) {
        const long column = x + c - 2;
        if (kernel.w[r][c] != 0 && column >= 0 && column < width) response += kernel.w[r][c] * rows[r][column];
      }
    }
    // In a middle line away from the ends, a pixel of 110 among 100s gives 12 x 110 - 12 x 100 =
    // 120; the curve {30, 1, 1} passes that on and the result is 230.
    out[x] = static_cast<uint8_t>(std::clamp(own[x] + m_level[response], 0, 255));
  }
}

int CEdgeFuncMS::LineStart2(uint8_t* out, const uint8_t* in, long width) {
  if (!m_line_buffer) return 1;
  TakeLine(in);
  Write(out, nullptr, m_previous, m_newest, width, 0);
  return 1;
}

int CEdgeFuncMS::LineCont(uint8_t* out, const uint8_t* in, long width) {
  if (!m_line_buffer) return 1;
  TakeLine(in);
  // TakeLine has just left the line two before `in` in m_spare, which serves as the line above
  // until the next TakeLine overwrites it.
  Write(out, m_spare, m_previous, m_newest, width, 1);
  return 1;
}

int CEdgeFuncMS::LineFinish(uint8_t* out, const uint8_t* /*in*/, long width) {
  if (!m_line_buffer || m_lines_taken == 0) return 1;
  // No line comes in here, so the last one is still m_newest. If it is the only one, both
  // neighbours are null and Write copies it unchanged.
  Write(out, m_lines_taken > 1 ? m_previous : nullptr, m_newest, nullptr, width, 2);
  return 1;
}

template <int kLevel>
CEdgeFuncMSn<kLevel>::CEdgeFuncMSn() : CEdgeFuncMS(kMS[kLevel - 1]) {}
template <int kLevel>
CEdgeFuncMSforGrayn<kLevel>::CEdgeFuncMSforGrayn() : CEdgeFuncMS(kMSforGray[kLevel - 1]) {}

using CEdgeFuncMS1 = CEdgeFuncMSn<1>;
using CEdgeFuncMS2 = CEdgeFuncMSn<2>;
using CEdgeFuncMS3 = CEdgeFuncMSn<3>;
using CEdgeFuncMS4 = CEdgeFuncMSn<4>;
using CEdgeFuncMS5 = CEdgeFuncMSn<5>;
using CEdgeFuncMSforGray1 = CEdgeFuncMSforGrayn<1>;
using CEdgeFuncMSforGray2 = CEdgeFuncMSforGrayn<2>;
using CEdgeFuncMSforGray3 = CEdgeFuncMSforGrayn<3>;
using CEdgeFuncMSforGray4 = CEdgeFuncMSforGrayn<4>;
using CEdgeFuncMSforGray5 = CEdgeFuncMSforGrayn<5>;

// The caller owns the object. Null stands for a failed allocation as well as an unknown code.
CEdgeFunc* NewFiveColumnEdgeFunc(uint32_t level) {
  switch (level) {
    case 0x401: return new (std::nothrow) CEdgeFuncMS1;
    case 0x402: return new (std::nothrow) CEdgeFuncMS2;
    case 0x403: return new (std::nothrow) CEdgeFuncMS3;
    case 0x404: return new (std::nothrow) CEdgeFuncMS4;
    case 0x405: return new (std::nothrow) CEdgeFuncMS5;
    case 0xC01: return new (std::nothrow) CEdgeFuncMSforGray1;
    case 0xC02: return new (std::nothrow) CEdgeFuncMSforGray2;
    case 0xC03: return new (std::nothrow) CEdgeFuncMSforGray3;
    case 0xC04: return new (std::nothrow) CEdgeFuncMSforGray4;
    case 0xC05: return new (std::nothrow) CEdgeFuncMSforGray5;
    default: return nullptr;
  }
}
