#include "zelip/src/color/color_gap.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "zelip/src/core/cpu_features.h"
#include "zelip/src/core/result.h"
#include "zelip/src/core/validate.h"
#include "border/zelip/zelip_exports.h"

using namespace color_gap;

namespace {

constexpr long kInvalid = static_cast<long>(ZELIP_E_INVALID_ARG);
constexpr long kNoMemory = static_cast<long>(ZELIP_E_OUT_OF_MEMORY);
// The record bytes the correction reads.
constexpr size_t kRecordBytes = sizeof(COLORGAPINFO);
// The channel order is read only from records longer than this.
constexpr uint32_t kOrderAfter = 152;

int64_t Ring(int64_t row) { return row & (kRingLines - 1); }

template <typename Byte>
uint64_t LoadWord(const Byte* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

bool IsColourPage(const tagZELIMAGEINFO& image) {
  return image.dwRGBOrder == 0 && image.lBps == 8 && image.lSpp == 3 && IsUsableImage(&image);
}

// The band destination takes its lines one source line size apart.
bool HoldsBandLines(const tagZELIMAGEINFO& dst, int64_t line_size, int64_t width) {
  if (dst.lpImage == nullptr || dst.lHeight < 1) return false;
  tagZELIMAGEINFO lines = dst;
  lines.lSync = line_size;
  lines.dwRGBOrder = 0;
  return HoldsRows(lines, 0, dst.lHeight, 3 * width);
}

}  // namespace

CZelColorGap::CZelColorGap(ColorGapPath path) : m_wide(path == ColorGapPath::kProcessor && UseAvx2Kernels()) {}

uint32_t CZelColorGap::Initialize(const tagZELIMAGEINFO& src, const COLORGAPINFO& record) {
  m_width = src.lWidth;
  m_lineSize = src.lSync;
  const uint32_t loaded = LoadTable(src, record);
  if (loaded != 0) return loaded;
  CImg::tagIMGSET ring{nullptr, m_width, kRingLines, m_lineSize, src.lXResolution, src.lYResolution, 24, 0};
  m_BuffImg.reset(CImg::Create(ring));
  CImg::tagIMGSET map{nullptr, m_width, kRingLines, 0, src.lXResolution, src.lYResolution, 8, 0};
  m_ColorGapMap.reset(CImg::Create(map));
  if (!m_BuffImg || !m_ColorGapMap) return ZELIP_E_OUT_OF_MEMORY;
  std::memset(m_ColorGapMap->img(), 0, static_cast<size_t>(m_ColorGapMap->sync() * kRingLines));
  m_markedRows = 0;
  m_previousClasses.assign(static_cast<size_t>(m_width), 0);
  m_currentClasses.assign(static_cast<size_t>(m_width), 0);
  m_runStart.assign(static_cast<size_t>(m_width), -1);
  m_suspicious.assign(static_cast<size_t>(m_width), 0);
  m_keys.assign(static_cast<size_t>(KeyCount(m_width)), kNoKey);
  numLine = 0;
  return 0;
}

uint32_t CZelColorGap::LoadTable(const tagZELIMAGEINFO& src, const COLORGAPINFO& record) {
  m_classTable.assign(kClassTableSize, 0);
  m_judgeTable.assign(kJudgeTableSize, 0);
  if (record.pParam == nullptr && record.pClassTable != nullptr && record.dwClassTableSize == kClassTableSize) {
    // Classes index the judge table: a caller's entry keeps its five bits.
    for (int64_t i = 0; i < kClassTableSize; ++i) m_classTable[i] = record.pClassTable[i] & 31;
  } else {
    BuildColorGapTable(src.lYResolution, record.pParam);
    if (record.dwSize > kOrderAfter && record.dwChannelOrder != 0)
      ReorderClassTable(m_classTable.data(), record.dwChannelOrder);
  }
  const bool judge_given = record.pJudgeTable != nullptr && record.dwJudgeTableSize == kJudgeTableSize;
  std::memcpy(m_judgeTable.data(), judge_given ? record.pJudgeTable : BuiltInJudgeTable(), kJudgeTableSize);
  m_packedJudge = PackJudgeTable(m_judgeTable.data());
  return 0;
}

void CZelColorGap::BuildColorGapTable(int64_t resolution, const tagGAPPARAM* block) {
  CBuildDefColorGapMap map;
  map.Init(resolution, block);
  if (resolution <= 0 || map.thresholds() == nullptr) {
    std::memcpy(m_classTable.data(), BuiltInClassTable(), kClassTableSize);
  } else {
    BuildClassTable(map.thresholds(), m_classTable.data());
  }
}

void CZelColorGap::ClassifyLine(const uint8_t* line, uint8_t* classes) const {
  const uint8_t* table = m_classTable.data();
  const int64_t width = m_width;
  for (int64_t x = 0; x < width; ++x) classes[x] = table[ClassIndex(line + 3 * x)];
}

void CZelColorGap::TakeFirstLine(const uint8_t* line) {
  ClassifyLine(line, m_previousClasses.data());
  std::fill(m_keys.begin(), m_keys.end(), kNoKey);
  std::fill(m_runStart.begin(), m_runStart.end(), int8_t{-1});
}

void CZelColorGap::ClearMarks(int64_t row) {
  if (!RowMarked(row)) return;
  std::memset(marks(row), 0, static_cast<size_t>(m_width));
  m_markedRows &= ~(1u << row);
}

namespace color_gap {

PackedJudge PackJudgeTable(const uint8_t* judge) {
  PackedJudge packed;
  std::memset(packed.bits, 0, kPackedJudgeSize);
  for (int64_t i = 0; i < kJudgeTableSize; ++i)
    if (judge[i] != 0) packed.bits[i >> 3] = static_cast<uint8_t>(packed.bits[i >> 3] | (1u << (i & 7)));
  packed.quiet_diagonal = true;
  for (int64_t c = 0; c < 32; ++c) packed.quiet_diagonal = packed.quiet_diagonal && judge[33 * c] == 0;
  return packed;
}

void ClassifyAndJudgePlain(const uint8_t* __restrict line, int64_t width, const uint8_t* __restrict classes,
                           const uint8_t* __restrict judge, const uint8_t* __restrict previous,
                           uint8_t* __restrict current, uint8_t* __restrict suspicious) {
  // Eight columns to a word: the tables are read without a reload after
  // every byte stored.
  int64_t x = 0;
  for (; x + 8 <= width; x += 8) {
    uint64_t now_word = 0, judged_word = 0;
    for (int k = 0; k < 8; ++k) {
      const uint8_t now = classes[ClassIndex(line + 3 * (x + k))];
      now_word |= uint64_t{now} << (8 * k);
      judged_word |= uint64_t{judge[previous[x + k] * 32 + now] != 0} << (8 * k);
    }
    std::memcpy(current + x, &now_word, sizeof now_word);
    std::memcpy(suspicious + x, &judged_word, sizeof judged_word);
  }
  for (; x < width; ++x) {
    const uint8_t now = classes[ClassIndex(line + 3 * x)];
    current[x] = now;
    suspicious[x] = judge[previous[x] * 32 + now] != 0;
  }
}

void GrayMarkedPlain(uint8_t* __restrict line, int64_t width, const uint8_t* here, const uint8_t* above,
                     const uint8_t* below) {
  auto gray = [line](int64_t k) {
    uint8_t* p = line + 3 * k;
    const uint8_t level = static_cast<uint8_t>((p[0] + 2 * p[1] + p[2]) >> 2);
    p[0] = p[1] = p[2] = level;
  };
  int64_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const uint64_t word = LoadWord(here + x) | LoadWord(above + x) | LoadWord(below + x);
    if (word == 0) continue;
    // Bit 7 of each byte that is not 0, then those columns one by one.
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    for (uint64_t left = (((word & kLow7) + kLow7) | word) & ~kLow7; left != 0; left &= left - 1)
      gray(x + __builtin_ctzll(left) / 8);
  }
  for (; x < width; ++x)
    if (here[x] != 0 || above[x] != 0 || below[x] != 0) gray(x);
}

namespace {

// Columns of one block; the blocks of a line start at the same columns on
// every line, so a block's keys meet the keys of the same columns.
constexpr int64_t kBlock = 32;
// A whole page comes from memory, not the cache: the classification of
// its lines asks for the bytes this far ahead of the block it reads (into
// the next line near the line's end; a prefetch never faults). Lines of
// the band ring are in the cache already.
constexpr int64_t kPrefetchAhead = 2048;

// Class indices of eight pixels as 32-bit lanes, four pixels to a 128-bit
// half; reads 4 bytes past the eighth pixel.
__attribute__((target("avx2"))) inline __m256i EightIndices(const uint8_t* p) {
  // Each 32-bit lane takes one pixel's three bytes.
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i bytes = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
  // Every byte's top five bits (the 16-bit shift brings no bit into a byte
  // that the mask keeps), then (b0 x 32 + b1) x 32 + b2 as ClassIndex.
  const __m256i fives =
      _mm256_and_si256(_mm256_srli_epi16(_mm256_shuffle_epi8(bytes, spread), 3), _mm256_set1_epi8(31));
  const __m256i pairs = _mm256_maddubs_epi16(fives, _mm256_set1_epi32(0x00010120));
  return _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010020));
}

// Class indices of sixteen pixels as 16-bit lanes in the order KeySlot
// gives; reads 4 bytes past the last pixel.
__attribute__((target("avx2"))) inline __m256i SixteenIndices(const uint8_t* p) {
  return _mm256_packus_epi32(EightIndices(p), EightIndices(p + 24));
}

// Lane of column `column` (0 to 15) in SixteenIndices: the pack
// interleaves the two halves of its operands.
constexpr int KeySlot(int column) { return (column & 3) | ((column & 4) << 1) | ((column & 8) >> 1); }

// The packed judge table as shuffle tables, and the constants of
// JudgeFlags. Each is made opaque to the compiler once per line: it keeps
// them in registers (or on the stack) rather than building them again in
// the loop.
struct JudgeShuffles {
  // Piece 0 of the 128-byte table, then piece k XOR piece k - 1.
  __m256i steps[8];
  __m256i sixteen, low_two, bit_of, one;
};

__attribute__((target("avx2"))) inline void Opaque(__m256i& value) { asm("" : "+x"(value)); }

__attribute__((target("avx2"))) inline JudgeShuffles MakeJudgeShuffles(const PackedJudge& judge) {
  JudgeShuffles s;
  __m256i before = _mm256_setzero_si256();
  for (int k = 0; k < 8; ++k) {
    const __m256i piece =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(judge.bits + 16 * k)));
    s.steps[k] = _mm256_xor_si256(piece, before);
    before = piece;
    Opaque(s.steps[k]);
  }
  s.sixteen = _mm256_set1_epi8(16);
  s.low_two = _mm256_set1_epi8(3);
  // Bit now % 8 for now % 16 (classes are below 32, bit 7 of now is 0).
  s.bit_of = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,  //
                              1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  s.one = _mm256_set1_epi8(1);
  Opaque(s.sixteen);
  Opaque(s.low_two);
  Opaque(s.bit_of);
  Opaque(s.one);
  return s;
}

// Whether the packed judge bit of (previous, now) is set, as 0 or 1, for
// 32 columns: byte previous x 4 + now / 8 of the 128-byte table, then bit
// now % 8. Byte i is piece i / 16's byte i % 16: the XOR of the steps 0 ..
// i / 16 at i % 16, the shuffles of the later steps taking indices below 0
// (bit 7 set), which give 0.
__attribute__((target("avx2"))) inline __m256i JudgeFlags(const JudgeShuffles& s, __m256i previous, __m256i now) {
  // Classes are below 32: the 16-bit shifts move no bit across a byte.
  __m256i index =
      _mm256_or_si256(_mm256_slli_epi16(previous, 2), _mm256_and_si256(_mm256_srli_epi16(now, 3), s.low_two));
  __m256i byte = _mm256_shuffle_epi8(s.steps[0], index);
  for (int k = 1; k < 8; ++k) {
    index = _mm256_sub_epi8(index, s.sixteen);
    byte = _mm256_xor_si256(byte, _mm256_shuffle_epi8(s.steps[k], index));
  }
  return _mm256_min_epu8(_mm256_and_si256(byte, _mm256_shuffle_epi8(s.bit_of, now)), s.one);
}

// Classes and keys of one block; reads 4 bytes past the last pixel. A
// block whose keys are all those of the line before keeps its classes
// without a lookup.
__attribute__((target("avx2"))) inline void ClassifyBlock(const uint8_t* line, const uint8_t* classes,
                                                          const uint8_t* previous, uint8_t* current, uint16_t* keys) {
  const __m256i low = SixteenIndices(line), high = SixteenIndices(line + 48);
  auto* key_vectors = reinterpret_cast<__m256i*>(keys);
  const __m256i stayed = _mm256_and_si256(_mm256_cmpeq_epi16(low, _mm256_loadu_si256(key_vectors)),
                                          _mm256_cmpeq_epi16(high, _mm256_loadu_si256(key_vectors + 1)));
  _mm256_storeu_si256(key_vectors, low);
  _mm256_storeu_si256(key_vectors + 1, high);
  if (_mm256_movemask_epi8(stayed) != -1) {
    // One byte store a class: the judge pass loads them long after. (The
    // compiler takes the keys out of the vectors, which spares the load
    // ports the lookups need.)
    alignas(32) uint16_t stored[kBlock];
    _mm256_store_si256(reinterpret_cast<__m256i*>(stored), low);
    _mm256_store_si256(reinterpret_cast<__m256i*>(stored + 16), high);
#pragma GCC unroll 32
    for (int j = 0; j < kBlock; ++j) current[j] = classes[stored[16 * (j >> 4) + KeySlot(j & 15)]];
  } else {
    std::memcpy(current, previous, kBlock);
  }
}

// Judge flags of one block; where no class changed and the judge table's
// diagonal is all 0 no column is suspicious.
__attribute__((target("avx2"))) inline void JudgeBlock(const JudgeShuffles& shuffles, bool quiet_diagonal,
                                                       const uint8_t* previous, const uint8_t* current,
                                                       uint8_t* suspicious) {
  const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(previous));
  const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(current));
  __m256i judged = _mm256_setzero_si256();
  if (!quiet_diagonal || _mm256_movemask_epi8(_mm256_cmpeq_epi8(now, before)) != -1)
    judged = JudgeFlags(shuffles, before, now);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(suspicious), judged);
}

}  // namespace

int64_t KeyCount(int64_t width) { return width + kBlock; }

// The classes of the whole line first, then its judge flags: the judge
// step's vector loads come long after the byte stores of the classes.
__attribute__((target("avx2"))) void ClassifyAndJudgeAvx2(const uint8_t* line, int64_t width,
                                                          const uint8_t* classes, const PackedJudge& judge,
                                                          const uint8_t* previous, uint8_t* current,
                                                          uint8_t* suspicious, uint16_t* keys, bool page_line) {
  int64_t x = 0;
  if (page_line) {
    for (; x + kBlock + 2 <= width; x += kBlock) {
      // An address, not a pointer into the line: it may lie past its end.
      const auto* ahead =
          reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(line + 3 * x) + kPrefetchAhead);
      _mm_prefetch(ahead, _MM_HINT_T0);
      _mm_prefetch(ahead + 64, _MM_HINT_T0);
      ClassifyBlock(line + 3 * x, classes, previous + x, current + x, keys + x);
    }
  } else {
    for (; x + kBlock + 2 <= width; x += kBlock)
      ClassifyBlock(line + 3 * x, classes, previous + x, current + x, keys + x);
  }
  // The last columns (up to 33) through buffers of a block and its reach;
  // the keys have room for a whole block past the line.
  while (x < width) {
    const int64_t columns = std::min(kBlock, width - x);
    uint8_t pixels[3 * kBlock + 4] = {}, before[kBlock] = {}, now[kBlock];
    std::memcpy(pixels, line + 3 * x, static_cast<size_t>(3 * columns));
    std::memcpy(before, previous + x, static_cast<size_t>(columns));
    ClassifyBlock(pixels, classes, before, now, keys + x);
    std::memcpy(current + x, now, static_cast<size_t>(columns));
    x += columns;
  }
  const JudgeShuffles shuffles = MakeJudgeShuffles(judge);
  x = 0;
  for (; x + kBlock <= width; x += kBlock)
    JudgeBlock(shuffles, judge.quiet_diagonal, previous + x, current + x, suspicious + x);
  if (x < width) {
    const int64_t columns = width - x;
    uint8_t before[kBlock] = {}, now[kBlock] = {}, judged[kBlock];
    std::memcpy(before, previous + x, static_cast<size_t>(columns));
    std::memcpy(now, current + x, static_cast<size_t>(columns));
    JudgeBlock(shuffles, judge.quiet_diagonal, before, now, judged);
    std::memcpy(suspicious + x, judged, static_cast<size_t>(columns));
  }
}

namespace {

// Shuffles within each 128-bit half, which holds 16 pixels as three
// 16-byte pieces: Gather picks channel c of the 16 pixels from piece
// `part`; Spread fills piece `part` from one byte a pixel.
constexpr std::array<int8_t, 32> Gather(int channel, int part) {
  std::array<int8_t, 32> pick{};
  for (int i = 0; i < 16; ++i) {
    const int byte = 3 * i + channel;
    pick[i] = pick[i + 16] = static_cast<int8_t>(byte / 16 == part ? byte % 16 : -128);
  }
  return pick;
}

constexpr std::array<int8_t, 32> Spread(int part) {
  std::array<int8_t, 32> pick{};
  for (int i = 0; i < 16; ++i) pick[i] = pick[i + 16] = static_cast<int8_t>((16 * part + i) / 3);
  return pick;
}

__attribute__((target("avx2"))) inline __m256i Pick(const std::array<int8_t, 32>& bytes) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes.data()));
}

}  // namespace

__attribute__((target("avx2"))) void GrayMarkedAvx2(uint8_t* line, int64_t width, const uint8_t* here,
                                                    const uint8_t* above, const uint8_t* below) {
  static constexpr std::array<int8_t, 32> kGather[3][3] = {
      {Gather(0, 0), Gather(0, 1), Gather(0, 2)},
      {Gather(1, 0), Gather(1, 1), Gather(1, 2)},
      {Gather(2, 0), Gather(2, 1), Gather(2, 2)},
  };
  static constexpr std::array<int8_t, 32> kSpread[3] = {Spread(0), Spread(1), Spread(2)};
  const __m256i one = _mm256_set1_epi8(1);
  int64_t x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i marked = _mm256_or_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here + x)),
        _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + x)),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(below + x))));
    const __m256i unmarked = _mm256_cmpeq_epi8(marked, _mm256_setzero_si256());
    if (_mm256_movemask_epi8(unmarked) == -1) continue;
    // Each 128-bit half holds 16 pixels: pieces k and k + 3 of the 96 bytes.
    uint8_t* p = line + 3 * x;
    __m256i piece[3];
    for (int k = 0; k < 3; ++k)
      piece[k] = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48 + 16 * k)), 1);
    __m256i plane[3];
    for (int c = 0; c < 3; ++c)
      plane[c] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(piece[0], Pick(kGather[c][0])),
                                                 _mm256_shuffle_epi8(piece[1], Pick(kGather[c][1]))),
                                 _mm256_shuffle_epi8(piece[2], Pick(kGather[c][2])));
    // (r + 2 g + b) >> 2 is the floor mean of g and the floor mean of r
    // and b; a floor mean is the rounded one less the odd bit.
    const __m256i red_blue = _mm256_sub_epi8(_mm256_avg_epu8(plane[0], plane[2]),
                                             _mm256_and_si256(_mm256_xor_si256(plane[0], plane[2]), one));
    const __m256i level = _mm256_sub_epi8(_mm256_avg_epu8(red_blue, plane[1]),
                                          _mm256_and_si256(_mm256_xor_si256(red_blue, plane[1]), one));
    for (int k = 0; k < 3; ++k) {
      const __m256i keep = _mm256_shuffle_epi8(unmarked, Pick(kSpread[k]));
      const __m256i out = _mm256_blendv_epi8(_mm256_shuffle_epi8(level, Pick(kSpread[k])), piece[k], keep);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * k), _mm256_castsi256_si128(out));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48 + 16 * k), _mm256_extracti128_si256(out, 1));
    }
  }
  GrayMarkedPlain(line + 3 * x, width - x, here + x, above + x, below + x);
}

}  // namespace color_gap

void CZelColorGap::Search(int64_t row, const uint8_t* line, bool page_line) {
  ClearMarks(row);
  uint8_t* current = m_currentClasses.data();
  const uint8_t* previous = m_previousClasses.data();
  uint8_t* suspicious = m_suspicious.data();
  const int64_t width = m_width;
  if (m_wide) {
    ClassifyAndJudgeAvx2(line, width, m_classTable.data(), m_packedJudge, previous, current, suspicious,
                         m_keys.data(), page_line);
  } else {
    ClassifyAndJudgePlain(line, width, m_classTable.data(), m_judgeTable.data(), previous, current, suspicious);
  }
  // A column whose change is not suspicious only closes its run; 32
  // columns at a time where none is suspicious, else eight, then the
  // suspicious ones of the word one by one.
  int8_t* start = m_runStart.data();
  auto search_word = [&](int64_t at) {
    const uint64_t flags = LoadWord(suspicious + at);
    if (flags == 0) {
      std::memset(start + at, 0xFF, 8);
      return;
    }
    const uint64_t kept = flags * 0xFF;  // flags are 0 or 1 a byte
    const uint64_t starts = (LoadWord(start + at) & kept) | ~kept;
    std::memcpy(start + at, &starts, sizeof starts);
    for (uint64_t left = flags; left != 0; left &= left - 1) {
      const int64_t k = at + __builtin_ctzll(left) / 8;
      SearchColumn(k, previous[k], current[k], row);
    }
  };
  int64_t x = 0;
  for (; x + 32 <= width; x += 32) {
    if ((LoadWord(suspicious + x) | LoadWord(suspicious + x + 8) | LoadWord(suspicious + x + 16) |
         LoadWord(suspicious + x + 24)) == 0) {
      std::memset(start + x, 0xFF, 32);
      continue;
    }
    for (int64_t at = x; at < x + 32; at += 8) search_word(at);
  }
  for (; x + 8 <= width; x += 8) search_word(x);
  for (; x < width; ++x) {
    if (suspicious[x] == 0) {
      start[x] = -1;
    } else {
      SearchColumn(x, previous[x], current[x], row);
    }
  }
  m_previousClasses.swap(m_currentClasses);
}

// A suspicious change of one column.
void CZelColorGap::SearchColumn(int64_t x, uint8_t previous, uint8_t current, int64_t row) {
  int8_t& start = m_runStart[x];
  if ((current & kNeutralBit) == 0) {
    if (start == Ring(row - kLongestRun)) {
      CheckDoubt(x, start, row);
      start = static_cast<int8_t>(row);
    } else if (start < 0 && (previous & kNeutralBit) != 0) {
      start = static_cast<int8_t>(Ring(row - 1));
    }
  } else if (start >= 0) {
    CheckDoubt(x, start, row);
    start = -1;
  }
}

void CZelColorGap::CheckDoubt(int64_t x, int64_t start, int64_t row) {
  // Marks are bytes: the ring's base and stride are read once, not again
  // after every mark stored.
  uint8_t* const column = m_ColorGapMap->img() + x;
  const int64_t stride = m_ColorGapMap->sync();
  // Rows start .. row around the ring, at most kLongestRun + 1 of them.
  const int64_t rows = std::min(Ring(row - start), kLongestRun) + 1;
  for (int64_t n = 0, r = start; n < rows; ++n, r = Ring(r + 1)) column[r * stride] = 1;
  const uint32_t run = (1u << rows) - 1;
  m_markedRows |= ((run << start) | (run >> (kRingLines - start))) & ((1u << kRingLines) - 1);
}

void CZelColorGap::SideCheck(int64_t row) {
  if (RowMarked(row)) SideCheckRow(marks(row), m_width);
}

void CZelColorGap::Correct(int64_t row, uint8_t* line) {
  const int64_t up = Ring(row - 1), down = Ring(row + 1);
  if (!RowMarked(row) && !RowMarked(up) && !RowMarked(down)) return;
  const uint8_t* here = marks(row);
  const uint8_t* above = marks(up);
  const uint8_t* below = marks(down);
  if (m_wide) {
    GrayMarkedAvx2(line, m_width, here, above, below);
  } else {
    GrayMarkedPlain(line, m_width, here, above, below);
  }
}

void CZelColorGap::SideCheckLast() {
  if (numLine >= kDelayLines) {
    const int64_t first = Ring(numLine - kDelayLines);
    for (int64_t k = 0; k < kLongestRun; ++k) SideCheck(Ring(first + k));
    ClearMarks(Ring(first + kLongestRun));
  } else {
    for (int64_t k = 0; k < numLine; ++k) SideCheck(k);
    ClearMarks(numLine);
  }
}

void CZelColorGap::FirstProcess(const tagZELIMAGEINFO& src) {
  std::memcpy(ring_line(0), src.lpImage, static_cast<size_t>(3 * m_width));
  TakeFirstLine(ring_line(0));
  numLine = 1;
}

int64_t CZelColorGap::DueLines(int64_t lines) const {
  return std::max<int64_t>(0, numLine + lines - std::max(numLine, kDelayLines));
}

int64_t CZelColorGap::Process(uint8_t* out, const tagZELIMAGEINFO& src, int64_t first) {
  int64_t written = 0;
  for (int64_t y = first; y < src.lHeight; ++y) {
    const int64_t row = Ring(numLine);
    std::memcpy(ring_line(row), src.lpImage + y * src.lSync, static_cast<size_t>(3 * m_width));
    Search(row, ring_line(row), false);
    if (numLine >= kLongestRun) SideCheck(Ring(row - kLongestRun));
    if (numLine >= kDelayLines) {
      const int64_t due = Ring(row - kDelayLines);
      Correct(due, ring_line(due));
      std::memcpy(out + written * m_lineSize, ring_line(due), static_cast<size_t>(3 * m_width));
      ++written;
    }
    ++numLine;
  }
  return written;
}

int64_t CZelColorGap::ProcessLast(uint8_t* out) {
  SideCheckLast();
  const int64_t pending = PendingLines();
  const int64_t first = numLine < kDelayLines ? 0 : numLine - kDelayLines;
  for (int64_t k = 0; k < pending; ++k) {
    const int64_t row = Ring(first + k);
    Correct(row, ring_line(row));
    std::memcpy(out + k * m_lineSize, ring_line(row), static_cast<size_t>(3 * m_width));
  }
  return pending;
}

void CZelColorGap::PageProcess(const tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src) {
  const int64_t height = src.lHeight;
  auto target = [&](int64_t y) { return dst.lpImage + y * dst.lSync; };
  const size_t bytes = static_cast<size_t>(std::min(dst.lSync, src.lSync));
  const bool copied = dst.lpImage != src.lpImage;
  // Apart pages are copied line by line just before each line is searched,
  // while it is in the cache; overlapping ones all at once first (from the
  // far end when the destination lies above the source, so that no line is
  // overwritten before it moved), and then searched where they are now.
  const auto from = reinterpret_cast<uintptr_t>(src.lpImage), to = reinterpret_cast<uintptr_t>(dst.lpImage);
  const bool apart = to + static_cast<uintptr_t>(height * dst.lSync) <= from ||
                     from + static_cast<uintptr_t>(height * src.lSync) <= to;
  if (copied && !apart) {
    for (int64_t n = 0; n < height; ++n) {
      const int64_t y = to > from ? height - 1 - n : n;
      std::memmove(target(y), src.lpImage + y * src.lSync, bytes);
    }
  }
  const tagZELIMAGEINFO& lines = copied && !apart ? dst : src;
  auto source = [&](int64_t y) { return lines.lpImage + y * lines.lSync; };
  auto bring = [&](int64_t y) {
    if (copied && apart) std::memcpy(target(y), source(y), bytes);
  };
  bring(0);
  TakeFirstLine(source(0));
  numLine = 0;
  for (int64_t n = 1; n <= kLongestRun; ++n) {
    bring(n);
    Search(n, source(n), true);
    ++numLine;
  }
  SideCheck(0);
  for (int64_t n = kDelayLines; n < height; ++n) {
    bring(n);
    Search(Ring(n), source(n), true);
    SideCheck(Ring(n - kLongestRun));
    Correct(Ring(n - kDelayLines), target(n - kDelayLines));
    ++numLine;
  }
  SideCheckLast();
  for (int64_t n = height - kDelayLines; n < height; ++n) Correct(Ring(n), target(n));
}

ZELIP_EXPORT long ColorGapCorrect(tagZELIMAGEINFO* dst, tagZELIMAGEINFO* src, COLORGAPINFO* info) {
  return GuardExport(
      [&]() -> long {
        if (dst == nullptr || src == nullptr || info == nullptr || info->dwSize <= 23) return kInvalid;
        const bool final_call = info->bPageMode != 0;
        const int64_t room = dst->lHeight;
        auto* engine = static_cast<CZelColorGap*>(info->pObject);
        int64_t written = 0;
        if (engine == nullptr) {
          if (dst->dwRGBOrder != 0 || src->dwRGBOrder != 0 || !IsColourPage(*src)) return kInvalid;
          COLORGAPINFO record;
          std::memset(&record, 0, sizeof record);
          std::memcpy(&record, info, std::min<size_t>(info->dwSize, kRecordBytes));
          if (final_call && src->lHeight >= kRingLines) {
            if (dst != src && (dst->lWidth != src->lWidth || dst->lHeight != src->lHeight)) return kNoMemory;
            if (!IsColourPage(*dst)) return kInvalid;
            CZelColorGap page;
            const uint32_t initialised = page.Initialize(*src, record);
            if (initialised != 0) return static_cast<long>(initialised);
            info->lDelayLines = kDelayLines;
            page.PageProcess(*dst, *src);
            return 0;
          }
          if (!HoldsBandLines(*dst, src->lSync, src->lWidth)) return kInvalid;
          if (room < std::max<int64_t>(0, src->lHeight - kDelayLines)) return kInvalid;
          auto created = std::make_unique<CZelColorGap>();
          const uint32_t initialised = created->Initialize(*src, record);
          if (initialised != 0) return static_cast<long>(initialised);
          info->lDelayLines = kDelayLines;
          created->FirstProcess(*src);
          written = created->Process(dst->lpImage, *src, 1);
          engine = created.release();
          info->pObject = engine;
        } else {
          if (!IsColourPage(*src) || src->lWidth != engine->width()) return kInvalid;
          if (!HoldsBandLines(*dst, engine->line_size(), engine->width())) return kInvalid;
          if (room < engine->DueLines(src->lHeight)) return kInvalid;
          written = engine->Process(dst->lpImage, *src, 0);
        }
        dst->lHeight = written;
        if (!final_call) return 0;
        if (room < written + engine->PendingLines()) return kInvalid;
        dst->lHeight += engine->ProcessLast(dst->lpImage + written * engine->line_size());
        delete engine;
        info->pObject = nullptr;
        return 0;
      },
      [](int64_t code) -> long { return static_cast<long>(code); });
}

ZELIP_EXPORT void ReleaseColorGapHandle(COLORGAPINFO* info) {
  if (info == nullptr || info->dwSize <= 23) return;
  delete static_cast<CZelColorGap*>(info->pObject);
  info->pObject = nullptr;
}
