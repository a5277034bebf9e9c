// The layout-result buffer: header, records, tables and their boundary
// chunks, and the answers for unusable buffers and calls out of order.
#include "tests/tqd/layout/lbs_test_support.h"
#include "tqd/layout/lbs_arena.h"
#include "tqd/layout/lbs_blocks.h"
#include "tqd/layout/lbs_daof.h"
#include "tqd/layout/lbs_records.h"
#include "tqd/layout/lbs_tables.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

using lbs_test::Arena;
using lbs_test::Page;

// Runs the result writer and reads its bytes back at fixed offsets, either through LBS_output_daof
// on an analysed blank page or through the lbs_daof functions on block trees built by hand. The
// tree fixture creates a region for each block, links the block under its parent, and write() then
// serialises the tree from the root. The table fixture adds detector tables and cells, tied to
// blocks through the extra data of their regions. The tree has to be complete before write(),
// which replaces the buffer and the used count on each call.
uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
  // The low byte comes first: bytes 0x2C 0x01 read as 300.
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
// Two 16-bit halves, low half first. The braces widen the upper half before the shift, so bit 15
// of it cannot land in a sign bit.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return u16(b, at) | (uint32_t{u16(b, at + 2)} << 16);
}
// A 16-byte header comes before records of 48 bytes. The same sum gives the first byte after N
// records, which is where the tests expect the first boundary chunk: record(3) is 160 for a result
// of three records.
size_t record(size_t index) { return 16 + 48 * index; }

// An analysed blank page, ready for one layout result.
class BlankPage {
 public:
  // A failed step is only noted in ok_, because a gtest ASSERT cannot be used in a constructor.
  // Each test therefore checks ok() before it uses the context.
  BlankPage() : page_(96, 64) {
    ok_ = LBS_input_binarised(arena_.ctx(), &page_.image(), nullptr) == LBS_OK &&
          LBS_analyse(arena_.ctx()) == LBS_OK;
  }
  bool ok() const { return ok_; }
  LBS_Context* ctx() const { return arena_.ctx(); }

 private:
  Page page_;
  Arena arena_;
  bool ok_ = false;
};

// The root needs 16 + 48 = 64 bytes, but the smallest size accepted is 112, which is 16 + 2 * 48.
// At 111 bytes the root would fit and the call still fails.
TEST(LbsDaof, blank_page_needs_room_for_the_root_and_one_more_record) {
  const struct {
    uint32_t size;
    int32_t code;
  } cases[] = {{15, LBS_ERR_OUTPUT_BUFFER}, {63, LBS_ERR_OUTPUT_BUFFER},
               {111, LBS_ERR_OUTPUT_BUFFER}, {112, LBS_OK}, {4096, LBS_OK}};
  for (const auto& c : cases) {
    // A fresh context per size, since a context that has written its result refuses a second
    // write.
    BlankPage blank;
    ASSERT_TRUE(blank.ok());
    std::vector<uint8_t> buffer(c.size, 0xEE);
    EXPECT_EQ(LBS_output_daof(blank.ctx(), buffer.data(), c.size), c.code) << c.size;
    if (c.code != LBS_OK) continue;
    // The bytes used, 16 + 48, and not the size of the buffer: 4096 bytes give the same 64.
    EXPECT_EQ(u32(buffer, 0), 64u);
    // The number of records.
    EXPECT_EQ(u16(buffer, 4), 1);
    EXPECT_EQ(u16(buffer, 6), 96);
    EXPECT_EQ(u16(buffer, 8), 64);
    EXPECT_EQ(u16(buffer, 10), 75);
    EXPECT_EQ(u32(buffer, 12), 1539u);
    const size_t r = record(0);
    // Ids start at 1, which leaves 0 free to mean "no parent" in the root's parent field.
    EXPECT_EQ(u16(buffer, r + 0), 1);   // id
    EXPECT_EQ(u16(buffer, r + 2), 0);   // x
    EXPECT_EQ(u16(buffer, r + 4), 0);   // y
    EXPECT_EQ(u16(buffer, r + 6), 96);  // width
    EXPECT_EQ(u16(buffer, r + 8), 64);  // height
    EXPECT_EQ(u16(buffer, r + 10), CLASS_CONTAINER);
    EXPECT_EQ(u16(buffer, r + 14), 0);  // parent
    EXPECT_EQ(u16(buffer, r + 32), 0);  // children
    EXPECT_EQ(buffer[r + 44], 0);
  }
}

// Each block below sets up its own context, because one output call changes what the next one
// answers.
TEST(LbsDaof, unusable_buffers_and_calls_out_of_order_are_refused) {
  {
    BlankPage blank;
    ASSERT_TRUE(blank.ok());
    // A null buffer is an argument error even with a generous size, while a buffer in the wrong
    // place or too small is an output-buffer error.
    EXPECT_EQ(LBS_output_daof(blank.ctx(), nullptr, 4096), LBS_ERR_ARGUMENT);
  }
  {
    BlankPage blank;
    ASSERT_TRUE(blank.ok());
    // Inside the context's own arena.
    uint8_t* inside = blank.ctx()->arena_base + blank.ctx()->arena_size / 2;
    EXPECT_EQ(LBS_output_daof(blank.ctx(), inside, 4096), LBS_ERR_OUTPUT_BUFFER);
  }
  {
    BlankPage blank;
    ASSERT_TRUE(blank.ok());
    uint8_t on_stack[256];
    // 256 bytes are above the minimum of 112, so this first write succeeds and uses up the one
    // write the context allows.
    EXPECT_EQ(LBS_output_daof(blank.ctx(), on_stack, sizeof on_stack), LBS_OK);
    std::vector<uint8_t> buffer(4096);
    // The buffer is large enough; the earlier write alone causes the refusal.
    EXPECT_EQ(LBS_output_daof(blank.ctx(), buffer.data(), 4096), LBS_ERR_ORDER);
  }
  {
    Page page(64, 64);
    Arena arena;
    ASSERT_EQ(LBS_input_binarised(arena.ctx(), &page.image(), nullptr), LBS_OK);
    std::vector<uint8_t> buffer(4096);
    // Input was given but LBS_analyse was not called.
    EXPECT_EQ(LBS_output_daof(arena.ctx(), buffer.data(), 4096), LBS_ERR_ORDER);
    // The refused call still sets the written bit, so the state moves on even when nothing was
    // written.
    EXPECT_TRUE(arena->api_state & STATE_WRITTEN);
  }
  EXPECT_EQ(LBS_output_daof(nullptr, nullptr, 0), LBS_ERR_ARGUMENT);
}

// A hand-made block tree written at scale 4 over an analysis region of
// 400 x 400 input pixels.
class DaofTree : public ::testing::Test {
 protected:
  // Both region corners are inclusive, so 0 to 399 is 400 pixels. The root box of 0 to 99 covers
  // exactly that at scale 4.
  void SetUp() override {
    ctx()->roi_x0 = ctx()->roi_y0 = 0;
    ctx()->roi_x1 = ctx()->roi_y1 = 399;
    root_ = block(CLASS_CONTAINER, 0, 0, 99, 99, nullptr);
    ctx()->block_root = root_;
  }
  LBS_Context* ctx() { return arena_.ctx(); }
  // Makes a bare region of the asked kind. The casts give both branches of the conditional one
  // pointer type, and every group kind is served from the paragraph store, which is large enough
  // for each of them. The pointers stay valid because a deque does not move its elements on
  // emplace_back.
  LBS_Region* region(uint8_t cls, uint8_t kind = KIND_CC) {
    LBS_Region* r = kind == KIND_CC ? static_cast<LBS_Region*>(&components_.emplace_back())
                                    : static_cast<LBS_Region*>(&groups_.emplace_back());
    r->region_class = cls;
    r->kind = kind;
    return r;
  }
  // The corners are inclusive and in working pixels, before scaling: x 10 to 29 is 20 wide and is
  // written as 80. A null parent makes an unlinked block, as for the root. Otherwise the block
  // goes in front of its siblings, so children are written in the reverse of the order in which a
  // test creates them.
  LBS_Block* block(uint8_t cls, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1,
                   LBS_Block* parent, uint8_t kind = KIND_CC) {
    LBS_Region* r = region(cls, kind);
    r->x0 = x0;
    r->y0 = y0;
    r->x1 = x1;
    r->y1 = y1;
    LBS_Block* b = lbs_daof_new_block(ctx(), r, parent);
    if (parent) {
      EXPECT_EQ(lbs_daof_add_child(parent, b), LBS_OK);
    }
    return b;
  }
  // The 0xEE filling keeps a byte that the writer skipped from passing as a written zero. The used
  // count is reset so that a value from an earlier call cannot be mistaken for this one. The last
  // argument is the scale.
  int32_t write(uint32_t size = 4096) {
    buffer_.assign(size, 0xEE);
    used_ = 0;
    return lbs_daof_generate(ctx(), root_->region, buffer_.data(), size, &used_, 300, 4);
  }

  Arena arena_;
  // Deques, because blocks keep pointers to these regions while more are added.
  std::deque<LBS_Component> components_;
  std::deque<LBS_Paragraph> groups_;  // the largest group layout
  LBS_Block* root_;
  std::vector<uint8_t> buffer_;
  uint32_t used_ = 0;
};

TEST_F(DaofTree, text_records_carry_orientation_properties_and_line_pitch) {
  // Added as first children: written paragraph first, then the group.
  LBS_Block* group = block(CLASS_TEXT, 95, 95, 120, 99, root_, KIND_GROUP);
  group->orient = ORIENT_HORIZONTAL;
  group->line_pitch = 9;  // only a paragraph's pitch is written
  LBS_Block* para = block(CLASS_TEXT, 10, 20, 29, 89, root_, KIND_PARAGRAPH);
  para->orient = ORIENT_VERTICAL;
  para->line_pitch = 300;
  // Expected at offset 46 as 0x02 | 0x20 | 0x80: the lowest of these bits keeps its place and the
  // other two move up by one, so the attribute byte is translated and not copied.
  para->attr = 0x02 | 0x10 | 0x40;

  ASSERT_EQ(write(), LBS_OK);
  EXPECT_EQ(u16(buffer_, 4), 3);
  // Header plus root, paragraph and group: 16 + 144 = 160. The header repeats this number in its
  // first field.
  EXPECT_EQ(used_, 16u + 3 * 48);
  EXPECT_EQ(u32(buffer_, 0), used_);
  const size_t p = record(1);
  EXPECT_EQ(u16(buffer_, p + 0), 2);
  // The box times 4: x 10 gives 40, y 20 gives 80, width 29 - 10 + 1 = 20 gives 80 and height 89 -
  // 20 + 1 = 70 gives 280.
  EXPECT_EQ(u16(buffer_, p + 2), 40);
  EXPECT_EQ(u16(buffer_, p + 4), 80);
  EXPECT_EQ(u16(buffer_, p + 6), 80);
  EXPECT_EQ(u16(buffer_, p + 8), 280);
  EXPECT_EQ(u16(buffer_, p + 10), CLASS_TEXT);
  EXPECT_EQ(u16(buffer_, p + 14), 1);
  // Vertical is written as 2; the horizontal group below has 1 at the same offset.
  EXPECT_EQ(buffer_[p + 37], 2);
  EXPECT_EQ(buffer_[p + 45], 64);
  EXPECT_EQ(buffer_[p + 46], 0x02 | 0x20 | 0x80);
  EXPECT_EQ(buffer_[p + 47], 0);  // 300 does not fit a byte
  const size_t g = record(2);
  EXPECT_EQ(buffer_[g + 37], 1);
  EXPECT_EQ(buffer_[g + 47], 0);
  // Clipped to the analysis region: 95 x 4 + 104 passes 399.
  EXPECT_EQ(u16(buffer_, g + 2), 380);
  // Columns 380 to 399 are left, 20 of the unclipped 104.
  EXPECT_EQ(u16(buffer_, g + 6), 20);
}

// The table block has no detector tables to take a grid from, and its two children rule out the
// one-cell grid of the next test. The record therefore gets another class than the block, and the
// type and attributes of the block have to read as before once the write is over.
TEST_F(DaofTree, a_table_without_a_grid_and_two_children_is_a_structured_picture) {
  LBS_Block* table = block(CLASS_TABLE_OR_FRAME, 10, 10, 60, 60, root_);
  block(CLASS_TEXT, 40, 12, 58, 20, table, KIND_GROUP);
  block(CLASS_TEXT, 12, 12, 30, 20, table, KIND_GROUP);
  ASSERT_EQ(write(), LBS_OK);
  EXPECT_EQ(u16(buffer_, 4), 4);
  const size_t t = record(1);
  EXPECT_EQ(u16(buffer_, t + 10), CLASS_STRUCTURED);
  // A structured picture has its number of children here, at offset 38; a table has its number of
  // cells at offset 36.
  EXPECT_EQ(u16(buffer_, t + 38), 2);
  EXPECT_EQ(buffer_[t + 41], 0x02 | 0x04);
  // Both texts name id 2, the picture, as their parent.
  EXPECT_EQ(u16(buffer_, record(2) + 14), 2);
  EXPECT_EQ(u16(buffer_, record(3) + 14), 2);
  // The block itself is restored.
  EXPECT_EQ(table->type, CLASS_TABLE_OR_FRAME);
  EXPECT_EQ(table->attr, 0);
}

// With a single child and no detector table, the grid is 1 x 1 and its bounds come from the box of
// the table block, not from that of the child.
TEST_F(DaofTree, a_table_with_one_child_is_a_one_cell_grid_with_its_bounds) {
  LBS_Block* table = block(CLASS_TABLE_OR_FRAME, 10, 10, 60, 40, root_);
  block(CLASS_CONTAINER, 11, 11, 59, 39, table);
  ASSERT_EQ(write(), LBS_OK);
  EXPECT_EQ(u16(buffer_, 4), 3);
  const size_t t = record(1);
  EXPECT_EQ(u16(buffer_, t + 10), CLASS_TABLE_OR_FRAME);
  EXPECT_EQ(u16(buffer_, t + 36), 1);
  EXPECT_EQ(buffer_[t + 40], 1);
  // Columns at offset 42, rows at offset 43.
  EXPECT_EQ(buffer_[t + 42], 1);
  EXPECT_EQ(buffer_[t + 43], 1);
  const size_t c = record(2);
  EXPECT_EQ(u16(buffer_, c + 14), 2);
  // A 16-bit 15, then first column, first row, last column and last row, all counted from 1.
  EXPECT_EQ((std::vector<uint8_t>(buffer_.begin() + c + 34, buffer_.begin() + c + 40)),
            (std::vector<uint8_t>{15, 0, 1, 1, 1, 1}));
  // Boundary chunk: 2 column and 2 row values, no padding.
  const size_t chunk = record(3);
  // The table record points to its chunk by offset from the start of the buffer. The three records
  // end at byte 160, and the chunk starts there.
  EXPECT_EQ(u32(buffer_, t + 24), chunk);
  EXPECT_EQ(u32(buffer_, chunk), 3u);
  EXPECT_EQ(u32(buffer_, chunk + 4), chunk + 16);
  // The length counts itself: 4 bytes plus four 16-bit values make 12. With the 16 bytes in front
  // of it the chunk takes 28.
  EXPECT_EQ(u32(buffer_, chunk + 16), 12u);
  EXPECT_EQ(u16(buffer_, chunk + 20), 40);
  // The right bound is x1 times 4, 60 * 4 = 240, without the extra pixel that an inclusive box
  // width would add.
  EXPECT_EQ(u16(buffer_, chunk + 22), 240);
  EXPECT_EQ(u16(buffer_, chunk + 24), 40);
  EXPECT_EQ(u16(buffer_, chunk + 26), 160);
  EXPECT_EQ(used_, chunk + 28);
}

// Calls the grid writer directly with a grid filled in by hand, so the header and parent state
// that a full write would have set up must be prepared here.
TEST_F(DaofTree, a_grid_slot_without_a_cell_is_written_as_an_empty_cell) {
  LBS_Block* table = block(CLASS_TABLE_OR_FRAME, 10, 10, 50, 50, root_);
  LBS_Block* a = block(CLASS_CONTAINER, 11, 11, 29, 29, table);
  LBS_Block* b = block(CLASS_CONTAINER, 31, 11, 49, 49, table);
  LBS_Block* c = block(CLASS_CONTAINER, 11, 31, 29, 49, table);
  uint16_t cols[3] = {10, 30, 50};
  uint16_t rows[3] = {10, 30, 50};
  // a (0,0); b spans column 1 over both rows... except it is left out of
  // row 0, so slot (row 0, col 1) stays empty; c (1,0); b anchors (1,1).
  LBS_DaofCell cells[4] = {{a, 0, 0, 0, 0, 1}, {nullptr, 0, 0, 0, 0, 0},
                           {c, 1, 1, 0, 0, 1}, {b, 1, 1, 1, 1, 1}};
  // Two columns and two rows need four cells, stored row by row, and three bounds each way. The
  // last value is expected unchanged at offset 44 of the table record.
  const LBS_DaofGrid grid = {2, 2, cells, cols, rows, 0x11};

  buffer_.assign(4096, 0xEE);
  LBS_DaofWriter w = {};
  uint16_t parents[42] = {};
  // The parent stack holds the root's id at depth 1, so the table is written as a child of the
  // root.
  parents[1] = 1;
  w.buffer = buffer_.data();
  w.size = 4096;
  w.used = w.at = 16 + 48;  // as if the root record were written
  // The record count in the header, low byte first. It has to replace the 0xEE filling, because
  // the ids of the new records continue from it: the table becomes id 2.
  w.buffer[4] = 1;
  w.buffer[5] = 0;
  w.parents = parents;
  w.depth = 1;
  w.scale = 4;
  w.roi_x1 = w.roi_y1 = 399;
  // The records go out first. The chunk follows in a call of its own, since it lies behind the
  // last record.
  ASSERT_EQ(lbs_daof_initialise_ftable(ctx(), &w, table, &grid), LBS_OK);
  ASSERT_EQ(lbs_daof_write_table_chunks(&w), LBS_OK);

  const size_t t = record(1);
  // The slot without a block counts as a cell too.
  EXPECT_EQ(u16(buffer_, t + 36), 4);  // cell count
  EXPECT_EQ(buffer_[t + 42], 2);
  EXPECT_EQ(buffer_[t + 43], 2);
  EXPECT_EQ(buffer_[t + 44], 0x11);
  // Row 0: a, then the empty slot.
  EXPECT_EQ(u16(buffer_, record(2) + 14), 2);
  const size_t e = record(3);
  EXPECT_EQ(u16(buffer_, e + 10), CLASS_CONTAINER);
  EXPECT_EQ(u16(buffer_, e + 14), 2);
  // The box of the empty slot comes from its bounds: columns 30 to 50 and rows 10 to 30 give x
  // 120, y 40 and 80 by 80. The size is the distance between bounds, with no pixel added.
  EXPECT_EQ(u16(buffer_, e + 2), 120);
  EXPECT_EQ(u16(buffer_, e + 4), 40);
  EXPECT_EQ(u16(buffer_, e + 6), 80);
  EXPECT_EQ(u16(buffer_, e + 8), 80);
  // Apart from the span, the tail of the record is zero. The 0xEE filling shows that these zeros
  // were really written.
  EXPECT_EQ((std::vector<uint8_t>(buffer_.begin() + e + 32, buffer_.begin() + e + 48)),
            (std::vector<uint8_t>{0, 0, 15, 0, 2, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(u16(buffer_, record(4) + 0), 5);
  EXPECT_EQ(buffer_[record(5) + 36], 2);  // b: column 1 + 1
  // Chunk: 3 + 3 values, columns + rows even, length 16.
  const size_t chunk = record(6);
  EXPECT_EQ(u32(buffer_, t + 24), chunk);
  // Six values of 2 bytes plus the 4 bytes of the length itself.
  EXPECT_EQ(u32(buffer_, chunk + 16), 16u);
  EXPECT_EQ(w.used, chunk + 32);
}

// A chunk for one cell needs 16 + 4 + 4 * 2 = 28 bytes, so 27 free bytes must fail and 28 must be
// enough.
TEST_F(DaofTree, a_boundary_chunk_needs_room_after_the_records) {
  LBS_Block* table = block(CLASS_TABLE_OR_FRAME, 10, 10, 50, 50, root_);
  const uint32_t free_after_records[] = {27, 28};
  for (uint32_t room : free_after_records) {
    uint16_t cols[2] = {10, 50};
    uint16_t rows[2] = {10, 50};
    LBS_DaofCell cell = {nullptr, 0, 0, 0, 0, 0};
    const LBS_DaofGrid grid = {1, 1, &cell, cols, rows, 0};
    // Zero filling here, so the record count in the header starts at 0; no root record is assumed,
    // and the records begin right after the header.
    buffer_.assign(4096, 0);
    LBS_DaofWriter w = {};
    uint16_t parents[42] = {};
    w.buffer = buffer_.data();
    w.size = 4096;
    w.used = w.at = 16;
    w.parents = parents;
    w.scale = 1;
    w.roi_x1 = w.roi_y1 = 399;
    ASSERT_EQ(lbs_daof_initialise_ftable(ctx(), &w, table, &grid), LBS_OK);
    // The size is cut only after the records are out, which leaves the chunk as the one thing that
    // can run out of room.
    w.size = w.used + room;  // a 1 x 1 chunk takes 28 bytes
    EXPECT_EQ(lbs_daof_write_table_chunks(&w), room < 28 ? LBS_ERR_OUTPUT_BUFFER : LBS_OK);
  }
}

// With option 5 set, the picture becomes id 2 and a container with id 3 is put between it and its
// text. The text therefore names 3 as its parent, and the inversion is shown on the container and,
// as the parent's, on the text.
TEST_F(DaofTree, paragraph_form_writes_a_picture_with_children_as_two_records) {
  LBS_option_set(ctx(), 5, 1);
  LBS_Block* picture = block(CLASS_PICTURE, 10, 10, 60, 60, root_);
  picture->inverted = 1;
  block(CLASS_TEXT, 12, 12, 30, 20, picture, KIND_GROUP);
  ASSERT_EQ(write(), LBS_OK);
  EXPECT_EQ(u16(buffer_, 4), 4);
  EXPECT_EQ(u16(buffer_, record(1) + 10), CLASS_PICTURE);
  EXPECT_EQ(u16(buffer_, record(1) + 38), 1);
  EXPECT_EQ(u16(buffer_, record(2) + 10), CLASS_CONTAINER);
  EXPECT_EQ(u16(buffer_, record(2) + 14), 2);
  EXPECT_EQ(buffer_[record(2) + 44], 2);  // inverted
  EXPECT_EQ(u16(buffer_, record(3) + 14), 3);
  EXPECT_EQ(buffer_[record(3) + 39], 1);  // parent inverted
}

TEST_F(DaofTree, counts_beyond_the_format_give_minus_18) {
  {
    LBS_Block* container = block(CLASS_CONTAINER, 10, 10, 60, 60, root_);
    // Only the counter is raised, no children are added. Setting it back to 0 makes the same tree
    // writable again, which ties the error to the count.
    container->child_count = 65534;  // the record's field holds at most 65533
    EXPECT_EQ(write(), LBS_ERR_COUNT);
    container->child_count = 0;
    EXPECT_EQ(write(), LBS_OK);
  }
  {
    // Nesting deeper than the parent-id stack holds.
    LBS_Block* at = root_;
    // Each container becomes the parent of the next, 45 levels below the root.
    for (int depth = 0; depth < 45; ++depth) at = block(CLASS_CONTAINER, 10, 10, 60, 60, at);
    EXPECT_EQ(write(), LBS_ERR_COUNT);
  }
}

// Detected tables: records of the table detector, read by the writer.
class DaofTables : public DaofTree {
 protected:
  // N bounds make N - 1 columns or rows, so each list needs at least two values. The data pointers
  // are taken after the last push_back, and the deque keeps the vectors in place, so they stay
  // valid for the whole test.
  LBS_Table* table(std::vector<uint16_t> cols, std::vector<uint16_t> rows, uint32_t props = 0) {
    LBS_Table* t = &tables_.emplace_back();
    t->kind = KIND_TABLE;
    t->col_count = static_cast<uint16_t>(cols.size() - 1);
    t->row_count = static_cast<uint16_t>(rows.size() - 1);
    std::vector<LBS_TableBound>& c = bounds_.emplace_back();
    for (uint16_t v : cols) c.push_back({v, 1});
    std::vector<LBS_TableBound>& r = bounds_.emplace_back();
    for (uint16_t v : rows) r.push_back({v, 1});
    t->col_bounds = c.data();
    t->row_bounds = r.data();
    t->props = props;
    return t;
  }
  // Puts the tables on the list of the table block's region.
  void attach(LBS_Block* block, std::vector<LBS_Table*> tables) {
    // The block must have been made with the component kind, since the tables hang on the extra
    // data that a component has.
    LBS_Component* cc = lbs_as_cc(block->region);
    cc->extra = &extras_.emplace_back();
    LBS_Region* before = nullptr;
    for (LBS_Table* t : tables) {
      // Linked both ways in the order given. The list must not be empty, as front() and back() are
      // taken below.
      t->prev = before;
      if (before) before->next = t;
      before = t;
    }
    cc->extra->tables = tables.front();
    cc->extra->tables_last = tables.back();
  }
  // A cell block of `t` over the given span.
  LBS_Block* cell(LBS_Block* parent, LBS_Table* t, uint16_t col0, uint16_t row0, uint16_t col1,
                  uint16_t row1) {
    LBS_TableCell* record = &cells_.emplace_back();
    record->col0 = col0;
    record->row0 = row0;
    record->col1 = col1;
    record->row1 = row1;
    // New records go to the head of the list, so it runs from the newest cell to the oldest.
    record->next = t->cells_head;
    t->cells_head = record;
    // The box lies one pixel inside the bounds. The span is inclusive, so its far edge is bound
    // col1 + 1: column 1 of {12, 30, 50} gives x 31 to 49.
    LBS_Block* b = block(CLASS_CONTAINER, t->col_bounds[col0].pos + 1, t->row_bounds[row0].pos + 1,
                         t->col_bounds[col1 + 1].pos - 1, t->row_bounds[row1 + 1].pos - 1, parent);
    LBS_Component* hole = lbs_as_cc(b->region);
    hole->extra = &extras_.emplace_back();
    // This link leads from the block back to its cell record, and so to its span in the grid.
    hole->extra->cell = record;
    return b;
  }
  // The six span bytes of a record: a 16-bit value, then first column, first row, last column and
  // last row, counted from 1.
  std::vector<uint8_t> span(size_t index) {
    const size_t r = record(index);
    return std::vector<uint8_t>(buffer_.begin() + r + 34, buffer_.begin() + r + 40);
  }

  std::deque<LBS_Table> tables_;
  std::deque<LBS_TableCell> cells_;
  std::deque<std::vector<LBS_TableBound>> bounds_;
  std::deque<LBS_CcExtra> extras_;
};

TEST_F(DaofTables, one_table_writes_its_cells_over_their_spans) {
  LBS_Block* tb = block(CLASS_TABLE_OR_FRAME, 10, 10, 52, 50, root_);
  LBS_Table* t = table({12, 30, 50}, {10, 30, 50}, 0x02 | 0x08);
  attach(tb, {t});
  cell(tb, t, 1, 0, 1, 1);  // column 1 over both rows
  cell(tb, t, 0, 0, 0, 0);  // slot (row 1, column 0) stays empty
  ASSERT_EQ(write(), LBS_OK);
  const size_t r = record(1);
  EXPECT_EQ(u16(buffer_, r + 10), CLASS_TABLE_OR_FRAME);
  // Two cells and one empty slot. The fourth slot is covered by the two-row cell and gets no
  // record of its own.
  EXPECT_EQ(u16(buffer_, r + 36), 3);
  EXPECT_EQ(buffer_[r + 42], 2);
  EXPECT_EQ(buffer_[r + 43], 2);
  // The table's properties are translated, not copied: 0x02 | 0x08 went in.
  EXPECT_EQ(buffer_[r + 44], 0x01 | 0x20);
  // Row by row: (0,0), the two-row cell at (0,1), the empty slot (1,0).
  EXPECT_EQ(span(2), (std::vector<uint8_t>{15, 0, 1, 1, 1, 1}));
  EXPECT_EQ(span(3), (std::vector<uint8_t>{15, 0, 2, 1, 2, 2}));
  EXPECT_EQ(span(4), (std::vector<uint8_t>{15, 0, 1, 2, 1, 2}));
  // The empty slot uses the bound 12 as detected, while the chunk below has the moved bound 11.
  EXPECT_EQ(u16(buffer_, record(4) + 2), 48);  // 12 x 4
  EXPECT_EQ(u16(buffer_, record(4) + 4), 120);
  const size_t chunk = record(5);
  ASSERT_EQ(u32(buffer_, r + 24), chunk);
  // The table block reaches left of 12 and right of 50: those move out by one.
  EXPECT_EQ(u16(buffer_, chunk + 20), 44);
  // The inner bound stays at 30 * 4. The outer ones became 11 * 4 = 44 and 51 * 4 = 204.
  EXPECT_EQ(u16(buffer_, chunk + 22), 120);
  EXPECT_EQ(u16(buffer_, chunk + 24), 204);
  // The rows follow the three column values. Bounds 10 and 50 equal the edges of the table block,
  // so they are not moved.
  EXPECT_EQ(u16(buffer_, chunk + 26), 40);
  EXPECT_EQ(u16(buffer_, chunk + 30), 200);
}

TEST_F(DaofTables, several_tables_share_one_grid_of_merged_bounds) {
  LBS_Block* tb = block(CLASS_TABLE_OR_FRAME, 10, 10, 70, 30, root_);
  // The bound 50 occurs in both tables and is kept once: the merged columns are 10, 30, 50 and 70,
  // which makes three. The only column of the second table becomes the third of the grid.
  LBS_Table* a = table({10, 30, 50}, {10, 30});
  LBS_Table* b = table({50, 70}, {10, 30});
  attach(tb, {a, b});
  // Created from right to left, since each new block goes in front of its siblings.
  cell(tb, b, 0, 0, 0, 0);
  cell(tb, a, 1, 0, 1, 0);
  cell(tb, a, 0, 0, 0, 0);
  ASSERT_EQ(write(), LBS_OK);
  const size_t r = record(1);
  EXPECT_EQ(buffer_[r + 42], 3);
  EXPECT_EQ(buffer_[r + 43], 1);
  EXPECT_EQ(span(2), (std::vector<uint8_t>{15, 0, 1, 1, 1, 1}));
  EXPECT_EQ(span(3), (std::vector<uint8_t>{15, 0, 2, 1, 2, 1}));
  EXPECT_EQ(span(4), (std::vector<uint8_t>{15, 0, 3, 1, 3, 1}));
  // Columns + rows = 4, even: 4 + 2 values, no padding.
  EXPECT_EQ(u32(buffer_, record(5) + 16), 4u + 2 * 6);
}

TEST_F(DaofTables, cells_that_do_not_fit_the_grid_make_a_structured_picture) {
  const struct {
    const char* name;
    bool clash, foreign;
  } cases[] = {{"two cells on one slot", true, false}, {"cell of no listed table", false, true}};
  for (const auto& c : cases) {
    // Empties the root, so that the table block of the previous case is not written again.
    root_->first_child = nullptr;
    root_->child_count = 0;
    LBS_Block* tb = block(CLASS_TABLE_OR_FRAME, 10, 10, 50, 50, root_);
    LBS_Table* t = table({10, 30, 50}, {10, 50});
    LBS_Table* other = table({10, 50}, {10, 50});
    attach(tb, c.foreign ? std::vector<LBS_Table*>{t, table({60, 70}, {10, 50})}
                         : std::vector<LBS_Table*>{t});
    // This cell covers both columns, so in the first case the next cell claims column 0 a second
    // time.
    cell(tb, t, 0, 0, 1, 0);
    cell(tb, c.foreign ? other : t, 0, 0, 0, 0);
    ASSERT_EQ(write(), LBS_OK) << c.name;
    EXPECT_EQ(u16(buffer_, record(1) + 10), CLASS_STRUCTURED) << c.name;
    EXPECT_EQ(u16(buffer_, 4), 4) << c.name;  // root, picture, its two children
  }
}

TEST_F(DaofTables, paragraph_form_writes_every_slot_as_an_empty_cell) {
  LBS_option_set(ctx(), 5, 1);
  LBS_Block* tb = block(CLASS_TABLE_OR_FRAME, 10, 10, 50, 50, root_);
  LBS_Table* t = table({10, 30, 50}, {10, 30, 50}, 0x01 | 0x04);
  attach(tb, {t});
  cell(tb, t, 0, 0, 0, 0);
  ASSERT_EQ(write(), LBS_OK);
  // All four slots of the 2 x 2 grid are counted, though only one has a cell block.
  EXPECT_EQ(u16(buffer_, record(1) + 36), 4);
  EXPECT_EQ(buffer_[record(1) + 44], 0x10);
  EXPECT_EQ(span(2), (std::vector<uint8_t>{15, 0, 1, 1, 1, 1}));
  EXPECT_EQ(span(5), (std::vector<uint8_t>{15, 0, 2, 2, 2, 2}));

  // Without exactly one table the paragraph form cannot write it.
  LBS_Block* bare = block(CLASS_TABLE_OR_FRAME, 60, 60, 90, 90, root_);
  (void)bare;
  // One table block that cannot be written fails the whole call, although the same tree without it
  // was written just before.
  EXPECT_EQ(write(), LBS_ERR_ARGUMENT);
}

TEST_F(DaofTables, a_container_under_a_table_carries_its_cell_span_in_the_paragraph_form) {
  LBS_Block* tb = block(CLASS_TABLE_OR_FRAME, 10, 10, 50, 50, root_);
  LBS_Table* t = table({10, 30, 50}, {10, 30, 50});
  attach(tb, {t});
  // Column 1 over both rows, so the expected span is columns 2 to 2 and rows 1 to 2.
  LBS_Block* c = cell(tb, t, 1, 0, 1, 1);
  const struct {
    bool paragraph_form, inverted;
    std::vector<uint8_t> expected;
  } cases[] = {{true, false, {15, 0, 2, 1, 2, 2}},
               {false, false, {0, 0, 0, 0, 0, 0}},
               {true, true, {0, 0, 0, 0, 0, 0}}};
  for (const auto& k : cases) {
    LBS_option_set(ctx(), 5, k.paragraph_form ? 1 : 0);
    c->inverted = k.inverted;
    // Starts at zero, so a span that is left out reads as six zeros.
    uint8_t r[48] = {};
    ASSERT_EQ(lbs_daof_fill_container(ctx(), r, c), LBS_OK);
    EXPECT_EQ(std::vector<uint8_t>(r + 34, r + 40), k.expected)
        << k.paragraph_form << k.inverted;
    // The inversion is recorded in either form, while the span needs both the paragraph form and a
    // container that is not inverted.
    EXPECT_EQ(r[44], k.inverted ? 2 : 0);
  }
}

TEST_F(DaofTree, a_held_front_mark_gives_no_memory) {
  // The mark is held while write() runs, so the failure comes from the mark and not from the
  // amount of memory left.
  ASSERT_EQ(lbs_mem_push(ctx()), 1);
  EXPECT_EQ(write(), LBS_ERR_NO_MEMORY);
  lbs_mem_pop(ctx());
}

// The steps insert into an empty list, at the front, in the middle and at the end, and offer two
// values that are already there. The result is 1 for an insertion and 0 for a duplicate. The
// function is given no capacity, so the caller must provide the room.
TEST(LbsDaofBounds, inserting_keeps_the_list_ascending_without_duplicates) {
  uint16_t list[8];
  uint32_t count = 0;
  const struct {
    uint16_t value;
    uint32_t inserted;
  } steps[] = {{30, 1}, {10, 1}, {20, 1}, {10, 0}, {40, 1}, {30, 0}};
  for (const auto& s : steps) EXPECT_EQ(lbs_daof_insert_bound(list, &count, s.value), s.inserted);
  EXPECT_EQ((std::vector<uint16_t>(list, list + count)), (std::vector<uint16_t>{10, 20, 30, 40}));
}

}  // namespace
