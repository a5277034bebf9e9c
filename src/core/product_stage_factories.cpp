/*
 * Binds the pipeline's stage table to this product's factories; the initialisation is positional,
 * so entries must follow the field order.
 */
#include "src/pipeline/pipeline_stage_factories.h"

#include "src/pipeline/kvd_pipeline_seam.h"
#include "src/vs/vs.h"

const CStageFactories& product_stage_factories() {
  static const CStageFactories stages = {
      scan_sequence_kvd, scan_sequence_vs, end_sequence,     ip_sequence,    comp_sequence,
      backup_sequence,   scan_control_kvd, prescan_control, scan_control_vs,
  };
  return stages;
}
