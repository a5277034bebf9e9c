// Internal records of the layout analyser and the operations on them. All of
// them live in the caller's buffer; one context is used by one thread at a
// time and holds no pointer outside that buffer except to the caller's page.
#pragma once

#include "tqd/lbs/lbs.h"

#include <cstddef>
#include <cstdint>

struct LBS_Ground;
struct LBS_Component;
struct LBS_CcExtra;
struct LBS_Block;
struct LBS_ClfyInfo;
struct LBS_Speck;

// ---------------------------------------------------------------- runs

// One run of a row as a row source writes it.
struct LBS_Run {
  LBS_Region* component;  // null when written
  uint16_t x0, x1;        // inclusive
  uint16_t links;         // runs of the next row connected to this one
  uint8_t colour;         // 0 background, 1 foreground
  uint8_t flags;          // RUN_* below, set by detection
};

enum : uint8_t {
  RUN_FIRST = 0x01,
  RUN_SECOND = 0x02,
  RUN_SECOND_LAST = 0x04,
  RUN_LAST = 0x80,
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

// One boundary line of a skewed rectangle: x at the current row and its
// change per row, both in 1/256 pixel.
struct LBS_BoundLine {
  int32_t x;
  int32_t step;
};

struct LBS_SkewBounds {
  LBS_BoundLine left1, left2, right1, right2;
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

// Writes the runs of a row left to right, joining equal colours into one
// run; with `cont` the run already standing at runs[0] is continued.
class LBS_RunWriter {
 public:
  explicit LBS_RunWriter(LBS_Run* runs, bool cont = false) : runs_(runs), count_(cont ? 1 : 0) {}

  void add(uint32_t x0, uint32_t x1, uint8_t colour) {
    if (count_ > 0 && runs_[count_ - 1].colour == colour) {
      runs_[count_ - 1].x1 = static_cast<uint16_t>(x1);
      return;
    }
    LBS_Run& run = runs_[count_++];
    run.component = nullptr;
    run.x0 = static_cast<uint16_t>(x0);
    run.x1 = static_cast<uint16_t>(x1);
    run.links = 0;
    run.colour = colour;
    run.flags = 0;
  }

  int32_t finish(int16_t* last) const {
    *last = static_cast<int16_t>(count_ - 1);
    return 1;
  }

 private:
  LBS_Run* runs_;
  int count_;
};

// ---------------------------------------------------------------- regions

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

// A component too small to keep. Its head matches LBS_Region up to kind.
struct LBS_Speck {
  LBS_Speck* link;
  LBS_Speck* inner_prev;
  void* unused;
  uint16_t x0, y0, x1, y1;
  uint8_t region_class;  // 200
  uint8_t kind;          // 3
  uint16_t area;
  LBS_Region* inner_at;  // enclosing's inner_last when the speck completed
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

// Answer of an operation whose remaining stage is not built into the
// analyser yet; nothing has been changed when it is given.
constexpr int32_t LBS_ERR_NOT_AVAILABLE = -99;

// ---------------------------------------------------------------- blocks

// A node of the block tree handed to the caller.
struct LBS_Block {
  LBS_Region* region;
  LBS_Block* parent;
  LBS_Block* next;  // also the free-list link
  LBS_Block* first_child;
  uint16_t x0, y0, x1, y1;
  uint16_t child_count;
  uint16_t attr;
  uint8_t type;  // the region's class; 14 for the root
  uint8_t orient;
  uint16_t line_pitch;
  uint8_t inverted;
};

// Relations answered by the block walks.
enum : int32_t { BLOCK_SIBLING = 1, BLOCK_CHILD = 2, BLOCK_ELSEWHERE = 3 };

// ---------------------------------------------------------------- context

// Header of a block handed out with a header (run storage, lbs_malloc) and
// of a block on a size-class list.
struct LBS_FreeBlock {
  uint64_t size;  // block length less the header
  LBS_FreeBlock* link;
};

constexpr uint32_t LBS_SIZE_LISTS = 12;
constexpr uint32_t LBS_CC_CHUNK = 100;
constexpr uint64_t LBS_LARGE_BLOCK = 65528;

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

// ---------------------------------------------------------------- interface

void lbs_env_init_context_params(LBS_Context* ctx);

// ---------------------------------------------------------------- arena

uint32_t lbs_fl_size_class(uint64_t size);
LBS_Context* lbs_mem_init(void* buffer, size_t size);
void* lbs_mem_alloc(LBS_Context* ctx, uint64_t size);
void* lbs_mem_alloc_try_harder(LBS_Context* ctx, uint64_t size);
void lbs_mem_free(LBS_Context* ctx, void* block, uint64_t size);
void* lbs_mem_freelist_search(LBS_Context* ctx, uint64_t size);
void* lbs_mem_alloc_from_end(LBS_Context* ctx, uint64_t size);
void lbs_mem_free_from_end(LBS_Context* ctx);
int32_t lbs_mem_push_from_end(LBS_Context* ctx);
void lbs_mem_pop_from_end(LBS_Context* ctx);
int32_t lbs_mem_push(LBS_Context* ctx);
void lbs_mem_pop(LBS_Context* ctx);
void lbs_mem_pop_freelists(LBS_Context* ctx);
void* lbs_mem_adj_last_alloc(LBS_Context* ctx, void* block, uint64_t size);
void lbs_mem_reclaimable_cc_free(LBS_Context* ctx, LBS_Region** first, LBS_Region** last);
// A node of a fixed-size pool: the list head, else the front, else the lists.
void* lbs_mem_node_get(LBS_Context* ctx, void** free_list, uint64_t size);
void lbs_mem_node_put(void** free_list, void* node);
// Records a failed allocation in failure_flags.
void lbs_mem_note_exhausted(LBS_Context* ctx);

// ---------------------------------------------------------------- pixel runs

void* lbs_pr_alloc(LBS_Context* ctx, uint64_t size);
void lbs_pr_free(LBS_Context* ctx, void* block);
void lbs_pr_trunc(LBS_Context* ctx, void* block, void* new_end);
// Usable bytes of a headed block.
inline uint64_t lbs_pr_capacity(const void* block) {
  return (static_cast<const LBS_FreeBlock*>(block) - 1)->size;
}
void lbs_pr_free_pixelruns(LBS_Context* ctx, LBS_Component* cc);
int32_t lbs_pr_runs_from_CC(LBS_Context* ctx, const LBS_ScanRequest* request, uint32_t row,
                            LBS_Run* runs, int16_t* last);
int32_t lbs_pr_runs_from_skewed_rect(LBS_Context* ctx, const LBS_ScanRequest* request,
                                     uint32_t row, LBS_Run* runs, int16_t* last);
void lbs_pr_init_incr_line_left(LBS_BoundLine* line, uint16_t start_row, uint16_t xa,
                                uint16_t ya, uint16_t xb, uint16_t yb);
void lbs_pr_init_incr_line_right(LBS_BoundLine* line, uint16_t start_row, uint16_t xa,
                                 uint16_t ya, uint16_t xb, uint16_t yb);
void lbs_pr_init_boundaries(LBS_SkewBounds* bounds, const int32_t box[4]);

// ---------------------------------------------------------------- row reducers

int32_t lbs_reduce_line_by_1n(LBS_Context*, const LBS_ScanRequest*, uint32_t, LBS_Run*, int16_t*);
int32_t lbs_reduce_line_by_1i(LBS_Context*, const LBS_ScanRequest*, uint32_t, LBS_Run*, int16_t*);
int32_t lbs_reduce_line_by_2n(LBS_Context*, const LBS_ScanRequest*, uint32_t, LBS_Run*, int16_t*);
int32_t lbs_reduce_line_by_2i(LBS_Context*, const LBS_ScanRequest*, uint32_t, LBS_Run*, int16_t*);
int32_t lbs_reduce_line_by_4n(LBS_Context*, const LBS_ScanRequest*, uint32_t, LBS_Run*, int16_t*);
int32_t lbs_reduce_line_by_4i(LBS_Context*, const LBS_ScanRequest*, uint32_t, LBS_Run*, int16_t*);
int32_t lbs_reduce_line_by_8n(LBS_Context*, const LBS_ScanRequest*, uint32_t, LBS_Run*, int16_t*);
int32_t lbs_reduce_line_by_8i(LBS_Context*, const LBS_ScanRequest*, uint32_t, LBS_Run*, int16_t*);

// ---------------------------------------------------------------- input binding

// One row of the reduction table.
struct LBS_Reduction {
  uint32_t min_dpi;
  uint32_t nominal_dpi;
  uint32_t factor;
  lbs_row_source normal;
  lbs_row_source inverted;
};

extern const LBS_Reduction lbs_reduction_table[5];

int32_t lbs_api_set_input(LBS_Context* ctx, const LBS_InputImage* image);
int32_t lbs_api_check_input(uint32_t width, uint32_t height, uint32_t xdpi, uint32_t ydpi);
int32_t lbs_api_set_binarised_input(LBS_Context* ctx);
int32_t lbs_api_set_binarised_input_with_dpi(LBS_Context* ctx, int32_t dpi);
int32_t lbs_api_set_external_input(LBS_Context* ctx, lbs_row_source normal,
                                   lbs_row_source inverted);
int32_t lbs_api_bind_resolution(LBS_Context* ctx, const LBS_Reduction* row);
int32_t lbs_api_check_input_region(const LBS_Context* ctx, const LBS_InputRegion* region);
int32_t lbs_api_set_input_region(LBS_Context* ctx, const LBS_InputRegion* region);
int32_t lbs_api_check_parameters(const LBS_Context* ctx);

// ---------------------------------------------------------------- blocks

LBS_Block* lbs_daof_new_block(LBS_Context* ctx, LBS_Region* region, LBS_Block* parent);
// Makes `block` the new first child of `parent`; -18 at 65535 children.
int32_t lbs_daof_add_child(LBS_Block* parent, LBS_Block* block);

// ---------------------------------------------------------------- components

LBS_Component* lbs_cc_new(LBS_Context* ctx, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
int32_t lbs_cc_detect(LBS_Context* ctx, const LBS_ScanRequest* request, lbs_row_source source,
                      LBS_Component** out_root);
int32_t lbs_cc_detect_bg_only(LBS_Context* ctx, const LBS_ScanRequest* request,
                              LBS_Component** out_root);
void lbs_cc_merge_lists(LBS_Region** a_first, LBS_Region** a_last, LBS_Region* b_first,
                        LBS_Region* b_last);
void lbs_cc_merge_speck_lists(LBS_Speck** a_first, LBS_Speck** a_last, LBS_Speck* b_first,
                              LBS_Speck* b_last);
LBS_Component* lbs_cc_set_enclosing_CC(LBS_Component* first, LBS_Component* enclosing);

// ---------------------------------------------------------------- regions and grounds

LBS_RegionList* lbs_ground_add_rgn(LBS_Ground* ground, LBS_Region* region);
LBS_RegionList* lbs_ground_add_rgn_head(LBS_Ground* ground, LBS_Region* region);
void lbs_ground_remove_rgn(LBS_Ground* ground, LBS_Region* region);
void lbs_rgn_set_ground(LBS_Region* region, LBS_Ground* ground);
void lbs_rgn_make_line_lists(LBS_Context* ctx, LBS_Ground* ground);
void lbs_rgn_unmake_line_lists(LBS_Ground* ground);
void lbs_rgn_reclassify(LBS_Context* ctx, LBS_Region* region, uint8_t region_class);
int32_t lbs_rgn_set_orientation(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* region,
                                uint8_t orient);
void lbs_ground_free_needed_freed_regions(LBS_Context* ctx, LBS_Ground* ground, uint16_t rules);
LBS_Region* lbs_rgn_clear_scratchptr(LBS_Region* region);
LBS_Region* lbs_rgn_clear_scratchptr_root(LBS_Region* region);
uint32_t lbs_rgn_cc_count(const LBS_Region* region);
void** lbs_rgn_get_table_list(LBS_Region* region);
uint32_t lbs_rgn_noise_in_area(const LBS_Context* ctx, const uint16_t box[4]);
uint8_t cast2(uint32_t index, const LBS_Context* ctx);
void lbs_rgn_clear_nontext_grounds(LBS_Region* region);
uint32_t lbs_cc_id(const void* base, const LBS_Region* component);
uint32_t lbs_group_id(const void* base, const LBS_Region* group);
uint32_t lbs_paraline_id(const void* base, const LBS_Region* line);
uint32_t lbs_paragraph_id(const void* base, const LBS_Region* paragraph);
// Unlinks `region` from `list` through next/prev; its own links are kept.
void lbs_rgn_list_unlink(LBS_RegionList* list, LBS_Region* region);
// Appends `region` at the tail of `list` through next/prev.
void lbs_rgn_list_append(LBS_RegionList* list, LBS_Region* region);

// ---------------------------------------------------------------- region sorting

void lbs_region_radix_sort_l(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset);
void lbs_region_radix_sort_r(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset);
void lbs_region_radix_sort_t(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset);
void lbs_region_radix_sort_b(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset);
void lbs_region_radix_sort_yx(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset);
void lbs_region_sort_xy(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset);
void lbs_region_radix_sort_ltrb(LBS_Context* ctx, LBS_RegionList* list, size_t link_offset);
void lbs_region_insert_sort_l(LBS_Context* ctx, LBS_RegionList* list);
void lbs_region_insert_sort_r(LBS_Context* ctx, LBS_RegionList* list);
void lbs_region_insert_sort_t(LBS_Context* ctx, LBS_RegionList* list);
void lbs_region_insert_sort_b(LBS_Context* ctx, LBS_RegionList* list);
// A component list linked through `link` and `inner_prev`.
void lbs_region_insert_sort_yx(LBS_Context* ctx, LBS_Region** head, LBS_Region** tail);
void lbs_region_radix_sort_array_yx(LBS_Context* ctx, LBS_Region** array);
void lbs_region_sort_array_xy(LBS_Context* ctx, LBS_Region** array);
void lbs_region_insert_sort_array_yx(LBS_Context* ctx, LBS_Region** array);
int32_t lbs_region_compar_l(const LBS_Region* a, const LBS_Region* b);
int32_t lbs_region_compar_r(const LBS_Region* a, const LBS_Region* b);
int32_t lbs_region_compar_t(const LBS_Region* a, const LBS_Region* b);
int32_t lbs_region_compar_b(const LBS_Region* a, const LBS_Region* b);
constexpr size_t LBS_NEXT_LINK = offsetof(LBS_Region, next);

// ---------------------------------------------------------------- projections

void lbs_rgn_project_horiz(const LBS_Region* region, uint16_t* buffer);
void lbs_rgn_project_vert(const LBS_Region* region, uint16_t* buffer);
void lbs_rgn_project_horiz_box(uint16_t* buffer, const LBS_Region* region, const uint16_t clip[4]);
void lbs_rgn_project_vert_box(uint16_t* buffer, const LBS_Region* region, const uint16_t clip[4]);
uint16_t lbs_project_buffer(const uint16_t* buffer, uint16_t first, uint16_t last, uint16_t* runs,
                            uint16_t* ink_mean, uint16_t* gap_spread, uint16_t* ink_spread);
uint16_t lbs_rgn_avg_line_gap(LBS_Context* ctx, const LBS_Region* a, const LBS_Region* b,
                              uint8_t orient, uint16_t* lines, uint16_t* thickness);
uint32_t lbs_rgn_self_pixel_count(const LBS_Region* region);
uint32_t lbs_rgn_total_pixel_count(const LBS_Region* region);
uint32_t lbs_rgn_self_pixel_density_100(const LBS_Region* region);
uint32_t lbs_rgn_total_pixel_density_100(const LBS_Region* region);

// ---------------------------------------------------------------- component classifier

constexpr int LBS_SVM_FEATURES = 29;
// 0 text, 1 picture, 2 structured picture, 3 ruled line.
uint32_t lbs_svm_classify_cc_75dpi(LBS_Context* ctx, const LBS_Component* cc);
uint32_t lbs_svm_classify_cc_300dpi(LBS_Context* ctx, const LBS_Component* cc);
void lbs_svm_calc_features(LBS_Context* ctx, const LBS_Component* cc, int32_t* features);

// ---------------------------------------------------------------- text statistics

enum : uint32_t { LBS_WIDTH_HALF = 0, LBS_HEIGHT_HALF = 1 };

// Bins of each size histogram: 11 / 10 of the largest character size.
inline uint32_t lbs_tx_size_limit(const LBS_Context* ctx) { return 11 * ctx->max_char_size / 10; }
int32_t lbs_tx_determine_text_thresholds(LBS_Context* ctx, LBS_Component* level);
int32_t lbs_tx_init_clfy_info(LBS_Context* ctx, LBS_Component* level);
// Returns a level's record to the free list and clears the ground's pointer.
void lbs_tx_release_clfy_info(LBS_Context* ctx, LBS_Ground* ground);
void lbs_tx_collect_text_sizes(LBS_Context* ctx, LBS_Component* level, LBS_ClfyInfo* info);
void lbs_tx_collect_text_sizes_from_text(LBS_Context* ctx, LBS_Ground* ground, LBS_ClfyInfo* info);
void lbs_tx_calc_stats(LBS_Context* ctx, LBS_ClfyInfo* info);
void lbs_tx_calc_size_stats(LBS_Context* ctx, LBS_ClfyInfo* info, uint32_t half, uint32_t sum,
                            uint32_t square_sum, uint16_t* mean, uint16_t* mode, uint32_t* variance);

// ---------------------------------------------------------------- level classification

int32_t lbs_cl_classify(LBS_Context* ctx, LBS_Component* level);
void lbs_cl_classify_level(LBS_Context* ctx, LBS_Component* level);
uint32_t lbs_tx_assess_text(LBS_Context* ctx, LBS_Component* level);
// Bands of a paragraph's lines: from the last line backwards, a line joins
// the band above it when they touch across the lines.
uint32_t lbs_tx_count_line_bands(const LBS_Group* paragraph);

// ---------------------------------------------------------------- text attributes

enum : uint16_t {
  ATTR_CHARACTER = 0x01,
  ATTR_REGULAR_RUN = 0x02,
  ATTR_STACKED_LINES = 0x03,
  ATTR_SMALL_MARK = 0x10,
  ATTR_TOUCHES_STRUCTURED = 0x20,
  ATTR_TOUCHES_PICTURE = 0x40,
};

// Labels the text regions of a ground; LBS_ERR_NOT_AVAILABLE when a region
// needed a test that is not part of the analyser yet (it is then left
// without the bits that test decides).
int32_t lbs_tx_add_daof_text_props(LBS_Context* ctx, LBS_Component* level, LBS_Ground* ground);
void lbs_tx_text_sort_chars(LBS_Context* ctx, LBS_Region* region);

// ---------------------------------------------------------------- row and column checks

// A gap between columns (positions along the lines) or rows (across them).
struct LBS_Gap {
  uint16_t start, end;  // inclusive
};

int32_t lbs_co_check_for_rows_and_columns(LBS_Context* ctx, LBS_Ground* ground);
int32_t lbs_co_check_for_columns(LBS_Context* ctx, LBS_Ground* ground);
// Fills up to 32 gaps; answers how many were kept.
uint32_t lbs_co_find_column_gaps(LBS_Context* ctx, LBS_Region* paragraph, LBS_Gap* gaps);
uint32_t lbs_co_filter_column_gaps(LBS_Context* ctx, LBS_Region* paragraph, LBS_Gap* gaps,
                                   uint32_t count, uint32_t coverage, uint32_t peak);
int32_t lbs_co_split_columns(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* paragraph,
                             LBS_Gap* gaps, uint32_t count, bool make_rules);
int32_t lbs_co_split_rows(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* paragraph,
                          LBS_Gap* gaps, uint32_t count);

// ---------------------------------------------------------------- edges

// Side records: top and bottom as (left x, left y, right x, right y), left
// and right as (upper x, upper y, lower x, lower y). 1 when a side was found.
int32_t lbs_ec_top_edge_straightness_core(LBS_Context* ctx, LBS_Component* cc, uint16_t* record);
int32_t lbs_ec_bottom_edge_straightness_core(LBS_Context* ctx, LBS_Component* cc, uint16_t* record);
int32_t lbs_ec_left_edge_straightness_core(LBS_Context* ctx, LBS_Component* cc, uint16_t* record);
int32_t lbs_ec_right_edge_straightness_core(LBS_Context* ctx, LBS_Component* cc, uint16_t* record);
// The shape questions below need the component's extra record (the two-side
// test answers 0 without one); sides are measured once and cached there.
uint32_t lbs_ec_straight_edge_count(LBS_Context* ctx, LBS_Component* cc);
int32_t lbs_ec_is_rectangular_core(LBS_Context* ctx, LBS_Component* cc);
// On 1 the open side is ORed into rect_flags: 0x10 top, 0x20 right, 0x30
// bottom, nothing for the left.
int32_t lbs_ec_is_three_side_rectangular_core(LBS_Context* ctx, LBS_Component* cc);
int32_t lbs_ec_is_two_side_straight_meet(LBS_Context* ctx, LBS_Component* cc);
int32_t lbs_ec_corner_connected(const LBS_Component* cc, const uint16_t a[2], const uint16_t b[2],
                                uint16_t tol_x, uint16_t tol_y);

// ---------------------------------------------------------------- projection profiles

// Ink bands of the caller's page inside a box (working pixels, one pixel
// left out on each side): 1 when empty rows (columns) separate bands.
int32_t lbs_profile_scan_horiz(LBS_Context* ctx, const uint16_t box[4], bool inverted);
int32_t lbs_profile_scan_vert(LBS_Context* ctx, const uint16_t box[4], bool inverted);
int32_t lbs_profile_binary_horiz_non_invert(LBS_Context* ctx, const uint16_t box[4]);
int32_t lbs_profile_binary_horiz_invert(LBS_Context* ctx, const uint16_t box[4]);
int32_t lbs_profile_binary_vert_non_invert(LBS_Context* ctx, const uint16_t box[4]);
int32_t lbs_profile_binary_vert_invert(LBS_Context* ctx, const uint16_t box[4]);
// `lines` when that many evenly spaced lines fit the region's profile.
uint32_t lbs_profile_find_lines(LBS_Context* ctx, const LBS_Region* region, uint8_t orient,
                                uint32_t lines);
int32_t lbs_profile_check_is_text(LBS_Context* ctx, const LBS_Component* cc);

// ---------------------------------------------------------------- text lines

// Groups a level's text components into text lines; LBS_ERR_NOT_AVAILABLE
// (nothing changed) for levels of two or more components.
int32_t lbs_group_text_lines(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* ground_region);
// The first free text component down the below links, if it sorts after
// `region` by (y1, x1, x0, y0); else null.
LBS_Region* lbs_group_next_free_below(const LBS_Region* region);

// ---------------------------------------------------------------- neighbour tests

enum : uint32_t { LBS_DIR_LEFT = 0, LBS_DIR_ABOVE = 1, LBS_DIR_RIGHT = 2, LBS_DIR_BELOW = 3 };

// Sum of the gaps to the neighbours of one direction and how many there were.
struct LBS_DirSums {
  uint32_t sum;
  uint32_t count;
};

// The usable text neighbour in a direction, past members of the same parent.
LBS_Region* lbs_rgn_get_nbr(const LBS_Region* region, uint32_t direction);
int32_t lbs_rgn_is_align_ok(const LBS_Region* a, const LBS_Region* b, uint8_t orient,
                            uint16_t tolerance);
int32_t lbs_gll_region_plausible(uint32_t min_size, const LBS_Region* region);
// 1 when a and b (in reading order) may form one text line; `aligned` is
// set to 1 for comparable aligned sizes, 0 for the other acceptances.
int32_t lbs_gll_is_statistic_ok_post(LBS_Context* ctx, const LBS_Region* a, const LBS_Region* b,
                                     uint8_t orient, uint16_t* aligned);
int32_t lbs_rgn_nbr_gap(const LBS_Region* region, uint32_t direction, bool same_class_only,
                        uint32_t* gap, uint32_t* offset);
// Sets the region's orientation from its neighbours; `sums` (left, above,
// right, below) may be null.
void lbs_rgn_assign_text_dir(LBS_Context* ctx, LBS_Region* region, bool same_class_only,
                             LBS_DirSums* sums);

// ---------------------------------------------------------------- character groups

// A group (kind 21) around `region`, reclassified to `region_class`; on no
// list yet. Null when no node can be had.
LBS_Group* lbs_group_new(LBS_Context* ctx, LBS_Region* region, uint8_t region_class);
// Appends `region` as the group's last member; the caller takes it off its
// ground list first. The squared sums are left as they are.
void lbs_group_add(LBS_Context* ctx, LBS_Group* group, LBS_Region* region);

// ---------------------------------------------------------------- analysis driver, block tree, layout output, inverted regions

// ---------------------------------------------------------------- ruled lines, nearest neighbours, text-line grouping, large text, group splitting

// ---------------------------------------------------------------- rule, paragraph, noise and overlap fixes; line-plus-text

// ---------------------------------------------------------------- non-text classification, line art, non-text into lines and groups, component splitting

// ---------------------------------------------------------------- surrounded regions, non-text consolidation, small pictures, paragraphs versus non-text

// Small regions between paragraph pieces merged with them into one paragraph.
int32_t lbs_merge_surrounded_rgns(LBS_Context* ctx, LBS_Ground* ground, LBS_Component* level);
bool lbs_merge_similar_size(LBS_Context* ctx, uint32_t a, uint32_t b);
bool lbs_merge_between_across(LBS_Context* ctx, LBS_Region* s, LBS_Region* p, LBS_Region* q);
bool lbs_merge_between_along(LBS_Context* ctx, LBS_Region* s, LBS_Region* p, LBS_Region* q);
int32_t lbs_merge_chain_into_para(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* paragraph,
                                  LBS_Region* chain_root);

// Closing steps of a level: pictures merged with what overlaps them, the
// non-text lists cleaned up, small pieces absorbed into pictures.
int32_t lbs_ol_consolidate_nontext(LBS_Context* ctx, LBS_Ground* ground);
void lbs_ol_collect_overlaps(LBS_Context* ctx, LBS_Region* head, LBS_Region* seed,
                             LBS_Region** tail, uint8_t* class_out);
bool lbs_ol_join_test_4_5(LBS_Context* ctx, LBS_Region* seed, LBS_Region* candidate);
bool lbs_ol_join_test_4_line(LBS_Context* ctx, LBS_Region* seed, LBS_Region* candidate);
bool lbs_ol_join_test_5_4(LBS_Context* ctx, LBS_Region* seed, LBS_Region* candidate);
bool lbs_ol_join_test_5_line(LBS_Context* ctx, LBS_Region* seed, LBS_Region* candidate);
bool lbs_ol_has_content_picture(const LBS_Region* region);
bool lbs_ol_is_large_picture(const LBS_Context* ctx, const LBS_Region* region);
bool lbs_ol_is_wide_sparse(const int32_t* x1, const int32_t* y1, const LBS_Region* region);
bool lbs_ol_is_border_bar(uint32_t image_width, uint32_t image_height, const uint32_t* min_size,
                          uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t w,
                          uint16_t h);
void lbs_ol_free_cc_extra(LBS_Context* ctx, LBS_Region* region);
int32_t lbs_ol_absorb_small_picture(LBS_Context* ctx, LBS_Ground* ground, LBS_Component* owner);
LBS_Region* lbs_ol_join_pair(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* a, LBS_Region* b);
bool lbs_ol_is_large_content_picture(const LBS_Context* ctx, const LBS_Region* region);
void lbs_ol_mark_level_class(LBS_Region* region, uint8_t region_class);
uint32_t lbs_ol_noice_cc_count(const LBS_Context* ctx, const LBS_Region* region);
// The second list walked after the first: the tail of `a` linked to the
// head of `b`, and undone again.
void lbs_ol_join_lists(LBS_RegionList* a, LBS_RegionList* b);
void lbs_ol_separate_lists(LBS_RegionList* a, LBS_RegionList* b);

// Paragraphs and character groups cut at rules and non-text lying on them.
int32_t lbs_pant_fix_ntline_on_para(LBS_Context* ctx, LBS_Ground* ground);
int32_t lbs_pant_fix_nt_on_para(LBS_Context* ctx, LBS_Ground* ground);
int32_t lbs_pant_grandparent_fix(LBS_Context* ctx, LBS_Ground* ground, LBS_Component* level);
int32_t lbs_pant_check_merge_para_ntline(LBS_Context* ctx, LBS_Region* paragraph,
                                         LBS_Region* rule, LBS_RegionList* rules,
                                         uint16_t* merged);
LBS_Region* lbs_pant_find_largest_overlap(LBS_Region* target, LBS_Region* first, uint16_t box[4]);
int32_t lbs_pant_split_by_nontext(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* head,
                                  LBS_Region* tail);

// built by lines
int32_t lbs_group_merge_region(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* a,
                               LBS_Region* b, uint8_t region_class);
// built by lines
void lbs_group_merge_childrengrp(LBS_Context* ctx, LBS_RegionList* list);
// built by lines
void lbs_find_line_group_neighbours(LBS_Context* ctx, LBS_Region** array, uint16_t dx,
                                    uint16_t dy, LBS_RegionList* hrules, LBS_RegionList* vrules);
// built by lines
int32_t lbs_split_group_frontend(LBS_Context* ctx, LBS_Ground* ground, LBS_RegionList* out,
                                 LBS_Region* group, const uint16_t box[4], LBS_Region* region);
// built by nontext
bool lbs_merge_nt_is_structured(LBS_Context* ctx, LBS_Region* region);
// built by fixes
void lbs_fix_move_line_to_text(LBS_Context* ctx, LBS_RegionList* rules, LBS_Region* group,
                               LBS_Region* rule);
// built by merges
int32_t lbs_pa_check_merge_overlap_others(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* a,
                                          LBS_Region* b, LBS_Region* level, uint16_t* flag);
// built by paragraphs
int32_t lbs_pa_merge_para_rgn(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* a, LBS_Region* b);
// built by paragraphs
uint32_t lbs_pa_avg_line_height(LBS_Context* ctx, LBS_Region* paragraph);
// built by paragraphs
LBS_Group* lbs_pa_create_singlecc_group(LBS_Context* ctx, LBS_Region* region, uint32_t orient);
// built by paragraphs
int32_t lbs_pa_split_frontend(LBS_Context* ctx, LBS_Ground* ground, LBS_RegionList* out,
                              LBS_Region* paragraph, const uint16_t box[4], LBS_Region* region);
// built by paragraphs
bool lbs_pant_does_box_overlap_nt_pixels(const uint16_t box[4], const LBS_Region* region);
// built by paragraphs
void lbs_pant_determine_overlap(const uint16_t box[4], const LBS_Region* region, uint16_t out[4]);

// ---------------------------------------------------------------- paragraph merges, overlaps, upgrades and segment merging

// ---------------------------------------------------------------- paragraph records, splitting and formation; tables

