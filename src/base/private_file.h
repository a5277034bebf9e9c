// The core's files under /tmp (the device-log ring and its index, debug-dump
// markers, existence checks of the product ini) opened through the one safe
// open of log_file.h. A file that is there but refused (a symbolic link, a
// FIFO, another user's file) is left alone and the scan goes on without it;
// the core log says why once per path and process.
//
// Threads: callable from any thread.
#ifndef KVDCORE_PRIVATE_FILE_H
#define KVDCORE_PRIVATE_FILE_H

#include <cstdio>

// Read ("rb") or written from empty ("wb": created with mode 0600 when
// missing, truncated only once it passed the check). Null when missing or
// refused.
FILE* zelsdk_open_private_file(const char* path, const char* mode);
// Whether path is there and passes the check (a marker, an existence test).
bool zelsdk_private_file_present(const char* path);

#endif
