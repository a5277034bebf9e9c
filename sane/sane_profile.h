// The backend's ini readers over the shared reader, and its backend ini file
// "/opt/Norva/vkt600/vkt600.sane.ini" (section "SANE").
#pragma once

#include <string>

namespace sanesdk {

// Explicit file.
long get_private_profile_string(const char* section, const char* key, char* out, long size,
                                const char* default_value, const char* path);
// The product ini file (zelsdk_get_ini_path); defaults when it is unknown.
long get_private_profile_string(const char* section, const char* key, char* out, long size,
                                const char* default_value);
int get_private_profile_int(const char* section, const char* key, int default_value);
double get_private_profile_double(const char* section, const char* key, double default_value);
// Writing is not supported.
int write_private_profile_string(const char* section, const char* key, const char* value, const char* path);

std::string backend_ini_path();
// [SANE] "pid" as a decimal number (default: the build's product id).
long get_product_id();
// [SANE] "name" (default "VK-A220"), at most 31 characters.
std::string get_product_name();
// [SANE] "type" (default "sheetfed scanner"), at most 31 characters.
std::string get_device_type();

}  // namespace sanesdk
