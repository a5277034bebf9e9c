/*
 * Hands a command to the hook registered for its operation code, or to the connector as it came
 * when there is none. The free commandhook() builds a router and runs init(), which asks the
 * per-code factory for hooks; before init() the map is empty, so a command would go straight to
 * the connector. The three exec methods take the same path and differ only in the direction they
 * call. uninit() gives the hooks back and also runs from the destructor.
 */
#include "src/vs/commandhook.h"

namespace {
// The codes offered to the model, in this order.
constexpr unsigned char kRoutedCodes[] = {
    0x00, 0x03, 0x12, 0x15, 0x16, 0x17, 0x1A, 0x1B, 0x1C, 0x1D, 0x24, 0x25, 0x28, 0x2A, 0x31, 0xC3,
    0xC4, 0xC5, 0xD5, 0xD6, 0xD8, 0xD9, 0xE0, 0xE1, 0xC6, 0xFF, 0x3B, 0xE2, 0xE3, 0xE4, 0xE5, 0xE9,
};
}  // namespace

CCommandHook::CCommandHook(IScannerConnector* connector, IUnknown* settings_store)
    : m_connector(connector), m_settings_store(settings_store) {}

CCommandHook::~CCommandHook() { uninit(); }

long CCommandHook::init() {
  for (unsigned char code : kRoutedCodes) {
    // A null answer leaves the code out of the map, so it takes the connector path. Of the 32
    // codes offered, the factory has hooks for five: 0x12, 0x1A, 0x1B, 0x24 and 0xE5.
    if (ICommandHook* hook = commandhook(code, m_connector, m_settings_store)) {
      auto [it, inserted] = m_hooks.emplace(code, hook);
      // On a repeated init() the code is already mapped and emplace() keeps the first hook; the
      // new one has no owner and must be released here.
      if (!inserted) hook->Release();
      (void)it;
    }
  }
  return 0;
}

void CCommandHook::uninit() {
  for (auto& entry : m_hooks) entry.second->Release();
  // Clearing drops the released pointers, so a second uninit(), such as the destructor's, releases
  // nothing twice.
  m_hooks.clear();
}

ICommandHook* CCommandHook::hook_for(unsigned char operation_code) const {
  const auto it = m_hooks.find(operation_code);
  return it == m_hooks.end() ? nullptr : it->second;
}

long CCommandHook::exec_write(char* cdb, long cdb_length, char* data, long data_length) {
  if (!cdb) return -1;
  // A hook's refusal is final: a write with code 0x12 finds the inquiry hook, which overrides only
  // exec_read, and ends in the base's -1 without reaching the connector.
  if (ICommandHook* hook = hook_for(static_cast<unsigned char>(cdb[0]))) {
    return hook->exec_write(cdb, cdb_length, data, data_length);
  }
  if (!m_connector) return -1;
  return m_connector->exec_write(cdb, cdb_length, data, data_length);
}

long CCommandHook::exec_read(char* cdb, long cdb_length, char* data, long data_length) {
  if (!cdb) return -1;
  if (ICommandHook* hook = hook_for(static_cast<unsigned char>(cdb[0]))) {
    return hook->exec_read(cdb, cdb_length, data, data_length);
  }
  if (!m_connector) return -1;
  return m_connector->exec_read(cdb, cdb_length, data, data_length);
}

long CCommandHook::exec_none(char* cdb, long cdb_length) {
  if (!cdb) return -1;
  if (ICommandHook* hook = hook_for(static_cast<unsigned char>(cdb[0]))) {
    return hook->exec_none(cdb, cdb_length);
  }
  if (!m_connector) return -1;
  return m_connector->exec_none(cdb, cdb_length);
}

// Neither pointer gets an AddRef, so both must outlive the hook.
CCommandHookBase::CCommandHookBase(IScannerConnector* connector, CSettingsFramework* settings)
    : m_connector(connector), m_settings(settings) {}

CCommandHook* commandhook(IScannerConnector* connector, IUnknown* settings_store) {
  auto* router = new CCommandHook(connector, settings_store);
  if (router->init() != 0) {
    router->Release();
    return nullptr;
  }
  return router;
}
