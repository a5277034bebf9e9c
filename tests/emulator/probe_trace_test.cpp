// Golden trace of the exchanges that probe the scanner: TEST UNIT READY,
// MODE SENSE, INQUIRY, INQUIRY of the vital-product page, serial number.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/golden.h"
#include "tests/emulator/host.h"

using namespace emu_test;

namespace {

std::string trace_text(Host& h) {
  std::string text;
  for (const auto& line : h.model().trace().lines()) text += line + "\n";
  return text;
}

// The host's buffers may be larger than the allocation lengths; the device
// sends what the command block asks for.
void probe(Host& h) {
  h.run({0x00, 0, 0, 0, 0, 0});
  h.run({0x1A, 0x00, 0x03, 0x00, 0x0C, 0x00}, {}, 12);
  h.run({0x12, 0x00, 0x00, 0x00, 0x24, 0x00}, {}, 64);
  h.run({0x12, 0x01, 0xF0, 0x00, 0x40, 0x00}, {}, 64);
  h.run(cdb_read10(0x8C, 0, 128), {}, 128);
}

TEST(EmuProbeTrace, default_profile_matches_the_golden_trace) {
  Host h;
  probe(h);
  const std::string actual = trace_text(h);
  const std::string expected = vkt_test::golden_text("tests/emulator/golden/probe.trace", actual);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(vkt_test::trace_form_faults(expected), std::vector<std::string>{});
}

TEST(EmuProbeTrace, probe_replies_carry_identity_serial_and_log_size) {
  Host h;
  probe(h);
  EXPECT_EQ(h.violations(), 0u);
  emu::Reply serial = h.read(cdb_read10(0x8C, 0, 128));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&serial.data_in[108])), "A220E0001234");
}

}  // namespace

// Long polling runs keep the in-memory trace bounded: the last lines stay,
// the file (when named) gets them all, violations are all counted.
TEST(EmuProbeTrace, memory_keeps_only_the_last_lines_and_the_file_gets_all) {
  const std::string path = ::testing::TempDir() + "/ring.trace";
  std::remove(path.c_str());
  const size_t total = emu::Trace::kKeptLines + 1000;
  {
    emu::Trace trace(path);
    for (size_t n = 0; n < total; ++n) trace.violation("line " + std::to_string(n));
    const std::vector<std::string> kept = trace.lines();
    ASSERT_EQ(kept.size(), emu::Trace::kKeptLines);
    EXPECT_EQ(kept.front(), "violation line 1000");
    EXPECT_EQ(kept.back(), "violation line " + std::to_string(total - 1));
    EXPECT_EQ(trace.violation_count(), total);
  }
  std::ifstream in(path);
  size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  EXPECT_EQ(lines, total);
  std::remove(path.c_str());
}
