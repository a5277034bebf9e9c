// Device listing, open and close through the backend's entry points, with
// the fake core and transport in the sandbox's /opt/Norva/vka220/.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "build_config.h"
#include "tests/sane/backend_loader.h"

namespace {

// Runs device listing, opening and closing against fake libraries that a test swaps in the install
// directory. The fixture only initialises the backend, so a test first lays its libraries, ini
// files and environment variables and then opens the device itself. Results are observed from
// several sides: the returned status, the journal of calls kept by the fake core, whether the
// libraries are still loaded, and what was printed. The log test stands apart from the fixture and
// makes its own init and exit calls.
const std::string kFakes = VKT_FAKES_DIR;
const std::string kCore = std::string(kLibraryDir) + "KvdCore.so";
const std::string kTransport = std::string(kLibraryDir) + "ZelUSBLinux.so";

// The exit in TearDown also closes a handle that a failed assertion left open, so a test that
// stops early does not keep the scanner busy.
class EntryPoints : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(backend().init(nullptr, nullptr), SANE_STATUS_GOOD); }
  void TearDown() override { backend().exit(); }
};

// Flattens the null-terminated device array into one "name|vendor|model|type" line per device, so
// a test compares the whole list at once. A null list gives the same empty text as a list without
// devices; pass status to tell an error from an empty result. The array stays the backend's and is
// not freed here.
std::string list_devices(SANE_Status* status = nullptr) {
  const SANE_Device** list = nullptr;
  SANE_Status s = backend().get_devices(&list, SANE_FALSE);
  if (status) *status = s;
  std::string out;
  for (int i = 0; list && list[i]; ++i)
    out += std::string(list[i]->name) + "|" + list[i]->vendor + "|" + list[i]->model + "|" + list[i]->type + "\n";
  return out;
}

TEST_F(EntryPoints, init_reports_version_1_0_0) {
  SANE_Int version = 0;
  EXPECT_EQ(backend().init(&version, nullptr), SANE_STATUS_GOOD);
  // A SANE version code keeps the major number in the top byte, then the minor and the build:
  // 1.0.0 is 1 << 24.
  EXPECT_EQ(version, 1 << 24);
}

TEST_F(EntryPoints, lists_the_scanner_that_lsusb_shows) {
  SANE_Status status;
  EXPECT_EQ(list_devices(&status), "usb:001:002|NORVA|VK-A220|sheetfed scanner\n");
  EXPECT_EQ(status, SANE_STATUS_GOOD);
  EXPECT_EQ(backend().get_devices(nullptr, SANE_FALSE), SANE_STATUS_INVAL);
}

// Both a listing without the scanner and a failing lsusb count as "no devices", not as an error,
// so a frontend that asks several backends can carry on.
TEST_F(EntryPoints, no_matching_scanner_gives_an_empty_list_and_good_status) {
  write_file("/tmp/lsusb.txt", "Bus 001 Device 002: ID 1d6b:0002 Linux Foundation 2.0 root hub\n");
  setenv("VKT_FAKE_LSUSB", "/tmp/lsusb.txt", 1);
  SANE_Status status;
  EXPECT_EQ(list_devices(&status), "");
  EXPECT_EQ(status, SANE_STATUS_GOOD);
  unsetenv("VKT_FAKE_LSUSB");
  EXPECT_EQ(list_devices(&status), "");  // lsusb fails outright
  EXPECT_EQ(status, SANE_STATUS_GOOD);
}

TEST_F(EntryPoints, backend_ini_names_model_type_and_product_id) {
  // The ini gives the product id in decimal while lsusb prints hexadecimal: 4660 is 0x1234. Of the
  // two lines below, which share the vendor id, only the first therefore matches, and its bus 003
  // and device 011 become the device name.
  write_file("/opt/Norva/vkt600/vkt600.sane.ini", "[SANE]\ntype=test scanner\npid=4660\nname=VK-B300\n");
  char line[128];
  snprintf(line, sizeof line, "Bus 003 Device 011: ID %04lx:1234 other\nBus 004 Device 012: ID %04lx:0001 x\n",
           VKT_USB_VENDOR_ID, VKT_USB_VENDOR_ID);
  write_file("/tmp/lsusb.txt", line);
  setenv("VKT_FAKE_LSUSB", "/tmp/lsusb.txt", 1);
  EXPECT_EQ(list_devices(), "usb:003:011|NORVA|VK-B300|test scanner\n");
}

TEST_F(EntryPoints, a_simulation_build_of_the_transport_lists_the_simulated_device) {
  lay_library("ZelUSBLinux.so", kFakes + "/sim/ZelUSBLinux.so");
  std::string out = capture_stdout([] { EXPECT_EQ(list_devices(), "usb:46010:9999|NORVA|VK-A220|simulation scanner\n"); });
  EXPECT_EQ(out, "");
  // The transport alone decides this listing, so the backend has to load it to find out; it must
  // not stay loaded once the list is made.
  EXPECT_FALSE(is_loaded(kTransport));
}

TEST_F(EntryPoints, open_initialises_and_probes_the_core_with_the_transport) {
  FakeCoreAccess core;
  SANE_Handle handle = nullptr;
  ASSERT_EQ(backend().open("usb:001:002", &handle), SANE_STATUS_GOOD);
  ASSERT_NE(handle, nullptr);
  std::string journal = core.journal();
  // Position 0 means that init is the very first call the core sees.
  EXPECT_EQ(journal.find("init VK-A220 /opt/Norva/vka220/ size=32\n"), 0u) << journal;
  EXPECT_NE(journal.find("probe transport=yes tur=0\n"), std::string::npos) << journal;
  // Emptying the journal here leaves only the calls made by close, whose order is checked exactly:
  // terminate comes before uninit.
  core.clear();
  backend().close(handle);
  EXPECT_EQ(core.journal(), "terminate\nuninit\n");
}

TEST_F(EntryPoints, close_unloads_the_core_and_the_transport) {
  SANE_Handle handle = nullptr;
  // Open does not compare the name with the device list, so an arbitrary one works. The two checks
  // that the libraries are loaded give the later "not loaded" checks their meaning.
  ASSERT_EQ(backend().open("anything", &handle), SANE_STATUS_GOOD);
  EXPECT_TRUE(is_loaded(kCore));
  EXPECT_TRUE(is_loaded(kTransport));
  backend().close(handle);
  EXPECT_FALSE(is_loaded(kCore));
  EXPECT_FALSE(is_loaded(kTransport));
}

TEST_F(EntryPoints, exit_closes_a_handle_left_open) {
  FakeCoreAccess core;
  SANE_Handle handle = nullptr;
  ASSERT_EQ(backend().open("usb:001:002", &handle), SANE_STATUS_GOOD);
  core.clear();
  backend().exit();
  EXPECT_EQ(core.journal(), "terminate\nuninit\n");
  // The test has already called exit, so the backend is initialised again to give TearDown's exit
  // a matching init.
  ASSERT_EQ(backend().init(nullptr, nullptr), SANE_STATUS_GOOD);
}

// One way for an open to fail. The library paths are relative to kFakes, and a null env_name means
// that the case needs no environment variable.
struct OpenFailure {
  const char* what;
  const char* core;       // library laid as KvdCore.so ("" removes it)
  const char* transport;  // library laid as ZelUSBLinux.so ("" removes it)
  const char* env_name;
  const char* env_value;
};

TEST_F(EntryPoints, failed_opens_answer_io_error_leave_nothing_loaded_and_print_nothing) {
  // The first three cases break the core and the last three the transport. In "transport without
  // factory" the core library is laid under the transport's name: the file exists but does not
  // offer what the backend looks for.
  const OpenFailure cases[] = {
      {"core missing", "", "/lib/ZelUSBLinux.so", nullptr, nullptr},
      {"core without KvdProbeEx", "/noprobe/KvdCore.so", "/lib/ZelUSBLinux.so", nullptr, nullptr},
      {"probe fails", "/lib/KvdCore.so", "/lib/ZelUSBLinux.so", "VKT_FAKECORE_PROBE_ERROR", "2"},
      {"transport missing", "/lib/KvdCore.so", "", nullptr, nullptr},
      {"transport without factory", "/lib/KvdCore.so", "/lib/KvdCore.so", nullptr, nullptr},
      {"scanner not found", "/lib/KvdCore.so", "/lib/ZelUSBLinux.so", "VKT_FAKEUSB_INIT_RESULT", "1"},
  };
  for (const OpenFailure& c : cases) {
    // Both libraries are laid anew for every case, since the case before may have removed or
    // replaced one of them.
    lay_library("KvdCore.so", *c.core ? kFakes + c.core : "");
    lay_library("ZelUSBLinux.so", *c.transport ? kFakes + c.transport : "");
    if (c.env_name) setenv(c.env_name, c.env_value, 1);
    // The made-up handle value shows whether a failed open writes to the caller's variable: it has
    // to come back unchanged.
    SANE_Handle handle = reinterpret_cast<SANE_Handle>(0x1);
    SANE_Status status = SANE_STATUS_GOOD;
    std::string out = capture_stdout([&] { status = backend().open("usb:001:002", &handle); });
    EXPECT_EQ(status, SANE_STATUS_IO_ERROR) << c.what;
    EXPECT_EQ(handle, reinterpret_cast<SANE_Handle>(0x1)) << c.what;
    EXPECT_EQ(out, "") << c.what;
    // The cases lay no other files than these three, so asking for all of them covers whatever was
    // loaded before the failure.
    EXPECT_FALSE(is_loaded(kFakes + "/lib/KvdCore.so")) << c.what;
    EXPECT_FALSE(is_loaded(kFakes + "/noprobe/KvdCore.so")) << c.what;
    EXPECT_FALSE(is_loaded(kFakes + "/lib/ZelUSBLinux.so")) << c.what;
    if (c.env_name) unsetenv(c.env_name);
  }
}

TEST_F(EntryPoints, a_name_holding_network_selects_the_network_transport) {
  // No ZelNWLinux.so is laid out: the network transport cannot load, while
  // the USB transport would have opened.
  for (const char* name : {"network:4:192.0.2.7:scanner.local", "usb:networkish"}) {
    SANE_Handle handle = nullptr;
    EXPECT_EQ(backend().open(name, &handle), SANE_STATUS_IO_ERROR) << name;
  }
  // With the USB fake laid under the network transport's name, the same device name opens. The
  // failures above therefore came from the missing library and not from the name.
  lay_library("ZelNWLinux.so", kFakes + "/lib/ZelUSBLinux.so");
  SANE_Handle handle = nullptr;
  ASSERT_EQ(backend().open("network:4:192.0.2.7:scanner.local", &handle), SANE_STATUS_GOOD);
  backend().close(handle);
}

// The core is initialised before the probe function is found missing, so the failure path has to
// undo that step. It calls uninit but not terminate, unlike a close after a successful open, which
// calls both.
TEST_F(EntryPoints, a_core_without_probe_is_still_uninitialised) {
  lay_library("KvdCore.so", kFakes + "/noprobe/KvdCore.so");
  FakeCoreAccess core;
  SANE_Handle handle = nullptr;
  EXPECT_EQ(backend().open("usb:001:002", &handle), SANE_STATUS_IO_ERROR);
  std::string journal = core.journal();
  EXPECT_NE(journal.find("init "), std::string::npos) << journal;
  EXPECT_NE(journal.find("uninit\n"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("terminate"), std::string::npos) << journal;
}

TEST_F(EntryPoints, null_arguments_are_refused_without_writes) {
  SANE_Handle handle = nullptr;
  EXPECT_EQ(backend().open(nullptr, &handle), SANE_STATUS_INVAL);
  EXPECT_EQ(backend().open("usb:001:002", nullptr), SANE_STATUS_INVAL);
  EXPECT_EQ(handle, nullptr);
  SANE_Parameters params;
  SANE_Int length = 99;
  SANE_Byte buffer[4];
  EXPECT_EQ(backend().get_parameters(nullptr, &params), SANE_STATUS_INVAL);
  EXPECT_EQ(backend().start(nullptr), SANE_STATUS_INVAL);
  EXPECT_EQ(backend().read(nullptr, buffer, 4, &length), SANE_STATUS_INVAL);
  // Even without a handle, read sets the length to 0, so a caller that ignores the status does not
  // use up stale bytes.
  EXPECT_EQ(length, 0);
  EXPECT_EQ(backend().control_option(nullptr, 0, SANE_ACTION_GET_VALUE, &length, nullptr), SANE_STATUS_INVAL);
  EXPECT_EQ(backend().get_option_descriptor(nullptr, 0), nullptr);
  EXPECT_EQ(backend().set_io_mode(nullptr, SANE_FALSE), SANE_STATUS_INVAL);
  EXPECT_EQ(backend().get_select_fd(nullptr, nullptr), SANE_STATUS_INVAL);
  // Cancel and close return nothing, so the test is simply that they come back from a null handle.
  backend().cancel(nullptr);
  backend().close(nullptr);

  ASSERT_EQ(backend().open("usb:001:002", &handle), SANE_STATUS_GOOD);
  EXPECT_EQ(backend().get_parameters(handle, nullptr), SANE_STATUS_INVAL);
  EXPECT_EQ(backend().read(handle, buffer, 4, nullptr), SANE_STATUS_INVAL);
  EXPECT_EQ(backend().control_option(handle, 1, SANE_ACTION_GET_VALUE, nullptr, nullptr), SANE_STATUS_INVAL);
  backend().close(handle);
}

// Returns the whole file as text. A file that cannot be opened gives an empty string, so a missing
// record shows up as a failed comparison.
std::string read_text(const char* path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The recorded string is vendor:product:protocol:endpoint_read:endpoint_write:clear_stall, with
// the two ids in hexadecimal. The second half changes every field but the vendor, so 1:1:2:0
// becomes 2:3:4:1 and pid 4660 becomes 0x1234. No new init lies between the two opens, which means
// that the ini files are read again at open.
TEST_F(EntryPoints, the_transport_gets_ids_and_the_product_ini_usb_section) {
  setenv("VKT_FAKEUSB_INIT_RECORD", "/tmp/init_string.txt", 1);
  SANE_Handle handle = nullptr;
  ASSERT_EQ(backend().open("usb:001:002", &handle), SANE_STATUS_GOOD);
  backend().close(handle);
  char expected[64];
  snprintf(expected, sizeof expected, "0x%lx:0x%lx:1:1:2:0", VKT_USB_VENDOR_ID, VKT_USB_PRODUCT_ID);
  EXPECT_EQ(read_text("/tmp/init_string.txt"), expected);

  write_file("/opt/Norva/vkt600/vkt600.sane.ini", "[SANE]\npid=4660\n");
  write_file("/opt/Norva/vka220/vka220.ini", "[USB]\nprotocol=2\nendpoint_read=3\nendpoint_write=4\nclear_stall=1\n");
  ASSERT_EQ(backend().open("usb:001:002", &handle), SANE_STATUS_GOOD);
  backend().close(handle);
  snprintf(expected, sizeof expected, "0x%lx:0x1234:2:3:4:1", VKT_USB_VENDOR_ID);
  EXPECT_EQ(read_text("/tmp/init_string.txt"), expected);
}

// The open succeeds without the product ini. The message has to stay off stdout, because a
// frontend such as scanimage may be writing the image there.
TEST_F(EntryPoints, a_missing_product_ini_is_reported_on_stderr_only) {
  unlink("/opt/Norva/vka220/vka220.ini");
  SANE_Handle handle = nullptr;
  testing::internal::CaptureStderr();
  std::string out = capture_stdout([&] { ASSERT_EQ(backend().open("usb:001:002", &handle), SANE_STATUS_GOOD); });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("/opt/Norva/vka220/vka220.ini is not found.\r\n"), std::string::npos) << err;
  backend().close(handle);
}

// The log switch is decided at the first line of the process: no fixture.
TEST(BackendLogMarker, with_the_log_marker_the_calls_are_logged_and_stdout_stays_clean) {
  // The file has to exist before the first backend call, and the log is then written to the same
  // path.
  write_file("/tmp/libsane-vkt600.log", "");
  SANE_Handle handle = nullptr;
  testing::internal::CaptureStderr();
  std::string out = capture_stdout([&] {
    SANE_Int version = 0;
    // A failing ASSERT here leaves only the lambda: the checks after the capture still run and
    // then fail as well.
    ASSERT_EQ(backend().init(&version, nullptr), SANE_STATUS_GOOD);
    ASSERT_EQ(backend().open("usb:001:002", &handle), SANE_STATUS_GOOD);
    ASSERT_EQ(backend().start(handle), SANE_STATUS_GOOD);
    backend().cancel(handle);
    backend().close(handle);
    backend().exit();
  });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("log mode on:/tmp/libsane-vkt600.log\r\n"), std::string::npos) << err;
  std::string log = read_text("/tmp/libsane-vkt600.log");
  // The lines are searched as fragments, so neither their order nor anything printed in front of
  // them is checked.
  for (const char* line : {" version:1.0.0\r\n", " CSaneCtrl::init(usb:001:002, VK-A220 ,/opt/Norva/vka220/) start\r\n",
                           " CSaneCtrl::sane_cancel() start\r\n", " CSaneCtrl::uninit() end\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " not in\n" << log;
}

TEST_F(EntryPoints, io_mode_and_select_fd) {
  SANE_Handle handle = nullptr;
  ASSERT_EQ(backend().open("usb:001:002", &handle), SANE_STATUS_GOOD);
  EXPECT_EQ(backend().set_io_mode(handle, SANE_FALSE), SANE_STATUS_GOOD);
  // Only blocking reads are offered. Accordingly there is no descriptor to select on, and fd keeps
  // its -7.
  EXPECT_EQ(backend().set_io_mode(handle, SANE_TRUE), SANE_STATUS_UNSUPPORTED);
  SANE_Int fd = -7;
  EXPECT_EQ(backend().get_select_fd(handle, &fd), SANE_STATUS_UNSUPPORTED);
  EXPECT_EQ(fd, -7);
  backend().close(handle);
}

TEST_F(EntryPoints, status_texts) {
  // The codes are plain numbers so that the texts are tied to the values of the SANE standard. 12
  // and -1 lie outside its range of 0 to 11 and must still give a text.
  const struct {
    int status;
    const char* text;
  } cases[] = {{0, "Success"},      {1, "Not supported"}, {2, "Cancelled"},    {3, "Busy"},
               {4, "Invalid data"}, {5, "End of file"},   {6, "Jammed"},       {7, "No documents"},
               {8, "Cover open"},   {9, "I/O error"},     {10, "Out of memory"}, {11, "Access denied"},
               {12, "Unknown error"}, {-1, "Unknown error"}};
  for (const auto& c : cases) EXPECT_STREQ(backend().strstatus(static_cast<SANE_Status>(c.status)), c.text);
}

// One scanner can be open at a time, whichever name the second open uses. The refusal must not
// disturb the first handle, which is why an option is read and a page started on it afterwards.
TEST_F(EntryPoints, a_second_open_while_the_scanner_is_open_answers_device_busy) {
  SANE_Handle first = nullptr, second = reinterpret_cast<SANE_Handle>(0x1);
  ASSERT_EQ(backend().open("usb:001:002", &first), SANE_STATUS_GOOD);
  EXPECT_EQ(backend().open("usb:001:002", &second), SANE_STATUS_DEVICE_BUSY);
  EXPECT_EQ(backend().open("", &second), SANE_STATUS_DEVICE_BUSY);
  EXPECT_EQ(second, reinterpret_cast<SANE_Handle>(0x1));
  // The first handle keeps its core.
  SANE_Word count = 0;
  EXPECT_EQ(backend().control_option(first, 0, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_GOOD);
  EXPECT_EQ(count, 26);
  EXPECT_EQ(backend().start(first), SANE_STATUS_GOOD);
  backend().cancel(first);
  backend().close(first);
  // Closed, the scanner opens again.
  ASSERT_EQ(backend().open("usb:001:002", &second), SANE_STATUS_GOOD);
  backend().close(second);
}

}  // namespace
