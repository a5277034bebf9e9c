// Line-oriented ini reader shared by the driver core and the SANE backend.
//
// The same source is compiled into both libraries, so it depends on nothing
// else of either; each library wraps it with its own product-ini path. The
// symbols are hidden so each library keeps its own copy.
//
// Rules of the format (kept exactly, callers and ini files rely on them):
// - a section starts at the line that equals "[section]" as a whole line,
//   without trimming: a trailing '\r' or blank makes it another line, so a
//   file with CR LF line ends never matches and every value is the default;
// - the key's line is the first later line that begins with "key=", even
//   when it lies under a later section (the search does not stop there);
//   a line holding "key=" only further in (leading blanks, a longer key
//   ending in the same characters) is not the key's line;
// - the value is the rest of that line after "key=", '\r' included, cut to
//   size - 1 characters and terminated;
// - a missing file, section or key gives the default, cut the same way;
// - only a regular file of at most 1 MiB is read; anything else (a FIFO, a
//   device, a larger file) reads as a missing file.
//
// Thread use: no shared state; callable from any thread.
#ifndef KVDCORE_PRIVATE_PROFILE_H
#define KVDCORE_PRIVATE_PROFILE_H

#include <cstddef>

namespace zelsdk_profile __attribute__((visibility("hidden"))) {

constexpr std::size_t kMaxProfileBytes = 1024 * 1024;

// True when the open file `fd` is a regular file of at most kMaxProfileBytes.
bool is_readable_profile(int fd);
// True when `path` would be read: opened without blocking (a FIFO is not
// waited on) and a regular file of at most kMaxProfileBytes.
bool is_profile_present(const char* path);

// Reads the text of `key` in `section` of the file at `path` into `out`
// (`size` bytes). A size below 2 reads nothing: `out` receives the default
// cut to size - 1 characters (nothing at all for size 0). A null default
// counts as "". Returns the length of the text left in `out`.
long read_string(const char* section, const char* key, char* out, long size,
                 const char* default_value, const char* path);

// True when the file at `path` would be read and holds the line "[section]".
bool has_section(const char* section, const char* path);

// Integer form: the default formatted with "%d", the text read into a
// zero-filled 128-byte buffer and converted with base-10 strtol (text that
// is not a number gives 0; values beyond int are clamped to int).
int read_int(const char* section, const char* key, int default_value, const char* path);

// Floating form: the default formatted with "%f", converted with strtod,
// both in the C locale whatever the caller's LC_NUMERIC ("0.5" is one half
// under a comma-decimal locale too).
double read_double(const char* section, const char* key, double default_value,
                   const char* path);

}  // namespace zelsdk_profile

#endif
