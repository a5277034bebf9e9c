// Commands the driver defines but never sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/commands/field_probe.h"
#include "vs/src/commands/command_catalogue.h"
#include "vs/src/commands/command_scanparam.h"
#include "vs/src/commands/command_unsent.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Checks command classes by the bytes they build: a test constructs a command, calls its setters
// and compares the CDB and data block with literal values. Plain fields go through check_fields,
// which clears the data block before every probe, so contents a test still needs must be written
// afterwards. Other tests cover what a single field can't show: the transfer direction, a moving
// offset, a walk over variable-length records, and whose block a command works on. The typed suite
// at the end repeats one copy and assignment test for each listed command class.
TEST(UnsentCommands, check_scan_size_duplex) {
  CCheckScanSize c;
  // Both blocks must move together: with duplex on, CDB byte 4 is 2 and the data names windows 0
  // and 1; with it off, byte 4 is 1 and the second id reads 0.
  c.duplex(true);
  EXPECT_EQ(bytes_of(c.cdb(), 6), (Bytes{0xC6, 0, 0, 0, 0x02, 0}));
  EXPECT_EQ(bytes_of(c.data(), 2), (Bytes{0, 1}));
  EXPECT_TRUE(c.duplex());
  c.duplex(false);
  EXPECT_EQ(c.cdb()[4], 1);
  EXPECT_EQ(c.sub_windowid(), 0);
  EXPECT_FALSE(c.duplex());
  // 0xC6 doesn't fit a signed char, and brace initialisation rejects a narrowing constant, hence
  // the cast.
  char cdb[6] = {static_cast<char>(0xC6), 0, 0, 0, 2, 0};
  char data[2] = {5, 6};
  // The caller's data holds 5 and 6, yet the ids read 0 and 1 once wrapped, so they don't come
  // from what the caller left there.
  CCheckScanSize wrapped(cdb, 6, data, 2);
  EXPECT_EQ(wrapped.main_windowid(), 0);
  EXPECT_EQ(wrapped.sub_windowid(), 1);
}

TEST(UnsentCommands, status_command_sends_six_bytes_with_no_data_length) {
  CGetScannerStatusCmd c;
  EXPECT_EQ(bytes_of(c.cdb(), 10), (Bytes{0xC5, 0, 0, 0, 0, 0x03, 0x00, 0x08, 0, 0}));
  EXPECT_EQ(c.data_size(), 0);
  // data_size() is 0 here, so the extent to probe is given by hand; check_field clears and
  // compares that many bytes, and 8 must not exceed the block behind data().
  check_fields<CGetScannerStatusCmd>(c, 8,
                                     {FIELD_RW(CGetScannerStatusCmd, error, BIT, 0, 0x40),
                                      FIELD_RW(CGetScannerStatusCmd, bufferred_image_count, U8, 1, 0)});
}

TEST(UnsentCommands, discard_window_byte) {
  CDiscardCmd c;
  // The fields share byte 0. window_identifier uses the high four bits, so 15 is stored as 0xF0
  // and 1 as 0x10. main_window overwrites the whole byte and has no getter here, so only the
  // stored byte is compared.
  check_fields<CDiscardCmd>(c, 1,
                            {
                                FIELD_RW(CDiscardCmd, window_identifier, BITS, 0, 0xF0),
                                FIELD_RW(CDiscardCmd, resampling_after_scan, BIT, 0, 0x04),
                                FIELD_RW(CDiscardCmd, resampling, BIT, 0, 0x02),
                                FIELD_RW(CDiscardCmd, side, BIT, 0, 0x01),
                                FIELD_WO(CDiscardCmd, main_window, U8, 0, 0),
                            });
}

TEST(UnsentCommands, scan_mode_page_code_in_both_forms) {
  CScanMode c;  // select form: page code in data byte 4
  EXPECT_EQ(c.page_code(), 0x30);
  EXPECT_EQ(c.data()[4], 0x30);
  // The direction decides where page_code() looks: data byte 4 in the select form, CDB byte 2 in
  // the read form. Switching carries the code 0x30 across, and 0x14 in CDB byte 4 is 20, the
  // length listed for that page below.
  c.I_am_in(CCommand::EXEC_READ);
  EXPECT_EQ(bytes_of(c.cdb(), 6), (Bytes{0xD5, 0, 0x30, 0, 0x14, 0}));
  EXPECT_EQ(c.page_code(), 0x30);
  c.page_code(0x32);
  EXPECT_EQ(c.cdb()[2], 0x32);
  c.I_am_in(CCommand::EXEC_WRITE);
  EXPECT_EQ(bytes_of(c.cdb(), 4), (Bytes{0xD6, 0x10, 0, 0}));
  struct Row {
    int page;
    long length;
  };
  // Pages 0x3A, 0x10 and 0x11 take 24 bytes, the other listed ones 20. A failing row prints its
  // page in decimal, so 0x3A shows as 58.
  for (const Row& r : {Row{0x30, 20}, Row{0x32, 20}, Row{0x12, 20}, Row{0x36, 20}, Row{0x37, 20}, Row{0x3A, 24},
                       Row{0x10, 24}, Row{0x11, 24}, Row{0x01, 20}}) {
    EXPECT_EQ(CScanMode::length(static_cast<char>(r.page)), r.length) << r.page;
  }
}

TEST(UnsentCommands, scan_mode_fields) {
  CScanMode c;
  // Many names share a byte, such as scanside and imprinter in byte 6, which works only because
  // the block is cleared between probes. All 128 bytes are compared after a probe, so a setter
  // that also touched a neighbour would fail.
  check_fields<CScanMode>(c, 128,
                          {
                              FIELD_RW(CScanMode, edgeemphasis, BIT, 4, 0x40),
                              FIELD_RW(CScanMode, autocolor, BIT, 5, 0x01),
                              FIELD_RW(CScanMode, scanside, U8, 6, 0),
                              FIELD_RW(CScanMode, sensitivity_of_colorbinary, U8, 6, 0),
                              FIELD_RW(CScanMode, max_ahead_pages, U8, 6, 0),
                              FIELD_RW(CScanMode, imprinter, BIT, 6, 0x01),
                              FIELD_RW(CScanMode, micr_wave, BIT, 6, 0x01),
                              FIELD_RW(CScanMode, ocr, BIT, 6, 0x01),
                              FIELD_RW(CScanMode, bothscanmode, U8, 7, 0),
                              FIELD_RW(CScanMode, intensity_of_colorbinary, U8, 7, 0),
                              FIELD_RW(CScanMode, intensity_of_edgeemphasis, U8, 7, 0),
                              FIELD_RW(CScanMode, dfd_length, BIT, 7, 0x01),
                              FIELD_RW(CScanMode, dfd_uss, BIT, 7, 0x04),
                              FIELD_RW(CScanMode, deskew, BIT, 7, 0x20),
                              FIELD_RW(CScanMode, disable_error_recovery_ex, BIT, 7, 0x80),
                              FIELD_RW(CScanMode, patch, BIT, 8, 0x01),
                              FIELD_RW(CScanMode, micr, BIT, 8, 0x04),
                              FIELD_RW(CScanMode, patch_orientation, BITS, 8, 0x06),
                              FIELD_RW(CScanMode, erase_bleedthrough, BIT, 8, 0x08),
                              FIELD_RW(CScanMode, deskew_option, BITS, 8, 0xF0),
                              FIELD_RW(CScanMode, erase_bleedthrough_level, BITS, 8, 0xF0),
                              FIELD_RW(CScanMode, background_color_equalization, BIT, 9, 0x01),
                              FIELD_RW(CScanMode, auto_rotation, BIT, 9, 0x02),
                              FIELD_RW(CScanMode, platen, BIT, 10, 0x10),
                              FIELD_RW(CScanMode, autosize, BIT, 10, 0x20),
                              FIELD_RW(CScanMode, batch, BIT, 10, 0x40),
                              FIELD_RW(CScanMode, autosize_option, BITS, 11, 0xF0),
                              FIELD_RW(CScanMode, detect_slant_option, BITS, 11, 0x0F),
                              FIELD_RW(CScanMode, maxdocument, S16, 12, 0),
                              FIELD_RW(CScanMode, maximum_number_of_documents_in_batch_mode, S16, 12, 0),
                              FIELD_RW(CScanMode, feeding_direction, BIT, 14, 0x01),
                              FIELD_RW(CScanMode, folio, BIT, 14, 0x02),
                              FIELD_RW(CScanMode, skip_blank_page, BIT, 14, 0x04),
                              FIELD_RW(CScanMode, autocolor_type, U8, 16, 0),
                              FIELD_RW(CScanMode, autocolor_binary_type, U8, 17, 0),
                              FIELD_RW(CScanMode, dot_erasure, BIT, 17, 0x02),
                              FIELD_RW(CScanMode, notch_erasure, BIT, 17, 0x04),
                              FIELD_RW(CScanMode, sensitivity_of_colorgray, U8, 18, 0),
                              FIELD_RW(CScanMode, intensity_of_colorgray, U8, 19, 0),
                              FIELD_RW(CScanMode, blank_page_param, U8, 19, 0),
                              FIELD_RW(CScanMode, ftf, U8, 20, 0),
                          });
  // These setters take an index besides the value, which a FieldCase can't express. Index 0 of
  // drop_out is byte 11 and index 1 is byte 12; index 1 of emphasis is byte 14.
  c.drop_out(0, 7);
  c.drop_out(1, 8);
  c.emphasis(1, 9);
  EXPECT_EQ(c.data()[11], 7);
  EXPECT_EQ(c.data()[12], 8);
  EXPECT_EQ(c.data()[14], 9);
  // Duplex has no byte of its own: it is stored as the value 2 in scanside, byte 6 of the table
  // above.
  c.duplex(true);
  EXPECT_EQ(c.scanside(), 2);
  EXPECT_TRUE(c.duplex());
}

TEST(UnsentCommands, service_command_block_and_firmware_texts) {
  std::vector<char> data(24, 0);
  // memcpy brings no terminators along, so the texts run together: 16 bytes of name, then 8 of
  // version, which makes the 24 passed as the length.
  std::memcpy(data.data(), "FIRMWARE-NAME-16", 16);
  std::memcpy(data.data() + 16, "V1.02.03", 8);
  CServiceCmd c(1, 258L, data.data(), 24L);
  // 258 is 0x0102 and appears as 01 02 in bytes 4 and 5, high byte first; the length 24 is 0x18 in
  // byte 8.
  EXPECT_EQ(bytes_of(c.cdb(), 10), (Bytes{0xFF, 0, 0x01, 0x00, 0x01, 0x02, 0, 0, 0x18, 0}));
  // One byte more than each text, for the terminator the getters must add before std::string can
  // read the result.
  char name[17], version[9];
  c.firm_name(name);
  c.firm_version(version);
  EXPECT_EQ(std::string(name), "FIRMWARE-NAME-16");
  EXPECT_EQ(std::string(version), "V1.02.03");
  CServiceCmd short_block(2, 0L, data.data(), 8L);  // too small: empty texts
  // name still holds the text of the first call, so the empty result proves that firm_name()
  // writes a terminator even when the block is shorter than the 16 characters.
  short_block.firm_name(name);
  EXPECT_EQ(name[0], '\0');
}

TEST(UnsentCommands, write_buffer_pieces_move_the_offset) {
  CBufferCmd2 c(new char[20000](), 20000L);
  // end() is true while a piece is still to be sent and turns false after the last one.
  EXPECT_TRUE(c.end());
  c.next();
  EXPECT_EQ(c.offset(), 8192);
  // 8192 is 0x2000, so the field reads 0x10082000.
  EXPECT_EQ(command::Get4BYTE(c.cdb(), 2), 0x10080000L + 8192);
  c.next();  // 11808 remained: one more whole piece
  EXPECT_EQ(c.offset(), 16384);
  EXPECT_TRUE(c.end());
  // 20000 less 16384 leaves 3616 bytes, under one 8192-byte piece.
  c.next();  // the last piece takes what remains
  EXPECT_FALSE(c.end());
}

TEST(UnsentCommands, shading_records_are_found_by_key_and_bounded) {
  CShadingDataCmd c;
  unsigned char* d = reinterpret_cast<unsigned char*>(c.data());
  // Record 1 at 8: key 00 01 00 02, parts of 4, 2, 0, 0 bytes.
  long at = 8;
  // Appends a record: four key bytes, then from +40 the parts, each a 4-byte length followed by
  // its bytes. The position is captured by reference and moved past the record, so the call order
  // fixes the layout. The first record takes 40 + 8 + 6 + 4 + 4 = 62 bytes, and the second starts
  // at 70.
  auto put_record = [&](unsigned char k0, unsigned char k1, unsigned char k2, unsigned char k3,
                        std::vector<std::vector<unsigned char>> parts) {
    d[at] = k0;
    d[at + 1] = k1;
    d[at + 2] = k2;
    d[at + 3] = k3;
    long p = at + 40;
    for (auto& part : parts) {
      command::Set4BYTE(d, static_cast<int32_t>(p), static_cast<long>(part.size()));
      // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
      if (!part.empty()) std::memcpy(d + p + 4, part.data(), part.size());
      p += 4 + static_cast<long>(part.size());
    }
    at = p;
  };
  put_record(0, 1, 0, 2, {{1, 2, 3, 4}, {9, 9}, {}, {}});
  put_record(0, 3, 0, 4, {{5, 6}, {7, 8, 9}, {}, {}});
  // Bytes 0 to 3 name the record and byte 5 selects the part: 0 gives {5, 6}, 1 gives {7, 8, 9}.
  CShadingDataCmd::KEYINFO key{{0, 3, 0, 4, 0, 0, 0, 0}};
  char out[8] = {};
  EXPECT_EQ(c.read(key, out, 8), 2);
  EXPECT_EQ(out[1], 6);
  key.bytes[5] = 1;
  EXPECT_EQ(c.read(key, out, 2), 2);  // second part, cut to max
  EXPECT_EQ(out[0], 7);
  // The sum is 70, the start of the second record, plus 8. The pointer thus falls ahead of the
  // parts, which begin at +40, although byte 5 of the key is 1.
  EXPECT_EQ(c.adjust_data(key), c.data() + 8 + 40 + 4 + 4 + 4 + 2 + 4 + 4 + 8);
  CShadingDataCmd::KEYINFO missing{{9, 9, 9, 9, 0, 0, 0, 0}};
  EXPECT_EQ(c.search(missing), nullptr);

  // A record whose part length runs past the block ends the walk.
  command::Set4BYTE(d, static_cast<int32_t>(at), 0x01010101);
  // This record starts at 131, and its first part claims 0x7FFFFFFF bytes.
  command::Set4BYTE(d, static_cast<int32_t>(at + 40), 0x7FFFFFFF);
  EXPECT_EQ(c.search(missing), nullptr);
}

TEST(UnsentCommands, error_history_copy_takes_at_most_192_bytes) {
  CErrorHistoryCmd c;
  std::memset(c.data(), 0x44, 192);
  CErrorHistoryCmd copy(c);
  EXPECT_EQ(copy.data()[191], 0x44);
  std::vector<char> caller(192, 0);
  // The command works directly in the caller's buffer, so the buffer must outlive it; caller is
  // declared first and therefore destroyed last.
  CErrorHistoryCmd wrapped(caller.data());
  EXPECT_EQ(wrapped.data(), caller.data());
}

// Every command with a block of its own: a copy or an assignment lands in
// the target's own block, and the copy outlives its source intact.
template <class T>
class FixedBlockCopies : public ::testing::Test {};
using FixedBlockCommands = ::testing::Types<CSenseCmd, CInquiryCmd, CMode, CScanCmd, CWindow, CDiscardCmd,
                                            CCheckScanSize, CScanMode, CErrorHistoryCmd, CScanParam>;
TYPED_TEST_SUITE(FixedBlockCopies, FixedBlockCommands);

TYPED_TEST(FixedBlockCopies, copies_and_assignments_keep_their_own_block) {
  const long block = TypeParam::kBlockSize;
  // Only the bytes a fresh command would transfer are compared, with the size held between 0 and
  // the block size; at 0 both sides are empty vectors.
  const long copied = std::min(std::max(TypeParam().data_size(), 0L), block);
  Bytes expected;
  // Declared outside the inner scope so that the copy can be read after its source is destroyed.
  std::unique_ptr<TypeParam> copy;
  {
    TypeParam source;
    // The loop below writes the whole block, so a wrong capacity has to stop the test here.
    ASSERT_EQ(source.data_capacity(), block);
    // The values run from 0x80 to 0xBF and are never zero, so a byte left uncopied in a zeroed
    // block would show.
    for (long i = 0; i < block; ++i) source.data()[i] = static_cast<char>(0x80 + i % 64);
    expected = bytes_of(source.data(), copied);
    copy.reset(new TypeParam(source));
    EXPECT_NE(copy->data(), source.data());
  }
  EXPECT_EQ(copy->data_capacity(), block);
  EXPECT_EQ(bytes_of(copy->data(), copied), expected);  // ASan: the source is gone

  TypeParam target;
  // Assignment must fill the block the target already has; taking over the pointer would let a
  // change in one command show in the other.
  target = *copy;
  EXPECT_NE(target.data(), copy->data());
  EXPECT_EQ(target.data_capacity(), block);
  EXPECT_EQ(bytes_of(target.data(), copied), expected);
}

}  // namespace
