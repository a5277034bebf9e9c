/*
 * Opens the scanner transport, loads the driver core at run time and forwards scan calls to the
 * entry points looked up in it. A binding is made in a fixed order: transport, library, KvdInit,
 * then KvdProbeEx, which receives the transport through the probe information. A step that fails
 * ends the sequence, and the half-built object is released. Its destructor then undoes just the
 * steps that succeeded, so no separate cleanup path is needed.
 */
#include "sane/kvdcore_binding.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "border/library_files.h"
#include "sane/ref_counted.h"
#include "sane/sane_identity.h"
#include "sane/sane_log.h"
#include "sane/sane_profile.h"
#include "sane/sti_transport.h"

namespace sanesdk {
namespace {

constexpr long kInitFailed = 26;  // KVD3_NOMEM, the binding's answer for a failed step

// An entry pointer is null until load_core() runs and stays null when the library lacks the
// symbol. The forwarders test it and answer kMissingEntry instead of calling through null.
class CSaneKvdCore : public RefCountedUnknown<ISaneKvdCore> {
 public:
  CSaneKvdCore() = default;
  // Runs after a failed init() as well as at the last Release(), so uninit() has to cope with any
  // stage of setup.
  ~CSaneKvdCore() override { uninit(); }

  long init(const char* device_name, tagINIT_INFORMATION* init, tagPROBE_INFORMATION* probe);

  long KvdParGet(unsigned int id, void* value) override {
    return m_par_get ? m_par_get(id, value) : kMissingEntry;
  }
  long KvdParSet(unsigned int id, long value) override {
    return m_par_set ? m_par_set(id, value) : kMissingEntry;
  }
  long KvdParGetChoiceCount(unsigned int id, unsigned long* count) override {
    return m_choice_count ? m_choice_count(id, count) : kMissingEntry;
  }
  long KvdParGetChoice(unsigned int id, long index, void* value) override {
    return m_choice ? m_choice(id, static_cast<int>(index), value) : kMissingEntry;
  }
  long KvdStartScan() override {
    // Clears the stop left by an earlier stop_transfers(); otherwise the new scan would run with
    // busy retries still ended.
    if (m_sti) m_sti->stop_busy_retries(false);
    return m_start_scan ? m_start_scan(0, 0, 0) : kMissingEntry;
  }
  long KvdReadPage(tagZELIMAGEINFO2* page) override { return m_read_page ? m_read_page(page) : kMissingEntry; }
  long KvdReleaseImage(tagZELIMAGEINFO2* page) override {
    return m_release_image ? m_release_image(page) : kMissingEntry;
  }
  long KvdFlashScannedImage() override { return m_flash ? m_flash() : kMissingEntry; }
  long KvdStopScan() override { return m_stop ? m_stop() : kMissingEntry; }
  long KvdAbortScan() override { return m_abort ? m_abort() : kMissingEntry; }
  void stop_transfers() override {
    if (m_sti) m_sti->stop_busy_retries(true);
  }
  long KvdScanAheadMode(long mode) override { return m_scan_ahead ? m_scan_ahead(mode) : kMissingEntry; }

 private:
  long bind_transport(const char* device_name, const std::string& library_directory);
  long load_core(const std::string& library_directory);
  void uninit();
  // T is deduced from the field, so the cast follows the field's declared function type. An absent
  // symbol stores null.
  template <typename T>
  void bind(T* entry, const char* name) {
    *entry = reinterpret_cast<T>(m_dll.symbol(name));
  }

  // The entry pointers below lead into this library and are valid only while it stays loaded.
  DlLibrary m_dll;
  PFN_KvdInit m_init = nullptr;
  PFN_KvdUninit m_uninit = nullptr;
  PFN_KvdProbeEx m_probe = nullptr;
  PFN_KvdTerminate m_terminate = nullptr;
  PFN_KvdParGetA m_par_get = nullptr;
  PFN_KvdParSetA m_par_set = nullptr;
  PFN_KvdParGetChoiceCount m_choice_count = nullptr;
  PFN_KvdParGetChoiceA m_choice = nullptr;
  PFN_KvdStartScanA m_start_scan = nullptr;
  PFN_KvdStartPrescanA m_start_prescan = nullptr;
  PFN_KvdReadPage m_read_page = nullptr;
  PFN_KvdReleaseImage m_release_image = nullptr;
  PFN_KvdFlashScannedImage m_flash = nullptr;
  PFN_KvdStopScan m_stop = nullptr;
  PFN_KvdAbortScan m_abort = nullptr;
  PFN_KvdScanAheadMode m_scan_ahead = nullptr;  // optional
  IZelSti* m_connector = nullptr;  // owned; released through UninitSTI
  CStiBase* m_sti = nullptr;       // the same object, for the transport's stop
  // Set once KvdInit has answered 0; uninit() calls KvdUninit on no other condition than this and
  // a bound entry.
  bool m_inited = false;
  bool m_probed = false;
};

long CSaneKvdCore::bind_transport(const char* device_name, const std::string& library_directory) {
  long result;
  // "network" anywhere in the name picks the network transport; any other name, and a null one,
  // picks USB.
  if (device_name && strstr(device_name, "network")) {
    m_connector = m_sti = new CNet(library_directory);
    // InitSTI takes a writable buffer, so it gets a copy rather than the caller's const text.
    std::string name = device_name;
    result = m_connector->InitSTI(&name[0]);
  } else {
    m_connector = m_sti = new CUsb(library_directory);
    long protocol = get_private_profile_int("USB", "protocol", 1);
    long endpoint_read = get_private_profile_int("USB", "endpoint_read", 1);
    long endpoint_write = get_private_profile_int("USB", "endpoint_write", 2);
    long clear_stall = get_private_profile_int("USB", "clear_stall", 0);
    std::string text = usb_init_string(vendor_id(), product_id(), protocol, endpoint_read,
                                       endpoint_write, clear_stall);
    result = m_connector->InitSTI(&text[0]);
  }
  // The transport stays in m_connector after a failure, so that uninit() still passes it to
  // UninitSTI. Its own error number goes to the log, while the caller sees kInitFailed.
  if (result != 0) {
    SaneWriteLog("ERROR:m_connector->InitSTI() error %ld", result);
    fprintf(stderr, "scanner transport did not open (%ld)\r\n", result);
    return kInitFailed;
  }
  return 0;
}

long CSaneKvdCore::load_core(const std::string& library_directory) {
  // Opening again would first close the library that the bound pointers lead into.
  if (m_dll.loaded()) return 0;
  if (library_directory.empty()) {
    SaneWriteLog("ERROR:library directory is not known; KvdCore.so is not loaded");
    fprintf(stderr, "library directory is not known; KvdCore.so is not loaded\r\n");
    return kInitFailed;
  }
  // The two parts are joined with nothing between them, so the directory must end in a slash.
  // Characters past 255 are dropped.
  std::string path = (library_directory + KVDCORE_LIBRARY_FILE).substr(0, 255);
  std::string error;
  if (!m_dll.open(path, &error)) {
    SaneWriteLog("ERROR:m_dll.load(%s) error %ld", library_directory.c_str(), -1L);
    fprintf(stderr, "dlopen(%s) error %s\r\n", path.c_str(), error.c_str());
    return kInitFailed;
  }
  // A missing symbol is not an error at this point. init() checks KvdInit and KvdProbeEx itself,
  // and the other entries are checked when they are called.
  bind(&m_init, "KvdInit");
  bind(&m_uninit, "KvdUninit");
  bind(&m_probe, "KvdProbeEx");
  bind(&m_terminate, "KvdTerminate");
  bind(&m_par_get, "KvdParGetA");
  bind(&m_par_set, "KvdParSetA");
  bind(&m_start_scan, "KvdStartScanA");
  bind(&m_start_prescan, "KvdStartPrescanA");
  bind(&m_read_page, "KvdReadPage");
  bind(&m_release_image, "KvdReleaseImage");
  bind(&m_flash, "KvdFlashScannedImage");
  bind(&m_stop, "KvdStopScan");
  bind(&m_abort, "KvdAbortScan");
  bind(&m_choice_count, "KvdParGetChoiceCount");
  bind(&m_choice, "KvdParGetChoiceA");
  bind(&m_scan_ahead, "KvdScanAheadMode");
  return 0;
}

long CSaneKvdCore::init(const char* device_name, tagINIT_INFORMATION* init, tagPROBE_INFORMATION* probe) {
  // A null init or a null directory becomes an empty string, which load_core() refuses.
  std::string library_directory = init && init->lpLibDir ? init->lpLibDir : "";
  long result = bind_transport(device_name, library_directory);
  if (result != 0) return result;
  result = load_core(library_directory);
  if (result != 0) return result;

  // A library without KvdInit is logged with kMissingEntry, but the caller gets kInitFailed as for
  // any other KvdInit failure.
  result = m_init ? m_init(init) : kMissingEntry;
  if (result != 0) {
    SaneWriteLog("ERROR:m_dll.KvdInit() error %ld", result);
    fprintf(stderr, "KvdInit() error %ld\r\n", result);
    return kInitFailed;
  }
  // Set before the probe, so that a failed probe still leads to KvdUninit.
  m_inited = true;
  // The core borrows the transport here; ownership stays with this object, which keeps it until
  // the core has been shut down.
  if (probe) probe->lpSti = m_connector;
  if (m_probe == nullptr) {
    SaneWriteLog("ERROR:m_dll.KvdProbeEx() error %ld", kMissingEntry);
    fprintf(stderr, "KvdCore.so lacks KvdProbeEx\r\n");
    return kMissingEntry;
  }
  // Unlike a KvdInit failure, the probe's own code is returned unchanged.
  result = m_probe(probe);
  if (result != 0) {
    SaneWriteLog("ERROR:m_dll.KvdProbeEx() error %ld", result);
    fprintf(stderr, "KvdProbeEx() error %ld\r\n", result);
    return result;
  }
  m_probed = true;
  return 0;
}

// Undoes init() in reverse. The transport outlives KvdTerminate and KvdUninit because the core was
// given a pointer to it, and the library closes last because those calls run code inside it. Flags
// and pointers are cleared on the way, so a second call does nothing.
void CSaneKvdCore::uninit() {
  if (m_probed && m_terminate) m_terminate();
  m_probed = false;
  if (m_inited && m_uninit) m_uninit();
  m_inited = false;
  if (m_connector) m_connector->UninitSTI();
  m_connector = nullptr;
  m_sti = nullptr;
  m_dll.close();
}

}  // namespace

std::string usb_init_string(long vendor, long product, long protocol, long endpoint_read,
                            long endpoint_write, long clear_stall) {
  char text[256];
  // Vendor 16 and product 32 with 1, 1, 2, 0 give "0x10:0x20:1:1:2:0". Even the longest 64-bit
  // values need about 120 characters, so the buffer is not exceeded.
  snprintf(text, sizeof text, "0x%lx:0x%lx:%ld:%ld:%ld:%ld", vendor, product, protocol, endpoint_read,
           endpoint_write, clear_stall);
  return text;
}

ISaneKvdCore* create_kvdcore_for_sane(const char* device_name, tagINIT_INFORMATION* init,
                                      tagPROBE_INFORMATION* probe, BindFailure* why) {
  if (why) *why = BindFailure::kNone;
  CSaneKvdCore* core = nullptr;
  long result;
  try {
    core = new CSaneKvdCore;
    result = core->init(device_name, init, probe);
  } catch (const std::bad_alloc&) {
    // core is null when its own allocation threw, and set when init() ran out of memory. In the
    // second case Release() drops the single reference and the destructor cleans up.
    if (core) core->Release();
    SaneWriteLog("no memory for the core binding");
    fprintf(stderr, "p->init() error %ld\r\n", kInitFailed);
    if (why) *why = BindFailure::kNoMemory;
    return nullptr;
  }
  if (result != 0) {
    core->Release();
    fprintf(stderr, "p->init() error %ld\r\n", result);
    if (why) *why = BindFailure::kUnavailable;
    return nullptr;
  }
  return core;
}

}  // namespace sanesdk
