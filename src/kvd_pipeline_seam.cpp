// No scan control exists until the pipeline is built (see the header).
#include "src/kvd_pipeline_seam.h"

IScanCtrl* scan_control_kvd(IVirtualScanner*, IKvdTags*, IUnknown*, IScanCtrl* previous) {
  // The new control would take the previous one over; without it, drop it.
  if (previous) previous->Release();
  return nullptr;
}

IScanCtrl* prescan_control(IVirtualScanner*, IKvdTags*, IUnknown*) { return nullptr; }
