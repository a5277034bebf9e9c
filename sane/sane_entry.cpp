// The SANE 1.0 entry points of the backend "vkt600".
#include <sane/sane.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "build_config.h"
#include "sane/devices.h"
#include "sane/sane_ctrl.h"
#include "sane/sane_log.h"
#include "sane/sane_profile.h"

// C linkage keeps the plain names a frontend looks up, and default visibility exports them even if
// the library is built with hidden symbols.
#define VKT_EXPORT extern "C" __attribute__((visibility("default")))

using sanesdk::IZelSane;

namespace {

constexpr char kVendorName[] = "Norva";
constexpr char kBackendName[] = "vkt600";
constexpr char kBackendVersion[] = "1.0.0";

// Process-wide: the last device list and the open handles (closed by exit).
std::mutex g_entry_mutex;
// Taken before g_entry_mutex and held for the whole open, while g_entry_mutex covers only the look
// at the list and the insertion, so a slow open does not block a close.
std::mutex g_open_mutex;  // one open at a time
sanesdk::ISaneDevices* g_devices = nullptr;
// Holds the one reference each handle is created with. Whoever takes a handle out of this list
// must Release it.
std::vector<IZelSane*> g_open_handles;

// Valid only because sane_vkt600_open stores an IZelSane* in the SANE_Handle; storing a pointer to
// a derived class there could break this cast.
IZelSane* as_handle(SANE_Handle handle) { return static_cast<IZelSane*>(handle); }

// True passes the list's reference to the caller. The handle is only compared, not dereferenced,
// so closing it again finds nothing and does not release it twice.
bool forget_handle(IZelSane* handle) {
  std::lock_guard<std::mutex> lock(g_entry_mutex);
  auto it = std::find(g_open_handles.begin(), g_open_handles.end(), handle);
  if (it == g_open_handles.end()) return false;
  g_open_handles.erase(it);
  return true;
}

// Where a failure escaped from: the log when it is on, standard error always.
void report_escape(const char* where, const char* what) {
  SaneWriteLog("ERROR:%s(): %s", where, what);
  fprintf(stderr, "vkt600: %s(): %s\n", where, what);
}

// Runs the body of an entry point: nothing thrown leaves the backend; an
// allocation failure answers SANE_STATUS_NO_MEM, anything else IO_ERROR.
template <typename Fn>
SANE_Status status_at_border(const char* where, Fn&& body) {
  // bad_alloc derives from std::exception, so its handler must stay first or NO_MEM would become
  // IO_ERROR. The other two handlers fall through to the return at the end.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    report_escape(where, "out of memory");
    return SANE_STATUS_NO_MEM;
  } catch (const std::exception& e) {
    report_escape(where, e.what());
  } catch (...) {
    report_escape(where, "unknown exception");
  }
  return SANE_STATUS_IO_ERROR;
}

// For entry points that answer a pointer: a failure, a lack of memory included, becomes NULL
// because there is no status to carry it.
template <typename T, typename Fn>
T* pointer_at_border(const char* where, Fn&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    report_escape(where, e.what());
  } catch (...) {
    report_escape(where, "unknown exception");
  }
  return nullptr;
}

// For entry points without a result: the report is the only trace a failure leaves.
template <typename Fn>
void void_at_border(const char* where, Fn&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    report_escape(where, e.what());
  } catch (...) {
    report_escape(where, "unknown exception");
  }
}

// Packs major into bits 24 and up, minor into 16 to 23 and build into 0 to 15: "1.2.3" gives
// 0x01020003. A part missing from the text stays 0, and the masks keep minor and build out of
// their neighbours' bits.
SANE_Int version_code_of(const char* text) {
  long major = 0, minor = 0, build = 0;
  sscanf(text, "%ld.%ld.%ld", &major, &minor, &build);
  return static_cast<SANE_Int>((major << 24) | ((minor & 0xFF) << 16) | (build & 0xFFFF));
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) int sanei_debug_vkt600 = 0;
}

VKT_EXPORT int is_feeder() { return 1; }

VKT_EXPORT SANE_Status sane_vkt600_init(SANE_Int* version_code, SANE_Auth_Callback) {
  // Lives until the entry point has returned, outside the exception border, so a cancel arriving
  // at any moment of the body counts as interrupting.
  sanesdk::BackendCall running;
  return status_at_border("sane_vkt600_init", [&] {
    SaneWriteLog_init(kBackendName);
    sanesdk::SaneTrace trace("sane_vkt600_init");
    if (version_code) {
      *version_code = version_code_of(kBackendVersion);
      SaneWriteLog("version:%ld.%ld.%ld", static_cast<long>(*version_code >> 24),
                   static_cast<long>((*version_code >> 16) & 0xFF), static_cast<long>(*version_code & 0xFFFF));
    }
    return SANE_STATUS_GOOD;
  });
}

VKT_EXPORT void sane_vkt600_exit(void) {
  sanesdk::BackendCall running;
  void_at_border("sane_vkt600_exit", [&] {
    SaneWriteLog("sane_vkt600_exit() start");
    std::vector<IZelSane*> handles;
    sanesdk::ISaneDevices* devices;
    {
      // Both are taken out under the lock but released after it: a Release may have to end a batch
      // and stop the scanner. A close running meanwhile no longer finds its handle and leaves it
      // alone.
      std::lock_guard<std::mutex> lock(g_entry_mutex);
      handles.swap(g_open_handles);
      devices = g_devices;
      g_devices = nullptr;
    }
    for (IZelSane* handle : handles) handle->Release();
    if (devices) devices->Release();
    SaneWriteLog("sane_vkt600_exit() end");
    // Last, because releasing the handles still writes to the log.
    SaneWriteLog_uninit();
  });
}

VKT_EXPORT SANE_Status sane_vkt600_get_devices(const SANE_Device*** device_list, SANE_Bool local_only) {
  sanesdk::BackendCall running;
  return status_at_border("sane_vkt600_get_devices", [&] {
    sanesdk::SaneTrace trace("sane_vkt600_get_devices");
    (void)local_only;  // the network search is never made
    if (device_list == nullptr) {
      SaneWriteLog("device_list is NULL");
      return SANE_STATUS_INVAL;
    }
    std::lock_guard<std::mutex> lock(g_entry_mutex);
    if (g_devices) g_devices->Release();
    // Cleared before anything below can throw; otherwise the next call or the exit would release
    // the old object a second time.
    g_devices = nullptr;
    std::string type = sanesdk::get_device_type();
    long pid = sanesdk::get_product_id();
    std::string name = sanesdk::get_product_name();
    g_devices = sanesdk::create_devices(kVendorName, VKT_USB_VENDOR_ID, name.c_str(), pid, type.c_str());
    const SANE_Device** list = g_devices->get_devices(1);
    *device_list = list;
    // Finding no scanner is a success: the frontend gets a list holding just its NULL terminator.
    if (list[0] == nullptr) {
      SaneWriteLog("**pp is NULL");
      return SANE_STATUS_GOOD;
    }
    for (int i = 0; list[i]; ++i) {
      SaneWriteLog("  SANE_Device::name   %s", list[i]->name);
      SaneWriteLog("  SANE_Device::model  %s", list[i]->model);
      SaneWriteLog("  SANE_Device::type   %s", list[i]->type);
      SaneWriteLog("  SANE_Device::vendor %s", list[i]->vendor);
    }
    return SANE_STATUS_GOOD;
  });
}

VKT_EXPORT SANE_Status sane_vkt600_open(SANE_String_Const name, SANE_Handle* handle) {
  sanesdk::BackendCall running;
  return status_at_border("sane_vkt600_open", [&] {
    sanesdk::SaneTrace trace("sane_vkt600_open");
    if (name == nullptr || handle == nullptr) {
      SaneWriteLog("ERROR: LINE:%d", __LINE__);
      return SANE_STATUS_INVAL;
    }
    // One core per process drives the one scanner: a second handle would
    // take it over from the first.
    std::lock_guard<std::mutex> opening(g_open_mutex);
    {
      // Dropped again before the slow creation. g_open_mutex stays held, so no second open can
      // slip in between this check and the push_back below.
      std::lock_guard<std::mutex> lock(g_entry_mutex);
      if (!g_open_handles.empty()) {
        SaneWriteLog("ERROR:the scanner is already open");
        return SANE_STATUS_DEVICE_BUSY;
      }
    }
    SANE_Status status = SANE_STATUS_IO_ERROR;
    long pid = sanesdk::get_product_id();
    std::string model = sanesdk::get_product_name();
    IZelSane* ctrl = sanesdk::create_sane_ctrl(name, kVendorName, VKT_USB_VENDOR_ID, model.c_str(), pid, &status);
    if (ctrl == nullptr) return status;
    // Until push_back succeeds no list owns the handle, so a failure must release it here. The
    // rethrown bad_alloc then answers NO_MEM, and *handle stays untouched.
    try {
      std::lock_guard<std::mutex> lock(g_entry_mutex);
      g_open_handles.push_back(ctrl);
    } catch (...) {
      ctrl->Release();
      throw;
    }
    *handle = ctrl;
    SaneWriteLog("%s() end: handle is 0x%lx\r\n", "sane_vkt600_open", reinterpret_cast<unsigned long>(ctrl));
    return SANE_STATUS_GOOD;
  });
}

VKT_EXPORT void sane_vkt600_close(SANE_Handle handle) {
  sanesdk::BackendCall running;
  void_at_border("sane_vkt600_close", [&] {
    sanesdk::SaneTrace trace("sane_vkt600_close");
    if (handle == nullptr) return;
    // The Release runs without g_entry_mutex. It drops the last reference, which ends a batch in
    // progress and gives back the core and the options.
    if (forget_handle(as_handle(handle))) as_handle(handle)->Release();
  });
}

VKT_EXPORT const SANE_Option_Descriptor* sane_vkt600_get_option_descriptor(SANE_Handle handle, SANE_Int option) {
  sanesdk::BackendCall running;
  return pointer_at_border<const SANE_Option_Descriptor>("sane_vkt600_get_option_descriptor", [&] {
    // The cast gives both returns of the lambda the same type; a bare nullptr would not compile.
    if (handle == nullptr) return static_cast<const SANE_Option_Descriptor*>(nullptr);
    const SANE_Option_Descriptor* d = as_handle(handle)->get_option_descriptor(option);
    if (d && IsSaneWriteLog()) SaneWriteLog("%s", d->title ? d->title : "");
    return d;
  });
}

VKT_EXPORT SANE_Status sane_vkt600_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action,
                                                  void* value, SANE_Int* info) {
  sanesdk::BackendCall running;
  // A C frontend may pass any int: look at it as one before it is an action.
  static_assert(sizeof(SANE_Action) == sizeof(int), "SANE_Action travels as an int");
  int raw_action;
  // Copies the bytes without using the enum's value, since the compiler may assume an enum holds
  // only values in its range and drop the check below.
  std::memcpy(&raw_action, &action, sizeof raw_action);
  return status_at_border("sane_vkt600_control_option", [&] {
    if (handle == nullptr) return SANE_STATUS_INVAL;
    // An action such as 7 is refused here, before control_option can act on a pending cancel or
    // end a kept batch.
    if (raw_action != SANE_ACTION_GET_VALUE && raw_action != SANE_ACTION_SET_VALUE &&
        raw_action != SANE_ACTION_SET_AUTO)
      return SANE_STATUS_INVAL;
    return as_handle(handle)->control_option(option, static_cast<SANE_Action>(raw_action), value, info);
  });
}

VKT_EXPORT SANE_Status sane_vkt600_get_parameters(SANE_Handle handle, SANE_Parameters* params) {
  sanesdk::BackendCall running;
  return status_at_border("sane_vkt600_get_parameters", [&] {
    if (handle == nullptr) return SANE_STATUS_INVAL;
    return as_handle(handle)->get_parameters(params);
  });
}

VKT_EXPORT SANE_Status sane_vkt600_start(SANE_Handle handle) {
  sanesdk::BackendCall running;
  return status_at_border("sane_vkt600_start", [&] {
    if (handle == nullptr) return SANE_STATUS_INVAL;
    // If start() throws, it has already dropped its batch before the exception is turned into a
    // status here.
    return as_handle(handle)->start();
  });
}

VKT_EXPORT SANE_Status sane_vkt600_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max_length,
                                        SANE_Int* length) {
  sanesdk::BackendCall running;
  // Set before the handle is checked, so a NULL handle also reports 0 bytes. A NULL length is left
  // for read() to refuse.
  if (length) *length = 0;
  return status_at_border("sane_vkt600_read", [&] {
    if (handle == nullptr) return SANE_STATUS_INVAL;
    // A page of 100000 bytes read with max_length 32768 takes three full reads and one of 1696;
    // the call after that answers EOF.
    return as_handle(handle)->read(data, max_length, length);
  });
}

VKT_EXPORT void sane_vkt600_cancel(SANE_Handle handle) {
  // Only raises a request (no lock, no allocation): may run in a signal handler.
  if (handle == nullptr) return;
  // No BackendCall here: cancel() would count its own call as a running entry point and treat
  // every cancel as interrupting, so no batch would be kept. A failure is swallowed unreported,
  // since report_escape uses stdio, which a signal handler must not.
  try {
    as_handle(handle)->cancel();
  } catch (...) {
  }
}

VKT_EXPORT SANE_Status sane_vkt600_set_io_mode(SANE_Handle handle, SANE_Bool non_blocking) {
  sanesdk::BackendCall running;
  return status_at_border("sane_vkt600_set_io_mode", [&] {
    if (handle == nullptr) return SANE_STATUS_INVAL;
    // Zero is accepted; any other value answers UNSUPPORTED, as reads always block.
    return as_handle(handle)->set_io_mode(non_blocking);
  });
}

VKT_EXPORT SANE_Status sane_vkt600_get_select_fd(SANE_Handle handle, SANE_Int* fd) {
  sanesdk::BackendCall running;
  return status_at_border("sane_vkt600_get_select_fd", [&] {
    if (handle == nullptr) return SANE_STATUS_INVAL;
    // Answers UNSUPPORTED and leaves *fd unset.
    return as_handle(handle)->get_select_fd(fd);
  });
}

// The status is the index, so the texts must keep the order of SANE_Status: 9 gives "I/O error".
// With 12 texts, -1 and 12 both give "Unknown error". The strings are static, so the caller must
// not free them.
VKT_EXPORT SANE_String_Const sane_strstatus(SANE_Status status) {
  static const char* const kTexts[] = {"Success",      "Not supported", "Cancelled", "Busy",
                                       "Invalid data", "End of file",   "Jammed",    "No documents",
                                       "Cover open",   "I/O error",     "Out of memory", "Access denied"};
  if (status < 0 || status >= static_cast<int>(sizeof kTexts / sizeof kTexts[0])) return "Unknown error";
  return kTexts[status];
}
