// Parsers of program output, the transport's command lengths and texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sane/devices.h"
#include "sane/kvdcore_binding.h"
#include "sane/program_output.h"
#include "sane/sti_transport.h"

namespace {

// The lengths follow the top three bits of the code: 000 (0x12, 0x1B) and 110 (0xC7, 0xDF) go with
// 6 bytes, 001 (0x28, 0x3B) and 111 (0xE0, 0xFF) with 10. The rows 0xDF and 0xE0 sit on either
// side of a group border, so a comparison that is off by one shows up here.
TEST(CommandLength, operation_codes_give_6_or_10_byte_blocks) {
  const struct {
    unsigned char code;
    unsigned long length;
  } cases[] = {{0x12, 6}, {0x28, 10}, {0x2A, 10}, {0x1B, 6}, {0xE4, 10}, {0xDF, 6}, {0xFF, 10}, {0x24, 10},
               {0x25, 10}, {0x31, 10}, {0x3B, 10}, {0xE0, 10}, {0x00, 6}, {0x03, 6}, {0xD8, 6}, {0xC7, 6}};
  // The cast to int makes a failure print the code as a hex number; an unsigned char would be
  // streamed as a character.
  for (const auto& c : cases) EXPECT_EQ(sanesdk::command_length(c.code), c.length) << std::hex << int(c.code);
}

// The fifth row has a prefix before "network:" and an IPv6 address written with dashes, because
// the colon already separates the fields. The dashes come back as they are. A name with too few
// fields, or of another kind such as usb, gives an empty text.
TEST(NetworkName, the_address_is_the_field_after_the_ip_version) {
  const struct {
    const char* name;
    const char* address;
  } cases[] = {{"network:4:192.0.2.7:scanner.local", "192.0.2.7"},
               {"network:4:192.0.2.7", "192.0.2.7"},
               {"network:", ""},
               {"network:4", ""},
               {"vkt600:network:6:fe80--1:host", "fe80--1"},
               {"usb:001:002", ""}};
  for (const auto& c : cases) EXPECT_EQ(sanesdk::network_address(c.name), c.address) << c.name;
}

// The hex fields are not padded: 0x0001 becomes 0x1 and 0x00EF becomes 0xef.
TEST(UsbInitString, ids_are_lower_case_hex_and_the_rest_decimal) {
  EXPECT_EQ(sanesdk::usb_init_string(0x1209, 0x0001, 1, 1, 2, 0), "0x1209:0x1:1:1:2:0");
  EXPECT_EQ(sanesdk::usb_init_string(0xABCD, 0x00EF, 0, 3, 4, 2), "0xabcd:0xef:0:3:4:2");
}

// Bus and device numbers are copied with their leading zeros, so "Bus 010" gives "usb:010:004". A
// number of zero or a missing field makes the line no match, and the search goes on to later
// lines, as in the fourth row. No match at all gives an empty text.
TEST(LsusbParser, lists_the_first_entry_with_vendor_and_product) {
  const long vendor = 0x1209, product = 0x0001;
  const struct {
    const char* output;
    const char* device;
  } cases[] = {
      {"Bus 010 Device 004: ID 1209:0001 Scanner\n", "usb:010:004"},
      {"Bus 002 Device 003: ID 1209:0001 a\nBus 003 Device 009: ID 1209:0001 b\n", "usb:002:003"},
      {"Bus 001 Device 002: ID 1209:0002 other model\n", ""},
      {"Bus 001 Device 002: ID 1209:0002 x\nBus 001 Device 005: ID 1209:0001 y\n", "usb:001:005"},
      {"Bus 000 Device 002: ID 1209:0001 bus zero\n", ""},
      {"Bus 001 Device 000: ID 1209:0001 device zero\n", ""},
      {"Bus 001 Dev 002: ID 1209:0001 no device field\n", ""},
      {"Device 002: ID 1209:0001 no bus field\n", ""},
      // the vendor id is a whole field, not part of another number
      {"Bus 001 Device 002: ID 11209:0001 x\n", ""},
      {"Bus 001 Device 002: ID 0001:1209 x\n", ""},
      {"Bus 001 Device 002: ID 4321:1209:0001\n", ""},
      // text ends right after the needle: nothing is read beyond it
      {"Bus 001 Device 002: ID 1209:", ""},
      {"Bus 001 Device 002: ID 1209:0001", "usb:001:002"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sanesdk::find_usb_device(c.output, vendor, product), c.device) << c.output;
}

// Four records leave one device: eth0 and eth1 report the same host and address, the third record
// is IPv6, and the fourth is another model.
TEST(AvahiParser, records_of_the_model_become_unique_ipv4_devices) {
  const std::string output =
      "= eth0 IPv4 Norva VK-A220 _scanner._tcp local\n"
      "   hostname = [scan1.local]\n"
      "   address = [192.0.2.10]\n"
      "   port = [9100]\n"
      "   txt = [\"mdl=NORVA VK-A220\"]\n"
      "= eth1 IPv4 Norva VK-A220 _scanner._tcp local\n"
      "   hostname = [scan1.local]\n"
      "   address = [192.0.2.10]\n"
      "   txt = [\"mdl=NORVA VK-A220\"]\n"
      "= eth0 IPv6 Norva VK-A220 _scanner._tcp local\n"
      "   hostname = [scan1.local]\n"
      "   address = [fe80::1]\n"
      "   txt = [\"mdl=NORVA VK-A220\"]\n"
      "= eth0 IPv4 Norva VK-B999 _scanner._tcp local\n"
      "   hostname = [other.local]\n"
      "   address = [192.0.2.11]\n"
      "   txt = [\"mdl=NORVA VK-B999\"]\n";
  std::vector<sanesdk::NetworkDevice> devices = sanesdk::parse_avahi_output(output, "VK-A220");
  // This must stop the test on failure, because the lines below index the first element.
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].ip_version, 4);
  EXPECT_EQ(devices[0].address, "192.0.2.10");
  EXPECT_EQ(devices[0].host_name, "scan1.local");
}

}  // namespace

// System programs run by absolute path from PATH's absolute directories,
// bounded in time and output (sane/program_output.h).
class ProgramRuns : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time apart. Tests in one process
  // share the directory: mkdir then fails because it exists, and script() simply overwrites files
  // of the same name.
  void SetUp() override {
    m_dir = ::testing::TempDir() + "program_runs_" + std::to_string(getpid());
    mkdir(m_dir.c_str(), 0700);
  }
  // Writes an executable shell script and returns its path. The file is closed before anything
  // runs it, since Linux refuses to execute a file that is still open for writing.
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = m_dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "#!/bin/sh\n%s\n", body.c_str());
    std::fclose(f);
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string m_dir;
};

TEST_F(ProgramRuns, only_absolute_path_elements_are_searched) {
  script("tool", "echo hi");
  EXPECT_EQ(sanesdk::find_program("tool", (m_dir + ":/usr/bin").c_str()), m_dir + "/tool");
  // The missing directory and the empty element are passed over, and the trailing slash of the
  // last element does not end up doubled in the result.
  EXPECT_EQ(sanesdk::find_program("tool", ("/nonexistent::" + m_dir + "/").c_str()), m_dir + "/tool");
  // Empty and relative elements stand for the working directory: skipped.
  char cwd[4096] = {};
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // With the script's own directory as working directory, a search that honoured "" or "." would
  // find the tool, so the empty answers below mean something.
  ASSERT_EQ(chdir(m_dir.c_str()), 0);
  EXPECT_EQ(sanesdk::find_program("tool", ":."), "");
  EXPECT_EQ(sanesdk::find_program("tool", "::/nonexistent"), "");
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(sanesdk::find_program("../tool", m_dir.c_str()), "");
}

TEST_F(ProgramRuns, a_program_that_closes_its_output_and_keeps_running_is_killed_at_the_time_limit) {
  // The shell closes its output before it starts either sleep, so the reader sees end of file at
  // once while the program lives on. A runner that waited only for end of file would miss the time
  // limit.
  script("closes", "echo partial\nexec >&-\nsleep 30 &\nexec sleep 30");
  // Ends at once; what it left running holds no output open.
  script("leaves", "sleep 1 >&- &\necho done");
  const std::string saved = getenv("PATH") ? getenv("PATH") : "";
  // The old PATH stays behind the test directory because the scripts themselves need to find
  // sleep.
  setenv("PATH", (m_dir + ":" + saved).c_str(), 1);
  sanesdk::ProgramBounds bounds;
  bounds.time_limit_ms = 300;
  std::string output;
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(sanesdk::run_program({"closes"}, &output, bounds), sanesdk::ProgramRun::kTimedOut);
  const auto took = std::chrono::steady_clock::now() - begun;
  EXPECT_LT(took, std::chrono::milliseconds(2000));
  // The lower bound shows that the run lasted to its limit and did not stop at end of file; the
  // upper bound shows that nobody waited for the 30 second sleeps.
  EXPECT_GE(took, std::chrono::milliseconds(300));
  // A run that timed out hands over no output, although "partial" had been written.
  EXPECT_EQ(output, "");
  // Killed with its group and reaped: nothing of it is left.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  // The sleep left behind lasts 1 second, longer than the 300 ms limit, so this answer shows that
  // only the program itself is waited for.
  EXPECT_EQ(sanesdk::run_program({"leaves"}, &output, bounds), sanesdk::ProgramRun::kRan);
  EXPECT_EQ(output, "done\n");
  setenv("PATH", saved.c_str(), 1);
}

TEST_F(ProgramRuns, a_hanging_program_is_killed_at_the_time_limit_with_what_it_started) {
  // Unlike the script "closes", both sleeps keep the output open here, so end of file never comes
  // before the limit.
  script("hang", "sleep 30 &\necho partial\nexec sleep 30");
  const std::string saved = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (m_dir + ":" + saved).c_str(), 1);
  std::string output;
  sanesdk::ProgramBounds bounds;
  bounds.time_limit_ms = 300;
  EXPECT_EQ(sanesdk::run_program({"hang"}, &output, bounds), sanesdk::ProgramRun::kTimedOut);
  EXPECT_EQ(output, "");
  script("flood", "yes");
  // The time limit is raised so that the byte limit is reached first. The program yes never ends
  // by itself; reaching max_bytes counts as a normal run, with the output cut to exactly that
  // size.
  bounds.time_limit_ms = 5000;
  bounds.max_bytes = 1000;
  EXPECT_EQ(sanesdk::run_program({"flood"}, &output, bounds), sanesdk::ProgramRun::kRan);
  EXPECT_EQ(output.size(), 1000u);
  script("quick", "echo \"$1\"");
  // The argument arrives as one "$1" with its blank, so no shell splits the words on the way.
  EXPECT_EQ(sanesdk::run_program({"quick", "a b"}, &output), sanesdk::ProgramRun::kRan);
  EXPECT_EQ(output, "a b\n");
  EXPECT_EQ(sanesdk::run_program({"no-such-program-here"}, &output), sanesdk::ProgramRun::kNotStarted);
  setenv("PATH", saved.c_str(), 1);
}
