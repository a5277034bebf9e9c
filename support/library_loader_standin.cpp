/*
 * Joins a file name to one mutex-guarded directory that a test can change at run time, and passes
 * the path to dlopen, whose handle then serves symbol lookup and closing.
 */
#include "support/library_loader_standin.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

#include "src/base/global_apis.h"

namespace vkt_test {
namespace {
std::mutex g_lock;
std::string g_directory = VKT_TEST_JPEG_LIBRARY_DIR "/";
}  // namespace

void set_library_dir(const std::string& directory) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_directory = directory;
}

std::string jpeg_library_dir() { return VKT_TEST_JPEG_LIBRARY_DIR "/"; }
std::string empty_library_dir() { return VKT_TEST_EMPTY_LIBRARY_DIR "/"; }

}  // namespace vkt_test

void* zelsdk_load_library_module(const char* file_name, char* buffer) {
  std::string directory;
  {
    // Copying under the lock lets dlopen, which may run library initialisers, work without holding
    // it.
    std::lock_guard<std::mutex> guard(vkt_test::g_lock);
    directory = vkt_test::g_directory;
  }
  const std::string path = directory + (file_name ? file_name : "");
  // The path is reported before any load is tried, so the caller has it even on failure.
  if (buffer) std::snprintf(buffer, ZELSDK_PATH_BUFFER_SIZE, "%s", path.c_str());
  // Without this return, a bare file name would send dlopen searching the system's library paths.
  if (directory.empty()) return nullptr;
  return dlopen(path.c_str(), RTLD_LAZY);
}

long zelsdk_close_module(void* handle) { return handle ? dlclose(handle) : 0; }

void* zelsdk_load_module(char* buffer) { return zelsdk_load_library_module("libzelip.so", buffer); }

void zelsdk_print_loadmodule_error() {
  // dlerror clears its message when read and has none if dlopen was not reached, hence the
  // fallback text.
  const char* reason = dlerror();
  std::fprintf(stderr, "dlopen() error %s\r\n", reason ? reason : "not loaded");
}

void* zelsdk_get_proc_address(void* handle, const char* name) {
  return handle && name ? dlsym(handle, name) : nullptr;
}
