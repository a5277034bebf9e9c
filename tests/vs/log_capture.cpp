/*
 * Keeps the virtual scanner's log lines and last runtime start arguments in memory for tests.
 * vs_log and vs_sdk_log format a line, then append it to separate lists under one mutex. The
 * captured functions return copies, so a test can read while other threads log. The lists grow
 * until clear_captured_logs empties them, which leaves the runtime arguments as they were.
 */
#include "tests/vs/log_capture.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "src/vs_log.h"

namespace {
std::mutex g_lock;
std::vector<std::string> g_core;
std::vector<std::string> g_sdk;
std::string g_library_path;
std::string g_model_name;

std::string format_line(const char* format, va_list args) {
  char line[2048];
  // A longer line is cut to 2047 characters and its terminator.
  std::vsnprintf(line, sizeof line, format, args);
  return line;
}
}  // namespace

void vs_log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = format_line(format, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(g_lock);
  g_core.push_back(line);
}

void vs_sdk_log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = format_line(format, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(g_lock);
  g_sdk.push_back(line);
}

bool vs_log_mode() { return true; }

void vs_runtime_start(const char* library_path, const char* model_name) {
  std::lock_guard<std::mutex> guard(g_lock);
  // A null argument is kept as empty text, as a std::string cannot be assigned from null.
  g_library_path = library_path ? library_path : "";
  g_model_name = model_name ? model_name : "";
}

std::vector<std::string> captured_core_log() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_core;
}
std::vector<std::string> captured_sdk_log() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_sdk;
}
void clear_captured_logs() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_core.clear();
  g_sdk.clear();
}
std::string captured_runtime_library_path() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_library_path;
}
std::string captured_runtime_model_name() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_model_name;
}
