// Both bulk framings as the scanner sees them, byte for byte.
#include <cstring>
#include <thread>

#include "tests/usb/transport_fixture.h"

namespace usbtest {
namespace {

// One expected bulk transfer. It has no result field because expect_traffic demands result 0 for
// each entry. The field requested is the length asked for, kept apart from the bytes that really
// passed.
struct Transfer {
  UsbOperation::Kind kind;
  uint8_t endpoint;
  int requested;
  Bytes bytes;
};

// The sizes are compared with ASSERT because the loop indexes actual by the length of expected and
// would read past its end if fewer transfers were seen. A fatal failure here returns from this
// helper only, so the calling test still runs its remaining checks.
void expect_traffic(const std::vector<UsbOperation>& actual, const std::vector<Transfer>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // The checks below are the same for each transfer, so the trace adds the index to a failure
    // message.
    SCOPED_TRACE("transfer " + std::to_string(i));
    EXPECT_EQ(actual[i].kind, expected[i].kind);
    EXPECT_EQ(actual[i].endpoint, expected[i].endpoint);
    EXPECT_EQ(actual[i].requested, expected[i].requested);
    EXPECT_EQ(actual[i].bytes, expected[i].bytes);
    // A listed transfer must also have succeeded. An exchange with a stalled or failed transfer
    // therefore cannot be checked with this helper.
    EXPECT_EQ(actual[i].result, 0);
  }
}

// Builds the 8-byte reply that framing 1 reads after a command block: a 4-byte state, then a
// 4-byte count of granted data bytes. State 0 lets the exchange go on, 1 means busy and 0x85 is a
// device error in the tests below. The granted count, not the caller's length, sets the size of
// the data phase.
Bytes ready_reply(uint32_t state, uint32_t granted) {
  Bytes reply = be32_then_zero(state, 4);
  Bytes count = be32_then_zero(granted, 4);
  reply.insert(reply.end(), count.begin(), count.end());
  return reply;
}

constexpr auto kOut = UsbOperation::bulk_out;
constexpr auto kIn = UsbOperation::bulk_in;

// Byte 4 is the allocation length of a 6-byte INQUIRY. It is 6 here, the size of kInquiryData, so
// declared, granted and offered lengths agree.
const Bytes kInquiry = {0x12, 0x00, 0x00, 0x00, 0x06, 0x00};
const Bytes kInquiryData = {0x06, 0x00, 0x02, 0x02, 0x1F, 0x00};
// Bytes 6 to 8 hold the transfer length of this 10-byte command: 00 00 04 is 4, the size of
// kWindowData. In framing 1 the device grants by this number, so the two constants must change
// together.
const Bytes kSetWindow = {0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00};
const Bytes kWindowData = {0xAA, 0xBB, 0xCC, 0xDD};
// The opcode is 0x00, which is why replies and faults meant for this command are registered under
// 0x00.
const Bytes kTestUnitReady = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

using UsbFraming1Test = TransportTest;
using UsbFraming0Test = TransportTest;

// Both suite names are aliases of one fixture, so the digit in the name selects nothing. Tests of
// framing 1 use the device already in device_; tests of framing 0 must call install_device(0)
// before open(). The init string given to open() has to name the same framing as the device.
TEST_F(UsbFraming1Test, read_is_command_block_ready_reply_granted_data_and_8_byte_status) {
  // Replies are looked up by opcode, here 0x12. The first member is the SCSI status, the second
  // the data to send.
  device_->replies[0x12] = emu::Reply{0x00, kInquiryData};
  open(default_init_string(1));
  Bytes data(6, 0);
  ASSERT_EQ(usb_->exec_read(kInquiry.data(), 6, data.data(), 6), 0);
  EXPECT_EQ(data, kInquiryData);
  // The list is in wire order. Commands go out on 0x02 and everything comes back on 0x81, where
  // bit 7 marks an IN endpoint. The 6 granted in the second transfer is the length requested in
  // the third.
  expect_traffic(traffic(), {{kOut, 0x02, 24, command_block(kInquiry)},
                             {kIn, 0x81, 8, ready_reply(0, 6)},
                             {kIn, 0x81, 6, kInquiryData},
                             {kIn, 0x81, 8, be32_then_zero(0, 8)}});
  EXPECT_TRUE(device_->violations.empty());
}

TEST_F(UsbFraming1Test, write_sends_ten_byte_cdb_with_two_zero_bytes_then_data_block) {
  open(default_init_string(1));
  ASSERT_EQ(usb_->exec_write(kSetWindow.data(), 10, kWindowData.data(), 4), 0);
  // The data block is 12 bytes longer than its payload, so 4 bytes of data make a transfer of 16.
  // The number passed to data_block is the payload plus 8, here 12.
  expect_traffic(traffic(), {{kOut, 0x02, 24, command_block(kSetWindow)},
                             {kIn, 0x81, 8, ready_reply(0, 4)},
                             {kOut, 0x02, 16, data_block(12, kWindowData)},
                             {kIn, 0x81, 8, be32_then_zero(0, 8)}});
  // The size is asserted first because the next line indexes the first entry. What the device took
  // as data_out must be the payload alone, without the bytes that data_block puts around it.
  ASSERT_EQ(device_->executed.size(), 1u);
  EXPECT_EQ(device_->executed[0].data_out, kWindowData);
  EXPECT_TRUE(device_->violations.empty());
}

TEST_F(UsbFraming1Test, none_is_command_block_ready_reply_and_status) {
  open(default_init_string(1));
  ASSERT_EQ(usb_->exec_none(kTestUnitReady.data(), 6), 0);
  // A grant of 0 means that no data transfer follows, so the status is read straight after the
  // ready reply.
  expect_traffic(traffic(), {{kOut, 0x02, 24, command_block(kTestUnitReady)},
                             {kIn, 0x81, 8, ready_reply(0, 0)},
                             {kIn, 0x81, 8, be32_then_zero(0, 8)}});
}

TEST_F(UsbFraming1Test, read_granted_fewer_bytes_succeeds_and_touches_only_those) {
  // The device has only 3 bytes to give although the command asks for 64, so the grant becomes 3.
  device_->replies[0x12] = emu::Reply{0x00, {0x01, 0x02, 0x03}};
  open(default_init_string(1));
  const Bytes inquiry_64 = {0x12, 0x00, 0x00, 0x00, 0x40, 0x00};
  // The 0xEE filling makes an untouched byte differ from one that was zeroed. The last 61 bytes
  // must keep it.
  Bytes data(64, 0xEE);
  // The result is 0 as for a full read, so it does not tell the caller that only 3 of the 64 bytes
  // were filled.
  ASSERT_EQ(usb_->exec_read(inquiry_64.data(), 6, data.data(), 64), 0);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 3), (Bytes{0x01, 0x02, 0x03}));
  EXPECT_EQ(Bytes(data.begin() + 3, data.end()), Bytes(61, 0xEE));
  std::vector<UsbOperation> seen = traffic();
  ASSERT_EQ(seen.size(), 4u);
  // The third transfer asks for the granted 3 bytes, not for the 64 of the caller's buffer.
  EXPECT_EQ(seen[2].requested, 3);
}

TEST_F(UsbFraming1Test, write_announces_whole_length_but_sends_only_what_device_grants) {
  // The command block declares 2 bytes; the caller offers 4.
  const Bytes set_window_2 = {0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00};
  open(default_init_string(1));
  ASSERT_EQ(usb_->exec_write(set_window_2.data(), 10, kWindowData.data(), 4), 0);
  std::vector<UsbOperation> seen = traffic();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].bytes, ready_reply(0, 2));
  // The announced number stays 12, the offered 4 bytes plus 8, although only the 2 granted bytes
  // follow. It is thus not the length of what is really sent.
  EXPECT_EQ(seen[2].bytes, data_block(12, {0xAA, 0xBB}));
}

TEST_F(UsbFraming0Test, read_is_command_block_exact_data_and_4_byte_status) {
  // The device must be replaced before open(), and the reply has to go into the new one, which
  // install_device returns.
  install_device(0).replies[0x12] = emu::Reply{0x00, kInquiryData};
  open(default_init_string(0));
  Bytes data(6, 0);
  ASSERT_EQ(usb_->exec_read(kInquiry.data(), 6, data.data(), 6), 0);
  EXPECT_EQ(data, kInquiryData);
  // There is no ready reply in this framing, so nothing is granted and the read asks for the
  // caller's full 6 bytes. The status takes 4 bytes instead of 8.
  expect_traffic(traffic(), {{kOut, 0x02, 24, command_block(kInquiry)},
                             {kIn, 0x81, 6, kInquiryData},
                             {kIn, 0x81, 4, be32_then_zero(0, 4)}});
  EXPECT_TRUE(device_->violations.empty());
}

TEST_F(UsbFraming0Test, write_is_command_block_data_block_and_4_byte_status) {
  install_device(0);
  open(default_init_string(0));
  ASSERT_EQ(usb_->exec_write(kSetWindow.data(), 10, kWindowData.data(), 4), 0);
  // The data block is the same as in framing 1. The exchanges differ in the missing ready reply
  // and the shorter status.
  expect_traffic(traffic(), {{kOut, 0x02, 24, command_block(kSetWindow)},
                             {kOut, 0x02, 16, data_block(12, kWindowData)},
                             {kIn, 0x81, 4, be32_then_zero(0, 4)}});
  ASSERT_EQ(device_->executed.size(), 1u);
  EXPECT_EQ(device_->executed[0].data_out, kWindowData);
  EXPECT_TRUE(device_->violations.empty());
}

TEST_F(UsbFraming0Test, none_is_command_block_and_4_byte_status) {
  install_device(0);
  open(default_init_string(0));
  ASSERT_EQ(usb_->exec_none(kTestUnitReady.data(), 6), 0);
  expect_traffic(traffic(), {{kOut, 0x02, 24, command_block(kTestUnitReady)},
                             {kIn, 0x81, 4, be32_then_zero(0, 4)}});
}

// Without a grant the host cannot know beforehand that less will come, so 2 bytes for a request of
// 6 are a transfer error. In framing 1 the same kind of short answer is announced by the grant and
// succeeds.
TEST_F(UsbFraming0Test, read_answered_short_fails_without_stall_recovery) {
  install_device(0).replies[0x12] = emu::Reply{0x00, {0x01, 0x02}};
  open(default_init_string(0));
  Bytes data(6, 0);
  EXPECT_EQ(usb_->exec_read(kInquiry.data(), 6, data.data(), 6), ZELUSB_E_TRANSFER);
  for (const UsbOperation& operation : traffic()) EXPECT_NE(operation.kind, UsbOperation::clear_halt);
}

// The write limit holds in both framings: 10,244 bytes fill the 10,256-byte
// buffer, one byte more is refused before anything is sent.
struct WriteLimitCase {
  // Chooses both the emulated device and the init string, so the two sides speak the same framing.
  int protocol;
  size_t length;
  long result;
};
// GoogleTest finds PrintTo through the namespace of its argument and uses it to print the
// parameter in place of raw bytes, so it must stay in the namespace of the type.
inline void PrintTo(const WriteLimitCase& c, std::ostream* os) { *os << "framing " << c.protocol << ", " << c.length << " bytes"; }

class UsbWriteLimitTest : public TransportTest, public ::testing::WithParamInterface<WriteLimitCase> {};

TEST_P(UsbWriteLimitTest, write_of_10244_bytes_is_one_10256_byte_block_and_10245_is_refused) {
  const WriteLimitCase& c = GetParam();
  install_device(c.protocol);
  open(default_init_string(c.protocol));
  // SEND(10) declaring the whole length, so framing 1 grants all of it.
  Bytes send = {0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, static_cast<uint8_t>(c.length >> 16),
                static_cast<uint8_t>(c.length >> 8), static_cast<uint8_t>(c.length), 0x00};
  // For 10244, which is 0x2804, the three length bytes above are 00 28 04.
  Bytes data(c.length);
  // Neighbouring bytes differ, and the pattern repeats only after 256 bytes, so a payload shifted
  // by a few bytes or partly left out would not compare equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(usb_->exec_write(send.data(), 10, data.data(), static_cast<long>(c.length)), c.result);
  std::vector<UsbOperation> seen = traffic();
  // A refused write must leave no traffic at all, not even the command block. The return also
  // keeps the indexing below away from an empty list.
  if (c.result != 0) {
    EXPECT_TRUE(seen.empty());
    return;
  }
  // The data block is the second transfer in framing 0 and the third in framing 1, where the ready
  // reply comes before it.
  const UsbOperation& block = seen[c.protocol == 0 ? 1 : 2];
  // 10,244 bytes of payload plus 12 make 10,256, all in a single transfer.
  EXPECT_EQ(block.requested, 10256);
  EXPECT_EQ(block.bytes, data_block(static_cast<uint32_t>(c.length + 8), data));
}

INSTANTIATE_TEST_SUITE_P(BothFramings, UsbWriteLimitTest,
                         ::testing::Values(WriteLimitCase{0, 10244, 0}, WriteLimitCase{0, 10245, ZELUSB_E_FAIL},
                                           WriteLimitCase{1, 10244, 0}, WriteLimitCase{1, 10245, ZELUSB_E_FAIL}),
                         [](const ::testing::TestParamInfo<WriteLimitCase>& info) {
                           // GoogleTest wants unique names of letters, digits and underscores. The
                           // first case becomes framing0_10244.
                           return "framing" + std::to_string(info.param.protocol) + "_" +
                                  std::to_string(info.param.length);
                         });

// SCSI status words in both framings.
struct StatusCase {
  int protocol;
  uint8_t status;
  long result;
};
// The status is turned into an int because a uint8_t would be printed as a character.
inline void PrintTo(const StatusCase& c, std::ostream* os) { *os << "framing " << c.protocol << ", status " << int{c.status}; }

class UsbStatusTest : public TransportTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(UsbStatusTest, only_good_status_answers_success) {
  const StatusCase& c = GetParam();
  // The key 0x00 is the opcode of kTestUnitReady. The empty data list fits a command without a
  // data phase.
  install_device(c.protocol).replies[0x00] = emu::Reply{c.status, {}};
  open(default_init_string(c.protocol));
  // A status of 2 or 8 arrives through transfers that worked, so the answer is ZELUSB_E_FAIL.
  // ZELUSB_E_TRANSFER stands for an exchange that broke or ran out of time.
  EXPECT_EQ(usb_->exec_none(kTestUnitReady.data(), 6), c.result);
}

INSTANTIATE_TEST_SUITE_P(BothFramings, UsbStatusTest,
                         ::testing::Values(StatusCase{0, 0x00, 0}, StatusCase{0, 0x02, ZELUSB_E_FAIL},
                                           StatusCase{0, 0x08, ZELUSB_E_FAIL}, StatusCase{1, 0x00, 0},
                                           StatusCase{1, 0x02, ZELUSB_E_FAIL},
                                           StatusCase{1, 0x08, ZELUSB_E_FAIL}),
                         [](const ::testing::TestParamInfo<StatusCase>& info) {
                           return "framing" + std::to_string(info.param.protocol) + "_status" +
                                  std::to_string(info.param.status);
                         });

TEST_F(UsbFraming1Test, busy_replies_resend_the_command_block_until_the_device_goes_on) {
  // Each entry serves for one attempt. Two entries give two busy replies, and the third attempt
  // goes through.
  for (int i = 0; i < 2; ++i) {
    device_->faults.push_back({0x00, emu::Phase::command, fault_of(emu::UsbFault::busy, emu::Phase::command)});
  }
  open(default_init_string(1));
  ASSERT_EQ(usb_->exec_none(kTestUnitReady.data(), 6), 0);
  // State 1 ends an attempt right after the ready reply: no data and no status follow, and the
  // whole 24-byte command block is sent again. Two busy attempts of 2 transfers and a last one of
  // 3 make the 7 listed here.
  expect_traffic(traffic(), {{kOut, 0x02, 24, command_block(kTestUnitReady)},
                             {kIn, 0x81, 8, ready_reply(1, 0)},
                             {kOut, 0x02, 24, command_block(kTestUnitReady)},
                             {kIn, 0x81, 8, ready_reply(1, 0)},
                             {kOut, 0x02, 24, command_block(kTestUnitReady)},
                             {kIn, 0x81, 8, ready_reply(0, 0)},
                             {kIn, 0x81, 8, be32_then_zero(0, 8)}});
  // Busy attempts do not count as executed, so a command that was resent still runs once.
  EXPECT_EQ(device_->executed.size(), 1u);
}

TEST_F(UsbFraming1Test, device_that_stays_busy_fails_once_the_transfer_time_out_has_passed) {
  // The supply of busy replies has to outlast the 20 ms set below, or the command would succeed in
  // the end.
  for (int i = 0; i < 100000; ++i) {
    device_->faults.push_back({0x00, emu::Phase::command, fault_of(emu::UsbFault::busy, emu::Phase::command)});
  }
  open(default_init_string(1));
  *timeout_ = 20;
  // This is an EXPECT so that the line restoring the time-out is reached even when the check
  // fails. An ASSERT would return before it.
  EXPECT_EQ(usb_->exec_none(kTestUnitReady.data(), 6), ZELUSB_E_TRANSFER);
  *timeout_ = ZELUSB_TRANSFER_TIMEOUT_MS;
  EXPECT_TRUE(device_->executed.empty());
  // Faults left over prove that the time-out ended the retries and not the end of the busy
  // replies.
  EXPECT_FALSE(device_->faults.empty());
}

TEST_F(UsbFraming1Test, stop_ends_the_busy_retries_at_once_until_it_is_lifted) {
  for (int i = 0; i < 100000; ++i) {
    device_->faults.push_back({0x00, emu::Phase::command, fault_of(emu::UsbFault::busy, emu::Phase::command)});
  }
  open(default_init_string(1));
  // The stop is set before any exchange starts, so it is a lasting state and not only a signal to
  // a call that is already waiting.
  usb_->stop_busy_retries(true);
  // The time-out stays at two minutes: only the stop can end this at once.
  EXPECT_EQ(usb_->exec_none(kTestUnitReady.data(), 6), ZELUSB_E_TRANSFER);
  // The second call must fail too: the stop is not used up by the first one.
  EXPECT_EQ(usb_->exec_none(kTestUnitReady.data(), 6), ZELUSB_E_TRANSFER);
  EXPECT_TRUE(device_->executed.empty());
  device_->faults.clear();
  usb_->stop_busy_retries(false);
  // One fresh busy reply makes the success below depend on a retry, which shows that lifting the
  // stop really brings the retries back.
  device_->faults.push_back({0x00, emu::Phase::command, fault_of(emu::UsbFault::busy, emu::Phase::command)});
  EXPECT_EQ(usb_->exec_none(kTestUnitReady.data(), 6), 0);  // retried once, then answered
  EXPECT_EQ(device_->executed.size(), 1u);
}

TEST_F(UsbFraming1Test, device_error_and_refused_ready_states_fail_without_data_phase) {
  // The last argument is the error code 5. It reaches the host as state 0x85, which is 0x80 with 5
  // in the low bits.
  device_->faults.push_back(
      {0x12, emu::Phase::command, fault_of(emu::UsbFault::device_error, emu::Phase::command, 0, 5)});
  open(default_init_string(1));
  Bytes data(6, 0);
  EXPECT_EQ(usb_->exec_read(kInquiry.data(), 6, data.data(), 6), ZELUSB_E_FAIL);
  std::vector<UsbOperation> seen = traffic();
  // Just the command block and the ready reply may appear. After an error state neither data nor
  // status is read, and the caller's buffer keeps its zeros.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].bytes, ready_reply(0x85, 0));
  EXPECT_TRUE(device_->executed.empty());
  EXPECT_EQ(data, Bytes(6, 0));
}

TEST_F(UsbFraming1Test, request_sense_reads_14_bytes_with_its_fixed_command_block) {
  // The two non-zero bytes make it visible if the answer is copied to the wrong place or not at
  // all.
  Bytes sense(14, 0);
  sense[0] = 0xF0;
  sense[2] = 0x05;
  device_->replies[0x03] = emu::Reply{0x00, sense};
  open(default_init_string(1));
  Bytes out(14, 0);
  // The caller passes neither a command nor a length, so the buffer must have room for 14 bytes.
  // The command block is built inside, with 0x0E, that is 14, in byte 4.
  ASSERT_EQ(usb_->request_sense(out.data()), 0);
  EXPECT_EQ(out, sense);
  std::vector<UsbOperation> seen = traffic();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].bytes, command_block({0x03, 0x00, 0x00, 0x00, 0x0E, 0x00}));
}

TEST_F(UsbFraming1Test, exchanges_are_serialised_across_threads) {
  device_->replies[0x12] = emu::Reply{0x00, kInquiryData};
  open(default_init_string(1));
  // Both threads share the transport and the device, while each round has its own data buffer. If
  // transfers of two exchanges mixed, a thread could read a reply that belongs to the other.
  auto worker = [this] {
    for (int i = 0; i < 200; ++i) {
      Bytes data(6, 0);
      EXPECT_EQ(usb_->exec_read(kInquiry.data(), 6, data.data(), 6), 0);
      EXPECT_EQ(usb_->exec_none(kTestUnitReady.data(), 6), 0);
    }
  };
  std::thread a(worker);
  std::thread b(worker);
  // The device's records are read only after both joins, when no thread can still be adding to
  // them.
  a.join();
  b.join();
  EXPECT_TRUE(device_->violations.empty());
  // Two threads with 200 rounds of 2 commands each make 800.
  EXPECT_EQ(device_->executed.size(), 800u);
}

}  // namespace
}  // namespace usbtest
