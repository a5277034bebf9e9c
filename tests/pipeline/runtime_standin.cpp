/*
 * Records log lines and thread names in process-wide tables and answers ini lookups from another,
 * so that tests can see and steer the code that uses them. One lock guards the tables, and the
 * readers return copies, so other threads may go on logging while a test examines a result. The
 * ini table is cleared separately from the logs, so a completely fresh start takes both clearing
 * calls.
 */
#include "tests/pipeline/runtime_standin.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "kvdcore/src/global_apis.h"
#include "kvdcore/src/zellogwrite.h"

namespace {

std::mutex g_lock;
std::vector<std::string> g_log;
std::vector<std::string> g_sdk_log;
std::vector<std::string> g_thread_names;
std::map<std::pair<std::string, std::string>, int> g_ini;

std::string format_line(const char* format, va_list args) {
  // vsnprintf() cuts longer text to 2047 characters and ends it with a null byte.
  char line[2048];
  std::vsnprintf(line, sizeof line, format, args);
  return line;
}

}  // namespace

void WriteLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = format_line(format, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(g_lock);
  g_log.push_back(line);
}

void SDKWriteLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = format_line(format, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(g_lock);
  g_sdk_log.push_back(line);
}

void WriteLog_setname(const char* name) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_thread_names.push_back(name ? name : "");
}

int zelsdk_get_private_profile_int(const char* section, const char* key, int default_value) {
  std::lock_guard<std::mutex> guard(g_lock);
  // find() is used because operator[] would insert a 0 for a missing key and hide the default.
  auto found = g_ini.find({section, key});
  return found == g_ini.end() ? default_value : found->second;
}

std::vector<std::string> captured_log() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_log;
}

std::vector<std::string> captured_sdk_log() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_sdk_log;
}

std::vector<std::string> captured_thread_names() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_thread_names;
}

void clear_captured_logs() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_log.clear();
  g_sdk_log.clear();
  g_thread_names.clear();
}

bool log_contains(const std::string& line) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Matches a whole line, so part of one is not enough.
  return std::find(g_log.begin(), g_log.end(), line) != g_log.end();
}

void set_ini_int(const std::string& section, const std::string& key, int value) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_ini[{section, key}] = value;
}

void clear_ini() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_ini.clear();
}
