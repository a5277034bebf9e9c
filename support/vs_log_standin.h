// The virtual scanner's runtime seam (src/vs/interface/vs_log.h) for tests built without
// its real one: vs_log and vs_sdk_log keep their lines with the core and
// the SDK log (support/log_capture.h), the log is on, and the
// arguments of vs_runtime_start are remembered.
#pragma once

#include <string>

namespace vkt_test {

// Arguments of the last vs_runtime_start call.
std::string runtime_start_library_path();
std::string runtime_start_model_name();

}  // namespace vkt_test
