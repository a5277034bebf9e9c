// The colour smoothing engine of the edge-function handles: each sample of
// a pixel-order colour image moves toward the mean of its direct
// neighbours (L = neighbours - k x c) by a fraction from its level table.
#pragma once

#include "zelip/src/edge/edge_levels.h"

class CEdgeFuncColorRGBAve : public CEdgeFuncFixed<EdgeTable::kS192D8, CEdgeFuncOn> {
 protected:
  int Channels() const override { return 3; }
  int ResponseSign() const override { return -1; }
};

class CEdgeFuncColorRGBAvg_Th1Div8 : public CEdgeFuncFixed<EdgeTable::kD8, CEdgeFuncColorRGBAve> {};
class CEdgeFuncColorRGBAvg_Th192Div8_Th1Div16
    : public CEdgeFuncFixed<EdgeTable::kD16T192D8, CEdgeFuncColorRGBAve> {};
class CEdgeFuncColorRGBAvg_Th1Div16 : public CEdgeFuncFixed<EdgeTable::kD16, CEdgeFuncColorRGBAve> {};
class CEdgeFuncColorV2RGB1 : public CEdgeFuncColorRGBAvg_Th1Div8 {};
class CEdgeFuncColorV2RGB2 : public CEdgeFuncColorRGBAvg_Th192Div8_Th1Div16 {};
class CEdgeFuncColorV2RGB3 : public CEdgeFuncColorRGBAvg_Th1Div16 {};
