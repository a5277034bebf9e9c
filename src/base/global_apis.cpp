// Names, paths, the core's ini reader forms and image-library loading.
#include "src/base/global_apis.h"

#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "border/library_files.h"
#include "border/private_profile.h"

namespace {

// Plain process-wide fields, zero at load; written by the core factory
// before any other thread exists.
char g_module_name[8];
char g_scanner_name[16];
char g_scanner_name_full[16];
char g_library_path[256];

// Reason of the calling thread's last failed load.
thread_local char t_load_error[512];

// Copies `text` into a field of `size` bytes, cut to size - 1 characters.
void store_cut(char* field, size_t size, const char* text) {
    std::snprintf(field, size, "%s", text);
}

// Writes the parts into `out` (ZELSDK_PATH_BUFFER_SIZE bytes); a path that
// does not fit is answered as "" rather than cut into another file's name.
char* write_path(char* out, const char* first, const char* second, const char* third) {
    if (out == nullptr)
        return out;
    // snprintf answers the length the whole text needs, without the terminator: 255 still fits the
    // 256-byte buffer, 256 does not.
    const int length = std::snprintf(out, ZELSDK_PATH_BUFFER_SIZE, "%s%s%s", first, second, third);
    if (length < 0 || static_cast<unsigned long>(length) >= ZELSDK_PATH_BUFFER_SIZE)
        out[0] = '\0';
    return out;
}

// Tells a directory that was really set from the /tmp fallback, which zelsdk_get_library_path
// answers in the same way. Loading and ini reading ask this first.
bool has_library_path() { return g_library_path[0] != '\0'; }

}  // namespace

void zelsdk_set_module_name(char* name) {
    // An empty name passes this test but leaves the field empty, so a later call can still set it.
    if (name == nullptr || g_module_name[0] != '\0')
        return;
    store_cut(g_module_name, sizeof g_module_name, name);
}

const char* zelsdk_get_module_name() { return g_module_name; }

void zelsdk_set_scanner_name(char* model_name) {
    // The full name marks the field as taken because the short one can be empty after a successful
    // call: the model "-" gives full "-" and short "".
    if (model_name == nullptr || model_name[0] == '\0' || g_scanner_name_full[0] != '\0')
        return;
    char model[16];
    // Cutting first makes dashes count towards the 15 characters and keeps both output indexes
    // inside their 16-byte fields.
    store_cut(model, sizeof model, model_name);
    size_t short_length = 0;
    for (size_t i = 0; model[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(model[i]);
        g_scanner_name_full[i] = static_cast<char>(std::toupper(c));
        // The two names advance separately: for "VK-A220" the full name gets all seven characters,
        // while the short index skips the dash and ends at 6 with "vka220".
        if (c != '-')
            g_scanner_name[short_length++] = static_cast<char>(std::tolower(c));
    }
    g_scanner_name_full[std::strlen(model)] = '\0';
    g_scanner_name[short_length] = '\0';
}

const char* zelsdk_get_scanner_name() { return g_scanner_name; }

const char* zelsdk_get_scanner_name_full() { return g_scanner_name_full; }

char* zelsdk_get_temp_folderpath(char* out) { return write_path(out, "/tmp/", "", ""); }

char* zelsdk_set_library_path(char* path) {
    if (path == nullptr || path[0] == '\0')
        return path;
    const size_t length = std::strlen(path);
    const char last = path[length - 1];
    // A closing backslash also counts as a separator and is kept as it is.
    if (last == '/' || last == '\\') {
        store_cut(g_library_path, sizeof g_library_path, path);
    } else {
        // Room for the separator: at most 254 characters of the text.
        store_cut(g_library_path, sizeof g_library_path - 1, path);
        std::strcat(g_library_path, "/");
    }
    return path;
}

char* zelsdk_get_library_path(char* out) {
    // Three outcomes, in order: the stored directory, "/tmp/vka220/" when only the scanner name is
    // known, and "/tmp/" when neither is. The answer alone does not show which case applied.
    if (has_library_path())
        return write_path(out, g_library_path, "", "");
    if (g_scanner_name[0] != '\0')
        return write_path(out, "/tmp/", g_scanner_name, "/");
    return write_path(out, "/tmp/", "", "");
}

char* zelsdk_get_zelip_path(char* out) {
    char library_path[ZELSDK_PATH_BUFFER_SIZE];
    zelsdk_get_library_path(library_path);
    return write_path(out, library_path, ZELIP_LIBRARY_FILE, "");
}

char* zelsdk_get_ini_path(char* out) {
    char library_path[ZELSDK_PATH_BUFFER_SIZE];
    zelsdk_get_library_path(library_path);
    // The name is tested apart from the directory, so a stored directory without a scanner name
    // still gives a usable path ending in profiles.ini.
    if (g_scanner_name[0] == '\0')
        return write_path(out, library_path, "profiles.ini", "");
    return write_path(out, library_path, g_scanner_name, ".ini");
}

long zelsdk_get_private_profile_string(const char* section, const char* key, char* out, long size,
                                       const char* default_text, const char* path) {
    return zelsdk_profile::read_string(section, key, out, size, default_text, path);
}

// The product ini's path for the reader forms, or null without a library
// directory: the fallback under /tmp is never read as configuration.
static const char* product_ini_path(char* path) {
    // A null answer leaves the caller's buffer unwritten, so use the returned pointer and not the
    // buffer. Otherwise the answer points into that buffer, which must outlive the read.
    if (!has_library_path())
        return nullptr;
    zelsdk_get_ini_path(path);
    return path;
}

long zelsdk_get_private_profile_string(const char* section, const char* key, char* out, long size,
                                       const char* default_text) {
    char path[ZELSDK_PATH_BUFFER_SIZE];
    return zelsdk_profile::read_string(section, key, out, size, default_text, product_ini_path(path));
}

int zelsdk_get_private_profile_int(const char* section, const char* key, int default_value) {
    char path[ZELSDK_PATH_BUFFER_SIZE];
    return zelsdk_profile::read_int(section, key, default_value, product_ini_path(path));
}

double zelsdk_get_private_profile_double(const char* section, const char* key,
                                         double default_value) {
    char path[ZELSDK_PATH_BUFFER_SIZE];
    return zelsdk_profile::read_double(section, key, default_value, product_ini_path(path));
}

// Both forms ignore their arguments and report failure, so a caller cannot take a setting as
// saved.
long zelsdk_write_private_profile_string(const char*, const char*, const char*, const char*) {
    return -1;
}

long zelsdk_write_private_profile_string(const char*, const char*, const char*) { return -1; }

void* zelsdk_load_module(char* buffer) { return zelsdk_load_library_module(ZELIP_LIBRARY_FILE, buffer); }

void* zelsdk_load_library_module(const char* file_name, char* buffer) {
    char library_path[ZELSDK_PATH_BUFFER_SIZE];
    zelsdk_get_library_path(library_path);
    char path[ZELSDK_PATH_BUFFER_SIZE];
    write_path(path, library_path, file_name != nullptr ? file_name : "", "");
    // Copied before any check, so the caller has a path to show even when loading fails. With no
    // directory set this is the fallback path, for example "/tmp/vka220/tqd.so", although nothing
    // is opened there. A path that did not fit arrives as "".
    if (buffer != nullptr)
        std::memcpy(buffer, path, std::strlen(path) + 1);
    // This must stay ahead of dlopen: the path built above is already complete and may point below
    // /tmp.
    if (!has_library_path()) {
        std::snprintf(t_load_error, sizeof t_load_error,
                      "no library directory is set; %s is not loaded", file_name ? file_name : "");
        std::fprintf(stderr, "zelsdk_load_module: %s\r\n", t_load_error);
        return nullptr;
    }
    // An empty file name would leave just the directory as the path, and an empty path means
    // write_path refused one that was too long.
    if (file_name == nullptr || file_name[0] == '\0' || path[0] == '\0') {
        store_cut(t_load_error, sizeof t_load_error, "no library file name or the path is too long");
        return nullptr;
    }
    // With lazy binding a function the library lacks shows up at its first call, not as a failure
    // here.
    void* handle = dlopen(path, RTLD_LAZY);
    if (handle == nullptr) {
        // dlerror clears its message when read, so the text is copied into the thread's own buffer
        // for zelsdk_print_loadmodule_error to find later.
        const char* reason = dlerror();
        store_cut(t_load_error, sizeof t_load_error, reason != nullptr ? reason : "unknown error");
    }
    return handle;
}

void zelsdk_print_loadmodule_error() {
    // A loader error still pending comes from a dlopen of the caller's own.
    const char* pending = dlerror();
    // After a failed load through this file the pending message has already been consumed, so the
    // saved text is printed. A successful load does not clear that text, so call this only right
    // after a failure.
    std::fprintf(stderr, "dlopen() error %s\r\n", pending != nullptr ? pending : t_load_error);
}

void* zelsdk_get_proc_address(void* handle, const char* name) {
    // A null handle must not reach dlsym: on Linux it equals RTLD_DEFAULT and would search the
    // libraries already loaded in the process instead of failing.
    if (handle == nullptr || name == nullptr)
        return nullptr;
    return dlsym(handle, name);
}

long zelsdk_close_module(void* handle) {
    // Lets a caller pass on the result of a failed load without testing it.
    if (handle == nullptr)
        return 0;
    return dlclose(handle);
}
