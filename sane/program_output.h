// Runs a fixed system program (no shell, no outside text in its arguments)
// and collects its standard output; its standard error stays the caller's.
#pragma once

#include <string>
#include <vector>

namespace sanesdk {

// False when the program could not be started. Output is cut at max_bytes.
bool run_program(const std::vector<std::string>& argv, std::string* output, size_t max_bytes = 1 << 20);

}  // namespace sanesdk
