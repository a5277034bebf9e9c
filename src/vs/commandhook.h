// The virtual scanner's command router: a map from operation code (CDB byte
// 0) to the model's hook for it; unmapped codes go straight to the
// connector. The router and the hooks take no lock: the connector
// serialises what reaches the device.
#pragma once

#include <map>

#include "src/base/ref_counted.h"
#include "src/vs/interface/virtual_scanner.h"

class CSettingsFramework;

class CCommandHook : public CRefCounted<ICommandHook> {
 public:
  CCommandHook(IScannerConnector* connector, IUnknown* settings_store);
  CCommandHook(const CCommandHook&) = delete;
  CCommandHook& operator=(const CCommandHook&) = delete;

  long QueryInterface(long, void**) override { return -1; }

  // A mapped hook's answer is returned as it is (-1 included).
  long exec_write(char* cdb, long cdb_length, char* data, long data_length) override;
  long exec_read(char* cdb, long cdb_length, char* data, long data_length) override;
  long exec_none(char* cdb, long cdb_length) override;

  long init();
  void uninit();
  // The hook mapped to an operation code, or null (no reference added).
  ICommandHook* hook_for(unsigned char operation_code) const;

 protected:
  ~CCommandHook() override;

 private:
  IScannerConnector* m_connector;  // the CVS's own
  std::map<unsigned char, ICommandHook*> m_hooks;  // each owned
  IUnknown* m_settings_store;  // borrowed
};

// Base of the model's hooks: every direction answers -1 (not served).
class CCommandHookBase : public CRefCounted<ICommandHook> {
 public:
  CCommandHookBase(IScannerConnector* connector, CSettingsFramework* settings);
  CCommandHookBase(const CCommandHookBase&) = delete;
  CCommandHookBase& operator=(const CCommandHookBase&) = delete;

  long QueryInterface(long, void**) override { return -1; }
  long exec_write(char*, long, char*, long) override { return -1; }
  long exec_read(char*, long, char*, long) override { return -1; }
  long exec_none(char*, long) override { return -1; }

 protected:
  ~CCommandHookBase() override = default;
  IScannerConnector* m_connector;
  CSettingsFramework* m_settings;

 private:
};

// A new router after init(), or null when init fails.
CCommandHook* commandhook(IScannerConnector* connector, IUnknown* settings_store);
// The model's hook for an operation code (count 1), or null.
ICommandHook* commandhook(unsigned char operation_code, IScannerConnector* connector, IUnknown* settings_store);
