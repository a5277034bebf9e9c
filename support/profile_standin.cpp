// Product ini reads and the process names of the core runtime
// (src/base/global_apis.h), held in memory.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "src/base/global_apis.h"
#include "support/runtime_standin.h"

namespace vkt_test {
namespace {

std::mutex g_lock;
std::map<std::pair<std::string, std::string>, std::string> g_ini;
std::string g_module;
std::string g_scanner;
std::string g_library;
std::string g_scanner_name_full = "VK-A220";

// The ini text for (section, key), or false.
bool find_ini(const char* section, const char* key, std::string& text) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto found = g_ini.find({section ? section : "", key ? key : ""});
  if (found == g_ini.end()) return false;
  text = found->second;
  return true;
}

}  // namespace

void set_ini(const std::string& section, const std::string& key, const std::string& text) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_ini[{section, key}] = text;
}

void clear_ini() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_ini.clear();
}

std::string stored_module_name() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_module;
}

std::string stored_scanner_name() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_scanner;
}

std::string stored_library_path() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_library;
}

void set_scanner_name_full(const std::string& name) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_scanner_name_full = name;
}

}  // namespace vkt_test

long zelsdk_get_private_profile_string(const char* section, const char* key, char* out, long size,
                                       const char* default_text) {
  std::string text;
  if (!vkt_test::find_ini(section, key, text)) text = default_text ? default_text : "";
  if (!out || size <= 0) return 0;
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<long>(n);
}

int zelsdk_get_private_profile_int(const char* section, const char* key, int default_value) {
  std::string text;
  if (!vkt_test::find_ini(section, key, text)) return default_value;
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

void zelsdk_set_module_name(char* name) {
  std::lock_guard<std::mutex> guard(vkt_test::g_lock);
  if (vkt_test::g_module.empty() && name) vkt_test::g_module = name;
}

void zelsdk_set_scanner_name(char* name) {
  std::lock_guard<std::mutex> guard(vkt_test::g_lock);
  if (vkt_test::g_scanner.empty() && name) vkt_test::g_scanner = name;
}

char* zelsdk_set_library_path(char* path) {
  std::lock_guard<std::mutex> guard(vkt_test::g_lock);
  if (path && *path) vkt_test::g_library = path;
  return path;
}

const char* zelsdk_get_scanner_name_full() {
  // The text stays valid until the next set_scanner_name_full.
  std::lock_guard<std::mutex> guard(vkt_test::g_lock);
  return vkt_test::g_scanner_name_full.c_str();
}

double zelsdk_get_private_profile_double(const char* section, const char* key, double default_value) {
  std::string text;
  if (!vkt_test::find_ini(section, key, text)) return default_value;
  return std::strtod(text.c_str(), nullptr);
}

// An empty ini file of the test build: the tone-table builders find a
// readable product ini, every key comes from the table above.
char* zelsdk_get_ini_path(char* out) {
  std::snprintf(out, ZELSDK_PATH_BUFFER_SIZE, "%s", VKT_TEST_PRODUCT_INI);
  return out;
}

// A directory of the test build instead of /tmp/, so the debug-dump markers
// are looked for there.
char* zelsdk_get_temp_folderpath(char* out) {
  std::snprintf(out, ZELSDK_PATH_BUFFER_SIZE, "%s/", VKT_TEST_TEMP_DIR);
  return out;
}
