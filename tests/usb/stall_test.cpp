// Stall recovery types 0, 1 and 2, and the other transfer faults.
#include "tests/usb/transport_fixture.h"

namespace usbtest {
namespace {

using UsbStallTest = TransportTest;

// Byte 4 asks for 6 bytes, matching the 6 data bytes of kInquiryReply and the buffers in the
// tests; change them together.
const uint8_t kInquiry[6] = {0x12, 0x00, 0x00, 0x00, 0x06, 0x00};
const uint8_t kTestUnitReady[6] = {};
const emu::Reply kInquiryReply{0x00, {0x06, 0x00, 0x02, 0x02, 0x1F, 0x00}};

// The part of a recorded operation that the recovery tests compare; result codes and transferred
// bytes are left out.
struct Step {
  UsbOperation::Kind kind;
  uint8_t endpoint;
  int requested;
};

// The operations from the failed transfer on.
std::vector<Step> steps_from_failure(const std::vector<UsbOperation>& operations) {
  std::vector<Step> steps;
  bool failed = false;
  for (const UsbOperation& operation : operations) {
    // Only a failed bulk transfer starts the list, and the flag then stays set, so later
    // operations are kept whether they succeed or not. With a good bulk_out, a failed bulk_in and
    // two clear_halts, the result is the last three. Without a failure the list is empty.
    if (operation.result != 0 && !failed && (operation.kind == UsbOperation::bulk_in ||
                                              operation.kind == UsbOperation::bulk_out)) {
      failed = true;
    }
    if (failed) steps.push_back({operation.kind, operation.endpoint, operation.requested});
  }
  return steps;
}

void expect_steps(const std::vector<Step>& actual, const std::vector<Step>& expected) {
  // Stops this helper on a length mismatch, so the loop below cannot index past the end of actual.
  // The calling test carries on after it.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(actual[i].kind, expected[i].kind);
    EXPECT_EQ(actual[i].endpoint, expected[i].endpoint);
    EXPECT_EQ(actual[i].requested, expected[i].requested);
  }
}

// The stall hits the 6-byte read on endpoint 0x81, so the probe goes the other way, as one byte
// out on 0x02. Both halts are then cleared, the read endpoint first, and the exchange still
// reports the failure.
TEST_F(UsbStallTest, type_0_after_a_failed_read_writes_one_zero_byte_then_clears_both_halts) {
  device_->replies[0x12] = kInquiryReply;
  device_->faults.push_back({0x12, emu::Phase::data_in, fault_of(emu::UsbFault::stall, emu::Phase::data_in)});
  open(default_init_string(1, 0));
  uint8_t data[6];
  EXPECT_EQ(usb_->exec_read(kInquiry, 6, data, 6), ZELUSB_E_TRANSFER);
  std::vector<UsbOperation> seen = emu_usb::stand_in::operations();
  expect_steps(steps_from_failure(seen), {{UsbOperation::bulk_in, 0x81, 6},
                                          {UsbOperation::bulk_out, 0x02, 1},
                                          {UsbOperation::clear_halt, 0x81, 0},
                                          {UsbOperation::clear_halt, 0x02, 0}});
  // Recovery ends with the probe and two clear_halts, so the probe is third from the end.
  EXPECT_EQ(seen[seen.size() - 3].bytes, Bytes{0x00});
  // The scripted fault was removed when it was served, so this second exchange meets no new stall.
  EXPECT_EQ(usb_->exec_read(kInquiry, 6, data, 6), 0);  // the halt is gone
}

// The mirror case: the 24-byte command block fails on the way out, so the probe is a one-byte read
// on 0x81. The order of the halt clears does not change with the direction that failed.
TEST_F(UsbStallTest, type_0_after_a_failed_write_reads_one_byte_then_clears_both_halts) {
  device_->faults.push_back({0x00, emu::Phase::command, fault_of(emu::UsbFault::stall, emu::Phase::command)});
  open(default_init_string(1, 0));
  EXPECT_EQ(usb_->exec_none(kTestUnitReady, 6), ZELUSB_E_TRANSFER);
  expect_steps(steps_from_failure(emu_usb::stand_in::operations()), {{UsbOperation::bulk_out, 0x02, 24},
                                                                      {UsbOperation::bulk_in, 0x81, 1},
                                                                      {UsbOperation::clear_halt, 0x81, 0},
                                                                      {UsbOperation::clear_halt, 0x02, 0}});
  EXPECT_EQ(usb_->exec_none(kTestUnitReady, 6), 0);
}

TEST_F(UsbStallTest, type_1_clears_read_then_write_halt_without_a_probe) {
  // TEST UNIT READY moves no data, so the failing read is the 8-byte status block that follows the
  // command.
  device_->faults.push_back({0x00, emu::Phase::status, fault_of(emu::UsbFault::stall, emu::Phase::status)});
  open(default_init_string(1, 1));
  EXPECT_EQ(usb_->exec_none(kTestUnitReady, 6), ZELUSB_E_TRANSFER);
  expect_steps(steps_from_failure(emu_usb::stand_in::operations()), {{UsbOperation::bulk_in, 0x81, 8},
                                                                      {UsbOperation::clear_halt, 0x81, 0},
                                                                      {UsbOperation::clear_halt, 0x02, 0}});
  EXPECT_EQ(usb_->exec_none(kTestUnitReady, 6), 0);
}

// Recovery here is a full release, close, open and claim, with no clear_halt. The exchange that
// met the stall is not repeated: it returns ZELUSB_E_TRANSFER even though the reopen works, and
// the caller has to send it again.
TEST_F(UsbStallTest, type_2_reopens_the_device_with_the_saved_init_string) {
  device_->faults.push_back({0x00, emu::Phase::status, fault_of(emu::UsbFault::stall, emu::Phase::status)});
  open(default_init_string(1, 2));
  EXPECT_EQ(usb_->exec_none(kTestUnitReady, 6), ZELUSB_E_TRANSFER);
  expect_steps(steps_from_failure(emu_usb::stand_in::operations()), {{UsbOperation::bulk_in, 0x81, 8},
                                                                      {UsbOperation::release, 0, 0},
                                                                      {UsbOperation::close, 0, 0},
                                                                      {UsbOperation::open, 0, 0},
                                                                      {UsbOperation::claim, 0, 0}});
  // Exactly one handle shows that the old one was closed and the new one is open.
  EXPECT_EQ(emu_usb::stand_in::open_handles(), 1);
  EXPECT_EQ(usb_->exec_none(kTestUnitReady, 6), 0);
}

TEST_F(UsbStallTest, type_2_with_a_failed_reopen_leaves_exchanges_failing_without_usb) {
  device_->faults.push_back({0x00, emu::Phase::status, fault_of(emu::UsbFault::stall, emu::Phase::status)});
  open(default_init_string(1, 2));
  // Set only after the first open, which would otherwise be refused as well; from here on it
  // affects just the reopen during recovery.
  device_->refuse_open = true;
  EXPECT_EQ(usb_->exec_none(kTestUnitReady, 6), ZELUSB_E_TRANSFER);
  EXPECT_EQ(emu_usb::stand_in::open_handles(), 0);
  // Drops the record of the failed recovery, so the empty check at the end covers only the three
  // calls below. Those return ZELUSB_E_FAIL, not ZELUSB_E_TRANSFER, as no transfer is attempted.
  emu_usb::stand_in::clear_operations();
  uint8_t data[6];
  EXPECT_EQ(usb_->exec_none(kTestUnitReady, 6), ZELUSB_E_FAIL);
  EXPECT_EQ(usb_->exec_read(kInquiry, 6, data, 6), ZELUSB_E_FAIL);
  EXPECT_EQ(usb_->exec_write(kInquiry, 6, data, 6), ZELUSB_E_FAIL);
  EXPECT_TRUE(emu_usb::stand_in::operations().empty());
}

// Faults that are not stalls: each fails the exchange; only transfer errors
// (not short transfers) run the recovery.
struct FaultCase {
  const char* name;
  emu::UsbFault::Kind kind;
  emu::Phase phase;
  bool recovers;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
inline void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// Uses WithParamInterface because TransportTest already derives from testing::Test; TestWithParam
// would bring in a second Test base.
class UsbTransferFaultTest : public TransportTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UsbTransferFaultTest, fault_fails_the_exchange) {
  const FaultCase& c = GetParam();
  device_->replies[0x12] = kInquiryReply;
  device_->faults.push_back({0x12, c.phase, fault_of(c.kind, c.phase, 2)});
  // Stall type 1 makes recovery visible as clear_halt calls, with no probe or reopen, so looking
  // for that one kind is enough.
  open(default_init_string(1, 1));
  uint8_t data[6];
  EXPECT_EQ(usb_->exec_read(kInquiry, 6, data, 6), ZELUSB_E_TRANSFER);
  bool cleared = false;
  for (const UsbOperation& operation : emu_usb::stand_in::operations()) {
    cleared = cleared || operation.kind == UsbOperation::clear_halt;
  }
  // Compares in both directions: a missing recovery fails the test, and so does one that runs
  // after a short transfer.
  EXPECT_EQ(cleared, c.recovers);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UsbTransferFaultTest,
    ::testing::Values(FaultCase{"timeout_on_data", emu::UsbFault::timeout, emu::Phase::data_in, true},
                      FaultCase{"short_data", emu::UsbFault::short_transfer, emu::Phase::data_in, false},
                      FaultCase{"short_command_block", emu::UsbFault::short_transfer, emu::Phase::command, false},
                      FaultCase{"short_status", emu::UsbFault::short_transfer, emu::Phase::status, false},
                      FaultCase{"disconnect_on_status", emu::UsbFault::disconnect, emu::Phase::status, true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace usbtest
