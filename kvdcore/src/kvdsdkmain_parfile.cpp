#include "kvdcore/src/kvdsdkmain_parfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "kvdcore/src/private_profile.h"
#include "src/kvd.h"

int zelsave_value(const char* key, char* value_text, void* file) {
  std::fprintf(static_cast<FILE*>(file), "%s=%s\n", key, value_text);
  return 0;
}

int zelrestore_value(const char* key, char* out, long out_size, char* default_text, void* path) {
  zelsdk_profile::read_string("Kvd", key, out, out_size, default_text,
                              static_cast<const char*>(path));
  return 0;
}

long save_parameter_file(IKvdCore* core, const char* path) {
  FILE* file = std::fopen(path, "we");
  if (!file) return KVD3_BADFILE;
  bool written = std::fputs("[Kvd]\n", file) >= 0;
  core->save_value(zelsave_value, file);
  written = !std::ferror(file) && written;
  if (std::fclose(file) != 0) written = false;
  return written ? 0 : KVD3_BADFILE;
}

long restore_parameter_file(IKvdCore* core, const char* path) {
  // The ini reader opens the file per key; a file it cannot read would make
  // every parameter fall back to its default, so refuse it up front.
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return KVD3_BADFILE;
  const bool readable = zelsdk_profile::is_readable_profile(fd);
  ::close(fd);
  if (!readable) return KVD3_BADFILE;
  core->restore_value(zelrestore_value, const_cast<char*>(path));
  return 0;
}
