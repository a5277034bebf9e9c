// Opening of the diagnostic log files under /tmp (and /usr/local/etc), shared
// by the backend, the core and the transport. A log is appended to only when
// it is a regular file of the user or root with one link, never through a
// symbolic link: another user cannot aim a log at a file of ours. Header
// only, so each library keeps its own copy; callable from any thread.
#ifndef KVDCORE_LOG_FILE_H
#define KVDCORE_LOG_FILE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zelsdk_logfile __attribute__((visibility("hidden"))) {

inline bool is_appendable_log(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1 &&
           (status.st_uid == geteuid() || status.st_uid == 0);
}

// True when the log file (or marker) at `path` exists and passes the check.
inline bool log_marker_present(const char* path) {
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool usable = is_appendable_log(fd);
    close(fd);
    return usable;
}

// Opens `path` for appending; with `create`, a missing file is made with
// O_CREAT | O_EXCL and mode 0600. Answers -1 with errno set (EPERM for a
// file that fails the check).
inline int open_log_for_append(const char* path, bool create) {
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = open(path, flags);
    if (fd < 0 && errno == ENOENT && create) {
        fd = open(path, flags | O_CREAT | O_EXCL, 0600);
        if (fd < 0 && errno == EEXIST)
            fd = open(path, flags);
    }
    if (fd < 0)
        return -1;
    if (!is_appendable_log(fd)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

}  // namespace zelsdk_logfile

#endif
