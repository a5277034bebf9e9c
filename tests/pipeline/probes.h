// Small probes for the pipeline tests: command objects and a
// reference-counted object that record their end.
#pragma once

#include "border/iunknown.h"
#include "vs/src/commands/command_catalogue.h"
#include "vs/src/commands/command_stream.h"

// Records into *destroyed when deleted.
class ProbeStreamCmd : public CStreamCmd {
 public:
  explicit ProbeStreamCmd(bool* destroyed) : CStreamCmd(DT_PAGE_INFORMATION, 0), m_destroyed(destroyed) {}
  ~ProbeStreamCmd() override { *m_destroyed = true; }

 private:
  bool* m_destroyed;
};

class ProbeSenseCmd : public CSenseCmd {
 public:
  explicit ProbeSenseCmd(bool* destroyed) : m_destroyed(destroyed) {}
  ~ProbeSenseCmd() override { *m_destroyed = true; }

 private:
  bool* m_destroyed;
};

// Counts its references; never deletes itself (it lives in the test).
class ProbeUnknown : public IUnknown {
 public:
  long QueryInterface(long, void**) override { return -1; }
  long AddRef() override { return ++count; }
  long Release() override { return --count; }
  ~ProbeUnknown() override = default;
  long count = 1;
};
