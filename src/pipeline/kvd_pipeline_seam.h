// The two scan-control factories the scan container reaches through its
// stage table (pipeline_stage_factories.h): the core scan controls
// (kvd_scan_control.cpp) and the prescan control (kvd_prescan.cpp).
#pragma once

#include "src/pipeline/pipeline_stage_factories.h"
#include "src/pipeline/interface/scan_ctrl.h"

class IKvdTags;
class IVirtualScanner;

// New scan control (count 1) or null over the stages of the table. It takes
// over previous (a prescan control that still holds its pages), which may
// be null.
IScanCtrl* scan_control_kvd(const CStageFactories& stages, IVirtualScanner* scanner, IKvdTags* tags,
                            IUnknown* settings, IScanCtrl* previous);
// New prescan control (count 1) or null.
IScanCtrl* prescan_control(const CStageFactories& stages, IVirtualScanner* scanner, IKvdTags* tags,
                           IUnknown* settings);
