// Paper-edge engine of one page side on a light backing (first generation).
// Fed the page in bands (or whole), it keeps per column where the leading
// and the trailing edge cross it; the result step turns them into the slant
// (from the leading edge), the rectangle and the four corners, checked for
// plausibility and replaced by the margins' rectangle where a check fails.
// One object per page and caller; not for two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zelip/src/detect/detect_size3.h"
#include "zelip/src/detect/line_delay.h"
#include "zelip/src/imgset/imgset.h"
#include "border/zelip/records/image_record.h"

// Compares every line with the line N - 1 lines earlier, column by column.
class CCalcEdge {
 public:
  int initialize(const CImg::tagIMGSET& view, uint8_t threshold0, uint8_t threshold1, int64_t gap);
  // One line, starting at the sample compared (the second one of colour).
  void search(const unsigned char* line, int64_t* const* vectors);
  // Copies the pending lines into the ring, so the next band is compared
  // with the last lines of this one.
  int end();

  int64_t count() const { return m_count; }
  int64_t gap() const { return m_gap; }
  int64_t run_length() const { return m_run_length; }
  int run_threshold() const { return m_threshold0 < m_threshold1 ? m_threshold0 : m_threshold1; }

 private:
  void compare(const unsigned char* old_line, const unsigned char* new_line, int64_t* const* vectors);

  uint8_t m_threshold0 = 10;
  uint8_t m_threshold1 = 50;
  int64_t m_gap = 1;
  int64_t m_count = 0;
  int64_t m_width = 0;
  int64_t m_pixel_step = 1;
  int64_t m_line_length = 0;  // bytes kept per ring line
  int64_t m_run_length = 1;   // R: 0.25 mm
  CLineDelay m_delay;
  std::vector<uint16_t> m_run;
};

class CDetectSize {
 public:
  struct tagOPTION {  // 120 bytes
    uint32_t size;    // 120
    uint32_t unused4;
    Zel::tagPOINT check1;  // column, line; checked when all four are >= 0
    Zel::tagPOINT check2;
    int64_t unused40;
    int64_t page_length;  // lines; 0: not given
    int64_t unused56;
    int64_t top_margin;     // lines
    int64_t left_margin;    // columns
    int64_t right_margin;   // columns
    int32_t threshold0;     // negative: 10
    int32_t threshold1;     // negative: 50
    int64_t corner_margin;  // pixels; negative: 1 mm
    int64_t line_gap;       // lines; <= 0: 1 mm
    uint8_t flags[8];       // byte 2 bit 0: also search bands with a uniform first line
  };
  typedef tagOPTION OPTION;
  using tagDETECTSIZEINFO = CDetectSize3::tagDETECTSIZEINFO;
  typedef tagDETECTSIZEINFO DETECTSIZEINFO;

  // Per-column edge vectors.
  enum { kBrightening = 0, kDarkening = 1, kLeading = 2, kTrailing = 3 };

  CDetectSize() = default;
  CDetectSize(const CDetectSize&) = delete;
  CDetectSize& operator=(const CDetectSize&) = delete;
  virtual ~CDetectSize() = default;

  int Initialize(const CImg::tagIMGSET& view, const tagOPTION& option);
  int first(const CImg::tagIMGSET& band) { return piece(band); }
  int mid(const CImg::tagIMGSET& band) { return piece(band); }
  int last(const CImg::tagIMGSET& band);
  virtual int result(tagDETECTSIZEINFO& info, tagOPTION& option);
  // The whole page in one call.
  virtual int result(CImg::tagIMGSET& view, tagDETECTSIZEINFO& info, tagOPTION& option);

  // Read by tests and the detection variants built on the engine.
  int64_t ten_mm() const { return m_ten_mm; }
  int64_t corner_margin() const { return m_corner_margin; }
  int64_t compared_lines() const { return m_calc.count(); }
  const CCalcEdge& calc() const { return m_calc; }
  const std::vector<int64_t>& edge(int index) const { return m_edges[static_cast<size_t>(index)]; }
  const CImg::tagIMGSET& page() const { return m_page; }

 protected:
  int piece(const CImg::tagIMGSET& band);

  void revise_edge_data();
  void revise_resolution();
  void remove_noize();
  void calc_slant();
  void calc_rect();
  void calc_points();
  void revise_datas();
  void make_result(tagDETECTSIZEINFO& info) const;
  void revise_result(tagDETECTSIZEINFO& info) const;
  void roll_back_result(tagDETECTSIZEINFO& info) const;

  int64_t m_ten_mm = 0;
  int64_t m_corner_margin = 0;
  CImg::tagIMGSET m_page{};    // the page as initialised, no pixels
  CImg::tagIMGSET m_common{};  // both axes at the lower resolution
  Zel::tagPOINT m_slant{1, 0};
  int64_t m_first = -1, m_last = -1, m_lowest = -1, m_topmost = -1;
  Zel::tagPOINT m_points[4]{};
  std::vector<int64_t> m_edges[4];  // as the bands left them
  int64_t* m_edge_data[4]{};
  std::vector<int64_t> m_work[4];   // the result step's copies
  tagOPTION m_option{};
  CCalcEdge m_calc;
  Zel::tagPOINT m_kept[3]{};  // P0, P3, P2 before the corner margin
  bool m_search_uniform = false;
  bool m_initialized = false;
};

// The engine with a plain result: corners straight from the edge vectors as
// the bands left them (P0 the first, P3 the smallest and P2 the last valid
// darkening entry, P1 the largest trailing entry; (0, 0) where a vector has
// none), slant (1, 0), the rectangle from the corners, no checks. Nothing in
// the system constructs it.
class CDetectSize2 : public CDetectSize {
 public:
  using CDetectSize::result;
  int result(tagDETECTSIZEINFO& info, tagOPTION& option) override;
};

// Helpers both first-generation engines use.

// Brings an edge vector of a view at (xres, yres) to the lower of the two:
// fewer columns when yres < xres, smaller lines when xres < yres.
void NormalizeEdgeToLowerResolution(std::vector<int64_t>& edge, int64_t xres, int64_t yres);

// Slant of one edge from its upper outline over [first, last]: the wider
// flank's steps of at least `shortest`, those near the longest step's slope
// summed; (1, 0) when the outline gives no usable flank, (0, 0) when no
// step is left.
Zel::tagPOINT LegacyEdgeSlant(const int64_t* edge, int64_t first, int64_t last, int64_t shortest);

// The four meeting points of the lines along slant (a, g) and across it
// through the outermost entries of `edges` in columns [from, to]; (P0 left
// trailing, P1 right trailing, P2 right leading, P3 left leading).
void SlantedCorners(int64_t a, int64_t g, const std::vector<const std::vector<int64_t>*>& edges,
                    int64_t from, int64_t to, Zel::tagPOINT (&points)[4]);

// The result record of an undetectable page: slant (1, 0) and the rectangle
// of the margins down to `bottom`.
void RollBackToMargins(CDetectSize::tagDETECTSIZEINFO& info, int64_t left_margin, int64_t top_margin,
                       int64_t right_margin, int64_t width, int64_t bottom);

static_assert(sizeof(CDetectSize::tagOPTION) == 120, "engine option record is 120 bytes");
static_assert(offsetof(CDetectSize::tagOPTION, page_length) == 48, "page length at 48");
static_assert(offsetof(CDetectSize::tagOPTION, top_margin) == 64, "top margin at 64");
static_assert(offsetof(CDetectSize::tagOPTION, threshold0) == 88, "thresholds at 88");
static_assert(offsetof(CDetectSize::tagOPTION, corner_margin) == 96, "corner margin at 96");
static_assert(offsetof(CDetectSize::tagOPTION, line_gap) == 104, "line gap at 104");
static_assert(offsetof(CDetectSize::tagOPTION, flags) == 112, "flags at 112");
