// Paper-edge engine of one page side on a light backing (second generation).
// Fed the page in bands (or whole), it keeps per column where lasting
// brightness changes and dark shadow bands begin and end; the result step
// turns them into the slant, the rectangle and the four corners, checked for
// plausibility and rolled back to a safe rectangle where a check fails.
// One object per page and caller; not for two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zelip/src/detect/line_delay.h"
#include "zelip/src/imgset/imgset.h"
#include "border/zelip/records/image_record.h"

// Compares every line with the line N - 1 lines earlier, column by column.
class CCalcEdge3 {
 public:
  // mode: the shadow-at-top flag.
  int initialize(const CImg::tagIMGSET& view, uint8_t threshold0, uint8_t threshold1, int64_t gap,
                 int64_t darkness, uint8_t mode, int64_t longest_shadow);
  int start() { return 0; }
  // One line, starting at the sample compared (see piece).
  void search(const unsigned char* line, int64_t* const* vectors);
  // Copies the pending lines into the ring, so the next band is compared
  // with the last lines of this one.
  int end();

  int64_t count() const { return m_count; }
  int64_t gap() const { return m_gap; }

 private:
  void compare(const unsigned char* old_line, const unsigned char* new_line, int64_t* const* vectors);

  uint8_t m_threshold0 = 10;
  uint8_t m_threshold1 = 50;
  int64_t m_gap = 0;
  int64_t m_count = 0;
  int64_t m_darkness = 100;
  int64_t m_longest_shadow = 0;
  int64_t m_width = 0;
  int64_t m_pixel_step = 1;
  int64_t m_line_length = 0;  // bytes kept per ring line
  int64_t m_run_length = 1;   // R: 0.25 mm
  uint8_t m_mode = 0;
  CLineDelay m_delay;
  std::vector<int16_t> m_run;
  std::vector<int16_t> m_shadow_run;
};

class CDetectSize3 {
 public:
  struct tagOPTION {  // 136 bytes
    uint32_t size;    // 136
    uint32_t unused0;
    Zel::tagPOINT check1;  // column, line; checked when all four are >= 0
    Zel::tagPOINT check2;
    int64_t unused40;
    int64_t page_length;       // lines; <= 0 none
    int64_t length_tolerance;  // lines
    int64_t top_margin;        // lines
    int64_t left_margin;       // columns
    int64_t right_margin;      // columns
    int32_t threshold0;        // negative: 10
    int32_t threshold1;        // negative: 50
    int64_t corner_margin;     // negative: 1 mm
    int64_t line_gap;          // <= 0: 1.5 mm
    int64_t longest_shadow;    // <= 0: 1.5 mm
    int64_t darkness;          // <= 0: 100
    uint32_t flags;            // not read
    uint8_t shadow_top;        // 1: the shadow lies at the sheet's top end
    uint8_t slant_from_bottom;
    uint8_t unused134[2];
  };
  typedef tagOPTION OPTION;

  struct tagDETECTSIZEINFO {  // 120 bytes
    uint32_t size;            // 120
    uint32_t unused;
    Zel::tagPOINT points[4];
    Zel::tagPOINT slant;  // (1, 0): no skew
    int64_t left;
    int64_t bottom;
    int64_t right;
    int64_t top;
  };
  typedef tagDETECTSIZEINFO DETECTSIZEINFO;

  CDetectSize3() = default;
  virtual ~CDetectSize3() = default;

  int Initialize(const CImg::tagIMGSET& view, const tagOPTION& option);
  int first(const CImg::tagIMGSET& band) { return piece(band); }
  int mid(const CImg::tagIMGSET& band) { return piece(band); }
  int last(const CImg::tagIMGSET& band);
  virtual int result(tagDETECTSIZEINFO& info, tagOPTION& option);
  // The whole page in one call.
  virtual int result(CImg::tagIMGSET& view, tagDETECTSIZEINFO& info, tagOPTION& option);

  // Read by tests and the variants built on the engine.
  int64_t ten_mm() const { return m_ten_mm; }
  int64_t corner_margin() const { return m_corner_margin; }
  const tagOPTION& option() const { return m_option; }
  int64_t compared_lines() const { return m_calc.count(); }
  bool both_edges_agree() const { return m_agree; }
  const Zel::tagPOINT& slant() const { return m_slant; }
  const std::vector<int64_t>& edge(int index) const { return m_edges[static_cast<size_t>(index)]; }

 protected:
  int piece(const CImg::tagIMGSET& band);

  // First half of the result step.
  void revise_resolution();
  void revise_shadow_edge_data();
  void revise_border_edge_data();
  void remove_noize();
  bool calc_slant_and_width_core(int index, bool top, Zel::tagPOINT& slant, int64_t& first, int64_t& last);
  void calc_slant_and_rect();
  void calc_rect();
  // Second half: corners, scale back, record and checks.
  void calc_points();
  void compare_points_result(const Zel::tagPOINT* box1, const Zel::tagPOINT* box2, int64_t len,
                             Zel::tagPOINT* out);
  void unslanted_points(bool use_shadow_extent);
  void revise_datas();
  void make_result(tagDETECTSIZEINFO& info);
  void revise_result(tagDETECTSIZEINFO& info);
  bool check_inner_error(tagDETECTSIZEINFO& info);
  bool check_image_length(tagDETECTSIZEINFO& info);
  bool check_sensor_pos(tagDETECTSIZEINFO& info);
  bool check_document_line(tagDETECTSIZEINFO& info);
  void roll_back_result(tagDETECTSIZEINFO& info);
  void roll_back_slant_result(tagDETECTSIZEINFO& info);
  void rebuild_points(tagDETECTSIZEINFO& info);

  int top_index() const { return m_option.shadow_top ? 5 : 4; }
  int bottom_index() const { return m_option.shadow_top ? 4 : 5; }
  int64_t common_width() const { return m_common.width; }

  int64_t m_ten_mm = 0;
  int64_t m_corner_margin = 0;
  CImg::tagIMGSET m_page{};
  CImg::tagIMGSET m_common{};
  Zel::tagPOINT m_slant{1, 0};
  int64_t m_left = 0, m_bottom = 0, m_right = 0, m_top = 0;
  Zel::tagPOINT m_points[4]{};
  bool m_agree = false;
  bool m_top_slant = false;
  std::vector<int64_t> m_edges[6];
  int64_t* m_edge_data[6]{};
  tagOPTION m_option{};
  CCalcEdge3 m_calc;
  Zel::tagPOINT m_kept[3]{};
  bool m_initialized = false;
  // What the bands left, restored by every further result.
  bool m_result_taken = false;
  std::vector<int64_t> m_band_edges[4];
  int64_t m_band_ten_mm = 0;
  int64_t m_band_corner_margin = 0;
};

// The engine's corners by name: P0..P3 run from the top-left down when the
// slant, in physical proportion, runs down the page (sx * yres < sy * xres,
// compared without dividing), else from the bottom-left. Order of `named`:
// left-top, right-top, left-bottom, right-bottom.
void AssignSheetCorners(const Zel::tagPOINT (&points)[4], const Zel::tagPOINT& slant, int64_t xres,
                        int64_t yres, Zel::tagPOINT (&named)[4]);

static_assert(sizeof(CDetectSize3::tagOPTION) == 136, "engine option record is 136 bytes");
static_assert(offsetof(CDetectSize3::tagOPTION, threshold0) == 88, "thresholds at 88");
static_assert(offsetof(CDetectSize3::tagOPTION, corner_margin) == 96, "corner margin at 96");
static_assert(offsetof(CDetectSize3::tagOPTION, flags) == 128, "flags at 128");
static_assert(offsetof(CDetectSize3::tagOPTION, shadow_top) == 132, "shadow-at-top at 132");
static_assert(sizeof(CDetectSize3::tagDETECTSIZEINFO) == 120, "engine result record is 120 bytes");
static_assert(offsetof(CDetectSize3::tagDETECTSIZEINFO, slant) == 72, "slant at 72");
static_assert(offsetof(CDetectSize3::tagDETECTSIZEINFO, left) == 88, "rectangle at 88");
