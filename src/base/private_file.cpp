/*
 * Opens files through the checked open of zelsdk_logfile and turns the descriptor into a FILE or a
 * yes/no answer. Both functions treat a missing file as normal and silent; any other failure goes
 * to log_refusal_once, which remembers the path for the life of the process.
 */
#include "src/base/private_file.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "border/log_file.h"
#include "src/base/zellogwrite.h"

namespace {

std::mutex g_refused_mutex;
std::set<std::string> g_refused;

void log_refusal_once(const char* path, int error) {
    {
        // The scope ends the lock before WriteLog, which takes its own mutex and does file I/O.
        std::lock_guard<std::mutex> lock(g_refused_mutex);
        if (!g_refused.insert(path).second)
            return;
    }
    WriteLog("%s %s: not used", path, zelsdk_logfile::private_file_refusal(error));
}

}  // namespace

FILE* zelsdk_open_private_file(const char* path, const char* mode) {
    if (!path || !mode)
        return nullptr;
    const bool writing = mode[0] == 'w';
    const int fd = writing ? zelsdk_logfile::open_private_file(
                                 path, O_WRONLY, zelsdk_logfile::kPrivateCreate | zelsdk_logfile::kPrivateTruncate)
                           : zelsdk_logfile::open_private_file(path, O_RDONLY, 0);
    if (fd < 0) {
        if (errno != ENOENT)
            log_refusal_once(path, errno);
        return nullptr;
    }
    FILE* file = fdopen(fd, writing ? "wb" : "rb");
    // fdopen takes over the descriptor only when it succeeds; afterwards fclose closes both.
    if (!file)
        close(fd);
    return file;
}

bool zelsdk_private_file_present(const char* path) {
    if (!path)
        return false;
    const int fd = zelsdk_logfile::open_private_file(path, O_RDONLY, 0);
    if (fd < 0) {
        if (errno != ENOENT)
            log_refusal_once(path, errno);
        return false;
    }
    close(fd);
    return true;
}
