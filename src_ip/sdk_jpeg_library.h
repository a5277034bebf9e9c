// libjpeg bound at run time: "libjpeg.so" of the library directory, opened
// by name and its 17 entry points looked up by name. The binding owns the
// library handle and closes it when destroyed.
//
// Also the error manager every codec operation installs: libjpeg messages
// mark the operation's own flag (no process-wide state), and a fatal error
// returns control to the operation instead of ending the process.
//
// Threads: a binding belongs to one codec object and is used by one thread
// at a time; nothing here locks.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

class CZelLibJpegDll {
 public:
  // Opens the library and binds what it finds; on failure every pointer
  // stays null (messages on standard error).
  CZelLibJpegDll();
  ~CZelLibJpegDll();
  CZelLibJpegDll(const CZelLibJpegDll&) = delete;
  CZelLibJpegDll& operator=(const CZelLibJpegDll&) = delete;

  bool loaded() const { return m_handle != nullptr; }

  decltype(&::jpeg_std_error) jpeg_std_error = nullptr;
  decltype(&::jpeg_CreateCompress) jpeg_CreateCompress = nullptr;
  decltype(&::jpeg_CreateDecompress) jpeg_CreateDecompress = nullptr;
  decltype(&::jpeg_set_defaults) jpeg_set_defaults = nullptr;
  decltype(&::jpeg_set_quality) jpeg_set_quality = nullptr;
  decltype(&::jpeg_write_marker) jpeg_write_marker = nullptr;
  decltype(&::jpeg_destroy_compress) jpeg_destroy_compress = nullptr;
  decltype(&::jpeg_destroy_decompress) jpeg_destroy_decompress = nullptr;
  decltype(&::jpeg_mem_dest) jpeg_mem_dest = nullptr;
  decltype(&::jpeg_mem_src) jpeg_mem_src = nullptr;
  decltype(&::jpeg_start_compress) jpeg_start_compress = nullptr;
  decltype(&::jpeg_start_decompress) jpeg_start_decompress = nullptr;
  decltype(&::jpeg_write_scanlines) jpeg_write_scanlines = nullptr;
  decltype(&::jpeg_read_scanlines) jpeg_read_scanlines = nullptr;
  decltype(&::jpeg_finish_compress) jpeg_finish_compress = nullptr;
  decltype(&::jpeg_finish_decompress) jpeg_finish_decompress = nullptr;
  decltype(&::jpeg_read_header) jpeg_read_header = nullptr;

 private:
  void* m_handle = nullptr;
};

// The error manager of one operation. `message_seen` is that operation's
// error flag; `recovery` is where a fatal error jumps back to.
struct ZelJpegErrorManager {
  jpeg_error_mgr pub;
  bool message_seen;
  bool fatal;
  std::jmp_buf recovery;
};

// Fills `manager` through the binding's jpeg_std_error (when bound) and puts
// in the message hook and the non-exiting fatal handler. Answers false when
// jpeg_std_error is missing.
bool install_error_manager(const CZelLibJpegDll& binding, ZelJpegErrorManager& manager);

// Prints "ERROR:L:%d\r\n" for a missing libjpeg step on standard error.
void report_missing_step(int line);
