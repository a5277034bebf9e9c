/*
 * Keeps log lines and thread names in two process-wide lists instead of writing them out. The four
 * variadic writers pass through keep, which formats a line and appends it, while WriteLog_setname
 * fills the names. One mutex guards both lists, because the device thread may log while a test
 * reads, and the readers return copies that later writes leave unchanged.
 */
#include "tests/devseq/log_standin.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "kvdcore/src/zellogwrite.h"
#include "src/vs_log.h"

namespace {
std::mutex g_lock;
std::vector<std::string> g_lines;
std::vector<std::string> g_names;

void keep(const char* format, va_list args) {
  char line[2048];
  // Longer text is cut to 2047 characters plus the closing zero; the buffer is local, so
  // formatting needs no lock.
  std::vsnprintf(line, sizeof line, format, args);
  std::lock_guard<std::mutex> guard(g_lock);
  g_lines.emplace_back(line);
}
}  // namespace

void vs_log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  keep(format, args);
  va_end(args);
}

void vs_sdk_log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  keep(format, args);
  va_end(args);
}

bool vs_log_mode() { return false; }
void vs_runtime_start(const char*, const char*) {}

std::vector<std::string> captured_log() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_lines;
}

void clear_captured_log() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_lines.clear();
  g_names.clear();
}

std::vector<std::string> captured_thread_names() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_names;
}

// The core runtime's log writers and thread names.
void WriteLog_setname(const char* name) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_names.emplace_back(name ? name : "");
}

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
