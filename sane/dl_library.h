// Owner of one dlopen handle: closed when the owner goes.
#pragma once

#include <dlfcn.h>

#include <string>

namespace sanesdk {

class DlLibrary {
 public:
  DlLibrary() = default;
  ~DlLibrary() { close(); }
  DlLibrary(const DlLibrary&) = delete;
  DlLibrary& operator=(const DlLibrary&) = delete;

  // Opens with lazy binding; on failure *error holds the loader's text.
  bool open(const std::string& path, std::string* error) {
    close();
    dlerror();
    m_handle = dlopen(path.c_str(), RTLD_LAZY);
    if (m_handle == nullptr && error) {
      const char* text = dlerror();
      *error = text ? text : "unknown loader error";
    }
    return m_handle != nullptr;
  }
  bool loaded() const { return m_handle != nullptr; }
  void* symbol(const char* name) const { return m_handle ? dlsym(m_handle, name) : nullptr; }
  void close() {
    if (m_handle) dlclose(m_handle);
    m_handle = nullptr;
  }

 private:
  void* m_handle = nullptr;
};

}  // namespace sanesdk
