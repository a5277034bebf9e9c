// What the stage's sources reach beyond the stage in the product: the
// product table of page operations and the virtual scanner's factory (the
// settings holder's file makes it). Neither is used by these tests.
#include "kvdcore/src/sequences/ipsequence_kvd_operations.h"
#include "tests/ipseq/stage_fakes.h"

CIPPageOperations& ip_page_operations() {
  static ipseq_test::RecordingOperations operations;
  return operations;
}

#include "src/vs/interface/virtual_scanner.h"

extern "C" long CreateVirtualScanner(IVirtualScanner** out, tagVSKVD_SDK_INIT_INFORMATION*) {
  if (out) *out = nullptr;
  return -1;
}
