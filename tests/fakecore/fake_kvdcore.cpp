// Test double of KvdCore.so: the C API over the fake parameter store and a
// batch of canned pages. Environment knobs (read at each call):
//   VKT_FAKECORE_SHEETS       sheets in the feeder (default 3)
//   VKT_FAKECORE_START_ERROR  result of KvdStartScanA
//   VKT_FAKECORE_READ_ERROR   result of KvdReadPage at page VKT_FAKECORE_ERROR_AT (default 0)
//   VKT_FAKECORE_BLANK_FIRST  the first read of a batch succeeds without pixels
//   VKT_FAKECORE_PROBE_ERROR  result of KvdProbeEx
//   VKT_FAKECORE_PROBE_NEEDS_DEVICE  KvdProbeEx fails (KVD3_NODEVICE) unless the
//                             TEST UNIT READY it sends through the transport succeeds
//   VKT_FAKECORE_RAISE_SIGNAL raise this signal inside read number VKT_FAKECORE_RAISE_AT (default 0)
//   VKT_FAKECORE_THROW        "start", "read" or "get": that entry point throws a C++ exception
//   VKT_FAKECORE_AHEAD_SIGNAL raise this signal inside KvdScanAheadMode asked to feed the batch
//                             ahead, before the mode is taken
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "border/kvdsdk.h"
#include "tests/fakecore/fake_pages.h"
#include "tests/fakecore/fake_params.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

long env_long(const char* name, long fallback) {
  const char* text = getenv(name);
  return text && *text ? strtol(text, nullptr, 0) : fallback;
}

struct Batch {
  bool running = false;
  long pages_served = 0;
  long reads = 0;
  std::vector<unsigned char> held;
};

std::mutex g_batch_mutex;  // guards g_batch and g_core_exists
// The last scan-ahead mode asked for (-1: none), and the one in force at
// the last read; no lock, as a signal handler's cancel sets it inside the
// call it interrupts.
std::atomic<long> g_scan_ahead_mode{-1};
std::atomic<long> g_scan_ahead_mode_at_read{-1};
Batch g_batch;
bool g_core_exists = false;

// Lets an exception escape from the named entry point, as a faulty core would.
void throw_when_asked(const char* entry) {
  const char* text = getenv("VKT_FAKECORE_THROW");
  if (text && strcmp(text, entry) == 0) throw std::runtime_error(std::string("fake core failure in ") + entry);
}

}  // namespace

FAKE_EXPORT long KvdInit(tagINIT_INFORMATION* info) {
  std::lock_guard<std::mutex> lock(g_batch_mutex);
  std::string line = "init";
  if (info) {
    line += std::string(" ") + (info->lpModel ? info->lpModel : "(null)") + " " +
            (info->lpLibDir ? info->lpLibDir : "(null)") + " size=" + std::to_string(info->dwSize);
  }
  fakecore::store().note(line);
  g_core_exists = true;
  return 0;
}

FAKE_EXPORT long KvdUninit() {
  std::lock_guard<std::mutex> lock(g_batch_mutex);
  fakecore::store().note("uninit");
  g_core_exists = false;
  return 0;
}

#ifndef FAKECORE_WITHOUT_PROBE
FAKE_EXPORT long KvdProbeEx(tagPROBE_INFORMATION* probe) {
  if (probe == nullptr) return KVD3_BADPARM;
  long error = env_long("VKT_FAKECORE_PROBE_ERROR", 0);
  std::string line = std::string("probe transport=") + (probe->lpSti ? "yes" : "no");
  long ready = -1;
  if (probe->lpSti) {
    char cdb[6] = {0, 0, 0, 0, 0, 0};  // TEST UNIT READY through the backend's transport
    ready = probe->lpSti->ExecNone(cdb, 6);
    line += " tur=" + std::to_string(ready);
  }
  fakecore::store().note(line);
  if (error) return error;
  if (ready != 0 && env_long("VKT_FAKECORE_PROBE_NEEDS_DEVICE", 0)) return KVD3_NODEVICE;
  fakecore::store().reset_to_defaults();
  return 0;
}
#endif

FAKE_EXPORT long KvdTerminate() {
  std::lock_guard<std::mutex> lock(g_batch_mutex);
  fakecore::store().note("terminate");
  g_batch = Batch();
  g_core_exists = false;
  return 0;
}

FAKE_EXPORT long KvdParGetA(unsigned int id, void* value) {
  if (!g_core_exists) return KVD3_NOMEM;
  throw_when_asked("get");
  return fakecore::store().get(id, value);
}

FAKE_EXPORT long KvdParSetA(unsigned int id, long value) {
  if (!g_core_exists) return KVD3_NOMEM;
  return fakecore::store().set(id, value);
}

FAKE_EXPORT long KvdParGetChoiceCount(unsigned int id, unsigned long* count) {
  if (!g_core_exists) return KVD3_NOMEM;
  return fakecore::store().choice_count(id, count);
}

FAKE_EXPORT long KvdParGetChoiceA(unsigned int id, int index, void* value) {
  if (!g_core_exists) return KVD3_NOMEM;
  return fakecore::store().choice(id, index, value);
}

FAKE_EXPORT long KvdStartScanA(long, long, long) {
  std::lock_guard<std::mutex> lock(g_batch_mutex);
  if (!g_core_exists) return KVD3_NOMEM;
  fakecore::store().note("start");
  throw_when_asked("start");
  long error = env_long("VKT_FAKECORE_START_ERROR", 0);
  if (error) return error;
  g_batch = Batch();
  g_batch.running = true;
  return 0;
}

FAKE_EXPORT long KvdStartPrescanA(long, long, long) { return KVD3_NOMEM; }

FAKE_EXPORT long KvdReadPage(tagZELIMAGEINFO2* page) {
  std::lock_guard<std::mutex> lock(g_batch_mutex);
  if (!g_core_exists || page == nullptr) return KVD3_NOMEM;
  fakecore::store().note("read");
  g_scan_ahead_mode_at_read.store(g_scan_ahead_mode.load());
  throw_when_asked("read");
  if (!g_batch.running) return KVD3_NOPAGE;
  long read_index = g_batch.reads++;
  long signal_number = env_long("VKT_FAKECORE_RAISE_SIGNAL", 0);
  if (signal_number && read_index == env_long("VKT_FAKECORE_RAISE_AT", 0)) raise(static_cast<int>(signal_number));
  if (read_index == 0 && env_long("VKT_FAKECORE_BLANK_FIRST", 0)) {
    page->lpImage = nullptr;
    page->tImageSize = 0;
    return 0;
  }
  long error = env_long("VKT_FAKECORE_READ_ERROR", 0);
  if (error && g_batch.pages_served == env_long("VKT_FAKECORE_ERROR_AT", 0)) return error;

  fakecore::ParameterStore& params = fakecore::store();
  long sides = params.value(3) != 0 ? 2 : 1;
  long total = env_long("VKT_FAKECORE_SHEETS", 3) * sides;
  if (g_batch.pages_served >= total) return KVD3_NOPAGE;

  fakecore::PageGeometry g = fakecore::page_geometry(params.value(6), params.value(604), params.value(605),
                                                     params.value(169), params.value(20));
  long number = g_batch.pages_served++;
  g_batch.held.assign(static_cast<size_t>(g.bytes_per_line * g.height), 0);
  for (long row = 0; row < g.height; ++row)
    for (long x = 0; x < g.bytes_per_line; ++x)
      g_batch.held[static_cast<size_t>(row * g.bytes_per_line + x)] = fakecore::page_byte(number, row, x);

  page->lpImage = g_batch.held.data();
  page->lXpos = page->lYpos = 0;
  page->lWidth = g.width;
  page->lHeight = g.height;
  page->lSync = g.bytes_per_line;
  page->tImageSize = static_cast<long>(g_batch.held.size());
  page->lBps = g.bits_per_sample;
  page->lSpp = g.samples_per_pixel;
  page->dwRGBOrder = 0;
  page->lXResolution = page->lYResolution = g.dpi;
  if (page->dwSize > 135) page->lReserved1 = page->lCompression = page->lCompressionInfo = page->lReserved2 = 0;
  return 0;
}

FAKE_EXPORT long KvdReleaseImage(tagZELIMAGEINFO2*) {
  std::lock_guard<std::mutex> lock(g_batch_mutex);
  fakecore::store().note("release");
  std::vector<unsigned char>().swap(g_batch.held);
  return 0;
}

FAKE_EXPORT long KvdFlashScannedImage() {
  std::lock_guard<std::mutex> lock(g_batch_mutex);
  fakecore::store().note("flash");
  g_batch = Batch();
  return 0;
}

FAKE_EXPORT long KvdStopScan() {
  std::lock_guard<std::mutex> lock(g_batch_mutex);
  fakecore::store().note("stop");
  return g_core_exists ? 0 : KVD3_NOMEM;
}

FAKE_EXPORT long KvdAbortScan() { return KvdStopScan(); }

FAKE_EXPORT long KvdScanAheadMode(long mode) {
  const long signal_number = env_long("VKT_FAKECORE_AHEAD_SIGNAL", 0);
  if (signal_number && mode == KVD_SCAN_AHEAD_BATCH) raise(static_cast<int>(signal_number));
  g_scan_ahead_mode.store(mode);
  return 0;
}

// Test access to the double.
// The text stays valid until the next call.
FAKE_EXPORT const char* fakecore_journal() {
  static std::string copy;
  copy = fakecore::store().journal();
  return copy.c_str();
}
FAKE_EXPORT void fakecore_clear_journal() { fakecore::store().clear_journal(); }
FAKE_EXPORT long fakecore_value(unsigned int id, int window) { return fakecore::store().value(id, window); }
FAKE_EXPORT void fakecore_poke(unsigned int id, long value) { fakecore::store().poke(id, value); }
FAKE_EXPORT long fakecore_scan_ahead_mode_at_read() { return g_scan_ahead_mode_at_read.load(); }
