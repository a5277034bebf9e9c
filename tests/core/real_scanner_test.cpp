// The core over the real virtual scanner, whose connector reaches a small
// device behind the backend's transport interface.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "border/kvdsdk.h"
#include "kvdcore/src/model/tags_kvd.h"
#include "tests/core/device_transport.h"

namespace {

using core_test::SentCommand;

class RealScanner : public ::testing::Test {
 protected:
  void SetUp() override {
    tagINIT_INFORMATION init{32, "VK-A220", 0, "/opt/Norva/vka220/"};
    ASSERT_EQ(KvdInit(&init), 0);
    tagPROBE_INFORMATION probe{32, "VK-A220", &transport, 0, {}};
    ASSERT_EQ(KvdProbeEx(&probe), 0);
  }
  void TearDown() override { KvdTerminate(); }

  std::vector<unsigned char> opcodes() const {
    std::vector<unsigned char> codes;
    for (const SentCommand& c : transport.device.sent) codes.push_back(c.opcode());
    return codes;
  }

  core_test::DeviceTransport transport;
};

TEST_F(RealScanner, probe_builds_the_111_parameters_over_the_device) {
  unsigned long count = 0;
  ASSERT_EQ(KvdParGetChoiceCount(0, &count), 0);
  EXPECT_EQ(count, KVD_CATALOGUE_SIZE);
  long long first = 0, last = 0;
  EXPECT_EQ(KvdParGetChoiceA(0, 0, &first), 0);
  EXPECT_EQ(KvdParGetChoiceA(0, 110, &last), 0);
  EXPECT_EQ(first, 183);
  EXPECT_EQ(last, 5003);
  // TEST UNIT READY reached the device during the probe.
  bool test_unit_ready = false;
  for (const SentCommand& c : transport.device.sent) {
    if (c.kind == SentCommand::kNone && c.opcode() == 0x00) test_unit_ready = true;
  }
  EXPECT_TRUE(test_unit_ready);
}

TEST_F(RealScanner, device_parameters_send_their_commands_through_to_the_device) {
  struct Row {
    unsigned id;
    bool set;
    long value;
    std::vector<unsigned char> commands;
  };
  core_test::put_be32(transport.device.counters + 4, 4321);
  const Row rows[] = {
      {310, false, 0, {0x28}},             // total counter
      {494, false, 0, {0x28}},             // roller counter
      {494, true, 5, {0x28, 0x2A}},        // roller counter set
      {650, false, 0, {0x28}},             // roller limit
      {509, false, 0, {0x28}},             // reduction ratio
      {509, true, 30, {0x28, 0x2A}},
      {569, false, 0, {0x28}},             // buttons
      {198, false, 0, {0x31}},             // feeder: paper loaded
      {5001, false, 0, {0x28}},            // non-separation key
      {5002, true, 0, {0x28, 0x2A, 0xC7}},  // light off
      {5002, true, 1, {0x28, 0x2A}},        // light on
      {5003, true, 0, {0x31}},             // eject
  };
  for (const Row& row : rows) {
    transport.device.sent.clear();
    long long value = 0;
    if (row.set) {
      EXPECT_EQ(KvdParSetA(row.id, row.value), 0) << row.id;
    } else {
      EXPECT_EQ(KvdParGetA(row.id, &value), 0) << row.id;
    }
    EXPECT_EQ(opcodes(), row.commands) << row.id << (row.set ? " set" : " get");
  }
  long long total = 0;
  EXPECT_EQ(KvdParGetA(310, &total), 0);
  EXPECT_EQ(total, 4321);
}

TEST_F(RealScanner, identification_comes_from_the_device_through_the_settings_store) {
  char serial[64] = {};
  EXPECT_EQ(KvdParGetA(290, serial), 0);
  EXPECT_STREQ(serial, "SN0123456789ABCD");
  char name[64] = {};
  EXPECT_EQ(KvdParGetA(312, name), 0);
  EXPECT_STREQ(name, "VKA");
  char firmware[64] = {};
  transport.device.sent.clear();
  EXPECT_EQ(KvdParGetA(324, firmware), 0);
  EXPECT_STREQ(firmware, "1.07");
  EXPECT_TRUE(transport.device.sent.empty());  // INQUIRY is answered by the store
  char page_size[64] = {};
  EXPECT_EQ(KvdParGetA(323, page_size), 0);
  EXPECT_STREQ(page_size, "A4");
}

}  // namespace
