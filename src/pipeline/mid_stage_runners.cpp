/*
 * Makes middle-stage runners from the factory table and runs each stage's proc under its log name.
 */
#include "src/pipeline/mid_stage_runners.h"

#include "src/base/zellogwrite.h"

CMidSequenceThread::~CMidSequenceThread() { m_stage->Release(); }

long CMidSequenceThread::proc() {
  WriteLog_setname(m_thread_name);
  m_stage->proc();
  // Resets the name because CKvdScanAheadOff runs several stages on one caller's thread.
  WriteLog_setname(nullptr);
  return 0;
}

CIPSequenceThread* ip_sequence_thread(const CStageFactories& stages, IMessageQueue* in, IMessageQueue* out, IScannedImageCtrl*,
                                      IUnknown* settings) {
  // A missing table entry and a factory that answers null both give a null runner, which
  // make_runners reports as a failed start. Otherwise the runner owns the stage and releases it in
  // its destructor.
  IMidSequence* stage = stages.ip_sequence ? stages.ip_sequence(in, out, settings) : nullptr;
  return stage ? new CIPSequenceThread(in, out, stage) : nullptr;
}

CCompSequenceThread* comp_sequence_thread(const CStageFactories& stages, IMessageQueue* in, IMessageQueue* out, IScannedImageCtrl*,
                                          IUnknown* tags) {
  IMidSequence* stage = stages.comp_sequence ? stages.comp_sequence(in, out, tags) : nullptr;
  return stage ? new CCompSequenceThread(in, out, stage) : nullptr;
}

CBackupSequenceThread* backup_sequence_thread(const CStageFactories& stages, IMessageQueue* in, IMessageQueue* out, IScannedImageCtrl*,
                                              IUnknown* unused) {
  IMidSequence* stage = stages.backup_sequence ? stages.backup_sequence(in, out, unused) : nullptr;
  return stage ? new CBackupSequenceThread(in, out, stage) : nullptr;
}
