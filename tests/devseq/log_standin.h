// Stand-in for the runtime's logs (src/vs_log.h, the thread names of
// kvdcore/src/zellogwrite.h): lines are kept in memory for the tests.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> captured_log();
void clear_captured_log();
// The thread names set, in order ("" for a reset).
std::vector<std::string> captured_thread_names();
