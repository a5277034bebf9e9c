// Backend log: written only while "/tmp/libsane-<name>.log" exists when the
// first line is logged. Any thread may log; one mutex keeps lines whole.
#pragma once

void SaneWriteLog_init(const char* name);
void SaneWriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool IsSaneWriteLog();
void SaneWriteLog_uninit();

namespace sanesdk {

// Writes "<name>() start" on entry and "<name>() end" on exit.
class SaneTrace {
 public:
  explicit SaneTrace(const char* name) : m_name(name) { SaneWriteLog("%s() start", m_name); }
  ~SaneTrace() { SaneWriteLog("%s() end", m_name); }
  SaneTrace(const SaneTrace&) = delete;
  SaneTrace& operator=(const SaneTrace&) = delete;

 private:
  const char* m_name;
};

// Path of the log file for the stored backend name.
void sane_log_path(char* out, unsigned long size);

}  // namespace sanesdk
