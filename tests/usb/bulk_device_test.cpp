// The emulator's device side of the framing on its own: what it accepts,
// and the host faults it reports as violations.
#include <gtest/gtest.h>

#include "emulator/libusb/bulk_device.h"
#include "tests/usb/scripted_device.h"

namespace usbtest {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a 24-byte command block: the header fills bytes 0..7, bytes 8..11 stay 0 and the CDB
// starts at byte 12. A CDB shorter than 12 bytes is padded with zeros, which the device checks; a
// longer one is cut off.
Bytes block_for(const Bytes& cdb) {
  Bytes block(24, 0);
  const uint8_t header[8] = {0x00, 0x00, 0x00, 0x14, 0x00, 0x01, 0x90, 0x00};
  for (size_t i = 0; i < sizeof header; ++i) block[i] = header[i];
  for (size_t i = 0; i < cdb.size() && i < 12; ++i) block[12 + i] = cdb[i];
  return block;
}

// Plays the host. With 1 as the device's second argument, an exchange is a command block out, an
// 8-byte ready reply in, data if the command has any, and an 8-byte status in. Skipping or
// shortening a step is recorded in scripted_.violations, yet the transfer still returns 0.
class UsbBulkDeviceTest : public ::testing::Test {
 protected:
  int out(Bytes bytes) {
    int moved = 0;
    return device_.transfer(emu_usb::kEndpointOut, bytes.data(), static_cast<int>(bytes.size()), &moved);
  }
  // Cuts the buffer to the bytes that arrived, so comparing it also checks the length.
  int in(size_t n, Bytes* bytes = nullptr) {
    Bytes buffer(n);
    int moved = 0;
    int result = device_.transfer(emu_usb::kEndpointIn, buffer.data(), static_cast<int>(n), &moved);
    buffer.resize(static_cast<size_t>(moved));
    if (bytes != nullptr) *bytes = buffer;
    return result;
  }

  // Declared before device_, whose constructor takes it.
  ScriptedDevice scripted_;
  emu_usb::BulkDevice device_{scripted_, 1};
};

TEST_F(UsbBulkDeviceTest, non_zero_padding_after_the_cdb_is_a_violation) {
  Bytes block = block_for({0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  block[18] = 0x01;  // first padding byte after a 6-byte CDB
  EXPECT_EQ(out(block), 0);
  ASSERT_EQ(scripted_.violations.size(), 1u);
  EXPECT_NE(scripted_.violations[0].find("padding"), std::string::npos);
}

TEST_F(UsbBulkDeviceTest, data_block_carrying_more_than_granted_is_a_violation) {
  ASSERT_EQ(out(block_for({0x24, 0, 0, 0, 0, 0, 0, 0, 0x02, 0})), 0);
  Bytes reply;
  ASSERT_EQ(in(8, &reply), 0);
  EXPECT_EQ(reply, (Bytes{0, 0, 0, 0, 0, 0, 0, 2}));
  // Twelve leading bytes and four of data, against the 2 granted in the last byte of the reply.
  Bytes data = {0x00, 0x00, 0x00, 0x0C, 0x00, 0x02, 0xB0, 0x00, 0, 0, 0, 0, 1, 2, 3, 4};
  EXPECT_EQ(out(data), 0);
  EXPECT_EQ(scripted_.violations.size(), 1u);
}

TEST_F(UsbBulkDeviceTest, status_read_of_the_wrong_size_is_a_violation) {
  ASSERT_EQ(out(block_for({0, 0, 0, 0, 0, 0})), 0);
  ASSERT_EQ(in(8), 0);
  Bytes status;
  EXPECT_EQ(in(4, &status), 0);
  EXPECT_EQ(status, (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(scripted_.violations.size(), 1u);
}

TEST_F(UsbBulkDeviceTest, stalled_endpoint_refuses_transfers_until_its_halt_is_cleared) {
  // The fault waits for the status phase, so the command and the ready reply still pass. Failing
  // twice shows that the halt lasts; clearing it does not bring the lost status back.
  scripted_.faults.push_back({0x00, emu::Phase::status, fault_of(emu::UsbFault::stall, emu::Phase::status)});
  ASSERT_EQ(out(block_for({0, 0, 0, 0, 0, 0})), 0);
  ASSERT_EQ(in(8), 0);
  EXPECT_EQ(in(8), emu_usb::kErrorPipe);
  EXPECT_EQ(in(8), emu_usb::kErrorPipe);
  EXPECT_EQ(device_.clear_halt(emu_usb::kEndpointIn), 0);
  EXPECT_EQ(in(1), emu_usb::kErrorTimeout);  // nothing pending after the abandoned exchange
  EXPECT_TRUE(scripted_.violations.empty());
}

TEST_F(UsbBulkDeviceTest, endpoint_the_device_lacks_is_an_error_and_a_violation) {
  Bytes byte = {0};
  int moved = 0;
  EXPECT_EQ(device_.transfer(0x00, byte.data(), 1, &moved), emu_usb::kErrorIo);
  EXPECT_EQ(scripted_.violations.size(), 1u);
}

TEST_F(UsbBulkDeviceTest, disconnect_fails_every_transfer_until_the_next_open) {
  scripted_.faults.push_back({0x00, emu::Phase::command, fault_of(emu::UsbFault::disconnect, emu::Phase::command)});
  EXPECT_EQ(out(block_for({0, 0, 0, 0, 0, 0})), emu_usb::kErrorNoDevice);
  EXPECT_EQ(in(8), emu_usb::kErrorNoDevice);
  device_.reconnect();
  device_.reset();
  // The same command now passes, so the scripted fault was used up when it struck.
  EXPECT_EQ(out(block_for({0, 0, 0, 0, 0, 0})), 0);
}

TEST_F(UsbBulkDeviceTest, reading_fewer_bytes_than_granted_is_a_violation) {
  scripted_.replies[0x12] = emu::Reply{0x00, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Byte 4 of this CDB asks for 8 bytes and the reply grants them; reading 4 leaves the other half
  // behind.
  ASSERT_EQ(out(block_for({0x12, 0, 0, 0, 8, 0})), 0);
  Bytes reply;
  ASSERT_EQ(in(8, &reply), 0);
  EXPECT_EQ(reply, (Bytes{0, 0, 0, 0, 0, 0, 0, 8}));
  EXPECT_EQ(in(4), 0);
  ASSERT_EQ(scripted_.violations.size(), 1u);
  EXPECT_NE(scripted_.violations[0].find("never read"), std::string::npos);
}

TEST_F(UsbBulkDeviceTest, a_new_command_block_while_a_status_is_owed_is_a_violation) {
  ASSERT_EQ(out(block_for({0, 0, 0, 0, 0, 0})), 0);
  ASSERT_EQ(in(8), 0);
  EXPECT_EQ(out(block_for({0, 0, 0, 0, 0, 0})), 0) << "the status of the first was never read";
  ASSERT_EQ(scripted_.violations.size(), 1u);
  EXPECT_NE(scripted_.violations[0].find("status"), std::string::npos);
  // The new command replaces the unfinished exchange, so these two reads are its own ready reply
  // and status.
  EXPECT_EQ(in(8), 0);
  EXPECT_EQ(in(8), 0);
  EXPECT_EQ(scripted_.violations.size(), 1u) << "the second exchange runs as usual";
}

TEST_F(UsbBulkDeviceTest, refused_ready_reply_and_a_short_grant) {
  // A refused command ends with its ready reply: no status is owed, so the next command block is
  // no violation, and the refused one does not appear in executed.
  scripted_.faults.push_back({0x00, emu::Phase::command, fault_of(emu::UsbFault::refused, emu::Phase::command)});
  ASSERT_EQ(out(block_for({0, 0, 0, 0, 0, 0})), 0);
  Bytes reply;
  ASSERT_EQ(in(8, &reply), 0);
  EXPECT_EQ(reply, (Bytes{0, 0, 0, 2, 0, 0, 0, 0})) << "state 2: refused";

  emu::UsbFault grant = fault_of(emu::UsbFault::short_grant, emu::Phase::command);
  grant.short_length = 2;
  scripted_.faults.push_back({0x24, emu::Phase::command, grant});
  ASSERT_EQ(out(block_for({0x24, 0, 0, 0, 0, 0, 0, 0, 0x04, 0})), 0);
  ASSERT_EQ(in(8, &reply), 0);
  EXPECT_EQ(reply, (Bytes{0, 0, 0, 0, 0, 0, 0, 2})) << "2 of the 4 bytes granted";
  EXPECT_EQ(out({0x00, 0x00, 0x00, 0x0C, 0x00, 0x02, 0xB0, 0x00, 0, 0, 0, 0, 1, 2}), 0);
  ASSERT_EQ(scripted_.executed.size(), 1u);
  EXPECT_TRUE(scripted_.executed[0].short_grant);
  // The first 12 bytes of the block are stripped; what follows them is the data.
  EXPECT_EQ(scripted_.executed[0].data_out, (Bytes{1, 2}));
  EXPECT_TRUE(scripted_.violations.empty());
}

TEST_F(UsbBulkDeviceTest, a_slow_answer_meets_the_hosts_time_out) {
  struct Case {
    unsigned delay_ms, timeout_ms;
    int result;
  };
  // The same delay of 5000 ms passes under a limit of 120000 and fails under 1000; a limit of 0
  // means waiting without end.
  const Case cases[] = {{5000, 120000, 0}, {5000, 1000, emu_usb::kErrorTimeout}, {5000, 0, 0}};
  for (const Case& c : cases) {
    emu::UsbFault slow = fault_of(emu::UsbFault::slow, emu::Phase::command);
    slow.delay_ms = c.delay_ms;
    scripted_.faults.push_back({0x00, emu::Phase::command, slow});
    Bytes block = block_for({0, 0, 0, 0, 0, 0});
    int moved = 0;
    EXPECT_EQ(device_.transfer(emu_usb::kEndpointOut, block.data(), 24, &moved, c.timeout_ms), c.result)
        << c.timeout_ms;
    // Drops the exchange this case left open, so that the next command block starts a fresh one.
    device_.reset();
  }
}

TEST(UsbBulkDeviceFraming0Test, read_and_none_are_told_apart_by_the_command) {
  ScriptedDevice scripted;
  scripted.replies[0x12] = emu::Reply{0x00, {1, 2, 3, 4}};
  emu_usb::BulkDevice device(scripted, 0);
  Bytes inquiry = block_for({0x12, 0, 0, 0, 0x04, 0});
  int moved = 0;
  // This framing has no ready reply. After command 0x12 the first read brings data and the second
  // a 4-byte status; after 0x00 the first read is already the status.
  ASSERT_EQ(device.transfer(emu_usb::kEndpointOut, inquiry.data(), 24, &moved), 0);
  Bytes buffer(4);
  ASSERT_EQ(device.transfer(emu_usb::kEndpointIn, buffer.data(), 4, &moved), 0);
  EXPECT_EQ(buffer, (Bytes{1, 2, 3, 4}));
  ASSERT_EQ(device.transfer(emu_usb::kEndpointIn, buffer.data(), 4, &moved), 0);
  EXPECT_EQ(buffer, (Bytes{0, 0, 0, 0}));
  Bytes unit_ready = block_for({0, 0, 0, 0, 0, 0});
  ASSERT_EQ(device.transfer(emu_usb::kEndpointOut, unit_ready.data(), 24, &moved), 0);
  // Filled with 0xFF so that zeros found afterwards must have come from the device.
  buffer.assign(4, 0xFF);
  ASSERT_EQ(device.transfer(emu_usb::kEndpointIn, buffer.data(), 4, &moved), 0);
  EXPECT_EQ(buffer, (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(scripted.executed.size(), 2u);
  EXPECT_TRUE(scripted.violations.empty());
}

}  // namespace
}  // namespace usbtest
