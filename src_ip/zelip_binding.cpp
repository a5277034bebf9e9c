/*
 * Opens the image library for one operation, has the derived class bind its exports, and closes it
 * again through unload or, at the latest, the destructor. An opened handle is kept only if
 * load_proc answers 0. Failed lookups pass through one process-wide, mutex-guarded set of names,
 * so operations that reopen the library do not repeat a message.
 */
#include "src_ip/zelip_binding.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "src/base/global_apis.h"
#include "src/base/zellogwrite.h"
#include "src/pipeline/interface/sdk_image_interface.h"

namespace {

// Exports no image library of the system provides: the step that needs one
// is known to be unavailable, which is a fact for the log, not the terminal.
constexpr const char* kExpectedMissing[] = {"BilateralFilter"};

bool expected_missing(const char* name) {
  for (const char* expected : kExpectedMissing)
    if (std::strcmp(expected, name) == 0) return true;
  return false;
}

// True the first time the process reports the export missing.
bool first_report(const char* name) {
  static std::mutex lock;
  static std::set<std::string> reported;
  std::lock_guard<std::mutex> guard(lock);
  return reported.insert(name).second;
}

}  // namespace

void zelsdk_describe_image(IZelImage* image, tagZELIMAGEINFO* info) {
  std::memset(info, 0, sizeof(*info));
  info->cbSize = sizeof(tagZELIMAGEINFO);
  info->lpImage = image->img();
  info->lWidth = image->width();
  info->lHeight = image->height();
  info->lSync = image->sync();
  // A negative size would become a huge unsigned number in the cast, so it is recorded as 0.
  info->tImageSize = static_cast<uint64_t>(image->size() > 0 ? image->size() : 0);
  info->lBps = image->bps();
  info->lSpp = image->spp();
  info->lXResolution = image->xdpi();
  info->lYResolution = image->ydpi();
}

// unload is not virtual and touches only the base's handle, so it still works here, after the
// derived part is gone.
CZelIPDllBase::~CZelIPDllBase() { unload(); }

long CZelIPDllBase::load() {
  if (m_handle) return 0;
  char path[ZELSDK_PATH_BUFFER_SIZE] = {};
  m_handle = zelsdk_load_module(path);
  if (!m_handle) {
    zelsdk_print_loadmodule_error();
    return -1;
  }
  const long bound = load_proc();
  // The lookups need an open handle, so a refusal can only come after opening. Closing here lets a
  // later load start afresh.
  if (bound != 0) unload();
  return bound;
}

long CZelIPDllBase::unload() {
  if (!m_handle) return 0;
  const long closed = zelsdk_close_module(m_handle);
  m_handle = nullptr;
  return closed;
}

void* CZelIPDllBase::get_proc_address(const char* name) {
  // Clears any older error, so the text read after a failed lookup belongs to this one.
  dlerror();
  void* address = zelsdk_get_proc_address(m_handle, name);
  if (!address) {
    const char* reason = dlerror();
    if (!first_report(name)) return nullptr;
    if (expected_missing(name)) {
      WriteLog("the image library exports no %s: that step is unavailable", name);
    } else {
      WriteLog("dlsym() error %s", reason ? reason : name);
      std::fprintf(stderr, "dlsym() error %s\r\n", reason ? reason : name);
    }
  }
  return address;
}
