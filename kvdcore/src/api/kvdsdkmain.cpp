// The exported C API: thin shells over the core object. Nothing thrown
// leaves an entry point: allocation failures become KVD3_NOMEM.
#include "kvdcore/src/api/kvdsdkmain.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "border/kvd_parameter_ids.h"
#include "kvdcore/src/api/kvdsdkmain_connector.h"
#include "kvdcore/src/api/kvdsdkmain_parfile.h"
#include "src/base/kvdsdkmain_results.h"
#include "kvdcore/src/model/settings_kvd.h"
#include "src/base/zellogwrite.h"
#include "src/core/kvd.h"
#include "src/pipeline/kvd_scan_container.h"
#include "src/pipeline/kvd_pipeline_seam.h"
#include "src/pipeline/scan_ahead_mode.h"

namespace {

// The core of the process; released at unload when still held.
class CoreHolder {
 public:
  ~CoreHolder() { reset(); }
  IKvdCore* get() const { return m_core; }
  void adopt(IKvdCore* core) {
    reset();
    m_core = core;
  }
  void reset() {
    if (m_core) m_core->Release();
    m_core = nullptr;
  }

 private:
  IKvdCore* m_core = nullptr;
};

// Declared before the core so that, at unload, a core still held goes
// before the connectors its virtual scanner sends through.
std::unique_ptr<CScannerConnectorWrapper> g_scanner_wrapper;
// Wrappers of failed re-probes: the core may still use them.
std::vector<std::unique_ptr<CScannerConnectorWrapper>> g_retired_wrappers;
CoreHolder g_driver;
bool g_probed = false;

// The probed core, or null (before the first probe, after terminate).
IKvdCore* ready_core() { return g_probed ? g_driver.get() : nullptr; }

void drop_core() {
  g_driver.reset();  // first: its virtual scanner uses the wrappers
  g_scanner_wrapper.reset();
  g_retired_wrappers.clear();
  g_probed = false;
}

// The body of an export: nothing thrown leaves it. An allocation failure
// answers KVD3_NOMEM, anything else KVD3_SOFTWARE; both are logged with the
// export's name (and the exception's text on standard error).
template <typename Fn>
long guarded(const char* where, Fn&& fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    WriteLog("ERROR:%s(): no memory", where);
    return KVD3_NOMEM;
  } catch (const std::exception& e) {
    WriteLog("ERROR:%s(): exception %s", where, e.what());
    std::fprintf(stderr, "KvdCore: %s(): %s\n", where, e.what());
  } catch (...) {
    WriteLog("ERROR:%s(): unknown exception", where);
    std::fprintf(stderr, "KvdCore: %s(): unknown exception\n", where);
  }
  return KVD3_SOFTWARE;
}

// A parameter call on the probed core under the window selector's lock.
template <typename Fn>
long parameter_call(const char* where, Fn&& fn) {
  return guarded(where, [&]() -> long {
    IKvdCore* core = ready_core();
    if (!core) return KVD3_NOMEM;
    std::lock_guard<std::recursive_mutex> hold(window_selector_lock());
    return fn(core);
  });
}

// Copies text into a field of field_size bytes, cut to field_size - 1.
void copy_cut(char* field, std::size_t field_size, const char* text) {
  std::strncpy(field, text, field_size - 1);
  field[field_size - 1] = '\0';
}

constexpr int kNoIndex = -100;

// The core's numbering swaps the step (-2) and the highest value (-3).
int convert_index(int index) {
  switch (index) {
    case KVDCHOICE_LOW:
      return -1;
    case KVDCHOICE_HIGH:
      return -3;
    case KVDCHOICE_STEP:
      return -2;
    default:
      return index >= 0 ? index : kNoIndex;
  }
}

}  // namespace

IKvdCore* kvdsdk_current_core() { return g_driver.get(); }

extern "C" {

long KvdInit(tagINIT_INFORMATION* info) {
  return guarded(__func__, [&]() -> long {
    if (!info || g_driver.get()) return 0;
    tagVSKVD_SDK_INIT_INFORMATION record;
    std::memset(&record, 0, sizeof(record));
    record.dwSize = sizeof(record);
    if (info->lpLibDir && info->lpLibDir[0] != '\0') {
      copy_cut(record.szLibraryPath, sizeof(record.szLibraryPath), info->lpLibDir);
    }
    if (info->lpModel && info->lpModel[0] != '\0') {
      copy_cut(record.szModelName, sizeof(record.szModelName), info->lpModel);
      for (char& c : record.szModelName) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
    IUnknown* settings = CreateKvdCoreDependentClass(&record);
    if (!settings) return KVD3_NOMEM;
    drop_core();
    IKvdCore* core = nullptr;
    const long result = KvdSDKCreateKvdCore(&core, &record, settings);
    if (result != 0) return kvdsdk_error2kvderr(result);
    g_driver.adopt(core);
    WriteLog("KvdInit()");
    return 0;
  });
}

long KvdUninit() {
  return guarded(__func__, [&]() -> long {
    WriteLog("KvdUninit()");
    drop_core();
    return 0;
  });
}

long KvdProbeEx(tagPROBE_INFORMATION* probe) {
  return guarded(__func__, [&]() -> long {
    IKvdCore* core = g_driver.get();
    if (!core) return KVD3_NOMEM;
    if (!probe || !probe->lpSti) return KVD3_BADPARM;
    auto wrapper = std::make_unique<CScannerConnectorWrapper>(probe->lpSti);
    tagVSKVD_SDK_INIT_INFORMATION record;
    std::memset(&record, 0, sizeof(record));
    record.dwSize = sizeof(record);
    record.lpConnector = wrapper.get();
    record.bFlag = probe->bFlag;
    std::unique_ptr<CScannerConnectorWrapper> previous = std::move(g_scanner_wrapper);
    g_scanner_wrapper = std::move(wrapper);
    const long result = kvdsdk_error2kvderr(core->probe(&record));
    if (result == 0) {
      g_probed = true;  // the old virtual scanner, and with it the old wrapper, is gone
    } else if (previous) {
      g_retired_wrappers.push_back(std::move(previous));
    }
    WriteLog("KvdProbeEx()");
    return result;
  });
}

long KvdTerminate() {
  return guarded(__func__, [&]() -> long {
    WriteLog("KvdTerminate()");
    if (IKvdCore* core = g_driver.get()) core->terminate();
    drop_core();
    return 0;
  });
}

long KvdParGetA(unsigned int id, void* value) {
  return parameter_call(__func__, [&](IKvdCore* core) -> long {
    if (!value) return -1;
    return kvdsdk_error2kvderr(core->tagget(static_cast<int>(id), value));
  });
}

long KvdParSetA(unsigned int id, long value) {
  return parameter_call(__func__, [&](IKvdCore* core) -> long {
    if (id == KVDP_ID_ALL && value == 0) return core->tagset_default(KVDP_ID_ALL);
    return kvdsdk_error2kvderr(core->tagset(static_cast<int>(id), value));
  });
}

long KvdParGetChoiceFlags(unsigned int id, long* flags) {
  return parameter_call(__func__, [&](IKvdCore* core) -> long {
    if (!flags) return -1;
    long flag = 0;
    const long result = core->tagget_choice_flag(static_cast<int>(id), &flag);
    // The flag word is written whatever the core answered.
    *flags = flag == 1 ? KVDCHOICEFLAG_RANGE : flag == 2 ? KVDCHOICEFLAG_LIST : KVDCHOICEFLAG_OTHER;
    return kvdsdk_error2kvderr(result);
  });
}

long KvdParGetChoiceCount(unsigned int id, unsigned long* count) {
  return parameter_call(__func__, [&](IKvdCore* core) -> long {
    if (!count) return -1;
    long n = 0;
    const long result = core->tagget_choice_count(static_cast<int>(id), &n);
    *count = static_cast<unsigned long>(n);
    return kvdsdk_error2kvderr(result);
  });
}

long KvdParGetChoiceA(unsigned int id, int index, void* value) {
  return parameter_call(__func__, [&](IKvdCore* core) -> long {
    if (!value) return -1;
    const int internal = convert_index(index);
    if (internal == kNoIndex) {
      std::fprintf(stderr, "WARNING:convert_index() return 0\r\n");
      std::fprintf(stderr, "WARNING:KVDCHOICE_HIGH:%x\r\n", static_cast<unsigned>(KVDCHOICE_HIGH));
      std::fprintf(stderr, "WARNING:iIndex:%lx\r\n", static_cast<unsigned long>(index));
      return -1;
    }
    if (internal >= 0 && id != KVDP_ID_ALL) {
      long n = -1;
      core->tagget_choice_count(static_cast<int>(id), &n);
      if (n >= 0 && internal >= n) return -1;  // past the last choice
    }
    return kvdsdk_error2kvderr(core->tagget_choice(static_cast<int>(id), internal, value));
  });
}

long KvdChangeDefaultA(unsigned int id, long value) {
  return parameter_call(__func__, [&](IKvdCore* core) -> long {
    return kvdsdk_error2kvderr(
        core->tagchange_default(static_cast<int>(id), reinterpret_cast<void*>(value)));
  });
}

long KvdParSaveFileA(const char* path) {
  return parameter_call(__func__, [&](IKvdCore* core) -> long {
    if (!path) {
      core->save_value(KVDP_ID_ALL);
      return 0;
    }
    return save_parameter_file(core, path);
  });
}

long KvdParRestoreFileA(const char* path) {
  return parameter_call(__func__, [&](IKvdCore* core) -> long {
    if (!path) {
      core->restore_value(KVDP_ID_ALL);
      return 0;
    }
    if (path == reinterpret_cast<const char*>(1)) {
      core->flush_value(KVDP_ID_ALL);
      return 0;
    }
    return restore_parameter_file(core, path);
  });
}

namespace {

// Settings that each lie in their range but cannot scan together: no window
// on a side that is scanned (the scan-ahead would wait for ever), or the
// front sides dropped in a simplex scan (every page lost). The start refuses
// them; none is seen by the pipeline.
const char* unscannable_settings(IKvdCore* core) {
  long long feeder = 0, front = 1, back = 1, option = 0;
  core->tagget(KVDP_ID_FEEDER, &feeder);
  core->tagget(KVDP_ID_WINDOWCOUNT_FRONT, &front);
  core->tagget(KVDP_ID_WINDOWCOUNT_BACK, &back);
  core->tagget(KVDP_ID_FEEDER_OPTION, &option);
  if (front < 1) return "no front window";
  if (feeder != 0 && back < 1) return "no back window in a duplex scan";
  if (feeder == 0 && option > 0) return "the front sides dropped in a simplex scan";
  return nullptr;
}

}  // namespace

long KvdStartScanA(long, long, long) {
  return guarded(__func__, [&]() -> long {
    IKvdCore* core = ready_core();
    if (!core) return KVD3_NOMEM;
    if (const char* why = unscannable_settings(core)) {
      WriteLog("KvdStartScanA(): %s: refused", why);
      return KVD3_BADPARM;
    }
    const long result = core->scan_start();
    WriteLog("KvdStartScanA()");
    return result;
  });
}

long KvdStartPrescanA(long, long, long) {
  return guarded(__func__, [&]() -> long {
    IKvdCore* core = ready_core();
    if (!core) return KVD3_NOMEM;
    if (const char* why = unscannable_settings(core)) {
      WriteLog("KvdStartPrescanA(): %s: refused", why);
      return KVD3_BADPARM;
    }
    const long result = core->prescan_start();
    WriteLog("KvdStartPrescanA()");
    return result;
  });
}

long KvdReadPage(tagZELIMAGEINFO2* page) {
  return guarded(__func__, [&]() -> long {
    IKvdCore* core = ready_core();
    if (!core || !page) return KVD3_NOMEM;
    // The size field is all we know of the caller's record.
    if (page->dwSize < ZELIMAGEINFO_SIZE) return KVD3_BADPARM;
    IZelImage* image = nullptr;
    long result = core->image(&image);
    if (result == 0 && !image) result = KVD3_NOMEM;
    if (result == 0) {
      page->lpImage = image->img();
      page->lXpos = 0;
      page->lYpos = 0;
      page->lWidth = image->width();
      page->lHeight = image->height();
      page->lSync = image->sync();
      page->tImageSize = image->size();
      page->lBps = image->bps();
      page->lSpp = image->spp();
      page->dwRGBOrder = 0;
      page->lXResolution = image->xdpi();
      page->lYResolution = image->ydpi();
      if (page->dwSize > ZELIMAGEINFO2_SIZE - 1) {
        const bool compressed = image->comptype() != 0;
        page->lReserved1 = 0;
        page->lCompression = compressed ? KVD_IMAGE_COMPRESSED : 0;
        page->lCompressionInfo = compressed ? image->compinfo() : 0;
        page->lReserved2 = 0;
      }
    }
    WriteLog("KvdReadPage()");
    return kvdsdk_error2kvderr(result);
  });
}

long KvdReleaseImage(tagZELIMAGEINFO2* page) {
  return guarded(__func__, [&]() -> long {
    IKvdCore* core = ready_core();
    if (!core) return KVD3_NOMEM;
    if (!page) return -1;
    core->clear_image(reinterpret_cast<char*>(page->lpImage));
    WriteLog("KvdReleaseImage()");
    return 0;
  });
}

long KvdFlashScannedImage() {
  return guarded(__func__, [&]() -> long {
    IKvdCore* core = ready_core();
    if (!core) return KVD3_NOMEM;
    core->scan_end();
    WriteLog("KvdFlashScannedImage()");
    return 0;
  });
}

long KvdStopScan() {
  return guarded(__func__, [&]() -> long {
    IKvdCore* core = ready_core();
    if (!core) return KVD3_NOMEM;
    return kvdsdk_error2kvderr(core->stop());
  });
}

long KvdAbortScan() {
  return guarded(__func__, [&]() -> long {
    IKvdCore* core = ready_core();
    if (!core) return KVD3_NOMEM;
    return kvdsdk_error2kvderr(core->abort());
  });
}

// No log, no lock, nothing that throws: a frontend's signal handler may
// end its batch through it.
long KvdScanAheadMode(long mode) { return set_scan_ahead_mode(mode) ? KVD3_OK : KVD3_BADPARM; }

}  // extern "C"
