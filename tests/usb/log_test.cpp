// The transport log and its SCSI trace. Runs inside the harness sandbox: it
// creates and reads files in the private /tmp.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "tests/usb/transport_fixture.h"

namespace usbtest {
namespace {

// The log is on only if a file of this name is found and accepted. Its content plays no part, as
// the tests create it empty.
const char kMarker[] = "/tmp/zelusb.log";

// The process id is part of the name. This matches the driver's file because the library is loaded
// into the test's own process.
std::string own_log_path() { return "/tmp/zelusb_" + std::to_string(getpid()) + ".log"; }

// Creates an empty file, and empties one that already exists.
void create_file(const std::string& path) { std::ofstream(path).close(); }

// A missing or unreadable file gives an empty string, so a comparison with "" does not tell it
// from an empty file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "[zelusb]" and the time as ctime writes it ("Sat Dec 19 04:14:04 2026"), then a blank.
constexpr size_t kFrameSize = 8 + 24 + 1;

bool has_frame(const std::string& line) {
  // The length is checked first, which keeps all the fixed positions below inside the line.
  if (line.size() < kFrameSize || line.compare(0, 8, "[zelusb]") != 0) return false;
  const char* time = line.c_str() + 8;
  // Blanks stand at 3, 7, 10 and 19 of the ctime text, and 24 is the blank after it. ctime pads
  // the day to two places, so the positions are the same on each day of the month.
  for (size_t i : {3, 7, 10, 19, 24}) {
    if (time[i] != ' ') return false;
  }
  // The cast is needed because isdigit is undefined for a negative char.
  return time[13] == ':' && time[16] == ':' && isdigit(static_cast<unsigned char>(time[23]));
}

// The texts of the log lines, without "[zelusb]<time> ", after checking
// that every line has that frame and ends with CR LF.
std::vector<std::string> log_texts() {
  std::string content = read_file(own_log_path());
  std::vector<std::string> texts;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "unterminated line";
    // EXPECT does not leave the loop. Without this break, npos + 2 would wrap to 1 and the scan
    // would start again near the beginning, without end.
    if (end == std::string::npos) break;
    std::string line = content.substr(start, end - start);
    EXPECT_TRUE(has_frame(line)) << line;
    // A line without a proper frame is kept whole, so it can still be seen in a failure and no
    // part of it is cut off by guesswork.
    texts.push_back(has_frame(line) ? line.substr(kFrameSize) : line);
    start = end + 2;
  }
  return texts;
}

bool has_text(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// For lines whose end changes from run to run, such as a handle value. A text shorter than the
// prefix does not match.
bool has_prefix(const std::vector<std::string>& texts, const std::string& prefix) {
  for (const std::string& text : texts) {
    if (text.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

class UsbLogTest : public TransportTest {
 protected:
  void SetUp() override {
    // Checked before the base set-up. A fatal failure in SetUp makes GoogleTest skip the test
    // body, so outside the sandbox no test here touches /tmp.
    ASSERT_NE(getenv("VKT_SANDBOX"), nullptr) << "log tests must run inside the sandbox";
    TransportTest::SetUp();
  }
  // The marker alone: the process's log file is created by the first line.
  void enable_log() { create_file(kMarker); }
};

TEST_F(UsbLogTest, open_and_exchange_are_logged_with_scsi_trace) {
  // The marker must exist before open(), because creating the object already writes lines and the
  // first of them decides whether the log is on.
  enable_log();
  const Bytes answer = {0x06, 0x00, 0x02, 0x02, 0x1F, 0x00};
  device_->replies[0x12] = emu::Reply{0x00, answer};
  // Kept in a variable because the log repeats the init string word for word.
  std::string init = default_init_string(1, 0);
  open(init);
  const uint8_t inquiry[6] = {0x12, 0x00, 0x00, 0x00, 0x06, 0x00};
  uint8_t data[6];
  ASSERT_EQ(usb_->exec_read(inquiry, 6, data, 6), 0);
  // Releasing the object writes the uninit lines, so it must happen before the log is read.
  usb_.reset();
  std::vector<std::string> texts = log_texts();
  for (const std::string& expected :
       {std::string("CreateZelUSB2() start"), std::string("CreateZelUSB2() end"), "CZelUSB::init(" + init + ") start",
        std::string("protocol version 1"), std::string("stall type 0"), std::string("endpoint[READ] 1"),
        std::string("endpoint[WRITE] 2"), "CZelUSB::init(" + init + ") end",
        std::string("[SCSI]cdb:12 00 00 00 06 00  data:06 00 02 02 1f 00 "), std::string("CZelUSB::uninit() start"),
        std::string("CZelUSB::uninit() end")}) {
    // has_text searches the whole log, so this loop proves that the lines are there but not their
    // order.
    EXPECT_TRUE(has_text(texts, expected)) << expected;
  }
  // The rest of this line is a handle value that cannot be known beforehand.
  EXPECT_TRUE(has_prefix(texts, "handle is 0x"));
}

TEST_F(UsbLogTest, write_trace_shows_at_most_64_data_bytes_and_none_shows_no_data) {
  enable_log();
  open(default_init_string());
  // The length bytes 00 00 64 declare 100, the size of the data below, so the trace limit of 64 is
  // well exceeded.
  Bytes send = {0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00};
  Bytes data(100, 0xAB);
  ASSERT_EQ(usb_->exec_write(send.data(), 10, data.data(), 100), 0);
  const uint8_t unit_ready[6] = {};
  ASSERT_EQ(usb_->exec_none(unit_ready, 6), 0);
  std::string expected_write = "[SCSI]cdb:2a 00 00 00 00 00 00 00 64 00  data:";
  // Each byte is written as two digits and a blank. The whole line is compared, so a 65th byte
  // would make the check fail.
  for (int i = 0; i < 64; ++i) expected_write += "ab ";
  std::vector<std::string> texts = log_texts();
  EXPECT_TRUE(has_text(texts, expected_write));
  // A command without data ends after its bytes, with no "data:" part.
  EXPECT_TRUE(has_text(texts, "[SCSI]cdb:00 00 00 00 00 00 "));
}

// Status and ready-state lines: status 2 is silent, any other failure status
// is named, a device-error state logs its low 7 bits.
struct StatusLogCase {
  const char* name;
  // The SCSI status the device answers with. It is not reached when an error code is set, since
  // the exchange then ends at the ready reply.
  uint8_t status;
  uint8_t error_code;  // 0: no device error
  const char* line;    // expected text, or nullptr
  const char* absent;  // prefix that must not appear
};
inline void PrintTo(const StatusLogCase& c, std::ostream* os) { *os << c.name; }

class UsbStatusLogTest : public UsbLogTest, public ::testing::WithParamInterface<StatusLogCase> {};

TEST_P(UsbStatusLogTest, failure_lines_follow_the_status) {
  const StatusLogCase& c = GetParam();
  enable_log();
  device_->replies[0x00] = emu::Reply{c.status, {}};
  // The fault acts in the command phase, so the failure comes before any status is read. That is
  // why the device-error case forbids a scanner_status line.
  if (c.error_code != 0) {
    device_->faults.push_back({0x00, emu::Phase::command,
                               fault_of(emu::UsbFault::device_error, emu::Phase::command, 0, c.error_code)});
  }
  open(default_init_string(1));
  const uint8_t unit_ready[6] = {};
  EXPECT_EQ(usb_->exec_none(unit_ready, 6), ZELUSB_E_FAIL);
  std::vector<std::string> texts = log_texts();
  if (c.line != nullptr) {
    EXPECT_TRUE(has_text(texts, c.line)) << c.line;
  }
  if (c.absent != nullptr) {
    EXPECT_FALSE(has_prefix(texts, c.absent));
  }
  // The caller's own error line is written in each case, even for status 2, which has no line of
  // its own. The number is 0x80004005 read as a signed 32-bit value.
  EXPECT_TRUE(has_text(texts, "exec_none() error -2147467259"));
}

// In the last case the device sends state 0x85. The log shows its low 7 bits, 0x85 & 0x7F, which
// is 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsbStatusLogTest,
    ::testing::Values(StatusLogCase{"check_condition", 0x02, 0, nullptr, "scanner_status"},
                      StatusLogCase{"busy_status", 0x08, 0, "scanner_status is 8 0 none", nullptr},
                      StatusLogCase{"device_error_0x85", 0x00, 5, "error(5) 0 none", "scanner_status"}),
    [](const ::testing::TestParamInfo<StatusLogCase>& info) { return std::string(info.param.name); });

TEST_F(UsbLogTest, oversized_write_is_logged_with_its_size) {
  enable_log();
  open(default_init_string());
  // The length bytes 00 28 05 are 0x2805, or 10245, one byte above the limit. The number in the
  // log line is the length passed by the caller.
  Bytes send = {0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x05, 0x00};
  Bytes data(10245);
  EXPECT_EQ(usb_->exec_write(send.data(), 10, data.data(), 10245), ZELUSB_E_FAIL);
  EXPECT_TRUE(has_text(log_texts(), "ERROR: not supported command! data size = 10245"));
}

TEST_F(UsbLogTest, stall_recovery_is_logged_between_start_and_end) {
  enable_log();
  // The stall hits the status read, so the command and the ready reply have already passed when
  // the recovery starts.
  device_->faults.push_back({0x00, emu::Phase::status, fault_of(emu::UsbFault::stall, emu::Phase::status)});
  // The second argument is the stall type. Here it is 1, which returns as the number in
  // "clear_stall(1)".
  open(default_init_string(1, 1));
  const uint8_t unit_ready[6] = {};
  EXPECT_EQ(usb_->exec_none(unit_ready, 6), ZELUSB_E_TRANSFER);
  std::vector<std::string> texts = log_texts();
  // Error -9 is LIBUSB_ERROR_PIPE, the way libusb reports a stalled endpoint. The two lines of the
  // recovery must follow it directly, so their positions are compared and not just their presence.
  auto failed = std::find(texts.begin(), texts.end(), "libusb_bulk_transfer(read)  error -9");
  ASSERT_NE(failed, texts.end());
  // Makes sure that both following lines exist before they are read.
  ASSERT_LT(failed + 2, texts.end());
  EXPECT_EQ(*(failed + 1), "clear_stall(1) start");
  EXPECT_EQ(*(failed + 2), "clear_stall() end");
}

TEST_F(UsbLogTest, long_text_is_cut_to_1023_characters) {
  enable_log();
  // The 2000 added zeros make the text longer than a log line can hold.
  std::string init = default_init_string() + std::string(2000, '0');
  IZelUSBLinux2* object = nullptr;
  ASSERT_EQ(create_(&object), 0);
  usb_.reset(object);
  usb_->init(init.c_str());
  std::vector<std::string> texts = log_texts();
  ASSERT_GE(texts.size(), 3u);
  // Entries 0 and 1 are the start and end lines of the factory, so entry 2 is the start line of
  // init. The limit of 1023 counts the text alone, as log_texts has already removed the 33
  // characters of the frame.
  EXPECT_EQ(texts[2].size(), 1023u);
  EXPECT_EQ(texts[2].compare(0, 14, "CZelUSB::init("), 0);
}

TEST_F(UsbLogTest, without_marker_nothing_is_written) {
  // The log file is made beforehand, so the final check reads a file that really exists and would
  // show any line added to it.
  create_file(own_log_path());
  open(default_init_string());
  const uint8_t unit_ready[6] = {};
  usb_->exec_none(unit_ready, 6);
  create_file(kMarker);  // too late: the switch is decided once per process
  usb_->exec_none(unit_ready, 6);
  EXPECT_EQ(read_file(own_log_path()), "");
}

TEST_F(UsbLogTest, the_marker_makes_the_first_line_create_a_private_log_file) {
  create_file(kMarker);
  open(default_init_string());
  struct stat info;
  // lstat does not follow a symbolic link, so S_ISREG holds only for a real file under this name.
  ASSERT_EQ(lstat(own_log_path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // The mask covers the set-id and sticky bits as well as the permissions: nobody but the owner
  // may read or write the log.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_TRUE(has_prefix(log_texts(), "CZelUSB::init("));
}

// A marker that another user could have planted switches nothing on: the
// rule every marker of the driver follows.
struct RefusedMarkerCase {
  const char* name;
  // A plain function pointer, so the lambdas below must not capture anything.
  void (*plant)();
};
inline void PrintTo(const RefusedMarkerCase& c, std::ostream* os) { *os << c.name; }

class UsbRefusedMarkerTest : public UsbLogTest, public ::testing::WithParamInterface<RefusedMarkerCase> {};

TEST_P(UsbRefusedMarkerTest, the_log_stays_off_and_no_file_is_made) {
  // The marker has to be planted before open(). An ASSERT that fails inside plant leaves only that
  // function, and the test goes on after it.
  GetParam().plant();
  open(default_init_string());
  const uint8_t unit_ready[6] = {};
  // A refused marker only keeps the log off. The exchange itself must work as usual.
  ASSERT_EQ(usb_->exec_none(unit_ready, 6), 0);
  struct stat info;
  // lstat must find no entry at all, so even an empty log file would fail the test.
  EXPECT_NE(lstat(own_log_path().c_str(), &info), 0) << "the log file was made";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsbRefusedMarkerTest,
    ::testing::Values(
        RefusedMarkerCase{"fifo", [] { ASSERT_EQ(mkfifo(kMarker, 0666), 0); }},
        RefusedMarkerCase{"symbolic_link_to_an_own_file",
                          [] {
                            // The link leads to a regular file of the same user, so the link
                            // itself is the only reason for a refusal.
                            create_file("/tmp/own");
                            ASSERT_EQ(symlink("/tmp/own", kMarker), 0);
                          }},
        RefusedMarkerCase{"second_link",
                          [] {
                            // Both names are regular files of the same user. Only the link count
                            // of 2 sets this marker apart.
                            create_file("/tmp/own");
                            ASSERT_EQ(link("/tmp/own", kMarker), 0);
                          }},
        RefusedMarkerCase{"another_users_file",
                          [] {
                            // The mode is set outright so that the umask plays no part, and the
                            // owner is what makes this marker different. Giving a file away needs
                            // privileges, hence the message about the sandbox.
                            create_file(kMarker);
                            chmod(kMarker, 0644);
                            ASSERT_EQ(chown(kMarker, 65534, 65534), 0) << "the sandbox cannot give files away";
                          }},
        RefusedMarkerCase{"directory", [] { ASSERT_EQ(mkdir(kMarker, 0755), 0); }}),
    [](const ::testing::TestParamInfo<RefusedMarkerCase>& info) { return std::string(info.param.name); });

TEST_F(UsbLogTest, hard_linked_log_file_is_left_alone) {
  create_file(kMarker);
  create_file("/tmp/elsewhere");
  // The marker is good here, so the log is wanted and only its target is refused. Anything written
  // through the second name would show up in /tmp/elsewhere.
  ASSERT_EQ(link("/tmp/elsewhere", own_log_path().c_str()), 0);
  open(default_init_string());
  EXPECT_EQ(read_file("/tmp/elsewhere"), "");
}

TEST_F(UsbLogTest, symlinked_log_file_is_left_alone) {
  create_file(kMarker);
  create_file("/tmp/elsewhere");
  // The same check with a symbolic link: following it would put the log lines into the file it
  // points to.
  ASSERT_EQ(symlink("/tmp/elsewhere", own_log_path().c_str()), 0);
  open(default_init_string());
  EXPECT_EQ(read_file("/tmp/elsewhere"), "");
}

}  // namespace
}  // namespace usbtest

namespace usbtest {
namespace {

// Open and transfer failures each leave their line.
struct FailureLogCase {
  const char* name;
  // Runs on the emulated device before init, so it can upset the opening as well as the later
  // exchange.
  void (*arrange)(ScriptedDevice&);
  const char* init_suffix;  // after "vendor:product"; nullptr: other product id
  std::string line;
};
inline void PrintTo(const FailureLogCase& c, std::ostream* os) { *os << c.name; }

class UsbFailureLogTest : public UsbLogTest, public ::testing::WithParamInterface<FailureLogCase> {};

TEST_P(UsbFailureLogTest, failure_is_logged_with_its_line) {
  const FailureLogCase& c = GetParam();
  enable_log();
  c.arrange(*device_);
  IZelUSBLinux2* object = nullptr;
  ASSERT_EQ(create_(&object), 0);
  usb_.reset(object);
  char init[128];
  // A suffix goes with the real ids. Without one, the product id 0xbeef matches no device and the
  // open fails.
  if (c.init_suffix != nullptr) {
    snprintf(init, sizeof init, "0x%lx:0x%lx%s", static_cast<unsigned long>(VKT_USB_VENDOR_ID),
             static_cast<unsigned long>(VKT_USB_PRODUCT_ID), c.init_suffix);
  } else {
    snprintf(init, sizeof init, "0x%lx:0xbeef:1:1:2:0", static_cast<unsigned long>(VKT_USB_VENDOR_ID));
  }
  // The absent scanner and the refused claim fail in init, so they skip the exchange. The other
  // cases open and must then break in a transfer.
  if (usb_->init(init) == ZELUSB_INIT_OPEN) {
    const uint8_t inquiry[6] = {0x12, 0x00, 0x00, 0x00, 0x06, 0x00};
    uint8_t data[6];
    EXPECT_EQ(usb_->exec_read(inquiry, 6, data, 6), ZELUSB_E_TRANSFER);
  }
  std::vector<std::string> texts = log_texts();
  EXPECT_TRUE(has_text(texts, c.line)) << c.line;
}

// For the case that needs no change to the device, so that arrange can be called without a null
// check.
void nothing(ScriptedDevice&) {}
void refuse_claim(ScriptedDevice& device) { device.refuse_claim = true; }
// The reply has 6 bytes and 6 are granted, but the data transfer stops after 2. Unlike a smaller
// grant, this breaks a promise and is an error.
void short_data(ScriptedDevice& device) {
  device.replies[0x12] = emu::Reply{0x00, {1, 2, 3, 4, 5, 6}};
  device.faults.push_back({0x12, emu::Phase::data_in, fault_of(emu::UsbFault::short_transfer, emu::Phase::data_in, 2)});
}
// Stalls the command block itself, the first transfer of the exchange.
void stall_command(ScriptedDevice& device) {
  device.faults.push_back({0x12, emu::Phase::command, fault_of(emu::UsbFault::stall, emu::Phase::command)});
}

// The line contains the vendor id from the build's macro, so it is put together at run time.
std::string absent_line() {
  char text[96];
  snprintf(text, sizeof text, "libusb_open_device_with_vid_pid(m_ctx, 0x%x, 0xbeef) error",
           static_cast<unsigned>(VKT_USB_VENDOR_ID));
  return text;
}

// The last two cases arrange the same stall and look for different lines: one failed command
// leaves a line from the transfer and another that names the opcode. Their suffix starts with :0,
// which selects framing 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsbFailureLogTest,
    ::testing::Values(
        FailureLogCase{"scanner_absent", nothing, nullptr, absent_line()},
        FailureLogCase{"claim_refused", refuse_claim, ":1:1:2:0", "libusb_claim_interface() errror -6 (LIBUSB_ERROR_BUSY)"},
        FailureLogCase{"short_data", short_data, ":1:1:2:0",
                       "ERROR:actual!=data_size: return_size is 2, data_size is  6"},
        FailureLogCase{"framing0_command_stall", stall_command, ":0:1:2:0", "bulk_write(0x12) error"},
        FailureLogCase{"framing0_write_error_line", stall_command, ":0:1:2:0", "libusb_bulk_transfer(write) error -9"}),
    [](const ::testing::TestParamInfo<FailureLogCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace usbtest
