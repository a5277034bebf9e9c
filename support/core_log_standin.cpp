// The core runtime's log writers (src/base/zellogwrite.h), kept in
// memory; the log is always on.
#include <cstdarg>

#include "src/base/zellogwrite.h"
#include "support/log_capture.h"

void WriteLog_init() {}
void WriteLog_uninit() {}
bool IsLogMode() { return true; }

void WriteLog_setname(const char* name) { vkt_test::keep_thread_name(name); }

void WriteLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vkt_test::keep_log_line(vkt_test::LogSource::core, format, args);
  va_end(args);
}

void SDKWriteLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vkt_test::keep_log_line(vkt_test::LogSource::sdk, format, args);
  va_end(args);
}
