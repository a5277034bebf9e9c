// The serialising connector between the virtual scanner and the device.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "src/vs/scanner_connector.h"
#include "support/log_capture.h"
#include "tests/vs/fake_device.h"

namespace {

using Bytes = std::vector<unsigned char>;

TEST(ScannerConnector, without_device_every_exchange_answers_minus_one) {
  CScannerConnector c;
  char cdb[6] = {0x00, 0, 0, 0, 0, 0};
  char data[4] = {};
  EXPECT_EQ(c.exec_write(cdb, 6, data, 4), -1);
  EXPECT_EQ(c.exec_read(cdb, 6, data, 4), -1);
  EXPECT_EQ(c.exec_none(cdb, 6), -1);
  EXPECT_EQ(c.lock(1), -1);
  // Unlike lock, unlock answers 0 with no device.
  EXPECT_EQ(c.unlock(), 0);
  // AddRef and then Release both answer 1, so the answer is fixed and not a running count.
  EXPECT_EQ(c.AddRef(), 1);
  EXPECT_EQ(c.Release(), 1);
  void* out = nullptr;
  EXPECT_EQ(c.QueryInterface(100002, &out), -1);
}

TEST(ScannerConnector, forwards_exchanges_and_their_results) {
  FakeDevice device;
  // Results are chosen by the first command byte, so only the write fails and the 0x28 read below
  // still answers 0.
  device.results[0x2A] = 0x80004005L;
  CScannerConnector c;
  c.set(&device);
  char send[10] = {0x2A, 0, static_cast<char>(0x84), 0, 0, 0, 0, 0, 8, 0};
  char page[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(c.exec_write(send, 10, page, 8), 0x80004005L);
  char read[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 16, 0};
  char reply[16] = {};
  EXPECT_EQ(c.exec_read(read, 10, reply, 16), 0);
  EXPECT_EQ(static_cast<unsigned char>(reply[0]), 0x5E);
  char tur[6] = {};
  EXPECT_EQ(c.exec_none(tur, 6), 0);
  EXPECT_EQ(c.lock(3), 0);
  EXPECT_EQ(c.unlock(), 0);
  const auto sent = device.sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].data, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  // The argument of lock has to reach the device unchanged.
  EXPECT_EQ(device.lock_calls, std::vector<long>{3});
  EXPECT_EQ(device.unlock_calls, 1);
}

TEST(ScannerConnector, blocked_writes_answer_zero_unsent_but_reads_pass) {
  FakeDevice device;
  CScannerConnector c;
  c.set(&device);
  // Cleared after set so that only lines from the exchanges below are compared.
  vkt_test::clear_captured_logs();
  c.block();
  char scan[6] = {0x1B, 0, 0, 0, 1, 0};
  char windows[1] = {0};
  EXPECT_EQ(c.exec_write(scan, 6, windows, 1), 0);
  EXPECT_TRUE(device.sent().empty());
  // The whole list is compared, spelling included, so this also shows that a blocked write leaves
  // no cdb line.
  EXPECT_EQ(vkt_test::captured_log(vkt_test::LogSource::sdk),
            std::vector<std::string>{"SCSI comman is blocked."});
  char tur[6] = {};
  EXPECT_EQ(c.exec_none(tur, 6), 0);
  EXPECT_EQ(device.sent().size(), 1u);
  c.unblock();
  EXPECT_EQ(c.exec_write(scan, 6, windows, 1), 0);
  // Two commands in all: the one without data sent during the block and the write repeated after
  // it.
  EXPECT_EQ(device.sent().size(), 2u);
}

TEST(ScannerConnector, command_log_lines_show_block_and_at_most_64_data_bytes) {
  FakeDevice device;
  CScannerConnector c;
  c.set(&device);
  vkt_test::clear_captured_logs();
  // 0xAB is negative where char is signed. The expected "ab" fails if the byte is widened with its
  // sign, which would print as ffffffab.
  char tur[6] = {0x00, 0x01, 0, 0, static_cast<char>(0xAB), 0};
  c.exec_none(tur, 6);
  char send[10] = {0x2A, 0, 0, 0, 0, 0, 0, 0, 0x50, 0};
  // 80 bytes, 0x50 in the command, of which the line may show the first 64.
  std::vector<char> data(80, 0x0F);
  c.exec_write(send, 10, data.data(), 80);
  const auto lines = vkt_test::captured_log(vkt_test::LogSource::sdk);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "cdb:00 01 00 00 ab 00 ");
  // Two spaces stand before "data:" because each byte is followed by one and the label starts with
  // another.
  std::string expected = "cdb:2a 00 00 00 00 00 00 00 50 00  data:";
  for (int i = 0; i < 64; ++i) expected += "0f ";
  EXPECT_EQ(lines[1], expected);
}

TEST(ScannerConnector, read_is_logged_after_the_transfer) {
  FakeDevice device;
  CScannerConnector c;
  c.set(&device);
  vkt_test::clear_captured_logs();
  char read[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 2, 0};
  // Starts as zeros, so 5e in the logged line can only come from logging after the device has
  // filled the buffer.
  char reply[2] = {};
  c.exec_read(read, 10, reply, 2);
  EXPECT_EQ(vkt_test::captured_log(vkt_test::LogSource::sdk),
            std::vector<std::string>{"cdb:28 00 00 00 00 00 00 00 02 00  data:5e 5e "});
}

TEST(ScannerConnector, one_exchange_at_a_time_from_many_threads) {
  FakeDevice device;
  CScannerConnector c;
  c.set(&device);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread has its own command and reply buffers, so the connector and the device behind it
    // are all they share.
    threads.emplace_back([&c] {
      char read[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 16, 0};
      char reply[16];
      char tur[6] = {};
      for (int i = 0; i < 200; ++i) {
        c.exec_read(read, 10, reply, 16);
        c.exec_none(tur, 6);
      }
    });
  }
  for (auto& t : threads) t.join();
  // 4 threads times 200 rounds times 2 exchanges makes 1600, so none is lost. The peak of 1 below
  // shows that no two were inside the device together.
  EXPECT_EQ(device.sent().size(), 1600u);
  EXPECT_EQ(device.most_inside.load(), 1);
}

}  // namespace
