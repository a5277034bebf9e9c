/*
 * Feeds the virtual scanner's two log calls into the shared capture list, differing only in the
 * source tag, and keeps the start arguments in mutex-guarded strings.
 */
#include "support/vs_log_standin.h"

#include <cstdarg>
#include <mutex>

#include "src/vs/interface/vs_log.h"
#include "support/log_capture.h"

namespace vkt_test {
namespace {
std::mutex g_lock;
std::string g_library_path;
std::string g_model_name;
}  // namespace

std::string runtime_start_library_path() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_library_path;
}

std::string runtime_start_model_name() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_model_name;
}

}  // namespace vkt_test

void vs_log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // keep_log_line uses up args, so nothing but va_end may follow.
  vkt_test::keep_log_line(vkt_test::LogSource::core, format, args);
  va_end(args);
}

void vs_sdk_log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vkt_test::keep_log_line(vkt_test::LogSource::sdk, format, args);
  va_end(args);
}

bool vs_log_mode() { return true; }

void vs_runtime_start(const char* library_path, const char* model_name) {
  std::lock_guard<std::mutex> guard(vkt_test::g_lock);
  // The text is copied, so the caller's pointer need not outlive the call. Null is stored as "",
  // which looks the same as no call at all.
  vkt_test::g_library_path = library_path ? library_path : "";
  vkt_test::g_model_name = model_name ? model_name : "";
}
