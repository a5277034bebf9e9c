// What the stage's sources reach beyond the stage in the product: the
// product table of page operations, which these tests do not use.
#include "kvdcore/src/sequences/ipsequence_kvd_operations.h"
#include "tests/ipseq/stage_fakes.h"

CIPPageOperations& ip_page_operations() {
  static ipseq_test::RecordingOperations operations;
  return operations;
}
