// Paper-edge engine of both sides of a sheet on a light backing (second
// generation). The sheet's shadow shows at the top end on one side and at
// the bottom end on the other; each side takes the edge it does not see from
// the other side, mirrored left to right and moved by the line offset.
// One object per sheet and caller; not for two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "zelip/src/detect/detect_size3.h"
#include "zelip/src/imgset/imgset.h"

class CDetectSizeWithDuplex2 {
 public:
  struct tagOPTION {  // 176 bytes
    uint32_t size;    // 176
    uint8_t unused4[36];
    int64_t unused40;
    int64_t page_length;       // lines; 0: none
    int64_t length_tolerance;  // lines
    int64_t top_margin;        // lines
    int64_t left_margin;       // columns
    int64_t right_margin;      // columns
    int64_t unused88;
    int64_t corner_margin;     // pixels; negative: 1 mm
    int64_t trim_length;       // millimetres; negative: 5
    int64_t line_offset;       // lines the back lags the front
    uint8_t front_side;        // result: front when set, else back
    uint8_t unused121[7];
    int64_t bottom_edge_th;    // negative: 40
    int64_t top_edge_th;
    int64_t bottom_bright_th;  // negative: 100
    int64_t top_bright_th;
    uint8_t slant_from_bottom_front;
    uint8_t slant_from_bottom_back;
    uint8_t reverse;           // first image read bottom-up
    uint8_t unused163;
    uint8_t flags;             // bit 0 thin shadow windows, bit 1 no length checks
    uint8_t unused165[3];
    int64_t median_length;     // micrometres; <= 0: 1000
  };
  typedef tagOPTION OPTION;
  using tagDETECTSIZEINFO = CDetectSize3::tagDETECTSIZEINFO;

  // One side's edge: a line per column, -1 for none.
  class CEdge {
   public:
    virtual ~CEdge() = default;
    virtual void init(const CImg::tagIMGSET& view);
    virtual void normalize(int64_t a, int64_t b);
    int64_t getLeftEdge() const;
    int64_t getRightEdge() const;
    std::vector<int64_t> edge;
    std::vector<int64_t> counter;
  };

  // Line pointers into the caller's bands; the lines still needed are
  // copied at a band's end.
  class CImgLineBuffer {
   public:
    void init(const CImg::tagIMGSET& view);
    void push_back(const unsigned char* line) { m_lines.push_back(line); }
    void pop_front();
    void stackRemainImg();
    const unsigned char* line(int64_t number) const {
      return m_lines[static_cast<size_t>(number - m_removed)];
    }
    int64_t count() const { return static_cast<int64_t>(m_lines.size()); }
    bool holds(int64_t number) const { return number >= m_removed && number - m_removed < count(); }
    int64_t removed() const { return m_removed; }
    int64_t step() const { return m_step; }

   private:
    std::deque<const unsigned char*> m_lines;
    std::deque<std::unique_ptr<unsigned char[]>> m_owned;  // the first entries' copies
    int64_t m_line_length = 0;
    int64_t m_step = 1;
    int64_t m_removed = 0;
  };

  // A shadow-run filter over one image.
  class CEdgeFlt_ShadowEdge : public CEdge {
   public:
    enum class Kind { kTop, kTopThin, kBottom, kBottomThin };
    explicit CEdgeFlt_ShadowEdge(Kind kind) : m_kind(kind) {}
    void init(const CImg::tagIMGSET& view, int64_t trim_mm);
    void normalize(int64_t a, int64_t b) override;
    // Line a's pixels against the lines the kind compares them with: the
    // line pointers taken once and each kind's loop without branches, four
    // pixels a step where the processor has AVX2 and vector_lines is on
    // (filterLinePlain, their twin, looks every line up at every pixel).
    bool vector_lines = true;
    void filterLine(const CImgLineBuffer& queue, int64_t width, int64_t a, int64_t limit, int64_t threshold);
    void filterLinePlain(const CImgLineBuffer& queue, int64_t width, int64_t a, int64_t limit, int64_t threshold);
    void noizegate(int64_t xres, int64_t yres);
    // flat_continues: a flat step never stops the walk (a bottom edge of
    // the first generation stops only at a rising step).
    void trim(bool top, bool flat_continues = false);
    void inverse(int64_t n);
    bool top_kind() const { return m_kind == Kind::kTop || m_kind == Kind::kTopThin; }
    int64_t above() const { return m_above; }
    int64_t below() const { return m_below; }
    int64_t median_length = 1000;

   private:
    Kind m_kind;
    int64_t m_above = 0, m_below = 0;
    int64_t m_trim = 0;
    // Top kinds, vector loop: the first columns of the four-column blocks
    // not yet all settled (a settled column's state no longer changes),
    // built for vector loops ending at m_open_end (-1: to be built).
    std::vector<int32_t> m_open;
    int64_t m_open_end = -1;
  };

  CDetectSizeWithDuplex2() = default;
  virtual ~CDetectSizeWithDuplex2() = default;

  int Initialize(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back, const tagOPTION& option,
                 bool swap);
  int first(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back) { return piece(front, back); }
  int mid(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back) { return piece(front, back); }
  int last(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back);
  int result(tagDETECTSIZEINFO& info, const tagOPTION& option);
  int get_current_option(tagOPTION& option) const;

  int64_t delay() const { return m_delay; }

 private:
  int piece(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back);
  void runLine(const unsigned char* a_line, const unsigned char* b_line);
  void fixEdge();
  bool calc_slant_core(const std::vector<int64_t>& e, bool top, int64_t first, int64_t last,
                       Zel::tagPOINT& slant) const;
  void side_result(bool side_a, tagDETECTSIZEINFO& info);
  void roll_back(tagDETECTSIZEINFO& info, const CImg::tagIMGSET& view, bool offset_applies) const;

  bool m_swap = false;
  tagOPTION m_option{};
  int64_t m_end_margin = 0;
  int64_t m_corner_margin = 0;
  bool m_initialized = false;
  bool m_fixed = false;
  // Runner: A is read by the bottom-shadow filter (or a top one in reverse).
  std::unique_ptr<CEdgeFlt_ShadowEdge> m_filter_a, m_filter_b;
  CEdge m_bottom_b, m_top_a;
  CImg::tagIMGSET m_view_a{}, m_view_b{};
  CImgLineBuffer m_queue_a, m_queue_b;
  int64_t m_offset = 0;  // as handed to the filter stage
  int64_t m_delay = 0;
};

// Whether the corners of a result cross over for its slant: the record
// is then rolled back.
bool CornersCrossOver(const CDetectSizeWithDuplex2::tagDETECTSIZEINFO& info);

static_assert(sizeof(CDetectSizeWithDuplex2::tagOPTION) == 176, "duplex option record is 176 bytes");
static_assert(offsetof(CDetectSizeWithDuplex2::tagOPTION, page_length) == 48, "page length at 48");
static_assert(offsetof(CDetectSizeWithDuplex2::tagOPTION, corner_margin) == 96, "corner margin at 96");
static_assert(offsetof(CDetectSizeWithDuplex2::tagOPTION, line_offset) == 112, "line offset at 112");
static_assert(offsetof(CDetectSizeWithDuplex2::tagOPTION, front_side) == 120, "side at 120");
static_assert(offsetof(CDetectSizeWithDuplex2::tagOPTION, bottom_edge_th) == 128, "thresholds at 128");
static_assert(offsetof(CDetectSizeWithDuplex2::tagOPTION, slant_from_bottom_front) == 160, "slant at 160");
static_assert(offsetof(CDetectSizeWithDuplex2::tagOPTION, reverse) == 162, "reverse at 162");
static_assert(offsetof(CDetectSizeWithDuplex2::tagOPTION, flags) == 164, "flags at 164");
static_assert(offsetof(CDetectSizeWithDuplex2::tagOPTION, median_length) == 168, "median at 168");
