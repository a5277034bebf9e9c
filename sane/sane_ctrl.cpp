#include "sane/sane_ctrl.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "border/kvd_parameter_ids.h"
#include "sane/announced_page.h"
#include "sane/border_types.h"
#include "sane/kvdcore_binding.h"
#include "sane/option_framework.h"
#include "sane/ref_counted.h"
#include "sane/sane_identity.h"
#include "sane/sane_log.h"

namespace sanesdk {
namespace {

// One batch of a handle. Frontend's thread only.
//
// How far the scanner feeds ahead: a batch starts on demand (a sheet only
// when the frontend asks for a page and holds none), and scans ahead once
// the frontend has shown it reads a batch, with a second start and no
// cancel between. A normal cancel (see CSaneCtrl::cancel) keeps the batch:
// the page read last stays held until the next start, so nothing more is
// fed, and that start goes on with the pages scanned ahead, on demand
// again. The batch ends at an interrupting cancel, at a close and at an
// option write that changes a value; the core's log then says how many
// scanned sides were dropped.
class CScan {
 public:
  CScan(ISaneKvdCore* core, ISaneOptions* options) : m_kvdcore(core), m_options(options) {
    memset(&m_img, 0, sizeof m_img);
    m_img.dwSize = sizeof m_img;
  }
  ~CScan() {
    // No sheet may be fed once the held page is given back. A page the
    // frontend did not get whole is left to the flush, which counts it
    // among the sides not delivered.
    m_kvdcore->KvdScanAheadMode(KVD_SCAN_AHEAD_STOP);
    if (page_delivered()) release_page();
    m_kvdcore->KvdStopScan();
    m_kvdcore->KvdFlashScannedImage();
    m_options->scan_end();
  }
  CScan(const CScan&) = delete;
  CScan& operator=(const CScan&) = delete;

  bool page_held() const { return m_img.lpImage != nullptr; }
  // Every byte of the held page was read and, when a cancel ends the batch,
  // its end of file was answered too: a frontend drops a page whose last
  // read answers CANCELLED.
  bool page_delivered() const { return m_bytes_left <= 0 && !(m_cancelled && m_read != nullptr); }
  const tagZELIMAGEINFO2& page() const { return m_img; }

  void release_page() {
    if (!page_held()) return;
    m_kvdcore->KvdReleaseImage(&m_img);
    m_img.lpImage = nullptr;
  }

  ISaneKvdCore* m_kvdcore;
  ISaneOptions* m_options;
  tagZELIMAGEINFO2 m_img;
  unsigned char* m_read = nullptr;
  int32_t m_bytes_left = 0;
  bool m_first_start = true;
  bool m_no_paper = false;
  // Kept across a normal cancel: the held page is done (the parameters
  // come from the options again) and the next start goes on with the batch.
  bool m_kept = false;
  int m_starts = 0;  // starts since the batch began or went on after a cancel
  bool m_cancelled = false;  // an interrupting cancel ends the batch
};

enum CancelRequest : int { kNoCancel = 0, kNormalCancel = 1, kInterruptingCancel = 2 };

// True while the calling thread blocks one of the asynchronous signals that
// it did not block at the frontend's last start: it runs that signal's
// handler (a handler runs with its signal blocked). Async-signal-safe.
bool handling_a_signal(const sigset_t& usual) {
  sigset_t now;
  if (pthread_sigmask(SIG_BLOCK, nullptr, &now) != 0) return false;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE})
    if (sigismember(&now, sig) == 1 && sigismember(&usual, sig) != 1) return true;
  return false;
}

std::atomic<int> g_backend_calls{0};

// A core result of a scan as SANE status: the option list's table, then the
// same table locally. A failure the table does not name (a lost or failing
// device among them) is the device's, not a frontend's invalid argument.
SANE_Status map_core_result(ISaneOptions* options, long code) {
  SANE_Status status = options->kvderror2saneerror(code);
  if (status <= 0) status = kvderror2saneerror(code);
  if (status == SANE_STATUS_INVAL) status = SANE_STATUS_IO_ERROR;
  return status;
}

class CSaneCtrl : public RefCountedUnknown<IZelSane> {
 public:
  CSaneCtrl() = default;
  ~CSaneCtrl() override { uninit(); }

  bool init(const char* device_name, const char* model_name, const std::string& library_directory,
            SANE_Status* status);

  const SANE_Option_Descriptor* get_option_descriptor(int n) override {
    return m_options->get_option_descriptor(n);
  }
  SANE_Status control_option(int n, SANE_Action action, void* value, SANE_Int* info) override {
    take_cancel_request_before_option();
    if (m_scan && m_scan->m_kept && action != SANE_ACTION_GET_VALUE && option_write_changes(n, action, value))
      end_batch("an option changes");
    return m_options->control_option(n, action, value, info);
  }
  SANE_Status get_parameters(SANE_Parameters* params) override;
  SANE_Status start() override;
  SANE_Status read(unsigned char* buffer, int max_length, int* length) override;
  void cancel() override;
  SANE_Status set_io_mode(int non_blocking) override {
    if (non_blocking) {
      SaneWriteLog("CSaneCtrl::set_io_mode() end SANE_STATUS_UNSUPPORTED");
      return SANE_STATUS_UNSUPPORTED;
    }
    return SANE_STATUS_GOOD;
  }
  SANE_Status get_select_fd(int*) override { return SANE_STATUS_UNSUPPORTED; }

 private:
  void end_batch(const char* why, bool cancelled = false) {
    SaneWriteLog("CSaneCtrl::sane_cancel() start");
    SaneWriteLog("the batch ends: %s", why);
    if (m_scan) m_scan->m_cancelled = cancelled;
    m_page_unfinished = false;
    m_scan.reset();
    SaneWriteLog("CSaneCtrl::sane_cancel() end");
  }
  // Honours a cancel raised since the last look, in normal context. An
  // interrupting one ends a batch still running here and answers true (the
  // call answers CANCELLED); a batch that already ended (no more paper) is
  // only closed, and without a batch the request has nothing to end. A
  // normal one keeps a running batch for the next start.
  bool take_cancel_request() { return act_on_cancel(m_cancel_requested.exchange(kNoCancel)); }
  bool act_on_cancel(int request) {
    if (request == kNoCancel || !m_scan) return false;
    if (m_scan->m_no_paper) {
      end_batch("cancel after the last sheet");
      return false;
    }
    if (request == kNormalCancel) {
      keep_batch();
      return false;
    }
    end_batch("interrupting cancel", true);
    m_cancelled = true;
    return true;
  }
  void keep_batch() {
    if (m_scan->m_kept) return;
    SaneWriteLog("normal cancel: the batch is kept for the next start");
    m_kvdcore->KvdScanAheadMode(KVD_SCAN_AHEAD_ON_DEMAND);
    m_scan->m_kept = true;
  }
  // Whether the write would change the option (a set to the value it has
  // changes nothing).
  bool option_write_changes(int n, SANE_Action action, const void* value);
  SANE_Status next_page(CScan& scan);
  // An option set ends an interrupted batch first (its settings are locked
  // while it lasts); a kept batch ends only at a write that changes a value.
  void take_cancel_request_before_option() { take_cancel_request(); }
  SANE_Status start_batch();
  void uninit() {
    SaneWriteLog("CSaneCtrl::uninit() start");
    take_cancel_request();  // a cancelled batch ends as a cancel does
    if (m_scan) end_batch("close");
    if (m_kvdcore) m_kvdcore->Release();
    m_kvdcore = nullptr;
    SaneWriteLog("CSaneCtrl::uninit() end");
    if (m_options) m_options->Release();
    m_options = nullptr;
  }

  ISaneKvdCore* m_kvdcore = nullptr;
  ISaneOptions* m_options = nullptr;
  std::unique_ptr<CScan> m_scan;
  // Raised by cancel() (a CancelRequest), possibly from a signal handler or
  // another thread; taken by the next entry point of the handle.
  std::atomic<int> m_cancel_requested{kNoCancel};
  // A page was handed out and not read to its end; read by cancel().
  std::atomic<bool> m_page_unfinished{false};
  sigset_t m_frontend_mask{};        // the signal mask of the last start's thread
  bool m_cancelled = false;          // the last batch ended by a cancel
};

bool CSaneCtrl::option_write_changes(int n, SANE_Action action, const void* value) {
  if (action != SANE_ACTION_SET_VALUE) return true;
  const SANE_Option_Descriptor* option = m_options->get_option_descriptor(n);
  if (option == nullptr || value == nullptr) return false;  // refused anyway
  if (option->type == SANE_TYPE_BUTTON) return true;
  if (option->type == SANE_TYPE_GROUP || option->size <= 0) return false;
  std::vector<unsigned char> now(static_cast<size_t>(option->size) + 1, 0);
  if (m_options->control_option(n, SANE_ACTION_GET_VALUE, now.data(), nullptr) != SANE_STATUS_GOOD) return true;
  const size_t size = static_cast<size_t>(option->size);
  if (option->type == SANE_TYPE_STRING)
    return strncmp(static_cast<const char*>(value), reinterpret_cast<const char*>(now.data()), size) != 0;
  return memcmp(value, now.data(), size) != 0;
}

bool CSaneCtrl::init(const char* device_name, const char* model_name, const std::string& library_directory,
                     SANE_Status* status) {
  SaneWriteLog("CSaneCtrl::init(%s, %s ,%s) start", device_name, model_name, library_directory.c_str());
  tagINIT_INFORMATION init_info;
  memset(&init_info, 0, sizeof init_info);
  init_info.dwSize = sizeof init_info;
  init_info.lpModel = model_name;
  init_info.lReserved = 0;
  init_info.lpLibDir = library_directory.c_str();
  tagPROBE_INFORMATION probe_info;
  memset(&probe_info, 0, sizeof probe_info);
  probe_info.dwSize = sizeof probe_info;
  probe_info.lpModel = model_name;
  probe_info.lpSti = nullptr;
  probe_info.bFlag = 0;

  BindFailure why = BindFailure::kNone;
  ISaneKvdCore* core = create_kvdcore_for_sane(device_name, &init_info, &probe_info, &why);
  if (m_kvdcore) m_kvdcore->Release();
  m_kvdcore = core;
  if (m_kvdcore == nullptr) {
    SaneWriteLog("m_kvdcore is NULL");
    *status = why == BindFailure::kNoMemory ? SANE_STATUS_NO_MEM : SANE_STATUS_IO_ERROR;
    return false;
  }
  ISaneOptions* options = create_options(m_kvdcore);
  if (m_options) m_options->Release();
  m_options = options;
  if (m_options == nullptr) {
    SaneWriteLog("m_options is NULL");
    *status = SANE_STATUS_IO_ERROR;
    return false;
  }
  SaneWriteLog("CSaneCtrl::init() end");
  *status = SANE_STATUS_GOOD;
  return true;
}

SANE_Status CSaneCtrl::get_parameters(SANE_Parameters* params) {
  if (params == nullptr) return SANE_STATUS_INVAL;
  // After a normal cancel the next page's parameters come from the
  // options; an interrupting cancel is left to the next start or read,
  // which answer it.
  int normal = kNormalCancel;
  if (m_cancel_requested.compare_exchange_strong(normal, kNoCancel)) act_on_cancel(kNormalCancel);
  if (m_scan && m_scan->page_held() && !m_scan->m_kept) {
    const tagZELIMAGEINFO2& page = m_scan->page();
    params->format = page.lSpp == 3 ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
    params->last_frame = SANE_TRUE;
    params->bytes_per_line = static_cast<SANE_Int>(page.lSync);
    params->pixels_per_line = static_cast<SANE_Int>(page.lWidth);
    params->lines = static_cast<SANE_Int>(page.lHeight);
    params->depth = static_cast<SANE_Int>(page.lBps);
  } else {
    if (m_scan) SaneWriteLog("m_img.lpImage is NULL");
    long width = 2480, length = 3508, spp = 3, bps = 8;
    auto read = [this](unsigned int id, long* value) {
      long v = *value;
      if (m_kvdcore->KvdParGet(id, &v) == 0) *value = v;
    };
    announced_page_size(m_kvdcore, &width, &length);
    read(KVDP_ID_SAMPLESPERPIXEL, &spp);
    read(KVDP_ID_BITSPERSAMPLE, &bps);
    params->last_frame = SANE_TRUE;
    params->pixels_per_line = static_cast<SANE_Int>(width);
    params->lines = static_cast<SANE_Int>(length);
    if (spp == 3) {
      params->format = SANE_FRAME_RGB;
      params->bytes_per_line = static_cast<SANE_Int>(3 * width);
      params->depth = static_cast<SANE_Int>(bps);
    } else if (bps == 8) {
      params->format = SANE_FRAME_GRAY;
      params->bytes_per_line = static_cast<SANE_Int>(width);
      params->depth = 8;
    } else {
      params->format = SANE_FRAME_GRAY;
      params->bytes_per_line = static_cast<SANE_Int>((width + 7) / 8);
      params->depth = static_cast<SANE_Int>(bps);
    }
  }
  SaneWriteLog("format %s", params->format == SANE_FRAME_RGB ? "SANE_FRAME_RGB" : "SANE_FRAME_GRAY");
  SaneWriteLog("last_frame %d", params->last_frame);
  SaneWriteLog("bytes_per_line %d", params->bytes_per_line);
  SaneWriteLog("pixels_per_line %d", params->pixels_per_line);
  SaneWriteLog("lines %d", params->lines);
  SaneWriteLog("depth %d", params->depth);
  return SANE_STATUS_GOOD;
}

SANE_Status CSaneCtrl::start() {
  SaneTrace trace("sane_vkt600_start");
  // A cancel raised since the last page (scanimage's SIGINT between pages)
  // ends the running batch here, and this start answers it once. A
  // frontend that wrote options after its cancel already ended the batch
  // there, and this start begins a new one.
  m_cancelled = false;
  m_page_unfinished = false;
  pthread_sigmask(SIG_BLOCK, nullptr, &m_frontend_mask);
  if (take_cancel_request()) return SANE_STATUS_CANCELLED;
  SANE_Status status;
  try {
    status = start_batch();
  } catch (...) {
    // A start that fails this way ends its batch as a failed start does.
    m_page_unfinished = false;
    m_scan.reset();
    throw;
  }
  // A cancel raised while this start ran answers it, whatever the stop
  // made of the batch (an error or its end).
  if (m_cancel_requested.exchange(kNoCancel) != kNoCancel) {
    if (m_scan) end_batch("cancel during the start", true);
    m_cancelled = true;
    return SANE_STATUS_CANCELLED;
  }
  m_page_unfinished = status == SANE_STATUS_GOOD && m_scan && m_scan->m_bytes_left > 0;
  return status;
}

SANE_Status CSaneCtrl::start_batch() {
  if (m_scan && m_scan->m_kept) {
    // The batch kept at a normal cancel goes on with what it scanned ahead.
    m_scan->m_kept = false;
    m_scan->m_starts = 1;
    SaneWriteLog("the kept batch goes on");
    const SANE_Status status = next_page(*m_scan);
    // Its end (the feeder ran empty meanwhile) is not this scan's: the
    // feeder may hold paper again.
    if (status != SANE_STATUS_NO_DOCS) return status;
    end_batch("the kept batch has no more pages");
  }
  if (!m_scan) m_scan = std::make_unique<CScan>(m_kvdcore, m_options);
  CScan& scan = *m_scan;
  ++scan.m_starts;
  if (scan.m_first_start) {
    m_kvdcore->KvdScanAheadMode(KVD_SCAN_AHEAD_ON_DEMAND);
    m_options->scan_start();
    long result = m_kvdcore->KvdStartScan();
    if (result != 0) {
      SaneWriteLog("ERROR:m_kvdcore->KvdStartScan() error %ld", result);
      SANE_Status status = map_core_result(m_options, result);
      if (status != SANE_STATUS_GOOD) {
        m_scan.reset();
        return status;
      }
    }
    scan.m_first_start = false;
  } else if (scan.m_starts == 2) {
    SaneWriteLog("the frontend reads a batch: the scanner feeds ahead");
    m_kvdcore->KvdScanAheadMode(KVD_SCAN_AHEAD_BATCH);
    // A cancel that stopped the feed while this start ran (a signal just
    // before the line above) keeps it stopped: the batch ends when the
    // start returns, and no sheet is fed meanwhile.
    if (m_cancel_requested.load() == kInterruptingCancel) m_kvdcore->KvdScanAheadMode(KVD_SCAN_AHEAD_STOP);
  }
  return next_page(scan);
}

SANE_Status CSaneCtrl::next_page(CScan& scan) {
  scan.release_page();
  for (;;) {
    long result = m_kvdcore->KvdReadPage(&scan.m_img);
    if (result == 0) {
      const tagZELIMAGEINFO2& page = scan.m_img;
      SaneWriteLog("width:%d", static_cast<int>(page.lWidth));
      SaneWriteLog("height:%d", static_cast<int>(page.lHeight));
      SaneWriteLog("sync:%d", static_cast<int>(page.lSync));
      SaneWriteLog("bps:%d", static_cast<int>(page.lBps));
      SaneWriteLog("spp:%d", static_cast<int>(page.lSpp));
      SaneWriteLog("xdpi:%d", static_cast<int>(page.lXResolution));
      SaneWriteLog("ydpi:%d", static_cast<int>(page.lYResolution));
      SaneWriteLog("size:%d", static_cast<int>(page.tImageSize));
      m_options->image_process(&scan.m_img);
      if (scan.m_img.lpImage != nullptr) {
        scan.m_read = scan.m_img.lpImage;
        scan.m_bytes_left = static_cast<int32_t>(static_cast<uint32_t>(scan.m_img.tImageSize));
        return SANE_STATUS_GOOD;
      }
      if (m_cancel_requested.load()) return SANE_STATUS_CANCELLED;
      continue;
    }
    if (result == KVD3_NOPAGE || result == KVD3_NOPAPER) {
      scan.m_no_paper = true;
      SaneWriteLog("m_kvdcore->KvdReadPgae return no paper");
      return SANE_STATUS_NO_DOCS;
    }
    SaneWriteLog("m_kvdcore->KvdReadPgae error 0x%ld", result);
    m_options->on_error(result);
    SANE_Status status = map_core_result(m_options, result);
    if (status != SANE_STATUS_GOOD) {
      m_scan.reset();
      return status;
    }
    return SANE_STATUS_GOOD;
  }
}

SANE_Status CSaneCtrl::read(unsigned char* buffer, int max_length, int* length) {
  if (length == nullptr || buffer == nullptr) {
    if (length) *length = 0;
    return SANE_STATUS_INVAL;
  }
  *length = 0;
  if (take_cancel_request()) return SANE_STATUS_CANCELLED;
  if (!m_scan) return m_cancelled ? SANE_STATUS_CANCELLED : SANE_STATUS_INVAL;
  CScan& scan = *m_scan;
  if (scan.m_kept) return SANE_STATUS_CANCELLED;  // a normal cancel ended the scan
  if (scan.m_no_paper) return SANE_STATUS_NO_DOCS;
  if (scan.m_read == nullptr) {
    SaneWriteLog("EOF(2)");
    return SANE_STATUS_EOF;
  }
  if (scan.m_bytes_left <= 0) {
    SaneWriteLog("EOF");
    scan.m_read = nullptr;
    scan.m_bytes_left = 0;
    return SANE_STATUS_EOF;
  }
  int n = max_length <= 0 ? 0 : (max_length < scan.m_bytes_left ? max_length : scan.m_bytes_left);
  memcpy(buffer, scan.m_read, static_cast<size_t>(n));
  *length = n;
  scan.m_read += n;
  scan.m_bytes_left -= n;
  if (scan.m_bytes_left <= 0) m_page_unfinished = false;
  SaneWriteLog("CScan::sane_read() end: *length is %d", n);
  return SANE_STATUS_GOOD;
}

// Only raises the request (async-signal-safe: lock-free stores); the next
// entry point of the handle acts on it in normal context.
//
// A cancel interrupts when an entry point of the backend is running (a
// signal handler or another thread cancels a start or read), when the
// page handed out has not been read to its end, or when the calling thread
// runs a signal handler (scanimage's Ctrl-C between pages): it ends the
// batch, and the pending call, or the next start or read, answers
// CANCELLED. The scanner is told at once to feed no further sheet.
// Any other cancel is the frontend's normal one after a page: the batch is
// kept, with the sides scanned ahead, for the next start.
void CSaneCtrl::cancel() {
  // A device stuck answering busy must not hold the scan (signal-safe).
  if (m_kvdcore) m_kvdcore->stop_transfers();
  const bool interrupting =
      g_backend_calls.load() > 0 || m_page_unfinished.load() || handling_a_signal(m_frontend_mask);
  if (interrupting) {
    if (m_kvdcore) m_kvdcore->KvdScanAheadMode(KVD_SCAN_AHEAD_STOP);
    m_cancel_requested.store(kInterruptingCancel);
  } else {
    // Nothing more is fed ahead from now on.
    if (m_kvdcore) m_kvdcore->KvdScanAheadMode(KVD_SCAN_AHEAD_ON_DEMAND);
    int none = kNoCancel;
    m_cancel_requested.compare_exchange_strong(none, kNormalCancel);
  }
}

}  // namespace

BackendCall::BackendCall() { ++g_backend_calls; }
BackendCall::~BackendCall() { --g_backend_calls; }

IZelSane* create_sane_ctrl(const char* device_name, const char* vendor_name_text, long vendor_id_value,
                           const char* model_name, long product_id_value, SANE_Status* status) {
  SANE_Status ignored;
  if (status == nullptr) status = &ignored;
  try {
    vendor_id(vendor_id_value);
    product_id(product_id_value);
    product_name(model_name);
    vendor_name(vendor_name_text);
    if (!is_usable_model_name(model_name)) {
      // The name becomes part of the library directory: never a path.
      SaneWriteLog("ERROR:model name \"%s\" is not usable", model_name ? model_name : "");
      fprintf(stderr,
              "vkt600: the model name \"%s\" of the backend ini may hold only letters, digits, '-' and '_'\n",
              model_name ? model_name : "");
      *status = SANE_STATUS_IO_ERROR;
      return nullptr;
    }
    zelsdk_set_library_path(product_library_directory().c_str());
    std::string library_directory = zelsdk_get_library_path();
    CSaneCtrl* ctrl = new CSaneCtrl;
    bool ok;
    try {
      ok = ctrl->init(device_name ? device_name : "", model_name ? model_name : "", library_directory, status);
    } catch (...) {
      ctrl->Release();
      throw;
    }
    if (!ok) {
      ctrl->Release();
      return nullptr;
    }
    return ctrl;
  } catch (const std::bad_alloc&) {
    SaneWriteLog("no memory for the handle");
    *status = SANE_STATUS_NO_MEM;
    return nullptr;
  }
}

}  // namespace sanesdk
