/*
 * Fills a table of libjpeg function pointers at run time and prepares the error manager that goes
 * with each operation. The constructor opens the library and binds the names, after which
 * install_error_manager calls the bound jpeg_std_error and replaces two of its handlers. During a
 * libjpeg call, messages reach zel_output_message, while a fatal error goes through the message
 * hook and then jumps to the recovery point. The operation must therefore have called setjmp on
 * that point before any libjpeg call that can fail.
 */
#include "src_ip/sdk_jpeg_library.h"

#include <dlfcn.h>

#include <cstring>

#include "src/base/global_apis.h"
#include "src/base/zellogwrite.h"

namespace {

constexpr char kLibraryName[] = "libjpeg.so";

// A name that is not found leaves its slot as it was, null from the class initialiser, and the
// remaining names are still bound. Callers therefore test the pointers they need, not just
// loaded().
template <typename Function>
void bind(void* handle, const char* name, Function& slot) {
  void* address = dlsym(handle, name);
  if (!address) {
    std::fprintf(stderr, "dlsym() error %s\r\n", dlerror());
    return;
  }
  slot = reinterpret_cast<Function>(address);
}

// libjpeg's message hook: logs the text and marks the operation.
void zel_output_message(j_common_ptr common) {
  // The cast holds because pub is the first member of ZelJpegErrorManager, so both share one
  // address; keep it first.
  auto* manager = reinterpret_cast<ZelJpegErrorManager*>(common->err);
  char text[200] = {};
  if (manager->pub.format_message) manager->pub.format_message(common, text);
  text[sizeof(text) - 1] = '\0';
  // Passing the text as an argument keeps a percent sign in it from being read as a format.
  WriteLog("%s", text);
  manager->message_seen = true;
}

// Fatal errors: the message goes through the hook, then control returns to
// the operation's recovery point (libjpeg's own handler would exit).
[[noreturn]] void zel_error_exit(j_common_ptr common) {
  auto* manager = reinterpret_cast<ZelJpegErrorManager*>(common->err);
  // Called through the pointer, so an operation that has put in another hook gets its own.
  manager->pub.output_message(common);
  manager->fatal = true;
  std::longjmp(manager->recovery, 1);
}

}  // namespace

CZelLibJpegDll::CZelLibJpegDll() {
  char path[ZELSDK_PATH_BUFFER_SIZE] = {};
  m_handle = zelsdk_load_library_module(kLibraryName, path);
  if (!m_handle) {
    const char* reason = dlerror();
    std::fprintf(stderr, "libjpeg can't be loaded:%s\r\n", reason ? reason : path);
    return;
  }
  bind(m_handle, "jpeg_std_error", jpeg_std_error);
  bind(m_handle, "jpeg_CreateCompress", jpeg_CreateCompress);
  bind(m_handle, "jpeg_CreateDecompress", jpeg_CreateDecompress);
  bind(m_handle, "jpeg_set_defaults", jpeg_set_defaults);
  bind(m_handle, "jpeg_set_quality", jpeg_set_quality);
  bind(m_handle, "jpeg_write_marker", jpeg_write_marker);
  bind(m_handle, "jpeg_destroy_compress", jpeg_destroy_compress);
  bind(m_handle, "jpeg_destroy_decompress", jpeg_destroy_decompress);
  bind(m_handle, "jpeg_mem_dest", jpeg_mem_dest);
  bind(m_handle, "jpeg_mem_src", jpeg_mem_src);
  bind(m_handle, "jpeg_start_compress", jpeg_start_compress);
  bind(m_handle, "jpeg_start_decompress", jpeg_start_decompress);
  bind(m_handle, "jpeg_write_scanlines", jpeg_write_scanlines);
  bind(m_handle, "jpeg_read_scanlines", jpeg_read_scanlines);
  bind(m_handle, "jpeg_finish_compress", jpeg_finish_compress);
  bind(m_handle, "jpeg_finish_decompress", jpeg_finish_decompress);
  bind(m_handle, "jpeg_read_header", jpeg_read_header);
}

// The bound pointers lead into this library, so libjpeg objects must be destroyed before the
// binding is.
CZelLibJpegDll::~CZelLibJpegDll() { zelsdk_close_module(m_handle); }

bool install_error_manager(const CZelLibJpegDll& binding, ZelJpegErrorManager& manager) {
  std::memset(&manager.pub, 0, sizeof(manager.pub));
  manager.message_seen = false;
  manager.fatal = false;
  if (!binding.jpeg_std_error) {
    report_missing_step(__LINE__);
    return false;
  }
  // This has to come before the two assignments below, since jpeg_std_error sets those handlers to
  // libjpeg's own.
  binding.jpeg_std_error(&manager.pub);
  manager.pub.output_message = zel_output_message;
  manager.pub.error_exit = zel_error_exit;
  return true;
}

void report_missing_step(int line) { std::fprintf(stderr, "ERROR:L:%d\r\n", line); }
