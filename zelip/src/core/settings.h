// Settings-key wrapper. There is no settings store on this system: every
// key fails to open and every query yields its default, so debug switches
// stay off and vector kernels stay enabled.
#pragma once

#include <cstdint>

#include "border/zelip/records/image_record.h"

class CReg {
 public:
  CReg() = default;
  ~CReg() { Close(); }
  CReg(const CReg&) = delete;
  CReg& operator=(const CReg&) = delete;

  long Open(void* root, const char* subkey, uint32_t access = 0);
  long Create(void* root, const char* subkey);
  long Create(void* root, const char* subkey, const char* klass, uint32_t options, uint32_t access);
  long CreateCurrentUser(const char* subkey);
  long CreateLocalMachine(const char* subkey);
  long CreateClassesRoot(const char* subkey);
  long QueryValue(uint32_t* value, const char* name);
  long QueryValue(void* bytes, uint32_t* size, const char* name);
  long QueryValue(char* text, const char* name, uint32_t* size);
  long QueryValue(Zel::tagRECT* rect, const char* name);
  long SetValue(uint32_t value, const char* name);
  long SetValue(const void* bytes, uint32_t size, const char* name);
  long SetValue(const char* text, const char* name);
  long SetValue(const Zel::tagRECT& rect, const char* name);
  long SetKeyValue(const char* subkey, const char* value, const char* name);
  long PutDW(const char* name, uint32_t value);
  long DeleteValue(const char* name);
  long DeleteSubKey(const char* subkey);
  long RecurseDeleteKey(const char* subkey);
  uint32_t GetDW(const char* name, uint32_t fallback);
  long Close();
  void Attach(void* key) { m_hKey = key; }
  void* Detach() {
    void* key = m_hKey;
    m_hKey = nullptr;
    return key;
  }

 private:
  void* m_hKey = nullptr;
};
