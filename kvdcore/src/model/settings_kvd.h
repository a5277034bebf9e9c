// The model's settings holder and the model hooks the generic core calls.
//
// CSettingsKvd travels with the core object and is handed (as IUnknown*)
// to the virtual scanner's hooks and the pipeline's model classes, which
// may use it from their threads: the collection pointer is atomic and the
// last error text is under m_error_lock. info() is written only by the
// probing thread before any pipeline thread exists.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

#include "border/kvdsdk.h"
#include "border/iunknown.h"
#include "src/vs/interface/virtual_scanner.h"

class IKvdTags;

class CSettingsKvd : public IUnknown {
 public:
  static constexpr std::size_t kLastErrorSize = 256;

  explicit CSettingsKvd(const tagVSKVD_SDK_INIT_INFORMATION* info);

  long QueryInterface(long iid, void** object) override;
  long AddRef() override;
  long Release() override;

  // The record copy; writable (the virtual-scanner hook stores the
  // connector in it).
  tagVSKVD_SDK_INIT_INFORMATION* info() { return &m_info; }

  void tags(IKvdTags* tags) { m_tags.store(tags); }
  IKvdTags* tags() const { return m_tags.load(); }

  // Stored cut to 255 characters; null stores the empty text.
  void last_error_message(const char* text);
  std::string last_error_message() const;

  // The settings holder behind an IUnknown*, or null when it is another object.
  static CSettingsKvd* from(IUnknown* settings);

 private:
  ~CSettingsKvd() override = default;

  std::atomic<long> m_ref{1};
  std::atomic<IKvdTags*> m_tags{nullptr};
  tagVSKVD_SDK_INIT_INFORMATION m_info;
  mutable std::mutex m_error_lock;
  char m_last_error[kLastErrorSize];
};

// Copies min(source->dwSize, 296) bytes of source (zero-fills when source is
// null or its size is not positive), then sets the copy's size to 296.
void copy_init_information(tagVSKVD_SDK_INIT_INFORMATION* copy,
                           const tagVSKVD_SDK_INIT_INFORMATION* source);

// Model hook of the C layer: a new settings holder (count 1), or null.
IUnknown* CreateKvdCoreDependentClass(tagVSKVD_SDK_INIT_INFORMATION* info);

// Model hook of the core's probe: stores connector in the settings holder's
// record and makes the virtual scanner over it with make, the factory the
// core hands down (CreateVirtualScanner); null when that fails.
IVirtualScanner* create_virtual_scanner(PFN_CreateVirtualScanner make, IScannerConnector* connector,
                                        IUnknown* settings);
