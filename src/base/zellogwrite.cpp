// Diagnostic log of the driver core; the rules are in zellogwrite.h.
#include "src/base/zellogwrite.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>

#include "src/base/global_apis.h"
#include "border/log_file.h"

namespace {

constexpr size_t kTextSize = 2048;  // at most 2047 characters per text
constexpr size_t kThreadNameSize = 34;
constexpr int kThreadNameCount = 4;

struct ThreadName {
    unsigned long thread_id;  // 0: entry free
    char name[kThreadNameSize];
};

// Guarded by g_log_mutex: the switch's directory and names, the table.
std::mutex g_log_mutex;
// Fits the longest directory exactly: "/usr/local/etc/" is 15 characters plus the terminator.
char g_log_directory[16];
char g_log_base_name[32];
// Holds a full base name of 31 characters, ".sdk" and the terminator: 36 bytes.
char g_sdk_base_name[40];
ThreadName g_thread_names[kThreadNameCount];
// Mirrors "g_log_base_name is not empty" for the lock-free checks.
std::atomic<bool> g_log_on{false};

unsigned long current_thread_id() { return static_cast<unsigned long>(pthread_self()); }

// Closes its descriptor on every way out of write_line; a negative value means there is nothing to
// close. Copying is barred because two holders would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool marker_exists(const char* path) { return zelsdk_logfile::log_marker_present(path); }

// Opens a log file for appending; `create` makes a missing file with mode
// 0600. Failures are reported on stderr and answer -1.
int open_log_file(const char* path, bool create) {
    const int fd = zelsdk_logfile::open_log_for_append(path, create);
    if (fd < 0) {
        std::fprintf(stderr, "fopen(%s) error %s\r\n", path,
                     errno == EPERM ? "not a regular file of the user or root with one link"
                                    : std::strerror(errno));
    }
    return fd;
}

// write may take fewer bytes than asked, so the loop moves on by what was taken. EINTR repeats the
// same piece; any other error drops the rest of the line without a report.
void write_all(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
}

// Name of the calling thread in the table, or null. Needs g_log_mutex.
const char* thread_name_locked(unsigned long thread_id) {
    for (const ThreadName& entry : g_thread_names) {
        if (entry.thread_id == thread_id)
            return entry.name;
    }
    return nullptr;
}

// Selects the file, whether a missing file is created, and whether thread names are used.
enum class LogKind { main, sdk };

// With the log off a call costs one atomic load and formats nothing. With it on, the text is
// formatted first, then the file is opened, written and closed under g_log_mutex.
void write_line(LogKind kind, const char* format, va_list arguments) {
    if (!g_log_on.load(std::memory_order_acquire) || format == nullptr)
        return;
    // The heap keeps 2 KB off the calling thread's stack, and nothrow lets a log call lose its
    // line rather than throw into the driver.
    std::unique_ptr<char[]> text(new (std::nothrow) char[kTextSize]);
    if (!text)
        return;
    // Done before taking the lock, so formatting in one thread does not hold up the others; longer
    // texts are cut and still terminated.
    std::vsnprintf(text.get(), kTextSize, format, arguments);

    std::lock_guard<std::mutex> lock(g_log_mutex);
    // Checked again under the lock because WriteLog_init may have switched the log off since the
    // atomic load. With the names cleared the path would be just ".log" in the working directory.
    if (g_log_base_name[0] == '\0')
        return;
    char path[128];
    std::snprintf(path, sizeof path, "%s%s.log", g_log_directory,
                  kind == LogKind::main ? g_log_base_name : g_sdk_base_name);
    // The main log is not created here, so deleting it while the log is on ends its lines, and
    // each attempt reports on stderr instead.
    FileDescriptor fd(open_log_file(path, kind == LogKind::sdk));
    if (fd.get() < 0)
        return;

    const std::time_t now = std::time(nullptr);
    char time_text[64] = "";
    // ctime_r ends its text with a newline, which would split the line after the time.
    if (ctime_r(&now, time_text) != nullptr)
        time_text[std::strcspn(time_text, "\n")] = '\0';

    const unsigned long thread_id = current_thread_id();
    const char* name = kind == LogKind::main ? thread_name_locked(thread_id) : nullptr;
    char prefix[128];
    if (name != nullptr)
        std::snprintf(prefix, sizeof prefix, "%s [%s]", time_text, name);
    else
        std::snprintf(prefix, sizeof prefix, "%s [0x%lx]", time_text, thread_id);

    const size_t prefix_length = std::strlen(prefix);
    const size_t text_length = std::strlen(text.get());
    // The 2 extra bytes are for "\r\n"; no terminator is needed because the length is passed on. A
    // prefix of 30 and a text of 10 characters give 42 bytes.
    std::unique_ptr<char[]> line(new (std::nothrow) char[prefix_length + text_length + 2]);
    if (!line)
        return;
    std::memcpy(line.get(), prefix, prefix_length);
    std::memcpy(line.get() + prefix_length, text.get(), text_length);
    std::memcpy(line.get() + prefix_length + text_length, "\r\n", 2);
    write_all(fd.get(), line.get(), prefix_length + text_length + 2);
}

}  // namespace

void WriteLog_init() {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    std::memset(g_thread_names, 0, sizeof g_thread_names);
    g_log_on.store(false, std::memory_order_release);
    g_log_directory[0] = '\0';
    g_log_base_name[0] = '\0';
    g_sdk_base_name[0] = '\0';

    // Without a scanner name no file name can be formed, and the log stays off as just cleared.
    const char* scanner_name = zelsdk_get_scanner_name();
    if (scanner_name[0] == '\0')
        return;
    // Same size as g_log_base_name, so a long name is cut at 31 characters both in the marker
    // looked for and in the name stored. Module "kvdcore" and scanner "X1" give
    // "/tmp/kvdcore_X1.log".
    char base_name[sizeof g_log_base_name];
    std::snprintf(base_name, sizeof base_name, "%s_%s", zelsdk_get_module_name(), scanner_name);

    static const char* const kLogDirectories[] = {"/tmp/", "/usr/local/etc/"};
    for (const char* directory : kLogDirectories) {
        char marker[128];
        std::snprintf(marker, sizeof marker, "%s%s.log", directory, base_name);
        if (!marker_exists(marker))
            continue;
        std::snprintf(g_log_directory, sizeof g_log_directory, "%s", directory);
        std::snprintf(g_log_base_name, sizeof g_log_base_name, "%s", base_name);
        std::snprintf(g_sdk_base_name, sizeof g_sdk_base_name, "%s.sdk", base_name);
        // Raised only after the names are filled, so a thread that sees the log on finds them
        // ready.
        g_log_on.store(true, std::memory_order_release);
        std::fprintf(stderr, "log mode on:%s\r\n", marker);
        return;
    }
}

void WriteLog_uninit() {}

bool IsLogMode() { return g_log_on.load(std::memory_order_acquire); }

void WriteLog_setname(const char* name) {
    if (!IsLogMode())
        return;
    const unsigned long thread_id = current_thread_id();
    std::lock_guard<std::mutex> lock(g_log_mutex);
    for (ThreadName& entry : g_thread_names) {
        // Does not look for an entry the thread already has: a second name takes a second slot,
        // while lookups keep showing the first match. Each call with null frees one entry, so
        // names and nulls should pair.
        if (name != nullptr && entry.thread_id == 0) {
            entry.thread_id = thread_id;
            std::snprintf(entry.name, sizeof entry.name, "%s", name);
            return;
        }
        if (name == nullptr && entry.thread_id == thread_id) {
            entry.thread_id = 0;
            entry.name[0] = '\0';
            return;
        }
    }
}

void WriteLog(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    write_line(LogKind::main, format, arguments);
    va_end(arguments);
}

void SDKWriteLog(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    write_line(LogKind::sdk, format, arguments);
    va_end(arguments);
}
