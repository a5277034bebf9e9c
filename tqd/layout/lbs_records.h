// Records shared by every step of the layout analyser: rows of runs and the
// scan request, the region tree with its grounds, and the context. All of
// them live in the caller's buffer; one context is used by one thread at a
// time and holds no pointer outside that buffer except to the caller's page.
// The operations of each step are declared in the header of its file.
#pragma once

#include "tqd/layout/lbs.h"

#include <cstddef>
#include <cstdint>

struct LBS_Ground;
struct LBS_Component;
struct LBS_CcExtra;
struct LBS_ClfyInfo;
struct LBS_Speck;
struct LBS_SkewBounds;
struct LBS_FreeBlock;

// One run of a row as a row source writes it.
struct LBS_Run {
  LBS_Region* component;  // null when written
  uint16_t x0, x1;        // inclusive
  uint16_t links;         // runs of the next row connected to this one
  uint8_t colour;         // 0 background, 1 foreground
  uint8_t flags;          // RUN_* of lbs_components.h, set by detection
};

// A stored run of a component: two columns, inclusive.
struct LBS_StoredRun {
  uint16_t x0, x1;
};

// One row of a component's stored runs.
struct LBS_RowRuns {
  LBS_StoredRun* runs;
  int16_t last;  // number of runs less one
};

// What a scan covers and where a run-based row source reads.
struct LBS_ScanRequest {
  LBS_RowRuns* source;   // rows of the component read, null for the page
  uint16_t source_y0;    // row of source[0]
  uint16_t cont;         // reducers: 1 = continue the run standing at runs[0]
  uint32_t x0, y0, x1, y1;
  uint32_t width, height;
  LBS_Region* source_component;
  LBS_SkewBounds* bounds;  // skewed-rectangle source only
};

enum : uint8_t {
  KIND_SPECK = 3,
  KIND_CC = 13,
  KIND_GROUP = 21,
  KIND_LINE = 53,
  KIND_PARAGRAPH = 85,
  KIND_TABLE = 149,
  KIND_HAS_CHILDREN = 0x10,
};

enum : uint8_t {
  CLASS_NONE = 0,
  CLASS_TEXT = 1,
  CLASS_PICTURE = 4,
  CLASS_STRUCTURED = 5,
  CLASS_HRULE = 6,
  CLASS_VRULE = 7,
  CLASS_SLANTED_RULE = 8,
  CLASS_TABLE_OR_FRAME = 13,
  CLASS_CONTAINER = 14,
  CLASS_TOO_SMALL = 200,
  CLASS_IGNORED = 202,
  CLASS_CELL_INTERIOR = 214,
};

enum : uint8_t { ORIENT_NONE = 0, ORIENT_HORIZONTAL = 2, ORIENT_VERTICAL = 4 };

enum : uint32_t {
  HOLDER = 0x01,
  RGN_FLAG_RATIONALISE = 0x02,
  RGN_FLAG_INVERTED = 0x04,
  RGN_FLAG_SEGMENT_MARK = 0x08,
  FREE_PENDING = 0x20,
  STANDALONE = 0x40,
  RGN_FLAG_WRITTEN = 0x8000,
};

// Component edge and creation bits (cc_flags).
enum : uint32_t {
  CC_LEFT_EDGE = 0x1,
  CC_RIGHT_EDGE = 0x2,
  CC_TOP_ROW = 0x4,
  CC_BOTTOM_ROW = 0x8,
  CC_EDGES = 0xF,
  CC_CELL_MARK = 0x20,
  CC_SPLIT_PIECE = 0x40,
  CC_CREATED_BY_SPLIT = 0xC0,
  CC_NO_INNER_GROUND = 0x2000,
};

// The common head of every node of the region tree.
struct LBS_Region {
  LBS_Region* link;
  LBS_Region* inner_prev;
  LBS_Region* scratch;
  uint16_t x0, y0, x1, y1;
  uint8_t region_class;
  uint8_t kind;
  uint16_t attr;
  uint32_t flags;
  uint16_t width, height;
  int16_t nbr_dist_left, nbr_dist_right, nbr_dist_below, nbr_dist_above;
  int16_t nbr_dist2_left, nbr_dist2_right, nbr_dist2_below;
  uint8_t orient;
  uint8_t nbr_flags;
  LBS_Region* nbr_left;
  LBS_Region* nbr_above;
  LBS_Region* nbr_right;
  LBS_Region* nbr_below;
  LBS_Ground* ground;
  LBS_Region* parent;
  LBS_Region* next;
  LBS_Region* prev;
};

// A connected component (kind 13): the head, then what detection records.
struct LBS_Component : LBS_Region {
  void* cc_origin;
  LBS_Component* enclosing;
  LBS_Region* inner_first;
  LBS_Region* inner_last;
  LBS_Speck* speck_first;
  LBS_Speck* speck_last;
  uint32_t inner_count;
  uint32_t speck_count;
  uint32_t cc_flags;
  uint32_t pixel_count;
  uint32_t area_total;
  uint32_t perimeter;
  LBS_CcExtra* extra;
  LBS_RowRuns* row_runs;  // one per row y0..y1, null when not stored
  uint32_t run_count;
  uint16_t open_runs;
  uint16_t row_slots_free;
  uint16_t last_row;  // row of row_last, 65535 before the first
  uint8_t colour;
  uint32_t run_slots_free;
  LBS_RowRuns* row_last;
  LBS_StoredRun* run_next;
  LBS_StoredRun* run_blocks;  // newest run block, older ones chained
  LBS_Component** touching;   // components this one touches; nothing fills it yet
  uint32_t touching_count;
};

inline LBS_Component* lbs_as_cc(LBS_Region* region) {
  return static_cast<LBS_Component*>(region);
}

// The group kinds (21, 53, 85) continue the head with their children.
struct LBS_Group : LBS_Region {
  LBS_Region* first_child;
  LBS_Region* last_child;
  uint32_t sq_sum_along, sq_sum_across;
  uint32_t sum_width, sum_height;
  uint32_t child_count;
};

inline LBS_Group* lbs_as_group(LBS_Region* region) { return static_cast<LBS_Group*>(region); }

// The outermost container of a region, or the region itself.
inline LBS_Region* lbs_rgn_top(LBS_Region* r) {
  while (r->parent) r = r->parent;
  return r;
}

inline const LBS_Region* lbs_rgn_top(const LBS_Region* r) {
  while (r->parent) r = r->parent;
  return r;
}

// Appends `member` as the container's last member; the sums and the box are
// left alone.
inline void lbs_group_append_member(LBS_Group* container, LBS_Region* member) {
  member->parent = container;
  member->next = nullptr;
  member->prev = container->last_child;
  if (container->last_child)
    container->last_child->next = member;
  else
    container->first_child = member;
  container->last_child = member;
}

// Unlinks a member from its container, keeping first and last right, and
// clears the member's own links; parent and the sums are left alone.
inline void lbs_group_unlink_member(LBS_Group* container, LBS_Region* member) {
  if (member->prev)
    member->prev->next = member->next;
  else
    container->first_child = member->next;
  if (member->next)
    member->next->prev = member->prev;
  else
    container->last_child = member->prev;
  member->next = member->prev = nullptr;
}

inline bool lbs_is_group_kind(uint8_t kind) {
  return kind == KIND_GROUP || kind == KIND_LINE || kind == KIND_PARAGRAPH;
}

// A text line (53): the box in reading order and its neighbours.
struct LBS_TextLine : LBS_Group {
  uint16_t along0, across0, along1, across1;
  uint16_t line_centre, line_thickness;
  LBS_Region* line_above;
  LBS_Region* line_below;
  uint16_t pitch_above, pitch_below;
};

// A paragraph (85): its lines in ascending order of across1.
struct LBS_Paragraph : LBS_Group {
  uint16_t along0, across0, along1, across1;
  uint32_t sum_line_thickness;
  uint16_t line_pitch;
  uint16_t sub_level;
};

struct LBS_RegionList {
  LBS_Region* head;
  LBS_Region* tail;
};

// The region lists of one level.
struct LBS_Ground {
  LBS_Ground* link;
  uint32_t text_cc_count;
  uint32_t obstruction_count;
  LBS_ClfyInfo* clfy;
  LBS_RegionList text_ccs;
  LBS_RegionList nontext_ccs;
  LBS_RegionList text_groups;
  LBS_RegionList nontext_rgns;
  LBS_RegionList text_rgns;
};

// The extra record of a component.
struct LBS_CcExtra {
  LBS_CcExtra* link;
  uint16_t rect_flags;
  uint16_t level_class;
  uint16_t edge_left[4], edge_top[4], edge_right[4], edge_bottom[4];
  LBS_Ground* ground;
  int32_t line_slope;
  uint8_t line_vertical;
  void* cells_last;
  void* tables;
  void* tables_last;
  void* cell;  // LBS_TableCell of a placed table hole
  LBS_RegionList inner_grounds;  // ground components inside, through next/prev
};

// Text statistics and rule lists of a level while it is analysed. Its free
// list (fl_clfy) runs through `link`, so the arrays stay with the record.
struct LBS_ClfyInfo {
  uint16_t* width_hist;
  uint16_t* width_smooth;
  uint16_t width_bins;
  uint32_t width_count;
  uint32_t width_too_big;
  uint32_t width_too_small;
  uint16_t* height_hist;
  uint16_t* height_smooth;
  uint16_t height_bins;
  uint32_t height_count;
  uint32_t height_too_big;
  uint32_t height_too_small;
  uint16_t width_mean, height_mean;
  uint32_t width_var, height_var;
  uint16_t width_mode, height_mode;
  uint32_t horizontal_cc_count, vertical_cc_count;
  LBS_RegionList hrules;
  LBS_RegionList vrules;
  uint32_t width_sum, width_sq_sum, height_sum, height_sq_sum;
  LBS_ClfyInfo* link;
};

constexpr uint32_t LBS_SIZE_LISTS = 12;

// option_flags
enum : uint16_t {
  OPT_NO_BG_RUNS = 0x001,
  OPT_NO_FG_RUNS = 0x002,
  OPT_INVERTED = 0x004,
  OPT_DETECTING = 0x040,
  OPT_NO_BG_CANDIDATE_RUNS = 0x080,
  OPT_NO_NONTEXT_GROUPING = 0x100,
  OPT_NO_INVERTED_SEARCH = 0x200,
  OPT_PARAGRAPH_FORM = 0x400,
  OPT_NO_SPECKS = 0x800,
};

// failure_flags
enum : uint32_t {
  FAIL_EXHAUSTED = 1,
  FAIL_EXHAUSTED_IN_DETECTION = 2,
  FAIL_SEARCHED_LISTS = 4,
};

// api_state bits
enum : uint8_t {
  STATE_INITIALISED = 1,
  STATE_INPUT = 2,
  STATE_ANALYSED = 4,
  STATE_WRITTEN = 8,
};

struct LBS_Context {
  uint16_t image_width, image_height, image_xdpi, image_ydpi;
  int32_t roi_x0, roi_y0, roi_x1, roi_y1;
  int32_t rroi_x0, rroi_y0, rroi_x1, rroi_y1;
  const LBS_InputImage* input;
  LBS_InputImage work_image;
  LBS_InputImage work_image2;
  lbs_row_source reduce_row;
  lbs_row_source reduce_row_inverted;
  uint8_t reduction_factor;
  uint8_t api_state;
  uint8_t input_ready;  // 1 once components were detected for an accepted input
  uint16_t option_flags;
  uint16_t default_region_flags;
  uint16_t cc_stamp;
  void* cc_stamp_ptr;
  uint8_t* cell_grid_a;
  uint8_t* cell_grid_b;
  uint16_t cells_across;
  void* inverted_pass_a;  // kept for the inverted-region pass
  void* inverted_pass_b;
  uint32_t (*classify_cc)(LBS_Context*, const LBS_Component*);  // chosen per analysis

  // Arena.
  uint8_t* arena_base;
  uint8_t* arena_front;
  uint64_t arena_size;
  uint64_t arena_left;
  uint8_t* arena_mark;
  uint8_t* arena_back;
  uint8_t* arena_back_marks;
  uint64_t arena_back_used;
  uint8_t* arena_last;
  LBS_Region* fl_cc;
  LBS_Region* fl_group;
  LBS_Region* fl_para;
  LBS_Region* fl_line;
  LBS_CcExtra* fl_cc_extra;
  LBS_Ground* fl_ground;
  LBS_Block* fl_block;
  LBS_ClfyInfo* fl_clfy;
  LBS_Component* cc_chunk;
  int32_t cc_chunk_left;
  LBS_FreeBlock* size_lists[LBS_SIZE_LISTS];
  LBS_Region* reclaim_first;
  LBS_Region* reclaim_last;

  uint32_t clfy_records;
  uint32_t failure_flags;

  // Parameters, in working pixels.
  uint32_t min_char_size;
  uint32_t max_char_size;
  uint32_t large_text_size;
  uint32_t speck_size;
  uint32_t line_thickness_extra;
  uint16_t line_join_dist;
  uint16_t line_join_dist_sq;
  uint32_t line_edge_var_limit;
  uint32_t member_width_dev_sq_limit;

  LBS_Component* root;
  LBS_Block* block_root;
  uint16_t classify_depth;

  // Work areas of the later analysis steps.
  LBS_Region sentinel_a;
  LBS_Region sentinel_b;
  LBS_Region sentinel_c;
  LBS_Region* sort_heads_a[256];
  LBS_Region* sort_heads_b[256];
  LBS_Region* sort_tails[256];
  uint16_t* proj_a;
  uint16_t* proj_b;
  uint32_t proj_len;
};
