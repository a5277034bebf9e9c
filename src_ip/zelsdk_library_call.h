// One image-library call of a page operation: "libzelip.so" of the library
// directory opened for the call, the exports it needs bound by name, the
// library closed on every way out.
//
// Thread use: stack objects of the calling thread; nothing shared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <dlfcn.h>

#include "kvdcore/src/global_apis.h"
#include "src/sdk_image_interface.h"
#include "zelip/src/zelip_records.h"

// Zeroes info, then size 104, the page's own pixels, width, height, bytes
// per line, buffer size, bits, samples and resolutions.
void describe_page_for_library(IZelImage* image, tagZELIMAGEINFO* info);

template <std::size_t N>
class ZelipExports {
 public:
  explicit ZelipExports(const std::array<const char*, N>& names) : m_names(names) {}
  ~ZelipExports() {
    if (m_handle) zelsdk_close_module(m_handle);
  }
  ZelipExports(const ZelipExports&) = delete;
  ZelipExports& operator=(const ZelipExports&) = delete;

  // Opens the library and looks every export up: false when the library
  // cannot be opened ("dlopen() error" on standard error); a missing
  // export stays null after "dlsym() error" on standard error.
  bool load() {
    char path[ZELSDK_PATH_BUFFER_SIZE] = {};
    m_handle = zelsdk_load_library_module("libzelip.so", path);
    if (!m_handle) {
      const char* reason = dlerror();
      std::fprintf(stderr, "dlopen() error %s\r\n", reason ? reason : path);
      return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
      m_procs[i] = dlsym(m_handle, m_names[i]);
      if (!m_procs[i]) std::fprintf(stderr, "dlsym() error %s\r\n", m_names[i]);
    }
    return true;
  }
  bool all_bound() const {
    for (void* p : m_procs)
      if (!p) return false;
    return true;
  }
  template <typename F>
  F proc(std::size_t i) const {
    return reinterpret_cast<F>(m_procs[i]);
  }

 private:
  std::array<const char*, N> m_names;
  void* m_handle = nullptr;
  std::array<void*, N> m_procs{};
};
