/*
 * Appends one text line per slant to a debug log that must already exist. The first query opens
 * the file once and keeps the stream in an atomic pointer, where null means logging is off. Both
 * output functions pass through that query before writing, and the duplex one first drops the
 * second call of a pair.
 */
#include "zelip/src/detect/slant_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <mutex>

#include "border/log_file.h"
#include "zelip/src/core/logger.h"

namespace {

constexpr char kSlantLogPath[] = "/tmp/detectslant.log";

std::once_flag g_decided;
std::atomic<FILE*> g_log{nullptr};
std::mutex g_write;
std::atomic<unsigned> g_duplex_calls{0};  // even: the front side

void WriteEntry(const Zel::tagPOINT& slant) {
  FILE* file = g_log.load();
  if (file == nullptr) return;
  const std::string entry = FormatSlantEntry(slant);
  std::lock_guard<std::mutex> lock(g_write);
  std::fputs(entry.c_str(), file);
  std::fflush(file);
}

}  // namespace

FILE* OpenExistingLogForAppend(const char* path) {
  const int fd = zelsdk_logfile::open_log_for_append(path, false);
  if (fd < 0) {
    if (errno != ENOENT) Zel::ZelLogger::writeLog("%s %s: not used", path, zelsdk_logfile::private_file_refusal(errno));
    return nullptr;
  }
  FILE* file = ::fdopen(fd, "a");
  // fdopen takes over the descriptor only when it succeeds, so on failure it must be closed here.
  if (file == nullptr) ::close(fd);
  return file;
}

bool IsOutputSlantLog() {
  std::call_once(g_decided, [] { g_log.store(OpenExistingLogForAppend(kSlantLogPath)); });
  return g_log.load() != nullptr;
}

std::string FormatSlantEntry(const Zel::tagPOINT& slant) {
  if (slant.x == 1 && slant.y == 0) return "\r\nCannot detect!\n";
  long first = slant.x, second = slant.y;
  // Slants with y >= x are turned so the logged vector runs along x: (-3, 400) is written as 400,3
  // with an angle of about 0.43 degrees.
  if (!(slant.y < slant.x)) {
    first = slant.y;
    second = -slant.x;
  }
  const double angle = std::atan2(static_cast<double>(second), static_cast<double>(first)) * 180 /
                       3.141592653589793;
  char text[96];
  std::snprintf(text, sizeof text, "%ld,%ld,%f\n", first, second, angle);
  return text;
}

void OutputSlantData_ForDebug(const Zel::tagPOINT& slant) {
  if (IsOutputSlantLog()) WriteEntry(slant);
}

void OutputSlantData_ForDebugDuplex(const Zel::tagPOINT& slant) {
  if (g_duplex_calls.fetch_add(1) % 2 == 0) OutputSlantData_ForDebug(slant);
}
