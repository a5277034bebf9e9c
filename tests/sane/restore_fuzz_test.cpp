// Random and mutated parameter files restored into the real core behind the
// backend (the emulated scanner; sandbox with --emulator): each file is
// refused with nothing changed, or it scans (or is refused at the start) at
// a resolution of the option's list. A scan that hangs ends the test through
// its alarm. Fixed seed: the same 500 files on every run.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "border/kvdsdk.h"
#include "tests/sane/backend_loader.h"

namespace {

constexpr const char kDevice[] = "usb:001:002";
constexpr int kFiles = 500;
constexpr int kScannedFiles = 30;       // accepted files that are scanned, the first ones
constexpr unsigned kScanAlarmSeconds = 120;
constexpr SANE_Word kResolutions[] = {100, 150, 200, 240, 300, 400, 600};
// Keys whose combinations once froze or emptied a scan: always scanned.
const char* const kRiskyKeys[] = {"KVDP_WINDOWCOUNT", "KVDP_FEEDER", "KVDP_AUTOSIZE", "KVDP_XRESOLUTION"};

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class FileMaker {
 public:
  explicit FileMaker(std::vector<std::string> base) : m_base(std::move(base)), m_rng(36) {}

  // A mutated copy of the saved file, or (one in five) random text; *risky
  // when a mutated key is one of kRiskyKeys.
  std::string next(bool* risky) {
    *risky = false;
    if (pick(5) == 0) return junk();
    std::vector<std::string> lines = m_base;
    const int mutations = 1 + pick(3);
    for (int m = 0; m < mutations; ++m) {
      std::string& line = lines[1 + pick(static_cast<int>(lines.size()) - 1)];
      const size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      for (const char* key : kRiskyKeys)
        if (line.compare(0, std::strlen(key), key) == 0) *risky = true;
      line = line.substr(0, equals + 1) + value();
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }

 private:
  int pick(int n) { return static_cast<int>(m_rng() % static_cast<unsigned>(n)); }

  std::string value() {
    static const char* const kValues[] = {"0", "-1", "1", "2", "3", "4", "-4", "5", "100", "150", "240", "600",
                                          "1200", "100000", "2147483647", "-2147483648", "4294967296", "abc",
                                          "", "1e3", "0x10", " 7", "300dpi"};
    if (pick(4) == 0) return std::to_string(pick(2000) - 200);
    return kValues[pick(sizeof kValues / sizeof kValues[0])];
  }

  std::string junk() {
    std::string text = pick(2) ? "[Kvd]\n" : "";
    const int lines = pick(20);
    for (int i = 0; i < lines; ++i) {
      const std::string& line = m_base[1 + pick(static_cast<int>(m_base.size()) - 1)];
      std::string key = line.substr(0, line.find('='));
      if (pick(3) == 0)
        for (int c = pick(12); c > 0; --c) key += static_cast<char>(32 + pick(95));
      text += key + "=" + value() + "\n";
    }
    for (int c = pick(64); c > 0; --c) text += static_cast<char>(1 + pick(255));
    return text;
  }

  std::vector<std::string> m_base;
  std::mt19937 m_rng;
};

class RestoreFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("VKT_SANDBOX"), nullptr) << "the files are written under /tmp";
    write_file("/tmp/kvdcore_vka220.log", "");  // the core says why it refuses a file
    write_file("/tmp/fuzz.scn", "sheets count=4000 size=a6 content=gray\n");
    setenv("VKT_EMU_SCENARIO", "/tmp/fuzz.scn", 1);
    ASSERT_EQ(backend().init(nullptr, nullptr), SANE_STATUS_GOOD);
    ASSERT_EQ(backend().open(kDevice, &m_handle), SANE_STATUS_GOOD);
    m_core = dlopen((std::string(kLibraryDir) + "KvdCore.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(m_core, nullptr);
    m_save = reinterpret_cast<long (*)(const char*)>(dlsym(m_core, "KvdParSaveFileA"));
    m_restore = reinterpret_cast<long (*)(const char*)>(dlsym(m_core, "KvdParRestoreFileA"));
    ASSERT_NE(m_save, nullptr);
    ASSERT_NE(m_restore, nullptr);
    write_file("/tmp/base.kvd", saved());
  }
  void TearDown() override {
    alarm(0);
    if (m_core) dlclose(m_core);
    if (m_handle) backend().close(m_handle);
    backend().exit();
  }

  static std::string refusals() {
    std::string said;
    for (const std::string& line : lines_of(read_text("/tmp/kvdcore_vka220.log")))
      if (line.find("refused") != std::string::npos) said += line + "\n";
    return said;
  }

  std::string saved() {
    EXPECT_EQ(m_save("/tmp/now.kvd"), 0);
    return read_text("/tmp/now.kvd");
  }

  // One page at most (a scan with scan-ahead feeds a few sheets): start,
  // the announced geometry, the bytes to the end of the page, cancel.
  void scan_one_page(int file) {
    alarm(kScanAlarmSeconds);  // a hanging scan ends the test
    const SANE_Status started = backend().start(m_handle);
    if (started == SANE_STATUS_GOOD) {
      SANE_Parameters parameters{};
      ASSERT_EQ(backend().get_parameters(m_handle, &parameters), SANE_STATUS_GOOD) << "file " << file;
      EXPECT_GT(parameters.pixels_per_line, 0) << "file " << file;
      EXPECT_GT(parameters.bytes_per_line, 0) << "file " << file;
      std::vector<SANE_Byte> buffer(1 << 16);
      SANE_Int length = 0;
      SANE_Status status = SANE_STATUS_GOOD;
      long long total = 0;
      while ((status = backend().read(m_handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length)) ==
             SANE_STATUS_GOOD)
        total += length;
      EXPECT_EQ(status, SANE_STATUS_EOF) << "file " << file;
      if (parameters.lines > 0) {
        EXPECT_EQ(total, static_cast<long long>(parameters.bytes_per_line) * parameters.lines) << "file " << file;
      }
    } else {
      // Refused at the start (the device may refuse a setting too): what
      // counts is that the start answered.
      std::printf("file %d refused at the start: %s\n%s", file, backend().strstatus(started), m_changes.c_str());
      // The feeder holds sheets for every scan: an empty one means a scan
      // dropped the pages of the whole feeder.
      EXPECT_NE(started, SANE_STATUS_NO_DOCS) << "file " << file << "\n" << m_changes;
    }
    backend().cancel(m_handle);
    reopen();
    alarm(0);
  }

  // A fresh handle, so that the next start does not follow a cancelled one.
  void reopen() {
    backend().close(m_handle);
    m_handle = nullptr;
    ASSERT_EQ(backend().open(kDevice, &m_handle), SANE_STATUS_GOOD);
  }

  std::string m_changes;  // the lines of the file being scanned that differ from the saved file
  SANE_Handle m_handle = nullptr;
  void* m_core = nullptr;
  long (*m_save)(const char*) = nullptr;
  long (*m_restore)(const char*) = nullptr;
};

TEST_F(RestoreFuzz, every_file_is_refused_unchanged_or_scans_at_a_listed_resolution) {
  const std::string base = saved();
  const std::vector<std::string> base_lines = lines_of(base);
  ASSERT_GT(base_lines.size(), 20u);
  ASSERT_EQ(base_lines[0], "[Kvd]");
  const int resolution = option_index(m_handle, "resolution");
  ASSERT_GT(resolution, 0);

  FileMaker maker(base_lines);
  int refused = 0, accepted = 0, scanned = 0;
  for (int file = 0; file < kFiles; ++file) {
    bool risky = false;
    write_file("/tmp/fuzz.kvd", maker.next(&risky));
    const std::string before = saved();
    const long result = m_restore("/tmp/fuzz.kvd");
    if (result != 0) {
      ++refused;
      ASSERT_EQ(result, KVD3_BADFILE) << "file " << file;
      ASSERT_EQ(saved(), before) << "file " << file << ": a refused file changed the parameters";
      continue;
    }
    ++accepted;
    SANE_Word dpi = 0;
    ASSERT_EQ(backend().control_option(m_handle, resolution, SANE_ACTION_GET_VALUE, &dpi, nullptr),
              SANE_STATUS_GOOD);
    EXPECT_NE(std::find(std::begin(kResolutions), std::end(kResolutions), dpi), std::end(kResolutions))
        << "file " << file << ": resolution " << dpi << " is not in the option's list";
    if (risky || scanned < kScannedFiles) {
      ++scanned;
      m_changes.clear();
      for (const std::string& line : lines_of(read_text("/tmp/fuzz.kvd")))
        if (std::find(base_lines.begin(), base_lines.end(), line) == base_lines.end()) m_changes += line + "\n";
      scan_one_page(file);
    }
    ASSERT_EQ(m_restore("/tmp/base.kvd"), 0) << "the saved file is restored again after file " << file << "\n"
                                               << refusals();
  }
  // Both outcomes occur: the test would prove nothing otherwise.
  EXPECT_GT(refused, 50);
  EXPECT_GT(accepted, 50);
  std::printf("%d files: %d refused, %d restored, %d scanned\n", kFiles, refused, accepted, scanned);
}

// Valid values that cannot scan together are refused at the start, at once;
// their neighbours scan.
TEST_F(RestoreFuzz, unscannable_combinations_are_refused_at_the_start) {
  const std::vector<std::string> base = lines_of(saved());
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> values;  // key (all its windows) and value
    bool scans;
  };
  const Case cases[] = {
      {"no front window, automatic size", {{"KVDP_WINDOWCOUNT_FRONT", "0"}, {"KVDP_AUTOSIZE", "1"}}, false},
      {"negative front window count", {{"KVDP_WINDOWCOUNT_FRONT", "-2"}}, false},
      {"no back window in duplex", {{"KVDP_FEEDER", "1"}, {"KVDP_WINDOWCOUNT_BACK", "0"}}, false},
      {"front sides dropped in simplex", {{"KVDP_FEEDER_OPTION", "1"}}, false},
      {"front sides dropped in simplex, another value", {{"KVDP_FEEDER_OPTION", "3"}}, false},
      {"no side dropped", {{"KVDP_FEEDER_OPTION", "-1"}}, true},
      {"back sides dropped in simplex", {{"KVDP_FEEDER_OPTION", "0"}}, true},
      {"no back window in simplex", {{"KVDP_WINDOWCOUNT_BACK", "0"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const std::string& line : base) {
      std::string out = line;
      for (const auto& value : c.values) {
        const std::string key = value.first;
        if (line.compare(0, key.size(), key) == 0 && (line[key.size()] == '=' || line[key.size()] == '('))
          out = line.substr(0, line.find('=') + 1) + value.second;
      }
      text += out + "\n";
    }
    write_file("/tmp/combination.kvd", text);
    ASSERT_EQ(m_restore("/tmp/combination.kvd"), 0) << refusals();
    alarm(kScanAlarmSeconds);
    const SANE_Status started = backend().start(m_handle);
    if (c.scans) {
      EXPECT_EQ(started, SANE_STATUS_GOOD);
    } else {
      EXPECT_NE(started, SANE_STATUS_GOOD);
    }
    backend().cancel(m_handle);
    reopen();
    alarm(0);
  }
}

}  // namespace
