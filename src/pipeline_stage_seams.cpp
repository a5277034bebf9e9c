// Weak stand-ins for the pipeline's stage factories: each answers null (no
// stage) until the stage's own source defines the factory, whose strong
// definition then takes its place at link time.
#include "src/pipeline_interfaces.h"

__attribute__((weak)) IScanSequence* scan_sequence_kvd(IMessageQueue*, IUnknown*, IUnknown*, IUnknown*, IUnknown*) {
  return nullptr;
}

__attribute__((weak)) IScanSequence* scan_sequence_vs(IMessageQueue*, IUnknown*, IUnknown*, IUnknown*, IUnknown*) {
  return nullptr;
}

__attribute__((weak)) IEndSequence* end_sequence(IMessageQueue*, IUnknown*) { return nullptr; }

__attribute__((weak)) IMidSequence* ip_sequence(IMessageQueue*, IMessageQueue*, IUnknown*) { return nullptr; }

__attribute__((weak)) IMidSequence* comp_sequence(IMessageQueue*, IMessageQueue*, IUnknown*) { return nullptr; }

__attribute__((weak)) IMidSequence* backup_sequence(IMessageQueue*, IMessageQueue*, IUnknown*) { return nullptr; }
