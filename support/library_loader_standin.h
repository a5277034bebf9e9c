// The core runtime's library loading (zelsdk_load_library_module) from a
// directory the test chooses: first the test build's directory holding a
// "libjpeg.so" link to the system's libjpeg.
#pragma once

#include <string>

namespace vkt_test {

// Directory (ending in '/') that "libjpeg.so" and kin are loaded from;
// "" makes every load fail.
void set_library_dir(const std::string& directory);
// The test build's directory holding the libjpeg.so link.
std::string jpeg_library_dir();
// A directory without any library.
std::string empty_library_dir();

}  // namespace vkt_test
