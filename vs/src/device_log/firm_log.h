// Download of the device log around a batch into a small ring of numbered
// files "/tmp/%04d_<model>_<serial>.fwl", with the newest index kept in
// "/tmp/<model>_<serial>.fwl.ini" across processes. Both are opened only
// through the safe open of src/base/private_file.h (never a link, a FIFO
// or another user's file); without them the batch goes on unlogged.
//
// Called from the device-side scan thread only, one batch at a time; the
// state is process-wide and unlocked.
#pragma once

#include <cstddef>

class IScannerConnector;

namespace firm_log {

constexpr long kMinimumLogSize = 13;        // a header of 12 bytes and a body
constexpr long kMaximumLogSize = 0xFFFFFF;  // the transfer length field's limit
constexpr size_t kPathSize = 256;

void batch_start(const char* serial_number, const char* firm_version, long log_size, IScannerConnector* connector);
void page_end(IScannerConnector* connector);
void batch_end(IScannerConnector* connector);
// Closes the ring file of the batch, if open (a batch that ended early).
void close();
// One download into the open log file.
void write(IScannerConnector* connector);
// Advances the index kept in the index file and stores it.
void check_current_index();
// The log file path of an index (of the current one) in buffer (kPathSize bytes).
char* get_fwl_path(char* buffer, long index);
char* get_fwl_path(char* buffer);
// The serial number as a file-name part: only [A-Za-z0-9._-], at most 16
// characters; "NoSerialNumber" for none, "." and "..".
void safe_serial_number(const char* serial, char* out, size_t out_size);

}  // namespace firm_log
