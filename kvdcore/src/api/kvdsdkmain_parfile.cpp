#include "kvdcore/src/api/kvdsdkmain_parfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "border/kvd_parameter_ids.h"
#include "border/kvd_resolutions.h"
#include "border/private_profile.h"
#include "src/base/zellogwrite.h"
#include "src/core/kvd.h"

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

namespace {

// Stands in for a key the file does not hold (no saved value has it).
constexpr char kMissing[] = "\x01missing";
constexpr char kResolutionKey[] = "KVDP_XRESOLUTION";

using Values = std::vector<std::pair<std::string, std::string>>;

struct RestoreRecord {
  const char* path;
  Values read;  // the keys the file holds, with their texts
};

// Restore callback that also notes what the file held.
int recording_restore_value(const char* key, char* out, long out_size, char* default_text, void* user) {
  auto* record = static_cast<RestoreRecord*>(user);
  zelsdk_profile::read_string("Kvd", key, out, out_size, kMissing, record->path);
  if (std::strcmp(out, kMissing) == 0) {
    zelsdk_profile::read_string("Kvd", key, out, out_size, default_text, nullptr);
    return 0;
  }
  record->read.emplace_back(key, out);
  return 0;
}

int listing_value(const char* key, char* value_text, void* user) {
  static_cast<Values*>(user)->emplace_back(key, value_text);
  return 0;
}

// A whole decimal number of int range (the restore reads values as int).
bool strict_number(const std::string& text, long long* value) {
  if (text.empty() || text.size() > 11) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || end == text.c_str() || v < INT32_MIN || v > INT32_MAX) return false;
  if (!std::isdigit(static_cast<unsigned char>(text[0])) && text[0] != '-') return false;
  *value = v;
  return true;
}

bool is_listed_resolution(long long dpi) {
  for (long listed : KVD_RESOLUTIONS)
    if (listed == dpi) return true;
  return false;
}

const std::string* value_of(const Values& values, const std::string& key) {
  for (const auto& entry : values)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

// Why the restored file is refused, or null: a resolution the scanner does
// not offer, or a value its parameter did not take as it stands (outside its
// range or choices, or not a number where the parameter holds one). A text
// parameter takes any text.
const char* refusal(const Values& read, const Values& after, std::string* key) {
  for (const auto& entry : read) {
    *key = entry.first;
    const std::string* now = value_of(after, entry.first);
    if (!now) continue;
    long long number = 0, held = 0;
    const bool numeric = strict_number(entry.second, &number);
    if (entry.first.compare(0, sizeof kResolutionKey - 1, kResolutionKey) == 0 &&
        (!numeric || !is_listed_resolution(number)))
      return "not a resolution of the scanner";
    if (*now == entry.second) continue;
    if (!strict_number(*now, &held)) continue;  // a text parameter: any text
    if (!numeric || held != number) return "not taken (outside the parameter's range or choices, or not a number)";
  }
  return nullptr;
}

}  // namespace

long restore_parameter_file(IKvdCore* core, const char* path) {
  // The ini reader opens the file per key; a file it cannot read would make
  // every parameter fall back to its default, so refuse it up front.
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return KVD3_BADFILE;
  const bool readable = zelsdk_profile::is_readable_profile(fd);
  ::close(fd);
  if (!readable) return KVD3_BADFILE;
  // The file is applied over a pushed copy of every value and checked; a
  // refused file pops the copy back, so nothing changes.
  Values after;
  RestoreRecord record{path, {}};
  core->save_value(KVDP_ID_ALL);
  core->restore_value(recording_restore_value, &record);
  core->save_value(listing_value, &after);
  // A file with neither the section nor any key is not a parameter file; the
  // section alone still resets the keys it lacks to their defaults.
  std::string key = "neither the section nor a key of the parameter file";
  const char* why = nullptr;
  if (!record.read.empty())
    why = refusal(record.read, after, &key);
  else if (!zelsdk_profile::has_section("Kvd", path))
    why = "found in it (not a parameter file)";
  if (why) {
    core->restore_value(KVDP_ID_ALL);
    WriteLog("KvdParRestoreFileA(%s): %s is %s: the file is refused", path, key.c_str(), why);
    return KVD3_BADFILE;
  }
  core->flush_value(KVDP_ID_ALL);
  return 0;
}
