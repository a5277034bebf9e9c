/*
 * Turns a mode number into a binariser, either a new object from a table of factories or a shared
 * one from a set built on first request.
 */
#include "zelip/src/binarize/bfunc_registry.h"

#include <memory>

#include "zelip/src/binarize/bfunc.h"

CBFunc* CreateBFunc(uint32_t mode) {
  using Factory = CBFunc* (*)();
  // Mode 7 has no method.
  const Factory factories[kBFuncModeCount] = {
      CreateBFuncFixedSlice, CreateBFuncED,          CreateBFuncASC,
      CreateBFuncLineAE,     CreateBFuncToMonoChrome, CreateBFuncMedian,
      CreateBFuncPellix,     nullptr,                 CreateBFuncAdaptRegion,
      CreateBFuncSobelEdge,  CreateBFuncExtractEdge,  CreateBFuncDouble,
      CreateBFuncDoubleLinear, CreateBFuncDoubleCubic};
  // The position in the table is the mode number, so the null entry has to stay to keep the later
  // modes in place.
  if (mode >= kBFuncModeCount || factories[mode] == nullptr) return nullptr;
  return factories[mode]();
}

CBFunc* LegacyBFunc(uint32_t mode) {
  if (mode >= kBFuncLegacyModeCount - 1) return nullptr;
  // Made on first use and kept until the library is unloaded.
  static std::unique_ptr<CBFunc> objects[kBFuncLegacyModeCount - 1];
  // A local static is initialised once even when threads race here. A mode whose creation failed
  // stays null and is not tried again.
  static const bool made = [] {
    for (uint32_t m = 0; m < kBFuncLegacyModeCount - 1; ++m) objects[m].reset(CreateBFunc(m));
    return true;
  }();
  (void)made;
  return objects[mode].get();
}
