// CBackupSequence, the prescan's backup stage: keeps every message of the
// batch it passes on, and at the batch's end pushes the kept batch (page
// images as clones), so each further run replays the first run's batch.
//
// Threads: proc on the caller's thread of the prescan control.
#pragma once

#include <vector>

#include "src/pipeline/pipeline_interfaces.h"
#include "src/base/ref_counted.h"

class CBackupSequence : public CRefCounted<IMidSequence> {
 public:
  CBackupSequence(IMessageQueue* in, IMessageQueue* out) : m_in(in), m_out(out) {}
  CBackupSequence(const CBackupSequence&) = delete;
  CBackupSequence& operator=(const CBackupSequence&) = delete;

  long QueryInterface(long, void**) override { return -1; }
  long proc() override;

  std::size_t kept() const { return m_kept.size(); }

 protected:
  ~CBackupSequence() override;

 private:
  void push_kept(IZelMessage* kept);

  IMessageQueue* m_in;   // borrowed
  IMessageQueue* m_out;  // borrowed
  std::vector<IZelMessage*> m_kept;  // one reference each
};
