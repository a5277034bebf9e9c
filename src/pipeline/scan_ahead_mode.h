// How far the scanner may feed sheets ahead of the application: one mode
// per process (like the core), set by the application through
// KvdScanAheadMode and read by the scan-ahead limiter (scan_ahead_limiter.h).
//   batch      up to the scan-ahead limit (the default)
//   on demand  a sheet only once every image counted so far is released
//   stop       no further sheet; the scanning side stops as it would for
//              its scan control's stop
// Setting is one lock-free store, so a frontend's signal handler may do it.
#pragma once

enum ScanAheadMode : long { kScanAheadOnDemand = 0, kScanAheadBatch = 1, kScanAheadStop = 2 };

// False (and no change) for an unknown mode.
bool set_scan_ahead_mode(long mode);
long scan_ahead_mode();
