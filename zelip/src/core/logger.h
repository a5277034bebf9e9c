// Diagnostic file logger. Nothing in the system creates the global logger,
// so writeLog stays silent unless a caller does.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace Zel {

// Copying is deleted because the destructor closes m_file, and a copy would close it a second
// time.
class ZelLogger {
 public:
  static const char DEFAULT_DIR[];

  ZelLogger(const char* dir, const char* name, bool force);
  ZelLogger(const ZelLogger&) = delete;
  ZelLogger& operator=(const ZelLogger&) = delete;
  virtual ~ZelLogger();

  static void makeSavePath(const char* dir, const char* name, char* buf, size_t size);
  static bool isEnabled(const char* dir, const char* name);
  static bool isEnabled(const char* name) { return isEnabled(DEFAULT_DIR, name); }
  // Returns an object even when logging is off, so check isOpen(); null means the allocation
  // failed. The caller ends it with releaseLogger.
  static ZelLogger* createLogger(const char* dir, const char* name, bool force);
  static ZelLogger* createLogger(const char* name, bool force) {
    return createLogger(DEFAULT_DIR, name, force);
  }
  static void createGlobalLogger(const char* dir, const char* name);
  static void createGlobalLogger(const char* name) { createGlobalLogger(DEFAULT_DIR, name); }
  static void releaseLogger(ZelLogger* logger);
  static void releaseGlobalLogger();
  static bool isLogOn();
  static void writeLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

  // The caller runs va_start and va_end around this, and must not reuse args afterwards, since
  // formatting consumes the list.
  void log(const char* fmt, va_list args);
  bool isOpen() const { return m_file != nullptr; }

 private:
  FILE* m_file = nullptr;
  // Atomic because threads test and swap it without a lock.
  static std::atomic<ZelLogger*> Instance;
};

}  // namespace Zel
