// The core runtime's logs as the tests see them: every line written through
// WriteLog, SDKWriteLog, vs_log or vs_sdk_log is kept in memory, in order,
// with the log it went to, and the thread names given with WriteLog_setname
// are recorded. Lines are also shown on stderr when VKT_TEST_LOG is set.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace vkt_test {

// The core log (WriteLog, vs_log) and the SDK log (SDKWriteLog, vs_sdk_log).
enum class LogSource { core, sdk };

// Every kept line, both logs.
std::vector<std::string> captured_log();
// The kept lines of one log.
std::vector<std::string> captured_log(LogSource source);
// The names given with WriteLog_setname, in order ("" for a reset).
std::vector<std::string> captured_thread_names();
// Forgets the lines and the thread names.
void clear_captured_logs();

// Whether a kept line holds text.
bool log_contains(const std::string& text);
// Whether one log kept exactly line.
bool log_has_line(const std::string& line, LogSource source);
// How many kept lines are exactly line.
int log_count(const std::string& line);

// Used by the stand-ins of the log writers.
void keep_log_line(LogSource source, const char* format, va_list args);
void keep_thread_name(const char* name);

}  // namespace vkt_test
