// The one table the pipelines are wired through: the factory of every
// stage and of every scan control. The scan controls and the runners
// receive a table and make their stages from it; the product hands out the
// real one (product_stage_factories), tests hand in their own. An entry
// may be null: the runner then has no stage (an empty batch or no page)
// and a missing control answers as "no control".
#pragma once

#include "src/pipeline/pipeline_interfaces.h"

class IKvdTags;
class IScannerConnector;
class IVirtualScanner;

struct CStageFactories {
  // Core-side scan sequence (queue, virtual scanner, settings, tags, limiter).
  IScanSequence* (*scan_sequence_kvd)(IMessageQueue*, IUnknown*, IUnknown*, IUnknown*, IUnknown*);
  // Device scan sequence (queue, connector, settings store, two ignored).
  IScanSequence* (*scan_sequence_vs)(IMessageQueue*, IUnknown*, IUnknown*, IUnknown*, IUnknown*);
  // Device end sequence (queue, settings store).
  IEndSequence* (*end_sequence)(IMessageQueue*, IUnknown*);
  // Middle stages of the core side (in, out, settings / tags / unused).
  IMidSequence* (*ip_sequence)(IMessageQueue*, IMessageQueue*, IUnknown*);
  IMidSequence* (*comp_sequence)(IMessageQueue*, IMessageQueue*, IUnknown*);
  IMidSequence* (*backup_sequence)(IMessageQueue*, IMessageQueue*, IUnknown*);
  // Core scan control: takes over previous (a prescan control), which may
  // be null; and the prescan control.
  IScanCtrl* (*scan_control)(const CStageFactories&, IVirtualScanner*, IKvdTags*, IUnknown*, IScanCtrl*);
  IScanCtrl* (*prescan_control)(const CStageFactories&, IVirtualScanner*, IKvdTags*, IUnknown*);
  // Device-side scan control of the virtual scanner (connector, limiter,
  // settings store).
  IScanCtrl* (*vs_scan_control)(const CStageFactories&, IScannerConnector*, IScannedImageCtrl*, IUnknown*);
};

// The product's table (src/core/product_stage_factories.cpp).
const CStageFactories& product_stage_factories();
