/*
 * Writes time-stamped text lines to a per-process log once a marker check has switched logging on.
 * Formatted messages and SCSI traces are each built as one bounded string, then pass through
 * write_line to the append function, which opens and closes the file for every line. Failures to
 * open or write are dropped and never reach the caller.
 */
#include "usb/zelusb_log.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "border/log_file.h"

namespace zelusb {

namespace {

constexpr const char kMarkerPath[] = "/tmp/zelusb.log";
constexpr size_t kMaxText = 1023;
constexpr long kMaxTracedData = 64;

// Appends to this process's log, creating it (O_EXCL, mode 0600) on the
// first line; an existing file is used only when it passes the log check.
void append_to_log_file(const std::string& line) {
  char path[64];
  snprintf(path, sizeof path, "/tmp/zelusb_%d.log", static_cast<int>(getpid()));
  int fd = zelsdk_logfile::open_log_for_append(path, true);
  if (fd < 0) return;
  // The whole line goes out in one write; a short write loses the rest of the line.
  ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  ::close(fd);
}

void write_line(const char* text) {
  time_t now = time(nullptr);
  // If ctime_r fails the stamp stays empty; otherwise the newline it ends with is cut so the entry
  // stays on one line.
  char when[64] = "";
  if (ctime_r(&now, when) != nullptr) when[strcspn(when, "\n")] = '\0';
  std::string line = "[zelusb]";
  line += when;
  line += ' ';
  line += text;
  line += "\r\n";
  append_to_log_file(line);
}

}  // namespace

bool log_enabled() {
  // A static local is initialised once, even with several threads, so creating or removing the
  // marker later changes nothing.
  static const bool enabled = zelsdk_logfile::log_marker_present(kMarkerPath);
  return enabled;
}

void zelusb_write_log(const char* format, ...) {
  if (!log_enabled()) return;
  char text[kMaxText + 1];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 1023 characters plus the terminator.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  write_line(text);
}

void zelusb_trace_scsi(const unsigned char* cdb, long cdb_length, const unsigned char* data, long length) {
  if (!log_enabled()) return;
  std::string text = "[SCSI]cdb:";
  // Two hex digits, a space and the terminator fill these four bytes exactly.
  char hex[4];
  for (long i = 0; cdb != nullptr && i < cdb_length; ++i) {
    snprintf(hex, sizeof hex, "%02x ", cdb[i]);
    text += hex;
  }
  if (data != nullptr) {
    text += " data:";
    // A negative length shows no bytes, as the loop then never starts.
    long shown = length < kMaxTracedData ? length : kMaxTracedData;
    for (long i = 0; i < shown; ++i) {
      snprintf(hex, sizeof hex, "%02x ", data[i]);
      text += hex;
    }
  }
  // A 12-byte CDB with 64 data bytes needs 10 + 36 + 6 + 192 = 244 characters, so the cut matters
  // only for much longer CDBs.
  if (text.size() > kMaxText) text.resize(kMaxText);
  write_line(text.c_str());
}

}  // namespace zelusb
