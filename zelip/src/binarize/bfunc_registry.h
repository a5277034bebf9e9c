// Which class serves each binarisation mode.
#pragma once

#include <cstdint>

class CBFunc;

constexpr uint32_t kBFuncModeCount = 14;  // modes 0 to 13
constexpr uint32_t kBFuncLegacyModeCount = 8;  // legacy record: modes 0 to 7

// A new object of the mode, or null for a mode without a method, an
// unavailable mode or a failed allocation. Never throws.
CBFunc* CreateBFunc(uint32_t mode);

// The process-wide objects of the legacy record and of BinalizeLineEx, null
// for mode 7 and above. Shared without a lock: one caller at a time.
CBFunc* LegacyBFunc(uint32_t mode);

// Factories, one per mode, each in the mode's own file; each answers a new
// object or null (non-throwing allocation).
CBFunc* CreateBFuncFixedSlice();     // 0
CBFunc* CreateBFuncED();             // 1
CBFunc* CreateBFuncASC();            // 2
CBFunc* CreateBFuncLineAE();         // 3
CBFunc* CreateBFuncToMonoChrome();   // 4
CBFunc* CreateBFuncMedian();         // 5
CBFunc* CreateBFuncPellix();         // 6
CBFunc* CreateBFuncAdaptRegion();    // 8
CBFunc* CreateBFuncSobelEdge();      // 9
CBFunc* CreateBFuncExtractEdge();    // 10
CBFunc* CreateBFuncDouble();         // 11
CBFunc* CreateBFuncDoubleLinear();   // 12
CBFunc* CreateBFuncDoubleCubic();    // 13
