// The last result code, internal failures and the guard every export runs
// its body in.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "border/zelip/records/image_record.h"

// Thrown by internal steps; the export that called them maps the code to
// its own family of answers.
struct ZelipFault {
  int64_t code;
};

[[noreturn]] void ThrowZelipFault(int64_t code);

// Process-wide last result code: two threads may call the library at once.
void StoreLastError(int32_t code);
int32_t LoadLastError();

// Runs body(); a ZelipFault answers map(fault code), anything else thrown
// answers map(ZELIP_E_OUT_OF_MEMORY). Nothing thrown leaves.
template <typename Body, typename Map>
auto GuardExport(Body&& body, Map&& map) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (const ZelipFault& fault) {
    return map(fault.code);
  } catch (...) {
    try {
      return map(static_cast<int64_t>(ZELIP_E_OUT_OF_MEMORY));
    } catch (...) {
      return decltype(body())();
    }
  }
}

// For exports without a result.
template <typename Body>
void GuardVoidExport(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    StoreLastError(static_cast<int32_t>(ZELIP_E_OUT_OF_MEMORY));
  }
}
