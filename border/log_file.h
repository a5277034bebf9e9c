// Opening of the files the driver keeps under /tmp (diagnostic logs and
// markers, the device-log ring, debug dumps; also /usr/local/etc), shared by
// the backend, the core, the transport and the image library. Such a file is
// used only when it is a regular file of the user or root with one link,
// reached without a symbolic link and without blocking: another user cannot
// aim one at a file of ours, or freeze a scan with a FIFO. Header only, so
// each library keeps its own copy; callable from any thread.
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

// Ways of open_private_file, or-ed together.
enum : unsigned {
    kPrivateCreate = 1,    // a missing file is made (O_CREAT | O_EXCL, mode 0600)
    kPrivateTruncate = 2,  // emptied, only once it passed the check
    kPrivateAppend = 4,
};

// The one open of a file under /tmp (or another directory other users can
// write to): never through a symbolic link, never blocking (a FIFO or device
// in its place is refused, not waited on), and only a regular file of the
// user or root with one link. `access` is O_RDONLY, O_WRONLY or O_RDWR.
// Answers the descriptor (blocking again, close-on-exec) or -1 with errno:
// ENOENT missing, ELOOP a symbolic link, EPERM refused by the check, ENXIO a
// FIFO without reader, EACCES not ours to open.
inline int open_private_file(const char* path, int access, unsigned how) {
    const int flags = access | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | ((how & kPrivateAppend) ? O_APPEND : 0);
    int fd = open(path, flags);
    if (fd < 0 && errno == ENOENT && (how & kPrivateCreate)) {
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
    if ((how & kPrivateTruncate) && ftruncate(fd, 0) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0)
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

// What a refusal of open_private_file (its errno) means, for a log line.
inline const char* private_file_refusal(int error) {
    switch (error) {
        case ELOOP:
            return "is a symbolic link";
        case EPERM:
            return "is not a regular file of this user or root with one link";
        case ENXIO:
        case EWOULDBLOCK:
            return "is a FIFO or device";
        case EACCES:
            return "belongs to another user (permission denied)";
        default:
            return "cannot be opened";
    }
}

// Opens `path` for appending; with `create`, a missing file is made with
// O_CREAT | O_EXCL and mode 0600. Answers -1 with errno set (EPERM for a
// file that fails the check).
inline int open_log_for_append(const char* path, bool create) {
    return open_private_file(path, O_WRONLY, kPrivateAppend | (create ? kPrivateCreate : 0u));
}

}  // namespace zelsdk_logfile

#endif
