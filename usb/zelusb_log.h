// The transport's optional log: on for the life of the process when the
// marker "/tmp/zelusb.log" is readable at the first call; lines go to
// "/tmp/zelusb_<pid>.log", which is never created here.
#pragma once

#include <cstddef>

namespace zelusb {

bool log_enabled();
void zelusb_write_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "[SCSI]cdb:" and the CDB bytes, then " data:" and at most 64 data bytes
// when data is given; written only while the log is on.
void zelusb_trace_scsi(const unsigned char* cdb, long cdb_length, const unsigned char* data, long length);

}  // namespace zelusb
