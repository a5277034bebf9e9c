// The transport's optional log: on for the life of the process when the
// marker "/tmp/zelusb.log" is there at the first call as a regular file of
// the user or root with one link, not a symbolic link (the rule of every
// marker, border/log_file.h). Lines are appended to "/tmp/zelusb_<pid>.log",
// created by the first line (exclusively, mode 0600); a file already there
// is written only when it passes the same check.
#pragma once

#include <cstddef>

namespace zelusb {

bool log_enabled();
void zelusb_write_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "[SCSI]cdb:" and the CDB bytes, then " data:" and at most 64 data bytes
// when data is given; written only while the log is on.
void zelusb_trace_scsi(const unsigned char* cdb, long cdb_length, const unsigned char* data, long length);

}  // namespace zelusb
