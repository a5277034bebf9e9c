// The layout-result writer: the block tree as one flat buffer of 48-byte
// records in depth-first order, each naming its parent, then one boundary
// chunk per table. Positions are input pixels; all fields little-endian.
#include "tqd/layout/lbs_daof.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_block_tree.h"
#include "tqd/layout/lbs_blocks.h"
#include "tqd/layout/lbs_lines.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_regions.h"
#include "tqd/layout/lbs_tables.h"

#include <cstring>

namespace {

constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kRecordSize = 48;
constexpr uint32_t kFormatId = 1539;
constexpr uint32_t kMaxBuffer = 1073741824;  // 1 GiB
// A record written at depth d leaves its id in slot d + 1, so the deepest record the stack admits
// is at depth 40, whose id fills slot 41.
constexpr uint32_t kParentStack = 42;
// Ids are 16 bits wide and start at 1, because a parent id of 0 means no parent; 65535 is
// therefore the last id that can be given out.
constexpr uint32_t kMaxRecords = 65535;
constexpr uint32_t kMaxRecordChildren = 65533;
// Column and row counts, and the 1-based cell positions that run up to them, are each stored in a
// single byte of a record.
constexpr uint32_t kMaxGrid = 255;
constexpr uint8_t kCellMarker = 15;

// Header fields.
constexpr uint32_t kHdrUsed = 0, kHdrCount = 4, kHdrWidth = 6, kHdrHeight = 8, kHdrDpi = 10,
                   kHdrFormat = 12;
// Common fields of a record.
constexpr uint32_t kRecId = 0, kRecX = 2, kRecY = 4, kRecWidth = 6, kRecHeight = 8,
                   kRecType = 10, kRecParent = 14, kRecChunk = 24;

// Stores the low 16 bits byte by byte, so neither the host's byte order nor the alignment of the
// address matters. Higher bits are dropped: 0x12345 is stored as 45 23.
void put16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
  put16(at, value & 0xFFFF);
  put16(at + 2, value >> 16);
}

uint16_t get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

// A value too large for its byte becomes 0 instead of wrapping: 300 gives 0, not 44.
uint8_t byte_or_zero(uint32_t value) { return value > 255 ? 0 : static_cast<uint8_t>(value); }

}  // namespace

namespace {

uint8_t* header(LBS_DaofWriter* w) { return w->buffer; }
// The record being built. lbs_daof_finalise_body moves w->at on, so a caller with bytes still to
// write after that must keep the pointer it fetched before.
uint8_t* current(LBS_DaofWriter* w) { return w->buffer + w->at; }
// The count lives in the output header itself, not in the writer, so the header has to be cleared
// before the first record is started.
uint16_t record_count(LBS_DaofWriter* w) { return get16(header(w) + kHdrCount); }

// A position and extent in input pixels, kept inside [lo, hi].
void place(uint32_t first, uint32_t last, uint32_t scale, int32_t lo, int32_t hi, uint16_t* pos,
           uint16_t* extent) {
  // 64-bit arithmetic keeps the values from wrapping at 32 bits before they are compared with the
  // limits. With first 10, last 19, scale 2 and hi 35, p is 20 and e starts at 20; the last pixel,
  // 39, lies past hi, so e becomes 16.
  int64_t p = int64_t{first} * scale;
  if (p < lo) p = lo;
  int64_t e = (int64_t{last} + 1 - first) * scale;
  if (p + e - 1 > hi) e = hi - p + 1;
  // A block that starts beyond hi ends up with a negative extent: first 20 and last 24 at scale 2
  // with hi 35 give p = 40 and e = -4, which is stored as 0.
  if (e < 0) e = 0;
  *pos = static_cast<uint16_t>(p);
  *extent = static_cast<uint16_t>(e);
}

// Relies on the record having been zeroed by lbs_daof_initialise_body, as do the other part
// writers: bytes they do not set stay 0.
void write_text_part(uint8_t* r, const LBS_Block* b) {
  r[37] = (b->orient & ORIENT_HORIZONTAL) ? 1 : (b->orient & ORIENT_VERTICAL) ? 2 : 0;
  r[39] = b->parent && b->parent->inverted ? 1 : 0;
  r[45] = 64;
  uint8_t props = b->attr & 3;
  const LBS_Region* up = b->parent ? b->parent->region : nullptr;
  if (up && up->kind == KIND_CC &&
      (static_cast<const LBS_Component*>(up)->cc_flags & CC_CELL_MARK))
    props |= 0x10;
  // These three attribute bits move up by one place, because 0x10 of the output byte is taken by
  // the parent's cell mark. An attr of 0x31 with no such mark gives 0x01 | 0x20 | 0x40 = 0x61.
  if (b->attr & 0x10) props |= 0x20;
  if (b->attr & 0x20) props |= 0x40;
  if (b->attr & 0x40) props |= 0x80;
  r[46] = props;
  const bool paragraph = b->region && b->region->kind == KIND_PARAGRAPH;
  r[47] = paragraph ? byte_or_zero(b->line_pitch) : 0;
}

// The child count is passed in because it can differ from the block's own: lbs_daof_output_blocks
// passes 1 when the children are to hang under an extra container record.
void write_picture_part(uint8_t* r, const LBS_Block* b, uint32_t children) {
  const uint16_t a = b->attr;
  put16(r + 38, children);
  r[40] = static_cast<uint8_t>(64 | (a & 0x1F));
  // A table instead of a shift, since attribute bit 0x20 lands between the others, at 0x08. An
  // attr of 0x25 puts its low five bits into byte 40 as 0x45 and sets byte 41 to 0x08.
  static const struct {
    uint16_t attr;
    uint8_t bit;
  } k41[] = {{0x40, 0x01},  {0x80, 0x02},  {0x100, 0x04}, {0x20, 0x08},
             {0x200, 0x10}, {0x400, 0x20}, {0x800, 0x40}, {0x1000, 0x80}};
  uint8_t b41 = 0;
  for (const auto& m : k41)
    if (a & m.attr) b41 |= m.bit;
  r[41] = b41;
  r[42] = static_cast<uint8_t>(((a & 0x2000) ? 0x01 : 0) | ((a & 0x4000) ? 0x02 : 0));
}

// The ends and thickness come from one set of getters for a single component and from another for
// a group of them; byte 40 tells the reader which it was. A block without a region keeps zero ends
// and thickness and is marked 2.
void write_rule_part(uint8_t* r, const LBS_Block* b, uint32_t s) {
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, thickness = 0;
  LBS_Region* line = b->region;
  const bool component = line && line->kind == KIND_CC;
  if (component) {
    lbs_ln_get_end1(lbs_as_cc(line), &x1, &y1);
    lbs_ln_get_end2(lbs_as_cc(line), &x2, &y2);
    lbs_ln_get_thickness(lbs_as_cc(line), &thickness);
  } else if (line) {
    lbs_ln_get_end1_grp(line, &x1, &y1);
    lbs_ln_get_end2_grp(line, &x2, &y2);
    lbs_ln_get_thickness_grp(line, &thickness);
  }
  put16(r + 32, x1 * s);
  put16(r + 34, y1 * s);
  put16(r + 36, x2 * s);
  put16(r + 38, y2 * s);
  r[40] = component ? 1 : 2;
  // Thickness is scaled before the range test, so 100 working pixels at scale 3 are stored as 0,
  // not as a truncated 300.
  r[41] = byte_or_zero(uint32_t{thickness} * s);
}

// Remembers a finished table so that its boundary chunk can be written once all records are out;
// chunks go behind the last record, whose position is not yet known here. Entries are appended to
// a list of fixed-size groups, which keeps them in the order of the calls.
int32_t save_block(LBS_Context* ctx, LBS_DaofWriter* w, const LBS_Block* table, uint32_t record,
                   const uint16_t* col_pos, uint32_t cols, const uint16_t* row_pos,
                   uint32_t rows) {
  LBS_DaofSaveGroup* group = w->saved_last;
  if (!group || group->count == LBS_DAOF_SAVE_GROUP) {
    group = static_cast<LBS_DaofSaveGroup*>(lbs_mem_alloc(ctx, sizeof(LBS_DaofSaveGroup)));
    if (!group) return LBS_ERR_NO_MEMORY;
    group->count = 0;
    group->next = nullptr;
    if (w->saved_last)
      w->saved_last->next = group;
    else
      w->saved_first = group;
    w->saved_last = group;
  }
  // The positions may live in storage released when the table is written.
  auto* positions = static_cast<uint16_t*>(lbs_mem_alloc(ctx, (cols + rows + 2) * 2));
  if (!positions) return LBS_ERR_NO_MEMORY;
  std::memcpy(positions, col_pos, (cols + 1) * 2);
  std::memcpy(positions + cols + 1, row_pos, (rows + 1) * 2);
  LBS_DaofSaved& e = group->entries[group->count++];
  e = {record, table->x0, table->y0, table->x1, table->y1,
       static_cast<uint16_t>(cols), static_cast<uint16_t>(rows), positions};
  return LBS_OK;
}

// Boundary values in input pixels: the outer ones are moved out by one
// working pixel when the block reaches past them.
void write_bounds(uint8_t* at, const uint16_t* pos, uint32_t n, uint16_t low, uint16_t high,
                  uint32_t s) {
  for (uint32_t i = 0; i <= n; ++i) {
    uint32_t p = pos[i];
    if (i == 0 && low < p) p -= 1;
    if (i == n && p < high) p += 1;
    put16(at + 2 * i, p * s);
  }
}

}  // namespace

// Must run after the last record: it appends at w->used, where a further record would otherwise
// go. From here on only w->used advances, while w->at stays at the end of the records.
int32_t lbs_daof_write_table_chunks(LBS_DaofWriter* w) {
  for (LBS_DaofSaveGroup* g = w->saved_first; g; g = g->next) {
    for (uint32_t i = 0; i < g->count; ++i) {
      const LBS_DaofSaved& e = g->entries[i];
      const uint32_t values = e.cols + 1u + e.rows + 1u;
      // Keeps the chunk a multiple of four bytes. With 3 columns and 2 rows there are 4 + 3 = 7
      // values, 14 bytes; with the 4-byte length field and 2 bytes of padding the length is 20,
      // and the whole chunk takes 36.
      const uint32_t pad = ((e.cols + e.rows) % 2) ? 2 : 0;
      const uint32_t length = 4 + 2 * values + pad;
      if (uint64_t{w->used} + 16 + length > w->size) return LBS_ERR_OUTPUT_BUFFER;
      uint8_t* chunk = w->buffer + w->used;
      std::memset(chunk, 0, 16 + length);
      put32(chunk, 3);
      // The offset, from the start of the buffer, of the data behind the 16-byte chunk head.
      put32(chunk + 4, w->used + 16);
      put32(chunk + 16, length);
      write_bounds(chunk + 20, e.col_pos, e.cols, e.x0, e.x1, w->scale);
      write_bounds(chunk + 20 + 2 * (e.cols + 1), e.col_pos + e.cols + 1, e.rows, e.y0, e.y1,
                   w->scale);
      // Links the table's record, written long before, to its chunk. The record is held as a
      // buffer offset, and this field stays 0 until now.
      put32(w->buffer + e.record + kRecChunk, w->used);
      w->used += 16 + length;
    }
  }
  return LBS_OK;
}

namespace {

bool inside(uintptr_t address, uintptr_t start, uintptr_t end) {
  return address >= start && address < end;
}

}  // namespace

// Starts a record at w->at without claiming it: the id is only the current count plus one, and the
// count rises in lbs_daof_finalise_body. Starting again before that call would overwrite the same
// bytes. With a null block the caller fills in position, extent and type.
void lbs_daof_initialise_body(LBS_DaofWriter* w, LBS_Block* block, uint16_t parent_id) {
  uint8_t* r = current(w);
  std::memset(r, 0, kRecordSize);
  put16(r + kRecId, record_count(w) + 1u);
  put16(r + kRecParent, parent_id);
  if (!block) return;
  uint16_t x, y, width, height;
  place(block->x0, block->x1, w->scale, w->roi_x0, w->roi_x1, &x, &width);
  place(block->y0, block->y1, w->scale, w->roi_y0, w->roi_y1, &y, &height);
  put16(r + kRecX, x);
  put16(r + kRecY, y);
  put16(r + kRecWidth, width);
  put16(r + kRecHeight, height);
  put16(r + kRecType, block->type);
}

// Claims the record started at w->at. Its id goes into the parent slot one level down, so the
// caller has only to raise w->depth for the following records to become its children. A sibling
// finished later at the same depth overwrites the slot, which is fine in depth-first order because
// the earlier subtree is complete by then.
int32_t lbs_daof_finalise_body(LBS_Context*, LBS_DaofWriter* w, LBS_Block*) {
  const uint16_t count = record_count(w);
  if (count == kMaxRecords) return LBS_ERR_COUNT;
  if (w->depth + 1 >= kParentStack) return LBS_ERR_COUNT;
  w->parents[w->depth + 1] = get16(current(w) + kRecId);
  w->used += kRecordSize;
  put16(header(w) + kHdrCount, count + 1u);
  w->at += kRecordSize;
  // Demands room for one more record even after the last, which is what lets
  // lbs_daof_initialise_body clear 48 bytes without a check. Three records thus need 16 + 4 * 48 =
  // 208 bytes of buffer, although they fill only 160.
  return w->size - w->at < kRecordSize ? LBS_ERR_OUTPUT_BUFFER : LBS_OK;
}

int32_t lbs_daof_fill_container(LBS_Context* ctx, uint8_t* record, LBS_Block* block) {
  if (block->child_count > kMaxRecordChildren) return LBS_ERR_COUNT;
  put16(record + 32, block->child_count);
  record[44] = block->inverted ? 2 : 0;
  const LBS_Block* up = block->parent;
  // The cell position is added only in the paragraph form, for an upright component lying directly
  // in a table block; other containers keep just the count and the inverted mark and still
  // succeed.
  if (!(ctx->option_flags & OPT_PARAGRAPH_FORM) || !up || up->type != CLASS_TABLE_OR_FRAME ||
      block->inverted || !block->region || block->region->kind != KIND_CC || !up->region)
    return LBS_OK;
  const LBS_CcExtra* extra = lbs_as_cc(block->region)->extra;
  void** tables = lbs_rgn_get_table_list(up->region);
  if (!extra || !extra->cell || !tables || !*tables) return LBS_OK;
  const auto* cell = static_cast<const LBS_TableCell*>(extra->cell);
  record[34] = kCellMarker;
  record[35] = 0;
  record[36] = static_cast<uint8_t>(cell->col0 + 1);
  record[37] = static_cast<uint8_t>(cell->row0 + 1);
  record[38] = static_cast<uint8_t>(cell->col1 + 1);
  record[39] = static_cast<uint8_t>(cell->row1 + 1);
  return LBS_OK;
}

// Keeps the array ascending and free of duplicates, returning 1 if the value was added and 0 if it
// was there already. Adding 25 to {10, 40} stops at index 1 and gives {10, 25, 40}. The array must
// have a free slot, as nothing here knows its capacity.
uint32_t lbs_daof_insert_bound(uint16_t* array, uint32_t* count, uint16_t value) {
  uint32_t i = 0;
  while (i < *count && array[i] < value) ++i;
  if (i < *count && array[i] == value) return 0;
  std::memmove(array + i + 1, array + i, (*count - i) * sizeof(uint16_t));
  array[i] = value;
  ++*count;
  return 1;
}

// Writes the table record, then one subtree per cell in row-major order, and last the fields that
// depend on the cells. Nested tables pass through here while their cell is being written, so their
// boundaries are saved before those of the table around them.
int32_t lbs_daof_initialise_ftable(LBS_Context* ctx, LBS_DaofWriter* w, LBS_Block* table,
                                   const LBS_DaofGrid* grid) {
  const uint32_t rows = grid->rows, cols = grid->cols;
  if (rows > kMaxGrid || cols > kMaxGrid) return LBS_ERR_COUNT;
  // An offset to return to: by the time the cell count is known, w->at has moved past all the
  // cells.
  const uint32_t record = w->at;
  lbs_daof_initialise_body(w, table, w->parents[w->depth]);
  put16(current(w) + kRecType, CLASS_TABLE_OR_FRAME);
  int32_t code = lbs_daof_finalise_body(ctx, w, table);
  if (code != LBS_OK) return code;

  ++w->depth;
  uint32_t cells = 0;
  for (uint32_t r = 0; r < rows && code == LBS_OK; ++r) {
    for (uint32_t c = 0; c < cols && code == LBS_OK; ++c) {
      const LBS_DaofCell& cell = grid->cells[r * cols + c];
      // A slot covered by a spanning cell but not its top-left one; the cell is written once, at
      // its anchor.
      if (cell.block && !cell.anchor) continue;
      if (++cells > kMaxRecords) {
        code = LBS_ERR_COUNT;
        break;
      }
      // Fetched before the cell is written, because lbs_daof_output_blocks moves on past the cell
      // and everything inside it.
      uint8_t* at = current(w);
      if (cell.block) {
        code = lbs_daof_output_blocks(ctx, w, cell.block);
        at[34] = kCellMarker;
        at[35] = 0;
        at[36] = static_cast<uint8_t>(cell.col0 + 1);
        at[37] = static_cast<uint8_t>(cell.row0 + 1);
        at[38] = static_cast<uint8_t>(cell.col1 + 1);
        at[39] = static_cast<uint8_t>(cell.row1 + 1);
        continue;
      }
      lbs_daof_initialise_body(w, nullptr, w->parents[w->depth]);
      const uint32_t s = w->scale;
      // An empty slot has no block to take its place from, so it is built from the grid lines.
      // Lines at 10 and 40 with scale 2 give x = 20 and a width of 60.
      put16(at + kRecX, grid->col_pos[c] * s);
      put16(at + kRecY, grid->row_pos[r] * s);
      put16(at + kRecWidth, (grid->col_pos[c + 1] - grid->col_pos[c]) * s);
      put16(at + kRecHeight, (grid->row_pos[r + 1] - grid->row_pos[r]) * s);
      put16(at + kRecType, CLASS_CONTAINER);
      at[34] = kCellMarker;
      at[36] = at[38] = static_cast<uint8_t>(c + 1);
      at[37] = at[39] = static_cast<uint8_t>(r + 1);
      code = lbs_daof_finalise_body(ctx, w, nullptr);
    }
  }
  --w->depth;
  if (code != LBS_OK) return code;

  uint8_t* t = w->buffer + record;
  put16(t + 36, cells);
  t[40] = 1;
  t[42] = static_cast<uint8_t>(cols);
  t[43] = static_cast<uint8_t>(rows);
  t[44] = grid->flags;
  return save_block(ctx, w, table, record, grid->col_pos, cols, grid->row_pos, rows);
}

namespace {

// Table record flag byte from a table's property word.
uint8_t table_flags(uint32_t props) {
  return static_cast<uint8_t>(((props & 0x02) ? 0x01 : 0) | ((props & 0x04) ? 0x10 : 0) |
                              ((props & 0x08) ? 0x20 : 0));
}

const LBS_TableCell* cell_of(const LBS_Block* block) {
  const LBS_Region* r = block->region;
  if (block->type != CLASS_CONTAINER || !r || r->kind != KIND_CC) return nullptr;
  const LBS_CcExtra* extra = static_cast<const LBS_Component*>(r)->extra;
  return extra ? static_cast<const LBS_TableCell*>(extra->cell) : nullptr;
}

// Compares addresses, not positions, since cells of different tables can have the same row and
// column numbers.
bool holds_cell(const LBS_Table* table, const LBS_TableCell* cell) {
  for (const LBS_TableCell* c = table->cells_head; c; c = c->next)
    if (c == cell) return true;
  return false;
}

int32_t index_of(const uint16_t* list, uint32_t count, uint16_t value) {
  for (uint32_t i = 0; i < count; ++i)
    if (list[i] == value) return static_cast<int32_t>(i);
  return -1;
}

// Working storage of a grid from the back of the arena.
int32_t take_grid(LBS_Context* ctx, LBS_DaofGrid* grid, uint32_t cols, uint32_t rows,
                  uint32_t col_room, uint32_t row_room) {
  grid->cols = static_cast<uint16_t>(cols);
  grid->rows = static_cast<uint16_t>(rows);
  const uint64_t cells = uint64_t{rows} * cols;
  grid->cells = static_cast<LBS_DaofCell*>(lbs_mem_alloc_from_end(ctx, cells * sizeof(LBS_DaofCell)));
  grid->col_pos = static_cast<uint16_t*>(lbs_mem_alloc_from_end(ctx, col_room * sizeof(uint16_t)));
  grid->row_pos = static_cast<uint16_t*>(lbs_mem_alloc_from_end(ctx, row_room * sizeof(uint16_t)));
  if (!grid->cells || !grid->col_pos || !grid->row_pos) return LBS_ERR_NO_MEMORY;
  std::memset(grid->cells, 0, cells * sizeof(LBS_DaofCell));
  return LBS_OK;
}

// Enters a cell block over its grid span; false when the span leaves the
// grid or meets another cell.
bool enter_cell(LBS_DaofGrid* grid, LBS_Block* block, int32_t col0, int32_t row0, int32_t col1,
                int32_t row1) {
  if (col0 < 0 || row0 < 0 || col1 < col0 || row1 < row0 || col1 >= grid->cols ||
      row1 >= grid->rows)
    return false;
  // The whole span is tested before anything is written, so a refused block leaves the grid as it
  // was.
  for (int32_t r = row0; r <= row1; ++r)
    for (int32_t c = col0; c <= col1; ++c)
      if (grid->cells[r * grid->cols + c].block) return false;
  for (int32_t r = row0; r <= row1; ++r)
    for (int32_t c = col0; c <= col1; ++c) grid->cells[r * grid->cols + c].block = block;
  // The loop above marks every slot as taken; only the top-left one also gets the span and the
  // anchor mark that lbs_daof_initialise_ftable looks for.
  LBS_DaofCell& anchor = grid->cells[row0 * grid->cols + col0];
  anchor = {block, static_cast<uint16_t>(row0), static_cast<uint16_t>(row1),
            static_cast<uint16_t>(col0), static_cast<uint16_t>(col1), 1};
  return true;
}

// The grid of a table block in the ground form: LBS_OK with `*is_grid`
// false when the block is to be written as a picture instead.
int32_t ground_form_grid(LBS_Context* ctx, LBS_Block* table, LBS_DaofGrid* grid, bool* is_grid) {
  *is_grid = false;
  void** list = table->region ? lbs_rgn_get_table_list(table->region) : nullptr;
  auto* first = list ? static_cast<LBS_Table*>(*list) : nullptr;
  // Without a table description, a block with exactly one child becomes a 1 by 1 grid spanning the
  // block; any other number of children makes it a picture.
  if (!first) {
    if (table->child_count != 1) return LBS_OK;
    int32_t code = take_grid(ctx, grid, 1, 1, 2, 2);
    if (code != LBS_OK) return code;
    grid->col_pos[0] = table->x0;
    grid->col_pos[1] = table->x1;
    grid->row_pos[0] = table->y0;
    grid->row_pos[1] = table->y1;
    grid->flags = 0;
    *is_grid = enter_cell(grid, table->first_child, 0, 0, 0, 0);
    return LBS_OK;
  }
  if (!first->next) {
    const uint32_t cols = first->col_count, rows = first->row_count;
    if (cols > kMaxGrid || rows > kMaxGrid) return LBS_ERR_COUNT;
    int32_t code = take_grid(ctx, grid, cols, rows, cols + 1, rows + 1);
    if (code != LBS_OK) return code;
    for (uint32_t i = 0; i <= cols; ++i) grid->col_pos[i] = first->col_bounds[i].pos;
    for (uint32_t i = 0; i <= rows; ++i) grid->row_pos[i] = first->row_bounds[i].pos;
    grid->flags = table_flags(first->props);
    for (LBS_Block* child = table->first_child; child; child = child->next) {
      const LBS_TableCell* cell = cell_of(child);
      if (!cell) continue;
      // A cell that overlaps another or leaves the grid is not an error: the function returns with
      // *is_grid still false, and the caller writes a picture instead.
      if (!enter_cell(grid, child, cell->col0, cell->row0, cell->col1, cell->row1)) return LBS_OK;
    }
    *is_grid = true;
    return LBS_OK;
  }
  // Several tables: one grid over all their boundaries.
  uint32_t col_room = 0, row_room = 0;
  for (auto* t = first; t; t = static_cast<LBS_Table*>(t->next)) {
    col_room += t->col_count + 1u;
    row_room += t->row_count + 1u;
  }
  int32_t code = take_grid(ctx, grid, 0, 0, col_room, row_room);
  if (code != LBS_OK) return code;
  uint32_t ncols = 0, nrows = 0;
  for (auto* t = first; t; t = static_cast<LBS_Table*>(t->next)) {
    for (uint32_t i = 0; i <= t->col_count; ++i)
      lbs_daof_insert_bound(grid->col_pos, &ncols, t->col_bounds[i].pos);
    for (uint32_t i = 0; i <= t->row_count; ++i)
      lbs_daof_insert_bound(grid->row_pos, &nrows, t->row_bounds[i].pos);
  }
  const uint32_t cols = ncols ? ncols - 1 : 0, rows = nrows ? nrows - 1 : 0;
  if (cols > kMaxGrid || rows > kMaxGrid) return LBS_ERR_COUNT;
  // The second take_grid call replaces both position pointers, so the merged lines are kept aside
  // here and put back afterwards.
  uint16_t* col_pos = grid->col_pos;
  uint16_t* row_pos = grid->row_pos;
  code = take_grid(ctx, grid, cols, rows, 1, 1);
  if (code != LBS_OK) return code;
  grid->col_pos = col_pos;
  grid->row_pos = row_pos;
  grid->flags = 0;
  for (LBS_Block* child = table->first_child; child; child = child->next) {
    const LBS_TableCell* cell = cell_of(child);
    if (!cell) continue;
    const LBS_Table* owner = first;
    while (owner && !holds_cell(owner, cell)) owner = static_cast<const LBS_Table*>(owner->next);
    // Checked before the bounds are read, since the end line of a cell is entry col1 + 1 or row1 +
    // 1, and the last valid entry is the table's column or row count.
    if (!owner || cell->col1 >= owner->col_count || cell->row1 >= owner->row_count) return LBS_OK;
    const int32_t c0 = index_of(col_pos, ncols, owner->col_bounds[cell->col0].pos);
    const int32_t c1 = index_of(col_pos, ncols, owner->col_bounds[cell->col1 + 1].pos);
    const int32_t r0 = index_of(row_pos, nrows, owner->row_bounds[cell->row0].pos);
    const int32_t r1 = index_of(row_pos, nrows, owner->row_bounds[cell->row1 + 1].pos);
    if (c0 < 0 || c1 < 0 || r0 < 0 || r1 < 0) return LBS_OK;
    // c1 and r1 are indices of the closing lines, so the last covered slot is one less. If the
    // merged lines are 10, 40, 70, a cell running from 10 to 70 in its own table has c0 = 0 and c1
    // = 2 and covers columns 0 and 1.
    if (!enter_cell(grid, child, c0, r0, c1 - 1, r1 - 1)) return LBS_OK;
  }
  *is_grid = true;
  return LBS_OK;
}

// Releases the back-of-arena mark of a table writer on every return.
class BackMark {
 public:
  explicit BackMark(LBS_Context* ctx) : ctx_(ctx), held_(lbs_mem_push_from_end(ctx) != 0) {}
  ~BackMark() {
    if (held_) lbs_mem_pop_from_end(ctx_);
  }
  bool held() const { return held_; }

 private:
  LBS_Context* ctx_;
  bool held_;
};

}  // namespace

int32_t lbs_daof_initialise_table_binary(LBS_Context* ctx, LBS_DaofWriter* w, LBS_Block* table) {
  {
    // The inner scope gives the grid's storage back before the picture path below goes down into
    // the children.
    BackMark mark(ctx);
    if (!mark.held()) return LBS_ERR_NO_MEMORY;
    LBS_DaofGrid grid = {};
    bool is_grid = false;
    const int32_t code = ground_form_grid(ctx, table, &grid, &is_grid);
    if (code != LBS_OK) return code;
    if (is_grid) return lbs_daof_initialise_ftable(ctx, w, table, &grid);
  }
  // Not a grid: written as a structured picture with its children.
  const uint8_t type = table->type;
  const uint16_t attr = table->attr;
  // The type must change for the call: with CLASS_TABLE_OR_FRAME, lbs_daof_output_blocks would
  // come straight back here without end. The added 0x180 shows up as 0x06 in byte 41 of the
  // record. Both fields are restored whatever the result, so the block tree is left unchanged.
  table->type = CLASS_STRUCTURED;
  table->attr = static_cast<uint16_t>(attr | 0x180);
  const int32_t code = lbs_daof_output_blocks(ctx, w, table);
  table->type = type;
  table->attr = attr;
  return code;
}

int32_t lbs_daof_initialise_table_apaf(LBS_Context* ctx, LBS_DaofWriter* w, LBS_Block* table) {
  void** list = table->region ? lbs_rgn_get_table_list(table->region) : nullptr;
  auto* t = list ? static_cast<LBS_Table*>(*list) : nullptr;
  // This form takes exactly one table description; none, or a chain of several, is refused and not
  // merged or turned into a picture.
  if (!t || t->next) return LBS_ERR_ARGUMENT;
  const uint32_t cols = t->col_count, rows = t->row_count;
  if (cols > kMaxGrid || rows > kMaxGrid) return LBS_ERR_COUNT;
  BackMark mark(ctx);
  if (!mark.held()) return LBS_ERR_NO_MEMORY;
  LBS_DaofGrid grid = {};
  const int32_t code = take_grid(ctx, &grid, cols, rows, cols + 1, rows + 1);
  if (code != LBS_OK) return code;
  for (uint32_t i = 0; i <= cols; ++i) grid.col_pos[i] = t->col_bounds[i].pos;
  for (uint32_t i = 0; i <= rows; ++i) grid.row_pos[i] = t->row_bounds[i].pos;
  // Property bit 0x01 decides whether the others count: 0x07 gives 0x11, while 0x06 gives 0.
  grid.flags = (t->props & 0x01) ? table_flags(t->props) : 0;
  // The block of a cell's ground fills the cell's span; a slot without one
  // is written as an empty cell.
  for (LBS_Block* child = table->first_child; child; child = child->next) {
    const LBS_TableCell* cell = cell_of(child);
    if (cell && holds_cell(t, cell))
      enter_cell(&grid, child, cell->col0, cell->row0, cell->col1, cell->row1);
  }
  return lbs_daof_initialise_ftable(ctx, w, table, &grid);
}

// Writes a block and its subtree. Tables go to their own writers, which call back here for each
// occupied cell, so nesting is handled by recursion and limited by the parent stack.
int32_t lbs_daof_output_blocks(LBS_Context* ctx, LBS_DaofWriter* w, LBS_Block* block) {
  if (block->type == CLASS_TABLE_OR_FRAME)
    return w->paragraph_form ? lbs_daof_initialise_table_apaf(ctx, w, block)
                             : lbs_daof_initialise_table_binary(ctx, w, block);
  uint8_t* r = current(w);
  lbs_daof_initialise_body(w, block, w->parents[w->depth]);
  const bool picture = block->type == CLASS_PICTURE || block->type == CLASS_STRUCTURED;
  // In the paragraph form a picture with children gets one container record between itself and
  // them. The picture then counts 1 child, and the container, built from the same block, carries
  // the real count.
  const bool split = picture && w->paragraph_form && block->first_child;
  int32_t code = LBS_OK;
  switch (block->type) {
    case CLASS_TEXT: write_text_part(r, block); break;
    case CLASS_PICTURE:
    case CLASS_STRUCTURED:
      if (block->child_count > kMaxRecordChildren) return LBS_ERR_COUNT;
      write_picture_part(r, block, split ? 1 : block->child_count);
      break;
    case CLASS_HRULE:
    case CLASS_VRULE:
    case CLASS_SLANTED_RULE: write_rule_part(r, block, w->scale); break;
    case CLASS_CONTAINER: code = lbs_daof_fill_container(ctx, r, block); break;
    default: break;
  }
  if (code != LBS_OK) return code;
  if ((code = lbs_daof_finalise_body(ctx, w, block)) != LBS_OK) return code;

  const uint32_t depth = w->depth;
  ++w->depth;
  if (split) {
    // The picture's children hang under a container record of its own.
    r = current(w);
    lbs_daof_initialise_body(w, block, w->parents[w->depth]);
    put16(r + kRecType, CLASS_CONTAINER);
    code = lbs_daof_fill_container(ctx, r, block);
    if (code == LBS_OK) code = lbs_daof_finalise_body(ctx, w, block);
    // The container sits one level below the picture, so its children need a second step down to
    // find its id in the parent stack.
    ++w->depth;
  }
  for (LBS_Block* child = block->first_child; child && code == LBS_OK; child = child->next)
    code = lbs_daof_output_blocks(ctx, w, child);
  // Undoes one or two steps, depending on the split, and does so after a failure in a child too.
  w->depth = depth;
  return code;
}

int32_t lbs_daof_generate(LBS_Context* ctx, LBS_Region* root, void* buffer, uint32_t size,
                          uint32_t* used, uint32_t dpi, uint32_t scale) {
  if (!root) return LBS_ERR_NO_LAYOUT;
  if (!buffer) return LBS_ERR_ARGUMENT;
  const uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
  const uintptr_t end = start + size;
  const uintptr_t arena = reinterpret_cast<uintptr_t>(ctx->arena_base);
  const uintptr_t arena_end = arena + ctx->arena_size;
  const uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // The buffer may not wrap the address space, touch the arena or cover it, as the block tree is
  // read from there during writing. A buffer holding the current stack frame is refused as well.
  // The test uses end - 1, the last byte, so a buffer ending exactly where the arena starts is
  // accepted.
  if (size < kHeaderSize || size > kMaxBuffer || end < start || inside(start, arena, arena_end) ||
      inside(end - 1, arena, arena_end) || (start <= arena && end >= arena_end) ||
      inside(frame, start, end))
    return LBS_ERR_OUTPUT_BUFFER;

  int32_t code = lbs_daof_generate_intermediate_blocks(ctx);
  if (code != LBS_OK) return code;
  // Taken after the intermediate blocks have been generated, so the pops below release what the
  // writer allocates and not what that step set up.
  if (!lbs_mem_push(ctx)) return LBS_ERR_NO_MEMORY;

  LBS_DaofWriter w = {};
  w.buffer = static_cast<uint8_t*>(buffer);
  w.size = size;
  w.scale = scale ? scale : 1;
  w.roi_x0 = ctx->roi_x0;
  w.roi_y0 = ctx->roi_y0;
  w.roi_x1 = ctx->roi_x1;
  w.roi_y1 = ctx->roi_y1;
  w.paragraph_form = ctx->option_flags & OPT_PARAGRAPH_FORM;
  const uint32_t width = static_cast<uint32_t>(ctx->roi_x1 + 1 - ctx->roi_x0);
  const uint32_t height = static_cast<uint32_t>(ctx->roi_y1 + 1 - ctx->roi_y0);
  std::memset(w.buffer, 0, kHeaderSize);
  put16(w.buffer + kHdrWidth, width);
  put16(w.buffer + kHdrHeight, height);
  put16(w.buffer + kHdrDpi, dpi);
  put32(w.buffer + kHdrFormat, kFormatId);
  w.parents = static_cast<uint16_t*>(lbs_mem_alloc(ctx, kParentStack * sizeof(uint16_t)));
  if (!w.parents) {
    lbs_mem_pop(ctx);
    return LBS_ERR_NO_MEMORY;
  }
  w.parents[0] = 0;
  w.used = w.at = kHeaderSize;

  if (size - kHeaderSize < kRecordSize) {
    code = LBS_ERR_OUTPUT_BUFFER;
  } else {
    LBS_Block* top = ctx->block_root;
    uint8_t* r = current(&w);
    // The root record stands for the whole region of interest, already in input pixels and hence
    // not scaled. It becomes id 1 with parent 0, and at depth 1 the top-level blocks pick that id
    // up as their parent.
    lbs_daof_initialise_body(&w, nullptr, 0);
    put16(r + kRecX, static_cast<uint32_t>(ctx->roi_x0));
    put16(r + kRecY, static_cast<uint32_t>(ctx->roi_y0));
    put16(r + kRecWidth, width);
    put16(r + kRecHeight, height);
    put16(r + kRecType, CLASS_CONTAINER);
    code = lbs_daof_fill_container(ctx, r, top);
    if (code == LBS_OK) code = lbs_daof_finalise_body(ctx, &w, top);
    w.depth = 1;
    for (LBS_Block* child = top->first_child; child && code == LBS_OK; child = child->next)
      code = lbs_daof_output_blocks(ctx, &w, child);
    if (code == LBS_OK) code = lbs_daof_write_table_chunks(&w);
  }
  if (code == LBS_OK) {
    // Set only on success: after a failure during writing the used field in the header is still 0,
    // and the caller's count is left untouched.
    put32(w.buffer + kHdrUsed, w.used);
    if (used) *used = w.used;
  }
  lbs_mem_pop(ctx);
  return code;
}

LBS_EXPORT int32_t LBS_output_daof(LBS_Context* ctx, void* buffer, uint32_t size) {
  if (!ctx) return LBS_ERR_ARGUMENT;
  // The state must match exactly, and every call adds STATE_WRITTEN, even one that fails. A second
  // call on the same state therefore returns LBS_ERR_ORDER.
  if (ctx->api_state != (STATE_INITIALISED | STATE_INPUT | STATE_ANALYSED)) {
    ctx->api_state |= STATE_WRITTEN;
    return LBS_ERR_ORDER;
  }
  ctx->api_state |= STATE_WRITTEN;
  const uint32_t working = ctx->work_image.xdpi;
  // Whole-number ratio of input to working resolution: 300 over 150 gives 2. An input resolution
  // below the working one gives 0, which lbs_daof_generate treats as 1.
  const uint32_t scale = working ? ctx->image_xdpi / working : ctx->reduction_factor;
  return lbs_daof_generate(ctx, ctx->root, buffer, size, nullptr, ctx->image_xdpi, scale);
}
