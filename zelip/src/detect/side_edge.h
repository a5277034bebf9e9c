// Page-edge engine for sheets on a black backing: the sheet is bright and
// its surroundings dark. Line by line it records where the sheet begins and
// ends from both sides and, per column, its first and last line; the result
// step fits the sheet's direction and corners to those four profiles.
// Per-line edges live in 1024-line blocks made as the page grows.
// One object per page and caller; not for two threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "border/zelip/records/image_record.h"

class CDetectSlantAndSize_SideEdge {
 public:
  struct tagOPTION {  // the engine keeps the first 128 bytes
    uint32_t size;
    uint8_t unused4[84];
    int32_t threshold;   // brighter than this is sheet
    uint8_t unused92[12];
    int64_t worm_size;   // micrometres: the shortest bright run that counts
    int64_t side_margin; // micrometres ignored at both image borders
    uint8_t unused120[8];
  };
  typedef tagOPTION OPTION;
  static constexpr uint32_t kKeptOption = 128;
  static constexpr int64_t kBlockLines = 1024;
  static constexpr int64_t kBlocks = 64;
  static constexpr int64_t kMaxLines = kBlocks * kBlockLines;
  // Per-line edge columns in blocks of kBlockLines: entry l % kBlockLines of
  // block l / kBlockLines belongs to line l, -1 for no edge. A block is made
  // (all -1) when its first line is fed; later blocks are null.
  using EdgeBlock = std::unique_ptr<int64_t[]>;
  using EdgeTable = std::array<EdgeBlock, kBlocks>;

  CDetectSlantAndSize_SideEdge() = default;
  virtual ~CDetectSlantAndSize_SideEdge() = default;

  int Initialize(const tagZELIMAGEINFO* image, const tagOPTION* option);
  int Image(const tagZELIMAGEINFO* band);
  int Calc(const tagOPTION* option);
  // rect: left, bottom, right, top in the fields of a tagRECT, in this order.
  int GetResult(Zel::tagRECT* rect, Zel::tagPOINT* slant, Zel::tagPOINT* points) const;
  // Copies the kept option record back into `option`, up to its own size
  // (at most 128 bytes), and leaves its size field as it was. 0; 0x800C000A
  // for a null record.
  int GetInformation(tagOPTION* option) const;
  void Release();
  // The left (true: the sheet's first column per line) or the right block
  // table (its last column per line).
  const EdgeTable& GetEdgePointCore(bool left) const;

  // One line of a page of three samples in pixel order, starting past the
  // side margin, with the sheet judged on the second sample alone (bright
  // when it is at or above the threshold); otherwise as Line's colour rule,
  // and counted as Line counts. Line judges all three samples instead and
  // never uses this. 0, or Line's failures; 0x800C000A for a null line or
  // a page that is not three samples in pixel order.
  int ColorLine(const unsigned char* line);

  int64_t lines() const { return m_lines; }
  const Zel::tagPOINT& slant() const { return m_slant; }
  const tagOPTION& option() const { return m_option; }
  int64_t side_margin_pixels() const { return m_margin_px; }
  const std::vector<int64_t>& top_profile() const { return m_top_raw; }

 private:
  // Which samples tell the sheet from the backing.
  enum class Rule { kGray, kAnySample, kSecondSample };
  int Line(const unsigned char* line);
  int AddAllocate();
  void RunRule(const unsigned char* line, int64_t plane, int64_t step, Rule rule);
  void CombineEdge();  // throws std::bad_alloc
  bool CalcSlant();
  void CalcRect();
  int CalcFourPoint();
  void SetFourPointFromRect();

  int64_t m_lines = 0;
  int64_t m_width = 0, m_bps = 0, m_spp = 0;
  uint32_t m_order = 0;
  int64_t m_xres = 0, m_yres = 0;
  int64_t m_margin_px = 0;
  int64_t m_sync = 0;
  tagOPTION m_option{};
  EdgeTable m_left_blocks, m_right_blocks;
  std::vector<int64_t> m_top_raw, m_bottom_raw;  // per column, as fed
  std::vector<int64_t> m_counter;
  std::vector<int64_t> m_wl, m_wr, m_top, m_bottom;  // worked copies
  Zel::tagPOINT m_slant{0, 0};
  int64_t m_rect[4]{};  // left, bottom, right, top
  Zel::tagPOINT m_points[4]{};
};

// Of four edge directions (top, left, bottom, right), the one that fits a
// right-angled sheet; false when none does.
bool SelectSlantFromSquare(const Zel::tagPOINT (&v)[4], Zel::tagPOINT& slant);
