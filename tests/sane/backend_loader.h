// The built backend loaded as a frontend loads it, and access to the fake
// core's journal. For tests running in the sandbox with the fake core laid
// into /opt/Norva/vka220/.
#pragma once

#include <sane/sane.h>

#include <string>
#include <vector>

struct Backend {
  SANE_Status (*init)(SANE_Int*, SANE_Auth_Callback);
  void (*exit)(void);
  SANE_Status (*get_devices)(const SANE_Device***, SANE_Bool);
  SANE_Status (*open)(SANE_String_Const, SANE_Handle*);
  void (*close)(SANE_Handle);
  const SANE_Option_Descriptor* (*get_option_descriptor)(SANE_Handle, SANE_Int);
  SANE_Status (*control_option)(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*);
  SANE_Status (*get_parameters)(SANE_Handle, SANE_Parameters*);
  SANE_Status (*start)(SANE_Handle);
  SANE_Status (*read)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*);
  void (*cancel)(SANE_Handle);
  SANE_Status (*set_io_mode)(SANE_Handle, SANE_Bool);
  SANE_Status (*get_select_fd)(SANE_Handle, SANE_Int*);
  SANE_String_Const (*strstatus)(SANE_Status);
};

// Loads build/lib/libsane-vkt600.so.1 once per process.
const Backend& backend();

// An option of an open handle by name: its number (-1 when there is none),
// and setting a string or a word option through the loaded backend.
int option_index(SANE_Handle handle, const char* name);
SANE_Status set_text_option(SANE_Handle handle, const char* name, const char* text);
SANE_Status set_word_option(SANE_Handle handle, const char* name, SANE_Word word, SANE_Int* info = nullptr);

constexpr const char kLibraryDir[] = "/opt/Norva/vka220/";

// Holds the fake core loaded (so its journal outlives the backend's handle).
class FakeCoreAccess {
 public:
  FakeCoreAccess();
  ~FakeCoreAccess();
  std::string journal() const;
  void clear() const;
  long value(unsigned int id, int window = 1) const;
  void poke(unsigned int id, long value) const;
  // The scan-ahead mode in force at the core's last read (-1: none asked).
  long scan_ahead_mode_at_read() const;

 private:
  void* m_handle;
};

// True when the library file is loaded in this process.
bool is_loaded(const std::string& path);

// Replaces a file of the library directory by a symlink (or removes it when
// target is empty).
void lay_library(const char* name, const std::string& target);

void write_file(const std::string& path, const std::string& text);

// The lines of an emulator trace file that report a protocol violation.
std::vector<std::string> trace_violations(const std::string& path);

// Runs fn with standard output sent to a file and answers what it wrote.
template <typename Fn>
std::string capture_stdout(Fn fn);

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

template <typename Fn>
std::string capture_stdout(Fn fn) {
  fflush(stdout);
  int saved = dup(1);
  int fd = open("/tmp/captured_stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  fn();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::ifstream in("/tmp/captured_stdout");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
