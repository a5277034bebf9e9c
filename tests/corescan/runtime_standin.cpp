/*
 * Formats log calls into lines held in memory and loads modules by a path built from a directory
 * the test sets. WriteLog and SDKWriteLog both end in keep, and the tests read the lines back
 * through captured_log or log_contains. One mutex guards the lines and the directory. Both outlive
 * a single test, so a test that needs a fresh start must clear the log and reset the directory
 * itself.
 */
#include "tests/corescan/runtime_standin.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "src/base/global_apis.h"
#include "src/base/zellogwrite.h"

namespace {

std::mutex g_lock;
std::vector<std::string> g_lines;
std::string g_directory;

// Formats before taking the lock, to hold it briefly. A line longer than 2047 characters is cut.
void keep(const char* format, va_list args) {
  char line[2048];
  std::vsnprintf(line, sizeof line, format, args);
  std::lock_guard<std::mutex> guard(g_lock);
  g_lines.emplace_back(line);
}

}  // namespace

void WriteLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  keep(format, args);
  va_end(args);
}

void SDKWriteLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  keep(format, args);
  va_end(args);
}

void WriteLog_setname(const char*) {}

int zelsdk_get_private_profile_int(const char*, const char*, int default_value) { return default_value; }

void* zelsdk_load_library_module(const char* file_name, char* buffer) {
  std::string directory;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    directory = g_directory;
  }
  // Joined without a separator, so the directory must end in its own slash.
  const std::string path = directory + (file_name ? file_name : "");
  // The caller gets the path tried even when nothing loads.
  if (buffer) std::snprintf(buffer, ZELSDK_PATH_BUFFER_SIZE, "%s", path.c_str());
  if (directory.empty()) return nullptr;
  return dlopen(path.c_str(), RTLD_LAZY);
}

long zelsdk_close_module(void* handle) { return handle ? dlclose(handle) : 0; }

std::vector<std::string> captured_log() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_lines;
}

void clear_captured_log() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_lines.clear();
}

bool log_contains(const std::string& text) {
  // Searches a copy: captured_log takes g_lock itself, so holding it here would deadlock.
  for (const std::string& line : captured_log())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

void set_library_directory(const std::string& directory) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_directory = directory;
}
