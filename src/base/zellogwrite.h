// Diagnostic log of the driver core.
//
// The log is on only when its file already exists when WriteLog_init runs
// (at each core creation): "/tmp/<module>_<short model>.log", else the same
// name in "/usr/local/etc/". The file must be a regular file owned by the
// running user or root, reached without a symbolic link; it is never
// created. Lines are appended, one open and close per line, as
// "<ctime> [<thread name>]<text>\r\n", or "<ctime> [0x<thread id>]<text>\r\n"
// for threads without a name; the SDK log ("<base>.sdk.log" beside it,
// created with mode 0600 when missing while the log is on) always uses the
// thread id. A text holds at most 2047 characters.
//
// Thread use: every function may be called from any thread; one log mutex
// serialises the writers and guards the log switch's names and the
// thread-name table.
#ifndef KVDCORE_ZELLOGWRITE_H
#define KVDCORE_ZELLOGWRITE_H

// Clears the thread-name table and decides the log switch; needs the module
// and scanner names (global_apis.h) set before.
void WriteLog_init();
void WriteLog_uninit();  // does nothing
bool IsLogMode();
// Names the calling thread in the first free of four entries (at most 33
// characters; nothing when all are taken); null frees the calling thread's
// first entry. Only while the log is on.
void WriteLog_setname(const char* name);
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SDKWriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
