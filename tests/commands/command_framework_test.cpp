// Byte and bit helpers, the CCommand base and the executor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "src/vs/interface/virtual_scanner.h"
#include "tests/commands/field_probe.h"
#include "vs/src/commands/command.h"
#include "vs/src/commands/command_bytes.h"
#include "vs/src/commands/command_catalogue.h"
#include "vs/src/commands/command_scanparam.h"
#include "vs/src/commands/command_stream.h"

namespace {

// The two writes sit side by side, so a wrong width or byte order would spoil a neighbouring byte.
// The four-byte write at 4 then overlays CD EF. Get4BYTE and GetSigned4BYTE read the same stored
// bytes 80 00 00 01: the first gives 0x80000001, the second -2147483647. SetBYTE drops what does
// not fit in a byte, so 0x1FF is stored as 0xFF.
TEST(CommandBytes, big_endian_fields_read_and_write_high_byte_first) {
  unsigned char b[8] = {};
  command::Set2BYTE(b, 1, 0x1234);
  command::Set3BYTE(b, 3, 0xABCDEF);
  EXPECT_EQ(bytes_of(reinterpret_cast<char*>(b), 8), (std::vector<unsigned char>{0, 0x12, 0x34, 0xAB, 0xCD, 0xEF, 0, 0}));
  EXPECT_EQ(command::Get2BYTE(b, 1), 0x1234);
  EXPECT_EQ(command::Get3BYTE(b, 3), 0xABCDEF);
  command::Set4BYTE(b, 4, 0x80000001L);
  EXPECT_EQ(command::Get4BYTE(b, 4), 0x80000001L);
  EXPECT_EQ(command::GetSigned4BYTE(b, 4), -2147483647L);
  command::SetBYTE(b, 0, 0x1FF);
  EXPECT_EQ(command::GetBYTE(b, 0), 0xFF);
}

// A field value is shifted left by the position of the lowest set bit of its mask. A mask of 0 has
// no such bit and answers 8, one past the highest bit of a byte.
TEST(CommandBytes, bit_field_is_aligned_at_lowest_mask_bit) {
  struct Row {
    long mask;
    int first_bit;
  };
  for (const Row& r : {Row{0x01, 0}, Row{0x80, 7}, Row{0xF0, 4}, Row{0x0C, 2}, Row{0x06, 1}, Row{0x00, 8}}) {
    EXPECT_EQ(command::firstBitForAccess(r.mask), r.first_bit) << r.mask;
  }
  unsigned char b[1] = {0x0A};
  // The value 3 is shifted by 4 to 0x30, and the low nibble 0xA outside the mask is kept, which
  // gives 0x3A.
  command::SetBit(b, 0, 3, 0xF0);
  EXPECT_EQ(b[0], 0x3A);
  EXPECT_EQ(command::GetBit(b, 0, 0xF0), 3);
  // 0xFF shifted by 2 would spill over the neighbouring bits. Cut to 0x0C it sets bits 2 and 3 and
  // turns 0x3A into 0x3E.
  command::SetBit(b, 0, 0xFF, 0x0C);  // cut to the mask
  EXPECT_EQ(b[0], 0x3E);
  command::SetBit(b, 0, 1, 0x00);  // mask 0 writes nothing, reads 0
  EXPECT_EQ(b[0], 0x3E);
  EXPECT_EQ(command::GetBit(b, 0, 0x00), 0);
}

// The 'x' and '#' fills make a stray terminator or padding byte visible. The setters write
// neither, because the places they fill are fixed-width fields with other data behind them.
TEST(CommandBytes, string_helpers_copy_bounded_and_terminate_only_on_read) {
  char b[8];
  std::memset(b, 'x', sizeof b);
  command::SetNString(b, 1, 3, "abcdef");
  EXPECT_EQ(std::string(b, 8), "xabcxxxx");
  // The source ends before the count of 5 is reached. One character is written and the old "abc"
  // behind it stays, so a caller who wants padding has to clear the field first.
  command::SetNString(b, 0, 5, "z");
  EXPECT_EQ(std::string(b, 8), "zabcxxxx");
  command::SetNString(b, 0, 0, "q");
  EXPECT_EQ(b[0], 'z');
  command::SetString(b, 4, "12");
  EXPECT_EQ(std::string(b, 8), "zabc12xx");
  char out[18];
  std::memset(out, '#', sizeof out);
  const char src[16] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
  // The source has no terminator, so the count of 16 alone ends the copy. The output buffer must
  // have room for count + 1 bytes; with a count of 0 just the terminator is written.
  command::GetNString(src, 0, 16, out);
  EXPECT_EQ(std::string(out), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(out[17], '#');  // 17 bytes written, no more
  command::GetNString(src, 0, 0, out);
  EXPECT_EQ(out[0], '\0');
}

// The size of the command block decides where the length is read: byte 4 in a 6-byte block, bytes
// 6 to 8 in a 10-byte block. The second command starts with a length of 16, and data_size()
// follows the new value 0x34, which is 52.
TEST(CommandBase, data_length_comes_from_the_block_of_its_size) {
  CSenseCmd six;  // 6-byte block
  six.allocation_length(64);
  EXPECT_EQ(six.data_size(), 64);
  CStreamCmd ten(0x80L, 0L);
  ten.transfer_length(0x34);
  EXPECT_EQ(ten.cdb_size(), 10);
  EXPECT_EQ(ten.data_size(), 52);
}

// Signedness depends on the width: byte2 and byte4 sign-extend, while byte1 and byte3 do not. FF
// FE is therefore -2 through byte2, but 65534 through Get2BYTE on the same bytes. The four-byte
// read at 4 relies on the data block starting out zeroed, as just its first byte is set here.
TEST(CommandBase, data_accessors_read_two_and_four_bytes_signed) {
  CInquiryCmd c;
  unsigned char* d = reinterpret_cast<unsigned char*>(c.data());
  d[0] = 0xFF;
  d[1] = 0xFE;
  d[4] = 0x80;
  EXPECT_EQ(c.byte2(0), -2);
  EXPECT_EQ(command::Get2BYTE(d, 0), 65534);
  EXPECT_EQ(c.byte4(4), -2147483648L);
  EXPECT_EQ(c.byte1(0), 0xFF);
  d[8] = 0xFE;
  d[9] = 0xDC;
  d[10] = 0xBA;
  EXPECT_EQ(c.byte3(8), 0xFEDCBA);
  c.bit(12, 5, 0x70);
  EXPECT_EQ(d[12], 0x50);
  EXPECT_EQ(c.bit(12, 0x70), 5);
}

// Identification takes bytes 4 and 5 and reads back unsigned, so 0xFF80 gives 65408 although it
// was passed as a negative short. allocation_length() looks at byte 4 even in a 10-byte block,
// where it meets the high byte of the identification, 0xFF, and not the transfer length.
TEST(CommandBase, cdb_accessors_place_type_identification_and_length) {
  CStreamCmd c(16L);
  c.transfer_data_type(0x8C);
  c.transfer_identification(static_cast<short>(0xFF80));
  c.transfer_length(0x123456);
  EXPECT_EQ(bytes_of(c.cdb(), 10),
            (std::vector<unsigned char>{0x28, 0, 0x8C, 0, 0xFF, 0x80, 0x12, 0x34, 0x56, 0}));
  EXPECT_EQ(c.transfer_identification(), 65408);
  EXPECT_EQ(c.transfer_length(), 0x123456);
  EXPECT_EQ(c.allocation_length(), 0xFF);
}

TEST(CommandBase, copy_from_six_byte_block_keeps_the_rest_of_a_ten_byte_block) {
  CStreamCmd target(16L);
  // The fill tells copied bytes from kept ones. It also leaves 0xEEEEEE as the target's length
  // after the copy, so that claim cannot serve as the bound for the data; the source's 14 bytes
  // and the target's 16-byte block are smaller.
  std::memset(target.cdb(), 0xEE, 10);
  CSenseCmd source;  // 03 00 00 00 0E 00
  target.copy(source);
  EXPECT_EQ(bytes_of(target.cdb(), 10),
            (std::vector<unsigned char>{0x03, 0, 0, 0, 0x0E, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(target.cdb_size(), 10);
}

TEST(CommandBase, copy_takes_as_many_data_bytes_as_both_lengths_allow) {
  CStreamCmd source(128L);
  for (int i = 0; i < 128; ++i) source.data()[i] = static_cast<char>(i + 1);
  CStreamCmd target(128L);
  // The target's own length after the copy is the source's (128), but the
  // target holds 128 bytes, so all 128 arrive.
  target.copy(source);
  EXPECT_EQ(std::memcmp(target.data(), source.data(), 128), 0);

  // Here the source is the shorter side. Its length of 8 replaces the target's 32, eight bytes
  // arrive, and byte 8 keeps the zero it had from construction.
  CStreamCmd small_source(8L);
  std::memset(small_source.data(), 0x77, 8);
  CStreamCmd big_target(32L);
  big_target.copy(small_source);  // lengths now both 8
  EXPECT_EQ(big_target.data()[7], 0x77);
  EXPECT_EQ(big_target.data()[8], 0);
}

// The vector is longer than the 8 bytes announced to the constructor, so a write beyond them lands
// in owned memory and shows up at index 8. Both commands claim 64 bytes; the announced size is
// what has to limit the copy.
TEST(CommandBase, copy_never_writes_past_a_wrapped_callers_block) {
  std::vector<char> caller(12, 0);
  char cdb[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 0x40, 0};  // claims 64 bytes
  CStreamCmd wrapped(cdb, 10, caller.data(), 8);
  CStreamCmd source(64L);
  std::memset(source.data(), 0x55, 64);
  wrapped.copy(source);
  EXPECT_EQ(caller[7], 0x55);
  EXPECT_EQ(caller[8], 0);
}

// A field is accepted when its position is not negative and position + width is at most 4.
// Otherwise the setter leaves the block alone and the getter answers 0.
TEST(CommandBase, fields_past_a_wrapped_callers_block_answer_nothing) {
  // A caller's block of 4 bytes between guard bytes; every width of field,
  // inside, across and past its end, and at a negative position.
  struct Case {
    int pos;
    int width;
    bool inside;
  };
  // The pairs sit on both sides of the limit for each width: position 2 with width 2 ends exactly
  // at 4 and is inside, position 3 with width 2 would end at 5 and is not.
  const Case cases[] = {{0, 1, true}, {3, 1, true}, {4, 1, false}, {2, 2, true}, {3, 2, false}, {1, 3, true},
                        {2, 3, false}, {0, 4, true}, {1, 4, false}, {-1, 1, false}, {100000, 4, false}};
  for (const Case& c : cases) {
    std::vector<char> memory(12, 0x11);
    // The block starts at index 4, which leaves indices 0 to 3 and 8 to 11 as guards holding 0x11.
    char* block = memory.data() + 4;
    char cdb[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 4, 0};
    CStreamCmd wrapped(cdb, 10, block, 4);
    switch (c.width) {
      case 1: wrapped.byte1(c.pos, 0x7F); break;
      case 2: wrapped.byte2(c.pos, 0x7F7F); break;
      case 3: wrapped.byte3(c.pos, 0x7F7F7F); break;
      default: wrapped.byte4(c.pos, 0x7F7F7F7F); break;
    }
    // For one-byte fields the bit setter runs after the byte setter. It adds the top bit to 0x7F,
    // so a position inside the block ends up as 0xFF.
    if (c.width == 1) wrapped.bit(c.pos, 1, 0x80);
    // The unsigned readers are used for two and four bytes. The value read must differ from the
    // fill 0x11 inside the block and be 0 outside it.
    const long read = c.width == 1 ? wrapped.byte1(c.pos)
                      : c.width == 2 ? wrapped.ubyte2(c.pos)
                      : c.width == 3 ? wrapped.byte3(c.pos)
                                     : wrapped.ubyte4(c.pos);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(memory[i], 0x11) << "guard before, case " << c.pos << "/" << c.width;
    for (int i = 8; i < 12; ++i) EXPECT_EQ(memory[i], 0x11) << "guard after, case " << c.pos << "/" << c.width;
    if (c.inside) {
      EXPECT_NE(read, 0x11) << c.pos << "/" << c.width;
      EXPECT_EQ(block[c.pos], c.width == 1 ? static_cast<char>(0xFF) : 0x7F) << c.pos << "/" << c.width;
    } else {
      EXPECT_EQ(read, 0) << c.pos << "/" << c.width;
      // The single-bit read is checked just where the position itself is outside. A field such as
      // position 3 with width 2 starts on a valid byte, where a bit read rightly returns the fill.
      if (c.pos < 0 || c.pos >= 4) {
        EXPECT_EQ(wrapped.bit(c.pos, 0xFF), 0);
      }
      // A field that crosses the end must be refused as a whole. Writing the part that fits would
      // change byte 3 in the case 3/2 and leave a half-written value behind.
      EXPECT_EQ(std::string(block, 4), std::string(4, 0x11)) << c.pos << "/" << c.width;
    }
  }
}

// The transfer size is the smaller of the claimed length and the block's capacity, and not below
// 0. The length byte 0xF0 counts as -16 and gives 0; taken as 240 it would have been capped to 8.
// A null block with capacity 0 gives 0 whatever the command claims.
TEST(CommandBase, transfer_of_a_command_never_passes_its_block) {
  char data[8] = {};
  char claims_64[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 0x40, 0};
  EXPECT_EQ(CStreamCmd(claims_64, 10, data, 8).transfer_size(), 8);
  char claims_4[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 4, 0};
  EXPECT_EQ(CStreamCmd(claims_4, 10, data, 8).transfer_size(), 4);
  char six_negative[6] = {0x12, 0, 0, 0, static_cast<char>(0xF0), 0};
  EXPECT_EQ(CInquiryCmd(six_negative, 6, data, 8).transfer_size(), 0);
  EXPECT_EQ(CStreamCmd(claims_64, 10, nullptr, 0).transfer_size(), 0);
}

// The command block is cut to ten bytes, but the data pointer is taken over as it is. The caller's
// buffer must therefore outlive the command, and writes through data() reach it directly.
TEST(CommandBase, input_keeps_at_most_ten_block_bytes_and_points_at_callers_data) {
  char cdb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  char data[4] = {};
  CInquiryCmd c(cdb, 12, data, 4);
  EXPECT_EQ(c.cdb_size(), 10);
  EXPECT_EQ(bytes_of(c.cdb(), 10), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(c.data(), data);
  char short_cdb[6] = {0x12, 1, 0, 0, 8, 0};
  CInquiryCmd six(short_cdb, 6, data, 4);
  EXPECT_EQ(six.cdb_size(), 6);
}

// Equal commands may still differ in qualifier, length and data: a and b have lengths 16 and 32
// and compare equal. The direction does count, because it changes the operation code from 0x28 to
// 0x2A.
TEST(CommandBase, equality_compares_operation_code_and_byte_two_only) {
  CStreamCmd a(0x80L, 0L), b(0x80L, 2L), c(0x84L, 0L);
  EXPECT_TRUE(a == b);  // same data type, other qualifier and length
  EXPECT_FALSE(a == c);
  CStreamCmd d(0x80L, 0L);
  d.I_am_in(CCommand::EXEC_WRITE);
  EXPECT_FALSE(a == d);
}

// A record starts with a marker byte, 1 when data follows and 0 for a command without any.
TEST(CommandBase, serialize_round_trip_and_empty_marker) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  CStreamCmd original(0x80L, 0L);
  original.byte4(0, 1234);
  original.serialize(f);
  CTestUnitReadyCmd no_data;
  no_data.serialize(f);
  // C requires a repositioning call between writing and reading the same stream. The second rewind
  // below is needed because the peek at the marker has consumed it.
  std::rewind(f);
  EXPECT_EQ(std::fgetc(f), 1);
  std::rewind(f);
  CStreamCmd restored(16L);
  restored.deserialize(f);
  EXPECT_EQ(restored.byte4(0), 1234);
  EXPECT_EQ(bytes_of(restored.cdb(), 10), bytes_of(original.cdb(), 10));
  // Finding the next record's marker here shows that deserialize stopped exactly at the end of the
  // first record, which is what lets records be stored back to back.
  EXPECT_EQ(std::fgetc(f), 0);
  std::fclose(f);
}

TEST(CommandBase, deserialize_of_a_longer_length_stays_inside_the_block) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  CStreamCmd big(1024L);
  std::memset(big.data(), 0x3C, 1024);
  big.serialize(f);
  std::rewind(f);
  CStreamCmd sixteen(16L);
  sixteen.deserialize(f);  // the file claims 1024 bytes for a 16-byte block
  // The restored command block keeps the length from the file, so after a load transfer_length()
  // can exceed the buffer. Code that walks the data must not take it as the buffer's size.
  EXPECT_EQ(sixteen.transfer_length(), 1024);
  EXPECT_EQ(static_cast<unsigned char>(sixteen.data()[15]), 0x3C);
  std::fclose(f);
}

class RecordingConnector : public IScannerConnector {
 public:
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  long lock(long) override { return 0; }
  long unlock() override { return 0; }
  long exec_write(char*, long, char*, long) override { return -1; }
  long exec_read(char* cdb, long cdb_length, char*, long data_length) override {
    // The bytes are copied because the pointer belongs to the command, which may change or be gone
    // by the time the test looks.
    cdbs.emplace_back(cdb, cdb + cdb_length);
    // Just the first read after a clear of cdbs is noted. A REQUEST SENSE sent by the executor
    // afterwards would otherwise overwrite the length under test.
    if (cdbs.size() == 1) last_data_length = data_length;
    return 7;  // the REQUEST SENSE that follows fails as well
  }
  long exec_none(char* cdb, long cdb_length) override {
    cdbs.emplace_back(cdb, cdb + cdb_length);
    // This differs from the 7 of exec_read, so a 3 coming out of none() can only be the command's
    // own result and not that of a sense read.
    return 3;
  }
  std::vector<std::vector<char>> cdbs;
  long last_data_length = -1;
};

TEST(ScsiCommand, read_turns_the_command_to_read_and_passes_the_result) {
  RecordingConnector connector;
  CScsiCommand scsi(&connector);
  CStreamCmd send(0x8CL, 1L);
  // The command is set to the wrong direction on purpose: it holds 0x2A until read() switches it
  // to 0x28.
  send.I_am_in(CCommand::EXEC_WRITE);
  EXPECT_EQ(scsi.read(send), 7);
  ASSERT_EQ(connector.cdbs.at(0).size(), 10u);
  EXPECT_EQ(static_cast<unsigned char>(connector.cdbs[0][0]), 0x28);
  EXPECT_EQ(connector.last_data_length, 128);
  connector.cdbs.clear();
  CTestUnitReadyCmd tur;
  EXPECT_EQ(scsi.none(tur), 3);
  EXPECT_EQ(connector.cdbs.at(0).size(), 6u);
  // A command block claiming more than the data block holds moves no more.
  connector.cdbs.clear();
  char data[16] = {};
  // Bytes 6 to 8 are 00 10 00, a claim of 4096 bytes against a data block of 16.
  char claims_4096[10] = {0x28, 0, 0, 0, 0, 0, 0, 0x10, 0, 0};
  CStreamCmd wrapped(claims_4096, 10, data, 16);
  EXPECT_EQ(scsi.read(wrapped), 7);
  EXPECT_EQ(connector.last_data_length, 16);
}

// Answers each command with the next of its scripted senses (a check
// condition), then good; REQUEST SENSE hands over the pending sense.
class SenseScriptConnector : public IScannerConnector {
 public:
  struct Answer {
    long result;
    unsigned char key, asc, ascq;
  };
  explicit SenseScriptConnector(std::vector<Answer> script) : m_script(std::move(script)) {}
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return 1; }
  long Release() override { return 1; }
  long lock(long) override { return 0; }
  long unlock() override { return 0; }
  long exec_write(char* cdb, long, char*, long) override { return answer(cdb); }
  // REQUEST SENSE is answered from the pending sense and does not use up a script entry or count
  // as a command. The buffer must hold at least 14 bytes, since the sense key goes to byte 2 and
  // the two additional codes to bytes 12 and 13.
  long exec_read(char* cdb, long, char* data, long length) override {
    if (static_cast<unsigned char>(cdb[0]) != 0x03) return answer(cdb);
    ++sense_reads;
    std::memset(data, 0, static_cast<size_t>(length));
    data[0] = static_cast<char>(0xF0);
    data[2] = static_cast<char>(m_pending.key);
    data[12] = static_cast<char>(m_pending.asc);
    data[13] = static_cast<char>(m_pending.ascq);
    // Sense is handed over once. A second REQUEST SENSE gets zeros, so a sense the executor has
    // read reaches the caller only if the executor kept it.
    m_pending = {};
    return 0;
  }
  long exec_none(char* cdb, long) override { return answer(cdb); }
  int commands = 0;
  int sense_reads = 0;

 private:
  long answer(char*) {
    ++commands;
    // Beyond the script everything succeeds and the pending sense is left as it was. A one-entry
    // script therefore describes a command that fails once and works when repeated.
    if (m_next >= m_script.size()) return 0;
    const Answer& a = m_script[m_next++];
    m_pending = a;
    return a.result;
  }
  std::vector<Answer> m_script;
  size_t m_next = 0;
  Answer m_pending{};
};

// The failing result decides whether sense is fetched at all: kCheck leads to a REQUEST SENSE,
// kTransfer is returned at once. After that the sense key and code decide between success, one
// repeat and failure. In the "twice" case the 0x29 causes the repeat, and the 0x2A that follows is
// reported, as a command is not repeated a second time.
TEST(ScsiCommand, recovered_errors_succeed_unit_attentions_repeat_once_and_other_senses_stay_for_the_caller) {
  constexpr long kCheck = static_cast<long>(0x80004005L);
  constexpr long kTransfer = static_cast<long>(0x8007045DL);
  struct Case {
    const char* name;
    std::vector<SenseScriptConnector::Answer> script;
    long result;
    int commands;     // the command, and its repeat
    int sense_reads;  // REQUEST SENSEs of the executor itself
    unsigned char caller_key, caller_asc;
  };
  const Case cases[] = {
      {"recovered error", {{kCheck, 1, 0x37, 0}}, 0, 1, 1, 0, 0},
      {"power-on unit attention", {{kCheck, 6, 0x29, 0}}, 0, 2, 1, 0, 0},
      {"parameters changed, then good", {{kCheck, 6, 0x2A, 0}}, 0, 2, 1, 0, 0},
      {"unit attention twice", {{kCheck, 6, 0x29, 0}, {kCheck, 6, 0x2A, 0}}, kCheck, 2, 2, 6, 0x2A},
      {"other unit attention", {{kCheck, 6, 0x28, 0}}, kCheck, 1, 1, 6, 0x28},
      {"jam", {{kCheck, 3, 0x80, 0}}, kCheck, 1, 1, 3, 0x80},
      {"broken transfer", {{kTransfer, 0, 0, 0}}, kTransfer, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same rules must hold for commands without data, reads and writes. A new connector and
    // executor per round restart the script and drop any sense kept from the round before.
    for (int exchange = 0; exchange < 3; ++exchange) {
      SenseScriptConnector connector(c.script);
      CScsiCommand scsi(&connector);
      CTestUnitReadyCmd tur;
      CStreamCmd read(0x8CL, 1L);
      CScanParam page(CScanParam::PAGE_GAMMA, 0);
      const long result = exchange == 0 ? scsi.none(tur) : exchange == 1 ? scsi.read(read) : scsi.write(page, page.data_size());
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(connector.commands, c.commands);
      CSenseCmd sense;
      sense.allocation_length(64);
      EXPECT_EQ(scsi.read(sense), 0);  // the caller's REQUEST SENSE: the kept sense, or the device's
      // After a check condition that is passed on, the executor answers from the sense it kept and
      // the count stays put: the jam case remains at 1. After success or a broken transfer nothing
      // is kept, so this request reaches the device and adds one: the recovered error goes from 1
      // to 2.
      EXPECT_EQ(connector.sense_reads, c.sense_reads + (c.result == 0 || c.result == kTransfer ? 1 : 0));
      EXPECT_EQ(sense.sense_key(), c.caller_key);
      EXPECT_EQ(sense.additional_sense_code(), c.caller_asc);
    }
  }
}

}  // namespace
