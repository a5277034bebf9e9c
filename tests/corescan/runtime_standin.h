// Stand-in for the core runtime the core-side pipeline calls: log lines are
// kept in memory, the product ini answers its defaults, and modules load
// from the directory the test names (libjpeg for the compression stage).
#pragma once

#include <string>
#include <vector>

std::vector<std::string> captured_log();
void clear_captured_log();
bool log_contains(const std::string& text);
// Where zelsdk_load_library_module looks ("" : nothing loads).
void set_library_directory(const std::string& directory);
