#include "zelip/src/core/result.h"

#include "border/zelip/zelip_exports.h"

namespace {
// Constant-initialised: the core opens and closes the library around every
// operation, so nothing here may need dynamic initialisation.
std::atomic<int32_t> g_last_error{0};
}  // namespace

void ThrowZelipFault(int64_t code) { throw ZelipFault{code}; }

void StoreLastError(int32_t code) { g_last_error.store(code, std::memory_order_relaxed); }

int32_t LoadLastError() { return g_last_error.load(std::memory_order_relaxed); }

ZELIP_EXPORT int IpGetLastError() { return LoadLastError(); }

ZELIP_EXPORT void IpSetLastError(int code) { StoreLastError(code); }
