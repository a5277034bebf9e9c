// Download of the device log around a batch. Not built yet: the hooks
// answer without touching the device or any file.
#pragma once

class IScannerConnector;

namespace firm_log {
void batch_start(const char* serial_number, const char* firm_version, long log_size, IScannerConnector* connector);
void page_end(IScannerConnector* connector);
void batch_end(IScannerConnector* connector);
}  // namespace firm_log
