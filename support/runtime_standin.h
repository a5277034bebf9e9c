// The rest of the core runtime as the tests see it (src/base/global_apis.h
// and the custom 3D gamma file check): the product ini is a table the test
// fills, the names and the library path given are remembered, and the
// gamma check accepts the files the test names.
#pragma once

#include <string>
#include <vector>

namespace vkt_test {

// zelsdk_get_private_profile_string / _int answer text for (section, key);
// the int read takes the text's leading decimal number.
void set_ini(const std::string& section, const std::string& key, const std::string& text);
void clear_ini();

// The first module and scanner names set, the last library path set.
std::string stored_module_name();
std::string stored_scanner_name();
std::string stored_library_path();
// What zelsdk_get_scanner_name_full answers (first "VK-A220").
void set_scanner_name_full(const std::string& name);

// The paths zelsdk_is_custom_3d_gamma_file_OK accepts; with every set, it
// accepts any path.
void accept_3d_gamma_files(const std::vector<std::string>& paths);
void accept_every_3d_gamma_file(bool every);

}  // namespace vkt_test
