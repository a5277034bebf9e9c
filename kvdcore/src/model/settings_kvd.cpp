/*
 * Keeps the model's copy of the start-up record and the last error text, and makes the virtual
 * scanner from that record. The holder deletes itself when its count reaches 0. The connector must
 * be in the record before the factory runs, because the factory is given the record alone.
 */
#include "kvdcore/src/model/settings_kvd.h"

#include <algorithm>
#include <cstring>
#include <new>

void copy_init_information(tagVSKVD_SDK_INIT_INFORMATION* copy,
                           const tagVSKVD_SDK_INIT_INFORMATION* source) {
  std::memset(copy, 0, sizeof(*copy));
  if (source && source->dwSize > 0) {
    // A dwSize of 200 fills 200 bytes and leaves the rest zero; one of 400 is cut to 296.
    const std::size_t length =
        std::min(static_cast<std::size_t>(source->dwSize), sizeof(*copy));
    std::memcpy(copy, source, length);
  }
  copy->dwSize = sizeof(*copy);
}

CSettingsKvd::CSettingsKvd(const tagVSKVD_SDK_INIT_INFORMATION* info) {
  copy_init_information(&m_info, info);
  std::memset(m_last_error, 0, sizeof(m_last_error));
}

long CSettingsKvd::QueryInterface(long, void**) { return -1; }

long CSettingsKvd::AddRef() { return ++m_ref; }

long CSettingsKvd::Release() {
  // The decremented value is kept, since a second read of m_ref could let two threads see 0.
  const long count = --m_ref;
  if (count == 0) delete this;
  return count;
}

void CSettingsKvd::last_error_message(const char* text) {
  std::lock_guard<std::mutex> hold(m_error_lock);
  std::memset(m_last_error, 0, sizeof(m_last_error));
  if (text) std::strncpy(m_last_error, text, sizeof(m_last_error) - 1);
}

std::string CSettingsKvd::last_error_message() const {
  std::lock_guard<std::mutex> hold(m_error_lock);
  return std::string(m_last_error);
}

CSettingsKvd* CSettingsKvd::from(IUnknown* settings) {
  return dynamic_cast<CSettingsKvd*>(settings);
}

IUnknown* CreateKvdCoreDependentClass(tagVSKVD_SDK_INIT_INFORMATION* info) {
  return new (std::nothrow) CSettingsKvd(info);
}

IVirtualScanner* create_virtual_scanner(PFN_CreateVirtualScanner make, IScannerConnector* connector,
                                        IUnknown* settings) {
  CSettingsKvd* holder = CSettingsKvd::from(settings);
  if (!holder || !make) return nullptr;
  holder->info()->lpConnector = connector;
  IVirtualScanner* scanner = nullptr;
  if (make(&scanner, holder->info()) != 0) {
    // A failing factory may already have set the pointer.
    if (scanner) scanner->Release();
    return nullptr;
  }
  return scanner;
}
