/*
 * Saves the device's log in one file per batch. batch_start() settles the serial number and ring
 * size, advances the index, opens the file with a 24-byte header and makes a first download.
 * page_end() and batch_end() download again through write(), and batch_end() then closes the file.
 * The file holds the firmware version in bytes 0..15, eight bytes from the latest reply in 16..23,
 * then the log bodies in order of arrival. The handle, index, sizes and serial number are globals
 * that these steps share.
 */
#include "vs/src/device_log/firm_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "src/base/global_apis.h"
#include "src/base/private_file.h"
#include "vs/src/commands/command_stream.h"
#include "src/vs/interface/virtual_scanner.h"
#include "src/vs/interface/vs_log.h"

namespace firm_log {
namespace {

constexpr long kReplyHeader = 12;
constexpr long kFileHeader = 24;
constexpr const char* kNoSerialNumber = "NoSerialNumber";

FILE* g_fp = nullptr;
long g_log_size = 0;
long g_index = 1;
long g_max_index = 3;
char g_serial_number[17] = {};
char g_firm_version[17] = {};

// The ring and its index are files under /tmp: opened only through the one
// safe open (private_file.h); a refused file is left alone and the batch
// goes on without the device log.
FILE* open_for_writing(const char* path) { return zelsdk_open_private_file(path, "wb"); }

FILE* open_for_reading(const char* path) { return zelsdk_open_private_file(path, "rb"); }

// A ring file left open (a batch that failed before its end) is closed when
// the core is unloaded at the latest.
struct OpenFileCloser {
  ~OpenFileCloser() { firm_log::close(); }
} g_open_file_closer;

void index_path(char* buffer, size_t size) {
  std::snprintf(buffer, size, "/tmp/%s_%s.fwl.ini", zelsdk_get_scanner_name_full(), g_serial_number);
}

uint32_t be32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

void safe_serial_number(const char* serial, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  size_t n = 0;
  // n counts kept characters only, so dropped ones don't use up the 16: "AB/12 3" becomes "AB123".
  // Dropping '/' keeps the result a single path component.
  for (const char* p = serial; p && *p && n < 16 && n + 1 < out_size; ++p) {
    const char c = *p;
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
    if (keep) out[n++] = c;
  }
  out[n] = '\0';
  if (n == 0 || std::strcmp(out, ".") == 0 || std::strcmp(out, "..") == 0)
    std::snprintf(out, out_size, "%s", kNoSerialNumber);
}

char* get_fwl_path(char* buffer, long index) {
  std::snprintf(buffer, kPathSize, "/tmp/%04ld_%s_%s.fwl", index, zelsdk_get_scanner_name_full(), g_serial_number);
  return buffer;
}

char* get_fwl_path(char* buffer) { return get_fwl_path(buffer, g_index); }

void check_current_index() {
  char path[260];
  index_path(path, sizeof path);
  // With a maximum of 3, a stored 2 gives 3, and a stored 3 becomes 4 and wraps to 1. If the file
  // can't be opened, g_index is not advanced and its present value is stored.
  if (FILE* in = open_for_reading(path)) {
    int64_t stored = 0;
    if (std::fread(&stored, sizeof stored, 1, in) == 1) g_index = static_cast<long>(stored);
    std::fclose(in);
    ++g_index;
    if (g_index <= 0 || g_index > g_max_index) g_index = 1;
  }
  if (FILE* out = open_for_writing(path)) {
    const int64_t stored = g_index;
    std::fwrite(&stored, sizeof stored, 1, out);
    std::fclose(out);
  }
}

void write(IScannerConnector* connector) {
  // A reply of 12 bytes or fewer has no room for a body, so nothing is requested and the file
  // keeps just its header.
  if (!g_fp || g_log_size <= kReplyHeader) return;
  if (g_log_size < kMinimumLogSize || g_log_size > kMaximumLogSize || !connector) return;
  // Zeroed because the result of exec_read() is not looked at: if the buffer stays unfilled, the
  // length below reads 0 and nothing is written.
  auto* buffer = new (std::nothrow) unsigned char[static_cast<size_t>(g_log_size)]();
  if (!buffer) {
    vs_log("firm_log::write() no memory for %ld bytes", g_log_size);
    return;
  }
  CStreamCmd read(reinterpret_cast<char*>(buffer), g_log_size);
  read.transfer_data_type(CStreamCmd::DT_DEVICE_LOG);
  read.transfer_identification(0);
  read.I_am_in(CCommand::EXEC_READ);
  connector->exec_read(read.cdb(), read.cdb_size(), read.data(), read.data_size());
  long length = static_cast<long>(be32(buffer));
  if (length != 0) {
    // A stated length beyond the buffer is cut to what the buffer holds.
    if (length > g_log_size) length = g_log_size;
    // Bytes 16..23 of the file are overwritten by each non-empty reply, while bodies are appended.
    // This relies on the "wb" mode, since append mode would send both writes to the end.
    std::fseek(g_fp, 16, SEEK_SET);
    std::fwrite(buffer + 4, 1, 8, g_fp);
    std::fseek(g_fp, 0, SEEK_END);
    // The stated length includes the 12-byte reply header: 112 means a body of 100 bytes.
    if (length > kReplyHeader) std::fwrite(buffer + kReplyHeader, 1, static_cast<size_t>(length - kReplyHeader), g_fp);
    std::fflush(g_fp);
  }
  delete[] buffer;
}

void close() {
  if (g_fp) {
    std::fclose(g_fp);
    g_fp = nullptr;
  }
}

void batch_start(const char* serial_number, const char* firm_version, long log_size, IScannerConnector* connector) {
  vs_log("firm_log::batch_start(%s, %s, %ld) start", serial_number ? serial_number : "",
         firm_version ? firm_version : "", log_size);
  vs_log("scanner name:%s", zelsdk_get_scanner_name_full());
  // Closes a file left by a batch that ended early, before g_fp is assigned again.
  close();
  g_log_size = log_size;
  if (log_size > kMaximumLogSize || (log_size > kReplyHeader && log_size < kMinimumLogSize))
    vs_log("firm_log::batch_start() log size %ld is not downloaded", log_size);
  g_max_index = zelsdk_get_private_profile_int("LOG", "max_index", 3);
  // Must precede check_current_index() and get_fwl_path(), which both build their paths from
  // g_serial_number; the index wrap likewise needs g_max_index set first.
  safe_serial_number(serial_number, g_serial_number, sizeof g_serial_number);
  std::snprintf(g_firm_version, sizeof g_firm_version, "%s", firm_version ? firm_version : "");
  check_current_index();

  char path[kPathSize];
  get_fwl_path(path);
  // Opening with "wb" empties the file, so the log that last used this index is replaced.
  g_fp = open_for_writing(path);
  if (g_fp) {
    unsigned char header[kFileHeader] = {};
    std::memcpy(header, g_firm_version, 16);
    std::fwrite(header, 1, sizeof header, g_fp);
    write(connector);
  }
  vs_log("firm_log::batch_start() end");
}

void page_end(IScannerConnector* connector) {
  vs_log("firm_log::page_end() start");
  // No check for an open file is needed here, as write() returns at once without one.
  write(connector);
  vs_log("firm_log::page_end() end");
}

void batch_end(IScannerConnector* connector) {
  vs_log("firm_log::batch_end() start");
  if (g_fp) {
    write(connector);
    close();
  }
  vs_log("firm_log::batch_end() end");
}

}  // namespace firm_log
