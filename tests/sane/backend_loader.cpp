/*
 * Gives the tests access to the backend and to the fake core through dlopen and dlsym, without
 * linking either. The backend is loaded once, on the first call of backend(), and its table of
 * entry points then serves the option helpers, which look an option up by name before setting it.
 * FakeCoreAccess opens the fake core by path and looks its functions up at each call. The
 * remaining helpers arrange library links and read or write small files. A library that cannot be
 * loaded ends the process.
 */
#include "tests/sane/backend_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// T is deduced from the table's field, so the cast always takes the type declared there.
template <typename T>
void bind(void* library, T* entry, const char* name) {
  *entry = reinterpret_cast<T>(dlsym(library, name));
  if (*entry == nullptr) {
    fprintf(stderr, "backend lacks %s\n", name);
    abort();
  }
}

}  // namespace

const Backend& backend() {
  // Initialised once, on first use. The library handle is never closed, so the pointers stay valid
  // until the process ends.
  static Backend b = [] {
    Backend loaded{};
    std::string path = std::string(VKT_LIB_OUTPUT_DIR) + "/libsane-vkt600.so.1";
    void* library = dlopen(path.c_str(), RTLD_NOW);
    if (library == nullptr) {
      fprintf(stderr, "%s\n", dlerror());
      abort();
    }
    bind(library, &loaded.init, "sane_vkt600_init");
    bind(library, &loaded.exit, "sane_vkt600_exit");
    bind(library, &loaded.get_devices, "sane_vkt600_get_devices");
    bind(library, &loaded.open, "sane_vkt600_open");
    bind(library, &loaded.close, "sane_vkt600_close");
    bind(library, &loaded.get_option_descriptor, "sane_vkt600_get_option_descriptor");
    bind(library, &loaded.control_option, "sane_vkt600_control_option");
    bind(library, &loaded.get_parameters, "sane_vkt600_get_parameters");
    bind(library, &loaded.start, "sane_vkt600_start");
    bind(library, &loaded.read, "sane_vkt600_read");
    bind(library, &loaded.cancel, "sane_vkt600_cancel");
    bind(library, &loaded.set_io_mode, "sane_vkt600_set_io_mode");
    bind(library, &loaded.get_select_fd, "sane_vkt600_get_select_fd");
    // The one entry looked up without the backend's own prefix.
    bind(library, &loaded.strstatus, "sane_strstatus");
    return loaded;
  }();
  return b;
}

FakeCoreAccess::FakeCoreAccess() {
  m_handle = dlopen((std::string(kLibraryDir) + "KvdCore.so").c_str(), RTLD_NOW);
  if (m_handle == nullptr) {
    fprintf(stderr, "fake core: %s\n", dlerror());
    abort();
  }
}

FakeCoreAccess::~FakeCoreAccess() { dlclose(m_handle); }

std::string FakeCoreAccess::journal() const {
  auto fn = reinterpret_cast<const char* (*)()>(dlsym(m_handle, "fakecore_journal"));
  return fn ? fn() : "(not the fake core)";
}
void FakeCoreAccess::clear() const {
  auto fn = reinterpret_cast<void (*)()>(dlsym(m_handle, "fakecore_clear_journal"));
  if (fn) fn();
}
long FakeCoreAccess::value(unsigned int id, int window) const {
  auto fn = reinterpret_cast<long (*)(unsigned int, int)>(dlsym(m_handle, "fakecore_value"));
  // -999 stands for a core that lacks the function.
  return fn ? fn(id, window) : -999;
}
void FakeCoreAccess::poke(unsigned int id, long value) const {
  auto fn = reinterpret_cast<void (*)(unsigned int, long)>(dlsym(m_handle, "fakecore_poke"));
  if (fn) fn(id, value);
}

long FakeCoreAccess::scan_ahead_mode_at_read() const {
  auto fn = reinterpret_cast<long (*)()>(dlsym(m_handle, "fakecore_scan_ahead_mode_at_read"));
  return fn ? fn() : -999;
}

bool is_loaded(const std::string& path) {
  // RTLD_NOLOAD only asks whether the library is present. A hit still adds a reference, which the
  // dlclose below gives back.
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

void lay_library(const char* name, const std::string& target) {
  std::string path = std::string(kLibraryDir) + name;
  // symlink fails on an existing name, so the old entry goes first. With an empty target this
  // removal is the whole effect.
  unlink(path.c_str());
  if (!target.empty()) {
    EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
  }
}

std::vector<std::string> trace_violations(const std::string& path) {
  std::vector<std::string> violations;
  // A trace that cannot be opened yields no lines, and so an empty list.
  std::ifstream trace(path);
  std::string line;
  while (std::getline(trace, line))
    if (line.find("violation") != std::string::npos) violations.push_back(line);
  return violations;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

int option_index(SANE_Handle handle, const char* name) {
  // Option 0 is the option count in SANE, so the search starts at 1. It ends at the first null
  // descriptor.
  for (int i = 1;; ++i) {
    const SANE_Option_Descriptor* d = backend().get_option_descriptor(handle, i);
    if (d == nullptr) return -1;
    if (d->name && std::strcmp(d->name, name) == 0) return i;
  }
}

SANE_Status set_text_option(SANE_Handle handle, const char* name, const char* text) {
  // Zeroed, and filled with at most 255 characters, so the text is always terminated; longer text
  // is cut.
  char value[256] = {};
  std::strncpy(value, text, sizeof value - 1);
  return backend().control_option(handle, option_index(handle, name), SANE_ACTION_SET_VALUE, value, nullptr);
}

SANE_Status set_word_option(SANE_Handle handle, const char* name, SANE_Word word, SANE_Int* info) {
  // The backend gets the address of the local copy, so a value it adjusts does not reach the
  // caller; only info can report that.
  return backend().control_option(handle, option_index(handle, name), SANE_ACTION_SET_VALUE, &word, info);
}
