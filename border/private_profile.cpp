// Line-oriented ini reader; the rules are in private_profile.h.
#include "border/private_profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <locale.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace zelsdk_profile {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct LineBuffer {
    char* data = nullptr;
    size_t capacity = 0;
    ~LineBuffer() { std::free(data); }
};

// Copies at most size - 1 characters of `text` (length `length`) into `out`
// and terminates it; answers the length of what `out` holds.
long copy_cut(char* out, long size, const char* text, size_t length) {
    if (out == nullptr || size <= 0)
        return 0;
    const size_t room = static_cast<size_t>(size) - 1;
    if (length > room)
        length = room;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return static_cast<long>(std::strlen(out));
}

long copy_default(char* out, long size, const char* default_value) {
    const char* text = default_value != nullptr ? default_value : "";
    return copy_cut(out, size, text, std::strlen(text));
}

// Reads the next line without its '\n'; false at the end of the file.
bool next_line(std::FILE* file, LineBuffer& line, size_t& length) {
    const ssize_t read = getline(&line.data, &line.capacity, file);
    if (read < 0)
        return false;
    length = static_cast<size_t>(read);
    if (length > 0 && line.data[length - 1] == '\n')
        --length;
    return true;
}

// Opens an ini or parameter file for reading only when it is a regular file
// of at most kMaxProfileBytes: a FIFO would block the caller, a device such
// as /dev/zero would never end. O_NONBLOCK keeps the open itself from
// waiting on a FIFO.
std::FILE* open_profile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (!is_readable_profile(fd)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "r");
    if (file == nullptr)
        ::close(fd);
    return file;
}

// The C locale for the numbers of the files, made once.
locale_t c_numeric_locale() {
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

bool is_profile_present(const char* path) {
    if (path == nullptr || path[0] == '\0')
        return false;
    File file(open_profile(path));
    return file != nullptr;
}

bool is_readable_profile(int fd) {
    struct stat status;
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0 &&
           static_cast<unsigned long long>(status.st_size) <= kMaxProfileBytes;
}

bool has_section(const char* section, const char* path) {
    if (section == nullptr || path == nullptr)
        return false;
    const std::string section_line = std::string("[") + section + "]";
    File file(open_profile(path));
    if (!file)
        return false;
    LineBuffer line;
    size_t length = 0;
    size_t total = 0;
    while (next_line(file.get(), line, length)) {
        total += length + 1;
        if (total > kMaxProfileBytes)
            return false;
        if (length == section_line.size() &&
            std::memcmp(line.data, section_line.data(), length) == 0)
            return true;
    }
    return false;
}

long read_string(const char* section, const char* key, char* out, long size,
                 const char* default_value, const char* path) {
    if (size < 2 || section == nullptr || key == nullptr || path == nullptr)
        return copy_default(out, size, default_value);

    const std::string section_line = std::string("[") + section + "]";
    const std::string key_needle = std::string(key) + "=";

    File file(open_profile(path));
    if (!file)
        return copy_default(out, size, default_value);

    LineBuffer line;
    size_t length = 0;
    size_t total = 0;
    bool in_section = false;
    while (next_line(file.get(), line, length)) {
        total += length + 1;
        if (total > kMaxProfileBytes)
            break;  // the file grew past the limit while being read
        if (!in_section) {
            in_section = length == section_line.size() &&
                         std::memcmp(line.data, section_line.data(), length) == 0;
            continue;
        }
        if (length >= key_needle.size() &&
            std::memcmp(line.data, key_needle.data(), key_needle.size()) == 0) {
            return copy_cut(out, size, line.data + key_needle.size(),
                            length - key_needle.size());
        }
    }
    return copy_default(out, size, default_value);
}

int read_int(const char* section, const char* key, int default_value, const char* path) {
    char default_text[32];
    std::snprintf(default_text, sizeof default_text, "%d", default_value);
    char value[128] = {};
    read_string(section, key, value, sizeof value, default_text, path);
    const long number = std::strtol(value, nullptr, 10);
    if (number > INT_MAX)
        return INT_MAX;
    if (number < INT_MIN)
        return INT_MIN;
    return static_cast<int>(number);
}

double read_double(const char* section, const char* key, double default_value,
                   const char* path) {
    // The default is formatted and the text converted under the C locale
    // of this thread only: the frontend's locale stays as it is elsewhere.
    const locale_t c_locale = c_numeric_locale();
    const locale_t previous = c_locale ? uselocale(c_locale) : static_cast<locale_t>(0);
    char default_text[512];
    std::snprintf(default_text, sizeof default_text, "%f", default_value);
    if (c_locale)
        uselocale(previous);
    char value[128] = {};
    read_string(section, key, value, sizeof value, default_text, path);
    return c_locale ? strtod_l(value, nullptr, c_locale) : std::strtod(value, nullptr);
}

}  // namespace zelsdk_profile
