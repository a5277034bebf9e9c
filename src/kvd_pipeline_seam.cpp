// Weak defaults of the scan-control factories: no control (the core scan
// controls define the real ones where they are linked).
#include "src/kvd_pipeline_seam.h"

__attribute__((weak)) IScanCtrl* scan_control_kvd(IVirtualScanner*, IKvdTags*, IUnknown*, IScanCtrl* previous) {
  // The new control would take the previous one over; without it, drop it.
  if (previous) previous->Release();
  return nullptr;
}

__attribute__((weak)) IScanCtrl* prescan_control(IVirtualScanner*, IKvdTags*, IUnknown*) { return nullptr; }
