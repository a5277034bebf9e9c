// Stand-in for the core runtime the codec and page building call: library
// loading from a directory the test chooses, and both logs kept in memory.
#pragma once

#include <string>
#include <vector>

// Directory (ending in '/') that "libjpeg.so" and kin are loaded from;
// "" makes every load fail.
void set_standin_library_dir(const std::string& directory);
// The test build's directory holding a libjpeg.so link to the system's.
std::string standin_jpeg_library_dir();
// A directory without any library.
std::string standin_empty_library_dir();

std::vector<std::string> captured_log();
void clear_captured_log();
bool log_contains(const std::string& text);
