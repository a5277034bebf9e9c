// Process-wide identity of the product (vendor, model, USB ids) and the
// library directory the transport, the core and the product ini come from.
// Set on the frontend's thread; a mutex keeps readers on other threads safe.
#pragma once

#include <string>

namespace sanesdk {

long vendor_id();
void vendor_id(long id);
long product_id();
void product_id(long id);
std::string vendor_name();
void vendor_name(const char* name);
// Stores at most 15 characters, lower-cased, every '-' removed.
std::string product_name();
void product_name(const char* name);

// The first non-empty directory of the process wins; '/' is appended unless
// the text ends in '/' or '\'.
void zelsdk_set_library_path(const char* path);
// The stored directory, or "" when none is known: nothing is ever loaded
// from the working directory or /tmp.
std::string zelsdk_get_library_path();
// <library directory><product name>.ini, or "" without a library directory.
// The first call prints "%s is not found.\r\n" (standard error) when the
// file cannot be read.
std::string zelsdk_get_ini_path();

// Formats "/opt/<vendor>/<product>/" for the stored names.
std::string product_library_directory();

// True when the model name may become part of a directory: not empty, and
// only letters, digits, '-' and '_'.
bool is_usable_model_name(const char* name);

// The model name as stored: lower-cased without '-', cut to 15 characters.
std::string short_model_name(const char* name);

}  // namespace sanesdk
