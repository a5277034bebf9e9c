// The image library ("libzelip.so" of the library directory) as the page
// operations of the image-processing layer reach it: opened anew for every
// operation, its exports bound by name, the pages described in the
// library's image record, and closed again on every way out of the
// operation. Nothing of the library survives a call, so a library replaced
// on disk is picked up by the next operation.
//
// Threads: bindings are stack objects of the calling thread and share
// nothing; no lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>

#include "border/zelip/zelip_records.h"

class IZelImage;

// The calling convention of most exports: destination record, source
// record, the operation's parameter record (size first). In-place
// operations pass the same record twice.
using ZelipImageFunc = long (*)(tagZELIMAGEINFO* destination, tagZELIMAGEINFO* source, void* parameters);
// Exports that take one image record and a parameter record.
using ZelipPageFunc = long (*)(tagZELIMAGEINFO* image, void* parameters);
// Exports that take only a parameter record (releasing library state).
using ZelipReleaseFunc = void (*)(void* parameters);

// A parameter record filled by byte offset (little-endian, zero at
// construction), for records whose layout the operation's table gives.
template <std::size_t N>
struct ZelipRecord {
  unsigned char bytes[N] = {};
  template <typename T>
  void set(std::size_t offset, T value) {
    static_assert(sizeof(T) <= N, "field wider than the record");
    std::memcpy(bytes + offset, &value, sizeof(T));
  }
  template <typename T>
  T get(std::size_t offset) const {
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
  }
  void* data() { return bytes; }
};

// Describes `image` in `info`: zeroes the record, then size 104, the page's
// own pixel pointer (nothing is copied), width, height, bytes per line,
// buffer size, bits per sample, samples per pixel and resolutions. Position
// and pixel order stay 0.
void zelsdk_describe_image(IZelImage* image, tagZELIMAGEINFO* info);

// Base of the bindings: owns the library handle and closes it when it ends.
class CZelIPDllBase {
 public:
  CZelIPDllBase() = default;
  virtual ~CZelIPDllBase();
  CZelIPDllBase(const CZelIPDllBase&) = delete;
  CZelIPDllBase& operator=(const CZelIPDllBase&) = delete;

  // 0 when the library is (already or now) open and load_proc answered 0;
  // -1 when it cannot be opened ("dlopen() error %s\r\n" on standard
  // error); otherwise load_proc's answer (the library is then closed). A
  // second load on an open binding answers 0 and binds nothing again.
  long load();
  // Closes the library when open; the close's answer, 0 when nothing was
  // open.
  long unload();
  // The export's address, or null. A missing export is reported once per
  // process and name: one the system's libraries are known to lack in the
  // core log only, any other also as "dlsym() error %s\r\n" on standard
  // error.
  void* get_proc_address(const char* name);
  bool loaded() const { return m_handle != nullptr; }

 protected:
  // Binds the exports the binding needs; 0 when it may be used.
  virtual long load_proc() = 0;

 private:
  void* m_handle = nullptr;
};

// A binding of N exports looked up by name. With kAllRequired, load answers
// -1 unless every export was found; with kCheckedAtCall it answers 0 once
// the library is open and the caller checks each export before calling it.
enum class ZelipExportsMissing { kAllRequired, kCheckedAtCall };

template <std::size_t N>
class CZelIPDll : public CZelIPDllBase {
 public:
  explicit CZelIPDll(const std::array<const char*, N>& names,
                     ZelipExportsMissing missing = ZelipExportsMissing::kAllRequired)
      : m_names(names), m_missing(missing) {}
  ~CZelIPDll() override = default;

  // The i-th export as function type F; null while unbound or missing.
  template <typename F>
  F proc(std::size_t i) const {
    return reinterpret_cast<F>(m_procs[i]);
  }

 protected:
  long load_proc() override {
    bool all = true;
    for (std::size_t i = 0; i < N; ++i) {
      m_procs[i] = get_proc_address(m_names[i]);
      if (!m_procs[i]) all = false;
    }
    if (all || m_missing == ZelipExportsMissing::kCheckedAtCall) return 0;
    m_procs.fill(nullptr);
    return -1;
  }

 private:
  std::array<const char*, N> m_names;
  ZelipExportsMissing m_missing;
  std::array<void*, N> m_procs{};
};

// The usual shape: one export, required.
using CZelIPDllSingle = CZelIPDll<1>;
