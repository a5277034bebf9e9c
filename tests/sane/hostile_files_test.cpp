// Hostile configuration, parameter and log files, and a scanner another
// process holds: the backend over the real core, the real transport and the
// emulator (sandbox with --emulator). Each TEST runs in its own process, so
// the library directory and the log switches are decided afresh.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "border/kvdsdk.h"
#include "tests/sane/backend_loader.h"

namespace {

constexpr const char kDevice[] = "usb:001:002";
constexpr const char kBackendIni[] = "/opt/Norva/vkt600/vkt600.sane.ini";
constexpr const char kProductIni[] = "/opt/Norva/vka220/vka220.ini";

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool mapped_from(const char* directory) {
  return read_text("/proc/self/maps").find(directory) != std::string::npos;
}

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("VKT_SANDBOX"), nullptr) << "these tests replace files under /opt and /tmp";
    alarm(30);  // a reader blocked on a FIFO ends the test as a failure
  }
  void TearDown() override {
    alarm(0);
    if (m_handle) backend().close(m_handle);
    backend().exit();
  }
  void replace(const char* path, const std::string& text) {
    unlink(path);
    write_file(path, text);
  }
  void replace_by_fifo(const char* path) {
    unlink(path);
    ASSERT_EQ(mkfifo(path, 0600), 0) << path;
  }
  void replace_by_link(const char* path, const char* target) {
    unlink(path);
    ASSERT_EQ(symlink(target, path), 0) << path;
  }
  SANE_Status open_scanner() {
    if (backend().init(nullptr, nullptr) != SANE_STATUS_GOOD) return SANE_STATUS_IO_ERROR;
    return backend().open(kDevice, &m_handle);
  }

  SANE_Handle m_handle = nullptr;
};

TEST_F(HostileFiles, a_model_name_holding_a_path_fails_the_open_and_loads_nothing_from_there) {
  // "/opt/Norva/" + "../../tmp/evil" would be /tmp/evil/: lay the real
  // libraries there so that a backend following the name would load them.
  ASSERT_EQ(mkdir("/tmp/evil", 0700), 0);
  for (const char* name : {"KvdCore.so", "ZelUSBLinux.so"})
    ASSERT_EQ(symlink((std::string(kLibraryDir) + name).c_str(), (std::string("/tmp/evil/") + name).c_str()), 0);
  replace(kBackendIni, "[SANE]\nname=../../tmp/evil\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(open_scanner(), SANE_STATUS_IO_ERROR);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("model name \"../../tmp/evil\""), std::string::npos) << said;
  EXPECT_FALSE(mapped_from("/tmp/evil"));
  m_handle = nullptr;
}

TEST_F(HostileFiles, model_names_of_letters_digits_dash_and_underscore_still_open) {
  replace(kBackendIni, "[SANE]\nname=VK-A220\n");
  EXPECT_EQ(open_scanner(), SANE_STATUS_GOOD);
}

TEST_F(HostileFiles, a_fifo_as_backend_ini_reads_as_missing_without_blocking) {
  replace_by_fifo(kBackendIni);
  ASSERT_EQ(backend().init(nullptr, nullptr), SANE_STATUS_GOOD);
  const SANE_Device** list = nullptr;
  EXPECT_EQ(backend().get_devices(&list, SANE_FALSE), SANE_STATUS_GOOD);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list[0], nullptr);  // the defaults name the emulated scanner
  EXPECT_EQ(backend().open(kDevice, &m_handle), SANE_STATUS_GOOD);
}

TEST_F(HostileFiles, dev_zero_as_backend_and_product_ini_reads_as_missing) {
  replace_by_link(kBackendIni, "/dev/zero");
  replace_by_link(kProductIni, "/dev/zero");
  EXPECT_EQ(open_scanner(), SANE_STATUS_GOOD);
}

TEST_F(HostileFiles, a_fifo_as_product_ini_reads_as_missing_without_blocking) {
  replace_by_fifo(kProductIni);
  EXPECT_EQ(open_scanner(), SANE_STATUS_GOOD);
}

TEST_F(HostileFiles, a_product_ini_larger_than_a_mebibyte_is_not_read) {
  // A [USB] section after 1 MiB of filler: read, it would name endpoints
  // the emulated scanner does not have and the probe would fail.
  replace(kProductIni, std::string(1024 * 1024, '#') + "\n[USB]\nendpoint_read=9\nendpoint_write=9\n");
  EXPECT_EQ(open_scanner(), SANE_STATUS_GOOD);
}

TEST_F(HostileFiles, hard_linked_log_files_are_not_written) {
  write_file("/tmp/victim", "");
  for (const char* log : {"/tmp/libsane-vkt600.log", "/tmp/kvdcore_vka220.log", "/tmp/kvdcore_vka220.sdk.log"})
    ASSERT_EQ(link("/tmp/victim", log), 0) << log;
  ASSERT_EQ(open_scanner(), SANE_STATUS_GOOD);
  SANE_Word count = 0;
  EXPECT_EQ(backend().control_option(m_handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_GOOD);
  EXPECT_EQ(read_text("/tmp/victim"), "");
}

TEST_F(HostileFiles, an_interface_another_process_holds_fails_the_open_with_io_error) {
  write_file("/tmp/claimed.scenario", "fault kind=fail_claim times=0\n");
  setenv("VKT_EMU_SCENARIO", "/tmp/claimed.scenario", 1);
  EXPECT_EQ(open_scanner(), SANE_STATUS_IO_ERROR);
  m_handle = nullptr;
  unsetenv("VKT_EMU_SCENARIO");
}

TEST_F(HostileFiles, a_long_page_size_from_a_parameter_file_is_cut_to_the_option) {
  ASSERT_EQ(open_scanner(), SANE_STATUS_GOOD);
  void* core = dlopen((std::string(kLibraryDir) + "KvdCore.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(core, nullptr);
  auto restore = reinterpret_cast<long (*)(const char*)>(dlsym(core, "KvdParRestoreFileA"));
  auto get = reinterpret_cast<PFN_KvdParGetA>(dlsym(core, "KvdParGetA"));
  ASSERT_NE(restore, nullptr);
  ASSERT_NE(get, nullptr);
  const std::string long_name(300, 'L');
  write_file("/tmp/long_page_size.kvd", "[Kvd]\nKVDP_PAGESIZE=" + long_name + "\n");
  EXPECT_EQ(restore("/tmp/long_page_size.kvd"), 0);
  char held[512] = {};
  ASSERT_EQ(get(323, held), 0);
  ASSERT_EQ(std::string(held), long_name) << "the core holds the restored name";
  int page_size = -1;
  for (int i = 1; const SANE_Option_Descriptor* d = backend().get_option_descriptor(m_handle, i); ++i)
    if (d->name && strcmp(d->name, "page size") == 0) page_size = i;
  ASSERT_GT(page_size, 0);
  // Guard bytes after the option's 256 bytes stay as they were.
  char value[256 + 32];
  memset(value, 0x5A, sizeof value);
  ASSERT_EQ(backend().control_option(m_handle, page_size, SANE_ACTION_GET_VALUE, value, nullptr), SANE_STATUS_GOOD);
  EXPECT_LE(strlen(value), 255u);
  EXPECT_EQ(std::string(value), std::string(held).substr(0, 255));
  for (size_t i = 256; i < sizeof value; ++i) ASSERT_EQ(value[i], 0x5A) << "byte " << i;
  dlclose(core);
}

}  // namespace
