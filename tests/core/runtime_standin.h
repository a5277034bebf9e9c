// The core runtime as the core's unit tests see it: log lines are kept in
// memory (and shown on stderr when VKT_CORE_TEST_LOG is set), names and
// the library path are remembered.
#pragma once

#include <string>
#include <vector>

namespace core_test {

std::vector<std::string>& log_lines();
bool log_contains(const std::string& text);
const std::string& stored_module_name();
const std::string& stored_scanner_name();
const std::string& stored_library_path();
// What zelsdk_is_custom_3d_gamma_file_OK answers.
void accept_3d_gamma_files(bool accept);

}  // namespace core_test
