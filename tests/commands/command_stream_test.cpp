// READ and SEND (10): blocks, the length table, pages and ownership.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/commands/field_probe.h"
#include "vs/src/commands/command_stream.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The length depends on the qualifier for types 0x80 and 0x84. Under 0x84 the qualifier 102 gives
// 128 and 104 to 106 give 1024, while the neighbours 101, 103 and 107 fall back to 8, so the rows
// pin both ends of the range. Types such as 0x00, 0x81 and 0xF0 get 16.
TEST(StreamLengthTable, every_data_type_and_qualifier_row) {
  struct Row {
    long type, qualifier, length;
  };
  const std::vector<Row> rows = {
      {0x80, 0, 16},    {0x80, 1, 16},    {0x80, 4, 16},    {0x80, 2, 32},    {0x80, 3, 32},   {0x80, 128, 32},
      {0x84, 102, 128}, {0x84, 104, 1024}, {0x84, 105, 1024}, {0x84, 106, 1024}, {0x84, 0, 8},   {0x84, 101, 8},
      {0x84, 103, 8},   {0x84, 107, 8},   {0x84, 256, 8},   {0x85, 0, 2},     {0x8B, 0, 2},    {0xA1, 7, 2},
      {0x8C, 0, 128},   {0x8C, 1, 128},   {0x8E, 0, 98},    {0x90, 0, 1024},  {0x9A, 0, 8},    {0x9B, 0, 16},
      {0xD1, 0, 16},    {0x00, 0, 16},    {0xF0, 0, 16},    {0x81, 0, 16},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.type << "/" << std::dec << r.qualifier);
    // The static lookup and the constructor must agree. The constructor writes the length into the
    // command block and allocates exactly that much, so the claimed length, the usable size and
    // the capacity are equal on a new command.
    EXPECT_EQ(CStreamCmd::length_of(r.type, r.qualifier), r.length);
    CStreamCmd c(r.type, r.qualifier);
    EXPECT_EQ(c.transfer_length(), r.length);
    EXPECT_EQ(c.data_size(), r.length);
    EXPECT_EQ(c.data_capacity(), r.length);
  }
}

// Just the low byte of the qualifier is stored, sign-extended over bytes 4 and 5. 102 becomes 00
// 66, 128 becomes FF 80, 255 becomes FF FF, and 256 has a low byte of 0 and becomes 00 00. The
// length goes to bytes 6 to 8 high byte first, so 1024 is 00 04 00.
TEST(StreamBlocks, type_and_qualifier_constructor_writes_the_block) {
  struct Row {
    long type, qualifier;
    Bytes block;
  };
  const std::vector<Row> rows = {
      {0x84, 256, {0x28, 0, 0x84, 0, 0x00, 0x00, 0, 0, 0x08, 0}},
      {0x84, 102, {0x28, 0, 0x84, 0, 0x00, 0x66, 0, 0, 0x80, 0}},
      {0x80, 2, {0x28, 0, 0x80, 0, 0x00, 0x02, 0, 0, 0x20, 0}},
      {0x8C, 1, {0x28, 0, 0x8C, 0, 0x00, 0x01, 0, 0, 0x80, 0}},
      {0x80, 128, {0x28, 0, 0x80, 0, 0xFF, 0x80, 0, 0, 0x20, 0}},
      {0x80, 255, {0x28, 0, 0x80, 0, 0xFF, 0xFF, 0, 0, 0x20, 0}},
      {0x84, 106, {0x28, 0, 0x84, 0, 0x00, 0x6A, 0x00, 0x04, 0x00, 0}},
  };
  for (const Row& r : rows) {
    CStreamCmd c(r.type, r.qualifier);
    EXPECT_EQ(bytes_of(c.cdb(), 10), r.block) << r.type << "/" << r.qualifier;
  }
}

// The length constructor allocates zeroed data and leaves type and qualifier at 0. 1048576 is
// 0x100000, which needs the highest of the three length bytes.
TEST(StreamBlocks, length_and_buffer_constructors) {
  CStreamCmd image(1048576L);
  EXPECT_EQ(bytes_of(image.cdb(), 10), (Bytes{0x28, 0, 0, 0, 0, 0, 0x10, 0x00, 0x00, 0}));
  EXPECT_EQ(image.data()[1048575], 0);
  char log[300] = {};
  // Given a buffer, the command uses it in place and allocates nothing. The array has to stay
  // alive for as long as the command does.
  CStreamCmd device_log(log, 300L);
  EXPECT_EQ(device_log.data(), log);
  EXPECT_EQ(device_log.transfer_length(), 300);
  CStreamCmd empty;
  EXPECT_EQ(empty.transfer_length(), 16);
}

// A command can be turned from reading to sending and back without being built again, since data
// type, qualifier and length survive the change.
TEST(StreamBlocks, direction_changes_only_the_operation_code) {
  CStreamCmd c(0x84L, 0L);
  c.I_am_in(CCommand::EXEC_WRITE);
  EXPECT_EQ(bytes_of(c.cdb(), 10), (Bytes{0x2A, 0, 0x84, 0, 0, 0, 0, 0, 0x08, 0}));
  c.I_am_in(CCommand::EXEC_READ);
  EXPECT_EQ(static_cast<unsigned char>(c.cdb()[0]), 0x28);
}

TEST(StreamBlocks, gamma_bits_read_the_qualifier_high_byte) {
  CStreamCmd c(16L);
  // 0xC5 is 1100 0101. The two flags come from the set upper bits and the colour type 5 from the
  // low ones. Byte 4 is also the high byte of the qualifier, so writing a whole identification
  // changes these values as well.
  c.cdb()[4] = static_cast<char>(0xC5);
  EXPECT_TRUE(c.gamma_download());
  EXPECT_TRUE(c.gamma_back());
  EXPECT_EQ(c.gamma_colortype(), 5);
}

// One 32-byte page serves several layouts, and the names at one position are different views of
// the same four bytes. Qualifier 2 is chosen for its length of 32: the last corner value starts at
// 28 and needs bytes up to 31, which the 16-byte page of qualifier 0 does not have.
TEST(StreamPages, page_information_fields_and_their_aliases) {
  CStreamCmd c(0x80L, 2L);
  check_fields<CStreamCmd>(c, 32,
                           {
                               FIELD_RW(CStreamCmd, areainfo_upperleftx, S32, 0, 0),
                               FIELD_RW(CStreamCmd, autosize_upperleftx, S32, 0, 0),
                               FIELD_RW(CStreamCmd, margin_left, S32, 0, 0),
                               FIELD_RW(CStreamCmd, p4_upperleftx, S32, 0, 0),
                               FIELD_RO(CStreamCmd, number_of_change_points_x_front, S32, 0, 0),
                               FIELD_RW(CStreamCmd, areainfo_upperlefty, S32, 4, 0),
                               FIELD_RW(CStreamCmd, autosize_upperlefty, S32, 4, 0),
                               FIELD_RW(CStreamCmd, margin_top, S32, 4, 0),
                               FIELD_RW(CStreamCmd, p4_upperlefty, S32, 4, 0),
                               FIELD_RO(CStreamCmd, number_of_change_points_y_front, S32, 4, 0),
                               FIELD_RW(CStreamCmd, paper_counter, S32, 4, 0),
                               FIELD_RW(CStreamCmd, areainfo_width, S32, 8, 0),
                               FIELD_RW(CStreamCmd, autosize_width, S32, 8, 0),
                               FIELD_RW(CStreamCmd, margin_right, S32, 8, 0),
                               FIELD_RW(CStreamCmd, p4_upperrightx, S32, 8, 0),
                               FIELD_RO(CStreamCmd, number_of_change_points_x_back, S32, 8, 0),
                               FIELD_RW(CStreamCmd, areainfo_length, S32, 12, 0),
                               FIELD_RW(CStreamCmd, autosize_length, S32, 12, 0),
                               FIELD_RW(CStreamCmd, margin_bottom, S32, 12, 0),
                               FIELD_RW(CStreamCmd, p4_upperrighty, S32, 12, 0),
                               FIELD_RO(CStreamCmd, number_of_change_points_y_back, S32, 12, 0),
                               FIELD_RW(CStreamCmd, paper_length, S32, 12, 0),
                               FIELD_RW(CStreamCmd, p4_lowerleftx, S32, 16, 0),
                               FIELD_RW(CStreamCmd, p4_lowerlefty, S32, 20, 0),
                               FIELD_RW(CStreamCmd, p4_lowerrightx, S32, 24, 0),
                               FIELD_RW(CStreamCmd, p4_lowerrighty, S32, 28, 0),
                           });
}

// The meaning of these bits depends on the page that was read. Bit 0x01 of byte 0 is right_key,
// paper_is_detected, set_or_clear and eject alike. Where a setter and its getter have different
// names, as with enable_stop_key and enalbe_stop_key, they are listed as one write-only and one
// read-only row on the same bit.
TEST(StreamPages, keys_feeder_and_eject_bits) {
  CStreamCmd c(0x84L, 0L);
  check_fields<CStreamCmd>(c, 8,
                           {
                               FIELD_RO(CStreamCmd, start_key, BIT, 0, 0x80),
                               FIELD_RO(CStreamCmd, stop_key, BIT, 0, 0x40),
                               FIELD_RO(CStreamCmd, up_key, BIT, 0, 0x08),
                               FIELD_RO(CStreamCmd, down_key, BIT, 0, 0x04),
                               FIELD_RO(CStreamCmd, left_key, BIT, 0, 0x02),
                               FIELD_RO(CStreamCmd, right_key, BIT, 0, 0x01),
                               FIELD_RO(CStreamCmd, dfr_key, BIT, 1, 0x10),
                               FIELD_RO(CStreamCmd, non_sep_key, BIT, 1, 0x04),
                               FIELD_RW(CStreamCmd, mode, U8, 1, 0),
                               FIELD_WO(CStreamCmd, enable_stop_key, BIT, 2, 0x02),
                               FIELD_RO(CStreamCmd, enalbe_stop_key, BIT, 2, 0x02),
                               FIELD_RO(CStreamCmd, paper_is_detected, BIT, 0, 0x01),
                               FIELD_WO(CStreamCmd, paper_is, BIT, 0, 0x01),
                               FIELD_RW(CStreamCmd, set_or_clear, BIT, 0, 0x01),
                               FIELD_RW(CStreamCmd, eject, BIT, 0, 0x01),
                               FIELD_RW(CStreamCmd, doublefeed, BIT, 0, 0x80),
                               FIELD_RW(CStreamCmd, patchcode_type, BITS, 0, 0x0F),
                               FIELD_RW(CStreamCmd, patchcode, BIT, 0, 0x80),
                               FIELD_RW(CStreamCmd, front_result, U8, 0, 0),
                               FIELD_RW(CStreamCmd, front_color_pixels, U8, 1, 0),
                               FIELD_RW(CStreamCmd, front_color_lines, S16, 2, 0),
                               FIELD_RW(CStreamCmd, back_result, U8, 4, 0),
                               FIELD_RW(CStreamCmd, back_color_pixels, U8, 5, 0),
                               FIELD_RW(CStreamCmd, back_color_lines, S16, 6, 0),
                               FIELD_RW(CStreamCmd, offset_of_front_and_back, U24, 0, 0),
                               FIELD_RW(CStreamCmd, black_or_white, BIT, 0, 0x40),
                               FIELD_RW(CStreamCmd, rgb, BITS, 0, 0x0C),
                           });
  c.bit(2, 1, 0x10);  // the double-feed-release light
  EXPECT_EQ(c.data()[2], 0x10);
  // The side is stored inverted here: true clears bit 0 and false sets it. This is the opposite of
  // CScanParam, where true sets the bit, so raw bits must not be carried from one class to the
  // other.
  c.side(true);
  EXPECT_EQ(c.data()[0] & 1, 0);
  EXPECT_TRUE(c.side());
  c.side(false);
  EXPECT_EQ(c.data()[0] & 1, 1);
  EXPECT_EQ(CStreamCmd::black(), 1);
  EXPECT_EQ(CStreamCmd::white(), 0);
}

// Qualifier 1 of type 0x8C gives a block of 128 bytes, enough for the highest field at byte 92.
// maximum_paper_length is at byte 16 in this class, while CScanParam has a field of the same name
// at byte 12.
TEST(StreamPages, counters_and_device_settings) {
  CStreamCmd c(0x8CL, 1L);
  check_fields<CStreamCmd>(c, 128,
                           {
                               FIELD_RW(CStreamCmd, paper_counter, S32, 4, 0),
                               FIELD_RW(CStreamCmd, parts1_counter, S32, 68, 0),
                               FIELD_RW(CStreamCmd, parts1_time, S32, 72, 0),
                               FIELD_RW(CStreamCmd, sleep_time, U31K, 12, 0),
                               FIELD_RW(CStreamCmd, maximum_paper_length, U31K, 16, 0),
                               FIELD_RW(CStreamCmd, vertical_scaling, S16, 44, 0),
                               FIELD_RW(CStreamCmd, poweroff_time, U31K, 56, 0),
                               FIELD_RW(CStreamCmd, enable_parts1_warning, BITS, 92, 0x0F),
                               FIELD_RW(CStreamCmd, parts1_counter_limit, S32, 70, 0),
                           });
  // The text has 18 characters, so E and F are dropped. It is read back with an explicit length
  // because a full 16-character field has no terminator of its own.
  c.serial_number("SN0123456789ABCDEF");  // 16 of them fit
  EXPECT_EQ(std::string(c.serial_number(), 16), "SN0123456789ABCD");
  EXPECT_EQ(c.data()[124], 0);
}

// Characters are stored as two bytes, low byte first, whatever the size of wchar_t. The fill 0x7E
// directly behind "AB" shows that no terminator is written.
TEST(StreamPages, wide_texts_are_low_byte_first_without_terminator) {
  CStreamCmd c(64L);
  std::memset(c.data(), 0x7E, 64);
  c.title(L"AB");
  EXPECT_EQ(bytes_of(c.data() + 4, 5), (Bytes{0x41, 0x00, 0x42, 0x00, 0x7E}));
  // This text starts at byte 2, two bytes before the title. One character takes bytes 2 and 3, so
  // the 0x41 of the earlier title at byte 4 must still be there.
  c.panel_json(L"\x1234");
  EXPECT_EQ(bytes_of(c.data() + 2, 3), (Bytes{0x34, 0x12, 0x41}));
  CStreamCmd small(8L);
  // From byte 4 on, four bytes are left in the block, room for two of the eight characters.
  small.title(L"ABCDEFGH");  // cut at the end of the 8-byte block
  EXPECT_EQ(bytes_of(small.data() + 4, 4), (Bytes{0x41, 0, 0x42, 0}));
}

// Shading data starts at byte 4 and is limited twice. The fixed limit is 10240 bytes, so byte 4 +
// 10239 is the last one written even though 20000 are offered and would nearly fit.
TEST(StreamPages, shading_copies_at_most_the_limit_and_the_block) {
  std::vector<char> source(20000, 0x09);
  CStreamCmd c(20000L);
  c.shading(source.data(), 20000);
  EXPECT_EQ(c.data()[4 + 10239], 0x09);
  EXPECT_EQ(c.data()[4 + 10240], 0);
  // Here the block is the tighter limit: 16 bytes less the 4 in front leave 12 of the 100 offered.
  CStreamCmd small(16L);
  small.shading(source.data(), 100);  // ASan catches an overrun
  EXPECT_EQ(small.data()[15], 0x09);
}

// Assignment takes over the command block and the data. Going from 16 to 128 bytes needs a new
// buffer, so pointers obtained from data() before such an assignment must not be used afterwards.
TEST(StreamOwnership, assignment_reallocates_only_for_another_length) {
  CStreamCmd page(0x8CL, 0L);
  std::memset(page.data(), 0x66, 128);
  CStreamCmd target(0x80L, 0L);  // 16 bytes
  target = page;
  EXPECT_EQ(target.transfer_length(), 128);
  EXPECT_EQ(target.data_capacity(), 128);
  EXPECT_EQ(target.data()[127], 0x66);
  EXPECT_EQ(bytes_of(target.cdb(), 10), bytes_of(page.cdb(), 10));
  char* kept = target.data();
  CStreamCmd other(0x8CL, 1L);
  // Both lengths are 128, so the buffer stays and just its contents change. The last byte goes
  // from 0x66 to the 0 of the newly built source.
  target = other;  // equal lengths: same buffer
  EXPECT_EQ(target.data(), kept);
  EXPECT_EQ(target.data()[127], 0);
  // Self-assignment must keep the buffer. Releasing it before copying would destroy the source as
  // well.
  target = target;
  EXPECT_EQ(target.data(), kept);
}

// Copies are deep: changing or destroying one command leaves the other intact.
TEST(StreamOwnership, copy_and_clone_own_their_data) {
  CStreamCmd page(0x80L, 0L);
  page.autosize_width(2480);
  CStreamCmd copy(page);
  EXPECT_NE(copy.data(), page.data());
  EXPECT_EQ(copy.autosize_width(), 2480);
  EXPECT_EQ(bytes_of(copy.cdb(), 10), bytes_of(page.cdb(), 10));

  // The caller owns the object returned by clone() and has to delete it, which the unique_ptr does
  // here. Through the base class the width is read with byte4 at position 8, the place of
  // autosize_width.
  std::unique_ptr<CCommand> clone(page.clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone->data(), page.data());
  EXPECT_EQ(clone->byte4(8), 2480);
  EXPECT_EQ(bytes_of(clone->cdb(), 10), bytes_of(page.cdb(), 10));

  // A length of 0 gives a command without data. clone() then returns null, so callers must test
  // its result, whereas the copy constructor still yields a usable command with a null data
  // pointer and length 0.
  CStreamCmd empty(0L);
  EXPECT_EQ(empty.clone(), nullptr);
  CStreamCmd empty_copy(empty);
  EXPECT_EQ(empty_copy.data(), nullptr);
  EXPECT_EQ(empty_copy.transfer_length(), 0);
}

TEST(StreamOwnership, a_wrapped_callers_buffer_is_not_freed) {
  // The vector frees this memory itself at the end of the test. If the wrapping command also
  // released it on leaving the inner scope, it would be freed twice.
  std::vector<char> caller(16, 0x01);
  char cdb[10] = {0x28, 0, static_cast<char>(0x80), 0, 0, 0, 0, 0, 0x10, 0};
  { CStreamCmd wrapped(cdb, 10, caller.data(), 16); }
  EXPECT_EQ(caller[0], 0x01);  // ASan reports a bad free otherwise
}

}  // namespace
