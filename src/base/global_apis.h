// Process-wide runtime of the driver core: the module and model names from
// which file names are built, the library directory and the product ini
// path, the core's ini reader forms and the loading of the image library.
//
// Names and the library path are set by the core factory before any
// pipeline thread exists and only read afterwards; none of these functions
// takes a lock. Fields: module name at most 7 characters, short and full
// scanner names at most 15, library path at most 255 (always ending in '/'
// once set); longer texts are cut to their field.
#ifndef KVDCORE_GLOBAL_APIS_H
#define KVDCORE_GLOBAL_APIS_H

class IScannerConnector;

// Size of the buffers the path functions write into.
constexpr unsigned long ZELSDK_PATH_BUFFER_SIZE = 256;

// Names. The first caller wins: later calls change nothing.
void zelsdk_set_module_name(char* name);
const char* zelsdk_get_module_name();
// Short name: the model lower-cased with every '-' removed ("vka220");
// full name: the model upper-cased ("VK-A220"). The model text is cut to 15
// characters first. A null or empty model is ignored.
void zelsdk_set_scanner_name(char* model_name);
const char* zelsdk_get_scanner_name();       // "" when unset
const char* zelsdk_get_scanner_name_full();  // "" when unset

// Paths: each writes into `out` (at least ZELSDK_PATH_BUFFER_SIZE bytes) and
// answers it. A path that would not fit the buffer is answered as "".
char* zelsdk_get_temp_folderpath(char* out);  // "/tmp/"
// Stores the directory (replacing the previous one) and appends '/' unless
// it ends in '/' or '\'; null or empty is ignored. Answers `path`.
char* zelsdk_set_library_path(char* path);
// The stored directory; with none stored "/tmp/<short name>/", or "/tmp/"
// without a scanner name. Nothing is ever loaded from that fallback.
char* zelsdk_get_library_path(char* out);
char* zelsdk_get_zelip_path(char* out);  // library path + "libzelip.so"
// Library path + short name + ".ini", or + "profiles.ini" without a name.
char* zelsdk_get_ini_path(char* out);

// Ini reader (rules in private_profile.h). The six-argument form reads the
// file at `path`, the others the product ini file. Answers the length of the
// text left in `out`.
long zelsdk_get_private_profile_string(const char* section, const char* key, char* out, long size,
                                       const char* default_text, const char* path);
long zelsdk_get_private_profile_string(const char* section, const char* key, char* out, long size,
                                       const char* default_text);
int zelsdk_get_private_profile_int(const char* section, const char* key, int default_value);
double zelsdk_get_private_profile_double(const char* section, const char* key,
                                         double default_value);
// Writing is not supported: nothing is written and -1 is answered.
long zelsdk_write_private_profile_string(const char* section, const char* key, const char* value,
                                         const char* path);
long zelsdk_write_private_profile_string(const char* section, const char* key, const char* value);

// Image-library loading. zelsdk_load_module writes the image library's path
// into `buffer` (at least ZELSDK_PATH_BUFFER_SIZE bytes) and opens it with
// lazy binding; it answers the handle, or null (also when no library
// directory is stored: nothing is loaded from a fallback directory).
void* zelsdk_load_module(char* buffer);
// The same for any library of the library directory (for example "tqd.so"):
// opens "<library path><file_name>", its path written into `buffer`.
void* zelsdk_load_library_module(const char* file_name, char* buffer);
// Prints "dlopen() error %s\r\n" with the reason of the calling thread's
// last failed load on stderr.
void zelsdk_print_loadmodule_error();
// Looks a symbol up in an opened module; null for a null handle or name.
void* zelsdk_get_proc_address(void* handle, const char* name);
// Closes a non-null handle (dlclose's answer); a null handle gives 0.
long zelsdk_close_module(void* handle);

// Transport loader, exported and called by nothing in the system: loads
// "<directory>ZelUSBLinux.so", creates and initialises its transport with
// `init_string` and answers it wrapped as a connector (count 1), or null.
extern "C" IScannerConnector* sdk_create_scanner(const char* directory, const char* init_string);

#endif
