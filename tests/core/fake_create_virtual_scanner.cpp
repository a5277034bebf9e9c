// The virtual scanner's entries the core calls, as the core's unit tests
// see them: CreateVirtualScanner always makes the fake, and the registered
// stage table is only kept.
#include "border/kvdsdk.h"
#include "src/vs/vs.h"
#include "tests/core/fake_virtual_scanner.h"

namespace core_test {

namespace {
tagVSKVD_SDK_INIT_INFORMATION g_last_record;
bool g_fail_next = false;
const CStageFactories* g_registered_stages = nullptr;
}  // namespace

const CStageFactories* registered_stage_factories() { return g_registered_stages; }

FakeVirtualScanner& fake_scanner() {
  static FakeVirtualScanner* scanner = new FakeVirtualScanner;  // lives for the process
  return *scanner;
}

const tagVSKVD_SDK_INIT_INFORMATION& last_create_record() { return g_last_record; }
void fail_next_create(bool fail) { g_fail_next = fail; }

}  // namespace core_test

// The factory the core calls at probe.
long CreateVirtualScanner(IVirtualScanner** out, tagVSKVD_SDK_INIT_INFORMATION* info) {
  if (!out || !info) return 14;
  core_test::g_last_record = *info;
  if (core_test::g_fail_next) {
    core_test::g_fail_next = false;
    return -1;
  }
  core_test::fake_scanner().AddRef();
  *out = &core_test::fake_scanner();
  return 0;
}

void vs_register_stage_factories(const CStageFactories& stages) { core_test::g_registered_stages = &stages; }
