// Colour fringe correction (ColorGapCorrect): the class and judge tables and
// the 16-line engine that follows every column down the page, marks the
// runs of tinted pixels that a vertical change of class opened and grays
// them. Output lags the input by 13 lines.
//
// Thread use: one engine object serves one image on one thread at a time;
// the tables are built per object.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zelip/src/imgset/imgset.h"
#include "border/zelip/records/color_gap_record.h"
#include "border/zelip/records/image_record.h"

namespace color_gap {

constexpr int64_t kClassTableSize = 32768;
constexpr int64_t kJudgeTableSize = 1024;
constexpr int64_t kRingLines = 16;
constexpr int64_t kDelayLines = 13;
// A run still open this many lines after it opened is marked and restarted.
constexpr int64_t kLongestRun = 12;
constexpr uint32_t kThresholdBlockSize = 56;

// Bit 4 of a class: neutral (classes 16 to 27) or strong colour (31).
constexpr uint8_t kNeutralBit = 0x10;

// t1 .. t13 for a resolution above 0 (rows by dots per inch).
const uint32_t* DefaultThresholds(int64_t dpi);
// Class of every 5-bit colour index by the threshold rules.
void BuildClassTable(const uint32_t thresholds[13], uint8_t* table);
// The table used for a resolution of 0 or less.
const uint8_t* BuiltInClassTable();
const uint8_t* BuiltInJudgeTable();
// Rebuilds a class table for an image whose bytes come in `order`
// (1 BGR, 2 GRB, 3 BRG, 4 RBG, 5 GBR); 0 and above 5 leave it.
void ReorderClassTable(uint8_t* table, uint32_t order);
inline int64_t ClassIndex(const uint8_t* pixel) {
  return (int64_t{pixel[0]} >> 3) * 1024 + (int64_t{pixel[1]} >> 3) * 32 + (pixel[2] >> 3);
}
// The judge table as bits: bit i % 8 of byte i / 8 is set when entry i
// is not 0; quiet_diagonal when every entry of an unchanged class
// (previous x 32 + previous) is 0.
constexpr int64_t kPackedJudgeSize = kJudgeTableSize / 8;
struct PackedJudge {
  uint8_t bits[kPackedJudgeSize];
  bool quiet_diagonal;
};
PackedJudge PackJudgeTable(const uint8_t* judge);
// Classes of a line's pixels into `current`, and 1 into `suspicious` for
// each column whose change from its class in `previous` has a judge entry
// other than 0 (else 0). Classes are below 32. The AVX2 twin gives the
// same bytes from the packed judge table; it keeps the class indices of
// the line's pixels in `keys` (KeyCount(width) of them, all kNoKey before
// a page's first line) for the next line's call, which takes the classes
// of 32 columns whose indices all stayed without a lookup; `page_line`
// when the line lies in a page read from memory (the bytes ahead are
// asked for early).
void ClassifyAndJudgePlain(const uint8_t* line, int64_t width, const uint8_t* classes, const uint8_t* judge,
                           const uint8_t* previous, uint8_t* current, uint8_t* suspicious);
constexpr uint16_t kNoKey = 0xFFFF;
int64_t KeyCount(int64_t width);
void ClassifyAndJudgeAvx2(const uint8_t* line, int64_t width, const uint8_t* classes, const PackedJudge& judge,
                          const uint8_t* previous, uint8_t* current, uint8_t* suspicious, uint16_t* keys,
                          bool page_line);
// Grays each pixel of a line whose column has a mark in `here`, `above` or
// `below`: (r + 2 g + b) / 4, rounded down. The AVX2 twin gives the same
// bytes.
void GrayMarkedPlain(uint8_t* line, int64_t width, const uint8_t* here, const uint8_t* above, const uint8_t* below);
void GrayMarkedAvx2(uint8_t* line, int64_t width, const uint8_t* here, const uint8_t* above, const uint8_t* below);
// Fills single gaps between marks and drops single marks of one mark row;
// column 0 is never changed. The plain twin looks at every byte; the
// other passes over eight bytes that agree with its state at once.
void SideCheckRow(uint8_t* marks, int64_t width);
void SideCheckRowPlain(uint8_t* marks, int64_t width);

}  // namespace color_gap

// Threshold block of one resolution: the caller's block of 56 bytes, else
// the default row; none for a resolution of 0 or less.
class CBuildDefColorGapMap {
 public:
  virtual ~CBuildDefColorGapMap() = default;
  virtual void Init(int64_t resolution, const tagGAPPARAM* block);
  const uint32_t* thresholds() const { return m_thresholds; }
  int64_t resolution() const { return m_resolution; }

 private:
  uint32_t m_block[13] = {};
  const uint32_t* m_thresholds = nullptr;
  int64_t m_resolution = 0;
};

// kProcessor: the AVX2 classification when the processor has it.
enum class ColorGapPath { kProcessor, kPlain };

class CZelColorGap {
 public:
  explicit CZelColorGap(ColorGapPath path = ColorGapPath::kProcessor);
  // Tables and working images for `src`; 0 or a result code. `record` is
  // the caller's record copied to 160 bytes (zero beyond its size).
  uint32_t Initialize(const tagZELIMAGEINFO& src, const COLORGAPINFO& record);
  // Band mode. The first call takes line 0; Process runs source lines
  // `first` .. lHeight - 1 and writes each due line to `out`, one line
  // size apart; both answer the lines written.
  void FirstProcess(const tagZELIMAGEINFO& src);
  int64_t Process(uint8_t* out, const tagZELIMAGEINFO& src, int64_t first);
  // Lines ProcessLast writes.
  int64_t PendingLines() const { return numLine < color_gap::kDelayLines ? numLine : color_gap::kDelayLines; }
  // Lines that become due when `lines` more source lines come.
  int64_t DueLines(int64_t lines) const;
  int64_t ProcessLast(uint8_t* out);
  // Whole page of at least 16 lines into a destination of the same size.
  void PageProcess(const tagZELIMAGEINFO& dst, const tagZELIMAGEINFO& src);

  int64_t width() const { return m_width; }
  int64_t line_size() const { return m_lineSize; }
  const uint8_t* class_table() const { return m_classTable.data(); }
  const uint8_t* judge_table() const { return m_judgeTable.data(); }

 private:
  uint32_t LoadTable(const tagZELIMAGEINFO& src, const COLORGAPINFO& record);
  void BuildColorGapTable(int64_t resolution, const tagGAPPARAM* block);
  void ClassifyLine(const uint8_t* line, uint8_t* classes) const;
  void TakeFirstLine(const uint8_t* line);
  // `page_line`: the line lies in the caller's page, not in the ring.
  void Search(int64_t row, const uint8_t* line, bool page_line);
  void SearchColumn(int64_t x, uint8_t previous, uint8_t current, int64_t row);
  void CheckDoubt(int64_t x, int64_t start, int64_t row);
  void SideCheck(int64_t row);
  void Correct(int64_t row, uint8_t* line);
  void SideCheckLast();
  void ClearMarks(int64_t row);
  uint8_t* ring_line(int64_t row) const { return m_BuffImg->img() + row * m_BuffImg->sync(); }
  uint8_t* marks(int64_t row) const { return m_ColorGapMap->img() + row * m_ColorGapMap->sync(); }
  bool RowMarked(int64_t row) const { return (m_markedRows >> row) & 1; }

  std::unique_ptr<CImg> m_BuffImg;
  std::unique_ptr<CImg> m_ColorGapMap;
  // Per column: the class of the line before and the ring row the open run
  // started in (-1 for none).
  std::vector<uint8_t> m_previousClasses;
  std::vector<uint8_t> m_currentClasses;
  std::vector<int8_t> m_runStart;
  // Whether each column's change on the line searched is suspicious.
  std::vector<uint8_t> m_suspicious;
  // The AVX2 classification's keys of the line before.
  std::vector<uint16_t> m_keys;
  // A ring row of marks may hold a mark only while its bit is set.
  uint32_t m_markedRows = 0;
  int64_t numLine = 0;
  int64_t m_width = 0;
  int64_t m_lineSize = 0;
  std::vector<uint8_t> m_classTable;
  std::vector<uint8_t> m_judgeTable;
  color_gap::PackedJudge m_packedJudge = {};
  bool m_wide;
};
