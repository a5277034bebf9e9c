// Class and judge tables of the colour fringe correction.
#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "zelip/src/color/color_gap.h"

namespace color_gap {
namespace {

// t1 .. t13 by the highest resolution of the row.
struct ThresholdRow {
  // Inclusive upper bound. The rows ascend and the first that fits wins: 200 dpi takes the second
  // row, 201 the third, and the INT64_MAX row catches the rest.
  int64_t up_to_dpi;
  uint32_t t[13];
};
constexpr ThresholdRow kThresholdRows[] = {
    {150, {104, 144, 152, 88, 64, 144, 152, 80, 56, 144, 160, 64, 96}},
    {200, {96, 136, 144, 88, 64, 136, 144, 80, 56, 144, 160, 64, 96}},
    {300, {84, 116, 116, 88, 64, 100, 116, 80, 56, 128, 160, 72, 92}},
    {400, {84, 116, 116, 88, 64, 100, 108, 80, 48, 128, 160, 72, 92}},
    {INT64_MAX, {80, 102, 102, 96, 64, 96, 96, 88, 40, 160, 128, 72, 80}},
};

// The built-in table (resolution unknown) classes by the 300 dpi row, the
// middle of the scanner's resolutions.
constexpr const uint32_t* kBuiltInThresholds = kThresholdRows[2].t;

// The spread allowed between the largest and smallest channel depends on brightness: 24 below t9,
// 16 at t9 or near t10, 8 otherwise. Once the smallest reaches t10, the largest counts only up to
// t11. With the 300 dpi row, (200, 136, 136) is neutral because 160 - 136 = 24, although the real
// spread is 64.
bool IsNeutral(int mx, int mn, const uint32_t* t) {
  const int t9 = static_cast<int>(t[8]), t10 = static_cast<int>(t[9]), t11 = static_cast<int>(t[10]);
  bool third = true;
  if (mx < t9) {
    if (mx - mn <= 24) return true;
  } else if (mx == t9) {
    if (t9 - mn <= 16) return true;
    third = false;
  }
  if (third && mn >= t10 - 8 && mx - mn <= 16) return true;
  return (mn >= t10 && std::min(mx, t11) - mn <= 32) || mn >= t11 || mx - mn <= 8;
}

// Gives 16 to 27: 16, plus 0, 4 or 8 for dark, middle or light, plus the leaning (0 red, 1 blue, 2
// other, 3 none). Red is tested before blue, so it wins a tie. White (248, 248, 248) becomes 16 +
// 8 + 3 = 27.
uint8_t NeutralClass(int r, int b, int mx, int mn, const uint32_t* t) {
  const int t9 = static_cast<int>(t[8]), t10 = static_cast<int>(t[9]);
  const int brightness = mx <= t9 + 16 ? 0 : (mx > t10 ? 8 : 4);
  int dominant = 2;
  if (mx - mn <= 2) {
    dominant = 3;
  } else if (r == mx) {
    dominant = 0;
  } else if (b == mx) {
    dominant = 1;
  }
  return static_cast<uint8_t>(16 + brightness + dominant);
}

// Expects a colour that IsNeutral refused and gives 0 to 15, or 31 for strong colour. The
// thresholds are copied one place up so that t[12] here is t12. Blue wins ties for the largest
// channel, then red. With the 300 dpi row, (0, 0, 64) is class 1, while (0, 0, 72) is class 5
// because 72 exceeds t5 = 64.
uint8_t TintClass(int r, int g, int b, int mn, const uint32_t* tu) {
  int t[14];
  for (int i = 0; i < 13; ++i) t[i + 1] = static_cast<int>(tu[i]);
  if (b >= r && b >= g) {
    if (g < r && r > t[12]) return (g > t[12] || r - g > t[6] || b - g > t[7]) ? 31 : 13;
    if (g > t[12] || b >= t[8] || b - g > t[5]) {
      if (g - r > t[6] && b - g > t[7]) return 31;
      if (r < t[13]) return 5;
      return g - r > t[6] ? 31 : 9;
    }
    return 1;
  }
  if (r >= g) {
    if (b > g && b > t[12]) return (g > t[12] || r - g > t[6] || b - g > t[3]) ? 31 : 12;
    if (g > t[12] || r > t[4] || r - g > t[1]) {
      if (g - b > t[3] && r - g > t[2]) return 31;
      if (b < t[13]) return 4;
      return g - b > t[3] ? 31 : 8;
    }
    return 0;
  }
  // Green is strictly the largest from here on. The base tells whether red (3) or blue (2) comes
  // second, and steps of 4 are added to it, so the green classes are 2, 3, 6, 7, 10, 11, 14 and
  // 15.
  const int base = b < r ? 3 : 2;
  if (g <= t[12]) return static_cast<uint8_t>(base);
  if (!(g > t[8] || g - std::max(b, r) > t[9])) return static_cast<uint8_t>(base + 4);
  if (g - r > t[2] || g - b > t[3]) return mn >= t[10] ? static_cast<uint8_t>(base + 12) : 31;
  return static_cast<uint8_t>(mn < t[10] ? base + 8 : base + 12);
}

struct JudgeRow {
  std::initializer_list<int> previous;
  std::initializer_list<int> suspicious;
};

// The table has a direction: 0 to 16 is suspicious (entry 16), 16 to 0 is not (entry 512). Class
// 31 stands in no row, so a change into or out of strong colour never counts, and no class lists
// itself.
std::array<uint8_t, kJudgeTableSize> MakeJudgeTable() {
  const JudgeRow rows[] = {
      {{0}, {1, 2, 3, 5, 6, 7, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27}},
      {{1}, {0, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27}},
      {{2, 3}, {16, 17, 18, 19}},
      {{4}, {1, 2, 3, 5, 7, 9, 10, 11, 12, 13, 16, 17, 18, 19, 25, 26, 27}},
      {{5}, {0, 2, 3, 4, 6, 7, 8, 11, 12, 13, 14, 15, 16, 24, 25, 26, 27}},
      {{6, 10}, {0, 1, 5, 9, 12, 13, 16, 17, 18, 19}},
      {{7}, {0, 1, 4, 5, 9, 12, 13, 16, 17, 18, 19}},
      {{8}, {0, 1, 2, 5, 6, 12, 13, 16, 17, 18, 19, 20, 21, 22, 23}},
      {{9}, {0, 2, 3, 4, 6, 7, 8, 12, 13, 16, 20, 21, 22, 23, 24, 25, 26, 27}},
      {{11}, {0, 1, 4, 5, 9, 12, 13, 16}},
      {{12, 13}, {2, 3, 4, 6, 7, 8, 9, 10, 11, 16, 24, 25, 26, 27}},
      {{14, 15}, {0, 1, 4, 12, 13}},
      {{16, 18, 19, 28, 29, 30}, {1, 5, 6, 7, 9, 10, 11}},
      {{17}, {1, 4, 5, 6, 7, 8, 9, 10, 11}},
      {{20, 21, 22, 23}, {8, 9}},
      {{24, 27}, {0, 1, 4, 5, 8, 12, 13}},
      {{25, 26}, {0, 4, 8, 12, 13}},
  };
  std::array<uint8_t, kJudgeTableSize> table{};
  for (const JudgeRow& row : rows)
    for (int previous : row.previous)
      for (int current : row.suspicious) table[previous * 32 + current] = 1;
  return table;
}

int64_t IndexOf(int64_t first, int64_t second, int64_t third) { return first * 1024 + second * 32 + third; }

}  // namespace

const uint32_t* DefaultThresholds(int64_t dpi) {
  for (const ThresholdRow& row : kThresholdRows)
    if (dpi <= row.up_to_dpi) return row.t;
  return kThresholdRows[4].t;
}

void BuildClassTable(const uint32_t thresholds[13], uint8_t* table) {
  // Each index is judged by the lowest value of its 8-wide steps, so a channel never exceeds 248
  // here. The bit order must match ClassIndex.
  for (int64_t i = 0; i < kClassTableSize; ++i) {
    const int r = static_cast<int>(8 * (i >> 10)), g = static_cast<int>(8 * ((i >> 5) & 31)),
              b = static_cast<int>(8 * (i & 31));
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    table[i] = IsNeutral(mx, mn, thresholds) ? NeutralClass(r, b, mx, mn, thresholds)
                                              : TintClass(r, g, b, mn, thresholds);
  }
}

const uint8_t* BuiltInClassTable() {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> built(kClassTableSize);
    BuildClassTable(kBuiltInThresholds, built.data());
    return built;
  }();
  return table.data();
}

const uint8_t* BuiltInJudgeTable() {
  static const std::array<uint8_t, kJudgeTableSize> table = MakeJudgeTable();
  return table.data();
}

// Apply once per table: a second call would permute it again. With order 1, pure red moves from
// index 31744 to 31, where a BGR pixel finds it.
void ReorderClassTable(uint8_t* table, uint32_t order) {
  if (order == 0 || order > 5) return;
  std::vector<uint8_t> original(table, table + kClassTableSize);
  for (int64_t r = 0; r < 32; ++r) {
    for (int64_t g = 0; g < 32; ++g) {
      for (int64_t b = 0; b < 32; ++b) {
        int64_t moved = 0;
        switch (order) {
          case 1: moved = IndexOf(b, g, r); break;
          case 2: moved = IndexOf(g, r, b); break;
          case 3: moved = IndexOf(b, r, g); break;
          case 4: moved = IndexOf(r, b, g); break;
          default: moved = IndexOf(g, b, r); break;
        }
        table[moved] = original[IndexOf(r, g, b)];
      }
    }
  }
}

namespace {

// Subtracting 1 from each byte sets the top bit of a zero byte; masking with ~word drops bytes
// whose top bit was set already.
constexpr uint64_t kLowBits = 0x0101010101010101ull;

// Whether none of the eight bytes is 0.
bool NoZeroByte(uint64_t word) { return ((word - kLowBits) & ~word & (kLowBits << 7)) == 0; }

}  // namespace

// Walks the row with a state, inside or outside a marked stretch, starting from column 0. For
// example 1 0 1 1 0 0 1 0 0 0 becomes 1 1 1 1 0 0 0 0 0 0: the single gap is filled, the double
// gap ends the stretch and the lone mark goes.
template <bool SkipQuietWords>
void SideCheckRowBy(uint8_t* marks, int64_t width) {
  if (width < 1) return;
  bool state = marks[0] != 0;
  int64_t i = 1;
  while (i < width - 1) {
    // Eight bytes that all agree with the state pass unchanged.
    if (SkipQuietWords && i + 8 < width) {
      uint64_t word;
      std::memcpy(&word, marks + i, sizeof word);
      if (state ? NoZeroByte(word) : word == 0) {
        i += 8;
        continue;
      }
    }
    const bool marked = marks[i] != 0;
    if (marked == state) {
      ++i;
    } else if (state) {
      // A single gap is filled; a longer one ends the marked stretch.
      if (marks[i + 1] != 0) {
        marks[i] = 1;
      } else {
        state = false;
      }
      i += 2;
    } else if (marks[i + 1] != 0) {
      state = true;
      i += 2;
    } else if (i >= width - 2) {
      // This is the last column but one, so marks[i + 2] would lie beyond the row.
      marks[i] = 0;
      break;
    } else {
      // A single mark joins the next one across a single gap, else goes.
      if (marks[i + 2] != 0) {
        marks[i + 1] = 1;
        state = true;
      } else {
        marks[i] = 0;
      }
      // All three columns are settled: the last one agrees with the state just chosen.
      i += 3;
    }
  }
  // Outside a stretch, a mark in the last column has no marked neighbour to hold it.
  if (!state) marks[width - 1] = 0;
}

void SideCheckRow(uint8_t* marks, int64_t width) { SideCheckRowBy<true>(marks, width); }
void SideCheckRowPlain(uint8_t* marks, int64_t width) { SideCheckRowBy<false>(marks, width); }

}  // namespace color_gap

// A block of the right size wins over the resolution and is copied, so the caller's block need not
// outlive the call. A block of another size is ignored. With neither source thresholds() is null.
void CBuildDefColorGapMap::Init(int64_t resolution, const tagGAPPARAM* block) {
  m_resolution = resolution;
  m_thresholds = nullptr;
  if (block != nullptr && block->dwSize == color_gap::kThresholdBlockSize) {
    std::memcpy(m_block, block->dwParam, sizeof m_block);
    m_thresholds = m_block;
  } else if (resolution > 0) {
    m_thresholds = color_gap::DefaultThresholds(resolution);
  }
}
