// The core's last result code, one per process.
#include <atomic>

#include "border/kvdsdk.h"

namespace {
std::atomic<int> g_last_error{0};
}  // namespace

extern "C" {
int IpGetLastError() { return g_last_error.load(); }
void IpSetLastError(int code) { g_last_error.store(code); }
}
