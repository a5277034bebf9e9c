// A user's batch through the whole driver against an instant device, beside
// its floor. The backend is loaded as a frontend loads it and scans a
// 20-sheet A4 colour duplex batch (300 and 600 dpi) through the real core and
// transport; the device is the emulator behind the stand-in libusb in its
// pre-rendered mode: a warm-up batch builds each sheet's JPEG stream once,
// the timed batches get the same bytes served from memory. A second set of
// 20 sheets, skewed a little either way as a feeder skews them, is scanned
// plain and with skew correction and automatic size (300 dpi). The CPU the
// device's own transfers take is measured inside the stand-in and taken off
// the process CPU time. The floor, measured in the same run: libjpeg-turbo
// decoding the same side streams into warm memory plus one copy, on one
// thread.
//
// Runs inside the test sandbox (the backend's fixed paths):
//   tests/harness/sandbox.sh --build BUILD --emulator --lsusb-emulated -- BUILD/bench/batch_path_bench
// VKT_BENCH_BATCHES sets the timed batches per case (default 3).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <jpeglib.h>
#include <sane/sane.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "emulator/libusb/stand_in_control.h"
#include "support/page_join.h"

namespace {

constexpr int kSheets = 20;
constexpr const char kScenario[] = "/tmp/batch_path_bench.scn";
constexpr const char kDevice[] = "usb:001:002";

double process_cpu_s() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double wall_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double device_cpu_s() { return static_cast<double>(emu_usb::stand_in::device_cpu_ns()) * 1e-9; }

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "batch_path_bench: %s\n", what.c_str());
  std::exit(1);
}

// The built backend's entry points, bound as a frontend binds them.
struct Backend {
  SANE_Status (*init)(SANE_Int*, SANE_Auth_Callback) = nullptr;
  void (*exit)() = nullptr;
  SANE_Status (*open)(SANE_String_Const, SANE_Handle*) = nullptr;
  void (*close)(SANE_Handle) = nullptr;
  const SANE_Option_Descriptor* (*get_option_descriptor)(SANE_Handle, SANE_Int) = nullptr;
  SANE_Status (*control_option)(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*) = nullptr;
  SANE_Status (*get_parameters)(SANE_Handle, SANE_Parameters*) = nullptr;
  SANE_Status (*start)(SANE_Handle) = nullptr;
  SANE_Status (*read)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*) = nullptr;
  void (*cancel)(SANE_Handle) = nullptr;

  Backend() {
    const std::string path = std::string(VKT_LIB_OUTPUT_DIR) + "/libsane-vkt600.so.1";
    void* library = dlopen(path.c_str(), RTLD_NOW);
    if (library == nullptr) fail(dlerror());
    bind(library, init, "sane_vkt600_init");
    bind(library, exit, "sane_vkt600_exit");
    bind(library, open, "sane_vkt600_open");
    bind(library, close, "sane_vkt600_close");
    bind(library, get_option_descriptor, "sane_vkt600_get_option_descriptor");
    bind(library, control_option, "sane_vkt600_control_option");
    bind(library, get_parameters, "sane_vkt600_get_parameters");
    bind(library, start, "sane_vkt600_start");
    bind(library, read, "sane_vkt600_read");
    bind(library, cancel, "sane_vkt600_cancel");
  }

 private:
  template <typename T>
  static void bind(void* library, T& entry, const char* name) {
    entry = reinterpret_cast<T>(dlsym(library, name));
    if (entry == nullptr) fail(std::string("the backend lacks ") + name);
  }
};

// One open scanner for the whole run.
class Session {
 public:
  Session() {
    if (m_backend.init(nullptr, nullptr) != SANE_STATUS_GOOD) fail("sane_init failed");
    if (m_backend.open(kDevice, &m_handle) != SANE_STATUS_GOOD) fail("sane_open failed");
  }
  ~Session() {
    m_backend.close(m_handle);
    m_backend.exit();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void set_text(const char* name, const char* text) {
    char value[256] = {};
    std::strncpy(value, text, sizeof value - 1);
    if (m_backend.control_option(m_handle, index_of(name), SANE_ACTION_SET_VALUE, value, nullptr) != SANE_STATUS_GOOD)
      fail(std::string("cannot set ") + name + " to " + text);
  }
  void set_word(const char* name, SANE_Word word) {
    if (m_backend.control_option(m_handle, index_of(name), SANE_ACTION_SET_VALUE, &word, nullptr) != SANE_STATUS_GOOD)
      fail(std::string("cannot set ") + name);
  }
  // The first choice of a string option that starts with prefix (empty: none).
  std::string choice(const char* name, const char* prefix) {
    const SANE_Option_Descriptor* d = m_backend.get_option_descriptor(m_handle, index_of(name));
    if (d->constraint_type != SANE_CONSTRAINT_STRING_LIST) return std::string();
    for (const SANE_String_Const* c = d->constraint.string_list; *c != nullptr; ++c)
      if (std::strncmp(*c, prefix, std::strlen(prefix)) == 0) return *c;
    return std::string();
  }

  // Scans until the feeder is empty, as scanimage --batch does; answers the
  // sides read whole.
  int batch() {
    int sides = 0;
    for (;;) {
      const SANE_Status started = m_backend.start(m_handle);
      if (started == SANE_STATUS_NO_DOCS) break;
      if (started != SANE_STATUS_GOOD) fail("sane_start: status " + std::to_string(started));
      SANE_Parameters p{};
      m_backend.get_parameters(m_handle, &p);
      long long bytes = 0;
      for (;;) {
        SANE_Int got = 0;
        const SANE_Status status =
            m_backend.read(m_handle, m_buffer.data(), static_cast<SANE_Int>(m_buffer.size()), &got);
        bytes += got;
        if (status == SANE_STATUS_EOF) break;
        if (status != SANE_STATUS_GOOD) fail("sane_read: status " + std::to_string(status));
      }
      if (p.lines > 0 && bytes != static_cast<long long>(p.bytes_per_line) * p.lines)
        fail("a side came short: " + std::to_string(bytes) + " bytes");
      ++sides;
    }
    m_backend.cancel(m_handle);
    return sides;
  }

 private:
  int index_of(const char* name) {
    for (int i = 1;; ++i) {
      const SANE_Option_Descriptor* d = m_backend.get_option_descriptor(m_handle, i);
      if (d == nullptr) fail(std::string("no option ") + name);
      if (d->name != nullptr && std::strcmp(d->name, name) == 0) return i;
    }
  }

  Backend m_backend;
  SANE_Handle m_handle = nullptr;
  std::vector<SANE_Byte> m_buffer = std::vector<SANE_Byte>(256 * 1024);
};

Session& session() {
  static Session instance;
  return instance;
}

uint16_t frame_height(const std::vector<uint8_t>& jpeg) {
  for (size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2))
      return static_cast<uint16_t>(jpeg[i + 5] << 8 | jpeg[i + 6]);
  return 0;
}

// The floor: each side stream decoded into a warm page buffer, then copied
// once into a warm buffer standing for the frontend's.
class Floor {
 public:
  explicit Floor(const std::vector<std::vector<uint8_t>>& duplex_streams) {
    for (const std::vector<uint8_t>& stream : duplex_streams) {
      std::vector<uint8_t> front, back;
      emu_test::split_duplex(stream, static_cast<uint16_t>(frame_height(stream) / 2), front, back);
      m_sides.push_back(std::move(front));
      m_sides.push_back(std::move(back));
    }
    decode_all();  // warms the buffers
  }
  size_t sides() const { return m_sides.size(); }

  void decode_all() {
    for (const std::vector<uint8_t>& side : m_sides) {
      jpeg_decompress_struct info;
      jpeg_error_mgr errors;
      info.err = jpeg_std_error(&errors);
      jpeg_create_decompress(&info);
      jpeg_mem_src(&info, side.data(), static_cast<unsigned long>(side.size()));
      jpeg_read_header(&info, TRUE);
      jpeg_start_decompress(&info);
      const size_t row = static_cast<size_t>(info.output_width) * static_cast<size_t>(info.output_components);
      const size_t size = row * info.output_height;
      if (m_page.size() < size) {
        m_page.resize(size);
        m_delivered.resize(size);
      }
      while (info.output_scanline < info.output_height) {
        JSAMPROW line = m_page.data() + row * info.output_scanline;
        jpeg_read_scanlines(&info, &line, 1);
      }
      jpeg_finish_decompress(&info);
      jpeg_destroy_decompress(&info);
      std::memcpy(m_delivered.data(), m_page.data(), size);
      benchmark::DoNotOptimize(m_delivered.data());
    }
  }

 private:
  std::vector<std::vector<uint8_t>> m_sides;
  std::vector<uint8_t> m_page, m_delivered;
};

struct Figures {
  double driver_ms_per_side = 0, device_ms_per_side = 0, floor_ms_per_side = 0, sides_per_s = 0;
};
std::map<long, Figures> g_figures;

// The skewed sheets' cases: the page steps the scan asks for.
struct SkewedCase {
  const char* name;
  bool skew_correction, auto_size;
};
constexpr SkewedCase kSkewedCases[] = {
    {"plain", false, false},
    {"skew_correction", true, false},
    {"auto_size", false, true},
    {"skew_correction_auto_size", true, true},
};
constexpr long kSkewedDpi = 300;
// Each sheet's skew in degrees; corners stay inside the scanner's width.
constexpr double kSkews[] = {1.5, -1.0, 0.5, -1.5, 1.0, -0.5};
std::map<std::string, Figures> g_skewed_figures;

// Scans the batch from sheet first_sheet + 1 on, a warm-up batch and then
// the timed ones, each beside the floor decoding its streams.
Figures timed_batches(benchmark::State& state, size_t first_sheet);

// An A4 colour duplex request at dpi with the two paper options as given.
void request_a4_colour_duplex(long dpi, bool skew_correction, bool auto_size) {
  Session& s = session();
  s.set_text("mode", "Color");
  s.set_text("source", "Duplex");
  s.set_word("resolution", static_cast<SANE_Word>(dpi));
  s.set_word("auto size", SANE_FALSE);  // the page size is chosen without it
  const std::string a4 = s.choice("page size", "A4");
  if (!a4.empty()) s.set_text("page size", a4.c_str());
  s.set_word("skew correction", skew_correction ? SANE_TRUE : SANE_FALSE);
  s.set_word("auto size", auto_size ? SANE_TRUE : SANE_FALSE);
}

void batch_path(benchmark::State& state, long dpi) {
  request_a4_colour_duplex(dpi, false, false);
  g_figures[dpi] = timed_batches(state, 0);
}

void skewed_batch_path(benchmark::State& state, SkewedCase c) {
  request_a4_colour_duplex(kSkewedDpi, c.skew_correction, c.auto_size);
  g_skewed_figures[c.name] = timed_batches(state, kSheets);
}

Figures timed_batches(benchmark::State& state, size_t first_sheet) {
  Session& s = session();
  // The warm-up batch builds and keeps every sheet's stream.
  if (!emu_usb::stand_in::keep_streams(true)) fail("the stand-in libusb has no emulator model");
  emu_usb::stand_in::reload_feeder(first_sheet, kSheets);
  if (s.batch() != 2 * kSheets) fail("the warm-up batch did not scan every side");
  Floor floor(emu_usb::stand_in::kept_streams());
  if (floor.sides() != 2 * kSheets) fail("the emulator kept " + std::to_string(floor.sides() / 2) + " streams");

  double driver_cpu = 0, device_cpu = 0, floor_cpu = 0, wall = 0;
  long sides = 0, floor_sides = 0;
  for (auto _ : state) {
    emu_usb::stand_in::reload_feeder(first_sheet, kSheets);
    const double cpu0 = process_cpu_s(), device0 = device_cpu_s(), wall0 = wall_s();
    const int scanned = s.batch();
    const double wall1 = wall_s(), device1 = device_cpu_s(), cpu1 = process_cpu_s();
    if (scanned != 2 * kSheets) fail("a timed batch scanned " + std::to_string(scanned) + " sides");
    state.SetIterationTime(wall1 - wall0);
    wall += wall1 - wall0;
    device_cpu += device1 - device0;
    driver_cpu += (cpu1 - cpu0) - (device1 - device0);
    sides += scanned;

    const double floor0 = process_cpu_s();
    floor.decode_all();
    floor_cpu += process_cpu_s() - floor0;
    floor_sides += static_cast<long>(floor.sides());
  }
  emu_usb::stand_in::keep_streams(false);

  Figures f;
  f.driver_ms_per_side = 1e3 * driver_cpu / static_cast<double>(sides);
  f.device_ms_per_side = 1e3 * device_cpu / static_cast<double>(sides);
  f.floor_ms_per_side = 1e3 * floor_cpu / static_cast<double>(floor_sides);
  f.sides_per_s = static_cast<double>(sides) / wall;
  state.counters["driver_ms_per_side"] = f.driver_ms_per_side;
  state.counters["floor_ms_per_side"] = f.floor_ms_per_side;
  state.counters["driver_per_floor"] = f.driver_ms_per_side / f.floor_ms_per_side;
  state.counters["sides_per_s"] = f.sides_per_s;
  state.counters["device_ms_per_side"] = f.device_ms_per_side;
  return f;
}

void write_scenario() {
  std::ofstream out(kScenario, std::ios::trunc);
  out << "sheets count=" << kSheets << " size=a4 content=color\n";
  for (int sheet = 0; sheet < kSheets; ++sheet)
    out << "sheets count=1 size=a4 content=color skew=" << kSkews[sheet % std::size(kSkews)] << "\n";
  if (!out) fail(std::string("cannot write ") + kScenario);
}

}  // namespace

int main(int argc, char** argv) {
  if (access("/opt/Norva/vka220/KvdCore.so", R_OK) != 0) {
    std::fprintf(stderr,
                 "batch_path_bench runs inside the test sandbox:\n"
                 "  tests/harness/sandbox.sh --build BUILD --emulator --lsusb-emulated -- %s\n",
                 argv[0]);
    return 77;
  }
  // The device model is made from the environment on the first USB call.
  write_scenario();
  setenv("VKT_EMU_SCENARIO", kScenario, 1);
  emu_usb::stand_in::measure_device_cpu(true);

  const char* batches_text = std::getenv("VKT_BENCH_BATCHES");
  const int batches = batches_text != nullptr && std::atoi(batches_text) > 0 ? std::atoi(batches_text) : 3;
  for (long dpi : {300L, 600L})
    benchmark::RegisterBenchmark(("batch_path/color_duplex_a4_" + std::to_string(kSheets) + "_sheets/" +
                                  std::to_string(dpi) + "dpi").c_str(),
                                 batch_path, dpi)
        ->Iterations(batches)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  for (const SkewedCase& c : kSkewedCases)
    benchmark::RegisterBenchmark(("batch_path/skewed_color_duplex_a4_" + std::to_string(kSheets) + "_sheets/" +
                                  std::to_string(kSkewedDpi) + "dpi/" + c.name)
                                     .c_str(),
                                 skewed_batch_path, c)
        ->Iterations(batches)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%-8s %18s %17s %14s %12s %20s\n", "case", "driver CPU ms/side", "floor CPU ms/side",
              "driver/floor", "sides/s", "device CPU ms/side");
  for (const auto& [dpi, f] : g_figures)
    std::printf("%-8s %18.2f %17.2f %14.2f %12.1f %20.2f\n", (std::to_string(dpi) + "dpi").c_str(),
                f.driver_ms_per_side, f.floor_ms_per_side, f.driver_ms_per_side / f.floor_ms_per_side,
                f.sides_per_s, f.device_ms_per_side);

  if (!g_skewed_figures.empty()) {
    const auto plain = g_skewed_figures.find("plain");
    std::printf("\nskewed sheets, %lddpi\n%-26s %18s %17s %14s %14s %12s\n", kSkewedDpi, "case",
                "driver CPU ms/side", "floor CPU ms/side", "driver/plain", "driver/floor", "sides/s");
    for (const SkewedCase& c : kSkewedCases) {
      const auto found = g_skewed_figures.find(c.name);
      if (found == g_skewed_figures.end()) continue;
      const Figures& f = found->second;
      char to_plain[32] = "-";
      if (plain != g_skewed_figures.end())
        std::snprintf(to_plain, sizeof to_plain, "%.2f", f.driver_ms_per_side / plain->second.driver_ms_per_side);
      std::printf("%-26s %18.2f %17.2f %14s %14.2f %12.1f\n", c.name, f.driver_ms_per_side, f.floor_ms_per_side,
                  to_plain, f.driver_ms_per_side / f.floor_ms_per_side, f.sides_per_s);
    }
  }
  return 0;
}
