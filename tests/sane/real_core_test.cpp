// The backend's entry points over the real core, the real transport and the
// emulator's stand-in libusb (sandbox with --emulator). Options are set
// through sane_vkt600_control_option and the parameters read back through the
// core's own KvdParGetA.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "border/kvd_parameter_ids.h"
#include "border/kvdsdk.h"
#include "emulator/libusb/stand_in_control.h"
#include "tests/sane/backend_loader.h"

namespace {

constexpr const char kDevice[] = "usb:001:002";
constexpr const char kTrace[] = "/tmp/emulator.trace";

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The core library the backend loaded, looked up without loading it again.
class LoadedCore {
 public:
  LoadedCore() : m_handle(dlopen((std::string(kLibraryDir) + "KvdCore.so").c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    if (m_handle == nullptr) return;
    m_get = reinterpret_cast<PFN_KvdParGetA>(dlsym(m_handle, "KvdParGetA"));
    m_set = reinterpret_cast<PFN_KvdParSetA>(dlsym(m_handle, "KvdParSetA"));
  }
  ~LoadedCore() {
    if (m_handle) dlclose(m_handle);
  }
  LoadedCore(const LoadedCore&) = delete;
  LoadedCore& operator=(const LoadedCore&) = delete;

  bool usable() const { return m_get != nullptr && m_set != nullptr; }

  // The value of id in window (0: without selecting a window); -999 when the
  // read fails.
  long value(unsigned int id, long window = 0) const {
    if (window != 0) m_set(KVDP_ID_WINDOW_SELECTOR, window);
    long value = -999;
    long result = m_get(id, &value);
    if (window != 0) m_set(KVDP_ID_WINDOW_SELECTOR, 0);
    return result == 0 ? value : -999;
  }
  // Sets id in window (0: without selecting a window); the core's answer.
  long set(unsigned int id, long value, long window = 0) const {
    if (window != 0) m_set(KVDP_ID_WINDOW_SELECTOR, window);
    const long result = m_set(id, value);
    if (window != 0) m_set(KVDP_ID_WINDOW_SELECTOR, 0);
    return result;
  }
  std::string text(unsigned int id) const {
    char buffer[256] = {};
    if (m_get(id, buffer) != 0) return "(read failed)";
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
  }

 private:
  void* m_handle;
  PFN_KvdParGetA m_get = nullptr;
  PFN_KvdParSetA m_set = nullptr;
};

class RealCore : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VKT_EMU_TRACE", kTrace, 1);
    ASSERT_EQ(backend().init(nullptr, nullptr), SANE_STATUS_GOOD);
    ASSERT_EQ(backend().open(kDevice, &m_handle), SANE_STATUS_GOOD);
    ASSERT_NE(m_handle, nullptr);
    m_core = std::make_unique<LoadedCore>();
    ASSERT_TRUE(m_core->usable()) << "the backend did not load " << kLibraryDir << "KvdCore.so";
  }
  void TearDown() override {
    m_core.reset();
    if (m_handle) backend().close(m_handle);
    backend().exit();
    EXPECT_EQ(read_text(kTrace).find("violation"), std::string::npos) << read_text(kTrace);
  }

  int index_of(const char* name) { return option_index(m_handle, name); }
  SANE_Status set_word(const char* name, SANE_Word word, SANE_Int* info = nullptr) {
    return set_word_option(m_handle, name, word, info);
  }
  SANE_Status set_text(const char* name, const char* text) { return set_text_option(m_handle, name, text); }
  SANE_Word word(const char* name) {
    SANE_Word value = -12345;
    EXPECT_EQ(backend().control_option(m_handle, index_of(name), SANE_ACTION_GET_VALUE, &value, nullptr),
              SANE_STATUS_GOOD);
    return value;
  }
  std::string text(const char* name) {
    char value[256] = {};
    EXPECT_EQ(backend().control_option(m_handle, index_of(name), SANE_ACTION_GET_VALUE, value, nullptr),
              SANE_STATUS_GOOD);
    return value;
  }

  SANE_Handle m_handle = nullptr;
  std::unique_ptr<LoadedCore> m_core;
};

// One option value set through the frontend's entry point (text for string
// options, word otherwise).
struct Step {
  const char* option;
  SANE_Word word;
  const char* text;
};
// A parameter of the core as it must read afterwards (window 1 front, -1
// back, 0 without selecting one).
struct Expected {
  unsigned int id;
  long window;
  long value;
};
struct OptionCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<Expected> expected;
};

std::ostream& operator<<(std::ostream& out, const OptionCase& c) { return out << c.name; }

const SANE_Word kMm10 = SANE_FIX(10);
// On the 1 mm grid of the bottom-right range, which starts at 16.3 mm.
const SANE_Word kMm99_3 = static_cast<SANE_Word>(65536 * 16.3) + 83 * 65536;

const OptionCase kOptionCases[] = {
    {"mode_color", {{"mode", 0, "Color"}}, {{169, 0, 3}, {20, 0, 8}}},
    {"mode_gray", {{"mode", 0, "Gray"}}, {{169, 0, 1}, {20, 0, 8}}},
    {"mode_lineart", {{"mode", 0, "Color"}, {"mode", 0, "Lineart"}}, {{169, 0, 1}, {20, 0, 1}}},
    {"resolution_600", {{"resolution", 600, nullptr}}, {{6, 0, 600}}},
    {"resolution_100", {{"resolution", 100, nullptr}}, {{6, 0, 100}}},
    {"source_duplex", {{"source", 0, "Duplex"}}, {{3, 0, 1}}},
    {"source_simplex", {{"source", 0, "Duplex"}, {"source", 0, "Simplex"}}, {{3, 0, 0}}},
    {"brightness_minus_100", {{"brightness", -100, nullptr}}, {{5, 0, 1}}},
    {"brightness_100", {{"brightness", 100, nullptr}}, {{5, 0, 255}}},
    {"contrast_50", {{"contrast", 50, nullptr}}, {{21, 0, 192}}},
    {"contrast_0", {{"contrast", -100, nullptr}, {"contrast", 0, nullptr}}, {{21, 0, 128}}},
    {"binarization_active_threshold", {{"binarization", 0, "Active threshold"}}, {{171, 0, 0}, {291, 0, 6}}},
    {"binarization_osrim", {{"binarization", 0, "Osrim II"}}, {{171, 0, 0}, {291, 0, 4}}},
    {"binarization_halftone", {{"binarization", 0, "Osrim II"}, {"binarization", 0, "Halftone"}},
     {{171, 0, 1}, {291, 0, 0}}},
    {"skew_correction_on", {{"skew correction", SANE_TRUE, nullptr}}, {{257, 0, 1}}},
    {"auto_size_on", {{"auto size", SANE_TRUE, nullptr}}, {{12, 0, 1}}},
    {"double_feed_on", {{"double feed detection", SANE_TRUE, nullptr}}, {{174, 0, 1}}},
    {"blank_page_and_threshold",
     {{"blank page", SANE_TRUE, nullptr}, {"blank page threshold", 30, nullptr}},
     {{301, 0, 1}, {308, 0, 30}}},
    {"rotation_90_front_and_270_back",
     {{"rotation", 0, "90"}},
     {{178, 1, 90}, {178, -1, 270}, {300, 1, 0}, {300, -1, 0}}},
    {"rotation_auto",
     {{"rotation", 0, "180"}, {"rotation", 0, "Auto"}},
     {{300, 1, 1}, {300, -1, 1}, {178, 1, 0}, {178, -1, 0}}},
    {"folio_on_turns_back_rotation_to_0",
     {{"source", 0, "Duplex"}, {"rotation", 0, "90"}, {"folio", SANE_TRUE, nullptr}},
     {{321, 0, 1}, {178, 1, 90}, {178, -1, 0}}},
    {"folio_off_gives_the_back_side_the_opposite_rotation",
     {{"source", 0, "Duplex"}, {"rotation", 0, "90"}, {"folio", SANE_TRUE, nullptr}, {"folio", SANE_FALSE, nullptr}},
     {{321, 0, 0}, {178, 1, 90}, {178, -1, 270}}},
    {"simplex_turns_folio_off",
     {{"source", 0, "Duplex"}, {"folio", SANE_TRUE, nullptr}, {"source", 0, "Simplex"}},
     {{321, 0, 0}, {3, 0, 0}}},
    {"skew_correction_resets_the_area_offsets",
     {{"tl-x", kMm10, nullptr}, {"tl-y", kMm10, nullptr}, {"skew correction", SANE_TRUE, nullptr}},
     {{606, 0, 0}, {607, 0, 0}, {604, 0, 9921}, {257, 0, 1}}},
    {"long_paper_3m", {{"auto size", SANE_TRUE, nullptr}, {"long paper", 0, "3m"}}, {{648, 0, 141732}}},
    {"long_paper_6m", {{"auto size", SANE_TRUE, nullptr}, {"long paper", 0, "6.096m"}}, {{648, 0, 288000}}},
    {"page_size_a5", {{"page size", 0, "A5"}}, {{632, 0, 6992}, {633, 0, 9921}}},
    {"tl_x_10mm", {{"tl-x", kMm10, nullptr}}, {{606, 0, 472}, {604, 0, 9449}}},
    {"br_y_99_3mm", {{"br-y", kMm99_3, nullptr}}, {{605, 0, 4691}, {607, 0, 0}}},
};

class OptionsReachTheCore : public RealCore, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionsReachTheCore, option_values_reach_the_core_parameters_and_read_back) {
  const OptionCase& c = GetParam();
  for (const Step& step : c.steps) {
    SANE_Status status = step.text ? set_text(step.option, step.text) : set_word(step.option, step.word);
    ASSERT_EQ(status, SANE_STATUS_GOOD) << step.option;
  }
  for (const Expected& e : c.expected)
    EXPECT_EQ(m_core->value(e.id, e.window), e.value) << "parameter " << e.id << " window " << e.window;
  const Step& last = c.steps.back();
  if (last.text)
    EXPECT_EQ(text(last.option), last.text);
  else
    EXPECT_EQ(word(last.option), last.word);
}

INSTANTIATE_TEST_SUITE_P(Table, OptionsReachTheCore, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

TEST_F(RealCore, tl_x_too_close_to_br_x_keeps_the_minimum_width_and_moves_br_x) {
  const SANE_Word br_x = static_cast<SANE_Word>(65536 * 16.3) + 33 * 65536;  // 49.3 mm
  ASSERT_EQ(set_word("br-x", br_x), SANE_STATUS_GOOD);
  SANE_Int info = 0;
  ASSERT_EQ(set_word("tl-x", SANE_FIX(40), &info), SANE_STATUS_GOOD);
  // br-x moves as well, so the frontend is told to reload the options.
  EXPECT_EQ(info, SANE_INFO_INEXACT | SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS);
  EXPECT_EQ(m_core->value(604), 770);   // 16.3 mm in 1/1200 inch
  EXPECT_EQ(m_core->value(606), 1890);  // 40 mm
  EXPECT_EQ(word("br-x"), SANE_Word{3689676});  // 40 mm + 16.3 mm, the minimum side
}

TEST_F(RealCore, page_size_renews_the_area_ranges_from_the_core) {
  ASSERT_EQ(set_text("page size", "A5"), SANE_STATUS_GOOD);
  const SANE_Option_Descriptor* br_x = backend().get_option_descriptor(m_handle, index_of("br-x"));
  ASSERT_EQ(br_x->constraint_type, SANE_CONSTRAINT_RANGE);
  EXPECT_EQ(br_x->constraint.range->max, SANE_Word{9699153});  // mm(6992), the A5 width
  EXPECT_EQ(word("br-x"), SANE_Word{9699153});
  EXPECT_EQ(word("tl-x"), 0);
}

TEST_F(RealCore, long_paper_descriptor_without_auto_size_sets_the_normal_length) {
  ASSERT_EQ(set_word("auto size", SANE_TRUE), SANE_STATUS_GOOD);
  ASSERT_EQ(set_text("long paper", "3m"), SANE_STATUS_GOOD);
  ASSERT_EQ(set_word("auto size", SANE_FALSE), SANE_STATUS_GOOD);
  const SANE_Option_Descriptor* d = backend().get_option_descriptor(m_handle, index_of("long paper"));
  EXPECT_FALSE(d->cap & SANE_CAP_SOFT_SELECT);
  EXPECT_EQ(m_core->value(648), 16800);
}

TEST_F(RealCore, page_size_text_reaches_the_core_as_text) {
  ASSERT_EQ(set_text("page size", "LETTER"), SANE_STATUS_GOOD);
  EXPECT_EQ(m_core->text(323), "LETTER");
  EXPECT_EQ(text("page size"), "LETTER");
}

TEST_F(RealCore, default_button_puts_every_parameter_back_to_the_catalogue_default) {
  ASSERT_EQ(set_text("mode", "Color"), SANE_STATUS_GOOD);
  ASSERT_EQ(set_word("resolution", 600), SANE_STATUS_GOOD);
  ASSERT_EQ(set_word("brightness", 50), SANE_STATUS_GOOD);
  ASSERT_EQ(set_text("source", "Duplex"), SANE_STATUS_GOOD);
  ASSERT_EQ(set_text("page size", "A5"), SANE_STATUS_GOOD);
  SANE_Int info = 0;
  ASSERT_EQ(backend().control_option(m_handle, index_of("default"), SANE_ACTION_SET_VALUE, nullptr, &info),
            SANE_STATUS_GOOD);
  EXPECT_EQ(info & (SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS),
            SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS);
  EXPECT_EQ(m_core->value(169), 1);
  EXPECT_EQ(m_core->value(20), 1);
  EXPECT_EQ(m_core->value(6), 300);
  EXPECT_EQ(m_core->value(5), 128);
  EXPECT_EQ(m_core->value(3), 0);
  EXPECT_EQ(m_core->text(323), "A4");
  // Defaults that differ from the values at probe time.
  EXPECT_EQ(m_core->value(291, 1), 6);
  EXPECT_EQ(m_core->value(174), 1);
  EXPECT_EQ(text("mode"), "Lineart");
  EXPECT_EQ(text("binarization"), "Active threshold");
  EXPECT_EQ(word("double feed detection"), SANE_TRUE);
  EXPECT_EQ(word("br-x"), SANE_Word{13762199});  // mm(9921), the A4 width, once more
}

TEST_F(RealCore, serial_number_is_the_one_the_scanner_reports) {
  EXPECT_EQ(text("serial-number"), "A220E0001234");
}

TEST_F(RealCore, adf_status_is_false_with_an_empty_feeder) { EXPECT_EQ(word("adf-status"), SANE_FALSE); }

TEST_F(RealCore, parameters_follow_the_core_settings) {
  ASSERT_EQ(set_text("mode", "Gray"), SANE_STATUS_GOOD);
  ASSERT_EQ(set_word("resolution", 200), SANE_STATUS_GOOD);
  SANE_Parameters p{};
  ASSERT_EQ(backend().get_parameters(m_handle, &p), SANE_STATUS_GOOD);
  EXPECT_EQ(p.format, SANE_FRAME_GRAY);
  EXPECT_EQ(p.depth, 8);
  EXPECT_EQ(p.pixels_per_line, 9921 * 200 / 1200);
  EXPECT_EQ(p.lines, 14031 * 200 / 1200);
  EXPECT_EQ(p.bytes_per_line, p.pixels_per_line);
}

// The emulated feeder is empty: the first start ends there with NO_DOCS, and
// the handle stays usable and closes cleanly.
TEST_F(RealCore, an_empty_feeder_ends_the_first_start_with_no_docs_and_the_handle_stays_usable) {
  EXPECT_EQ(backend().start(m_handle), SANE_STATUS_NO_DOCS);
  SANE_Byte buffer[64];
  SANE_Int length = 7;
  EXPECT_NE(backend().read(m_handle, buffer, sizeof buffer, &length), SANE_STATUS_GOOD);
  EXPECT_EQ(length, 0);
  backend().cancel(m_handle);
  EXPECT_EQ(backend().start(m_handle), SANE_STATUS_NO_DOCS);  // again, without a hang
  backend().cancel(m_handle);
  EXPECT_EQ(set_word("resolution", 150), SANE_STATUS_GOOD);
  EXPECT_EQ(m_core->value(6), 150);
  backend().close(m_handle);
  m_handle = nullptr;
  ASSERT_EQ(backend().open(kDevice, &m_handle), SANE_STATUS_GOOD);
  EXPECT_EQ(text("serial-number"), "A220E0001234");
}

TEST_F(RealCore, open_sends_the_probe_exchanges) {
  std::string golden = read_text(std::string(VKT_SOURCE_DIR) + "/tests/emulator/golden/probe.trace");
  ASSERT_FALSE(golden.empty());
  std::string trace = read_text(kTrace);
  EXPECT_EQ(trace.substr(0, golden.size()), golden) << trace;
}

// With paper in the feeder the core's feeder query answers 0.
class RealCoreWithPaper : public RealCore {
 protected:
  void SetUp() override {
    {
      std::ofstream scenario("/tmp/paper.scenario");
      scenario << "sheets count=2 size=a4 content=gray\n";
    }
    setenv("VKT_EMU_SCENARIO", "/tmp/paper.scenario", 1);
    RealCore::SetUp();
  }
};

TEST_F(RealCoreWithPaper, adf_status_is_true_with_paper_in_the_feeder) { EXPECT_EQ(word("adf-status"), SANE_TRUE); }

// The scanner's feeder holds the sheets of a scenario written before the open.
class RealCoreScanning : public RealCore {
 protected:
  void open_with(const std::string& scenario) {
    {
      std::ofstream out("/tmp/sheets.scenario");
      out << scenario;
    }
    setenv("VKT_EMU_SCENARIO", "/tmp/sheets.scenario", 1);
    RealCore::SetUp();
  }
  void SetUp() override {}

  // Reads the held page to EOF in chunks of an odd length, keeping the bytes
  // in `kept` when given; answers the bytes read (-1 when a read fails).
  long read_page(std::vector<SANE_Byte>* kept = nullptr) {
    std::vector<SANE_Byte> buffer(65521);
    long total = 0;
    for (;;) {
      SANE_Int length = -1;
      SANE_Status status =
          backend().read(m_handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length);
      if (status == SANE_STATUS_EOF) {
        EXPECT_EQ(length, 0);
        return total;
      }
      if (status != SANE_STATUS_GOOD) {
        ADD_FAILURE() << "read answered " << backend().strstatus(status);
        return -1;
      }
      EXPECT_GT(length, 0);
      if (kept) kept->insert(kept->end(), buffer.begin(), buffer.begin() + length);
      total += length;
    }
  }
  // Starts and reads one page; its parameters after the start go to params.
  void scan_page(SANE_Parameters* params, std::vector<SANE_Byte>* kept = nullptr) {
    ASSERT_EQ(backend().start(m_handle), SANE_STATUS_GOOD);
    ASSERT_EQ(backend().get_parameters(m_handle, params), SANE_STATUS_GOOD);
    ASSERT_GT(params->lines, 0);
    EXPECT_EQ(read_page(kept), static_cast<long>(params->bytes_per_line) * params->lines);
    SANE_Byte byte;
    SANE_Int length = -1;
    EXPECT_EQ(backend().read(m_handle, &byte, 1, &length), SANE_STATUS_EOF);  // the page stays ended
    EXPECT_EQ(length, 0);
  }
};

struct BatchCase {
  const char* name;
  const char* mode;
  const char* source;
  const char* content;
  int sheets;
  SANE_Frame format;
  int samples;
};

std::ostream& operator<<(std::ostream& out, const BatchCase& c) { return out << c.name; }

const BatchCase kBatchCases[] = {
    {"color_simplex", "Color", "Simplex", "color", 2, SANE_FRAME_RGB, 3},
    {"gray_simplex", "Gray", "Simplex", "gray", 3, SANE_FRAME_GRAY, 1},
    {"color_duplex", "Color", "Duplex", "color", 2, SANE_FRAME_RGB, 3},
    {"gray_duplex", "Gray", "Duplex", "gray", 1, SANE_FRAME_GRAY, 1},
};

class RealCoreBatch : public RealCoreScanning, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(RealCoreBatch, every_page_reads_to_the_announced_size_then_the_feeder_ends_the_batch) {
  const BatchCase& c = GetParam();
  open_with(std::string("sheets count=") + std::to_string(c.sheets) + " size=a4 content=" + c.content + "\n");
  ASSERT_EQ(set_text("mode", c.mode), SANE_STATUS_GOOD);
  ASSERT_EQ(set_text("source", c.source), SANE_STATUS_GOOD);
  ASSERT_EQ(set_word("resolution", 150), SANE_STATUS_GOOD);
  const int pages = c.sheets * (strcmp(c.source, "Duplex") == 0 ? 2 : 1);
  SANE_Parameters first{};
  for (int page = 0; page < pages; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    SANE_Parameters p{};
    scan_page(&p);
    if (HasFatalFailure()) return;
    EXPECT_EQ(p.format, c.format);
    EXPECT_EQ(p.depth, 8);
    EXPECT_EQ(p.last_frame, SANE_TRUE);
    EXPECT_EQ(p.bytes_per_line, p.pixels_per_line * c.samples);
    if (page == 0) first = p;
    // Sheets of one size give pages of one size, front and back alike.
    EXPECT_EQ(p.pixels_per_line, first.pixels_per_line);
    EXPECT_EQ(p.lines, first.lines);
  }
  EXPECT_EQ(backend().start(m_handle), SANE_STATUS_NO_DOCS);
  SANE_Byte byte;
  SANE_Int length = -1;
  EXPECT_EQ(backend().read(m_handle, &byte, 1, &length), SANE_STATUS_NO_DOCS);
  EXPECT_EQ(length, 0);
  backend().cancel(m_handle);
}

INSTANTIATE_TEST_SUITE_P(Table, RealCoreBatch, ::testing::ValuesIn(kBatchCases),
                         [](const ::testing::TestParamInfo<BatchCase>& info) { return info.param.name; });

TEST_F(RealCoreScanning, a_jam_at_the_second_sheet_answers_jammed_after_the_first_page) {
  open_with("sheets count=3 size=a4 content=gray\nfault kind=sense sense=jam op=0x31 sheet=2\n");
  ASSERT_EQ(set_text("mode", "Gray"), SANE_STATUS_GOOD);
  SANE_Parameters p{};
  scan_page(&p);
  if (HasFatalFailure()) return;
  EXPECT_EQ(backend().start(m_handle), SANE_STATUS_JAMMED);
  SANE_Byte byte;
  SANE_Int length = -1;
  EXPECT_NE(backend().read(m_handle, &byte, 1, &length), SANE_STATUS_GOOD);
  EXPECT_EQ(length, 0);
  backend().cancel(m_handle);
  // The handle stays usable.
  EXPECT_EQ(set_word("resolution", 200), SANE_STATUS_GOOD);
  EXPECT_EQ(m_core->value(6), 200);
  EXPECT_NE(read_text(kTrace).find("fault sense op=0x31 sense=3/80/00"), std::string::npos) << read_text(kTrace);
}

TEST_F(RealCoreScanning, a_usb_disconnect_during_a_scan_answers_io_error) {
  open_with("sheets count=3 size=a4 content=gray\nfault kind=disconnect op=0x28 type=0 sheet=2 chunk=1\n");
  ASSERT_EQ(set_text("mode", "Gray"), SANE_STATUS_GOOD);
  SANE_Parameters p{};
  scan_page(&p);
  if (HasFatalFailure()) return;
  // The second sheet's image data never arrives: the failure is the device's.
  SANE_Status status = backend().start(m_handle);
  if (status == SANE_STATUS_GOOD) {
    std::vector<SANE_Byte> buffer(65536);
    SANE_Int length = 0;
    while ((status = backend().read(m_handle, buffer.data(), 65536, &length)) == SANE_STATUS_GOOD) {
    }
    if (status == SANE_STATUS_EOF) status = backend().start(m_handle);
  }
  EXPECT_EQ(status, SANE_STATUS_IO_ERROR) << backend().strstatus(status);
  backend().cancel(m_handle);
}

TEST_F(RealCoreScanning, a_cancel_within_a_page_ends_the_batch_and_the_handle_closes_cleanly) {
  open_with("sheets count=3 size=a4 content=color\n");
  ASSERT_EQ(set_text("mode", "Color"), SANE_STATUS_GOOD);
  ASSERT_EQ(backend().start(m_handle), SANE_STATUS_GOOD);
  std::vector<SANE_Byte> buffer(4096);
  SANE_Int length = 0;
  ASSERT_EQ(backend().read(m_handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length),
            SANE_STATUS_GOOD);
  EXPECT_EQ(length, 4096);
  backend().cancel(m_handle);
  EXPECT_EQ(backend().read(m_handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length),
            SANE_STATUS_CANCELLED);
  EXPECT_EQ(length, 0);
  backend().close(m_handle);
  m_handle = nullptr;
}

// Sheets the scanner has been told to load so far (OBJECT POSITION, load).
size_t sheet_loads() {
  const std::string trace = read_text(kTrace);
  size_t count = 0;
  for (size_t at = trace.find("cdb=3101"); at != std::string::npos; at = trace.find("cdb=3101", at + 1)) ++count;
  return count;
}

// A batch (a second start without a cancel) that the frontend interrupts
// within a page and then leaves alone: the cancel itself stops the feeder,
// before any further call ends the batch.
TEST_F(RealCoreScanning, a_cancel_within_a_batch_page_stops_the_feeder_before_the_next_call) {
  open_with("sheets count=40 size=a5 content=gray\n");
  ASSERT_EQ(set_text("mode", "Gray"), SANE_STATUS_GOOD);
  ASSERT_EQ(set_word("resolution", 100), SANE_STATUS_GOOD);
  SANE_Parameters params;
  scan_page(&params);
  ASSERT_EQ(backend().start(m_handle), SANE_STATUS_GOOD);
  std::vector<SANE_Byte> buffer(64);
  SANE_Int length = 0;
  ASSERT_EQ(backend().read(m_handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length),
            SANE_STATUS_GOOD);
  backend().cancel(m_handle);
  const size_t at_cancel = sheet_loads();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // The load the device may have begun as the cancel came.
  EXPECT_LE(sheet_loads(), at_cancel + 1) << read_text(kTrace);
  EXPECT_EQ(backend().read(m_handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length),
            SANE_STATUS_CANCELLED);
  backend().close(m_handle);
  m_handle = nullptr;
}

// Ends the process when a read has not come back within a generous guard,
// so that a read waiting for a page nobody asked for fails the test instead
// of hanging it.
class HangGuard {
 public:
  explicit HangGuard(std::string what) : m_what(std::move(what)), m_watch([this] { watch(); }) {}
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_done = true;
    }
    m_changed.notify_all();
    m_watch.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  void watch() {
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_changed.wait_for(hold, std::chrono::seconds(20), [this] { return m_done; })) return;
    std::fprintf(stderr, "the read of %s did not come back\n", m_what.c_str());
    std::_Exit(1);
  }
  std::string m_what;
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_done = false;
  std::thread m_watch;
};

class RealCoreReadsDuringABatch : public RealCoreScanning, public ::testing::WithParamInterface<const char*> {
 protected:
  // adf-status and serial-number in one state of the batch; adf-status as
  // read.
  SANE_Word read_state(const std::string& state) {
    SCOPED_TRACE(state);
    SANE_Word adf = -1;
    {
      HangGuard guard("adf-status " + state);
      adf = word("adf-status");
    }
    EXPECT_TRUE(adf == SANE_TRUE || adf == SANE_FALSE) << adf;
    HangGuard guard("serial-number " + state);
    EXPECT_EQ(text("serial-number"), "A220E0001234");
    return adf;
  }
};

// The states of python3-sane's scan loop: the device thread waits for the
// next page's demand while the application reads the feeder status.
TEST_P(RealCoreReadsDuringABatch, feeder_status_and_serial_number_answer_in_every_state) {
  open_with("sheets count=3 size=a4 content=gray\n");
  ASSERT_EQ(set_text("mode", "Gray"), SANE_STATUS_GOOD);
  ASSERT_EQ(set_text("source", GetParam()), SANE_STATUS_GOOD);
  ASSERT_EQ(set_word("resolution", 100), SANE_STATUS_GOOD);
  EXPECT_EQ(read_state("before the start"), SANE_TRUE);
  const bool duplex = strcmp(GetParam(), "Duplex") == 0;
  const int pages = duplex ? 6 : 3;
  for (int page = 1; page <= pages; ++page) {
    const std::string at = " of page " + std::to_string(page);
    ASSERT_EQ(backend().start(m_handle), SANE_STATUS_GOOD) << page;
    const SANE_Word adf_after_start = read_state("after the start" + at);
    // The first start feeds one sheet; later ones may feed the rest ahead.
    if (page == 1) {
      EXPECT_EQ(adf_after_start, SANE_TRUE);
    }
    std::vector<SANE_Byte> buffer(4096);
    SANE_Int length = 0;
    ASSERT_EQ(backend().read(m_handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length),
              SANE_STATUS_GOOD);
    read_state("within" + at);
    EXPECT_GT(read_page(), 0);
    read_state("at the end" + at);
    if (page % 2 == 1) {
      backend().cancel(m_handle);  // python3-sane's scan(): the batch is kept
      read_state("after the cancel" + at);
    }
  }
  EXPECT_EQ(backend().start(m_handle), SANE_STATUS_NO_DOCS);
  read_state("after the last page");  // the device may still be ending its batch
  backend().cancel(m_handle);
  EXPECT_EQ(read_state("after the last cancel"), SANE_FALSE);
}

INSTANTIATE_TEST_SUITE_P(Table, RealCoreReadsDuringABatch, ::testing::Values("Simplex", "Duplex"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// "Out of documents" from a start means the batch has ended: the feeder
// status read right after it, while the device may still be closing its
// batch, says empty; after the last page as with a feeder empty from the
// start. Many rounds, since the read races the device's end.
TEST_F(RealCoreScanning, the_feeder_reads_empty_right_after_the_start_answers_no_docs) {
  struct Case {
    const char* name;
    const char* source;
    size_t sheets;  // in the feeder at the first start
    int sides;      // read before the start that answers out of documents
    int rounds;
  };
  const Case cases[] = {{"simplex", "Simplex", 1, 1, 30}, {"duplex", "Duplex", 1, 2, 30},
                        {"empty feeder", "Simplex", 0, 0, 150}};
  open_with("sheets count=1 size=a5 content=gray\n");
  ASSERT_EQ(set_text("mode", "Gray"), SANE_STATUS_GOOD);
  ASSERT_EQ(set_word("resolution", 100), SANE_STATUS_GOOD);
  for (const Case& c : cases) {
    ASSERT_EQ(set_text("source", c.source), SANE_STATUS_GOOD);
    for (int round = 1; round <= c.rounds; ++round) {
      SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
      ASSERT_TRUE(emu_usb::stand_in::reload_feeder(0, c.sheets));
      for (int side = 0; side < c.sides; ++side) {
        ASSERT_EQ(backend().start(m_handle), SANE_STATUS_GOOD);
        EXPECT_GT(read_page(), 0);
      }
      ASSERT_EQ(backend().start(m_handle), SANE_STATUS_NO_DOCS);
      EXPECT_EQ(word("adf-status"), SANE_FALSE);
      backend().cancel(m_handle);
    }
  }
}

// The first read of the serial number on a handle comes in the middle of
// its first batch: the scanner's number, as the device is not free to ask.
TEST_F(RealCoreScanning, a_serial_number_first_read_during_the_first_batch_is_the_scanners) {
  open_with("sheets count=2 size=a4 content=gray\n");
  ASSERT_EQ(set_text("mode", "Gray"), SANE_STATUS_GOOD);
  ASSERT_EQ(set_word("resolution", 100), SANE_STATUS_GOOD);
  ASSERT_EQ(backend().start(m_handle), SANE_STATUS_GOOD);
  std::vector<SANE_Byte> buffer(4096);
  SANE_Int length = 0;
  ASSERT_EQ(backend().read(m_handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length),
            SANE_STATUS_GOOD);
  EXPECT_EQ(text("serial-number"), "A220E0001234");
  EXPECT_GT(read_page(), 0);
  EXPECT_EQ(text("serial-number"), "A220E0001234");
  backend().cancel(m_handle);
}

// The core shapes its pages to the options (software window emulation,
// image processing): the parameters before the start announce the page the
// start delivers.
TEST_F(RealCoreScanning, parameters_before_the_start_announce_the_page_the_start_delivers) {
  struct Asked {
    const char* mode;
    SANE_Word resolution;
  };
  // An interrupting cancel drops the sheets scanned ahead: a deep feeder.
  open_with("sheets count=40 size=a4 content=gray\n");
  for (const Asked& asked : {Asked{"Gray", 300}, Asked{"Color", 100}, Asked{"Lineart", 200}}) {
    SCOPED_TRACE(std::string(asked.mode) + " " + std::to_string(asked.resolution));
    ASSERT_EQ(set_text("mode", asked.mode), SANE_STATUS_GOOD);
    ASSERT_EQ(set_word("resolution", asked.resolution), SANE_STATUS_GOOD);
    SANE_Parameters before{};
    ASSERT_EQ(backend().get_parameters(m_handle, &before), SANE_STATUS_GOOD);
    SANE_Parameters after{};
    scan_page(&after);
    if (HasFatalFailure()) return;
    EXPECT_EQ(after.format, before.format);
    EXPECT_EQ(after.depth, before.depth);
    EXPECT_EQ(after.pixels_per_line, before.pixels_per_line);
    EXPECT_EQ(after.lines, before.lines);
    EXPECT_EQ(after.bytes_per_line, before.bytes_per_line);
    backend().cancel(m_handle);
  }
}

// Automatic colour-mode detection decides each page from the page itself:
// the pages of colour, gray and black-and-white sheets come out as colour,
// gray and 1-bit pages (the format of the page the core hands out, as the
// start announces it). 150 dpi scans at 200, below the sensor's 300. A
// black-and-white sheet with a strong colour gap of the sensor is never
// taken for colour.
struct ColourModeSheet {
  const char* sheet;  // scenario words after "sheets count=1 size=a4"
  SANE_Frame format;
  int depth;
};
struct ColourModeCase {
  const char* name;
  SANE_Word resolution;
  long window2_bps;  // 0: three-way (window 3 on); 8: colour or gray; 1: colour or black-and-white
  std::vector<ColourModeSheet> sheets;
};

std::ostream& operator<<(std::ostream& out, const ColourModeCase& c) { return out << c.name; }

const ColourModeSheet kColourSheet{"content=color", SANE_FRAME_RGB, 8};
const ColourModeSheet kGraySheet{"content=gray", SANE_FRAME_GRAY, 8};
const ColourModeSheet kBwSheet{"content=bw", SANE_FRAME_GRAY, 1};
const char kFringedBw[] = "content=bw colour_gap=0.33";

const ColourModeCase kColourModeCases[] = {
    {"three_way_150dpi", 150, 0, {kColourSheet, kGraySheet, kBwSheet, kColourSheet}},
    {"three_way_300dpi", 300, 0, {kGraySheet, kBwSheet}},
    {"colour_or_gray", 150, 8, {kGraySheet, kColourSheet, {kFringedBw, SANE_FRAME_GRAY, 8}}},
    {"colour_or_bw_150dpi", 150, 1, {{kFringedBw, SANE_FRAME_GRAY, 1}, kColourSheet, kBwSheet}},
    {"colour_or_bw_300dpi", 300, 1, {{kFringedBw, SANE_FRAME_GRAY, 1}, kColourSheet, kBwSheet}},
};

class RealCoreColourMode : public RealCoreScanning, public ::testing::WithParamInterface<ColourModeCase> {};

TEST_P(RealCoreColourMode, each_sheet_comes_out_in_the_mode_it_needs) {
  const ColourModeCase& c = GetParam();
  std::string scenario;
  for (const ColourModeSheet& sheet : c.sheets) scenario += std::string("sheets count=1 size=a4 ") + sheet.sheet + "\n";
  open_with(scenario);
  ASSERT_EQ(set_text("mode", "Color"), SANE_STATUS_GOOD);
  ASSERT_EQ(set_word("resolution", c.resolution), SANE_STATUS_GOOD);
  // Without a window selected the switch is set in every window; window 3
  // keeps it for the three-way choice, else window 2's bits choose.
  ASSERT_EQ(m_core->set(KVDP_ID_DETECT_PAGETYPE, 1), 0);
  if (c.window2_bps != 0) {
    ASSERT_EQ(m_core->set(KVDP_ID_DETECT_PAGETYPE, 0, 3), 0);
    ASSERT_EQ(m_core->set(KVDP_ID_BITSPERSAMPLE, c.window2_bps, 2), 0);
  }
  EXPECT_EQ(m_core->value(KVDP_ID_DETECT_PAGETYPE, 3), c.window2_bps == 0 ? 1 : 0);
  for (const ColourModeSheet& sheet : c.sheets) {
    SCOPED_TRACE(sheet.sheet);
    SANE_Parameters p{};
    scan_page(&p);
    if (HasFatalFailure()) return;
    EXPECT_EQ(p.format, sheet.format);
    EXPECT_EQ(p.depth, sheet.depth);
    const int samples = p.format == SANE_FRAME_RGB ? 3 : 1;
    EXPECT_EQ(p.bytes_per_line, sheet.depth == 1 ? (p.pixels_per_line + 7) / 8 : p.pixels_per_line * samples);
  }
  EXPECT_EQ(backend().start(m_handle), SANE_STATUS_NO_DOCS);
  backend().cancel(m_handle);
}

INSTANTIATE_TEST_SUITE_P(Table, RealCoreColourMode, ::testing::ValuesIn(kColourModeCases),
                         [](const ::testing::TestParamInfo<ColourModeCase>& info) { return info.param.name; });

// Samples with values in low .. high.
long count_between(const std::vector<SANE_Byte>& page, int low, int high) {
  long n = 0;
  for (SANE_Byte v : page) n += v >= low && v <= high;
  return n;
}

// A gray page of a colour sheet, scanned with the core's colour drop-out
// ("KVDP_DROPCOLOR") off or at 5, every colour (the hues 0 to 359): the
// sheet's green (30, 170, 40) and blue (30, 40, 200) squares come out as
// their gray levels or as white paper. The red square (200, 30, 30) lies on
// the sector's start line, which the boundary flags the core sends leave
// outside, so it is not looked at here.
struct DropOutCase {
  const char* name;
  long drop_colour;
  bool squares_dropped;
};

std::ostream& operator<<(std::ostream& out, const DropOutCase& c) { return out << c.name; }

const DropOutCase kDropOutCases[] = {{"off", 0, false}, {"every_colour", 5, true}};

class RealCoreDropOut : public RealCoreScanning, public ::testing::WithParamInterface<DropOutCase> {};

TEST_P(RealCoreDropOut, coloured_squares_of_a_gray_page_keep_their_gray_or_turn_white) {
  const DropOutCase& c = GetParam();
  open_with("sheets count=1 size=a4 content=color\n");
  ASSERT_EQ(set_text("mode", "Gray"), SANE_STATUS_GOOD);
  ASSERT_EQ(set_word("resolution", 150), SANE_STATUS_GOOD);
  ASSERT_EQ(m_core->set(KVDP_ID_DROPCOLOR, c.drop_colour), 0);
  SANE_Parameters p{};
  std::vector<SANE_Byte> page;
  scan_page(&p, &page);
  if (HasFatalFailure()) return;
  ASSERT_EQ(p.format, SANE_FRAME_GRAY);
  // Each square covers some 60000 samples at 150 dpi.
  const long blue = count_between(page, 44, 70), green = count_between(page, 105, 135);
  if (c.squares_dropped) {
    EXPECT_LT(blue, 2000);
    EXPECT_LT(green, 2000);
  } else {
    EXPECT_GT(blue, 40000);
    EXPECT_GT(green, 40000);
  }
  backend().cancel(m_handle);
}

INSTANTIATE_TEST_SUITE_P(Table, RealCoreDropOut, ::testing::ValuesIn(kDropOutCases),
                         [](const ::testing::TestParamInfo<DropOutCase>& info) { return info.param.name; });

// A colour page with the custom 3-D gamma ("KVDP_CUSTOM_3D_GAMMA" with
// "KVDP_CUSTOM_3D_GAMMA_FILEPATH") off or on, through a colour table file
// that inverts every sample: the light paper (246, 244, 238) stays light or
// comes out dark.
class RealCoreCustomGamma : public RealCoreScanning, public ::testing::WithParamInterface<bool> {};

TEST_P(RealCoreCustomGamma, colour_page_goes_through_the_table_file) {
  const bool on = GetParam();
  constexpr const char kTable[] = "/tmp/inverting_table.dat";
  {
    std::ofstream out(kTable, std::ios::binary);
    const int32_t header[4] = {61, 3, 0, 0};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    for (int32_t colour = 0; colour < 3; ++colour) {
      const int32_t entry[8] = {0x40100 + 0x100 * colour, 1, 4096, 0, 0, 0, 0, 0};
      out.write(reinterpret_cast<const char*>(entry), sizeof entry);
      for (int i = 0; i < 4096; ++i) {
        const int index = colour == 0 ? i % 16 : colour == 1 ? i / 16 % 16 : i / 256;
        out.put(static_cast<char>(255 - 17 * index));
      }
    }
  }
  open_with("sheets count=1 size=a4 content=color\n");
  ASSERT_EQ(set_text("mode", "Color"), SANE_STATUS_GOOD);
  ASSERT_EQ(set_word("resolution", 150), SANE_STATUS_GOOD);
  ASSERT_EQ(m_core->set(KVDP_ID_CUSTOM_3D_GAMMA_FILEPATH, reinterpret_cast<long>(kTable)), 0);
  ASSERT_EQ(m_core->set(KVDP_ID_CUSTOM_3D_GAMMA, on ? 1 : 0), 0);
  SANE_Parameters p{};
  std::vector<SANE_Byte> page;
  scan_page(&p, &page);
  if (HasFatalFailure()) return;
  ASSERT_EQ(p.format, SANE_FRAME_RGB);
  const double size = static_cast<double>(page.size());
  EXPECT_GT(count_between(page, on ? 0 : 225, on ? 30 : 255) / size, 0.85);
  backend().cancel(m_handle);
}

INSTANTIATE_TEST_SUITE_P(Table, RealCoreCustomGamma, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "on" : "off"; });

// The number of pixels of the page's most frequent colour.
long most_frequent_colour_count(const std::vector<SANE_Byte>& page, size_t samples) {
  std::map<uint32_t, long> counts;
  long best = 0;
  for (size_t i = 0; i + samples <= page.size(); i += samples) {
    uint32_t key = 0;
    for (size_t c = 0; c < samples; ++c) key = key << 8 | page[i + c];
    best = std::max(best, ++counts[key]);
  }
  return best;
}

// Background smoothing (core parameter 330; no frontend option sets it)
// repaints the paper of 8-bit pages inside the page's corners with one
// colour. The batch feeds on demand, so no page is built before the
// parameter is set; a deep feeder.
TEST_F(RealCoreScanning, background_smoothing_repaints_the_paper_of_colour_and_gray_pages) {
  open_with("sheets count=40 size=a4 content=color\n");
  for (const char* mode : {"Color", "Gray"}) {
    SCOPED_TRACE(mode);
    const bool colour = std::string(mode) == "Color";
    long paper[2] = {};
    for (long smoothing : {0L, 1L}) {
      ASSERT_EQ(set_text("mode", mode), SANE_STATUS_GOOD);
      ASSERT_EQ(set_word("resolution", 150), SANE_STATUS_GOOD);
      ASSERT_EQ(m_core->set(KVDP_ID_BACKGROUND_SMOOTHING, smoothing), 0);
      SANE_Parameters p{};
      std::vector<SANE_Byte> page;
      scan_page(&p, &page);
      if (HasFatalFailure()) return;
      EXPECT_EQ(p.format, colour ? SANE_FRAME_RGB : SANE_FRAME_GRAY);
      paper[smoothing] = most_frequent_colour_count(page, colour ? 3 : 1);
      backend().cancel(m_handle);
    }
    // More of the page is the paper's one colour.
    EXPECT_GT(paper[1], paper[0] + paper[0] / 100);
  }
}

}  // namespace
