// Runners of the core side's middle stages: each runs its stage's proc()
// on its own thread, named in the log after the stage.
//
// Threads: proc on the stage's thread; made and released by the scan
// control's thread.
#pragma once

#include "src/pipeline/pipeline_interfaces.h"
#include "src/pipeline/pipeline_stage_factories.h"
#include "src/base/ref_counted.h"

class CMidSequenceThread : public CRefCounted<IUnknown> {
 public:
  CMidSequenceThread(const CMidSequenceThread&) = delete;
  CMidSequenceThread& operator=(const CMidSequenceThread&) = delete;

  long QueryInterface(long, void**) override { return -1; }

  long proc();

 protected:
  // Takes over stage (not null).
  CMidSequenceThread(IMessageQueue* in, IMessageQueue* out, IMidSequence* stage, const char* thread_name)
      : m_in(in), m_out(out), m_stage(stage), m_thread_name(thread_name) {}
  ~CMidSequenceThread() override;

 private:
  IMessageQueue* m_in;   // borrowed
  IMessageQueue* m_out;  // borrowed
  IMidSequence* m_stage;  // owned
  const char* m_thread_name;
};

class CIPSequenceThread : public CMidSequenceThread {
 public:
  CIPSequenceThread(IMessageQueue* in, IMessageQueue* out, IMidSequence* stage)
      : CMidSequenceThread(in, out, stage, "IP") {}
};

class CCompSequenceThread : public CMidSequenceThread {
 public:
  CCompSequenceThread(IMessageQueue* in, IMessageQueue* out, IMidSequence* stage)
      : CMidSequenceThread(in, out, stage, "CMP") {}
};

class CBackupSequenceThread : public CMidSequenceThread {
 public:
  CBackupSequenceThread(IMessageQueue* in, IMessageQueue* out, IMidSequence* stage)
      : CMidSequenceThread(in, out, stage, "Backup") {}
};

// New runners (count 1) over the table's ip_sequence, comp_sequence and
// backup_sequence; the limiter argument is not used. Null when the stage
// cannot be made: a runner without its stage would never forward the
// batch's end, and the stages after it would wait for ever.
CIPSequenceThread* ip_sequence_thread(const CStageFactories& stages, IMessageQueue* in, IMessageQueue* out, IScannedImageCtrl* limiter,
                                      IUnknown* settings);
CCompSequenceThread* comp_sequence_thread(const CStageFactories& stages, IMessageQueue* in, IMessageQueue* out, IScannedImageCtrl* limiter,
                                          IUnknown* tags);
CBackupSequenceThread* backup_sequence_thread(const CStageFactories& stages, IMessageQueue* in, IMessageQueue* out, IScannedImageCtrl* limiter,
                                              IUnknown* unused);
