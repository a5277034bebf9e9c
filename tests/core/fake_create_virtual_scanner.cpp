// The CreateVirtualScanner of the core's unit tests: always the fake.
#include "border/kvdsdk.h"
#include "tests/core/fake_virtual_scanner.h"

namespace core_test {

namespace {
tagVSKVD_SDK_INIT_INFORMATION g_last_record;
bool g_fail_next = false;
}  // namespace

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
