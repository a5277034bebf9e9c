// Paper-edge engine of both sides of a sheet on a light backing (first
// generation). As the second generation, the shadow shows at the top end on
// one side and at the bottom end on the other, and each side takes the edge
// it does not see from the other side, mirrored and moved by the line
// offset; but with the thick shadow filters only, a slant from the top edge
// only, the rectangle taken from the corners and a single length check.
// One object per sheet and caller; not for two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "zelip/src/detect/detect_duplex2.h"
#include "zelip/src/detect/legacy_detect_size.h"
#include "zelip/src/imgset/imgset.h"

class CDetectSizeWithDuplex {
 public:
  struct tagOPTION {  // 160 bytes
    uint32_t size;    // 160
    uint32_t unused4;
    Zel::tagPOINT check1;  // not read
    Zel::tagPOINT check2;
    int64_t unused40;
    int64_t page_length;  // lines; 0: not given
    int64_t unused56;
    int64_t top_margin;     // lines
    int64_t left_margin;    // columns
    int64_t right_margin;   // columns
    int32_t unused88[2];
    int64_t corner_margin;  // pixels; negative: 1 mm
    int64_t trim_length;    // millimetres; negative: 5
    int64_t line_offset;    // lines the second image lags the first
    uint8_t front_side;     // result: front when set, else back
    uint8_t unused121[7];
    int64_t top_edge_th;    // negative: 40
    int64_t bottom_edge_th;
    int64_t top_bright_th;  // negative: 100
    int64_t bottom_bright_th;
  };
  typedef tagOPTION OPTION;
  using tagDETECTSIZEINFO = CDetectSize::tagDETECTSIZEINFO;
  typedef tagDETECTSIZEINFO DETECTSIZEINFO;

  using CEdge = CDetectSizeWithDuplex2::CEdge;
  using CImgLineBuffer = CDetectSizeWithDuplex2::CImgLineBuffer;
  using CEdgeFlt_ShadowEdge = CDetectSizeWithDuplex2::CEdgeFlt_ShadowEdge;

  CDetectSizeWithDuplex() = default;
  CDetectSizeWithDuplex(const CDetectSizeWithDuplex&) = delete;
  CDetectSizeWithDuplex& operator=(const CDetectSizeWithDuplex&) = delete;
  virtual ~CDetectSizeWithDuplex() = default;

  // swap: image A is the back and B the front (the line offset keeps its sign).
  int Initialize(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back, const tagOPTION& option, bool swap);
  int first(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back) { return piece(front, back); }
  int mid(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back) { return piece(front, back); }
  int last(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back);
  int result(tagDETECTSIZEINFO& info, const tagOPTION& option);

  // Read by tests and the detection variant built on the engine.
  int64_t delay() const { return m_delay; }
  int64_t end_margin() const { return m_end_margin; }
  int64_t corner_margin() const { return m_corner_margin; }
  const tagOPTION& option() const { return m_option; }
  // The view of a side as initialised (no pixels): the front or the back.
  const CImg::tagIMGSET& side_view(bool front) const { return front != m_swap ? m_view_a : m_view_b; }
  int64_t trim_lines() const { return m_trim_lines; }

 private:
  int piece(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back);
  void runLine(const unsigned char* a_line, const unsigned char* b_line);
  void fixEdge();
  void side_result(bool side_a, tagDETECTSIZEINFO& info) const;

  bool m_swap = false;
  tagOPTION m_option{};
  int64_t m_end_margin = 0;
  int64_t m_corner_margin = 0;
  int64_t m_trim_lines = 0;
  bool m_initialized = false;
  bool m_fixed = false;
  // Runner: the top-shadow filter reads B, the bottom-shadow filter A.
  std::unique_ptr<CEdgeFlt_ShadowEdge> m_top_filter, m_bottom_filter;
  CEdge m_bottom_b, m_top_a;
  CImg::tagIMGSET m_view_a{}, m_view_b{};
  CImgLineBuffer m_queue_a, m_queue_b;
  int64_t m_delay = 0;
};

static_assert(sizeof(CDetectSizeWithDuplex::tagOPTION) == 160, "duplex option record is 160 bytes");
static_assert(offsetof(CDetectSizeWithDuplex::tagOPTION, page_length) == 48, "page length at 48");
static_assert(offsetof(CDetectSizeWithDuplex::tagOPTION, top_margin) == 64, "top margin at 64");
static_assert(offsetof(CDetectSizeWithDuplex::tagOPTION, corner_margin) == 96, "corner margin at 96");
static_assert(offsetof(CDetectSizeWithDuplex::tagOPTION, trim_length) == 104, "trim length at 104");
static_assert(offsetof(CDetectSizeWithDuplex::tagOPTION, line_offset) == 112, "line offset at 112");
static_assert(offsetof(CDetectSizeWithDuplex::tagOPTION, front_side) == 120, "side at 120");
static_assert(offsetof(CDetectSizeWithDuplex::tagOPTION, top_edge_th) == 128, "thresholds at 128");
static_assert(offsetof(CDetectSizeWithDuplex::tagOPTION, bottom_bright_th) == 152, "limits at 144");
