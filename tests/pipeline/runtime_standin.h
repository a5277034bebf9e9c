// Stand-in for the core runtime the pipeline uses: the log functions keep
// their lines in memory, the thread names are recorded, and the product
// ini's integer keys come from a table the test fills.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> captured_log();
std::vector<std::string> captured_sdk_log();
// The names given with WriteLog_setname, in order ("" for a reset).
std::vector<std::string> captured_thread_names();
void clear_captured_logs();
bool log_contains(const std::string& line);

// zelsdk_get_private_profile_int answers value for (section, key).
void set_ini_int(const std::string& section, const std::string& key, int value);
void clear_ini();
