// 3 x 3 pattern filter of 1-bit pages: every pixel whose neighbourhood index
// is flagged is inverted. The index has bit 8 top-left, 7 top, 6 top-right,
// 5 left, 4 the pixel, 3 right, 2 bottom-left, 1 bottom, 0 bottom-right
// (1 black). Lines stream through with one line of delay: the first and
// the last line of a page pass unchanged.
//
// A filter belongs to one tagBINFILTERINFO record and serves one page at a
// time on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "zelip/src/core/zel_ip.h"

// Receives each output line (line_bytes bytes).
using BinFilterSink = std::function<void(const uint8_t* line)>;

// The pattern groups of the mode (0x001 .. 0x200).
class CBinFilter : public CZelIP {
 public:
  CBinFilter(uint32_t mode, int64_t line_bytes, int64_t width);
  virtual void SetMode(uint32_t mode);

  // One source line in (line_bytes bytes); at most one filtered line out.
  void Push(const uint8_t* line, const BinFilterSink& sink);
  // The held line, unchanged; the filter is then ready for a new page.
  void Flush(const BinFilterSink& sink);

  bool Flagged(int index) const { return m_flags[index]; }
  int64_t LineBytes() const { return m_lineBytes; }

 protected:
  // The filtered current line into out; answers the next window's top line.
  virtual const std::vector<uint8_t>& FilterLine(std::vector<uint8_t>& out);
  // Inverts in out pixels 0 .. pixels - 1 whose window over the previous,
  // current and next line is flagged; outside the line is white, or black
  // on the left when asked.
  void FlagPixels(std::vector<uint8_t>& out, int64_t pixels, bool outside_left_black) const;

  bool m_flags[512] = {};
  uint32_t m_mode = 0;
  int64_t m_lineBytes;
  int64_t m_width;
  std::vector<uint8_t> m_prev, m_cur, m_next, m_out;
  bool m_havePrev = false;
  bool m_haveCur = false;
};

// One thickening (or, with 0x2000, thinning) level 1 to 6; the last pixel
// of a line never changes.
class CBinFilter2 : public CBinFilter {
 public:
  CBinFilter2(uint32_t mode, int64_t line_bytes, int64_t width);
  void SetMode(uint32_t mode) override;

  // The level's patterns, ascending (level 1 to 6).
  static std::vector<int> LevelPatterns(int level);

 protected:
  const std::vector<uint8_t>& FilterLine(std::vector<uint8_t>& out) override;
};
