/*
 * Runs scans and commands over one settings store and one device connector.
 * VSSDKCreateVirtualScanner() makes the scanner and calls init(), which builds the router over
 * m_connector; without a router, commands answer 5. A batch is scan_start(), then image() once per
 * page side, then scan_end(), while scanning(), stop() and abort() may come from other threads.
 * They share m_scan, which replace_scan() swaps. Commands go through the router, apart from
 * special handling for a scan of the first window and for the end of a batch.
 */
#include "src/vs/vs.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "src/vs/interface/vs_log.h"
#include "vs/src/settings/settings_framework.h"

extern "C" {
__attribute__((visibility("default"))) extern const long IID_IInternalVirtualScanner = VS_IID_IINTERNALVIRTUALSCANNER;
__attribute__((visibility("default"))) extern const long IID_IVirtualScanner2 = VS_IID_IVIRTUALSCANNER2;
}

namespace {
constexpr unsigned char kScanCode = 0x1B;
constexpr unsigned char kObjectPositionCode = 0x31;
constexpr long kEndOfBatch = 0;
constexpr long kCreateArgumentMissing = 14;
// The answer for a command the virtual scanner cannot take now.
constexpr long kCannotTake = VS3_NOMEM;

const CStageFactories kNoStages{};
// Starts at the empty table, so a scanner made before any registration still gets a valid
// reference.
std::atomic<const CStageFactories*> g_stages{&kNoStages};
}  // namespace

// Keeps the address, not a copy. Scanners already made stay with the table they were built over.
void vs_register_stage_factories(const CStageFactories& stages) { g_stages.store(&stages); }

CVS::CVS(const CStageFactories& stages) : m_stages(stages) {
  vs_sdk_log("CVS::CVS()");
}

CVS::~CVS() {
  uninit();
  vs_sdk_log("CVS::~CVS()");
}

long CVS::init(const tagVSKVD_SDK_INIT_INFORMATION* record, IUnknown* settings_store) {
  if (!record) return -1;
  // Copies no more than the caller's record claims to hold and no more than m_info can take. A
  // dwSize of 100 fills 100 bytes and leaves the rest zero; a negative one copies nothing.
  const long n = std::min(std::max(record->dwSize, 0L), static_cast<long>(sizeof m_info));
  std::memset(&m_info, 0, sizeof m_info);
  std::memcpy(&m_info, record, static_cast<size_t>(n));
  // Set after the copy, which may have brought in the caller's smaller size.
  m_info.dwSize = sizeof m_info;
  m_connector.set(m_info.lpConnector);
  // If the same store is passed again it must not be released first, as it stays in use.
  if (m_settings_store != settings_store) {
    if (m_settings_store) m_settings_store->Release();
    m_settings_store = settings_store;
  }
  if (m_router) m_router->Release();
  // The router gets the serialising connector, not the device's own, so commands it forwards take
  // the exchange lock. Its hooks keep the store's pointer, so a change of store needs a new
  // router.
  m_router = commandhook(&m_connector, m_settings_store);
  return m_router ? 0 : kCannotTake;
}

void CVS::uninit() {
  // The scan ends first and the store goes last, because the scan and the router's hooks were
  // given the store's pointer.
  scan_end();
  replace_scan(nullptr);
  if (m_router) {
    m_router->Release();
    m_router = nullptr;
  }
  if (m_settings_store) {
    m_settings_store->Release();
    m_settings_store = nullptr;
  }
}

void CVS::replace_scan(IScanCtrl* scan) {
  IScanCtrl* previous = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_scan_pointer_lock);
    previous = m_scan;
    m_scan = scan;
  }
  // Released outside the pointer lock, so that tearing down a scan does not hold up scanning(),
  // stop() or abort(). After the swap they can no longer pick up the old pointer.
  if (previous) previous->Release();
}

bool CVS::scan_running() {
  std::lock_guard<std::mutex> guard(m_scan_pointer_lock);
  return m_scan && m_scan->scanning() != 0;
}

long CVS::scan_start(IScannedImageCtrl* limiter) {
  std::lock_guard<std::mutex> guard(m_scan_lock);
  vs_sdk_log("CVS::scan_start() start");
  IScanCtrl* scan =
      m_stages.vs_scan_control ? m_stages.vs_scan_control(m_stages, &m_connector, limiter, m_settings_store) : nullptr;
  // Published before it is started, so stop() and abort() can reach the scan while its
  // scan_start() runs. If that start fails, the scan stays in place until scan_end() or the next
  // start.
  replace_scan(scan);
  if (!scan) {
    vs_sdk_log("m_scan is NULL: L:%d F:%s", __LINE__, __FILE__);
    return VS3_ERROR_12;
  }
  const long result = scan->scan_start();
  vs_sdk_log("CVS::scan_start() end %ld\r\n", result);
  return result;
}

long CVS::image(IZelImage** image, IZelImageInformation** information) {
  std::lock_guard<std::mutex> guard(m_scan_lock);
  vs_sdk_log("CVS::image() start");
  long result = 0;
  // Without a scan the answer is 0 and neither output is written.
  if (m_scan) {
    result = m_scan->get_image(image);
    // Fetched only for a page that was delivered, and its own result does not change the answer.
    if (result == 0 && information) m_scan->get_information(0, information);
  }
  vs_sdk_log("CVS::image() end %ld\r\n", result);
  return result;
}

// Under the pointer lock only: image holds the CVS mutex while it waits for
// a page, and a page the application has not asked for never comes.
long CVS::scanning() {
  std::lock_guard<std::mutex> guard(m_scan_pointer_lock);
  if (!m_scan) return 0;
  vs_sdk_log("CVS::scanning() start");
  const long result = m_scan->scanning();
  vs_sdk_log("CVS::scanning() end %ld", result);
  return result;
}

// Without the CVS mutex, which image holds while a page is built: the
// pointer lock keeps the scan alive while it is told.
long CVS::stop() {
  vs_sdk_log("CVS::stop() start");
  long result = 0;
  {
    std::lock_guard<std::mutex> guard(m_scan_pointer_lock);
    if (m_scan) result = m_scan->stop();
  }
  vs_sdk_log("CVS::stop() end %ld", result);
  return result;
}

long CVS::abort() {
  vs_sdk_log("CVS::abort() start");
  long result = 0;
  {
    std::lock_guard<std::mutex> guard(m_scan_pointer_lock);
    if (m_scan) result = m_scan->abort();
  }
  vs_sdk_log("CVS::abort() end %ld", result);
  return result;
}

long CVS::scan_end() {
  std::lock_guard<std::mutex> guard(m_scan_lock);
  vs_sdk_log("CVS::scan_end() start");
  // Called without the pointer lock, so scanning(), stop() and abort() still get through while the
  // scan winds down.
  if (m_scan) m_scan->scan_end();
  replace_scan(nullptr);
  vs_sdk_log("CVS::scan_end() end\r\n");
  return 0;
}

long CVS::exec_write(char* cdb, long cdb_length, char* data, long data_length) {
  if (!m_router) return kCannotTake;
  // Holds for a SCAN whose first data byte is 0: data 00 takes the blocked path, data 01 the plain
  // one.
  const bool scan_of_first_window =
      cdb && cdb_length > 0 && static_cast<unsigned char>(cdb[0]) == kScanCode && data && data_length > 0 &&
      data[0] == 0;
  if (!scan_of_first_window) return m_router->exec_write(cdb, cdb_length, data, data_length);
  // While blocked, a write that reaches m_connector from whichever thread is answered 0 and not
  // sent. The block must be lifted before returning, or later writes would be swallowed the same
  // way.
  m_connector.block();
  const long result = m_router->exec_write(cdb, cdb_length, data, data_length);
  m_connector.unblock();
  return result;
}

long CVS::exec_read(char* cdb, long cdb_length, char* data, long data_length) {
  if (scan_running()) return kCannotTake;
  if (!m_router) return kCannotTake;
  return m_router->exec_read(cdb, cdb_length, data, data_length);
}

long CVS::exec_none(char* cdb, long cdb_length) {
  // Code 0x31 with byte 1 at 0 ends the batch; 31 01, or a block of one byte, is an ordinary
  // command.
  const bool end_of_batch = cdb && cdb_length > 1 && static_cast<unsigned char>(cdb[0]) == kObjectPositionCode &&
                            cdb[1] == kEndOfBatch;
  if (!end_of_batch) return m_router ? m_router->exec_none(cdb, cdb_length) : kCannotTake;
  long result = 0;
  // While a scan runs the command is not sent and the answer is 0. The scan is ended in either
  // case, and scan_end() first waits for an image() call in progress to return.
  if (!scan_running()) result = m_router ? m_router->exec_none(cdb, cdb_length) : kCannotTake;
  scan_end();
  return result;
}

long CVS::set(long id, void* value) {
  if (!m_settings_store) return 0;
  void* object = nullptr;
  // A store without this interface makes the call a no-op that answers 0. A successful query hands
  // over a reference, which is released after use.
  if (m_settings_store->QueryInterface(VS_IID_IINTERNALVIRTUALSCANNER, &object) != 0 || !object) return 0;
  auto* internal = static_cast<IInternalVirtualScanner*>(object);
  const long result = internal->set_vsvalue(id, value);
  internal->Release();
  return result;
}

long CVS::get(long id, void* value) {
  // Here and below, an answer of 0 can also mean that nothing was written to the caller's buffer.
  if (!m_settings_store) return 0;
  void* object = nullptr;
  if (m_settings_store->QueryInterface(VS_IID_IINTERNALVIRTUALSCANNER, &object) != 0 || !object) return 0;
  auto* internal = static_cast<IInternalVirtualScanner*>(object);
  const long result = internal->get_vsvalue(id, value);
  internal->Release();
  return result;
}

long VSSDKCreateVirtualScanner(IVirtualScanner** out, tagVSKVD_SDK_INIT_INFORMATION* info,
                               IUnknown* settings_store) {
  // The store's reference is adopted on every path.
  if (!out) {
    std::fputs("ppOut is NULL\r\n", stderr);
    if (settings_store) settings_store->Release();
    return kCreateArgumentMissing;
  }
  if (!info) {
    std::fputs("pInfo is NULL\r\n", stderr);
    if (settings_store) settings_store->Release();
    return kCreateArgumentMissing;
  }
  // The two checks above write to stderr because the log is only started here.
  vs_runtime_start(info->szLibraryPath, info->szModelName);
  if (!settings_store) {
    std::fputs("handle is NULL\r\n", stderr);
    vs_sdk_log("handle is NULL");
    return kCreateArgumentMissing;
  }
  auto* scanner = new CVS(*g_stages.load());
  const long result = scanner->init(info, settings_store);
  if (result != 0) {
    vs_sdk_log("p->init() error %d", static_cast<int>(result));
    // No separate Release of the store: init() had a record, so it adopted the store, and the
    // scanner gives it back in uninit() when it is destroyed.
    scanner->Release();
    return result;
  }
  *out = scanner;
  return 0;
}

extern "C" __attribute__((visibility("default"))) long CreateVirtualScanner(IVirtualScanner** out,
                                                                           tagVSKVD_SDK_INIT_INFORMATION* info) {
  // Exceptions must not cross the C interface: running out of memory becomes 5, anything else 100.
  try {
    // The store is made before the arguments are checked, so a null out still leaves a store for
    // the callee to release.
    return VSSDKCreateVirtualScanner(out, info, CreateScannerDependentClass(info));
  } catch (const std::bad_alloc&) {
    return VS3_NOMEM;
  } catch (...) {
    std::fprintf(stderr, "KvdCore: CreateVirtualScanner(): unexpected exception\n");
    return VS3_EXCEPTION;
  }
}
