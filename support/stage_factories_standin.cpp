// The product's stage table as a test without the pipeline sees it: no
// stage and no scan control, so a scan start answers KVD3_COUNTONLY (core)
// or VS3_ERROR_12 (virtual scanner).
#include "src/pipeline/pipeline_stage_factories.h"

const CStageFactories& product_stage_factories() {
  static const CStageFactories none{};
  return none;
}
