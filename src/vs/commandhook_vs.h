// The model's command hooks: INQUIRY and MODE SENSE are answered from the
// settings store; SCAN, SET WINDOW and the kept scan-parameter pages are
// stored, not sent; a page the store does not keep goes to the device.
#pragma once

#include "src/vs/commandhook.h"

class CInquieryFramework : public CCommandHookBase {
 public:
  using CCommandHookBase::CCommandHookBase;
  long exec_read(char* cdb, long cdb_length, char* data, long data_length) override;
};

class CModeSense : public CCommandHookBase {
 public:
  using CCommandHookBase::CCommandHookBase;
  long exec_read(char* cdb, long cdb_length, char* data, long data_length) override;
};

class CScanCmdFramework : public CCommandHookBase {
 public:
  using CCommandHookBase::CCommandHookBase;
  long exec_write(char* cdb, long cdb_length, char* data, long data_length) override;
};

class CSetwindowFramework : public CCommandHookBase {
 public:
  using CCommandHookBase::CCommandHookBase;
  long exec_write(char* cdb, long cdb_length, char* data, long data_length) override;
};

class CSetScanParameter : public CCommandHookBase {
 public:
  using CCommandHookBase::CCommandHookBase;
  long exec_write(char* cdb, long cdb_length, char* data, long data_length) override;
};
