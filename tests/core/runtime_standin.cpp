#include "tests/core/runtime_standin.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "kvdcore/src/global_apis.h"
#include "kvdcore/src/private_profile.h"
#include "kvdcore/src/zellogwrite.h"
#include "src_ip/zelsdk_srgb.h"

namespace core_test {
namespace {

std::mutex g_lock;
std::string g_module;
std::string g_scanner;
std::string g_library;
bool g_accept_3d_gamma = false;

void add_line(const char* format, va_list args) {
  char line[2048];
  std::vsnprintf(line, sizeof(line), format, args);
  std::lock_guard<std::mutex> hold(g_lock);
  log_lines().emplace_back(line);
  if (std::getenv("VKT_CORE_TEST_LOG")) std::fprintf(stderr, "log: %s\n", line);
}

}  // namespace

std::vector<std::string>& log_lines() {
  static std::vector<std::string> lines;
  return lines;
}

bool log_contains(const std::string& text) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (const std::string& line : log_lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

const std::string& stored_module_name() { return g_module; }
const std::string& stored_scanner_name() { return g_scanner; }
const std::string& stored_library_path() { return g_library; }
void accept_3d_gamma_files(bool accept) { g_accept_3d_gamma = accept; }

}  // namespace core_test

void WriteLog_init() {}
void WriteLog_uninit() {}
bool IsLogMode() { return true; }

void WriteLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  core_test::add_line(format, args);
  va_end(args);
}

void SDKWriteLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  core_test::add_line(format, args);
  va_end(args);
}

void zelsdk_set_module_name(char* name) {
  if (core_test::g_module.empty() && name) core_test::g_module = name;
}

void zelsdk_set_scanner_name(char* name) {
  if (core_test::g_scanner.empty() && name) core_test::g_scanner = name;
}

char* zelsdk_set_library_path(char* path) {
  if (path && *path) core_test::g_library = path;
  return path;
}

int zelsdk_get_private_profile_int(const char*, const char*, int default_value) {
  return default_value;
}

long zelsdk_get_private_profile_string(const char* section, const char* key, char* out, long size,
                                       const char* default_text) {
  return zelsdk_profile::read_string(section, key, out, size, default_text, "/nonexistent/vka220.ini");
}

const char* zelsdk_get_scanner_name_full() { return "VK-A220"; }

bool zelsdk_is_custom_3d_gamma_file_OK(const char*) { return core_test::g_accept_3d_gamma; }
