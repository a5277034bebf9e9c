// Internal records of the layout analyser and the operations on them. All of
// them live in the caller's buffer; one context is used by one thread at a
// time and holds no pointer outside that buffer except to the caller's page.
#pragma once

#include "tqd/layout/lbs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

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
// Gives a component a zeroed extra record unless it has one; false when the
// pool is exhausted.
inline bool lbs_cc_ensure_extra(LBS_Context* ctx, LBS_Component* cc) {
  if (cc->extra) return true;
  void* node =
      lbs_mem_node_get(ctx, reinterpret_cast<void**>(&ctx->fl_cc_extra), sizeof(LBS_CcExtra));
  if (!node) return false;
  std::memset(node, 0, sizeof(LBS_CcExtra));
  cc->extra = static_cast<LBS_CcExtra*>(node);
  return true;
}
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
// Adds a speck of `colour` to one cell count of a grid, saturating at 255.
void lbs_cc_count_speck(uint8_t* cell, uint8_t colour);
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
// Moves all of `from` to the tail of `to`, leaving `from` empty.
inline void lbs_rgn_list_splice(LBS_RegionList* to, LBS_RegionList* from) {
  if (!from->head) return;
  if (to->tail) {
    to->tail->next = from->head;
    from->head->prev = to->tail;
  } else {
    to->head = from->head;
  }
  to->tail = from->tail;
  *from = {};
}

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

// Labels the text regions of a ground and puts their members in reading
// order; always LBS_OK.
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
// Side cache bits of rect_flags: the side was measured, the side was found.
enum : uint16_t {
  EDGE_LEFT_MEASURED = 0x0100,
  EDGE_LEFT_FOUND = 0x0200,
  EDGE_RIGHT_MEASURED = 0x0400,
  EDGE_RIGHT_FOUND = 0x0800,
  EDGE_TOP_MEASURED = 0x1000,
  EDGE_TOP_FOUND = 0x2000,
  EDGE_BOTTOM_MEASURED = 0x4000,
  EDGE_BOTTOM_FOUND = 0x8000,
};
using LBS_EdgeCore = int32_t (*)(LBS_Context*, LBS_Component*, uint16_t*);
// A side through the cache of the extra record, which must exist: measures
// it once into `record` and answers whether it was found.
inline bool lbs_ec_side_found(LBS_Context* ctx, LBS_Component* cc, uint16_t measured_bit,
                              uint16_t found_bit, uint16_t* record, LBS_EdgeCore core) {
  LBS_CcExtra* extra = cc->extra;
  if (!(extra->rect_flags & measured_bit)) {
    extra->rect_flags |= measured_bit;
    if (core(ctx, cc, record) == 1) extra->rect_flags |= found_bit;
  }
  return extra->rect_flags & found_bit;
}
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

// Groups a level's text components into character groups, one per text
// line, and gives every text component its orientation.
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
// Analysis driver.
int32_t lbs_api_prepare_for_analysis(LBS_Context* ctx);
int32_t lbs_ps_process_tree(LBS_Context* ctx, LBS_Component* root);
int32_t lbs_ps_process_level(LBS_Context* ctx, LBS_Component* level);
int32_t lbs_ps_analyse_level(LBS_Context* ctx, LBS_Component* level);
int32_t lbs_ps_finish_level(LBS_Context* ctx, LBS_Component* level);
// The numbers (1..30) of the layout steps that lbs_ps_analyse_level runs on
// this context as its options and working resolution stand; answers how many.
uint32_t lbs_ps_level_plan(const LBS_Context* ctx, uint8_t* steps);
// A cleared extra record (ground) from its pool, the front or the fallback.
LBS_CcExtra* lbs_ps_new_cc_extra(LBS_Context* ctx);
LBS_Ground* lbs_ps_new_ground(LBS_Context* ctx);

// Block tree.
int32_t lbs_daof_generate_intermediate_blocks(LBS_Context* ctx);
int32_t lbs_daof_gen_ground_blocks_binary(LBS_Context* ctx, LBS_Component* level,
                                          LBS_Block* parent);
int32_t lbs_daof_gen_ground_blocks_apaf(LBS_Context* ctx, LBS_Component* level,
                                        LBS_Block* parent, uint32_t pictures);
int32_t lbs_daof_gen_text_blocks_apaf(LBS_Context* ctx, LBS_Ground* ground, LBS_Block* parent);
int32_t lbs_daof_gen_nontext_blocks_apaf(LBS_Context* ctx, LBS_Ground* ground,
                                         LBS_Component* level, LBS_Block* parent,
                                         uint32_t pictures);
int32_t lbs_daof_regroup_table_block(LBS_Context* ctx, LBS_Block* block, LBS_Component* level);
// Moves the block's sides out to the box, marks its region written and does
// the same on the parents until one already holds its child.
void lbs_daof_widen_block(LBS_Block* block, const uint16_t box[4]);

// Layout-result writer.
constexpr uint32_t LBS_DAOF_SAVE_GROUP = 5;
// A table whose boundary chunk is written after the records.
struct LBS_DaofSaved {
  uint32_t record;  // offset of the table record in the buffer
  uint16_t x0, y0, x1, y1;  // the table block's box, working pixels
  uint16_t cols, rows;
  uint16_t* col_pos;  // cols + 1, then rows + 1 positions
};

struct LBS_DaofSaveGroup {
  LBS_DaofSaved entries[LBS_DAOF_SAVE_GROUP];
  uint32_t count;
  LBS_DaofSaveGroup* next;
};

struct LBS_DaofWriter {
  uint8_t* buffer;
  uint32_t size;
  uint32_t used;      // header and records so far
  uint32_t at;        // offset of the record being written
  uint16_t* parents;  // parent id per depth
  uint32_t depth;
  uint32_t scale;
  int32_t roi_x0, roi_y0, roi_x1, roi_y1;
  bool paragraph_form;
  LBS_DaofSaveGroup* saved_first;
  LBS_DaofSaveGroup* saved_last;
};
// One slot of a table's cell grid: the cell block covering it (null for an
// empty slot) and, on the cell's anchor slot, the span it covers.
struct LBS_DaofCell {
  LBS_Block* block;
  uint16_t row0, row1, col0, col1;
  uint8_t anchor;
};
// A table's grid as it is written: rows x cols slots row by row, and the
// rows + 1 and cols + 1 boundary positions in working pixels.
struct LBS_DaofGrid {
  uint16_t rows, cols;
  LBS_DaofCell* cells;
  uint16_t* col_pos;
  uint16_t* row_pos;
  uint8_t flags;  // the table record's flag byte
};
// The boundary chunks of the tables written, after the last record.
int32_t lbs_daof_write_table_chunks(LBS_DaofWriter* writer);
int32_t lbs_daof_initialise_ftable(LBS_Context* ctx, LBS_DaofWriter* writer, LBS_Block* table,
                                   const LBS_DaofGrid* grid);
int32_t lbs_daof_generate(LBS_Context* ctx, LBS_Region* root, void* buffer, uint32_t size,
                          uint32_t* used, uint32_t dpi, uint32_t scale);
int32_t lbs_daof_output_blocks(LBS_Context* ctx, LBS_DaofWriter* writer, LBS_Block* block);
void lbs_daof_initialise_body(LBS_DaofWriter* writer, LBS_Block* block, uint16_t parent_id);
int32_t lbs_daof_finalise_body(LBS_Context* ctx, LBS_DaofWriter* writer, LBS_Block* block);
int32_t lbs_daof_fill_container(LBS_Context* ctx, uint8_t* record, LBS_Block* block);
int32_t lbs_daof_initialise_table_binary(LBS_Context* ctx, LBS_DaofWriter* writer,
                                         LBS_Block* table);
int32_t lbs_daof_initialise_table_apaf(LBS_Context* ctx, LBS_DaofWriter* writer,
                                       LBS_Block* table);
uint32_t lbs_daof_insert_bound(uint16_t* array, uint32_t* count, uint16_t value);

// Inverted regions.
int32_t lbs_inv_do_inverted_regions(LBS_Context* ctx, LBS_Component* cc, LBS_RegionList* out);
int32_t lbs_inv_process_region(LBS_Context* ctx, LBS_Component* cc,
                               const LBS_ScanRequest* request, LBS_RegionList* out);
bool lbs_inv_is_obstruction(const LBS_Component* cc, const LBS_Component* shape);
int32_t lbs_inv_pr_from_cc_flip_polarity(LBS_Context* ctx, const LBS_ScanRequest* request,
                                         uint32_t row, LBS_Run* runs, int16_t* last);
int32_t lbs_inv_pr_from_inv_cc(LBS_Context* ctx, const LBS_ScanRequest* request, uint32_t row,
                               LBS_Run* runs, int16_t* last);

// Steps of the other families that the driver runs; stubs stand in until
// they are built.

// ---------------------------------------------------------------- ruled lines, nearest neighbours, text-line grouping, large text, group splitting

// Merges two regions, whatever they belong to, into one group of the class
// (or into the paragraph one of them is in); regions chained through the
// first top ancestor's scratch are merged in too.
int32_t lbs_group_merge_region(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* region_a,
                               LBS_Region* region_b, uint8_t region_class);
// Large characters and groups strung into lines after text-line grouping;
// answers the result of the non-text merge it calls last.
int32_t lbs_group_large_text(LBS_Context* ctx, LBS_Ground* ground);
// Thin pieces into dashed rules and lone groups and one-line paragraphs
// into lines, inside the level analysis.
int32_t lbs_group_large_text_post(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* ground_region);
int32_t lbs_group_large_link_ok(LBS_Context* ctx, LBS_Region* a, LBS_Region* b, uint32_t direction,
                                uint32_t gap_limit);
int32_t lbs_group_thin_link_ok(LBS_Context* ctx, LBS_Region* a, LBS_Region* b, uint8_t orientation);
int32_t lbs_group_link_post(LBS_Context* ctx, LBS_Ground* ground, LBS_Region** candidates,
                            LBS_Region* ground_region);
int32_t lbs_group_chain_shape_ok(LBS_Region* a, LBS_Region* b, uint8_t orientation);
int32_t lbs_group_is_beside(LBS_Context* ctx, LBS_Region* group, LBS_Region* other_region,
                            uint8_t orientation);
void lbs_group_small_reorient(LBS_Context* ctx, LBS_Region* a, LBS_Region* b);
// Flattens the holders of a ground or rule list and frees those left empty.
void lbs_group_merge_childrengrp(LBS_Context* ctx, LBS_RegionList* list);
// Replaces members that have members of their own by those members.
LBS_Region* lbs_grp_resolve_nested_groups(LBS_Context* ctx, LBS_Group* group);
// Recomputes a group, text line or paragraph from its members.
int32_t lbs_group_rationalise(LBS_Context* ctx, LBS_Region* region);
// 0 when the group is left without members, else 1.
int32_t lbs_group_remove_rationalise(LBS_Context* ctx, LBS_Group* group, LBS_Region* member);

// Box overlap (touching counts) and, with a region, one of its black pixels
// inside box_a.
int32_t lbs_split_does_overlap(const uint16_t box_a[4], const uint16_t box_b[4],
                               const LBS_Region* region);
// Appends the pieces of `group` cut around the obstacle box to `pieces` and
// adds the cuts made to *cuts.
int32_t lbs_split_group_invisible_line(LBS_Context* ctx, LBS_RegionList* pieces, LBS_Group* group,
                                       const uint16_t box[4], LBS_Region* region, uint32_t* cuts);
// The cut, then the obstacle's components out of the text; the groups left
// go to `out`.
int32_t lbs_split_group_frontend(LBS_Context* ctx, LBS_Ground* ground, LBS_RegionList* out,
                                 LBS_Group* group, const uint16_t box[4], LBS_Region* region);
int32_t lbs_split_find_cut(LBS_Context* ctx, LBS_RegionList* pieces, LBS_Group* group,
                           const uint16_t box[4], uint32_t* cuts);
// band: first and last row (orientation 2) or column (4).
int32_t lbs_split_by_band(LBS_Context* ctx, LBS_RegionList* pieces, LBS_Group* group,
                          const uint16_t band[2], uint8_t orientation);
int32_t lbs_split_remove_overlapping(LBS_Context* ctx, LBS_Ground* ground, LBS_RegionList* out,
                                     LBS_Group* group, const uint16_t box[4], LBS_Region* region);


// Nearest neighbours of a sorted array (null before the first entry and
// after the last, ordered by y0 then x0); the caller clears the neighbour
// pointers and nbr_flags first. Rule lists are sorted here.
void lbs_find_nearest_neighbours(LBS_Context* ctx, LBS_Region** array, uint16_t dx, uint16_t dy,
                                 LBS_RegionList* hrules, LBS_RegionList* vrules);
void lbs_find_line_group_neighbours(LBS_Context* ctx, LBS_Region** array, uint16_t dx,
                                    uint16_t dy, LBS_RegionList* hrules, LBS_RegionList* vrules);

// Mean squared gap of the horizontal and of the vertical neighbour links.
struct LBS_LinkStats {
  uint32_t avg_gap_sq_h;
  uint32_t avg_gap_sq_v;
};

int32_t lbs_group_link_neighbours(LBS_Context* ctx, LBS_Ground* ground, LBS_LinkStats* link_stats);

// 1 when the component is a ruled line (class 6, 7 or 8 and its slope set).
int32_t lbs_ln_is_line(LBS_Context* ctx, LBS_Component* cc);
void lbs_ln_get_end1(const LBS_Component* line, uint16_t* x, uint16_t* y);
void lbs_ln_get_end2(const LBS_Component* line, uint16_t* x, uint16_t* y);
uint16_t lbs_ln_get_thickness(const LBS_Component* line, uint16_t* thickness);
void lbs_ln_get_end1_grp(const LBS_Region* line, uint16_t* x, uint16_t* y);
void lbs_ln_get_end2_grp(const LBS_Region* line, uint16_t* x, uint16_t* y);
uint16_t lbs_ln_get_thickness_grp(const LBS_Region* line, uint16_t* thickness);
// Strings dots and dashes smaller than a character into groups of their own.
int32_t lbs_ln_neighbour_line_search(LBS_Context* ctx, LBS_Ground* ground);

// ---------------------------------------------------------------- rule, paragraph, noise and overlap fixes; line-plus-text

// Rules on text groups, dotted rules beside text, table-cell orientation.
int32_t lbs_fix_ntline_on_text_line(LBS_Context* ctx, LBS_Ground* ground);
int32_t lbs_fix_dotted_lines(LBS_Context* ctx, LBS_Ground* ground, LBS_Component* owner);
int32_t lbs_adjust_table_cell_orient(LBS_Context* ctx, LBS_Ground* ground, LBS_Component* owner);
// Takes `rule` off `rules` and makes it (or its members) part of `group`.
void lbs_fix_move_line_to_text(LBS_Context* ctx, LBS_RegionList* rules, LBS_Group* group,
                               LBS_Region* rule);
// `direction` 2 (a horizontal dotted rule) or 4 (a vertical one).
bool lbs_fdl_can_join_text(LBS_Context* ctx, LBS_Region* region, LBS_Region* neighbour,
                           uint8_t direction);
// 2 or 4 by the majority of the ground's text, 0 on a tie.
uint8_t lbs_cal_ground_textorient(LBS_Context* ctx, LBS_Ground* ground);

// Paragraphs taken back to groups.
// Dissolves the paragraph's lines and groups into one group of `region_class`;
// the emptied paragraph record is left to the caller.
LBS_Group* lbs_fix_reclassify_para_to_group(LBS_Context* ctx, LBS_Region* paragraph,
                                            uint8_t region_class);
// The same, with the paragraph off text_rgns, the group filed on the list of
// its class and the paragraph record released.
LBS_Group* lbs_fix_move_pa_to_grp(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* paragraph,
                                  uint8_t region_class);
int32_t lbs_pa_fix_remove_shonky_paragraphs(LBS_Context* ctx, LBS_Ground* ground);
int32_t lbs_pa_decompose_small_paragraphs(LBS_Context* ctx, LBS_Ground* ground);
int32_t lbs_pa_fix_remove_thin_line_paragraphs(LBS_Context* ctx, LBS_Ground* ground);
// A broken rule; on true the group may have been turned to the other orientation.
bool lbs_fix_is_thin_line_group(LBS_Context* ctx, LBS_Region* region);

// Noise.
int32_t lbs_fix_noise_remove_overlapping_ccs(LBS_Context* ctx, LBS_Ground* ground);
int32_t lbs_fix_noisy_text_groups(LBS_Context* ctx, LBS_Ground* ground);
int32_t lbs_fix_noise_remove_bad_text(LBS_Context* ctx, LBS_Component* owner);
// Covered runs of the members' columns (direction 4) or rows (otherwise).
uint32_t lbs_fix_child_line_stats(LBS_Context* ctx, const LBS_Region* region, uint8_t direction,
                                  uint16_t* gap, uint16_t* run);
bool lbs_fix_is_solid_bar(const LBS_Region* region);
// Off its list, flattened, reclassified and filed again; `mark` sets
// CC_NO_INNER_GROUND on the members first.
void lbs_fix_turn_group(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* group,
                        uint8_t region_class, bool mark);
// Sets CC_NO_INNER_GROUND on the components among the region's members.
void lbs_fix_mark_members(LBS_Region* region);

// Text and picture overlaps.
int32_t lbs_fix_tnt_overlap(LBS_Context* ctx, LBS_Ground* ground, LBS_Component* owner);
uint8_t lbs_fto_text_orient_and_size(const LBS_RegionList* text_groups,
                                     const LBS_RegionList* text_rgns, uint32_t* size);
bool lbs_fto_pictures_belong_together(uint32_t size, const LBS_Region* a, const LBS_Region* b);
bool lbs_fto_is_isolated_stroke(uint32_t size, const LBS_Region* region);
// Per-mille shares of short runs and of runs near the box; either out may be null.
void lbs_fto_pixel_run_check(const LBS_Component* cc, uint32_t distance, uint32_t* short_out,
                             uint32_t* edge_out);
// B's members join A; B is neither unlinked nor released.
void lbs_fto_merge_group(LBS_Group* a, LBS_Group* b);
void lbs_fto_list_unlink(LBS_RegionList* list, LBS_Region* region);
// Decides each region chained through `scratch`; answers how many were absorbed.
uint32_t lbs_fto_resolve_candidates(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* chain,
                                    LBS_Region* picture, uint16_t count, uint8_t orient,
                                    uint32_t size);

// Line-plus-text: a rule and the text touching it cut apart.
int32_t lbs_lpt_is_line_plus_text(LBS_Context* ctx, LBS_Component* cc, uint32_t* split);
LBS_RowRuns* lbs_lpt_init_prgd(LBS_ScanRequest* request, LBS_Component* cc, const int32_t box[4],
                               LBS_SkewBounds* bounds);
// Files the text pieces of one list (head, tail through link/inner_prev).
void lbs_lpt_graft_pieces(LBS_Context* ctx, LBS_Component* cc, LBS_Region* pieces[2]);
void lbs_lpt_inner_unlink(LBS_Region** head, LBS_Region** tail, LBS_Component* cc);
void lbs_lpt_release_cc(LBS_Context* ctx, LBS_Component* cc);

// Called here, built with their own families.

// ---------------------------------------------------------------- non-text classification, line art, non-text into lines and groups, component splitting
struct LBS_Table;

// Non-text classification of one component: rule, drawing, picture, frame,
// table or container; holes with content are analysed as levels.
int32_t lbs_nt_classify(LBS_Context* ctx, LBS_Component* cc);
bool lbs_nt_initial_noncontainer_check(LBS_Context* ctx, LBS_Component* cc);
// Fills `list` (null-terminated, room for inner_count + 2) with the inner
// components large enough to matter and runs table and frame detection.
int32_t lbs_nt_initial_frametable_check(LBS_Context* ctx, LBS_Component* cc, LBS_Region*** list,
                                        uint32_t* count, uint32_t* tables, uint32_t* is_frame);
int32_t lbs_nt_create_bg_pixelruns(LBS_Context* ctx, LBS_Component* cc);
void lbs_nt_classify_frame_table(LBS_Context* ctx, LBS_Component* cc, LBS_Region** list,
                                 uint32_t is_frame, uint32_t tables);
bool lbs_nt_box_in_nested_text(const LBS_Region* x, const LBS_Region* d);

// Line-art subclassification: sub-class bits in `attr` of pictures.
int32_t lbs_lineart_sub_classify(LBS_Context* ctx, LBS_Component* level);
void lbs_ls_lineart_subclassify(LBS_Context* ctx, LBS_Region* region, LBS_Component* level);
void lbs_ls_classify_cc(LBS_Context* ctx, LBS_Component* cc);
bool lbs_ls_picture_relation(uint32_t min_char, uint32_t large_text, LBS_Region* r, LBS_Region* q,
                             bool* inside, bool* contains, bool* r_box_hits_q, bool* q_box_hits_r);
bool lbs_ls_container_relations(LBS_Context* ctx, LBS_Region* r, LBS_Region* first, bool* inside,
                                bool* contains, bool* r_box_hits_q, bool* q_box_hits_r);
bool lbs_ls_has_dense_area(LBS_Context* ctx, LBS_Region* region);
// Mode 1 counts along rows, mode 0 along columns; min and max (both or
// neither) receive the extent of the counted ink.
uint32_t lbs_ls_pixel_count(LBS_Context* ctx, const LBS_Region* region, const uint16_t box[4],
                            uint32_t mode, uint16_t* min, uint16_t* max);

// Non-text grouping of a level's pictures.
int32_t lbs_group_nontext(LBS_Context* ctx, LBS_Ground* ground);
bool lbs_ol_is_standalone_picture(LBS_Context* ctx, LBS_Region* region);

// Merging non-text regions into lines.
int32_t lbs_merge_non_text(LBS_Context* ctx, LBS_Ground* ground);
int32_t lbs_merge_non_text_post(LBS_Context* ctx, LBS_Ground* ground, LBS_Component* level);
bool lbs_merge_nt_can_join(LBS_Context* ctx, LBS_Region* a, LBS_Region* b, uint8_t orient);
bool lbs_merge_nt_is_structured(LBS_Context* ctx, LBS_Region* region);
int32_t lbs_merge_join_text_neighbour(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* text,
                                      LBS_Region* neighbour, LBS_Component* level);
// Entries from array[1] up to the null terminator.
void lbs_merge_assign_nt_dirs(LBS_Context* ctx, LBS_Region** array);
void* lbs_merge_alloc_extra(LBS_Context* ctx);

// Component splitting at ruled lines and walls.
int32_t lbs_ccs_create_line_cc(LBS_Context* ctx, LBS_Component* source, LBS_ScanRequest* request,
                               uint32_t* found);
// pieces: first and last of the pieces taken off (linked through link).
int32_t lbs_ccs_split_line_and_text(LBS_Context* ctx, LBS_Region* pieces[2],
                                    LBS_Component* source, LBS_ScanRequest* request,
                                    uint32_t vertical, uint32_t* split);
int32_t lbs_ccs_split_text_from_walls(LBS_Context* ctx, LBS_Component* cell);
int32_t lbs_ccs_piece_is_line(LBS_Context* ctx, LBS_Component* piece, uint16_t source_width,
                              uint16_t source_height, uint8_t line_class, uint32_t* found);
void lbs_ccs_remove_edge_touching_cont_ccs(LBS_Context* ctx, LBS_Component* cc);
void lbs_ccs_test_for_obstruction(LBS_Context* ctx, LBS_Component* piece, const uint16_t rect[4]);
void lbs_ccs_remove_from_touching(LBS_Component* cc);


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


// ---------------------------------------------------------------- paragraph merges, overlaps, upgrades and segment merging

// Character-group overlap resolution. The yes/no tests answer for two
// regions whose boxes overlap.
int32_t lbs_pa_tlgrp_overlap(LBS_Context* ctx, LBS_Ground* ground, uint32_t forcing);
bool lbs_pa_groups_compatible(const LBS_Group* a, const LBS_Group* b);
// Merges b into a and releases b; b must be off the ground lists.
void lbs_pa_merge_groups(LBS_Context* ctx, LBS_Group* a, LBS_Group* b);
bool lbs_pa_group_fits_para(LBS_Context* ctx, const LBS_Region* p, const LBS_Group* g);
bool lbs_pa_group_fits_para_strict(LBS_Context* ctx, const LBS_Region* p, const LBS_Group* g);
// 0 nothing done, 2 p split and g merged into a fragment, 4 p split and g kept,
// 8 g merged into p inside p's box, 24 the same reaching outside, -1 failure.
// The next-group slot also receives g's successor whenever g leaves the list.
int32_t lbs_pa_resolve_para_group_overlap(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* p,
                                          LBS_Group* g, LBS_Region** next_para,
                                          LBS_Region** next_group, uint32_t forcing);

// Paragraph merges: moving groups and lines into a paragraph.
int32_t lbs_pa_add_group_to_para(LBS_Context* ctx, LBS_Region* p, LBS_Region* g);
int32_t lbs_pa_add_contra_oriented_group_to_para(LBS_Context* ctx, LBS_Region* p, LBS_Region* g);
int32_t lbs_pa_merge_para_group(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* p,
                                LBS_Region* g, uint32_t release);
int32_t lbs_pa_merge_paragraphs(LBS_Context* ctx, LBS_Region* a, LBS_Region* b);

// Text-line consolidation and the group/paragraph upgrades.
int32_t lbs_pa_consolidate_paragraphs(LBS_Context* ctx, LBS_Ground* ground);
void lbs_para_consolidate_paralines(LBS_Context* ctx, LBS_Region* p);
int32_t lbs_group_upgrade_to_para(LBS_Context* ctx, LBS_Ground* ground);
// g must be off text_groups; the new paragraph goes to the tail of text_rgns.
int32_t lbs_pa_group_to_para(LBS_Context* ctx, LBS_Ground* ground, LBS_Group* g, uint8_t orient);
int32_t lbs_para_upgrade_to_group(LBS_Context* ctx, LBS_Ground* ground);

// Paragraph overlap resolution.
int32_t lbs_pa_para_overlap(LBS_Context* ctx, LBS_Ground* ground, uint32_t forcing);
bool lbs_pa_paras_compatible(const LBS_Region* a, const LBS_Region* b);
// 1 merge, 0 do not merge, -1 keep apart; a is not smaller than b.
int32_t lbs_pa_paras_mergeable(LBS_Context* ctx, const LBS_Region* a, const LBS_Region* b);
// Puts back the lines of a chain linked through prev, from its last line.
void lbs_pa_insert_paraline_chain(LBS_Region* p, LBS_Region* last);

// Segment merging. The merge chain runs through `scratch` from the top of
// the first region of a merge.
int32_t lbs_para_merge_segments(LBS_Context* ctx, LBS_Ground* ground, LBS_Component* level,
                                uint32_t mode);
// false (0) when the tops of a and b may be merged (the chain lists what the
// merged box takes in), true (1) when blocked (the chain is dissolved).
bool lbs_pa_check_merge_overlap_others(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* a,
                                       LBS_Region* b, LBS_Component* level, uint32_t* took_para);
int32_t lbs_pa_merge_core(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* a, LBS_Region* b);
int32_t lbs_pms_merge_pass(LBS_Context* ctx, LBS_Ground* ground, LBS_Region** array,
                           LBS_Component* level, uint32_t mode);
bool lbs_pms_list_hits_box(LBS_Context* ctx, const LBS_Region* a, const LBS_Region* b,
                           const uint16_t box[4], const LBS_Region* first);
bool lbs_pms_box_hits_nontext(LBS_Context* ctx, LBS_Ground* ground, const LBS_Region* a,
                              const LBS_Region* b, const uint16_t* box, LBS_Component* level);

// Formula grouping and split-line merges of the segment pass.
int32_t lbs_pmu_group_math_formla(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* r,
                                  LBS_Component* level, LBS_Region** work, uint32_t limit);
int32_t lbs_pmu_merge_math_formla(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* r,
                                  LBS_Component* level);
int32_t lbs_pmu_merge_neighbours(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* r,
                                 LBS_Component* level);
void lbs_pmu_sum_child_offsets(const LBS_Context* ctx, const LBS_Region* r, uint32_t* top_sum,
                               uint32_t* bottom_sum);

// Segment merge tests; the quick flag skips the merge-chain checks.
int16_t lbs_pms_root_gap(const LBS_Region* a, const LBS_Region* b, uint8_t direction);
int16_t lbs_pmu_root_gap(const LBS_Region* a, const LBS_Region* b, uint8_t direction);
bool lbs_pms_is_align_ok_para_rgn(LBS_Context* ctx, const LBS_Region* p, const LBS_Region* r,
                                  uint16_t tolerance);
bool lbs_pms_para_rgn_ok(LBS_Context* ctx, const LBS_Region* p, const LBS_Region* r,
                         bool skip_alignment, uint16_t* thickness, uint16_t* lines);
bool lbs_pms_is_line_joinable(LBS_Context* ctx, const LBS_Region* p, const LBS_Region* r,
                              uint16_t line_height, uint16_t gap);
bool lbs_pms_chain_lines_ok(LBS_Context* ctx, const LBS_Region* p, const LBS_Region* r);
bool lbs_pms_para_rgn_mergeable(LBS_Context* ctx, const LBS_Region* p, const LBS_Region* r,
                                bool quick);
bool lbs_pms_side_merge_ok(LBS_Context* ctx, LBS_Region* a, LBS_Region* b, bool quick);
bool lbs_pms_across_merge_ok(LBS_Context* ctx, LBS_Region* a, LBS_Region* b, bool quick);


// ---------------------------------------------------------------- paragraph records, splitting and formation; tables
// Box helpers of the paragraph builders.
inline void lbs_pa_set_size(LBS_Region* r) {
  r->width = static_cast<uint16_t>(r->x1 - r->x0 + 1);
  r->height = static_cast<uint16_t>(r->y1 - r->y0 + 1);
}
inline void lbs_pa_unite_box(LBS_Region* r, const LBS_Region* m) {
  if (m->x0 < r->x0) r->x0 = m->x0;
  if (m->y0 < r->y0) r->y0 = m->y0;
  if (m->x1 > r->x1) r->x1 = m->x1;
  if (m->y1 > r->y1) r->y1 = m->y1;
}
// Appends `c` after the last member of a group that has one, uniting the
// box (not the size) and adding the member sums.
inline void lbs_pa_append_member(LBS_Group* g, LBS_Region* c) {
  c->parent = g;
  c->next = nullptr;
  c->prev = g->last_child;
  g->last_child->next = c;
  g->last_child = c;
  lbs_pa_unite_box(g, c);
  ++g->child_count;
  g->sum_width += c->width;
  g->sum_height += c->height;
}
// Touching boxes overlap.
inline bool lbs_pa_boxes_overlap(const LBS_Region* a, const LBS_Region* b) {
  return a->x0 <= b->x1 && b->x0 <= a->x1 && a->y0 <= b->y1 && b->y0 <= a->y1;
}
// Sets along0..across1 from the box: x first only for orientation 2.
template <typename Record>
void lbs_pa_set_reading_box(Record* r) {
  const bool horizontal = r->orient == ORIENT_HORIZONTAL;
  r->along0 = horizontal ? r->x0 : r->y0;
  r->across0 = horizontal ? r->y0 : r->x0;
  r->along1 = horizontal ? r->x1 : r->y1;
  r->across1 = horizontal ? r->y1 : r->x1;
}

// Cutting a paragraph: one descriptor per piece. Sub-paragraph forming reads
// `first` (a chain of lines linked by next, the last one's next null) and
// `count`; the other fields belong to the cutters.
struct LBS_SplitDescriptor {
  uint16_t start, end;
  LBS_Region* first;
  LBS_Region* last;
  LBS_Region* wait_head;  // components waiting for a new line
  LBS_Region* wait_tail;
  uint32_t count;
};

LBS_Group* lbs_pa_create_singlecc_group(LBS_Context* ctx, LBS_Region* region, uint32_t orient);
void lbs_pa_orient_character(LBS_Region* region);
LBS_TextLine* lbs_pa_create_singlegroup_paraline(LBS_Context* ctx, LBS_Group* group);
LBS_TextLine* lbs_pa_create_singlecc_paraline(LBS_Context* ctx, LBS_Region* region,
                                              uint32_t orient);
LBS_Paragraph* lbs_pa_create_singleparaline_paragraph(LBS_Context* ctx, LBS_Region* line);
void lbs_pa_add_paraline_to_paragraph(LBS_Region* paragraph, LBS_Region* line);
uint32_t lbs_pa_avg_line_height(LBS_Context* ctx, LBS_Region* paragraph);
int32_t lbs_pa_merge_para_rgn(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* a, LBS_Region* b);
int32_t lbs_pa_form_sub_paragraphs(LBS_Context* ctx, LBS_RegionList* out, LBS_Region* paragraph,
                                   const LBS_SplitDescriptor* descriptors, int32_t count);
void lbs_pa_rationalise_para_groups(LBS_Context* ctx, LBS_Region* paragraph);
// 1 when a black pixel of the region lies inside the box (x0, y0, x1, y1).
int32_t lbs_pant_does_box_overlap_nt_pixels(const uint16_t box[4], const LBS_Region* region);
// Unites into `out` the box of the region's black pixels inside `box`.
void lbs_pant_determine_overlap(const uint16_t box[4], const LBS_Region* region, uint16_t out[4]);

// Paragraph forming over a level's groups and components.
int32_t lbs_pa_form_paragraphs(LBS_Context* ctx, LBS_Ground* ground, void* level_work);
int32_t lbs_pa_union_overlaps_pixels(const LBS_Region* a, const LBS_Region* b,
                                     const LBS_Region* c);
int32_t lbs_pa_check_vertical_join(LBS_Region* a, LBS_Region* b);
int32_t lbs_pa_check_horizontal_join(LBS_Region* a, LBS_Region* b);
int32_t lbs_pa_join_groups(LBS_Context* ctx, LBS_Ground* ground, LBS_Region* a, LBS_Region* b);
// Whether two extents across the lines are close enough to join.
bool lbs_pa_sizes_match(uint32_t min_char_size, uint32_t a, uint32_t b);

// Cutting paragraphs around an intruding region; boxes in the paragraph's
// reading frame (along0, across0, along1, across1).
int32_t lbs_pa_split_frontend(LBS_Context* ctx, LBS_Ground* ground, LBS_RegionList* out,
                              LBS_Region* paragraph, const uint16_t box[4], LBS_Region* region);
int32_t lbs_pa_split_invisible_line(LBS_Context* ctx, LBS_RegionList* pieces,
                                    LBS_Region* paragraph, const uint16_t box[4],
                                    LBS_Region* region, uint32_t* splits);
int32_t lbs_pa_split_around_box(LBS_Context* ctx, LBS_RegionList* out, LBS_Region* paragraph,
                                const uint16_t box[4], uint32_t* splits);
int32_t lbs_pa_split_decomposing(LBS_Context* ctx, LBS_RegionList* result, LBS_RegionList* groups,
                                 LBS_Region* paragraph, const uint16_t box[4],
                                 LBS_Region* region);

// Tables: a ruled table found among the holes of a large component.
constexpr int32_t LBS_GAP_BINS = 201;  // gaps -100..100

struct LBS_GapHistogram {
  uint32_t bins[LBS_GAP_BINS];
  uint32_t peak;   // largest bin count
  uint32_t total;  // sum of the bins
  int16_t mode;    // gap of the largest bin, the lowest on ties
  int16_t mean;
  uint32_t var;
};

// One boundary of the grid: its position and half width.
struct LBS_TableBound {
  uint16_t pos;
  uint16_t half;
};

enum : uint32_t {
  CELL_REPRESENTED = 0x1,
  CELL_SKIP = 0x2,
  CELL_CLEAN_WALLS = 0x4,
  CELL_CROSSED = 0x8,
};

// A cell of a table's grid: its holes chained through scratch.
struct LBS_TableCell {
  LBS_TableCell* next;
  LBS_TableCell* prev;
  LBS_Region* first_hole;
  LBS_Region* last_hole;
  LBS_Region* representative;
  uint32_t hole_count;
  uint16_t col0, row0, col1, row1;
  uint32_t flags;
};

// One slot of the grid: the cell anchored there, the anchor slot covering it.
struct LBS_TableSlot {
  LBS_TableCell* anchored;
  LBS_TableSlot* cover;
};

// A hole waiting to be set into the grid.
struct LBS_TablePlacement {
  LBS_TablePlacement* next;
  LBS_TablePlacement* prev;
  LBS_Component* hole;
  bool rectangular, fits, single_slot, rect_fits;
  uint16_t col0, row0, col1, row1;
};

struct LBS_PlacementList {
  LBS_TablePlacement* head;
  LBS_TablePlacement* tail;
};

// Table property bits (props).
enum : uint32_t {
  TABLE_PROP_TABLE = 0x1,
  TABLE_PROP_ENCLOSED = 0x2,
  TABLE_PROP_NO_PICTURE = 0x4,
  TABLE_PROP_REGULAR = 0x8,
};

// A table (kind 149): the group head holds its cell groups, sq_sum_across
// the sum of its holes' box areas; next/prev link the component's list
// (the extra record's `tables` and `tables_last`).
struct LBS_Table : LBS_Group {
  LBS_GapHistogram hgap_hist;
  LBS_GapHistogram vgap_hist;
  uint16_t* col_proj;
  uint16_t* row_proj;
  int32_t col_tol;
  uint16_t col_count;
  LBS_TableBound* col_bounds;  // col_count + 1 entries
  int32_t row_tol;
  uint16_t row_count;
  LBS_TableBound* row_bounds;  // row_count + 1 entries
  LBS_TableSlot* grid;         // row_count x col_count, row by row
  LBS_TableCell* cells_head;
  LBS_TableCell* cells_tail;
  LBS_PlacementList pending_linked;  // holes of the neighbour search
  LBS_PlacementList pending_other;
  uint32_t props;
};

int32_t lbs_tc_check_for_tables(LBS_Context* ctx, LBS_Component* cc, LBS_Region** inner,
                                uint32_t* count);
int32_t lbs_tc_nearest_neighbour_search(LBS_Context* ctx, LBS_CcExtra* tables,
                                        LBS_Region** holes);
// result[0] is 1 when the table is kept.
int32_t lbs_tc_is_ok_table(LBS_Context* ctx, LBS_Component* cc, LBS_Table* table,
                           uint32_t* result);
void lbs_tc_remove_free_table_from_list(LBS_Context* ctx, LBS_CcExtra* tables, LBS_Table* table);
int32_t lbs_tc_join_cells(LBS_Context* ctx, LBS_CcExtra* tables, LBS_Component* a,
                          LBS_Component* b);
void lbs_tc_gap_stats(LBS_GapHistogram* hist);
int32_t lbs_tc_left_edge_straight(LBS_Context* ctx, LBS_Component* cc);
int32_t lbs_tc_right_edge_straight(LBS_Context* ctx, LBS_Component* cc);
int32_t lbs_tc_top_edge_straight(LBS_Context* ctx, LBS_Component* cc);
int32_t lbs_tc_bottom_edge_straight(LBS_Context* ctx, LBS_Component* cc);
int32_t lbs_tc_box_not_enclosed(uint32_t min_size, const uint16_t box[4], uint16_t cc_y0,
                                uint16_t cc_y1, const LBS_RowRuns* runs, uint32_t margin);
void lbs_tc_cluster_separators(LBS_Context* ctx, uint16_t* proj, uint32_t length,
                               uint32_t* count);
void lbs_tc_make_bounds(LBS_TableBound* bounds, uint32_t count, const uint16_t* proj,
                        uint16_t start, uint16_t end, uint16_t first_margin,
                        uint16_t last_margin);
int32_t lbs_tc_set_cell(LBS_Context* ctx, LBS_Table* table, LBS_Component* hole,
                        const LBS_TablePlacement* placement);
int32_t lbs_tc_create_cells_second_pass(LBS_Context* ctx, LBS_Table* table,
                                        LBS_PlacementList* pending);
int32_t lbs_tc_is_frame(LBS_Context* ctx, LBS_Component* cc, LBS_Region** inner, uint32_t* flag);
void lbs_tc_add_props(LBS_Context* ctx, LBS_Component* cc, LBS_Table* table);
// Lays the kept tables of cc onto their grids; `count` grows by one per table.
int32_t lbs_tc_complete_tables(LBS_Context* ctx, LBS_Component* cc, LBS_Region** inner,
                               uint32_t* count);

