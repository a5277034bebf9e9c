/*
 * Empty hooks: the calls return at once and ignore their arguments.
 */
#include "vs/src/firm_log.h"

namespace firm_log {
void batch_start(const char*, const char*, long, IScannerConnector*) {}
void page_end(IScannerConnector*) {}
void batch_end(IScannerConnector*) {}
}  // namespace firm_log
