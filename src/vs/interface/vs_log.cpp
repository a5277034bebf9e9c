/*
 * Formats the virtual scanner's log lines into a fixed buffer and passes them to the core runtime,
 * when that runtime is part of the build. vs_runtime_start() hands over the process names first
 * and then starts the log.
 */
#include "src/vs/interface/vs_log.h"

#include <cstdarg>
#include <cstdio>

#if __has_include("src/base/zellogwrite.h") && __has_include("src/base/global_apis.h")
#include "src/base/global_apis.h"
#include "src/base/zellogwrite.h"
#define VKT_VS_HAVE_RUNTIME 1
#else
// Without both runtime headers the log functions drop their lines, vs_log_mode() answers false and
// vs_runtime_start() does nothing.
#define VKT_VS_HAVE_RUNTIME 0
#endif

namespace {
constexpr size_t kLineMax = 2048;

struct LogLine {
  char text[kLineMax];
  // vsnprintf cuts a longer line to 2047 characters and still ends it with a NUL.
  LogLine(const char* format, va_list args) { std::vsnprintf(text, sizeof text, format, args); }
};
}  // namespace

void vs_log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const LogLine line(format, args);
  va_end(args);
#if VKT_VS_HAVE_RUNTIME
  // The finished text goes in as an argument, so a percent sign in it is not read as a format
  // again.
  WriteLog("%s", line.text);
#endif
}

void vs_sdk_log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const LogLine line(format, args);
  va_end(args);
#if VKT_VS_HAVE_RUNTIME
  SDKWriteLog("%s", line.text);
#endif
}

bool vs_log_mode() {
#if VKT_VS_HAVE_RUNTIME
  return IsLogMode();
#else
  return false;
#endif
}

void vs_runtime_start(const char* library_path, const char* model_name) {
#if VKT_VS_HAVE_RUNTIME
  char module[] = "vs";
  zelsdk_set_module_name(module);
  char path[256] = {};
  char model[16] = {};
  if (library_path && library_path[0]) {
    // A path is cut to 255 characters here, and the model name below to 15; a null or empty name
    // is not offered.
    std::snprintf(path, sizeof path, "%s", library_path);
    zelsdk_set_library_path(path);
  }
  if (model_name && model_name[0]) {
    std::snprintf(model, sizeof model, "%s", model_name);
    zelsdk_set_scanner_name(model);
  }
  WriteLog_init();
#else
  (void)library_path;
  (void)model_name;
#endif
}
