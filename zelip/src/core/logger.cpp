/*
 * Diagnostics take two separate paths. A logger object opens one file when built, and log adds
 * lines to it. The static writeLog does not use that file: it treats the global instance as an
 * on/off switch and, for each message, opens a file under /tmp named after the process and thread.
 * It therefore stays silent until createGlobalLogger has installed an opened logger.
 */
#include "zelip/src/core/logger.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <new>

namespace Zel {

const char ZelLogger::DEFAULT_DIR[] = "/tmp/";
std::atomic<ZelLogger*> ZelLogger::Instance{nullptr};

namespace {
constexpr size_t kMaxPath = 2048;
constexpr size_t kMaxLine = 5120;
const char kMarkerFile[] = "/usr/local/etc/Tessel.log";

bool Exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}
}  // namespace

void ZelLogger::makeSavePath(const char* dir, const char* name, char* buf, size_t size) {
  if (buf == nullptr || size == 0) return;
  // No separator is added, so dir must end in a slash: "/tmp/" and "a.log" give "/tmp/a.log".
  std::snprintf(buf, size, "%s%s", dir ? dir : "", name ? name : "");
}

bool ZelLogger::isEnabled(const char* dir, const char* name) {
  char path[kMaxPath];
  makeSavePath(dir, name, path, sizeof path);
  return Exists(path) || Exists(kMarkerFile);
}

// An existing target file can be what switches logging on, and opening with "w" then empties it.
// m_file stays null when logging is off or the open fails.
ZelLogger::ZelLogger(const char* dir, const char* name, bool force) {
  if (!force && !isEnabled(dir, name)) return;
  char path[kMaxPath];
  makeSavePath(dir, name, path, sizeof path);
  m_file = std::fopen(path, "w");
}

ZelLogger::~ZelLogger() {
  if (m_file != nullptr) std::fclose(m_file);
}

ZelLogger* ZelLogger::createLogger(const char* dir, const char* name, bool force) {
  return new (std::nothrow) ZelLogger(dir, name, force);
}

void ZelLogger::createGlobalLogger(const char* dir, const char* name) {
  if (Instance.load() != nullptr) return;
  ZelLogger* logger = createLogger(dir, name, false);
  if (logger == nullptr) return;
  ZelLogger* expected = nullptr;
  // Two threads can both pass the null test above; the exchange lets one install its logger, and
  // the other deletes its own.
  if (!logger->isOpen() || !Instance.compare_exchange_strong(expected, logger)) delete logger;
}

void ZelLogger::releaseLogger(ZelLogger* logger) { delete logger; }

// Swapping the pointer out first keeps two concurrent releases from deleting it twice.
void ZelLogger::releaseGlobalLogger() { delete Instance.exchange(nullptr); }

bool ZelLogger::isLogOn() { return Instance.load() != nullptr; }

void ZelLogger::writeLog(const char* fmt, ...) {
  if (Instance.load() == nullptr || fmt == nullptr) return;
  va_list args;
  va_start(args, fmt);
  // Measuring consumes a list, so it gets the copy and args stays fresh for the real formatting.
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::unique_ptr<char[]> message(length >= 0 ? new (std::nothrow) char[length + 1] : nullptr);
  if (message) std::vsnprintf(message.get(), static_cast<size_t>(length) + 1, fmt, args);
  va_end(args);
  if (!message) return;
  const unsigned long thread = static_cast<unsigned long>(syscall(SYS_gettid));
  char path[64];
  std::snprintf(path, sizeof path, "/tmp/Tessel%d_%lu.log", static_cast<int>(getpid()), thread);
  const time_t now = time(nullptr);
  char when[64] = "";
  ctime_r(&now, when);
  when[std::strcspn(when, "\n")] = '\0';
  char line[kMaxLine + 1];
  std::snprintf(line, sizeof line, "%s [%lu]%s\r\n", when, thread, message.get());
  FILE* f = std::fopen(path, "a");
  if (f == nullptr) return;
  std::fputs(line, f);
  std::fclose(f);
}

void ZelLogger::log(const char* fmt, va_list args) {
  if (m_file == nullptr || fmt == nullptr) return;
  std::vfprintf(m_file, fmt, args);
  std::fputc('\n', m_file);
  // Flushing each line hands it to the system at once, so it survives a later crash of the
  // process.
  std::fflush(m_file);
}

}  // namespace Zel
