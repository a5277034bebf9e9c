// Command blocks and data layouts of the command catalogue.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "tests/commands/field_probe.h"
#include "vs/src/commands/command_catalogue.h"
#include "vs/src/commands/command_scanparam.h"
#include "vs/src/commands/command_stream.h"
#include "vs/src/commands/command_unsent.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One row of the construction test. data_size is stated apart from the block because the two need
// not agree: GET SCANNER STATUS ends in 0x03 yet transfers no data.
struct BlockCase {
  const char* name;
  std::function<std::unique_ptr<CCommand>()> make;
  Bytes block;  // cdb_size bytes
  long data_size;
};

// Pins the bytes each constructor leaves in the command block. Multi-byte numbers stand high byte
// first: 1048576 is 0x100000 and shows as 10 00 00 in bytes 6 to 8 of READ(10), and the 258 given
// to SERVICE shows as 01 02 in bytes 4 and 5.
TEST(CommandBlocks, every_command_is_constructed_with_its_exact_block) {
  // The SERVICE row captures this array by reference and hands its address to the command, so it
  // has to stay in scope until the loop has finished.
  char buffer[24] = {};
  const std::vector<BlockCase> cases = {
      {"TEST UNIT READY", [] { return std::make_unique<CTestUnitReadyCmd>(); }, {0, 0, 0, 0, 0, 0}, 0},
      {"REQUEST SENSE", [] { return std::make_unique<CSenseCmd>(); }, {0x03, 0, 0, 0, 0x0E, 0}, 14},
      {"INQUIRY", [] { return std::make_unique<CInquiryCmd>(); }, {0x12, 0, 0, 0, 0x40, 0}, 64},
      {"MODE SENSE", [] { return std::make_unique<CMode>(); }, {0x1A, 0, 0x03, 0, 0x0C, 0}, 12},
      {"SCAN", [] { return std::make_unique<CScanCmd>(); }, {0x1B, 0, 0, 0, 0x02, 0}, 2},
      {"GET WINDOW", [] { return std::make_unique<CWindow>(); }, {0x25, 0x01, 0, 0, 0, 0, 0, 0, 0x34, 0}, 52},
      {"READ(10)", [] { return std::make_unique<CStreamCmd>(); }, {0x28, 0, 0, 0, 0, 0, 0, 0, 0x10, 0}, 16},
      {"READ(10) 1 MiB", [] { return std::make_unique<CStreamCmd>(1048576L); },
       {0x28, 0, 0, 0, 0, 0, 0x10, 0x00, 0x00, 0}, 1048576},
      {"OBJECT POSITION 1", [] { return std::make_unique<CObjectPositionCmd>(1L); },
       {0x31, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"OBJECT POSITION 4", [] { return std::make_unique<CObjectPositionCmd>(4L); },
       {0x31, 0x04, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"ABORT", [] { return std::make_unique<CAbortCmd>(); }, {0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"ERROR CLEAR", [] { return std::make_unique<CErrorClear>(); }, {0xC7, 0, 0, 0, 0, 0}, 0},
      {"STOP BATCH", [] { return std::make_unique<CStopBatchCmd>(); }, {0xD8, 0, 0, 0, 0, 0}, 0},
      {"GET ADJUST", [] { return std::make_unique<CAdjustCmd>(40L, 3L); },
       {0xE0, 0, 0, 0, 0x00, 0x03, 0x00, 0x00, 0x28, 0}, 40},
      {"SET SCAN PARAMETER", [] { return std::make_unique<CScanParam>(CScanParam::PAGE_GAMMA, 0x0102); },
       {0xE5, 0, 0x06, 0, 0x01, 0x02, 0, 0, 0x10, 0}, 16},
      {"SET SCAN PARAMETER default", [] { return std::make_unique<CScanParam>(); },
       {0xE5, 0, 0x02, 0, 0, 0, 0, 0, 0x10, 0}, 16},
      {"RESERVE UNIT", [] { return std::make_unique<CReserveUnitCmd>(); }, {0x16, 0, 0, 0, 0, 0}, 0},
      {"RELEASE UNIT", [] { return std::make_unique<CReleaseUnitCmd>(); }, {0x17, 0, 0, 0, 0, 0}, 0},
      {"DISCARD", [] { return std::make_unique<CDiscardCmd>(); }, {0xC4, 0, 0, 0, 0x01, 0}, 1},
      {"GET SCANNER STATUS", [] { return std::make_unique<CGetScannerStatusCmd>(); }, {0xC5, 0, 0, 0, 0, 0x03}, 0},
      {"CHECK SCAN SIZE", [] { return std::make_unique<CCheckScanSize>(); }, {0xC6, 0, 0, 0, 0x02, 0}, 2},
      {"SCAN MODE select", [] { return std::make_unique<CScanMode>(); }, {0xD6, 0x10, 0, 0, 0x14, 0}, 20},
      {"WRITE BUFFER", [] { return std::make_unique<CBufferCmd>(); }, {0x3B, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"WRITE BUFFER pieces", [] { return std::make_unique<CBufferCmd2>(new char[20000](), 20000L); },
       {0x3B, 0, 0x10, 0x08, 0, 0, 0, 0x20, 0, 0}, 8192},
      {"SHADING DATA", [] { return std::make_unique<CShadingDataCmd>(); },
       {0x3B, 0, 0, 0x08, 0, 0, 0x01, 0, 0, 0}, 65536},
      {"SERVICE", [&] { return std::make_unique<CServiceCmd>(1, 258L, buffer, 24L); },
       {0xFF, 0, 0x01, 0x00, 0x01, 0x02, 0, 0, 0x18, 0}, 24},
      {"ERROR HISTORY", [] { return std::make_unique<CErrorHistoryCmd>(); },
       {0xFD, 0, 0x80, 0x22, 0, 0, 0, 0, 0xC0, 0}, 192},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto command = c.make();
    // A fatal check, so that a wrong size ends the test before the bytes are compared.
    ASSERT_EQ(command->cdb_size(), static_cast<long>(c.block.size()));
    EXPECT_EQ(bytes_of(command->cdb(), command->cdb_size()), c.block);
    EXPECT_EQ(command->data_size(), c.data_size);
  }
}

// One row of the direction test: the same command as it must look when set to read and when set to
// write.
struct DirectionCase {
  const char* name;
  std::function<std::unique_ptr<CCommand>()> make;
  Bytes read_block;
  Bytes write_block;
};

// Each command is turned to write first and then back to read, so the second step starts from a
// rewritten block, not a new one. The changes reach beyond the operation code: MODE moves from 1A
// 00 03 to 15 10 00, and WINDOW loses the 01 in byte 1.
TEST(CommandBlocks, direction_rewrites_the_read_and_write_forms) {
  const std::vector<DirectionCase> cases = {
      {"MODE", [] { return std::make_unique<CMode>(); }, {0x1A, 0, 0x03, 0, 0x0C, 0}, {0x15, 0x10, 0, 0, 0x0C, 0}},
      {"WINDOW", [] { return std::make_unique<CWindow>(); }, {0x25, 0x01, 0, 0, 0, 0, 0, 0, 0x34, 0},
       {0x24, 0, 0, 0, 0, 0, 0, 0, 0x34, 0}},
      {"STREAM", [] { return std::make_unique<CStreamCmd>(0x8CL, 1L); }, {0x28, 0, 0x8C, 0, 0, 1, 0, 0, 0x80, 0},
       {0x2A, 0, 0x8C, 0, 0, 1, 0, 0, 0x80, 0}},
      {"ADJUST", [] { return std::make_unique<CAdjustCmd>(40L, 3L); }, {0xE0, 0, 0, 0, 0, 3, 0, 0, 0x28, 0},
       {0xE1, 0, 0, 0, 0, 3, 0, 0, 0x28, 0}},
      {"SCAN PARAMETER", [] { return std::make_unique<CScanParam>(CScanParam::PAGE_OPTION, 0); },
       {0xE4, 0, 0, 0, 0, 0, 0, 0, 0x10, 0}, {0xE5, 0, 0, 0, 0, 0, 0, 0, 0x10, 0}},
      {"ERROR HISTORY", [] { return std::make_unique<CErrorHistoryCmd>(); }, {0xFD, 0, 0x80, 0x22, 0, 0, 0, 0, 0xC0, 0},
       {0xFE, 0, 0x80, 0x22, 0, 0, 0, 0, 0x00, 0}},
  };
  for (const DirectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto command = c.make();
    command->I_am_in(CCommand::EXEC_WRITE);
    EXPECT_EQ(bytes_of(command->cdb(), command->cdb_size()), c.write_block);
    command->I_am_in(CCommand::EXEC_READ);
    // The write form of ERROR HISTORY has its length byte at 8 reduced from C0 to 00. For the way
    // back this test pins the operation code alone and says nothing about that length.
    if (std::string(c.name) != "ERROR HISTORY") {
      EXPECT_EQ(bytes_of(command->cdb(), command->cdb_size()), c.read_block);
    } else {
      EXPECT_EQ(static_cast<unsigned char>(command->cdb()[0]), 0xFD);
    }
  }
}

// TEST UNIT READY keeps its block when given a direction, and clone returns null for the two
// commands tried here. Code that clones through a CCommand pointer therefore has to test the
// result.
TEST(CommandBlocks, base_commands_have_no_direction_forms_and_no_clone) {
  CTestUnitReadyCmd tur;
  tur.I_am_in(CCommand::EXEC_WRITE);
  EXPECT_EQ(bytes_of(tur.cdb(), 6), (Bytes{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(tur.clone(), nullptr);
  CInquiryCmd inquiry;
  EXPECT_EQ(inquiry.clone(), nullptr);
}

// Byte 0 is 0xF0, the valid bit 0x80 together with error code 0x70. Byte 7 counts the bytes that
// follow the first eight, so 6 there agrees with the 14 bytes asked for: 8 + 6.
TEST(SenseCommand, new_sense_reads_as_no_error_with_fourteen_bytes_asked) {
  CSenseCmd s;
  EXPECT_FALSE(s.has_error());
  EXPECT_EQ(s.allocation_length(), 14);
  EXPECT_EQ(static_cast<unsigned char>(s.data()[0]), 0xF0);
  EXPECT_EQ(s.data()[7], 6);
  EXPECT_EQ(s.valid(), 1);
  EXPECT_EQ(s.error_code(), 0x70);
}

// One row per preset. mark returns what the preset itself returned, which the test expects to be
// 1.
struct MarkingCase {
  const char* name;
  std::function<long(CSenseCmd&)> mark;
  long key, asc, ascq;
  bool has_error;
};

// Presets write a whole 14-byte sense record, not just the three codes. code() joins the last two
// as asc * 256 + ascq, so cover_open gives 0x80 * 256 + 1 = 32769 and jam 32768.
TEST(SenseCommand, markings_preset_key_asc_and_ascq) {
  const std::vector<MarkingCase> cases = {
      {"clear", [](CSenseCmd& s) { return s.clear(); }, 0, 0x00, 0x00, false},
      {"bad_sequence", [](CSenseCmd& s) { return s.bad_sequence(); }, 5, 0x2C, 0x00, true},
      {"nomemory", [](CSenseCmd& s) { return s.nomemory(); }, 5, 0x55, 0x00, true},
      {"invalid_param", [](CSenseCmd& s) { return s.invalid_param(); }, 5, 0x26, 0x00, true},
      {"nopaper", [](CSenseCmd& s) { return s.nopaper(); }, 5, 0x3A, 0x00, true},
      {"cover_open", [](CSenseCmd& s) { return s.cover_open(); }, 3, 0x80, 0x01, true},
      {"jam", [](CSenseCmd& s) { return s.jam(); }, 3, 0x80, 0x00, true},
      {"doublefeed", [](CSenseCmd& s) { return s.doublefeed(); }, 3, 0x81, 0x01, true},
      {"cancel", [](CSenseCmd& s) { return s.cancel(); }, 7, 0x09, 0x01, true},
  };
  for (const MarkingCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSenseCmd s;
    std::memset(s.data(), 0xFF, 64);  // everything the preset owns is rewritten
    EXPECT_EQ(c.mark(s), 1);
    // Byte 0 and the 6 in byte 7 are the same for each preset; only bytes 2, 12 and 13 vary. Bytes
    // from 14 on are not compared, so what a preset does with them is left open.
    Bytes expected = {0xF0, 0, static_cast<unsigned char>(c.key), 0, 0, 0, 0, 6, 0, 0, 0, 0,
                      static_cast<unsigned char>(c.asc), static_cast<unsigned char>(c.ascq)};
    EXPECT_EQ(bytes_of(s.data(), 14), expected);
    EXPECT_EQ(s.sense_key(), c.key);
    EXPECT_EQ(s.code(), c.asc * 256 + c.ascq);
    EXPECT_EQ(s.has_error(), c.has_error);
  }
}

// A condition holds when there is an error and both asc and ascq match; which nonzero key is set
// does not matter. The first part shows this with nopaper, whose preset key is 5 but which still
// matches under key 3 and no longer under key 0.
TEST(SenseCommand, condition_tests_need_an_error_and_their_asc_ascq) {
  CSenseCmd s;
  s.nopaper();
  EXPECT_TRUE(s.is_no_paper());
  EXPECT_FALSE(s.is_cover_open());
  s.set_error(3, 0x3A, 0x00);  // any key
  EXPECT_TRUE(s.is_no_paper());
  s.set_error(0, 0x3A, 0x00);  // key 0 is no error
  EXPECT_FALSE(s.is_no_paper());
  struct Row {
    long asc, ascq;
    std::function<bool(const CSenseCmd&)> test;
  };
  const std::vector<Row> rows = {
      {0x80, 0x01, [](const CSenseCmd& c) { return c.is_cover_open(); }},
      {0x81, 0x01, [](const CSenseCmd& c) { return c.is_double_feed_error(); }},
      {0x2C, 0x00, [](const CSenseCmd& c) { return c.is_bad_sequence_error(); }},
      {0x24, 0x00, [](const CSenseCmd& c) { return c.is_bad_cdb_error(); }},
      {0x29, 0x00, [](const CSenseCmd& c) { return c.is_power_on_reset_error(); }},
  };
  for (const Row& r : rows) {
    // Key 6 differs from the keys the presets use, for instance 3 for cover_open, so a test that
    // also compared the key would fail here.
    s.set_error(6, r.asc, r.ascq);
    EXPECT_TRUE(r.test(s)) << r.asc;
    // Raising ascq by one shows that the qualifier is compared as well: 0x80 with 0x02 is no
    // longer an open cover.
    s.set_error(6, r.asc, r.ascq + 1);
    EXPECT_FALSE(r.test(s)) << r.asc;
  }
}

// Rows give an accessor, its kind, its byte offset and, for bit fields, a mask. Several fields
// share bytes: valid and error_code split byte 0, ILI and sense_key lie in byte 2, and code spans
// bytes 12 and 13. information_bytes is checked for reading only, because its setter also changes
// other fields, as the next test shows.
TEST(SenseCommand, fixed_format_fields_sit_at_their_places) {
  CSenseCmd s;
  check_fields<CSenseCmd>(s, 64,
                          {
                              FIELD_RW(CSenseCmd, valid, BITS, 0, 0x80),
                              FIELD_RW(CSenseCmd, error_code, BITS, 0, 0x7F),
                              FIELD_RW(CSenseCmd, ILI, BIT, 2, 0x20),
                              FIELD_RW(CSenseCmd, sense_key, BITS, 2, 0x0F),
                              FIELD_RW(CSenseCmd, additional_sense_length, U8, 7, 0),
                              FIELD_RO(CSenseCmd, additional_sense_code, U8, 12, 0),
                              FIELD_RO(CSenseCmd, additional_sense_code_qualifier, U8, 13, 0),
                              FIELD_RO(CSenseCmd, information_bytes, S32, 3, 0),
                              FIELD_RO(CSenseCmd, code, U16, 12, 0),
                          });
}

// Setting the residue replaces the error that was there: after cancel the key goes from 7 to 0 and
// the asc from 0x09 to 0. has_error must still answer true with key 0, so it cannot be reduced to
// a test of the key.
TEST(SenseCommand, residue_sets_ili_and_counts_as_error) {
  CSenseCmd s;
  s.cancel();
  EXPECT_EQ(s.information_bytes(100), 1);
  EXPECT_TRUE(s.ILI());
  EXPECT_EQ(s.sense_key(), 0);
  EXPECT_EQ(s.information_bytes(), 100);
  EXPECT_TRUE(s.has_error());
  EXPECT_EQ(s.additional_sense_code(), 0);
}

// The text field covers bytes 32 to 63. Reading stops at 31 characters, so the result is
// terminated even when the field is not. Writing is all or nothing: a text that does not fit
// leaves the old one in place and is not cut.
TEST(SenseCommand, device_error_text_is_cut_to_its_thirty_two_byte_field) {
  CSenseCmd s;
  std::memset(s.data() + 32, 'E', 32);  // no terminator in the field
  EXPECT_EQ(std::string(s.string_of_error()), std::string(31, 'E'));
  s.string_of_error("paper jam");
  EXPECT_EQ(std::string(s.string_of_error()), "paper jam");
  s.string_of_error(std::string(32, 'x').c_str());  // too long: unchanged
  EXPECT_EQ(std::string(s.string_of_error()), "paper jam");
  // The longest text accepted: 31 characters and the terminator fill the 32 bytes.
  s.string_of_error(std::string(31, 'y').c_str());
  EXPECT_EQ(std::string(s.string_of_error()), std::string(31, 'y'));
}

// With 40 bytes of data the text field starting at 32 has only 8 left, so both directions must go
// by the size of the wrapped block and not by the usual 32. Reading yields those 8 characters
// although no terminator follows them in the data.
TEST(SenseCommand, error_text_of_a_short_wrapped_block_stays_inside_it) {
  char cdb[6] = {0x03, 0, 0, 0, 40, 0};
  std::vector<char> data(40, 'z');
  CSenseCmd s(cdb, 6, data.data(), 40);
  EXPECT_EQ(std::string(s.string_of_error()), std::string(8, 'z'));
  s.string_of_error("0123456789");  // does not fit 8 bytes: unchanged
  // The command works directly on the caller's vector, so a partly written text would show up in
  // its last byte.
  EXPECT_EQ(data[39], 'z');
}

// The two resolutions start at the odd offsets 5 and 7, so 16-bit fields cannot be assumed to be
// aligned. has_flatbed and wireless are single bits in the neighbouring bytes 31 and 32.
TEST(InquiryCommand, fields_sit_at_their_places) {
  CInquiryCmd c;
  check_fields<CInquiryCmd>(c, 64,
                            {
                                FIELD_RW(CInquiryCmd, basic_xdpi, S16, 5, 0),
                                FIELD_RW(CInquiryCmd, basic_ydpi, S16, 7, 0),
                                FIELD_RW(CInquiryCmd, window_width, S32, 20, 0),
                                FIELD_RW(CInquiryCmd, window_length, S32, 24, 0),
                                FIELD_RO(CInquiryCmd, has_flatbed, BIT, 31, 0x80),
                                FIELD_RW(CInquiryCmd, wireless, BIT, 32, 0x10),
                                FIELD_RW(CInquiryCmd, real_window_width, S32, 48, 0),
                            });
  EXPECT_EQ(c.byte4(60), 0);
}

// evpd writes two bytes: true sets byte 1 to 01 and byte 2 to F0, false sets both to 0. A caller
// wanting another page must therefore call page_code after evpd, or the page is overwritten.
// page_code by itself leaves the flag in byte 1 alone.
TEST(InquiryCommand, vital_product_flag_also_sets_the_page_code) {
  CInquiryCmd c;
  c.evpd(true);
  EXPECT_EQ(bytes_of(c.cdb(), 6), (Bytes{0x12, 0x01, 0xF0, 0, 0x40, 0}));
  EXPECT_TRUE(c.evpd());
  c.evpd(false);
  EXPECT_EQ(bytes_of(c.cdb(), 6), (Bytes{0x12, 0x00, 0x00, 0, 0x40, 0}));
  c.page_code(static_cast<char>(0x80));
  c.allocation_length(36);
  EXPECT_EQ(bytes_of(c.cdb(), 6), (Bytes{0x12, 0x00, 0x80, 0, 0x24, 0}));
}

// Names that fill their field carry no terminator in the data, which is why the getters return a
// terminated copy. Text longer than the field, 16 characters for the name and 4 for the revision,
// is refused whole and the old value stays.
TEST(InquiryCommand, name_and_revision_are_fixed_fields_with_terminated_copies) {
  CInquiryCmd c;
  c.scanner_name("SCANNER-X");
  c.product_revision_level("1.2a");
  EXPECT_EQ(std::string(c.scanner_name()), "SCANNER-X");
  EXPECT_EQ(std::string(c.product_revision_level()), "1.2a");
  c.scanner_name("ABCDEFGHIJKLMNOPQ");  // 17 characters: nothing changes
  EXPECT_EQ(std::string(c.scanner_name()), "SCANNER-X");
  c.scanner_name("ABCDEFGHIJKLMNOP");  // 16 fit exactly, no terminator written
  EXPECT_EQ(std::string(c.scanner_name()), "ABCDEFGHIJKLMNOP");
  // Byte 32 is the first of the revision, so a terminator written after the 16-character name
  // would have wiped this '1'.
  EXPECT_EQ(c.data()[32], '1');
  c.product_revision_level("12345");
  EXPECT_EQ(std::string(c.product_revision_level()), "1.2a");
  // A returned pointer holds its text only until the next text getter is called. Copy the string,
  // as the checks above do, before asking for another.
  const char* first = c.scanner_name();
  c.product_revision_level();
  EXPECT_EQ(std::string(first), "1.2a");  // one shared text buffer
}

// The divisor is stored high byte first in bytes 8 and 9: 600 is 0x0258, so 02 and then 58.
TEST(ModeCommand, measurement_divisor_defaults_to_1200) {
  CMode m;
  EXPECT_EQ(m.mud(), 1200);
  m.mud(600);
  EXPECT_EQ(static_cast<unsigned char>(m.data()[8]), 0x02);
  EXPECT_EQ(static_cast<unsigned char>(m.data()[9]), 0x58);
  EXPECT_EQ(m.mud(), 600);
}

// The source claims 0x20 = 32 bytes in its block and really has them, while a CMode of its own
// holds 12. The copy must take the first 12 and report that size, since a data_size of 32 would
// send a transfer past its storage.
TEST(ModeCommand, copy_takes_at_most_twelve_bytes_and_caps_the_length) {
  char cdb[6] = {0x1A, 0, 0x03, 0, 0x20, 0};
  std::vector<char> data(32, 0x11);
  CMode wrapped(cdb, 6, data.data(), 32);
  CMode copy(wrapped);
  EXPECT_EQ(copy.data_size(), 12);
  EXPECT_EQ(copy.data()[11], 0x11);
  EXPECT_EQ(copy.cdb_size(), 6);
}

// Duplex is kept in two places that must agree: byte 4 of the block counts the window bytes, 1 or
// 2, and the second data byte names the sub window.
TEST(ScanCommand, duplex_sets_window_count_and_sub_window) {
  CScanCmd s;
  s.duplex(false);
  EXPECT_EQ(s.cdb()[4], 1);
  EXPECT_EQ(s.sub_window(), 0);
  EXPECT_FALSE(s.duplex());
  s.duplex(true);
  EXPECT_EQ(s.cdb()[4], 2);
  EXPECT_EQ(s.data()[1], 1);
  EXPECT_EQ(s.sub_window(), 1);
  s.main_window(0x21);
  EXPECT_EQ(s.window_identifier(), 2);
  s.window_identifier(7);
  EXPECT_EQ(static_cast<unsigned char>(s.data()[0]), 0x11);
  EXPECT_TRUE(s.side());
  // Extension 3 is bit 3 of the first data byte: 0x11 with 0x08 added gives 0x19, leaving the
  // window and side bits as they were.
  s.extention(3, true);
  EXPECT_EQ(static_cast<unsigned char>(s.data()[0]), 0x19);
  EXPECT_TRUE(s.extention(3));
}

// The copy starts from a default SCAN block and does not duplicate the source's, so the stray 0x55
// in byte 1 disappears. Only the length in byte 4 is carried over, and it also limits the data:
// with length 1 the 0x7F in the second byte is left behind.
TEST(ScanCommand, copy_builds_default_block_with_the_number_copied) {
  char cdb[6] = {0x1B, 0x55, 0, 0, 1, 0};
  char data[2] = {0x00, 0x7F};
  CScanCmd wrapped(cdb, 6, data, 2);
  CScanCmd copy(wrapped);
  EXPECT_EQ(bytes_of(copy.cdb(), 6), (Bytes{0x1B, 0, 0, 0, 1, 0}));
  EXPECT_EQ(copy.data()[0], 0);
  EXPECT_EQ(copy.data()[1], 0);  // one byte copied
}

// Offsets count from the start of the 52 data bytes. Byte 50 is shared by four fields with
// separate masks, 0x03, 0x04, 0x08 and 0x80, so a setter there must keep the other bits. The
// window byte at 8 is missing from the list because its place depends on the direction, which a
// later test covers.
TEST(WindowCommand, descriptor_fields_sit_at_their_places) {
  CWindow w;
  check_fields<CWindow>(w, 52,
                        {
                            FIELD_RW(CWindow, xdpi, U16, 10, 0),
                            FIELD_RW(CWindow, ydpi, U16, 12, 0),
                            FIELD_RW(CWindow, xoffset, S32, 14, 0),
                            FIELD_RW(CWindow, yoffset, S32, 18, 0),
                            FIELD_RW(CWindow, width, S32, 22, 0),
                            FIELD_RW(CWindow, length, S32, 26, 0),
                            FIELD_RW(CWindow, brightness, U8, 30, 0),
                            FIELD_RW(CWindow, threshold, U8, 31, 0),
                            FIELD_RW(CWindow, contrast, U8, 32, 0),
                            FIELD_RW(CWindow, image_composition, U8, 33, 0),
                            FIELD_RW(CWindow, bpp, U8, 34, 0),
                            FIELD_RW(CWindow, rif, BIT, 37, 0x80),
                            FIELD_RW(CWindow, compression_type, U8, 40, 0),
                            FIELD_RW(CWindow, compression_argument, U8, 41, 0),
                            FIELD_RW(CWindow, image_processing_progress, S32, 42, 0),
                            FIELD_RW(CWindow, rotation, S16, 48, 0),
                            FIELD_RW(CWindow, AEmode, BITS, 50, 0x03),
                            FIELD_RW(CWindow, through_grc, BIT, 50, 0x04),
                            FIELD_RW(CWindow, grc, BIT, 50, 0x08),
                            FIELD_RW(CWindow, high_speed, BIT, 50, 0x80),
                        });
}

// Both fields are one byte wide, so without the clamp the values would wrap: 300 would be stored
// as 44 and -5 as 251.
TEST(WindowCommand, brightness_and_contrast_are_clamped) {
  CWindow w;
  struct Row {
    long in, out;
  };
  for (const Row& r : {Row{300, 255}, Row{-5, 0}, Row{128, 128}, Row{255, 255}, Row{0, 0}}) {
    w.brightness(r.in);
    w.contrast(r.in);
    EXPECT_EQ(w.brightness(), r.out) << r.in;
    EXPECT_EQ(w.contrast(), r.out) << r.in;
  }
}

// The window byte lives in byte 5 of the GET WINDOW block but in data byte 8 for SET WINDOW.
// Changing direction carries it across and empties byte 5 of the block, so a caller may choose
// window and side before or after the direction. Identifier 1 with the side bit 0x10 gives 0x11.
TEST(WindowCommand, window_byte_moves_between_get_and_set_forms) {
  CWindow w;  // GET WINDOW: window byte in CDB byte 5
  w.window_identifier(1);
  w.side(true);
  EXPECT_EQ(static_cast<unsigned char>(w.cdb()[5]), 0x11);
  EXPECT_EQ(w.data()[8], 0);
  w.I_am_in(CCommand::EXEC_WRITE);
  EXPECT_EQ(bytes_of(w.cdb(), 10), (Bytes{0x24, 0, 0, 0, 0, 0, 0, 0, 0x34, 0}));
  EXPECT_EQ(static_cast<unsigned char>(w.data()[8]), 0x11);
  EXPECT_TRUE(w.side());
  EXPECT_TRUE(w.I_am_back_window());
  // The two resampling flags take bits 0x02 and 0x04, turning 0x11 into 0x17. They travel with the
  // byte on the next change of direction, and the identifier still reads as 1 with them set.
  w.resampling(true);
  w.resampling_after_scan(true);
  EXPECT_EQ(static_cast<unsigned char>(w.data()[8]), 0x17);
  w.I_am_in(CCommand::EXEC_READ);
  EXPECT_EQ(bytes_of(w.cdb(), 10), (Bytes{0x25, 0x01, 0, 0, 0, 0x17, 0, 0, 0x34, 0}));
  EXPECT_EQ(w.window_identifier(), 1);
}

// Operation code 0x28 is neither the GET nor the SET form, so the command has no place for the
// window byte: getters answer 0 or false and setters write nothing. Both usual places are filled
// with 0x11, so touching the wrong one would be noticed.
TEST(WindowCommand, other_operation_code_has_no_window_byte) {
  char cdb[10] = {0x28, 0, 0, 0, 0, 0x11, 0, 0, 0x34, 0};
  std::vector<char> data(52, 0x11);
  CWindow w(cdb, 10, data.data(), 52);
  EXPECT_EQ(w.window_identifier(), 0);
  EXPECT_FALSE(w.side());
  w.side(false);
  EXPECT_EQ(data[8], 0x11);
  EXPECT_EQ(w.cdb()[5], 0x11);
}

// Composition and bits per pixel follow from the samples and bits chosen: 0 is bi-level, 2 is
// 8-bit gray and 5 is 8-bit colour with 3 samples. Choosing 1 bit drops colour, so the later
// bps(8) leads to gray and not back to 5.
TEST(WindowCommand, samples_and_bits_choose_the_composition) {
  CWindow w;
  w.spp(3);
  EXPECT_EQ(w.image_composition(), 5);
  EXPECT_EQ(w.spp(), 3);
  EXPECT_EQ(w.bps(), 8);
  w.bps(1);  // colour to bi-level
  EXPECT_EQ(w.image_composition(), 0);
  EXPECT_EQ(w.bpp(), 1);
  EXPECT_EQ(w.spp(), 1);
  w.bps(8);
  EXPECT_EQ(w.image_composition(), 2);
  EXPECT_EQ(w.bpp(), 8);
  w.spp(3);
  // On a colour window 8 bits keep the colour; on a bi-level one the same call, a few lines up,
  // gave gray.
  w.bps(8);
  EXPECT_EQ(w.image_composition(), 5);
  w.spp(2);  // other values change nothing
  w.bps(4);
  EXPECT_EQ(w.image_composition(), 5);
  w.spp(1);
  EXPECT_EQ(w.image_composition(), 2);
}

// Error diffusion is stored as composition 1 and osrim as AEmode 3, so neither has a field of its
// own. Code that sets image_composition or AEmode directly thereby switches them too.
TEST(WindowCommand, error_diffusion_and_text_binarisation_only_on_bilevel) {
  CWindow w;
  w.bps(1);
  w.error_diffusion(true);
  EXPECT_EQ(w.image_composition(), 1);
  EXPECT_TRUE(w.error_diffusion());
  w.error_diffusion(false);
  w.osrim(true);
  EXPECT_EQ(w.AEmode(), 3);
  EXPECT_TRUE(w.osrim());
  w.osrim(false);
  EXPECT_EQ(w.AEmode(), 0);
  w.bps(8);  // gray: the setters do nothing, osrim(false) still clears AE
  w.error_diffusion(true);
  EXPECT_EQ(w.image_composition(), 2);
  w.osrim(true);
  EXPECT_EQ(w.AEmode(), 0);
  EXPECT_FALSE(w.osrim());
  // AEmode can be set directly on a gray window, where osrim(true) would do nothing; osrim(false)
  // still resets it.
  w.AEmode(3);
  w.osrim(false);
  EXPECT_EQ(w.AEmode(), 0);
}

// Reading dpi back is tried only with equal resolutions; nothing here says which one it returns
// when they differ.
TEST(WindowCommand, dpi_writes_both_resolutions) {
  CWindow w;
  w.dpi(600);
  EXPECT_EQ(w.xdpi(), 600);
  EXPECT_EQ(w.ydpi(), 600);
  EXPECT_EQ(w.dpi(), 600);
}

TEST(ObjectPosition, position_type_and_wrapping) {
  CObjectPositionCmd load(1L);
  EXPECT_EQ(load.position_type(), 1);
  // The array is longer than an OBJECT POSITION block and padded with 9s. Wrapping must cut it to
  // the 10 bytes this command uses, and the type is read from byte 1.
  char cdb[12] = {0x31, 0x04, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  CObjectPositionCmd wrapped(cdb, 12);
  EXPECT_EQ(wrapped.cdb_size(), 10);
  EXPECT_EQ(wrapped.position_type(), 4);
  CAbortCmd abort_cmd;
  CAbortCmd copy(abort_cmd);
  EXPECT_EQ(bytes_of(copy.cdb(), 10), bytes_of(abort_cmd.cdb(), 10));
  // An abort is the same 0x31 block with position type 0, and its copy must keep that type.
  EXPECT_EQ(copy.position_type(), 0);
}

// The record has two halves of 20 bytes, front and back: a back field lies 20 bytes after its
// front partner, such as red_led at 8 and 28. Together they fill the 40 bytes given to the
// constructor, while the probe is run over 96 because the extended layout reaches further.
TEST(AdjustCommand, record_layout_fields) {
  CAdjustCmd a(40L, 3L);
  check_fields<CAdjustCmd>(a, 96,
                           {
                               FIELD_RW(CAdjustCmd, gain1_f, U8, 0, 0),
                               FIELD_RW(CAdjustCmd, gain4_f, U8, 3, 0),
                               FIELD_RW(CAdjustCmd, offset1_f, U8, 4, 0),
                               FIELD_RW(CAdjustCmd, offset4_f, U8, 7, 0),
                               FIELD_RW(CAdjustCmd, red_led_f, S16, 8, 0),
                               FIELD_RW(CAdjustCmd, green_led_f, S16, 10, 0),
                               FIELD_RW(CAdjustCmd, blue_led_f, S16, 12, 0),
                               FIELD_RW(CAdjustCmd, led_f1, S16, 14, 0),
                               FIELD_RW(CAdjustCmd, led_f2, S16, 16, 0),
                               FIELD_RW(CAdjustCmd, led_f3, S16, 18, 0),
                               FIELD_RW(CAdjustCmd, gain1_b, U8, 20, 0),
                               FIELD_RW(CAdjustCmd, gain2_b, U8, 21, 0),
                               FIELD_RW(CAdjustCmd, gain3_b, U8, 22, 0),
                               FIELD_RW(CAdjustCmd, gain4_b, U8, 23, 0),
                               FIELD_RW(CAdjustCmd, offset1_b, U8, 24, 0),
                               FIELD_RW(CAdjustCmd, offset4_b, U8, 27, 0),
                               FIELD_RW(CAdjustCmd, red_led_b, S16, 28, 0),
                               FIELD_RW(CAdjustCmd, green_led_b, S16, 30, 0),
                               FIELD_RW(CAdjustCmd, blue_led_b, S16, 32, 0),
                               FIELD_RW(CAdjustCmd, led_b1, S16, 34, 0),
                               FIELD_RW(CAdjustCmd, led_b2, S16, 36, 0),
                               FIELD_RW(CAdjustCmd, led_b3, S16, 38, 0),
                               FIELD_RW(CAdjustCmd, gain2_f, U8, 1, 0),
                               FIELD_RW(CAdjustCmd, gain3_f, U8, 2, 0),
                               FIELD_RW(CAdjustCmd, offset2_f, U8, 5, 0),
                               FIELD_RW(CAdjustCmd, offset3_f, U8, 6, 0),
                               FIELD_RW(CAdjustCmd, offset2_b, U8, 25, 0),
                               FIELD_RW(CAdjustCmd, offset3_b, U8, 26, 0),
                           });
}

// In this layout a back field lies 48 bytes after its front partner, for example offset1 at 16 and
// 64. It covers the same storage as the 40-byte record, so filling one layout overwrites parts of
// the other; a caller has to settle on one before setting values.
TEST(AdjustCommand, extended_layout_setters_share_bytes_with_the_record) {
  CAdjustCmd a(40L, 3L);
  check_fields<CAdjustCmd>(a, 96,
                           {
                               FIELD_WO(CAdjustCmd, offset1_f2, U8, 16, 0),
                               FIELD_WO(CAdjustCmd, offset6_f2, U8, 21, 0),
                               FIELD_WO(CAdjustCmd, offset1_b2, U8, 64, 0),
                               FIELD_WO(CAdjustCmd, offset6_b2, U8, 69, 0),
                               FIELD_WO(CAdjustCmd, red_led_f2, S16, 32, 0),
                               FIELD_WO(CAdjustCmd, green_led_f2, S16, 34, 0),
                               FIELD_WO(CAdjustCmd, blue_led_f2, S16, 36, 0),
                               FIELD_WO(CAdjustCmd, red_led_b2, S16, 80, 0),
                               FIELD_WO(CAdjustCmd, green_led_b2, S16, 82, 0),
                               FIELD_WO(CAdjustCmd, blue_led_b2, S16, 84, 0),
                               FIELD_WO(CAdjustCmd, current_led_f, S16, 38, 0),
                               FIELD_WO(CAdjustCmd, current_led_b, S16, 86, 0),
                           });
  // Bytes 32 and 33 are red_led_f2 in the extended layout and blue_led_b in the record, so the
  // value written through one name is read through the other.
  a.red_led_f2(0x0102);
  EXPECT_EQ(a.blue_led_b(), 0x0102);
}

// transfer_identification changes only the current block. The next I_am_in puts back the 3 given
// to the constructor but keeps the new length 0x60, so a different identification has to be set
// after the direction.
TEST(AdjustCommand, identification_is_restored_by_the_next_direction) {
  CAdjustCmd a(40L, 3L);
  a.transfer_identification(9L);
  a.parameter_list_length(0x60);
  EXPECT_EQ(bytes_of(a.cdb(), 10), (Bytes{0xE0, 0, 0, 0, 0, 9, 0, 0, 0x60, 0}));
  a.I_am_in(CCommand::EXEC_WRITE);
  EXPECT_EQ(bytes_of(a.cdb(), 10), (Bytes{0xE1, 0, 0, 0, 0, 3, 0, 0, 0x60, 0}));
}

TEST(CommandCopies, copy_constructors_bound_the_data_by_their_own_block) {
  // A source that claims more data than the target's block holds.
  char cdb[10] = {0x25, 0x01, 0, 0, 0, 0, 0, 0, static_cast<char>(0x80), 0};  // 128 bytes claimed
  std::vector<char> data(128, 0x42);
  CWindow wrapped(cdb, 10, data.data(), 128);
  CWindow copy(wrapped);  // 52-byte block; ASan catches an overrun
  EXPECT_EQ(copy.data()[51], 0x42);
  // The length field is taken over as the source states it, 128, even though the copy holds 52
  // data bytes.
  EXPECT_EQ(copy.transfer_length(), 0x80);

  // Here the source fits: 0x40 is 64 bytes, the size of a sense command's own data, so even the
  // last byte must arrive.
  char sense_cdb[6] = {0x03, 0, 0, 0, 0x40, 0};
  std::vector<char> sense_data(64, 0x21);
  CSenseCmd sense(sense_cdb, 6, sense_data.data(), 64);
  CSenseCmd sense_copy(sense);
  EXPECT_EQ(sense_copy.cdb_size(), 6);
  EXPECT_EQ(sense_copy.data()[63], 0x21);

  CInquiryCmd inquiry;
  // The data buffer holds 64 bytes of 0x33, but the length now says 36, so the copy must stop
  // after byte 35 and leave the rest at its initial zero.
  inquiry.allocation_length(36);
  std::memset(inquiry.data(), 0x33, 64);
  CInquiryCmd inquiry_copy(inquiry);
  EXPECT_EQ(inquiry_copy.data()[35], 0x33);
  EXPECT_EQ(inquiry_copy.data()[36], 0);  // only as many bytes as the length gives
}

// The two commands start on different pages, so equal blocks after the assignment show that the
// page came across along with the data.
TEST(CommandCopies, assignment_copies_block_and_data_through_copy) {
  CScanParam a(CScanParam::PAGE_SIDE, 1);
  a.byte1(0, 0x5A);
  CScanParam b(CScanParam::PAGE_OPTION, 0);
  b = a;
  EXPECT_EQ(bytes_of(b.cdb(), 10), bytes_of(a.cdb(), 10));
  EXPECT_EQ(b.byte1(0), 0x5A);
  EXPECT_EQ(b.byte1(16), 0);  // 16 bytes by the length field
}

}  // namespace
