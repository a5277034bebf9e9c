// The virtual scanner's seam to the core runtime: its two logs and the
// process names it offers at creation. Lines are printf-style; the runtime
// writes them only while its log is on.
#pragma once

// The core log.
void vs_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The SDK log.
void vs_sdk_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether the runtime's log is on (command traffic is formatted only then).
bool vs_log_mode();

// Offers the module name "vs", the library path and the scanner name of the
// init record (each kept only where the runtime has none yet) and starts
// the log.
void vs_runtime_start(const char* library_path, const char* model_name);
