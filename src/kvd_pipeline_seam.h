// The two scan-control factories the scan container calls. IZelImage and
// IScanCtrl come from the pipeline's headers. kvd_pipeline_seam.cpp holds
// weak defaults that make no control (scans then answer KVD3_COUNTONLY and
// page requests KVD3_NOMEM); the core scan controls (kvd_scan_control.cpp,
// kvd_prescan.cpp) define the real ones, which win at link time.
#pragma once

#include "src/scan_ctrl.h"

class IKvdTags;
class IVirtualScanner;

// New scan control (count 1) or null. It takes over previous (a prescan
// control that still holds its pages), which may be null.
IScanCtrl* scan_control_kvd(IVirtualScanner* scanner, IKvdTags* tags, IUnknown* settings,
                            IScanCtrl* previous);
// New prescan control (count 1) or null.
IScanCtrl* prescan_control(IVirtualScanner* scanner, IKvdTags* tags, IUnknown* settings);
