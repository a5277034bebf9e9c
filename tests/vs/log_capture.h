// Test stand-in for the virtual scanner's runtime seam (src/vs_log.h): the
// log lines are kept in memory so tests can check them.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> captured_core_log();
std::vector<std::string> captured_sdk_log();
void clear_captured_logs();
// Arguments of the last vs_runtime_start call.
std::string captured_runtime_library_path();
std::string captured_runtime_model_name();
