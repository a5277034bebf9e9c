/*
 * Appends timestamped lines to a log file in /tmp, provided that file already exists. The first
 * query or log call looks for the file and caches the answer for the rest of the process, so
 * creating or deleting it later does not change the switch. The backend name is part of the path
 * and must therefore be set before anything is logged.
 */
#include "sane/sane_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "border/log_file.h"

namespace {

enum LogSwitch { kUntested = 0, kOn = 1, kOff = 2 };

char g_log_name[32];
std::atomic<int> g_log_switch{kUntested};
std::mutex g_log_mutex;  // guards g_log_name, the switch test and each line

void log_path_locked(char* out, unsigned long size) {
  snprintf(out, size, "/tmp/libsane-%s.log", g_log_name);
}

// The caller holds g_log_mutex. The state is read again here because two threads can both see
// kUntested before either gets the lock; the second then reuses the first one's answer.
bool test_switch_locked() {
  int state = g_log_switch.load();
  if (state != kUntested) return state == kOn;
  char path[128];
  log_path_locked(path, sizeof path);
  // The marker is the log file itself.
  bool on = zelsdk_logfile::log_marker_present(path);
  if (on) fprintf(stderr, "log mode on:%s\r\n", path);
  g_log_switch.store(on ? kOn : kOff);
  return on;
}

}  // namespace

void SaneWriteLog_init(const char* name) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  snprintf(g_log_name, sizeof g_log_name, "%s", name ? name : "");
}

bool IsSaneWriteLog() {
  if (g_log_switch.load() != kUntested) return g_log_switch.load() == kOn;
  std::lock_guard<std::mutex> lock(g_log_mutex);
  return test_switch_locked();
}

void SaneWriteLog(const char* format, ...) {
  if (!IsSaneWriteLog()) return;
  // Taken only after IsSaneWriteLog has let go of it: the mutex is not recursive, so calling that
  // function with the lock held would deadlock.
  std::lock_guard<std::mutex> lock(g_log_mutex);
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);

  // The longest path fits: 13 characters of prefix, 31 of name and 4 of suffix make 48.
  char path[64];
  log_path_locked(path, sizeof path);
  int fd = zelsdk_logfile::open_log_for_append(path, false);
  if (fd < 0) return;
  {
    time_t now = time(nullptr);
    char when[64] = "";
    ctime_r(&now, when);
    // ctime_r ends its text with a newline, which would split the log line.
    when[strcspn(when, "\n")] = '\0';
    char line[1100];
    int n = snprintf(line, sizeof line, "%s %s\r\n", when, text);
    if (n > 0) {
      // snprintf answers the length it wanted, not the length stored, so the count is limited to
      // what the buffer holds.
      size_t length = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
      ssize_t written = write(fd, line, length);
      (void)written;
    }
  }
  close(fd);
}

void SaneWriteLog_uninit() {}

namespace sanesdk {

void sane_log_path(char* out, unsigned long size) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  log_path_locked(out, size);
}

}  // namespace sanesdk
