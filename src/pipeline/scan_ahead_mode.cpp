/*
 * Keeps the process-wide scan-ahead mode in one atomic; the setter stores only the three known
 * values, so readers meet no other.
 */
#include "src/pipeline/scan_ahead_mode.h"

#include <atomic>

namespace {
std::atomic<long> g_scan_ahead_mode{kScanAheadBatch};
static_assert(std::atomic<long>::is_always_lock_free, "the mode is set from signal handlers");
}  // namespace

bool set_scan_ahead_mode(long mode) {
  if (mode != kScanAheadOnDemand && mode != kScanAheadBatch && mode != kScanAheadStop) return false;
  g_scan_ahead_mode.store(mode);
  return true;
}

long scan_ahead_mode() { return g_scan_ahead_mode.load(); }
