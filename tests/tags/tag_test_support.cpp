#include "tests/tags/tag_test_support.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "kvdcore/src/global_apis.h"
#include "kvdcore/src/zellogwrite.h"
#include "src/tags.h"
#include "src_ip/zelsdk_srgb.h"

namespace tag_test {
namespace {
std::mutex g_log_lock;
std::string g_scanner_name_full;
Catalogue g_catalogue;

void record(const char* format, va_list args) {
  char line[2048];
  std::vsnprintf(line, sizeof line, format, args);
  std::lock_guard<std::mutex> hold(g_log_lock);
  log_lines().push_back(line);
}
}  // namespace

std::vector<std::string>& log_lines() {
  static std::vector<std::string> lines;
  return lines;
}

int log_count(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_log_lock);
  return static_cast<int>(std::count(log_lines().begin(), log_lines().end(), line));
}

std::map<std::string, std::string>& product_ini() {
  static std::map<std::string, std::string> ini;
  return ini;
}

void scanner_name_full(const char* name) { g_scanner_name_full = name; }

std::vector<std::string>& good_3d_gamma_files() {
  static std::vector<std::string> files;
  return files;
}

void catalogue(Catalogue c) { g_catalogue = std::move(c); }

const std::string* KvdFile::value(const std::string& key) const {
  auto it = values.find(key);
  return it == values.end() ? nullptr : &it->second;
}

void KvdFile::set(const std::string& key, const std::string& value) {
  if (!values.count(key)) keys.push_back(key);
  values[key] = value;
}

void KvdFile::erase(const std::string& key) {
  values.erase(key);
  keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
}

int save_to_file(const char* key, char* value_text, void* user) {
  KvdFile* file = static_cast<KvdFile*>(user);
  file->text += std::string(key) + "=" + value_text + "\n";
  file->set(key, value_text);
  return 0;
}

int restore_from_file(const char* key, char* out, long out_size, char* default_text, void* user) {
  KvdFile* file = static_cast<KvdFile*>(user);
  file->asked.push_back(key);
  const std::string* v = file->value(key);
  const std::string text = v ? *v : std::string(default_text ? default_text : "");
  if (out_size <= 0) return 0;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(out_size - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return 0;
}

int refuse_restore(const char*, char* out, long out_size, char*, void*) {
  if (out_size > 1) std::strcpy(out, "1");
  return 1;
}

long long value_of(IKvdTag* tag, long long sentinel) {
  long long v = sentinel;
  tag->get(&v);
  return v;
}

long long default_of(IKvdTag* tag, long long sentinel) {
  long long v = sentinel;
  tag->get_default(&v);
  return v;
}

std::string text_of(IKvdTag* tag) {
  char buffer[1024];
  std::memset(buffer, 'x', sizeof buffer);
  buffer[sizeof buffer - 1] = '\0';
  tag->get(buffer);
  return buffer;
}

long long text_arg(const char* text) { return static_cast<long long>(reinterpret_cast<std::intptr_t>(text)); }

}  // namespace tag_test

// ---- stand-ins --------------------------------------------------------------

void SDKWriteLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  tag_test::record(format, args);
  va_end(args);
}

void WriteLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  tag_test::record(format, args);
  va_end(args);
}

long zelsdk_get_private_profile_string(const char* section, const char* key, char* out, long size,
                                       const char* default_text) {
  auto& ini = tag_test::product_ini();
  auto it = ini.find(std::string(section) + "/" + key);
  const std::string text = it == ini.end() ? std::string(default_text ? default_text : "") : it->second;
  if (size <= 0) return 0;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<long>(n);
}

int zelsdk_get_private_profile_int(const char* section, const char* key, int default_value) {
  auto& ini = tag_test::product_ini();
  auto it = ini.find(std::string(section) + "/" + key);
  if (it == ini.end()) return default_value;
  return static_cast<int>(std::strtol(it->second.c_str(), nullptr, 10));
}

const char* zelsdk_get_scanner_name_full() { return tag_test::g_scanner_name_full.c_str(); }

bool zelsdk_is_custom_3d_gamma_file_OK(const char* path) {
  const auto& good = tag_test::good_3d_gamma_files();
  return std::find(good.begin(), good.end(), std::string(path)) != good.end();
}

int enum_kvdtags(IKvdTags2* tags, IScanCtrl* scan, IVirtualScanner* scanner, IUnknown* settings) {
  return tag_test::g_catalogue ? tag_test::g_catalogue(tags, scan, scanner, settings) : 0;
}
